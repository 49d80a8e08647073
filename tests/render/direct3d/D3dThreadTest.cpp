// The ready flag set from the window's thread while the game thread draws: drawing goes on safely,
// and the frame after the resume is drawn. Every other operation belongs to the thread that made
// the renderer.
#include "tests/render/direct3d/D3dTestSupport.h"
#include "tests/support/GlTestWindow.h"

#include "core/KivError.h"

#include <algorithm>
#include <atomic>
#include <functional>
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

TEST_F(D3dThreadTest, CallsFromAnotherThreadAreRefused)
{
    Make();
    EXPECT_TRUE(renderer->OnRenderThread());

    const Vertex3 a{0, 0, -10};
    const TriangleRef triangle{{&a, &a, &a}};
    const std::function<void()> calls[] = {
        [&] { renderer->DrawTriangles(std::span(&triangle, 1)); },
        [&] { renderer->BindTexture(3); },
        [&] { renderer->SetCameraMatrix(Matrix34()); },
        [&] { renderer->ReadPixels(0, 0, 1, 1); },
        [&] { renderer->Present(); },
        [&] { renderer->SetFocal(100.0f); },
        [&] { renderer->SetClipPlane(0, Plane(Vertex4(1, 0, 0, 0))); },
        [&] { renderer->BeginFrame(); },
        [&] { renderer->BindSecondTexture(3); },
        [&] { renderer->SetFog(true); },
    };
    const Matrix44 before = renderer->GetMatrix();
    std::thread other([&] {
        EXPECT_FALSE(renderer->OnRenderThread());
        for (const auto& call : calls) {
            EXPECT_THROW(call(), KivError);
        }
        // The window's pause and resume are the one change another thread makes.
        EXPECT_NO_THROW(renderer->SetActive(true));
    });
    other.join();

    // Nothing was changed by the refused calls, and the owner still draws.
    EXPECT_EQ(renderer->BoundTexture(), -1);
    EXPECT_EQ(renderer->BoundSecondTexture(), -1);
    EXPECT_EQ(renderer->drawCount, 0);
    EXPECT_EQ(renderer->PresentedFrames(), 0);
    EXPECT_TRUE(std::ranges::equal(renderer->GetMatrix().m, before.m));
    EXPECT_EQ(renderer->SetClipPlane(0, Plane(Vertex4(0, 0, 0, 1))).d, 1.0f);
    const Quad quad(20.0f);
    const Vertex3 green{0, 1, 0};
    const std::array<ColorRef, 2> colours{{{{&green, &green, &green}}, {{&green, &green, &green}}}};
    renderer->BeginFrame();
    renderer->Clear(true, true);
    renderer->SetCameraMatrix(Matrix34());
    renderer->DrawColoredTriangles(quad.triangles, colours);
    EXPECT_TRUE(Near(PixelAt(*renderer, Width / 2, Height / 2), {0, 255, 0}, 0));
}

} // namespace
