#pragma once
// The game's one window, made and pumped on the main thread through SDL2. Its OpenGL pixel format
// is fixed when the window is made (X11 picks the visual then), so the request comes with it; the
// GL context that draws into it is made on the render thread (platform/GlContext.h).
#include <cstdint>
#include <string>
#include <thread>

struct SDL_Window;

// Colour and depth bits asked of the pixel format; 16 and 16 unless the preferences ask for more.
struct PixelFormatRequest {
    int colorBits = 16;
    int depthBits = 16;
};

struct WindowSpec {
    std::string title;
    std::int32_t width = 640;
    std::int32_t height = 480;
    // Full screen at the nearest display mode of that size.
    bool fullScreen = false;
    PixelFormatRequest pixelFormat;
};

// What the main thread's message pump hands on, in our own terms.
struct WindowEvent {
    enum Kind : std::int32_t {
        Close,
        Resized, // width, height: the new client size
        Moved,
        FocusGained,
        FocusLost,
        KeyDown, // key: scan code in bits 0-7, extended-key flag in bit 8 (PC set 1)
        KeyUp,
        MouseMove, // x, y: client pixels from the top left
        ButtonDown, // button: 1 left, 2 right, 3 middle
        ButtonUp,
    };

    Kind kind = Close;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t key = 0;
    std::int32_t button = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class SdlWindow {
public:
    // Sets the pixel format request, then makes the window. When no format meets the request the
    // window takes the library's default format, and when none has OpenGL at all it is made
    // without, so that the renderer reports the format, not the window. No window at all is a
    // KivError "Can't create window.".
    explicit SdlWindow(const WindowSpec& spec);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // The next pending event, pumping the system's queue first; false when there is none. Main
    // thread only, like every call that touches the window itself.
    bool PollEvent(WindowEvent& event);

    std::int32_t ClientWidth() const;
    std::int32_t ClientHeight() const;

    // Whether the window has an OpenGL pixel format, and whether it is the one asked for.
    bool HasGlFormat() const { return glFormat_; }
    bool GotRequestedFormat() const { return requestedFormat_; }
    std::thread::id MainThread() const { return mainThread_; }

private:
    friend class GlContext;

    SDL_Window* window_ = nullptr;
    bool glFormat_ = false;
    bool requestedFormat_ = false;
    std::thread::id mainThread_;
};

// The PC set-1 scan code (bits 0-7) and extended flag (bit 8) of a USB HID keyboard usage, as the
// key bindings expect it; 0 for keys that have none.
std::int32_t ScanCodeFromUsage(std::int32_t usage);
