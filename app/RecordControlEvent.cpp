/*
 * Carries one recorder command through the event queue and through a stream. The mode comes after
 * the base event's fields both ways, so reading and writing must keep the same order.
 */
#include "app/RecordControlEvent.h"

#include "app/EventRecorder.h"
#include "core/AppContext.h"
#include "core/BinaryStream.h"
#include "core/GameObject.h"

RecordControlEvent::RecordControlEvent(BinaryReader& reader) : Event(reader), mode_(reader.ReadInt32())
{
}

void RecordControlEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    Event::Write(out);
    writer.WriteInt32(mode_);
}

void RecordControlEvent::Execute()
{
    // The recorder is not part of the block, so an event read back depends on its owner.
    EventRecorder* recorder = recorder_;
    if (!recorder) {
        if (auto* host = dynamic_cast<RecordingHost*>(owner))
            recorder = host->Recorder();
    }
    if (!recorder)
        return;
    switch (mode_) {
    case Start:
        recorder->Start(recorder->GameTimeAt(time));
        break;
    case Stop:
        recorder->Stop(recorder->GameTimeAt(time));
        break;
    case Play:
        recorder->Play(recorder->GameTimeAt(time));
        break;
    default:
        break;
    }
}
