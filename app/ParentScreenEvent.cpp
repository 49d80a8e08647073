/*
 * Shows the named screen, then plays the back sound.
 */
#include "app/ParentScreenEvent.h"

#include "app/CommandHost.h"

void ParentScreenEvent::Execute()
{
    host_.ShowScreen(name_);
    host_.PlayBackSound();
}
