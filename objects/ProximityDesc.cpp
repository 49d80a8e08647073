/*
 * Fills a proximity trigger's settings from the [Info] section and turns animation names into
 * state numbers.
 */
#include "objects/ProximityDesc.h"

#include "core/IniFile.h"
#include "objects/GameWorld.h"

#include <cctype>

ProximityDesc::ProximityDesc(const IniFile& file, std::string name, GameWorld& world)
    : DestroyableDesc(file, std::move(name), world)
{
    // Its own reach and occasion replace the destroyable's.
    range = file.GetFloat("Info", "Range", 5.0f);
    restMs = ReadSecondsAsMs(file, "Info", "Rest", 0.5f);
    locked = file.GetBool("Info", "Locked", false);
    triggerType = file.GetInt("Info", "TriggerType", 0);
    moveType = file.GetInt("Info", "MoveType", 1);
    keyId = file.GetInt("Info", "KeyID", 0);
    triggerOn = file.GetInt("Info", "TriggerOn", OnTriggering);
    // Called from this body, where virtual calls already reach this class's AnimTypeFromName;
    // during the base constructor they would not.
    ReadModelsAndAnims(file, world);
}

std::int32_t ProximityDesc::StateFromName(std::string_view text)
{
    // Past the end it yields a zero character, so a short name such as "trig" falls through to 0
    // without reading out of bounds.
    const auto letter = [&](std::size_t i) {
        return i < text.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) : '\0';
    };
    switch (letter(0)) {
    case 't':
        return letter(7) == 'e' ? 1 : letter(7) == 'i' ? 3 : 0;
    case 'r':
        return letter(6) == 'e' ? 2 : letter(6) == 'i' ? 4 : 0;
    case 'd':
        return 6;
    case 'e':
        return 5;
    default:
        return 0;
    }
}
