#include "app/RestartLevelMessage.h"

#include "app/Application.h"
#include "app/GameRunner.h"

void RestartLevelMessage::Execute()
{
    if (GameRunner* runner = app_.Runner())
        runner->RestartLevel();
}
