// Frames at 640 x 480 as the game draws its view: the demo's hall from its camera, with its
// textures and lights; and a crowd of 0, 10, 100 or 1,000 demo soldiers standing in view on open
// ground, seen from above and ahead as from a balcony (10 and 100 spread over the same field as
// the 1,000), each at a time of its own in its walk, so each is posed anew. A frame is cleared,
// drawn through the OpenGL renderer and waited for (glFinish); it is not shown. The CPU column is
// that of all the process's threads (the rasteriser's too), which other programs on the cores
// change less than the frame rate. Reported as frames a second, with the goals for two cores on llvmpipe (taskset -c 0,1, LP_NUM_THREADS=2): 100
// soldiers at 300 or more, 1,000 at 60 or more. Unless told otherwise each benchmark runs 20
// times, all in random order, and the rates are of the medians. Headless: the offscreen SDL driver
// unless the environment picks another.
#include "DemoFolder.h"
#include "RatioReporter.h"

#include "tests/support/DemoSoldierScene.h"

#include "core/Matrix34.h"
#include "objects/CharacterDesc.h"
#include "render/TextureManager.h"
#include "render/opengl/GlRenderer.h"
#include "tools/DemoRooms.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr std::size_t MostSoldiers = 1000;
constexpr std::int32_t TickMs = 40;

struct Scene {
    Scene()
    {
        textures = std::make_unique<TextureManager>(*soldiers.renderer);
        app().textures = textures.get();
        for (DemoRoom& demo : BuildDemoRooms()) {
            if (demo.fileName == "Hall.kiv")
                hall = std::move(demo.room);
        }
        if (!hall) {
            std::fprintf(stderr, "the demo rooms have no hall\n");
            std::exit(1);
        }
        // This thread owns the context: the upload runs at once, the pictures arrive by events.
        hall->UploadResources(*soldiers.renderer);
        RunEvents();
        hall->Light(*soldiers.renderer, nullptr);

        // A grid 2.5 feet apart, row after row away from the camera, as far across as it sees.
        GlRenderer& renderer = *soldiers.renderer;
        soldiers.BeginFrame(Eye, Target);
        const Matrix44 view = renderer.GetMatrix();
        for (float x = 0.0f; field.size() < MostSoldiers && x < 400.0f; x += 2.5f) {
            for (float y = -200.0f; field.size() < MostSoldiers && y <= 200.0f; y += 2.5f) {
                // Seen whole: head and feet inside the picture.
                const bool seen = InPicture(view, {x, y, 0.0f}) && InPicture(view, {x, y, 6.0f});
                if (!seen)
                    continue;
                Matrix34 placement;
                placement.SetRotationZ(0.3f * static_cast<float>(field.size() % 7));
                placement.SetTranslationColumn({x, y, 0});
                field.push_back(placement);
            }
        }
    }
    ~Scene()
    {
        hall->ReleaseResources(*soldiers.renderer);
        RunEvents();
        app().textures = nullptr;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    TestAppContext& app() { return soldiers.world.app; }

    void RunEvents()
    {
        while (auto event = app().realTime.PopDue(app().systemTime + 1))
            event->Execute();
    }

    static bool InPicture(const Matrix44& view, const Vertex3& p)
    {
        const Vertex4 clip = view.Transform(Vertex4(p));
        return clip.w > 0.0f && std::abs(clip.x) < 0.95f * clip.w && std::abs(clip.y) < 0.95f * clip.w;
    }

    void HallFrame()
    {
        GlRenderer& renderer = *soldiers.renderer;
        renderer.Clear(true, true);
        hall->camera->Apply(renderer);
        renderer.SetFocal(View::DefaultFocal);
        renderer.SetNearFar(View::DefaultNear, View::DefaultFar);
        renderer.BindTexture(0);
        hall->DrawAt(renderer, Matrix34(), nullptr);
        renderer.Flush();
        glFinish();
    }

    void CrowdFrame(std::size_t count, std::int32_t clockMs)
    {
        GlRenderer& renderer = *soldiers.renderer;
        soldiers.BeginFrame(Eye, Target);
        renderer.BindTexture(0);
        renderer.frameTime = clockMs;
        for (std::size_t i = 0; i < count; ++i) {
            // Spread over the field; spread over the walk, so neighbours rarely share a pose.
            const std::size_t at = i * field.size() / count;
            const std::int32_t start = static_cast<std::int32_t>(at * 137 % 400);
            soldiers.soldier->DrawAnim(renderer, field[at], 0, walk, start, nullptr);
        }
        renderer.Flush();
        glFinish();
    }

    static constexpr Vertex3 Eye{-30.0f, 0.0f, 40.0f};
    static constexpr Vertex3 Target{40.0f, 0.0f, 0.0f};

    DemoFolder folder;
    DemoSoldierScene soldiers{Width, Height, KIV_DATA};
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<RoomTemplate> hall;
    std::int32_t walk = CharacterDesc::ParseAnimName("SHNN");
    std::vector<Matrix34> field;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void Hall(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state)
        s.HallFrame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Crowd(benchmark::State& state, std::size_t soldiers)
{
    Scene& s = TheScene();
    std::int32_t clock = 0;
    for (auto _ : state) {
        s.CrowdFrame(soldiers, clock);
        clock += TickMs;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::string Name(std::size_t soldiers)
{
    return "Soldiers:" + std::to_string(soldiers);
}

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 20, 0.1);
    if (TheScene().field.size() < MostSoldiers) { // window, context, hall, textures, lights, soldiers
        std::fprintf(stderr, "the view holds only %zu soldiers\n", TheScene().field.size());
        return 1;
    }
    benchmark::RegisterBenchmark("Hall", Hall)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
    for (std::size_t soldiers : {0, 10, 100, 1000})
        benchmark::RegisterBenchmark(Name(soldiers).c_str(), Crowd, soldiers)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRate("Hall/process_time/real_time", 0);
    reporter.PrintRate(Name(0) + "/process_time/real_time", 0);
    reporter.PrintRate(Name(10) + "/process_time/real_time", 0);
    reporter.PrintRate(Name(100) + "/process_time/real_time", 300);
    reporter.PrintRate(Name(1000) + "/process_time/real_time", 60);
    benchmark::Shutdown();
    return 0;
}
