/*
 * Restarts the level through the runner; without one only the pointer mode changes.
 */
#include "app/RestartLevelMessage.h"

#include "app/Application.h"
#include "app/GameRunner.h"
#include "hud/MousePointer.h"

void RestartLevelMessage::Execute()
{
    app_.SetPointerMode(MousePointer::Menu);
    if (GameRunner* runner = app_.GetGameRunner())
        runner->RestartLevel();
}
