// Frames shown in a real window through its own pixels, headless: the window made and pumped on
// the main thread, the device layer and its presenter on a game thread of their own.
#include "tests/platform/dx6/Dx6TestSupport.h"

#include "platform/SdlWindow.h"
#include "platform/WindowFramebuffer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

namespace {

constexpr std::int32_t Width = 64;
constexpr std::int32_t Height = 48;

std::unique_ptr<SdlWindow> MakeWindow()
{
    // The last argument of 0 keeps a driver that is already set in the environment. The call comes
    // before the window is built because SDL reads the variable when its video part starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WindowSpec spec;
    spec.title = "Kiv device test";
    spec.width = Width;
    spec.height = Height;
    return std::make_unique<SdlWindow>(spec);
}

// The window's whole picture as the last frame left it, 0xRRGGBB words, rows from the top.
std::vector<std::uint32_t> ShownPicture(SdlWindow& window)
{
    // A second framebuffer over the same window reaches its pixels. A failed Begin returns an
    // empty picture, so callers compare the size before they index.
    WindowFramebuffer probe(window, false);
    WindowPixels pixels;
    std::vector<std::uint32_t> picture;
    if (!probe.Begin(pixels))
        return picture;
    for (std::int32_t y = 0; y < pixels.height; ++y) {
        // Pitch steps an index into bits, so it counts pixels and not bytes. The mask drops the
        // top byte, so that the words compare equal to 0xRRGGBB.
        for (std::int32_t x = 0; x < pixels.width; ++x)
            picture.push_back(pixels.bits[static_cast<std::ptrdiff_t>(y) * pixels.pitch + x] & 0xFFFFFFu);
    }
    return picture;
}

// The window's picture as the last frame left it, 0xRRGGBB from the top left: the window's buffer
// (of the offscreen driver here) still holds what was shown until it is written again.
std::uint32_t ShownPixel(SdlWindow& window, std::int32_t x, std::int32_t y)
{
    WindowFramebuffer probe(window, false);
    WindowPixels pixels;
    // A failed Begin, or a point past the right or bottom edge, gives 0xDEAD, a colour that no
    // test here expects. Negative coordinates are not checked, so callers pass zero or more.
    if (!probe.Begin(pixels) || x >= pixels.width || y >= pixels.height)
        return 0xDEAD;
    return pixels.bits[static_cast<std::ptrdiff_t>(y) * pixels.pitch + x] & 0xFFFFFFu;
}

// Runs work on a thread of its own while this thread pumps the window, as the game does.
template <class Work> auto OnGameThread(SdlWindow& window, Work work)
{
    // The lambda holds done and work by reference, which works because game.get() waits for the
    // thread before this function ends. Work must return a value, as its result is stored before
    // done is set.
    std::atomic<bool> done{false};
    auto game = std::async(std::launch::async, [&] {
        auto result = work();
        done = true;
        return result;
    });
    while (!done) {
        WindowEvent event;
        while (window.PollEvent(event)) { }
        // Waiting up to 2 ms on the future keeps this loop from spinning and still wakes early
        // when the thread finishes.
        game.wait_for(std::chrono::milliseconds(2));
    }
    return game.get();
}

// The defaults of blit and offThread are the opposite of the results checked for, so an early
// return for a missing surface fails the test. The game thread fills this in and the main thread
// checks it.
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
        // Column 4, row 3 lies within the 32 x 24 target. Column 40, row 43 lies to the right of
        // it and below it.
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
        // The 160 x 120 frame shrinks by 0.4 to 64 x 48 and needs no bars, so the blue 80 columns
        // become window columns 0 to 31. Column 8 is inside them and column 56 outside.
        result.inside = ShownPixel(*window, 8, Height / 2);
        result.outside = ShownPixel(*window, Width - 8, Height / 2);
        back->Release();
        return result;
    });
    EXPECT_EQ(seen.blit, DdOk);
    EXPECT_EQ(seen.inside, 0x0000FFu);
    EXPECT_EQ(seen.outside, 0u);
}

