#pragma once
// The end of a troop's hit or death animation (block type 41): a hit troop gets the condition its
// health gives back, a dying one is laid dead. Kind 3 is the end of a death animation; any other
// kind ends a hit and leaves a troop that has meanwhile started dying alone. A troop that is dead,
// or has left the world, is not touched.
#include "core/BlockTypes.h"
#include "objects/ObjectInputEvent.h"

#include <cstdint>

class ConditionRestoreEvent final : public ObjectInputEvent {
public:
    ConditionRestoreEvent(GameWorld& world, std::int32_t troopId, std::int32_t kind)
        : ObjectInputEvent(world, troopId), kind_(kind)
    {
    }
    explicit ConditionRestoreEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::ConditionRestoreEvent; }

    std::int32_t Kind() const { return kind_; }

private:
    std::int32_t kind_;
};
