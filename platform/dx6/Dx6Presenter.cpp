/*
 * Shows a rectangle of a frame in a window by writing the window's pixels on the processor.
 * Present checks its arguments, maps screen pixels to window pixels through Place, turns the
 * target's edges into whole pixel ranges with CentresWithin, then fills the window row by row and
 * shows it. The pacing flag is shared by the whole program and read once, when MakeWindowPresenter
 * builds a presenter.
 */
#include "platform/dx6/Dx6Presenter.h"

#include "platform/GlContext.h"
#include "platform/SdlWindow.h"
#include "platform/WindowFramebuffer.h"
#include "platform/dx6/DirectDraw.h"
#include "platform/dx6/Dx6Objects.h"
#include "platform/dx6/RasterFormats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

std::atomic<bool> pacing{false};

// Where the screen's pixels fall in the window: window column = left + screen column * scaleX.
struct ScreenPlacement {
    double left = 0.0;
    double top = 0.0;
    // Window pixels per screen pixel; below 1 the screen is shrunk.
    double scaleX = 1.0;
    double scaleY = 1.0;
};

ScreenPlacement Place(std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t windowWidth,
                      std::int32_t windowHeight)
{
    if (screenWidth == windowWidth && screenHeight == windowHeight)
        return {};
    // For example, a 640 x 480 screen shown as 1440 x 1080 at x 240 of a 1920 x 1080 window gives
    // left 240 and both scales 2.25.
    const FrameRect shown = LetterboxRect(screenWidth, screenHeight, windowWidth, windowHeight);
    // The rectangle counts rows from the bottom; the window's pixels from the top.
    return {static_cast<double>(shown.x), static_cast<double>(windowHeight - shown.y - shown.height),
            static_cast<double>(shown.width) / screenWidth, static_cast<double>(shown.height) / screenHeight};
}

// The pixels [first, last) whose centres lie in [from, to).
void CentresWithin(double from, double to, std::int32_t limit, std::int32_t& first, std::int32_t& last)
{
    // Pixel i has its centre at i + 0.5, so from 2.5 to 5.2 gives first 2 and last 5: pixels 2, 3
    // and 4. Ranges that share an edge neither overlap nor leave a gap. The result stays 64-bit
    // until clamped, as a scaled target edge can exceed 32 bits.
    const auto centreAtOrAfter = [](double at) { return static_cast<std::int64_t>(std::ceil(at - 0.5)); };
    first = static_cast<std::int32_t>(std::clamp<std::int64_t>(centreAtOrAfter(from), 0, limit));
    // Clamping from first makes a range outside the window empty, never negative.
    last = static_cast<std::int32_t>(std::clamp<std::int64_t>(centreAtOrAfter(to), first, limit));
}

class WindowPresenter final : public Dx6Presenter {
public:
    WindowPresenter(SdlWindow& window, bool paced) : framebuffer_(window, paced) { }

    bool Shows() const { return framebuffer_.Shows(); }

