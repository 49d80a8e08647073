#include "platform/dx6/Dx6Presenter.h"

#include "core/KivError.h"
#include "platform/GlContext.h"
#include "platform/SdlWindow.h"
#include "platform/dx6/DirectDraw.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> pacing{false};

// The entry points the presenter draws with, from the library at run time as the context's own.
struct PresentFunctions {
    decltype(&glViewport) viewport = nullptr;
    decltype(&glDisable) disable = nullptr;
    decltype(&glClearColor) clearColor = nullptr;
    decltype(&glClear) clear = nullptr;
    decltype(&glMatrixMode) matrixMode = nullptr;
    decltype(&glLoadIdentity) loadIdentity = nullptr;
    decltype(&glRasterPos2f) rasterPos = nullptr;
    decltype(&glPixelZoom) pixelZoom = nullptr;
    decltype(&glPixelStorei) pixelStore = nullptr;
    decltype(&glDrawPixels) drawPixels = nullptr;

    bool Load()
    {
        Get(viewport, "glViewport");
        Get(disable, "glDisable");
        Get(clearColor, "glClearColor");
        Get(clear, "glClear");
        Get(matrixMode, "glMatrixMode");
        Get(loadIdentity, "glLoadIdentity");
        Get(rasterPos, "glRasterPos2f");
        Get(pixelZoom, "glPixelZoom");
        Get(pixelStore, "glPixelStorei");
        Get(drawPixels, "glDrawPixels");
        return viewport && disable && clearColor && clear && matrixMode && loadIdentity && rasterPos && pixelZoom &&
            pixelStore && drawPixels;
    }

private:
    template <class F> static void Get(F& function, const char* name)
    {
        function = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    }
};

// How the library reads pixels of a format; false for formats it is not shown in.
bool PixelTransfer(const PixelFormat& format, GLenum& layout, GLenum& type, std::int32_t& bytes)
{
    if (format.rgbBitCount == 16 && format.redMask == 0xF800) {
        layout = GL_RGB;
        type = GL_UNSIGNED_SHORT_5_6_5;
        bytes = 2;
        return true;
    }
    if (format.rgbBitCount == 16 && format.redMask == 0x7C00) {
        layout = GL_BGRA;
        type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        bytes = 2;
        return true;
    }
    if (format.rgbBitCount == 32 && format.redMask == 0xFF0000) {
        layout = GL_BGRA;
        type = GL_UNSIGNED_BYTE;
        bytes = 4;
        return true;
    }
    return false;
}

class GlPresenter final : public Dx6Presenter {
public:
    GlPresenter(SdlWindow& window, bool paced) : context_(window, paced) { }

    bool Ready() { return gl_.Load(); }

