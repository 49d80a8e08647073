#pragma once
// The AI library sets an object's velocity (block type 32): the rotation so far is kept, the
// velocity replaced, and a troop other than the player's plays moving or standing by it. Id 0
// (and WorldEvent::PlayerId) names the player's troop. Its block carries no time: type id,
// version 1, id, velocity.
#include "core/BlockTypes.h"
#include "core/Vertex3.h"
#include "objects/WorldEvent.h"

class SetVelocityEvent final : public WorldEvent {
public:
    static constexpr std::int32_t BlockVersion = 1;
    // A velocity whose squared length is above this moves a troop.
    static constexpr float MovingSpeedSquared = 0.00001f;

    SetVelocityEvent(GameWorld& world, std::int32_t objectId, const Vertex3& velocity)
        : WorldEvent(world), objectId_(objectId), velocity_(velocity)
    {
    }
    explicit SetVelocityEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::SetVelocityEvent; }

    std::int32_t ObjectId() const { return objectId_; }
    const Vertex3& Velocity() const { return velocity_; }

private:
    std::int32_t objectId_;
    Vertex3 velocity_;
};
