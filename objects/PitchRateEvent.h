#pragma once
// A change of the pitching rate (block type 15), in radians per ms: the rotation so far is kept
// first, so the new rate only turns from the event's time on. The object wakes 50 ms on.
#include "core/BlockTypes.h"
#include "objects/ObjectInputEvent.h"

class PitchRateEvent final : public ObjectInputEvent {
public:
    static constexpr std::int32_t WakeAfterMs = 50;

    PitchRateEvent(GameWorld& world, std::int32_t objectId, float change)
        : ObjectInputEvent(world, objectId), change_(change)
    {
    }
    explicit PitchRateEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::PitchRateEvent; }

    float Change() const { return change_; }

private:
    float change_;
};
