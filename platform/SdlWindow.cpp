/*
 * Creates the SDL window with the best OpenGL format it can get, and answers questions about
 * display modes and key codes that do not need a window. The constructor starts video, sets the GL
 * attributes, tries up to three kinds of window and then notes the refresh rate; the remaining
 * methods are thin calls on the window it made. Mode lists come from KIV_DISPLAY_MODES when that
 * is set and from SDL otherwise, and the constructor checks the same variable so that a fixture's
 * index is not used on the real display.
 */
#include "platform/SdlWindow.h"

#include "core/KivError.h"
#include "platform/EventPump.h"

#include <SDL.h>

#include <array>
#include <cstdlib>
#include <sstream>

namespace {

// Bit 8, just above the 8-bit scan code: keypad Enter is 0x1C | 0x100 = 0x11C, while the main
// Enter is 0x1C.
constexpr std::int32_t Extended = 0x100;

// The attributes are global to SDL and read when a window is created, so this must run before the
// window is made. The channel sizes are minimums: a request of 24 or 32 bits asks for 8-8-8, the
// default 16 for 5-6-5. The reset first drops whatever an earlier attempt had set.
void RequestFormat(const PixelFormatRequest& format)
{
    SDL_GL_ResetAttributes();
    if (format.colorBits >= 24) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    } else {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    }
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The library's defaults, double-buffered: the closest thing to "any format that works".
void RequestAnyFormat()
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

constexpr std::int32_t UsualRefreshRate = 60;

// The modes KIV_DISPLAY_MODES names, or none when it is not set.
std::optional<std::vector<DisplayMode>> FixtureModes()
{
    const char* text = std::getenv("KIV_DISPLAY_MODES");
    if (!text) {
        return std::nullopt;
    }
    return ParseDisplayModes(text);
}

} // namespace

SdlWindow::SdlWindow(const WindowSpec& spec) : mainThread_(std::this_thread::get_id())
{
    if (!StartVideo()) {
        throw KivError("Can't create window.");
    }
    Uint32 flags = spec.borderless ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
    if (spec.fullScreen) {
        // Assigned, not added, so full screen drops the border and resize flags. An exclusive mode
        // wins over desktop full screen when both are set.
        flags = SDL_WINDOW_FULLSCREEN;
    } else if (spec.desktopFullScreen) {
        flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // Each attempt uses the same title, place, size and flags; what differs is the OpenGL flag and
    // the attributes set beforehand.
    const auto make = [&](Uint32 extra) {
        return SDL_CreateWindow(spec.title.c_str(), spec.x, spec.y, spec.width, spec.height, flags | extra);
    };

    RequestFormat(spec.pixelFormat);
    window_ = make(SDL_WINDOW_OPENGL);
    if (window_) {
        glFormat_ = requestedFormat_ = true;
    } else {
        // The failed request's attributes are still in force, so they must be replaced before the
        // second attempt.
        RequestAnyFormat();
        window_ = make(SDL_WINDOW_OPENGL);
        glFormat_ = window_ != nullptr;
    }
    if (!window_) {
        // Without the OpenGL flag both format answers stay false, which is how the renderer can
        // tell what happened.
        window_ = make(0);
    }
    if (!window_) {
        throw KivError("Can't create window.");
    }
    SDL_DisplayMode mode;
    // A fixture's modes are none of the system's.
    if (spec.fullScreen && spec.mode && !FixtureModes() && SDL_GetDisplayMode(0, spec.mode->index, &mode) == 0) {
        SDL_SetWindowDisplayMode(window_, &mode);
    }
    // A negative index means SDL could not tell the display, so the first one is asked. SDL
    // reports a rate of 0 when it is unspecified; that also falls back to 60.
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
        refreshRate_ = mode.refresh_rate;
    } else {
        refreshRate_ = UsualRefreshRate;
    }
}

SdlWindow::~SdlWindow()
{
    // window_ is not null here: a constructor that throws leaves no object to destroy.
    SDL_DestroyWindow(window_);
}

std::int32_t SdlWindow::ClientWidth() const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w;
}

std::int32_t SdlWindow::ClientHeight() const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return h;
}

bool SdlWindow::PollEvent(WindowEvent& event)
{
    // The leading :: picks the event pump's free function; without it the method would call itself
    // for ever.
    return ::PollEvent(event);
}

void SdlWindow::SetClientSize(std::int32_t width, std::int32_t height)
{
    SDL_SetWindowSize(window_, width, height);
}

void SdlWindow::SetPosition(std::int32_t x, std::int32_t y)
{
    SDL_SetWindowPosition(window_, x, y);
}

void SdlWindow::Show()
{
    SDL_ShowWindow(window_);
}

void SdlWindow::LeaveFullScreen()
{
    SDL_SetWindowFullscreen(window_, 0);
}

void SdlWindow::ClipCursor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    const SDL_Rect rect{x, y, width, height};
    SDL_SetWindowMouseRect(window_, &rect);
}

void SdlWindow::ReleaseCursor()
{
    SDL_SetWindowMouseRect(window_, nullptr);
}