    HResult Present(const Dx6Frame& frame, const Rect& source, const Rect& target, std::int32_t screenWidth,
                    std::int32_t screenHeight) override
    {
        const std::optional<RasterFormat> format = RasterFormatOf(frame.format);
        if (!format)
            return DdErrUnsupported;
        const std::int32_t bytes = RasterBytesPerPixel(*format);
        // The source must lie wholly inside the frame, as its pixels are read unchecked below. The
        // target only has to be non-empty: it may reach past the screen and is clipped later. Its
        // positive size also keeps the divisions below from dividing by zero.
        if (screenWidth <= 0 || screenHeight <= 0 || source.left < 0 || source.top < 0 || source.right > frame.width ||
            source.bottom > frame.height || source.Width() <= 0 || source.Height() <= 0 || target.Width() <= 0 ||
            target.Height() <= 0 || !frame.bits || frame.pitch < frame.width * bytes)
            return DdErrInvalidRect;
        if (!framebuffer_.OnRenderThread())
            return DdErrGeneric;
        WindowPixels window;
        if (!framebuffer_.Begin(window))
            return DdErrGeneric;

        // The target in window pixels, and the window pixels whose centres it covers.
        const ScreenPlacement place = Place(screenWidth, screenHeight, window.width, window.height);
        const double left = place.left + target.left * place.scaleX;
        const double right = place.left + target.right * place.scaleX;
        const double top = place.top + target.top * place.scaleY;
        const double bottom = place.top + target.bottom * place.scaleY;
        // Nothing of the target outside the screen shows.
        std::int32_t screenLeft = 0;
        std::int32_t screenRight = 0;
        std::int32_t screenTop = 0;
        std::int32_t screenBottom = 0;
        CentresWithin(place.left, place.left + screenWidth * place.scaleX, window.width, screenLeft, screenRight);
        CentresWithin(place.top, place.top + screenHeight * place.scaleY, window.height, screenTop, screenBottom);
        std::int32_t x0 = 0;
        std::int32_t x1 = 0;
        std::int32_t y0 = 0;
        std::int32_t y1 = 0;
        CentresWithin(left, right, window.width, x0, x1);
        CentresWithin(top, bottom, window.height, y0, y1);
        // The start is clamped before the end, so x1 - x0 is never negative. A target wholly left
        // of the screen ends with both at screenLeft, and nothing of it is drawn.
        x0 = std::clamp(x0, screenLeft, screenRight);
        x1 = std::clamp(x1, x0, screenRight);
        y0 = std::clamp(y0, screenTop, screenBottom);
        y1 = std::clamp(y1, y0, screenBottom);

        // Each window column's source column, the nearest to its centre.
        columns_.resize(static_cast<std::size_t>(x1 - x0));
        // Uses the unclipped edges, so clipping does not change the scale. With 320 source columns
        // over 640 window pixels this is 0.5, and the fourth pixel from left takes column 3.5 *
        // 0.5 = 1.75, cut to 1. The clamp below guards against rounding past the last column.
        const double perColumn = source.Width() / (right - left);
        for (std::int32_t x = x0; x < x1; ++x) {
            const auto column = static_cast<std::int32_t>((x + 0.5 - left) * perColumn);
            columns_[static_cast<std::size_t>(x - x0)] = source.left + std::clamp(column, 0, source.Width() - 1);
        }
        const bool sameColumns =
            !columns_.empty() && perColumn == 1.0 && columns_.back() - columns_.front() == x1 - x0 - 1;
        const double perRow = source.Height() / (bottom - top);

        // The format is chosen once here, so the pixel loops are built for it and need not test it
        // again.
        raster::WithFormat(*format, [&]<RasterFormat F>() {
            for (std::int32_t y = 0; y < window.height; ++y) {
                // The window's pitch counts 32-bit pixels, while the frame's pitch counts bytes.
                std::uint32_t* out = window.bits + static_cast<std::ptrdiff_t>(y) * window.pitch;
                // Every visible pixel is written on each call, black outside the target, so
                // nothing of an earlier frame remains.
                if (y < y0 || y >= y1 || x0 == x1) {
                    std::fill_n(out, window.width, 0u);
                    continue;
                }
                std::fill_n(out, x0, 0u);
                std::fill(out + x1, out + window.width, 0u);
                const auto row =
                    std::clamp(static_cast<std::int32_t>((y + 0.5 - top) * perRow), 0, source.Height() - 1);
                const std::uint8_t* in = frame.bits + static_cast<std::ptrdiff_t>(source.top + row) * frame.pitch;
                if constexpr (F == RasterFormat::Xrgb8888) {
                    if (sameColumns) {
                        std::memcpy(out + x0, in + std::ptrdiff_t{source.left} * 4, std::size_t(x1 - x0) * 4);
                        continue;
                    }
                }
                for (std::int32_t x = x0; x < x1; ++x)
                    out[x] = raster::Unpack<F>(raster::Load<F>(in, columns_[static_cast<std::size_t>(x - x0)]));
            }
        });
        return framebuffer_.Show() ? DdOk : DdErrGeneric;
    }

private:
    WindowFramebuffer framebuffer_;
    // Frame column for each drawn window column, with source.left already added. Rebuilt by each
    // Present; kept as a member so that its memory is reused.
    std::vector<std::int32_t> columns_;
};

} // namespace

void SetDx6PresenterPacing(bool paced)
{
    pacing = paced;
}

bool Dx6PresenterPacing()
{
    return pacing;
}

std::unique_ptr<Dx6Presenter> MakeWindowPresenter(WindowHandle window)
{
    if (!window)
        return nullptr;
    // Later changes of the pacing flag do not reach this presenter; a new one must be made.
    auto presenter = std::make_unique<WindowPresenter>(*window, pacing.load());
    if (!presenter->Shows())
        return nullptr;
    return presenter;
}

// Without a window the rectangle is empty, which Present refuses as a target with
// DdErrInvalidRect.
Rect ClientScreenRect(WindowHandle window)
{
    // The window's client area stands at the origin of the screen the layer blits to.
    if (!window)
        return {};
    return {0, 0, window->ClientWidth(), window->ClientHeight()};
}
