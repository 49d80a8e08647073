#include "platform/GlContext.h"

#include "core/KivError.h"
#include "platform/SdlWindow.h"

#include <SDL.h>

GlContext::GlContext(SdlWindow& window) : window_(window), owner_(std::this_thread::get_id())
{
    if (!window.HasGlFormat()) {
        throw KivError("Unable to find valid pixel format.");
    }
    context_ = SDL_GL_CreateContext(window.window_);
    if (!context_) {
        throw KivError("Unable to set pixel format.");
    }
    if (SDL_GL_MakeCurrent(window.window_, context_) != 0) {
        SDL_GL_DeleteContext(context_);
        throw KivError("Unable to set pixel format.");
    }
}

GlContext::~GlContext()
{
    if (OnRenderThread()) {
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

void GlContext::Swap()
{
    CheckThread();
    SDL_GL_SwapWindow(window_.window_);
}
