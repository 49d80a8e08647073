/*
 * Opens the named overlay on the HUD, if one exists.
 */
#include "app/OverlayEvent.h"

#include "app/GameServices.h"
#include "app/WindowHost.h"

void OverlayEvent::Execute()
{
    if (HudService* hud = host_.HudScreens())
        hud->OpenOverlay(name_);
}
