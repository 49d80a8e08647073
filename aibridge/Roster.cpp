/*
 * Fills a character's stats from the first of the numbered roster files that has a usable entry
 * under the given name. Without one it returns false and leaves the character untouched.
 */
#include "aibridge/Roster.h"

#include "core/IniFile.h"
#include "core/Path.h"
#include "core/TextFormat.h"
#include "objects/CharacterInfo.h"

namespace {

constexpr int RosterFiles = 2;
constexpr float DefaultStat = 50.0f;
constexpr float DefaultHealth = 99.0f;

} // namespace

bool Roster::Load(const std::string& installDir, const std::string& name, CharacterInfo& character)
{
    for (int i = 1; i <= RosterFiles; ++i) {
        // A plain name: an install directory with blanks is still one file name.
        const IniFile file(Path::ReplaceDirectory(FormatText("Roster%d.ini", i), installDir), true);
        // Accuracy doubles as the test for an entry: missing or 0, the search moves on to the next
        // file.
        if (!file.IsLoaded() || file.GetFloat(name, "Accuracy", 0.0f) == 0.0f)
            continue;
        // With Accuracy 70 and no other keys, accuracy becomes 70, health and maxHealth 99, and
        // the remaining stats 50.
        const auto stat = [&](const char* key, float fallback = DefaultStat) {
            return file.GetFloat(name, key, fallback);
        };
        character.accuracy = stat("Accuracy");
        character.shields = stat("Shields");
        const float health = stat("Health", DefaultHealth);
        character.SetHealth(health, 0);
        character.maxHealth = health;
        character.morale = stat("Morale");
        character.maxMorale = character.morale;
        character.speed = stat("Speed");
        character.observation = stat("Observation");
        character.stamina = stat("Stamina");
        character.experience = stat("Experience");
        character.leadership = stat("Leadership");
        character.riskTaking = stat("RiskTaking");
        character.dependability = stat("Dependability");
        character.SetName(name);
        character.typeFile = file.GetString(name, "Type", DefaultType);
        return true;
    }
    return false;
}
