#pragma once
// The game window's own pixels, for frames drawn in memory: the system's window buffer (shared
// memory with the X server where it has it), written by the CPU and shown without a GL context or
// any copy through the graphics library. Made on the render thread, which is then the only thread
// that may use it.
#include "platform/FramePacer.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class SdlWindow;

// Rows of 0xXXRRGGBB words (the top byte unused), top first, pitch words apart.
struct WindowPixels {
    std::uint32_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pitch = 0;
};

class WindowFramebuffer {
public:
    // With paced, Show waits so that frames are at most the display's refresh rate apart.
    WindowFramebuffer(SdlWindow& window, bool paced);
    ~WindowFramebuffer();
    WindowFramebuffer(const WindowFramebuffer&) = delete;
    WindowFramebuffer& operator=(const WindowFramebuffer&) = delete;

    bool OnRenderThread() const { return std::this_thread::get_id() == owner_; }
    // Whether frames written here can be seen: the system gives the window a buffer, and it is not
    // SDL's dummy driver, which shows nothing.
    bool Shows() const;

    // The window's pixels at its size as it stands, to be written before Show; false when the
    // window has none (no size, or the system gives no buffer). The contents are undefined.
    bool Begin(WindowPixels& pixels);
    // Shows what was written since Begin (nothing when the window changed size meanwhile); false
    // when it could not be shown.
    bool Show();

private:
    SdlWindow& window_;
    std::thread::id owner_;
    // Where the system's buffer has another layout, frames are written here and converted.
    std::vector<std::uint32_t> staging_;
    bool staged_ = false;
    // The buffer Begin gave: a resize since makes another, and the frame is dropped.
    const void* begun_ = nullptr;
    std::unique_ptr<FramePacer> pacer_;
};
