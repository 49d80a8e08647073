#pragma once
// The AI library's fight orders, naming both sides by id: a troop in its ordinary pose fires at a
// target, or blocks an attacker; either stops it, and holds the firing or blocking pose for the
// weapon's animation (at least 2 ms) before a PoseEvent brings it back. The shooter fires where it
// faces; the defender first turns toward the attacker, a little off at random.
#include "objects/WorldEvent.h"

#include <cstdint>

class AiShootEvent final : public WorldEvent {
public:
    AiShootEvent(GameWorld& world, std::int32_t shooterId, std::int32_t targetId)
        : WorldEvent(world), shooterId_(shooterId), targetId_(targetId)
    {
    }

    void Execute() override;

    std::int32_t ShooterId() const { return shooterId_; }
    std::int32_t TargetId() const { return targetId_; }

private:
    std::int32_t shooterId_;
    std::int32_t targetId_;
};

class AiDefendEvent final : public WorldEvent {
public:
    // Each axis of the aim is put off by up to this much before the turn.
    static constexpr float AimJitter = 0.0001f;

    AiDefendEvent(GameWorld& world, std::int32_t defenderId, std::int32_t attackerId)
        : WorldEvent(world), defenderId_(defenderId), attackerId_(attackerId)
    {
    }

    void Execute() override;

    std::int32_t DefenderId() const { return defenderId_; }
    std::int32_t AttackerId() const { return attackerId_; }

private:
    std::int32_t defenderId_;
    std::int32_t attackerId_;
};
