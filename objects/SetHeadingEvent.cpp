/*
 * Applies a new heading to an object and stores or reloads that order as a block.
 */
#include "objects/SetHeadingEvent.h"

#include "core/BinaryStream.h"
#include "core/GameObject.h"
#include "objects/ActiveObject.h"

// Write puts a block header first; it is not read here, so the reader must already be past it.
SetHeadingEvent::SetHeadingEvent(BinaryReader& reader) : objectId_(reader.ReadInt32()), heading_(reader.ReadFloat())
{
}

void SetHeadingEvent::Execute()
{
    WithTarget(objectId_, [this](GameWorld&, ActiveObject& object) {
        object.mover.CommitRotation(time);
        object.mover.SetHeading(heading_);
    });
}

void SetHeadingEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    writer.WriteInt32(objectId_);
    writer.WriteFloat(heading_);
}
