#pragma once
// The shared description of a pickup (object files whose [Info] Type is PICKUP): a destroyable
// that gives something when taken (health, shields, a weapon, ammunition, level time or nothing),
// how much, and the weapon file or ammunition type it names.
#include "objects/DestroyableDesc.h"

#include <cstdint>
#include <string>

class PickupDesc final : public DestroyableDesc {
public:
    enum Kind : std::int32_t { Health = 1, Shields = 2, Weapon = 3, Ammunition = 4, WhenLowered = 5, LevelTime = 6 };

    PickupDesc(const IniFile& file, std::string name, GameWorld& world);

    std::int32_t TypeId() const override { return BlockType::Pickup; }

    float amount = 10.0f;
    std::string pickupString = "Zip";
    std::int32_t pickupType = 0;
};
