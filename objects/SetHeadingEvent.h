#pragma once
// The AI library turns an object (block type 33): the rotation so far is kept, then the heading
// becomes the angle, in radians about the vertical. Its block carries no time: type id, version 1,
// id, angle.
#include "core/BlockTypes.h"
#include "objects/WorldEvent.h"

class SetHeadingEvent final : public WorldEvent {
public:
    static constexpr std::int32_t BlockVersion = 1;

    SetHeadingEvent(GameWorld& world, std::int32_t objectId, float heading)
        : WorldEvent(world), objectId_(objectId), heading_(heading)
    {
    }
    explicit SetHeadingEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::SetHeadingEvent; }

    std::int32_t ObjectId() const { return objectId_; }
    float Heading() const { return heading_; }

private:
    std::int32_t objectId_;
    float heading_;
};
