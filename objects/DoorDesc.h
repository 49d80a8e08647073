#pragma once
// The shared description of a door (object files whose [Info] Type is DOOR): its reach, rest time,
// what it hides while closed, its lock and key, who may open it, the level action it runs and when,
// its locked sound and text, and its animations named by state (open, opening, closed, closing).
#include "objects/AnimObjDesc.h"

#include <cstdint>
#include <string>
#include <string_view>

class DoorDesc final : public AnimObjDesc {
public:
    // When the action runs.
    enum TriggerOn : std::int32_t { OnOpening = 1, OnClosing = 2, OnLocking = 3, OnUnlocking = 4 };

    DoorDesc(const IniFile& file, std::string name, GameWorld& world);

    std::int32_t TypeId() const override { return BlockType::Door; }
    std::int32_t AnimTypeFromName(const std::string& text) const override { return StateFromName(text); }
    // Letters in either case: "o" and up to 4 more is open (1), longer opening (3); "c" with an
    // "e" fifth is closed (2), with an "i" fifth closing (4); anything else 0.
    static std::int32_t StateFromName(std::string_view text);

    float range = 5.0f;
    std::int32_t restMs = 500;
    std::int32_t doorType = 1;
    bool locked = false;
    std::int32_t triggerType = 0;
    std::int32_t moveType = 1;
    std::int32_t keyId = 0;
    std::int32_t triggerOn = OnOpening;
    std::int32_t actionId = 0;
    // Null without a sound system or file.
    Sound* lockedSound = nullptr;
    std::string lockedMessage;
    std::int32_t objectCollision = 2;
    std::int32_t projectileCollision = 2;
};
