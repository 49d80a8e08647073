#pragma once
// A movement sample kept in recordings (block type 11). It does nothing when it runs; reading
// drops the id it was written with.
#include "core/BlockTypes.h"
#include "core/Vertex3.h"
#include "objects/ObjectInputEvent.h"

class InputSampleEvent final : public ObjectInputEvent {
public:
    InputSampleEvent(GameWorld& world, std::int32_t objectId, const Vertex3& sample)
        : ObjectInputEvent(world, objectId), sample_(sample)
    {
    }
    explicit InputSampleEvent(BinaryReader& reader);

    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::InputSampleEvent; }

    const Vertex3& Sample() const { return sample_; }

private:
    Vertex3 sample_;
};
