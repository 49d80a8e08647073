#pragma once
// The shared description of a proximity trigger (object files whose [Info] Type is PROXIMITY): a
// destroyable switch or pressure plate with its reach, rest time, lock, trigger bits and key, the
// occasion its level action runs on, and its animations named by state.
#include "objects/DestroyableDesc.h"

#include <cstdint>
#include <string>
#include <string_view>

class ProximityDesc final : public DestroyableDesc {
public:
    // When the action runs.
    enum TriggerOn : std::int32_t {
        OnTriggering = 1,
        OnReleasing = 2,
        OnLocking = 3,
        OnUnlocking = 4,
        OnDestroyed = 6
    };
    // The animation played after destruction.
    static constexpr std::int32_t DestroyedAnim = 5;

    ProximityDesc(const IniFile& file, std::string name, GameWorld& world);

    std::int32_t TypeId() const override { return BlockType::ProximityTrigger; }
    std::int32_t AnimTypeFromName(const std::string& text) const override { return StateFromName(text); }
    // Letters in either case: "t" with an "e" eighth is triggered (1), with an "i" triggering (3);
    // "r" with an "e" seventh is released (2), with an "i" releasing (4); otherwise "d" gives 6
    // and "e" 5; anything else 0.
    static std::int32_t StateFromName(std::string_view text);

    std::int32_t restMs = 500;
    bool locked = false;
    std::int32_t triggerType = 0;
    // Kept; the trigger does not use it.
    std::int32_t moveType = 1;
    std::int32_t keyId = 0;
};
