#pragma once
// The game's one window, made and pumped on the main thread through SDL2. Its OpenGL pixel format
// is fixed when the window is made (X11 picks the visual then), so the request comes with it; the
// GL context that draws into it is made on the render thread (platform/GlContext.h), or frames
// drawn in memory are written into its own pixels there (platform/WindowFramebuffer.h).
#include "platform/WindowEvent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;

// Colour and depth bits asked of the pixel format; 16 and 16 unless the preferences ask for more.
struct PixelFormatRequest {
    int colorBits = 16;
    int depthBits = 16;
};

// A mode of the first display as the system lists it; index is its place in that list.
struct DisplayMode {
    std::int32_t bitsPerPixel = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t index = -1;
};

// The first display's modes in the system's order; empty without video. KIV_DISPLAY_MODES, when
// set, stands for the display's list in tests: "WIDTHxHEIGHTxBITS" entries separated by commas, the
// first of them the desktop's; an entry that is not three positive numbers is left out.
std::vector<DisplayMode> ListDisplayModes();
// The first display's desktop mode (index -1); none without video.
std::optional<DisplayMode> DesktopDisplayMode();
// The modes a KIV_DISPLAY_MODES text stands for.
std::vector<DisplayMode> ParseDisplayModes(const std::string& text);

struct WindowSpec {
    // SDL's "anywhere" for x and y.
    static constexpr std::int32_t AnyPosition = 0x1FFF0000;

    std::string title;
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::int32_t x = AnyPosition;
    std::int32_t y = AnyPosition;
    // Full screen in this mode of the display (a listed one), else at the mode nearest the size.
    bool fullScreen = false;
    std::optional<DisplayMode> mode;
    // Full screen over the whole display in the desktop's own mode; the window is then the
    // desktop's size, whatever width and height say.
    bool desktopFullScreen = false;
    // No frame and no title (a pop-up); otherwise the window has a sizable frame.
    bool borderless = false;
    PixelFormatRequest pixelFormat;
};

class SdlWindow {
public:
    // Starts video when it is not yet, sets the pixel format request, then makes the window. When
    // no format meets the request the window takes the library's default format, and when none
    // has OpenGL at all it is made without, so that the renderer reports the format, not the
    // window. No window at all is a KivError "Can't create window.".
    explicit SdlWindow(const WindowSpec& spec);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // The next pending event, pumping the system's queue first; false when there is none. Main
    // thread only, like every call that touches the window itself.
    bool PollEvent(WindowEvent& event);

    std::int32_t ClientWidth() const;
    std::int32_t ClientHeight() const;
    void SetClientSize(std::int32_t width, std::int32_t height);
    void SetPosition(std::int32_t x, std::int32_t y);
    void Show();
    // Back from full screen to the desktop's mode.
    void LeaveFullScreen();

    // The cursor confined to the client rectangle (x, y, width, height), or free again.
    void ClipCursor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void ReleaseCursor();
    // Relative mode: the cursor hidden and held in the window, motions reported however far the
    // mouse goes (raw motion on X11, a locked pointer on Wayland). False when the system has none.
    bool SetRelativeMouse(bool on);
    // The cursor to client pixel (x, y).
    void WarpCursor(std::int32_t x, std::int32_t y);
    // Hides the system cursor over every window of the program.
    static void HideCursor();

    // Refreshes a second of the window's display at its making; 60 where the system does not say.
    std::int32_t RefreshRate() const { return refreshRate_; }

    // Whether the window has an OpenGL pixel format, and whether it is the one asked for.
    bool HasGlFormat() const { return glFormat_; }
    bool GotRequestedFormat() const { return requestedFormat_; }
    std::thread::id MainThread() const { return mainThread_; }

private:
    friend class GlContext;
    friend class WindowFramebuffer;

    SDL_Window* window_ = nullptr;
    bool glFormat_ = false;
    bool requestedFormat_ = false;
    std::int32_t refreshRate_ = 60;
    std::thread::id mainThread_;
};

// The PC set-1 scan code (bits 0-7) and extended flag (bit 8) of a USB HID keyboard usage, as the
// key bindings expect it; 0 for keys that have none.
std::int32_t ScanCodeFromUsage(std::int32_t usage);
