#pragma once
// A game window for the OpenGL renderer, drawn headless: the offscreen SDL driver (llvmpipe through
// EGL, no X server) unless the environment picks another. Free of GoogleTest, so benchmarks use it
// too.
#include "platform/SdlWindow.h"
#include "render/opengl/GlRenderer.h"

#include <cstdlib>
#include <memory>

inline void UseHeadlessVideo()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

inline std::unique_ptr<SdlWindow> MakeTestWindow(const GraphicsPreferences& graphics, int width = 64, int height = 48)
{
    UseHeadlessVideo();
    WindowSpec spec;
    spec.title = "Kiv test";
    spec.width = width;
    spec.height = height;
    spec.pixelFormat = GlRenderer::PixelFormatFor(graphics);
    return std::make_unique<SdlWindow>(spec);
}
