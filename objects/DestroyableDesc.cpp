/*
 * Fills the description of a breakable object from its object file, after the animated base has
 * read its own part. A key missing from the file keeps the class's default, except the range,
 * which falls back on the door range preference.
 */
#include "objects/DestroyableDesc.h"

#include "core/IniFile.h"
#include "objects/GameWorld.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

constexpr std::size_t MaxTypeLength = 255;

} // namespace

DestroyableDesc::DestroyableDesc(const IniFile& file, std::string name, GameWorld& world)
    : AnimObjDesc(file, std::move(name), world)
{
    range = file.GetFloat("Info", "Range", static_cast<float>(world.App().Prefs().sounds.doorRange));
    hits = file.GetFloat("Info", "Hits", hits);
    corpse = file.GetBool("Info", "Corpse", corpse);
    actionId = file.GetInt("Info", "ActionID", actionId);
    triggerOn = file.GetInt("Info", "TriggerOn", triggerOn);
    objectCollisionMode = file.GetInt("Physics", "Objects", objectCollisionMode);
    projectileCollisionMode = file.GetInt("Physics", "Projectiles", projectileCollisionMode);
    deathImpactHeight = file.GetFloat("Info", "DeathImpactHeight", deathImpactHeight);
    std::string type = file.GetString("Info", "Type", "").substr(0, MaxTypeLength);
    std::ranges::transform(type, type.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Kinds built on this one read their models in their own constructors, so only the plain type
    // reads them here. Case does not matter: "Destroyable" passes.
    if (type == "DESTROYABLE")
        ReadModelsAndAnims(file, world);
    hitSound = LookupSound(file, world, "Hit");
}

DestroyableDesc::~DestroyableDesc() = default;
