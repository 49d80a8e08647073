#pragma once
// A move order's two events, both naming their troop by id: AiMoveEvent sends the troop toward a
// point at a gait (the AI library's move order), MoveToTargetEvent checks whether it has arrived
// (the move step posts it once the troop is near its goal). Arriving stops the troop and tells
// the AI library once per target; a troop still away is ordered on. A troop that has gone, or an
// object that is no troop, does nothing.
#include "core/Vertex3.h"
#include "objects/WorldEvent.h"

#include <cstdint>

class AiMoveEvent final : public WorldEvent {
public:
    // Closer than this (squared, in x and y) the troop stops instead of walking.
    static constexpr float StopReach = 0.125f;

    AiMoveEvent(GameWorld& world, std::int32_t troopId, const Vertex3& target, std::int32_t gait)
        : WorldEvent(world), troopId_(troopId), target_(target), gait_(gait)
    {
    }

    void Execute() override;

    std::int32_t TroopId() const { return troopId_; }
    const Vertex3& Target() const { return target_; }
    std::int32_t Gait() const { return gait_; }

private:
    std::int32_t troopId_;
    Vertex3 target_;
    std::int32_t gait_;
};

class MoveToTargetEvent final : public WorldEvent {
public:
    // The arrival radius (squared) at a point; closing on a partner, the current weapon's range.
    static constexpr float ArrivalReach = 4.0f;
    // Arriving keeps this share of the speed, and the troop is woken this soon.
    static constexpr float ArrivalSpeedShare = 0.375f;
    static constexpr std::int32_t ArrivalWakeMs = 5;

    MoveToTargetEvent(GameWorld& world, std::int32_t troopId) : WorldEvent(world), troopId_(troopId) { }

    void Execute() override;

    std::int32_t TroopId() const { return troopId_; }

private:
    std::int32_t troopId_;
};
