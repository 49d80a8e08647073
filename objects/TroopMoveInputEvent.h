#pragma once
// A troop's own movement vector, from its steering (block type 57): it replaces the mover's input
// and the troop wakes 250 ms on.
#include "core/BlockTypes.h"
#include "core/Vertex3.h"
#include "objects/ObjectInputEvent.h"

class TroopMoveInputEvent final : public ObjectInputEvent {
public:
    static constexpr std::int32_t WakeAfterMs = 250;

    TroopMoveInputEvent(GameWorld& world, std::int32_t objectId, const Vertex3& movement)
        : ObjectInputEvent(world, objectId), movement_(movement)
    {
    }
    explicit TroopMoveInputEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::TroopMoveInputEvent; }

    const Vertex3& Movement() const { return movement_; }

private:
    Vertex3 movement_;
};
