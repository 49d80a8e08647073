// Fifty demo soldiers sharing one skinned model, drawn through their description on the OpenGL
// renderer: each at a time of its own in its walk, so the shared mesh is posed again for almost
// every soldier, against all at one time, so it is posed once a frame. Both advance the clock by
// a world tick each frame and end with glFinish; the ratio is what re-posing adds to a frame, in
// real time and in the whole process's CPU time (llvmpipe's threads too). Each repetition runs for
// half a second, some hundreds of frames.
// Headless: the offscreen SDL driver unless the environment picks another (llvmpipe through EGL).
#include "RatioReporter.h"

#include "tests/support/DemoSoldierScene.h"

#include "core/Matrix34.h"
#include "objects/CharacterDesc.h"
#include "render/opengl/GlRenderer.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int Soldiers = 50;
constexpr std::int32_t TickMs = 40;

struct Scene {
    Scene()
    {
        // Ten by five, four feet apart, facing the camera's side.
        for (int i = 0; i < Soldiers; ++i) {
            Matrix34 placement;
            placement.SetRotationZ(0.3f);
            placement.SetTranslationColumn({static_cast<float>(i % 10) * 4.0f, static_cast<float>(i / 10) * 4.0f, 0});
            placements.push_back(placement);
        }
    }

    // One frame at the clock; every soldier's walk started at its own time, or all at 0.
    void Frame(std::int32_t clockMs, bool ownTimes)
    {
        GlRenderer& renderer = *soldiers.renderer;
        soldiers.BeginFrame({18, -30, 22}, {18, 8, 3});
        renderer.BindTexture(0);
        renderer.frameTime = clockMs;
        for (int i = 0; i < Soldiers; ++i) {
            // Spread over the four frames of the walk, so neighbours rarely share one.
            const std::int32_t start = ownTimes ? (i * 137) % 400 : 0;
            soldiers.soldier->DrawAnim(renderer, placements[static_cast<std::size_t>(i)], 0, walk, start, nullptr);
        }
        renderer.Flush();
        glFinish();
    }

    DemoSoldierScene soldiers{Width, Height, KIV_DATA};
    std::int32_t walk = CharacterDesc::ParseAnimName("SHNN");
    std::vector<Matrix34> placements;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void Draw(benchmark::State& state, bool ownTimes)
{
    Scene& s = TheScene();
    std::int32_t clock = 0;
    for (auto _ : state) {
        s.Frame(clock, ownTimes);
        clock += TickMs;
    }
    state.counters["soldiers"] = Soldiers;
}

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 20, 0.5);
    TheScene(); // window, context and models before any timing
    for (const auto& [name, ownTimes] :
         {std::pair{"SoldiersAtFiftyTimes", true}, std::pair{"SoldiersAtOneTime", false}})
        benchmark::RegisterBenchmark(name, Draw, ownTimes)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("SoldiersAtFiftyTimes/process_time/real_time", "SoldiersAtOneTime/process_time/real_time");
    benchmark::Shutdown();
    return 0;
}
