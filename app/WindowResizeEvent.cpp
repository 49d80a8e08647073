/*
 * Passes a new window size to the renderer and then the HUD, skipping whichever does not exist.
 */
#include "app/WindowResizeEvent.h"

#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/WindowHost.h"
#include "render/Renderer.h"

void WindowResizeEvent::Execute()
{
    if (Renderer* renderer = window_.GetRenderer()) {
        renderer->Resize(width_, height_);
    }
    if (HudService* hud = window_.Host().HudScreens()) {
        hud->RefreshAll();
    }
}
