#include "objects/PickupDesc.h"

#include "core/AppContext.h"
#include "core/IniFile.h"
#include "core/Preferences.h"
#include "objects/GameWorld.h"

PickupDesc::PickupDesc(const IniFile& file, std::string name, GameWorld& world)
    : AnimObjDesc(file, std::move(name), world)
{
    // Only the player's troop touches a pickup; shots pass through unless the file says otherwise.
    keys.Read(file, world, static_cast<float>(world.App().Prefs().sounds.doorRange), 2, 0);
    amount = file.GetFloat("Info", "Amount", 10.0f);
    pickupType = file.GetInt("Info", "PickupType", 0);
    pickupString = file.GetString("Info", "PickupString", "Zip");
    ReadModelsAndAnims(file, world);
}
