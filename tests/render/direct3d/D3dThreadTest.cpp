// The ready flag set from the window's thread while the game thread draws: frames are drawn or
// skipped whole, and the flag's last value holds.
#include "tests/render/direct3d/D3dTestSupport.h"
#include "tests/support/GlTestWindow.h"

#include <atomic>
#include <thread>

namespace {

class D3dThreadTest : public D3dRendererFixture { };

TEST_F(D3dThreadTest, PauseAndResumeToggleReadyWhileFramesAreDrawn)
{
    Make();
    const Quad quad(20.0f);
    const Vertex3 green{0, 1, 0};
    const std::array<ColorRef, 2> colours{{{{&green, &green, &green}}, {{&green, &green, &green}}}};
    std::atomic<bool> done{false};
    std::thread window([&] {
        for (int i = 0; i < 200; ++i) {
            renderer->SetActive(i % 2 == 0);
        }
        renderer->SetActive(true);
        done = true;
    });
    while (!done.load()) {
        renderer->BeginFrame();
        renderer->Clear(true, true);
        renderer->SetCameraMatrix(Matrix34());
        renderer->BindTexture(0);
        renderer->DrawColoredTriangles(quad.triangles, colours);
        renderer->Present();
    }
    window.join();
    EXPECT_TRUE(renderer->Ready());
    renderer->BeginFrame();
    renderer->Clear(true, true);
    renderer->DrawColoredTriangles(quad.triangles, colours);
    EXPECT_TRUE(Near(PixelAt(*renderer, Width / 2, Height / 2), {0, 255, 0}, 0));
}

} // namespace
