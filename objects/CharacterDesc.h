#pragma once
// The description of a kind of character (object files of Type TROOP), shared by every troop of
// the kind: its model and animations, named by four-letter codes of stance, condition, pose and
// move; its speeds, the eye point of each stance, the HUD file, its weapons with their starting
// ammunition, the stances it may take, the kind it turns into when converted, and its "See" sound.
#include "objects/AnimObjDesc.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class WeaponDesc;

class CharacterDesc : public AnimObjDesc {
public:
    // The weapon file of a [Weapons] entry that names none.
    static constexpr const char* DefaultWeaponFile = "SQDn17.kof";
    static constexpr float DefaultMass = 100.0f;

    // The animated part, then the keys in the order the file format gives them. A weapon file
    // that cannot be loaded, or that is no weapon, leaves its entry empty.
    CharacterDesc(const IniFile& file, std::string name, GameWorld& world);
    ~CharacterDesc() override;

    std::int32_t TypeId() const override { return BlockType::Troop; }
    // ParseAnimName.
    std::int32_t AnimTypeFromName(const std::string& text) const override;

    // The animation code of a four-letter name, letters in either case: stance (S 1, K 2, P 3,
    // F 4) << 16, condition (H 1, W 2, D 3, I 4, Y 5) << 12, pose (N 1, F 2, B 3) << 8, move (O 1,
    // N 2, R 3, F 4, B 5, K 6, S 7) << 4. Any other letter, or none, leaves its part 0.
    static std::int32_t ParseAnimName(std::string_view name);

    // The eye point above the origin: StandOff for stance 1, KneelOff for 2, ProneOff for 3, the
    // plain description's offset otherwise.
    Vertex3 GetStanceOffset(std::int32_t stance) const;
    std::int32_t WeaponCount() const { return static_cast<std::int32_t>(weapons.size()); }

    Sound* seeSound = nullptr;
    // The largest AmmoType of any mode of the loaded weapons: ammunition types 1..N.
    std::int32_t ammoTypeCount = 0;
    // AmmoDef1..AmmoDefN.
    std::vector<std::int32_t> startingAmmo;
    // HasWeapon1.. per weapon entry.
    std::vector<bool> hasWeapon;
    // World units per millisecond of game time.
    float walkSpeed = 0.012f;
    float jogSpeed = 0.018f;
    float runSpeed = 0.025f;
    float jumpSpeed = 0.027f;
    std::vector<std::string> weaponFiles;
    std::string hudFile = "Main.rsc";
    // Whether the object file names its [HUD] Main: without it the character is none a player can
    // control.
    bool hudNamed = false;
    // Owned by the object-file cache; null where the entry's file did not load as a weapon.
    std::vector<WeaponDesc*> weapons;
    Vertex3 proneOffset{0.0f, 0.0f, 1.5f};
    Vertex3 kneelOffset{0.0f, 0.0f, 3.5f};
    Vertex3 standOffset{0.0f, 0.0f, 5.25f};
    // The CharacterInfo stance bits: 1, with 2 kneel, 4 prone and 8 fly when allowed.
    std::int32_t allowedStances = 15;
    std::string convertType;
};
