// Frames at 640 x 480 of each demo room from its camera (the hall's is the start view), drawn
// through the Direct3D renderer (our rasteriser, 32-bit surfaces) against
// the same frame through the OpenGL renderer (llvmpipe), each cleared, drawn and finished but not shown,
// and the first frame of a renderer just made (its surfaces, the hall's textures, one frame). The
// goal: each room's ratio 2 or less on two cores (taskset -c 0,1, LP_NUM_THREADS=2). Unless told
// otherwise each benchmark runs 20 times, all in random order, and the ratios are of the medians.
// The first frames run after the rooms, and the hall's frames shown in the window through the
// presenter last, on their own: a first frame leaves no GL context current. The ratios' CPU is that
// of the whole process for both renderers: our rasteriser draws on the calling thread, while
// llvmpipe rasterises on threads of its own, which the calling thread's time would leave out.
// Headless: the offscreen SDL driver unless the environment picks another.
#include "DemoFolder.h"
#include "RatioReporter.h"

#include "tests/support/HeadlessWindow.h"
#include "tests/support/TestAppContext.h"

#include "core/Matrix34.h"
#include "platform/dx6/Dx6Catalogue.h"
#include "platform/dx6/Dx6Presenter.h"
#include "render/KivCamera.h"
#include "render/TextureManager.h"
#include "render/direct3d/D3dRenderer.h"
#include "render/opengl/GlRenderer.h"
#include "tools/DemoRooms.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;

// One back end with the demo rooms uploaded to it.
struct BackEnd {
    using Maker = std::function<std::unique_ptr<Renderer>(SdlWindow&, TestAppContext&)>;

    explicit BackEnd(const Maker& make)
    {
        app.prefs.graphics.fullScreen = false;
        app.prefs.graphics.bpp24 = true;
        app.prefs.graphics.frameLimit = false;
        window = MakeTestWindow(app.prefs.graphics, Width, Height);
        renderer = make(*window, app);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
        textures = std::make_unique<TextureManager>(*renderer);
        app.textures = textures.get();
        for (DemoRoom& demo : BuildDemoRooms()) {
            demo.room->UploadResources(*renderer);
            names.push_back(demo.fileName.substr(0, demo.fileName.find('.')));
            rooms.push_back(std::move(demo.room));
        }
        RunEvents();
        for (auto& room : rooms)
            room->Light(*renderer, nullptr);
    }
    ~BackEnd()
    {
        for (auto& room : rooms)
            room->ReleaseResources(*renderer);
        RunEvents();
        app.textures = nullptr;
        app.renderer = nullptr;
    }
    BackEnd(const BackEnd&) = delete;
    BackEnd& operator=(const BackEnd&) = delete;

    void RunEvents()
    {
        while (auto event = app.realTime.PopDue(app.systemTime + 1))
            event->Execute();
    }

    void Frame(std::size_t room)
    {
        renderer->BeginFrame();
        renderer->Clear(true, true);
        rooms[room]->camera->Apply(*renderer);
        renderer->SetFocal(View::DefaultFocal);
        renderer->SetNearFar(View::DefaultNear, View::DefaultFar);
        renderer->BindTexture(0);
        rooms[room]->DrawAt(*renderer, Matrix34(), nullptr);
        renderer->Flush();
        // The GL side waits for its pixels; the rasteriser has drawn them on return.
        glFinish();
    }

    TestAppContext app;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<TextureManager> textures;
    std::vector<std::unique_ptr<RoomTemplate>> rooms;
    std::vector<std::string> names;
};

std::unique_ptr<Renderer> MakeGl(SdlWindow& window, TestAppContext& app)
{
    return std::make_unique<GlRenderer>(window, app);
}

std::unique_ptr<Renderer> MakeD3d(SdlWindow& window, TestAppContext& app)
{
    return std::make_unique<D3dRenderer>(window, app, &app.prefs);
}

// The OpenGL back end last: its context is then the thread's current one.
struct Scenes {
    DemoFolder folder;
    BackEnd d3d{MakeD3d};
    BackEnd gl{MakeGl};
};

Scenes& TheScenes()
{
    static Scenes scenes;
    return scenes;
}

