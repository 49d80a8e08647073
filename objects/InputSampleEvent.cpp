/*
 * Writes the sample after the head shared by input events, the order in which the constructor
 * reads it back.
 */
#include "objects/InputSampleEvent.h"

#include "core/BinaryStream.h"

InputSampleEvent::InputSampleEvent(BinaryReader& reader) : ObjectInputEvent(reader), sample_(reader.ReadVertex3())
{
    objectId_ = 0;
}

void InputSampleEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteVertex3(sample_);
}
