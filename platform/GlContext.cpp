/*
 * Owns a window's OpenGL context and, when the game's frame differs in size from the window, an
 * off-screen frame buffer that the game draws into. A frame is drawn, Resolve scales it into the
 * window's back buffer, and Swap shows it, limits how many frames wait on the GPU, binds the frame
 * buffer again and paces. The context must be current before the entry points are loaded, and a
 * null gl_ means that scaling, texture targets and fences are all unavailable while plain drawing
 * to the window still works.
 */
#include "platform/GlContext.h"

#include "core/KivError.h"
#include "platform/SdlWindow.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The entry points the frame scaling and the queue of frames use, all from the library at run time
// (the frame-buffer ones need OpenGL 3.0 or ARB_framebuffer_object, the fences 3.2 or ARB_sync), so
// this layer does not link the library itself.
struct GlContext::FrameFunctions {
    decltype(&glGetString) getString = nullptr;
    decltype(&glIsEnabled) isEnabled = nullptr;
    decltype(&glEnable) enable = nullptr;
    decltype(&glDisable) disable = nullptr;
    decltype(&glClear) clear = nullptr;
    decltype(&glClearColor) clearColor = nullptr;
    decltype(&glGetFloatv) getFloatv = nullptr;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
    PFNGLFENCESYNCPROC fenceSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
    PFNGLDELETESYNCPROC deleteSync = nullptr;

    // True when all that frame scaling needs is there. The texture attachment and the fences do
    // not count towards the result, so their users test those pointers for null themselves.
    bool Load()
    {
        Get(getString, "glGetString");
        Get(isEnabled, "glIsEnabled");
        Get(enable, "glEnable");
        Get(disable, "glDisable");
        Get(clear, "glClear");
        Get(clearColor, "glClearColor");
        Get(getFloatv, "glGetFloatv");
        // Version() calls getString, so this test has to come before it.
        if (!getString || !isEnabled || !enable || !disable || !clear || !clearColor || !getFloatv) {
            return false;
        }
        // Asked before the lookups, because a driver may return a non-null address for a function
        // it does not support.
        const bool three = SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object") || Version() >= 300;
        if (!three) {
            return false;
        }
        Get(genFramebuffers, "glGenFramebuffers");
        Get(deleteFramebuffers, "glDeleteFramebuffers");
        Get(bindFramebuffer, "glBindFramebuffer");
        Get(genRenderbuffers, "glGenRenderbuffers");
        Get(deleteRenderbuffers, "glDeleteRenderbuffers");
        Get(bindRenderbuffer, "glBindRenderbuffer");
        Get(renderbufferStorage, "glRenderbufferStorage");
        Get(framebufferRenderbuffer, "glFramebufferRenderbuffer");
        Get(checkFramebufferStatus, "glCheckFramebufferStatus");
        Get(blitFramebuffer, "glBlitFramebuffer");
        Get(framebufferTexture2D, "glFramebufferTexture2D");
        if (SDL_GL_ExtensionSupported("GL_ARB_sync") || Version() >= 302) {
            Get(fenceSync, "glFenceSync");
            Get(clientWaitSync, "glClientWaitSync");
            Get(deleteSync, "glDeleteSync");
        }
        return genFramebuffers && deleteFramebuffers && bindFramebuffer && genRenderbuffers && deleteRenderbuffers &&
            bindRenderbuffer && renderbufferStorage && framebufferRenderbuffer && checkFramebufferStatus &&
            blitFramebuffer;
    }

private:
    template <class F> static void Get(F& function, const char* name)
    {
        function = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    }
    // The library's version as major * 100 + minor (3.2 is 302); 0 when it gives none.
    int Version() const
    {
        const auto* version = reinterpret_cast<const char*>(getString(GL_VERSION));
        int major = 0;
        int minor = 0;
        // Only the leading numbers are read: "4.6.0 Vendor" gives 406, and a text that does not
        // start with a number gives 0, so just the extension checks can then succeed.
        if (!version || std::sscanf(version, "%d.%d", &major, &minor) < 1) {
            return 0;
        }
        return major * 100 + minor;
    }
};

// The largest rectangle of the frame's shape that fits the window, centred. A 640x480 frame in a
// 1920x1080 window has scales 3 and 2.25; the smaller gives 1440x1080 at x 240, y 0. Any size of
// zero or less gives a default rectangle.
FrameRect LetterboxRect(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t windowWidth,
                        std::int32_t windowHeight)
{
    if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        return {};
    }
    const double scale =
        std::min(static_cast<double>(windowWidth) / frameWidth, static_cast<double>(windowHeight) / frameHeight);
    FrameRect rect;
    // Capped at the window, so that rounding cannot push the rectangle past its edge.
    rect.width = std::min(windowWidth, static_cast<std::int32_t>(std::lround(frameWidth * scale)));
    rect.height = std::min(windowHeight, static_cast<std::int32_t>(std::lround(frameHeight * scale)));
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

