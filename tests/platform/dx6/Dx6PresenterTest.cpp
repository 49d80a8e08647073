// Frames shown in a real window through its own pixels, headless: the window made and pumped on
// the main thread, the device layer and its presenter on a game thread of their own.
#include "tests/platform/dx6/Dx6TestSupport.h"

#include "platform/SdlWindow.h"
#include "platform/WindowFramebuffer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>

namespace {

constexpr std::int32_t Width = 64;
constexpr std::int32_t Height = 48;

std::unique_ptr<SdlWindow> MakeWindow()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WindowSpec spec;
    spec.title = "Kiv device test";
    spec.width = Width;
    spec.height = Height;
    return std::make_unique<SdlWindow>(spec);
}

// The window's picture as the last frame left it, 0xRRGGBB from the top left: the window's buffer
// (of the offscreen driver here) still holds what was shown until it is written again.
std::uint32_t ShownPixel(SdlWindow& window, std::int32_t x, std::int32_t y)
{
    WindowFramebuffer probe(window, false);
    WindowPixels pixels;
    if (!probe.Begin(pixels) || x >= pixels.width || y >= pixels.height)
        return 0xDEAD;
    return pixels.bits[static_cast<std::ptrdiff_t>(y) * pixels.pitch + x] & 0xFFFFFFu;
}

// Runs work on a thread of its own while this thread pumps the window, as the game does.
template <class Work> auto OnGameThread(SdlWindow& window, Work work)
{
    std::atomic<bool> done{false};
    auto game = std::async(std::launch::async, [&] {
        auto result = work();
        done = true;
        return result;
    });
    while (!done) {
        WindowEvent event;
        while (window.PollEvent(event)) { }
        game.wait_for(std::chrono::milliseconds(2));
    }
    return game.get();
}

struct Seen {
    HResult blit = DdErrGeneric;
    HResult offThread = DdOk;
    std::uint32_t inside = 0;
    std::uint32_t outside = 0;
};

TEST(Dx6Presenter, ABlitToTheWindowedPrimaryShowsInTheWindow)
{
    Dx6SeamScope seams;
    Dx6Seams::UseCatalogue(SmallCatalogue());
    const std::unique_ptr<SdlWindow> window = MakeWindow();
    const Seen seen = OnGameThread(*window, [&] {
        Seen result;
        ComPtr<IDirectDraw4> directDraw = OpenDirectDraw(DdsclNormal, window.get());
        ComPtr<IDirectDrawSurface4> front = MakePrimary(*directDraw, DdsCapsPrimarySurface);
        ComPtr<IDirectDrawSurface4> back = MakeSurface(*directDraw, 0x2040, 32, 24, &PixelFormat565);
        if (!front || !back)
            return result;
        // Red, doubled into the window's top left quarter.
        Fill(*back, 0xFFFF0000);
        const Rect target{0, 0, 32, 24};
        const Rect source{0, 0, 16, 12};
        result.blit = front->Blt(&target, back.Get(), &source, DdBltWait, nullptr);
        result.inside = ShownPixel(*window, 4, 3);
        result.outside = ShownPixel(*window, 40, Height - 5);
        // Another thread may not present through this thread's context.
        result.offThread = std::async(std::launch::async, [&] {
                               return front->Blt(&target, back.Get(), &source, DdBltWait, nullptr);
                           }).get();
        return result;
    });
    EXPECT_EQ(seen.blit, DdOk);
    EXPECT_EQ(seen.inside, 0xFF0000u);
    EXPECT_EQ(seen.outside, 0u) << "the rest of the window is black";
    EXPECT_EQ(seen.offThread, DdErrGeneric);
}

TEST(Dx6Presenter, AFlipShowsTheDisplayModesFrameScaledToTheWindow)
{
    Dx6SeamScope seams;
    Dx6Seams::UseCatalogue(SmallCatalogue());
    const std::unique_ptr<SdlWindow> window = MakeWindow();
    const Seen seen = OnGameThread(*window, [&] {
        Seen result;
        ComPtr<IDirectDraw4> directDraw = OpenDirectDraw(0x13, window.get());
        directDraw->SetDisplayMode(160, 120, 16, 0, 0);
        ComPtr<IDirectDrawSurface4> front = MakePrimary(*directDraw, 0x2218, 1);
        IDirectDrawSurface4* back = nullptr;
        if (!front || front->GetAttachedSurface(SurfaceCaps{DdsCapsBackBuffer}, &back) != DdOk)
            return result;
        // Blue on the left half of the mode's frame.
        const Rect left{0, 0, 80, 120};
        Fill(*back, 0xFF0000FF, &left);
        result.blit = front->Flip(nullptr, DdFlipWait);
        result.inside = ShownPixel(*window, 8, Height / 2);
        result.outside = ShownPixel(*window, Width - 8, Height / 2);
        back->Release();
        return result;
    });
    EXPECT_EQ(seen.blit, DdOk);
    EXPECT_EQ(seen.inside, 0x0000FFu);
    EXPECT_EQ(seen.outside, 0u);
}

TEST(Dx6Presenter, NoWindowHasNoPresenter)
{
    EXPECT_EQ(MakeWindowPresenter(nullptr), nullptr);
}

TEST(Dx6Presenter, ReferencesMayBeCountedFromAnyThread)
{
    Dx6SeamScope seams;
    Dx6Seams::UseCatalogue(SmallCatalogue());
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DdOk);
    auto count = [first] {
        for (int i = 0; i < 1000; ++i) {
            first->AddRef();
            first->Release();
        }
        return Dx6Seams::CallCount("DirectDrawCreate");
    };
    auto other = std::async(std::launch::async, count);
    count();
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(first->Release(), 0u);
}

} // namespace
