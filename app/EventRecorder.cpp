/*
 * Keeps executed events in a list that exists only while recording, and moves such lists to and
 * from a file. Start opens the list with the player's snapshot, Record appends to it, and Stop
 * closes it with an end marker and saves it. Play works from the file alone, so it neither needs
 * nor changes a running recording.
 */
#include "app/EventRecorder.h"

#include "app/PlayerSnapshotEvent.h"
#include "app/RecordControlEvent.h"
#include "core/AtomicFileWriter.h"
#include "core/BlockReader.h"
#include "core/EventQueue.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "objects/WorldEvent.h"

#include <algorithm>
#include <mutex>
#include <ostream>

EventRecorder::EventRecorder(GameWorld& world) : EventRecorder(world, TypeRegistry::Instance())
{
}

EventRecorder::EventRecorder(GameWorld& world, const TypeRegistry& registry) : world_(world), registry_(registry)
{
}

bool EventRecorder::Recorded(std::int32_t typeId) const
{
    return std::ranges::find(RecordedKinds, typeId) != RecordedKinds.end() && registry_.Find(typeId);
}

std::int32_t EventRecorder::GameTimeAt(std::int32_t systemMs)
{
    return world_.GameTimeAt(systemMs);
}

void EventRecorder::Start(std::int32_t timeMs)
{
    std::unique_ptr<Event> snapshot;
    {
        // The world lock is held only while the snapshot is taken from the player's mover, not
        // during the file write below.
        const std::scoped_lock hold(world_.GetWorldLock());
        if (ActiveObject* player = world_.PlayerObject())
            snapshot = std::make_unique<PlayerSnapshotEvent>(world_, player->mover);
    }
    if (!snapshot)
        return;
    snapshot->time = timeMs;
    // The move empties recording_ before the write, so if Save throws, the old recording has ended
    // and the new one has not begun.
    if (std::unique_ptr<EventList> running = std::move(recording_))
        Save(*running);
    recording_ = std::make_unique<EventList>();
    recording_->Append(std::move(snapshot));
}

void EventRecorder::Stop(std::int32_t timeMs)
{
    std::unique_ptr<EventList> ended = std::move(recording_);
    if (!ended)
        return;
    auto marker = std::make_unique<RecordControlEvent>(RecordControlEvent::EndMarker);
    marker->time = timeMs;
    ended->Append(std::move(marker));
    Save(*ended);
}

void EventRecorder::Play(std::int32_t timeMs)
{
    InputFileStream in(FileName);
    BlockReader reader(in, registry_);
    std::unique_ptr<GameObject> object = reader.ReadObject();
    auto* list = dynamic_cast<EventList*>(object.get());
    if (!list)
        return;
    for (const auto& event : list->Events()) {
        // A file cannot hold a reference to a live world, so world events are given this one
        // before the queue can run them.
        if (auto* acting = dynamic_cast<WorldEvent*>(event.get()))
            acting->SetWorld(world_);
    }
    list->Schedule(world_.App().GameTimeQueue(), timeMs);
}

void EventRecorder::Record(std::unique_ptr<Event> event)
{
    if (recording_ && event && Recorded(event->TypeId()))
        recording_->Append(std::move(event));
}

void EventRecorder::Save(const EventList& recording) const
{
    try {
        WriteFileAtomically(FileName, [&recording](std::ostream& out) { recording.Write(out); });
    } catch (const KivError&) {
        // Whatever the KivError said, the caller gets this one text with the file name.
        throw KivError(std::string("Can't open file for output: ") + FileName);
    }
}
