/*
 * Reads a door's settings, locked sound, models and animations from its object file, with a
 * default for each setting, and turns the name of a state into its number.
 */
#include "objects/DoorDesc.h"

#include "core/IniFile.h"
#include "objects/GameWorld.h"

#include <cctype>

DoorDesc::DoorDesc(const IniFile& file, std::string name, GameWorld& world) : AnimObjDesc(file, std::move(name), world)
{
    range = file.GetFloat("Info", "Range", 5.0f);
    // Seconds in the file, milliseconds in the door: the default 0.5 becomes 500.
    restMs = ReadSecondsAsMs(file, "Info", "Rest", 0.5f);
    doorType = file.GetInt("Info", "DoorType", 1);
    locked = file.GetBool("Info", "Locked", false);
    triggerType = file.GetInt("Info", "TriggerType", 0);
    moveType = file.GetInt("Info", "MoveType", 1);
    keyId = file.GetInt("Info", "KeyID", 0);
    targetId = file.GetInt("Info", "TargetID", 0);
    triggerOn = file.GetInt("Info", "TriggerOn", OnOpening);
    actionId = file.GetInt("Info", "ActionID", 0);
    lockedSound = LookupSound(file, world, "Locked", "wav\\LockedSound.wav");
    lockedMessage = file.GetString("Info", "LockedMsg", "");
    objectCollision = file.GetInt("Physics", "Objects", 2);
    projectileCollision = file.GetInt("Physics", "Projectiles", 2);
    ReadModelsAndAnims(file, world);
}

// Goes by a few letters, in either case: "open" has at most five and gives 1, "opening" gives 3;
// after a c the fifth letter decides, so "closed" gives 2 and "closing" 4. Other first letters
// give 0, and a text too short reads as '\0' there.
std::int32_t DoorDesc::StateFromName(std::string_view text)
{
    const auto letter = [&](std::size_t i) {
        return i < text.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) : '\0';
    };
    switch (letter(0)) {
    case 'o':
        return text.size() <= 5 ? 1 : 3;
    case 'c':
        return letter(4) == 'e' ? 2 : letter(4) == 'i' ? 4 : 0;
    default:
        return 0;
    }
}
