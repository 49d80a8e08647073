/*
 * Has its world speak the stored text when the event runs, or does nothing without a world; the
 * reader constructor takes back what Write stores.
 */
#include "objects/SpeakEvent.h"

#include "core/BinaryStream.h"
#include "core/GameObject.h"
#include "objects/GameWorld.h"

SpeakEvent::SpeakEvent(BinaryReader& reader) : WorldEvent(reader), text_(reader.ReadString())
{
}

void SpeakEvent::Execute()
{
    if (GameWorld* world = World())
        world->Speak(text_);
}

void SpeakEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    Event::Write(out);
    writer.WriteString(text_);
}
