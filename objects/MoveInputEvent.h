#pragma once
// The player's or a troop's movement keys as a movement vector in its own frame (block type 12):
// the rotation so far is kept, the vector becomes the mover's input (a troop that may not move
// keeps none) and the object wakes 10 ms on.
#include "core/BlockTypes.h"
#include "core/Vertex3.h"
#include "objects/ObjectInputEvent.h"

class MoveInputEvent final : public ObjectInputEvent {
public:
    static constexpr std::int32_t WakeAfterMs = 10;

    MoveInputEvent(GameWorld& world, std::int32_t objectId, const Vertex3& movement)
        : ObjectInputEvent(world, objectId), movement_(movement)
    {
    }
    explicit MoveInputEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::MoveInputEvent; }

    const Vertex3& Movement() const { return movement_; }

private:
    Vertex3 movement_;
};