// Makes the context current on the constructing thread, which is recorded as the owner. The window
// is held by reference and must outlive this object.
GlContext::GlContext(SdlWindow& window, bool paced)
    : window_(window), owner_(std::this_thread::get_id()), gl_(std::make_unique<FrameFunctions>())
{
    if (!window.HasGlFormat()) {
        throw KivError("Unable to find valid pixel format.");
    }
    context_ = SDL_GL_CreateContext(window.window_);
    if (!context_) {
        throw KivError("Unable to set pixel format.");
    }
    if (SDL_GL_MakeCurrent(window.window_, context_) != 0) {
        // The destructor does not run when a constructor throws, so the context is deleted here.
        SDL_GL_DeleteContext(context_);
        throw KivError("Unable to set pixel format.");
    }
    if (!gl_->Load()) {
        // Not an error: the context stays usable, and SetFrameSize reports that other frame sizes
        // cannot be had.
        gl_ = nullptr;
    }
    // Some drivers accept the interval and ignore it: only the one read back counts.
    SDL_GL_SetSwapInterval(paced ? 1 : 0);
    swapsInStep_ = paced && SDL_GL_GetSwapInterval() == 1;
    if (paced) {
        // In step with the display the limit sits a little above its rate, so that it never holds
        // back a frame the display would show, yet still holds a driver that ignores the interval.
        const std::int32_t rate = window.RefreshRate();
        // A 60 Hz display gives a limit of 67 when swaps are in step and 60 when they are not.
        pacer_ = std::make_unique<FramePacer>(swapsInStep_ ? rate + rate / 8 : rate);
    }
}

// Fences and buffers are deleted while the context is still current, so this comes before it is
// released. Off the render thread those GL calls are skipped and only the context is deleted.
GlContext::~GlContext()
{
    if (OnRenderThread()) {
        DropQueuedFrames();
        DropFrameBuffer();
        SDL_GL_MakeCurrent(window_.window_, nullptr);
    }
    SDL_GL_DeleteContext(context_);
}

void GlContext::CheckThread() const
{
    if (!OnRenderThread()) {
        throw KivError("OpenGL used off the render thread.");
    }
}

void GlContext::WindowSize(std::int32_t& width, std::int32_t& height) const
{
    int w = 0;
    int h = 0;
    // Measured in pixels, which on high-density displays can differ from the window's own units.
    SDL_GL_GetDrawableSize(window_.window_, &w, &h);
    width = w;
    height = h;
}

// Needs no test of gl_, since a frame buffer exists only if the functions were loaded. Afterwards
// drawing goes to the window.
void GlContext::DropFrameBuffer()
{
    if (!frameBuffer_) {
        return;
    }
    gl_->bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_->deleteFramebuffers(1, &frameBuffer_);
    gl_->deleteRenderbuffers(1, &colorBuffer_);
    gl_->deleteRenderbuffers(1, &depthBuffer_);
    frameBuffer_ = colorBuffer_ = depthBuffer_ = 0;
}

void GlContext::BindFrame() const
{
    if (frameBuffer_) {
        gl_->bindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    }
}

// Chooses where the game draws: straight to the window when the sizes match or a size is not
// positive, otherwise into an off-screen buffer of the given size. False means that no such buffer
// could be made, and drawing then goes to the window at its own size.
bool GlContext::SetFrameSize(std::int32_t width, std::int32_t height)
{
    CheckThread();
    std::int32_t windowWidth = 0;
    std::int32_t windowHeight = 0;
    WindowSize(windowWidth, windowHeight);
    if ((width == windowWidth && height == windowHeight) || width <= 0 || height <= 0) {
        DropFrameBuffer();
        return true;
    }
    // Reached on a repeated call with the same size; the buffer and its contents are kept.
    if (frameBuffer_ && width == frameWidth_ && height == frameHeight_) {
        return true;
    }
    DropFrameBuffer();
    if (!gl_) {
        return false;
    }
    gl_->genFramebuffers(1, &frameBuffer_);
    gl_->genRenderbuffers(1, &colorBuffer_);
    gl_->genRenderbuffers(1, &depthBuffer_);
    gl_->bindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl_->bindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gl_->bindRenderbuffer(GL_RENDERBUFFER, 0);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    if (gl_->checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        DropFrameBuffer();
        return false;
    }
    // Recorded only for a complete buffer; Resolve uses these as the source size of its blit.
    frameWidth_ = width;
    frameHeight_ = height;
    return true;
}

