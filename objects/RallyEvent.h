#pragma once
// One character rallies another, asked for by the player's RallyTroop key or by the AI library:
// when both are still in the world and the rallied troop's morale is below 20, it gains 50 (up to
// its maximum) and the AI library is told the troop's new record.
#include "objects/WorldEvent.h"

#include <cstdint>

class RallyEvent final : public WorldEvent {
public:
    // Morale below this is low enough to be rallied.
    static constexpr float LowMorale = 20.0f;
    static constexpr float MoraleGain = 50.0f;

    RallyEvent(GameWorld& world, std::int32_t rallyingId, std::int32_t ralliedId)
        : WorldEvent(world), rallyingId_(rallyingId), ralliedId_(ralliedId)
    {
    }

    void Execute() override;

    std::int32_t RallyingId() const { return rallyingId_; }
    std::int32_t RalliedId() const { return ralliedId_; }

private:
    std::int32_t rallyingId_;
    std::int32_t ralliedId_;
};
