/*
 * Passes the key code to the HUD's OnKey, if one exists.
 */
#include "app/KeyEvent.h"

#include "app/GameServices.h"
#include "app/WindowHost.h"

void KeyEvent::Execute()
{
    if (HudService* hud = host_.HudScreens()) {
        hud->OnKey(code_);
    }
}
