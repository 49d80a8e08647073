/*
 * Hands each focus step to the manager the owner has at execution, testing the owner before
 * asking.
 */
#include "hud/NextSelectEvent.h"

#include "core/AppContext.h"
#include "hud/HudManager.h"

void NextSelectEvent::Execute()
{
    if (HudManager* hud = owner ? owner->Hud() : nullptr)
        hud->FocusNext();
}

void PrevSelectEvent::Execute()
{
    if (HudManager* hud = owner ? owner->Hud() : nullptr)
        hud->FocusPrev();
}
