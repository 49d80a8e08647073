// The thread split of the game: the window is made and pumped on the main thread, the renderer's
// context lives on the game thread, and no other thread may reach the library through it.
#include "tests/support/GlTestWindow.h"

#include "core/KivError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

const std::array<Vertex2, 4> WholeBox{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

TEST(GlThreads, GameThreadDrawsIntoTheMainThreadsWindowWhileItIsPumped)
{
    TestAppContext app;
    const std::unique_ptr<SdlWindow> window = MakeTestWindow(app.prefs.graphics);
    std::atomic<bool> done{false};
    auto game = std::async(std::launch::async, [&] {
        GlRenderer renderer(*window, app);
        renderer.Resize(64, 48);
        renderer.Clear(true, true);
        renderer.Begin2D();
        renderer.Draw2DPolygon(WholeBox, Color4(0, 0, 1, 1), {0, 0});
        const Rgb seen = PixelAt(renderer, 32, 24);
        renderer.Present();
        done = true;
        return seen;
    });
    // The main thread keeps pumping the window's events until the game thread is through.
    while (!done) {
        WindowEvent event;
        while (window->PollEvent(event)) { }
        game.wait_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(Near(game.get(), {0, 0, 255}));
}

TEST(GlThreads, CallsFromAnotherThreadAreRefused)
{
    TestAppContext app;
    const std::unique_ptr<SdlWindow> window = MakeTestWindow(app.prefs.graphics);
    GlRenderer renderer(*window, app);
    renderer.Resize(64, 48);
    EXPECT_TRUE(renderer.OnRenderThread());

    const Vertex3 a{0, 0, -10};
    const TriangleRef triangle{{&a, &a, &a}};
    const std::function<void()> calls[] = {
        [&] { renderer.DrawTriangles(std::span(&triangle, 1)); },
        [&] { renderer.BindTexture(3); },
        [&] { renderer.SetCameraMatrix(Matrix34()); },
        [&] { renderer.ReadPixels(0, 0, 1, 1); },
        [&] { renderer.Present(); },
        [&] { renderer.SetFocal(100.0f); },
        [&] { renderer.SetClipPlane(0, Plane(Vertex4(1, 0, 0, 0))); },
    };
    const Matrix44 before = renderer.GetMatrix();
    std::thread other([&] {
        EXPECT_FALSE(renderer.OnRenderThread());
        for (const auto& call : calls) {
            EXPECT_THROW(call(), KivError);
        }
    });
    other.join();

    // Nothing was changed by the refused calls, and the owner still draws.
    EXPECT_EQ(renderer.BoundTexture(), -1);
    EXPECT_EQ(renderer.drawCount, 0);
    EXPECT_TRUE(std::ranges::equal(renderer.GetMatrix().m, before.m));
    EXPECT_EQ(renderer.SetClipPlane(0, Plane(Vertex4(0, 0, 0, 1))).d, 1.0f);
    renderer.ClearClipPlane(0);
    renderer.Clear(true, true);
    renderer.Begin2D();
    renderer.Draw2DPolygon(WholeBox, Color4(0, 1, 0, 1), {0, 0});
    EXPECT_TRUE(Near(PixelAt(renderer, 32, 24), {0, 255, 0}));
}

} // namespace