bool SdlWindow::SetRelativeMouse(bool on)
{
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void SdlWindow::WarpCursor(std::int32_t x, std::int32_t y)
{
    SDL_WarpMouseInWindow(window_, x, y);
}

void SdlWindow::HideCursor()
{
    SDL_ShowCursor(SDL_DISABLE);
}

std::vector<DisplayMode> ParseDisplayModes(const std::string& text)
{
    std::vector<DisplayMode> modes;
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream fields(entry);
        DisplayMode mode;
        char x1 = 0;
        char x2 = 0;
        // Numbers stop at the 'x', so "800x600x16" reads as 800, x, 600, x, 16. "640x480" fails at
        // the second separator, and a number too large for its field fails too. Blanks between the
        // parts are skipped.
        const bool read = static_cast<bool>(fields >> mode.width >> x1 >> mode.height >> x2 >> mode.bitsPerPixel);
        char rest = 0;
        // Succeeds when something other than blanks follows the third number, which rejects
        // "640x480x16b".
        const bool more = static_cast<bool>(fields >> rest);
        if (read && !more && x1 == 'x' && x2 == 'x' && mode.width > 0 && mode.height > 0 && mode.bitsPerPixel > 0) {
            // Counts the entries kept, not those read: in "640x480x16,bad,800x600x32" the last
            // gets index 1.
            mode.index = static_cast<std::int32_t>(modes.size());
            modes.push_back(mode);
        }
    }
    return modes;
}

std::vector<DisplayMode> ListDisplayModes()
{
    // A variable that is set but empty still counts as a fixture: the result is an empty list, and
    // SDL is not asked.
    if (std::optional<std::vector<DisplayMode>> fixture = FixtureModes()) {
        return *fixture;
    }
    std::vector<DisplayMode> modes;
    if (!StartVideo()) {
        return modes;
    }
    // Negative on failure, in which case the loop does not run and the list stays empty.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0) {
            // The index is SDL's own, even after a mode that could not be read, because the window
            // constructor passes it back to SDL_GetDisplayMode. The depth is the format's
            // significant bits, so XRGB8888 counts as 24 although its pixels take 4 bytes.
            modes.push_back({static_cast<std::int32_t>(SDL_BITSPERPIXEL(mode.format)), mode.w, mode.h, i});
        }
    }
    return modes;
}

std::optional<DisplayMode> DesktopDisplayMode()
{
    if (std::optional<std::vector<DisplayMode>> fixture = FixtureModes()) {
        if (fixture->empty()) {
            return std::nullopt;
        }
        DisplayMode desktop = fixture->front();
        // The entry was copied with index 0; -1 marks it as the desktop's mode and not a place in
        // the list.
        desktop.index = -1;
        return desktop;
    }
    SDL_DisplayMode mode;
    if (!StartVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return std::nullopt;
    }
    return DisplayMode{static_cast<std::int32_t>(SDL_BITSPERPIXEL(mode.format)), mode.w, mode.h, -1};
}

std::int32_t ScanCodeFromUsage(std::int32_t usage)
{
    // Usages 4 (A) to 101 (Application) in order.
    static constexpr std::array<std::int32_t, 98> Main = {
        // clang-format off
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, // A-P
        0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,                                     // Q-Z
        0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                                     // 1-0
        0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, // Enter-.
        0x35, 0x3A,                                                                                     // / Caps
        0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,                         // F1-F12
        0x37 | Extended, 0x46, 0x45,                                                                    // PrtSc Scroll Pause
        0x52 | Extended, 0x47 | Extended, 0x49 | Extended, 0x53 | Extended, 0x4F | Extended,            // Ins Home PgUp Del End
        0x51 | Extended, 0x4D | Extended, 0x4B | Extended, 0x50 | Extended, 0x48 | Extended,            // PgDn arrows
        0x45 | Extended, 0x35 | Extended, 0x37, 0x4A, 0x4E, 0x1C | Extended,                            // NumLock / * - + Enter
        0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,                               // keypad 1-9 0 .
        0x56, 0x5D | Extended,                                                                          // 102nd, Application
        // clang-format on
    };
    // Usages 224 to 231: left Ctrl, Shift, Alt, GUI, then the right ones.
    static constexpr std::array<std::int32_t, 8> Modifiers = {
        0x1D, 0x2A, 0x38, 0x5B | Extended, 0x1D | Extended, 0x36, 0x38 | Extended, 0x5C | Extended,
    };
    // The table starts at usage 4, so Up (82) reads Main[78] = 0x148 and keypad 8 (96) reads
    // Main[92] = 0x48: the same key code, told apart by bit 8. The 98 entries end at usage 101,
    // and an entry added or removed in the middle would shift all the keys after it.
    if (usage >= 4 && usage < 4 + static_cast<std::int32_t>(Main.size())) {
        return Main[static_cast<std::size_t>(usage - 4)];
    }
    // Right Ctrl (228) reads Modifiers[4] = 0x11D. Right Shift has its own code, 0x36, and so
    // carries no extended flag.
    if (usage >= 224 && usage < 224 + static_cast<std::int32_t>(Modifiers.size())) {
        return Modifiers[static_cast<std::size_t>(usage - 224)];
    }
    return 0;
}
