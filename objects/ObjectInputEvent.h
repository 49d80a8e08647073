#pragma once
// The base of the recordable input events: the id of the object they drive (WorldEvent::PlayerId
// for the player's troop) after the event's time. Their block is unsized, version 1: type id,
// version, time, id, then the kind's own value.
#include "objects/WorldEvent.h"

#include <cstdint>
#include <iosfwd>

class BinaryWriter;

class ObjectInputEvent : public WorldEvent {
public:
    static constexpr std::int32_t BlockVersion = 1;

    std::int32_t ObjectId() const { return objectId_; }

protected:
    ObjectInputEvent(GameWorld& world, std::int32_t objectId) : WorldEvent(world), objectId_(objectId) { }
    // Reads the time and the id.
    explicit ObjectInputEvent(BinaryReader& reader);

    // The block up to the id; the kind writes its value after it.
    void WriteHead(BinaryWriter& writer, std::ostream& out) const;

    std::int32_t objectId_;
};
