/*
 * Reads and writes the head shared by input event blocks; writer and out must feed the same
 * stream, in this order.
 */
#include "objects/ObjectInputEvent.h"

#include "core/BinaryStream.h"
#include "core/GameObject.h"

ObjectInputEvent::ObjectInputEvent(BinaryReader& reader) : WorldEvent(reader), objectId_(reader.ReadInt32())
{
}

void ObjectInputEvent::WriteHead(BinaryWriter& writer, std::ostream& out) const
{
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    Event::Write(out);
    writer.WriteInt32(objectId_);
}
