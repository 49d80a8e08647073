#include "objects/WeaponHandler.h"

// The state machine comes with the weapons' own code; until then a handler stays as it is.
void WeaponHandler::UpdateSound()
{
}

void WeaponHandler::ShowHud()
{
}
