#include "objects/ProximityStateEvent.h"

#include "objects/ProximityObj.h"

void ProximityStateEvent::Execute()
{
    // PlayerId would name the player's troop, never a trigger.
    if (objectId_ == PlayerId)
        return;
    WithTarget(objectId_, [&](GameWorld&, ActiveObject& object) {
        if (auto* trigger = dynamic_cast<ProximityObj*>(&object))
            trigger->SetState(time, kind_);
    });
}
