#pragma once
// The OpenGL context of the game window, made and made current on the render thread, which is
// then the only thread allowed to use it: every renderer operation that reaches the library asks
// CheckThread first, and a call from any other thread is refused with a KivError rather than
// corrupting another thread's context state.
#include <thread>

class SdlWindow;

class GlContext {
public:
    // "Unable to find valid pixel format." when the window has no OpenGL format; "Unable to set
    // pixel format." when no context can be made on it or made current.
    explicit GlContext(SdlWindow& window);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Throws KivError when called off the render thread.
    void CheckThread() const;
    bool OnRenderThread() const { return std::this_thread::get_id() == owner_; }
    std::thread::id RenderThread() const { return owner_; }

    // Shows the back buffer.
    void Swap();

private:
    SdlWindow& window_;
    void* context_ = nullptr;
    std::thread::id owner_;
};
