// The ready flag set from the window's thread while the game thread draws: drawing goes on safely,
// and the frame after the resume is drawn.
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
    std::atomic<bool> drawn{false};
    std::thread window([&] {
        for (bool active = false; !drawn.load(); active = !active) {
            renderer->SetActive(active);
            std::this_thread::yield();
        }
    });
    for (int frame = 0; frame < 30; ++frame) {
        renderer->BeginFrame();
        renderer->Clear(true, true);
        renderer->SetCameraMatrix(Matrix34());
        renderer->BindTexture(0);
        renderer->DrawColoredTriangles(quad.triangles, colours);
        renderer->Present();
    }
    drawn = true;
    window.join();
    // Resumed: the next frame is drawn whole.
    renderer->SetActive(true);
    renderer->BeginFrame();
    renderer->Clear(true, true);
    renderer->SetCameraMatrix(Matrix34());
    renderer->DrawColoredTriangles(quad.triangles, colours);
    EXPECT_TRUE(Near(PixelAt(*renderer, Width / 2, Height / 2), {0, 255, 0}, 0));
}

} // namespace
