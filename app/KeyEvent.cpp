#include "app/KeyEvent.h"

#include "app/GameServices.h"
#include "app/WindowHost.h"

void KeyEvent::Execute()
{
    if (HudService* hud = host_.Hud()) {
        hud->OnKey(code_);
    }
}
