#pragma once
// Where the player stood when a recording started (block type 16): a recording's playback runs it
// first, putting the player back there. The mover's state is kept whole; running it restores the
// transform from the event's time on, and the room when the snapshot names another room that
// exists, as a pass through a portal would.
//
// Block: type, version 1, time, object id (-1, the player), then StateSize bytes: int32 0
// (reserved), the box's minimum and maximum, its empty and full bytes, two zero bytes, and the
// mover's record after its size word. Reading skips the reserved word, the padding and the mover's
// linked-object id.
#include "core/BlockTypes.h"
#include "objects/Mover.h"
#include "objects/WorldEvent.h"

#include <cstdint>
#include <iosfwd>

class PlayerSnapshotEvent final : public WorldEvent {
public:
    static constexpr std::int32_t BlockVersion = 1;
    static constexpr std::int32_t StateSize = 152;

    // Of the player's mover as it stands.
    // The mover's linked object is kept by id only: the snapshot may outlive it.
    PlayerSnapshotEvent(GameWorld& world, const Mover& player);
    explicit PlayerSnapshotEvent(BinaryReader& reader);

    // Only a snapshot of the player (id -1) acts, on the player's troop when there is one.
    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::PlayerSnapshotEvent; }

    std::int32_t ObjectId() const { return objectId_; }
    const Mover& Snapshot() const { return mover_; }

private:
    std::int32_t objectId_ = PlayerId;
    Mover mover_;
    std::int32_t linkedId_ = -1;
};