// Wraps level 0 of a 2D texture in a frame buffer of its own, colour only, without depth. Returns
// 0 on failure; since DrawInto takes 0 as the frame itself, callers must check for it.
unsigned GlContext::MakeTextureTarget(unsigned texture)
{
    CheckThread();
    if (!gl_ || !gl_->framebufferTexture2D) {
        return 0;
    }
    unsigned target = 0;
    gl_->genFramebuffers(1, &target);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, target);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl_->checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Back to the game's frame, or to the window when frameBuffer_ is 0, so making a target does
    // not redirect drawing.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    if (!complete) {
        gl_->deleteFramebuffers(1, &target);
        return 0;
    }
    return target;
}

// Deleting the bound target makes GL fall back to the window's buffer, so call DrawInto(0) first
// when an off-screen frame is in use. The texture itself is left alone.
void GlContext::DropTextureTarget(unsigned target)
{
    CheckThread();
    if (gl_ && target != 0) {
        gl_->deleteFramebuffers(1, &target);
    }
}

void GlContext::DrawInto(unsigned target)
{
    CheckThread();
    if (gl_) {
        gl_->bindFramebuffer(GL_FRAMEBUFFER, target != 0 ? target : frameBuffer_);
    }
}

// Scales the finished frame into the window with black bars around it. Swap does not do this
// itself, so it has to be called first. The window's buffer stays bound until Swap, so anything
// drawn in between lands on top at the window's resolution.
void GlContext::Resolve()
{
    CheckThread();
    resolved_ = true;
    if (!frameBuffer_) {
        return;
    }
    std::int32_t windowWidth = 0;
    std::int32_t windowHeight = 0;
    WindowSize(windowWidth, windowHeight);
    const FrameRect rect = LetterboxRect(frameWidth_, frameHeight_, windowWidth, windowHeight);

    // The blit and the clear of the bars obey the scissor and the clear colour the game left.
    const GLboolean scissor = gl_->isEnabled(GL_SCISSOR_TEST);
    GLfloat clearColor[4] = {};
    gl_->getFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    gl_->disable(GL_SCISSOR_TEST);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_->clearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The whole window is cleared each time, because the back buffer's contents are undefined
    // after a swap.
    gl_->clear(GL_COLOR_BUFFER_BIT);
    // Moves only the read side; the draw side stays on the window bound above.
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer_);
    // Colour alone is copied: GL refuses linear filtering for a blit that includes depth.
    gl_->blitFramebuffer(0, 0, frameWidth_, frameHeight_, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height,
                         GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_->clearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    if (scissor) {
        gl_->enable(GL_SCISSOR_TEST);
    }
}

// The fence is placed after the swap so that it covers the whole frame, and the pacer sleeps last
// so that the GPU waits count towards the period.
void GlContext::Swap()
{
    CheckThread();
    SDL_GL_SwapWindow(window_.window_);
    HoldFramesQueued();
    resolved_ = false;
    BindFrame();
    if (pacer_) {
        pacer_->FrameShown();
    }
}

// Keeps the CPU from running ahead of the GPU. Each swap adds a fence, and once more than
// MaxFramesQueued are held the oldest is waited for; with a limit of 2, the third swap waits for
// the first frame. Does nothing without fence support.
void GlContext::HoldFramesQueued()
{
    if (!gl_ || !gl_->fenceSync || !gl_->clientWaitSync || !gl_->deleteSync) {
        return;
    }
    if (GLsync fence = gl_->fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
        queued_.push_back(fence);
    }
    while (queued_.size() > MaxFramesQueued) {
        // Bounded, so that a library that never signals slows the frames rather than stopping them.
        constexpr GLuint64 SecondNs = 1'000'000'000;
        auto* fence = static_cast<GLsync>(queued_.front());
        queued_.pop_front();
        // The flush bit makes sure the fence has been sent to the GPU, or the wait might never see
        // it signal. The result is not needed, as the fence is dropped even on a timeout.
        gl_->clientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, SecondNs);
        gl_->deleteSync(fence);
    }
}

// Deletes the fences without waiting for them. Without gl_ none were ever queued, so the loop does
// not touch it.
void GlContext::DropQueuedFrames()
{
    for (void* fence : queued_) {
        gl_->deleteSync(static_cast<GLsync>(fence));
    }
    queued_.clear();
}
