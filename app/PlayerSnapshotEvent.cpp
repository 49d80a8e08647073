/*
 * Copies the player's mover, stores it as a block and later applies it to the live player. The
 * reading constructor and Write must keep the same field order and widths, or the fields after a
 * mismatch are misread.
 */
#include "app/PlayerSnapshotEvent.h"

#include "core/BinaryStream.h"
#include "objects/ActiveObject.h"
#include "objects/RoomChangeEvent.h"
#include "world/Room.h"

PlayerSnapshotEvent::PlayerSnapshotEvent(GameWorld& world, const Mover& player)
    : WorldEvent(world), mover_(player), linkedId_(player.linkedObject ? player.linkedObject->objectId : -1)
{
    // The id was taken in the initializer list, so the copied pointer can be dropped; Write passes
    // the id separately.
    mover_.linkedObject = nullptr;
}

PlayerSnapshotEvent::PlayerSnapshotEvent(BinaryReader& reader) : WorldEvent(reader)
{
    objectId_ = reader.ReadInt32();
    reader.ReadInt32(); // reserved
    mover_.box.min = reader.ReadVertex3();
    mover_.box.max = reader.ReadVertex3();
    mover_.box.empty = reader.ReadUInt8() != 0;
    mover_.box.full = reader.ReadUInt8() != 0;
    reader.ReadUInt16(); // padding
    mover_.ReadBody(reader);
}

void PlayerSnapshotEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    Event::Write(out);
    writer.WriteInt32(objectId_);
    writer.WriteInt32(0);
    writer.WriteVertex3(mover_.box.min);
    writer.WriteVertex3(mover_.box.max);
    writer.WriteUInt8(mover_.box.empty ? 1 : 0);
    writer.WriteUInt8(mover_.box.full ? 1 : 0);
    writer.WriteUInt16(0);
    mover_.WriteBody(writer, linkedId_);
}

void PlayerSnapshotEvent::Execute()
{
    if (objectId_ != PlayerId)
        return;
    WithTarget(PlayerId, [this](GameWorld& world, ActiveObject& player) {
        Mover& mover = player.mover;
        mover.SetTransform(mover_.transform, time);
        Room* left = world.GetRoom(mover.room);
        // Stays null when the room is unchanged, so only the transform is restored. A move needs
        // both rooms to exist.
        Room* entered = mover_.room != mover.room ? world.GetRoom(mover_.room) : nullptr;
        if (left && entered)
            MoveToRoom(world, player, *left, *entered, mover.HeadingAxis().Negated(), time);
    });
}