void RoomFrame(benchmark::State& state, BackEnd* backEnd, std::size_t room)
{
    for (auto _ : state)
        backEnd->Frame(room);
}

// A renderer made on the back end's window, the hall uploaded, one frame drawn, all let go.
void FirstFrame(benchmark::State& state, BackEnd* backEnd, const BackEnd::Maker* make)
{
    for (auto _ : state) {
        TestAppContext app;
        app.prefs.graphics = backEnd->app.prefs.graphics;
        std::unique_ptr<Renderer> renderer = (*make)(*backEnd->window, app);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
        TextureManager textures(*renderer);
        app.textures = &textures;
        std::unique_ptr<RoomTemplate> hall;
        for (DemoRoom& demo : BuildDemoRooms()) {
            if (demo.fileName == "Hall.kiv")
                hall = std::move(demo.room);
        }
        hall->UploadResources(*renderer);
        while (auto event = app.realTime.PopDue(app.systemTime + 1))
            event->Execute();
        renderer->BeginFrame();
        renderer->Clear(true, true);
        hall->camera->Apply(*renderer);
        renderer->BindTexture(0);
        hall->DrawAt(*renderer, Matrix34(), nullptr);
        renderer->Flush();
        glFinish();
        hall->ReleaseResources(*renderer);
        while (auto event = app.realTime.PopDue(app.systemTime + 1))
            event->Execute();
        app.textures = nullptr;
        app.renderer = nullptr;
    }
}

// The hall's frame shown in the window.
void Shown(benchmark::State& state, BackEnd* backEnd)
{
    const auto hall = std::find(backEnd->names.begin(), backEnd->names.end(), "Hall") - backEnd->names.begin();
    for (auto _ : state) {
        backEnd->Frame(static_cast<std::size_t>(hall));
        backEnd->renderer->Present();
    }
}

// Frames go nowhere while the OpenGL renderer shares the thread.
class NullPresenter final : public Dx6Presenter {
public:
    HResult Present(const Dx6Frame&, const Rect&, const Rect&, std::int32_t, std::int32_t) override { return DdOk; }
};

const BackEnd::Maker GlMaker = MakeGl;
const BackEnd::Maker D3dMaker = MakeD3d;

} // namespace

int main(int argc, char** argv)
{
    UseHeadlessVideo();
    InitializeInterleaved(argc, argv, 20, 0.1);
    Dx6Seams::UsePresenter([](WindowHandle) { return std::make_unique<NullPresenter>(); });
    Scenes& scenes = TheScenes();
    const std::vector<std::string>& names = scenes.gl.names;
    for (std::size_t room = 0; room < names.size(); ++room) {
        benchmark::RegisterBenchmark(("Gl/" + names[room]).c_str(), RoomFrame, &scenes.gl, room)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark(("D3d/" + names[room]).c_str(), RoomFrame, &scenes.d3d, room)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& name : names)
        reporter.PrintRatio("D3d/" + name + "/process_time/real_time", "Gl/" + name + "/process_time/real_time");
    std::printf("goal: each room's D3d / Gl ratio 2 or less\n");

    // A first frame leaves the OpenGL renderer it made gone and no context current: after the rooms.
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark("Gl/FirstFrame", FirstFrame, &scenes.gl, &GlMaker)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    benchmark::RegisterBenchmark("D3d/FirstFrame", FirstFrame, &scenes.d3d, &D3dMaker)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    RatioReporter firstReporter;
    benchmark::RunSpecifiedBenchmarks(&firstReporter);
    firstReporter.PrintRatio("D3d/FirstFrame/process_time/real_time", "Gl/FirstFrame/process_time/real_time");

    // The live presenter, on a window of its own.
    benchmark::ClearRegisteredBenchmarks();
    Dx6Seams::UsePresenter({});
    BackEnd shown(MakeD3d);
    benchmark::RegisterBenchmark("D3d/Shown", Shown, &shown)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter shownReporter;
    benchmark::RunSpecifiedBenchmarks(&shownReporter);
    shownReporter.PrintRate("D3d/Shown/real_time", 0);
    benchmark::Shutdown();
    return 0;
}
