/*
 * Gives the device layer's tests a fixed set of display drivers, a presenter that keeps frames in
 * memory, and short helpers that open DirectDraw, make surfaces and fill or read them. Dx6Test
 * joins the first two: its constructor installs the catalogue and a presenter factory, and frames
 * presented afterwards land in the vector that the fixture shares with its presenters. The opening
 * and making helpers report a wrong result with EXPECT and carry on, so callers test the returned
 * pointer before use. Frames and surfaces are read back as 0xAARRGGBB words, so tests compare
 * colours without regard to the surface's format.
 */
#pragma once
// A small catalogue, a recording presenter and helpers for the device layer's tests.
#include "platform/dx6/Direct3D.h"
#include "platform/dx6/DirectDraw.h"
#include "platform/dx6/Dx6Catalogue.h"
#include "platform/dx6/Dx6Presenter.h"
#include "platform/dx6/Rasteriser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

inline constexpr Guid SecondDriverGuid{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr Guid DetachedDriverGuid{0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 8}};

// The primary display (160 x 120 x 32 desktop) with the two live devices and small modes, an
// attached secondary adapter and a detached one.
inline Dx6Catalogue SmallCatalogue()
{
    Dx6Catalogue catalogue;
    catalogue.desktop = Dx6Mode(160, 120, PixelFormatX8R8G8B8);
    Dx6Driver primary;
    primary.description = "primary";
    primary.name = "display";
    primary.hardwareCaps.caps2 = DdCaps2CanRenderWindowed;
    for (std::uint32_t bits : {8u, 16u, 32u}) {
        primary.modes.push_back(Dx6Mode(64, 48, Dx6FormatForBits(bits), 60));
        primary.modes.push_back(Dx6Mode(160, 120, Dx6FormatForBits(bits), 60));
    }
    primary.devices = {Dx6HalDevice(), Dx6RgbDevice()};
    // Second starts as a copy of primary, and detached as a copy of second, so modes and devices
    // must be filled in before this line. Detached also inherits monitor 7.
    Dx6Driver second = primary;
    second.guid = SecondDriverGuid;
    second.description = "second";
    second.enumerateFlag = DdenumAttachedSecondaryDevices;
    second.monitor = 7;
    Dx6Driver detached = second;
    detached.guid = DetachedDriverGuid;
    detached.description = "detached";
    detached.enumerateFlag = DdenumDetachedSecondaryDevices;
    detached.opens = false;
    catalogue.drivers = {primary, second, detached};
    return catalogue;
}

