/*
 * Lends out SDL's window surface for one frame at a time and presents it. Begin gives the
 * surface's own memory or, if its layout differs, staging_; Show converts a staged frame, updates
 * the window and lets the pacer wait. staged_ and begun_ carry Begin's choice over to Show.
 */
#include "platform/WindowFramebuffer.h"

#include "platform/SdlWindow.h"

#include <SDL.h>

#include <cstring>

WindowFramebuffer::WindowFramebuffer(SdlWindow& window, bool paced)
    : window_(window), owner_(std::this_thread::get_id())
{
    // The system's own buffer, not one drawn through a renderer of SDL's: that would make a GL
    // context on the window for every frame's copy.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (paced) {
        pacer_ = std::make_unique<FramePacer>(window.RefreshRate());
    }
}

WindowFramebuffer::~WindowFramebuffer() = default;

bool WindowFramebuffer::Shows() const
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0) {
        return false;
    }
    return SDL_GetWindowSurface(window_.window_) != nullptr;
}

bool WindowFramebuffer::Begin(WindowPixels& pixels)
{
    // Cleared first, so a Show after a failed Begin presents nothing.
    pixels = {};
    staged_ = false;
    begun_ = nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(window_.window_);
    if (!surface || !surface->pixels || surface->w <= 0 || surface->h <= 0) {
        return false;
    }
    // Only a buffer whose top byte is unused takes the frame as it is written.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
    pixels.width = surface->w;
    pixels.height = surface->h;
    begun_ = surface;
    // The pitch is handed out in words, so a byte pitch that is not a multiple of 4 needs staging.
    if (direct && surface->pitch % 4 == 0) {
        pixels.bits = static_cast<std::uint32_t*>(surface->pixels);
        pixels.pitch = surface->pitch / 4;
        return true;
    }
    staging_.resize(static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h));
    pixels.bits = staging_.data();
    pixels.pitch = surface->w;
    staged_ = true;
    return true;
}

bool WindowFramebuffer::Show()
{
    SDL_Surface* surface = SDL_GetWindowSurface(window_.window_);
    if (!surface) {
        return false;
    }
    // A dropped frame counts as success and is not paced.
    if (surface != begun_) {
        return true;
    }
    if (staged_) {
        if (SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, staging_.data(), surface->w * 4,
                              surface->format->format, surface->pixels, surface->pitch) != 0) {
            return false;
        }
    }
    const bool shown = SDL_UpdateWindowSurface(window_.window_) == 0;
    // The pacer counts the frame even when the update failed.
    if (pacer_) {
        pacer_->FrameShown();
    }
    return shown;
}
