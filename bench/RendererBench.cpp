// A room's worth of textured triangles (3000, in runs of 40 as meshes send them) drawn through
// GlRenderer against the same triangles sent with plain immediate-mode GL calls, in one run, on the
// same context and state. Each iteration clears, draws and ends with glFinish, so both sides pay
// for the pixels and the ratio shows what the interface adds. Headless: the offscreen SDL driver
// unless the environment picks another.
#include "RatioReporter.h"

#include "tests/support/TestAppContext.h"

#include "core/Image.h"
#include "core/Preferences.h"
#include "platform/SdlWindow.h"
#include "render/opengl/GlRenderer.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace {

constexpr int TriangleCount = 3000;
constexpr std::size_t RunLength = 40;

struct Scene {
    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        prefs().graphics.linear = true;
        WindowSpec spec;
        spec.title = "Kiv bench";
        spec.width = 320;
        spec.height = 240;
        spec.pixelFormat = GlRenderer::PixelFormatFor(prefs().graphics);
        window = std::make_unique<SdlWindow>(spec);
        renderer = std::make_unique<GlRenderer>(*window, app);
        renderer->Resize(spec.width, spec.height);

        Image image(64, 64, 32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.Pixels().SetPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>((x * 4) | (y * 4) << 8));
        texture = renderer->CreateTexture(image, false);

        // Small triangles scattered through the view volume, as the walls and props of a room.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> across(-8.0f, 8.0f);
        std::uniform_real_distribution<float> depth(-30.0f, -6.0f);
        std::uniform_real_distribution<float> offset(-0.8f, 0.8f);
        corners.resize(TriangleCount * 3);
        uv.resize(TriangleCount * 3);
        for (int t = 0; t < TriangleCount; ++t) {
            const Vertex3 centre{across(random), across(random) * 0.75f, depth(random)};
            for (int k = 0; k < 3; ++k) {
                corners[t * 3 + k] = {centre.x + offset(random), centre.y + offset(random), centre.z};
                uv[t * 3 + k] = {offset(random) + 0.8f, offset(random) + 0.8f};
            }
            // Counter-clockwise, so culling keeps them.
            const Vertex3 a = corners[t * 3 + 1] - corners[t * 3];
            const Vertex3 b = corners[t * 3 + 2] - corners[t * 3];
            if (a.x * b.y - a.y * b.x < 0.0f) {
                std::swap(corners[t * 3 + 1], corners[t * 3 + 2]);
                std::swap(uv[t * 3 + 1], uv[t * 3 + 2]);
            }
        }
        for (int t = 0; t < TriangleCount; ++t) {
            triangles.push_back({{&corners[t * 3], &corners[t * 3 + 1], &corners[t * 3 + 2]}});
            texCoords.push_back({{&uv[t * 3], &uv[t * 3 + 1], &uv[t * 3 + 2]}});
        }
    }

    Preferences& prefs() { return app.prefs; }

    // The same frame set-up for both sides.
    void BeginFrame()
    {
        renderer->SetCameraMatrix(Matrix34());
        renderer->Clear(true, true);
        renderer->SetColor({1, 1, 1});
        renderer->BindTexture(texture);
    }

    TestAppContext app;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    std::int32_t texture = 0;
    std::vector<Vertex3> corners;
    std::vector<Vertex2> uv;
    std::vector<TriangleRef> triangles;
    std::vector<TexCoordRef> texCoords;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_GlRendererTexturedTriangles(benchmark::State& state)
{
    Scene& s = TheScene();
    const std::span<const TriangleRef> all(s.triangles);
    const std::span<const TexCoordRef> allUv(s.texCoords);
    for (auto _ : state) {
        s.BeginFrame();
        for (std::size_t i = 0; i < all.size(); i += RunLength) {
            const std::size_t n = std::min(RunLength, all.size() - i);
            s.renderer->DrawTexturedTriangles(all.subspan(i, n), allUv.subspan(i, n));
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * TriangleCount);
}
BENCHMARK(BM_GlRendererTexturedTriangles)->Unit(benchmark::kMillisecond);

void BM_PlainImmediateTexturedTriangles(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        s.BeginFrame();
        for (std::size_t i = 0; i < s.triangles.size(); i += RunLength) {
            const std::size_t end = std::min(i + RunLength, s.triangles.size());
            glBegin(GL_TRIANGLES);
            for (std::size_t t = i; t < end; ++t) {
                for (int k = 0; k < 3; ++k) {
                    const Vertex2* c = s.texCoords[t].uv[k];
                    const Vertex3* v = s.triangles[t].v[k];
                    glTexCoord2f(c->x, c->y);
                    glVertex3f(v->x, v->y, v->z);
                }
            }
            glEnd();
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * TriangleCount);
}
BENCHMARK(BM_PlainImmediateTexturedTriangles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TheScene(); // window, context, texture and triangles before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_GlRendererTexturedTriangles", "BM_PlainImmediateTexturedTriangles");
    benchmark::Shutdown();
    return 0;
}
