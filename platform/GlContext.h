#pragma once
// The OpenGL context of the game window, made and made current on the render thread, which is
// then the only thread allowed to use it: every renderer operation that reaches the library asks
// CheckThread first, and a call from any other thread is refused with a KivError rather than
// corrupting another thread's context state.
//
// A software library draws a frame on its own threads after the calls that make it have returned;
// the game goes on with the next frame meanwhile, but never more than two frames ahead of the
// drawing. Frames queued without bound lag behind the player's input, and Mesa's llvmpipe, once it
// has held 64 frames' work at once (quick frames while its first shaders compile), waits for each
// frame to be drawn before it takes the next for good.
//
// The game draws a frame of its own size. Where that differs from the window's (full screen over
// a desktop mode of another size), the frame is drawn into an off-screen buffer of its size and
// shown scaled to the window, its shape kept and black bars where the window's shape differs.
#include "platform/FramePacer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

class SdlWindow;

// A rectangle of pixels, from the bottom left as OpenGL counts them.
struct FrameRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const FrameRect&) const = default;
};

// Where a frame of frameWidth x frameHeight shows in a window of windowWidth x windowHeight: scaled
// as large as fits with its shape kept, centred. Empty when either has no area.
FrameRect LetterboxRect(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t windowWidth,
                        std::int32_t windowHeight);

class GlContext {
public:
    // "Unable to find valid pixel format." when the window has no OpenGL format; "Unable to set
    // pixel format." when no context can be made on it or made current. With paced, frames are
    // shown at most at the display's refresh rate: in step with it where the driver offers a
    // swap interval, else by sleeping out the rest of each refresh.
    GlContext(SdlWindow& window, bool paced);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Throws KivError when called off the render thread.
    void CheckThread() const;
    bool OnRenderThread() const { return std::this_thread::get_id() == owner_; }
    std::thread::id RenderThread() const { return owner_; }

    // The size of the frames the game draws from now on: the window's own buffer when it is the
    // window's size or when the library has no off-screen buffers, else one of that size. False
    // in the last case, where drawing goes on at the window's size.
    bool SetFrameSize(std::int32_t width, std::int32_t height);
    // The window's drawable size.
    void WindowSize(std::int32_t& width, std::int32_t& height) const;
    // Whether frames are drawn off screen and scaled.
    bool Scaled() const { return frameBuffer_ != 0; }

    // An off-screen target that draws into the texture given (level 0, already sized), for pictures
    // kept from frame to frame; 0 where the library has none or cannot draw into that texture.
    unsigned MakeTextureTarget(unsigned texture);
    void DropTextureTarget(unsigned target);
    // Drawing goes into the target from now on; 0 is the frame again.
    void DrawInto(unsigned target);

    // Puts the finished frame into the window's back buffer (scaled, with its bars) and leaves
    // that buffer bound for reading, so that what is read until Swap is the window's picture.
    void Resolve();
    // Whether Resolve has run and Swap not yet.
    bool Resolved() const { return resolved_; }
    // Shows the back buffer, waits until at most two frames are left for the library to draw, then
    // binds the frame's buffer again and waits for the frame limit.
    void Swap();
    // Whether the driver took the swap interval, so that the display paces the frames.
    bool SwapsInStep() const { return swapsInStep_; }

private:
    struct FrameFunctions;

    void DropFrameBuffer();
    void BindFrame() const;
    void HoldFramesQueued();
    void DropQueuedFrames();

    SdlWindow& window_;
    void* context_ = nullptr;
    std::thread::id owner_;
    std::unique_ptr<FrameFunctions> gl_;
    unsigned frameBuffer_ = 0;
    unsigned colorBuffer_ = 0;
    unsigned depthBuffer_ = 0;
    std::int32_t frameWidth_ = 0;
    std::int32_t frameHeight_ = 0;
    bool resolved_ = false;
    bool swapsInStep_ = false;
    std::unique_ptr<FramePacer> pacer_;
    // The fences after the frames the library may still be drawing, oldest first.
    static constexpr std::size_t MaxFramesQueued = 2;
    std::deque<void*> queued_;
};
