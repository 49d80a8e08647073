// The first-person weapon draws nothing until the weapons' own drawing is linked in: this weak
// definition gives way to it. Remove this file once that code is in.
#include "objects/WeaponHandler.h"

[[gnu::weak]] void WeaponHandler::DrawFirstPerson(View&, Renderer&)
{
}