    HResult Present(const Dx6Frame& frame, const Rect& source, const Rect& target, std::int32_t screenWidth,
                    std::int32_t screenHeight) override
    {
        GLenum layout = 0;
        GLenum type = 0;
        std::int32_t bytes = 0;
        if (!PixelTransfer(frame.format, layout, type, bytes))
            return DdErrUnsupported;
        if (screenWidth <= 0 || screenHeight <= 0 || source.left < 0 || source.top < 0 || source.right > frame.width ||
            source.bottom > frame.height || source.Width() <= 0 || source.Height() <= 0 || target.Width() <= 0 ||
            target.Height() <= 0)
            return DdErrInvalidRect;
        if (!context_.OnRenderThread())
            return DdErrGeneric;
        try {
            context_.SetFrameSize(screenWidth, screenHeight);
            Draw(frame, source, target, screenWidth, screenHeight, layout, type, bytes);
            context_.Resolve();
            context_.Swap();
        } catch (const KivError&) {
            return DdErrGeneric;
        }
        return DdOk;
    }

private:
    void Draw(const Dx6Frame& frame, const Rect& source, const Rect& target, std::int32_t screenWidth,
              std::int32_t screenHeight, GLenum layout, GLenum type, std::int32_t bytes)
    {
        gl_.viewport(0, 0, screenWidth, screenHeight);
        gl_.disable(GL_SCISSOR_TEST);
        gl_.disable(GL_DEPTH_TEST);
        gl_.disable(GL_BLEND);
        gl_.disable(GL_TEXTURE_2D);
        gl_.disable(GL_FOG);
        gl_.clearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl_.clear(GL_COLOR_BUFFER_BIT);
        gl_.matrixMode(GL_PROJECTION);
        gl_.loadIdentity();
        gl_.matrixMode(GL_MODELVIEW);
        gl_.loadIdentity();

        // The target cut to the screen, and the source with it, in the source's pixels per target
        // pixel: a raster position outside the screen would drop the whole picture.
        const double scaleX = static_cast<double>(source.Width()) / target.Width();
        const double scaleY = static_cast<double>(source.Height()) / target.Height();
        const std::int32_t cutLeft = std::max(0, -target.left);
        const std::int32_t cutTop = std::max(0, -target.top);
        const std::int32_t cutRight = std::max(0, target.right - screenWidth);
        const std::int32_t cutBottom = std::max(0, target.bottom - screenHeight);
        const Rect shown{target.left + cutLeft, target.top + cutTop, target.right - cutRight,
                         target.bottom - cutBottom};
        if (shown.Width() <= 0 || shown.Height() <= 0)
            return;
        const auto from = [](std::int32_t start, std::int32_t cut, double scale) {
            return start + static_cast<std::int32_t>(cut * scale);
        };
        const Rect read{from(source.left, cutLeft, scaleX), from(source.top, cutTop, scaleY),
                        source.right - static_cast<std::int32_t>(cutRight * scaleX),
                        source.bottom - static_cast<std::int32_t>(cutBottom * scaleY)};
        if (read.Width() <= 0 || read.Height() <= 0)
            return;

        gl_.pixelStore(GL_UNPACK_ALIGNMENT, bytes == 4 ? 4 : 2);
        gl_.pixelStore(GL_UNPACK_ROW_LENGTH, frame.pitch / bytes);
        gl_.pixelStore(GL_UNPACK_SKIP_PIXELS, read.left);
        gl_.pixelStore(GL_UNPACK_SKIP_ROWS, read.top);
        // Rows go top first: start at the target's top left and step downwards.
        gl_.rasterPos(-1.0f + 2.0f * static_cast<float>(shown.left) / static_cast<float>(screenWidth),
                      1.0f - 2.0f * static_cast<float>(shown.top) / static_cast<float>(screenHeight));
        gl_.pixelZoom(static_cast<float>(shown.Width()) / static_cast<float>(read.Width()),
                      -static_cast<float>(shown.Height()) / static_cast<float>(read.Height()));
        gl_.drawPixels(read.Width(), read.Height(), layout, type, frame.bits);
        gl_.pixelZoom(1.0f, 1.0f);
        gl_.pixelStore(GL_UNPACK_ROW_LENGTH, 0);
        gl_.pixelStore(GL_UNPACK_SKIP_PIXELS, 0);
        gl_.pixelStore(GL_UNPACK_SKIP_ROWS, 0);
        gl_.pixelStore(GL_UNPACK_ALIGNMENT, 4);
    }

    GlContext context_;
    PresentFunctions gl_;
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

std::unique_ptr<Dx6Presenter> MakeGlPresenter(WindowHandle window)
{
    if (!window)
        return nullptr;
    try {
        auto presenter = std::make_unique<GlPresenter>(*window, pacing.load());
        if (!presenter->Ready())
            return nullptr;
        return presenter;
    } catch (const KivError&) {
        return nullptr;
    }
}

Rect ClientScreenRect(WindowHandle window)
{
    // The window's client area stands at the origin of the screen the layer blits to.
    if (!window)
        return {};
    return {0, 0, window->ClientWidth(), window->ClientHeight()};
}
