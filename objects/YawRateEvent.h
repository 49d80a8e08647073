#pragma once
// A change of the turning rate about the vertical (block type 13), in radians per ms: a key's press
// adds its rate and its release takes it away again. The object wakes 250 ms on.
#include "core/BlockTypes.h"
#include "objects/ObjectInputEvent.h"

class YawRateEvent final : public ObjectInputEvent {
public:
    static constexpr std::int32_t WakeAfterMs = 250;

    YawRateEvent(GameWorld& world, std::int32_t objectId, float change)
        : ObjectInputEvent(world, objectId), change_(change)
    {
    }
    explicit YawRateEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::YawRateEvent; }

    float Change() const { return change_; }

private:
    float change_;
};
