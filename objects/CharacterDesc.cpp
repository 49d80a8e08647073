/*
 * Loads a character kind from its object file and turns four-letter animation names into packed
 * codes. The base class reads its own keys first, then the constructor body reads the models, the
 * weapons, the ammunition and the stances. The ammunition has to follow the weapons, because the
 * highest ammunition type among those that loaded sets how many entries are read.
 */
#include "objects/CharacterDesc.h"

#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "objects/GameWorld.h"
#include "objects/WeaponDesc.h"

#include <algorithm>
#include <cctype>

namespace {

// The value of a letter in one position of an animation name; 0 when it stands for nothing.
std::int32_t LetterValue(std::string_view name, std::size_t position, std::string_view letters)
{
    if (position >= name.size())
        return 0;
    // The cast to unsigned char matters: std::toupper is undefined for a negative char other than
    // EOF.
    const auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[position])));
    const std::size_t found = letters.find(letter);
    // Counted from 1 so that 0 stays free for no match: P in "SKPF" is found at 2 and gives 3.
    return found == std::string_view::npos ? 0 : static_cast<std::int32_t>(found) + 1;
}

} // namespace

CharacterDesc::CharacterDesc(const IniFile& file, std::string name, GameWorld& world)
    : AnimObjDesc(file, std::move(name), world)
{
    walkSpeed = file.GetFloat("Info", "WalkSpeed", walkSpeed);
    jogSpeed = file.GetFloat("Info", "JogSpeed", jogSpeed);
    runSpeed = file.GetFloat("Info", "RunSpeed", runSpeed);
    jumpSpeed = file.GetFloat("Info", "JumpSpeed", jumpSpeed);
    proneOffset = file.GetVector("Info", "ProneOff", proneOffset);
    kneelOffset = file.GetVector("Info", "KneelOff", kneelOffset);
    standOffset = file.GetVector("Info", "StandOff", standOffset);
    hudFile = file.GetString("HUD", "Main", hudFile);
    hudNamed = file.FindString("HUD", "Main").has_value();
    // Called from this constructor's body, where virtual calls already reach this class's
    // AnimTypeFromName; from the base constructor they would still reach the base version.
    ReadModelsAndAnims(file, world);
    mass = file.GetFloat("Physics", "Mass", DefaultMass);

    const std::int32_t weaponCount = ReadCount(file, "Weapons", "WeaponCount", 1);
    for (std::int32_t i = 1; i <= weaponCount; ++i) {
        weaponFiles.push_back(file.GetString("Weapons", std::to_string(i), DefaultWeaponFile));
        // A troop without one of its weapons still plays: a weapon file that fails to load
        // leaves its entry empty.
        WeaponDesc* weapon = nullptr;
        try {
            weapon = dynamic_cast<WeaponDesc*>(world.LoadObjectFile(weaponFiles.back()));
        } catch (const KivError&) {
            weapon = nullptr;
        }
        if (weapon && weapon->TypeId() != BlockType::Weapon)
            weapon = nullptr;
        // An empty entry is pushed as well, so weapons, weaponFiles and hasWeapon keep the same
        // index for the same weapon.
        weapons.push_back(weapon);
        if (weapon)
            ammoTypeCount = std::max(ammoTypeCount, weapon->MaxAmmoType());
    }
    // The ammunition arrays of the troops of this kind are sized by it.
    if (ammoTypeCount > MaxCount)
        throw KivError(FormatText("AmmoType %d is outside 0..%d", ammoTypeCount, MaxCount));
    for (std::int32_t n = 1; n <= ammoTypeCount; ++n)
        startingAmmo.push_back(file.GetInt("Weapons", FormatText("AmmoDef%d", n), 0));
    for (std::int32_t n = 1; n <= weaponCount; ++n)
        hasWeapon.push_back(file.GetBool("Weapons", FormatText("HasWeapon%d", n), false));

    allowedStances = 1;
    if (file.GetBool("Info", "Kneel", true))
        allowedStances |= 2;
    if (file.GetBool("Info", "Prone", true))
        allowedStances |= 4;
    if (file.GetBool("Info", "Fly", true))
        allowedStances |= 8;
    convertType = file.GetString("Info", "ConvertType", "");
    seeSound = LookupSound(file, world, "See");
}

CharacterDesc::~CharacterDesc() = default;

std::int32_t CharacterDesc::AnimTypeFromName(const std::string& text) const
{
    return ParseAnimName(text);
}

std::int32_t CharacterDesc::ParseAnimName(std::string_view name)
{
    // Each letter fills its own four-bit field. "KWFR" gives 2, 2, 2 and 3, which makes 0x22230.
    return LetterValue(name, 0, "SKPF") << 16 | LetterValue(name, 1, "HWDIY") << 12 | LetterValue(name, 2, "NFB") << 8 |
        LetterValue(name, 3, "ONRFBKS") << 4;
}

Vertex3 CharacterDesc::GetStanceOffset(std::int32_t stance) const
{
    switch (stance) {
    case 1:
        return standOffset;
    case 2:
        return kneelOffset;
    case 3:
        return proneOffset;
    default:
        return GetOffset();
    }
}
