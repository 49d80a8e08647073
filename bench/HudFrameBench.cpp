// One frame of the demo's in-game display (data/hud/Player.hud, with the game's bindings over the
// tests' fake host: a character, ammunition, four message lines, a count-down) drawn by the HUD
// manager through the OpenGL renderer on a headless 640 x 480 window, against replaying into the
// same renderer the calls that frame makes, recorded once up front. Both sides clear, draw,
// present and wait for the library (glFinish), so the ratio is what the manager, the element
// trees and the bindings cost per frame over the calls they make. A third frame is only cleared,
// set up and presented: the CPU time the in-game display adds to it is the HUD's cost to the game
// thread (the goal: under 0.05 ms). Text bitmaps are drawn once
// and then only shown, as in play. Each benchmark runs 30 times in random order; the ratio is of
// the medians. Headless: the offscreen SDL driver unless the environment picks another.
#include "RatioReporter.h"

#include "tests/support/FakeHudHost.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/RecordingRenderer.h"

#include "hud/HudBindings.h"
#include "hud/HudManager.h"
#include "render/opengl/GlRenderer.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The calls a HUD frame makes, kept as replayable steps while recording, else dropped.
class ReplayRenderer : public RecordingRenderer {
public:
    using RecordingRenderer::RecordingRenderer;

    using Step = std::function<void(Renderer&)>;
    std::vector<Step>* script = nullptr;

    void BeginFrame() override
    {
        Keep([](Renderer& r) { r.BeginFrame(); });
    }
    void Present() override
    {
        Keep([](Renderer& r) { r.Present(); });
    }
    void Flush() override
    {
        Keep([](Renderer& r) { r.Flush(); });
    }
    void Clear(bool colour, bool depth) override
    {
        Keep([=](Renderer& r) { r.Clear(colour, depth); });
    }
    void Begin2D() override
    {
        Keep([](Renderer& r) { r.Begin2D(); });
    }
    std::int32_t SetBlendMode(std::int32_t mode) override
    {
        Keep([=](Renderer& r) { r.SetBlendMode(mode); });
        return 0;
    }
    void BindTexture(std::int32_t handle) override
    {
        Keep([=](Renderer& r) { r.BindTexture(handle); });
    }
    void SetViewport(const BBox2& box) override
    {
        Keep([=](Renderer& r) { r.SetViewport(box); });
    }
    void Draw2DLines(std::span<const Vertex2> p, const Color4& c, const Vertex2& o) override
    {
        KeepPoints(p, [=](Renderer& r, std::span<const Vertex2> q) { r.Draw2DLines(q, c, o); });
    }
    void Draw2DLineStrip(std::span<const Vertex2> p, const Color4& c, const Vertex2& o) override
    {
        KeepPoints(p, [=](Renderer& r, std::span<const Vertex2> q) { r.Draw2DLineStrip(q, c, o); });
    }
    void Draw2DPolygon(std::span<const Vertex2> p, const Color4& c, const Vertex2& o) override
    {
        KeepPoints(p, [=](Renderer& r, std::span<const Vertex2> q) { r.Draw2DPolygon(q, c, o); });
    }
    void Draw2DPoints(std::span<const Vertex2> p, const Color4& c, const Vertex2& o) override
    {
        KeepPoints(p, [=](Renderer& r, std::span<const Vertex2> q) { r.Draw2DPoints(q, c, o); });
    }
    void Draw2DTexturedPolygon(std::span<const Vertex2> p, std::span<const Vertex2> uv, const Color4& c,
                               const Vertex2& o) override
    {
        if (!script)
            return;
        std::vector<Vertex2> points(p.begin(), p.end());
        std::vector<Vertex2> coords(uv.begin(), uv.end());
        script->push_back([=](Renderer& r) { r.Draw2DTexturedPolygon(points, coords, c, o); });
    }
    void DrawBitmap(float x, float y, std::int32_t w, std::int32_t h, const Color4& c,
                    std::span<const std::uint8_t> bits) override
    {
        if (!script)
            return;
        std::vector<std::uint8_t> kept(bits.begin(), bits.end());
        script->push_back([=](Renderer& r) { r.DrawBitmap(x, y, w, h, c, kept); });
    }

private:
    void Keep(Step step)
    {
        if (script)
            script->push_back(std::move(step));
    }
    template <class F> void KeepPoints(std::span<const Vertex2> p, F draw)
    {
        if (!script)
            return;
        std::vector<Vertex2> points(p.begin(), p.end());
        script->push_back([=](Renderer& r) { draw(r, points); });
    }
};

std::string DemoFile(const std::string& name)
{
    std::ostringstream text;
    text << std::ifstream(std::string(KIV_DATA) + "/hud/" + name).rdbuf();
    return text.str();
}

constexpr int Width = 640;
constexpr int Height = 480;

struct PlayerScreen {
    PlayerScreen()
    {
        for (const char* name : {"Player.hud"})
            host.files[name] = DemoFile(name);
        // Frames as fast as they come: no waiting for a display's refresh.
        host.app.prefs.graphics.frameLimit = false;
        window = MakeTestWindow(host.app.prefs.graphics, Width, Height);
        renderer = std::make_unique<GlRenderer>(*window, host.app);
        renderer->Resize(Width, Height);
        recorder.Resize(Width, Height);
        host.app.renderer = renderer.get();
        host.characters[0] = {72.0f, 35.0f, 55.0f, "The Newcomer"};
        host.ammo = 170.0f;
        host.countDown = 1999;
        host.weaponState = 1;
        host.app.hud = &manager;
        for (const char* line : {"Welcome to the demo level.", "Squad, follow me.", "Contact!", "Reloading."})
            manager.AddMessage(line, Color4(1, 1, 1, 1), 1 << 30);
        manager.OpenMainScreen("Player.hud");
        // The first frame draws the text bitmaps; later ones only show them.
        manager.Draw(*renderer);
        glFinish();
    }
    ~PlayerScreen()
    {
        host.app.hud = nullptr;
        host.app.renderer = nullptr;
    }

    FakeHudHost host;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    ReplayRenderer recorder{host.app};
    HudManager manager{host, "", "", StandardHudCreators(), HudBindings()};
};

void PlayerFrame(benchmark::State& state)
{
    PlayerScreen screen;
    for (auto _ : state) {
        screen.manager.Draw(*screen.renderer);
        glFinish();
    }
}

void ReplayedFrame(benchmark::State& state)
{
    PlayerScreen screen;
    std::vector<ReplayRenderer::Step> script;
    screen.recorder.script = &script;
    screen.manager.Draw(screen.recorder);
    screen.recorder.script = nullptr;
    state.counters["calls"] = static_cast<double>(script.size());
    for (auto _ : state) {
        for (const ReplayRenderer::Step& step : script)
            step(*screen.renderer);
        glFinish();
    }
}

// What every frame costs around the HUD: clear, 2-D set-up, present and wait, nothing drawn.
void EmptyFrame(benchmark::State& state)
{
    PlayerScreen screen;
    GlRenderer& renderer = *screen.renderer;
    for (auto _ : state) {
        renderer.BeginFrame();
        renderer.Clear(true, true);
        renderer.Begin2D();
        renderer.SetBlendMode(Renderer::BlendAlpha);
        renderer.BindTexture(0);
        renderer.Flush();
        renderer.Present();
        glFinish();
    }
}

BENCHMARK(PlayerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayedFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 30, 0.05);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("PlayerFrame", "ReplayedFrame");
    reporter.PrintCpuOver("PlayerFrame", "EmptyFrame", 0.05);
    benchmark::Shutdown();
    return 0;
}