TEST(Dx6Presenter, FramesOfEachFormatShowPixelForPixelAndAScreenOfAnotherShapeBetweenBars)
{
    struct Row {
        // The presenter is told format, while the test packs and unpacks its own pixels with
        // raster, so the two must describe the same layout.
        const char* name;
        PixelFormat format;
        RasterFormat raster;
    };
    const Row rows[] = {{"5-6-5", PixelFormat565, RasterFormat::Rgb565},
                        {"5-5-5", PixelFormat555, RasterFormat::Xrgb1555},
                        {"X8R8G8B8", PixelFormatX8R8G8B8, RasterFormat::Xrgb8888}};
    const std::unique_ptr<SdlWindow> window = MakeWindow();
    // Each pixel of its own colour.
    const auto colour = [](std::int32_t x, std::int32_t y) {
        // At column 63, row 47 the channels reach 252, 235 and 204, giving 0xFFFCEBCC, so none
        // spills into the next. At column 64 red would be 256 and run into the alpha.
        return 0xFF000000u | static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 5) << 8 |
            static_cast<std::uint32_t>(x + y * 3);
    };
    const auto frameOf = [&](const Row& row, std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& bits) {
        const std::int32_t bytes = RasterBytesPerPixel(row.raster);
        // The returned frame points into bits, so that vector must stay untouched until the frame
        // has been presented. The next call refills it.
        bits.assign(static_cast<std::size_t>(width * height * bytes), 0);
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = RasterPack(row.raster, colour(x, y));
                std::memcpy(bits.data() + (y * width + x) * bytes, &pixel, static_cast<std::size_t>(bytes));
            }
        }
        return Dx6Frame{bits.data(), width, height, width * bytes, row.format};
    };
    OnGameThread(*window, [&] {
        const std::unique_ptr<Dx6Presenter> presenter = MakeWindowPresenter(window.get());
        // An EXPECT followed by a return of its own, because ASSERT macros return no value and
        // this lambda returns an int.
        EXPECT_NE(presenter, nullptr);
        if (!presenter)
            return 0;
        std::vector<std::uint8_t> bits;
        for (const Row& row : rows) {
            const Dx6Frame frame = frameOf(row, Width, Height, bits);
            const Rect whole{0, 0, Width, Height};
            EXPECT_EQ(presenter->Present(frame, whole, whole, Width, Height), DdOk) << row.name;
            const std::vector<std::uint32_t> shown = ShownPicture(*window);
            EXPECT_EQ(shown.size(), static_cast<std::size_t>(Width * Height)) << row.name;
            int wrong = 0;
            // The size is tested again here because a failed EXPECT does not end the test, and a
            // short picture would be indexed past its end.
            for (std::int32_t y = 0; y < Height && shown.size() == static_cast<std::size_t>(Width * Height); ++y) {
                for (std::int32_t x = 0; x < Width; ++x) {
                    // The expected colour takes the same trip through the format, since 16-bit
                    // pixels lose low bits: the red of 4 at column 1 is less than one step of five
                    // bits.
                    const std::uint32_t expected =
                        RasterUnpack(row.raster, RasterPack(row.raster, colour(x, y))) & 0xFFFFFFu;
                    wrong += shown[static_cast<std::size_t>(y * Width + x)] != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0) << row.name;
        }
        // A screen of 32 x 12 in the 64 x 48 window: twice the size, between bars of 12 rows.
        const Dx6Frame wide = frameOf(rows[2], 32, 12, bits);
        const Rect screen{0, 0, 32, 12};
        EXPECT_EQ(presenter->Present(wide, screen, screen, 32, 12), DdOk);
        const std::vector<std::uint32_t> shown = ShownPicture(*window);
        EXPECT_EQ(shown.size(), static_cast<std::size_t>(Width * Height));
        int wrong = 0;
        for (std::int32_t y = 0; y < Height && shown.size() == static_cast<std::size_t>(Width * Height); ++y) {
            for (std::int32_t x = 0; x < Width; ++x) {
                const bool bar = y < 12 || y >= 36;
                // Each picture row fills two window rows from 12 to 35. Row 35 gives (35 - 12) / 2
                // = 11, the last of the twelve.
                const std::uint32_t expected = bar ? 0u : colour(x / 2, (y - 12) / 2) & 0xFFFFFFu;
                wrong += shown[static_cast<std::size_t>(y * Width + x)] != expected ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        return 0;
    });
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
        // AddRef comes before Release in each turn, so the count cannot reach zero while the test
        // holds its own reference.
        for (int i = 0; i < 1000; ++i) {
            first->AddRef();
            first->Release();
        }
        return Dx6Seams::CallCount("DirectDrawCreate");
    };
    auto other = std::async(std::launch::async, count);
    count();
    // This get() also waits for the other thread, which must be done before the last Release. A
    // final count of 0 shows that no step was lost between the two threads.
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(first->Release(), 0u);
}

} // namespace