// What a presenter was asked to show, the pixels widened to 0xAARRGGBB.
struct ShownFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
    Rect source;
    Rect target;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    WindowHandle window = nullptr;

    // Rows are stored without padding, so the width alone steps them. There is no range check: x
    // and y must lie within the recorded frame.
    std::uint32_t At(std::int32_t x, std::int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Tells three layouts apart: 32 bits first, then a red mask of 0xF800 for 5-6-5, and whatever
// remains counts as 5-5-5. Alpha is not looked at.
inline RasterFormat FormatOf(const PixelFormat& format)
{
    if (format.rgbBitCount == 32)
        return RasterFormat::Xrgb8888;
    return format.redMask == 0xF800 ? RasterFormat::Rgb565 : RasterFormat::Xrgb1555;
}

// Present copies the pixels out, so a record outlives the frame's memory, and it reports success
// whatever it is given. Several presenters can share one log, and the stored window tells them
// apart.
class RecordingPresenter final : public Dx6Presenter {
public:
    RecordingPresenter(std::shared_ptr<std::vector<ShownFrame>> log, WindowHandle window)
        : log_(std::move(log)), window_(window)
    {
    }

    HResult Present(const Dx6Frame& frame, const Rect& source, const Rect& target, std::int32_t screenWidth,
                    std::int32_t screenHeight) override
    {
        ShownFrame shown{frame.width, frame.height, {}, source, target, screenWidth, screenHeight, window_};
        const RasterFormat format = FormatOf(frame.format);
        const int bytes = RasterBytesPerPixel(format);
        for (std::int32_t y = 0; y < frame.height; ++y) {
            for (std::int32_t x = 0; x < frame.width; ++x) {
                std::uint32_t pixel = 0;
                // The pitch is in bytes and steps the rows. Only the format's own bytes are
                // copied, so pixel starts at 0 to leave the upper ones clear.
                std::memcpy(&pixel, frame.bits + static_cast<std::size_t>(y) * frame.pitch + x * bytes, bytes);
                shown.pixels.push_back(RasterUnpack(format, pixel));
            }
        }
        log_->push_back(std::move(shown));
        return DdOk;
    }

private:
    std::shared_ptr<std::vector<ShownFrame>> log_;
    WindowHandle window_;
};

// The primary display's DirectDraw object (or driver's) at the cooperative level for window.
inline ComPtr<IDirectDraw4> OpenDirectDraw(std::uint32_t level = DdsclNormal, WindowHandle window = nullptr,
                                           const Guid* driver = nullptr)
{
    IDirectDraw* first = nullptr;
    EXPECT_EQ(DirectDrawCreate(driver, &first, nullptr), DdOk);
    // Adopt takes over the reference that creation returned, and held drops it at the end. The
    // caller keeps the one gained through QueryInterfaceAs.
    ComPtr<IDirectDraw> held = ComPtr<IDirectDraw>::Adopt(first);
    ComPtr<IDirectDraw4> directDraw;
    if (held) {
        EXPECT_EQ(QueryInterfaceAs(*held, IidDirectDraw4, directDraw), DdOk);
    }
    if (directDraw) {
        EXPECT_EQ(directDraw->SetCooperativeLevel(window, level), DdOk);
    }
    return directDraw;
}

// Pass another expected result when a test wants creation to fail. A null format leaves
// DdsdPixelFormat out of the flags, so the description names no format.
inline ComPtr<IDirectDrawSurface4> MakeSurface(IDirectDraw4& directDraw, std::uint32_t caps, std::uint32_t width,
                                               std::uint32_t height, const PixelFormat* format, HResult expected = DdOk)
{
    SurfaceDesc desc;
    desc.flags = DdsdCaps | DdsdWidth | DdsdHeight | (format ? DdsdPixelFormat : 0);
    desc.caps.caps = caps;
    desc.width = width;
    desc.height = height;
    if (format)
        desc.pixelFormat = *format;
    IDirectDrawSurface4* surface = nullptr;
    EXPECT_EQ(directDraw.CreateSurface(desc, &surface, nullptr), expected);
    return ComPtr<IDirectDrawSurface4>::Adopt(surface);
}

// The description gives no size or format. A count of 0 also leaves the back buffer flag out, so
// the field is not marked as filled in.
inline ComPtr<IDirectDrawSurface4> MakePrimary(IDirectDraw4& directDraw, std::uint32_t caps,
                                               std::uint32_t backBuffers = 0, HResult expected = DdOk)
{
    SurfaceDesc desc;
    desc.flags = DdsdCaps | (backBuffers ? DdsdBackBufferCount : 0);
    desc.caps.caps = caps;
    desc.backBufferCount = backBuffers;
    IDirectDrawSurface4* surface = nullptr;
    EXPECT_EQ(directDraw.CreateSurface(desc, &surface, nullptr), expected);
    return ComPtr<IDirectDrawSurface4>::Adopt(surface);
}

// Every pixel of a surface, widened to 0xAARRGGBB.
inline std::vector<std::uint32_t> ReadBack(IDirectDrawSurface4& surface)
{
    SurfaceDesc desc;
    std::vector<std::uint32_t> pixels;
    // A failed lock is not reported here; it shows as an empty vector.
    if (surface.Lock(nullptr, &desc, DdLockWait, nullptr) != DdOk)
        return pixels;
    const RasterFormat format = FormatOf(desc.pixelFormat);
    const int bytes = RasterBytesPerPixel(format);
    for (std::uint32_t y = 0; y < desc.height; ++y) {
        for (std::uint32_t x = 0; x < desc.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<const std::uint8_t*>(desc.surface) + y * desc.pitch + x * bytes, bytes);
            pixels.push_back(RasterUnpack(format, pixel));
        }
    }
    surface.Unlock(nullptr);
    return pixels;
}

// Fills a surface (or the rectangle of it) with one 0xAARRGGBB colour packed into its format.
inline void Fill(IDirectDrawSurface4& surface, std::uint32_t argb, const Rect* area = nullptr)
{
    SurfaceDesc desc;
    // A failure returns from Fill alone, and the calling test goes on.
    ASSERT_EQ(surface.Lock(area, &desc, DdLockWait, nullptr), DdOk);
    // Alpha masks are tested first because FormatOf ignores alpha. A 32-bit surface is packed as
    // Xrgb8888, which leaves its top byte 0.
    const RasterFormat format = desc.pixelFormat.alphaMask == 0xF000 ? RasterFormat::Argb4444
        : desc.pixelFormat.alphaMask == 0x8000                       ? RasterFormat::Argb1555
                                                                     : FormatOf(desc.pixelFormat);
    const int bytes = RasterBytesPerPixel(format);
    const std::uint32_t packed = RasterPack(format, argb);
    // When an area is locked, the pointer already stands at its corner, so both loops start at 0
    // and take their size from the area.
    const std::int32_t width = area ? area->Width() : static_cast<std::int32_t>(desc.width);
    const std::int32_t height = area ? area->Height() : static_cast<std::int32_t>(desc.height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x)
            std::memcpy(static_cast<std::uint8_t*>(desc.surface) + y * desc.pitch + x * bytes, &packed, bytes);
    }
    ASSERT_EQ(surface.Unlock(nullptr), DdOk);
}

// Each test gets the small catalogue and a presenter that records what it shows.
class Dx6Test : public ::testing::Test {
protected:
    Dx6Test()
    {
        // Members are built before this body runs, so shown exists when the factory copies it. The
        // vector lives for as long as the fixture, the factory or a presenter holds it.
        Dx6Seams::UseCatalogue(SmallCatalogue());
        Dx6Seams::UsePresenter(
            [log = shown](WindowHandle window) { return std::make_unique<RecordingPresenter>(log, window); });
    }

    Dx6SeamScope seams;
    std::shared_ptr<std::vector<ShownFrame>> shown = std::make_shared<std::vector<ShownFrame>>();
};
