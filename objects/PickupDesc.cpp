#include "objects/PickupDesc.h"

#include "core/IniFile.h"
#include "objects/GameWorld.h"

PickupDesc::PickupDesc(const IniFile& file, std::string name, GameWorld& world)
    : DestroyableDesc(file, std::move(name), world)
{
    amount = file.GetFloat("Info", "Amount", 10.0f);
    pickupType = file.GetInt("Info", "PickupType", 0);
    pickupString = file.GetString("Info", "PickupString", "Zip");
    // Only the player's troop touches a pickup; shots pass through unless the file says otherwise.
    objectCollisionMode = file.GetInt("Physics", "Objects", 1);
    projectileCollisionMode = file.GetInt("Physics", "Projectiles", 0);
    ReadModelsAndAnims(file, world);
}
