#pragma once
// The event recording: while it runs, every game-time event executed whose kind is recorded is
// kept, in order, after a snapshot of where the player stood; stopping adds an end marker and
// writes the list to "record.krf" in the working directory. Playing reads that file and posts its
// input events and the snapshot on the game-time queue, the first at the time played and the rest
// with their recorded spacing. Game thread.
//
// Recorded are the kinds with a block writer whose reader is registered: the table below, less
// any whose reader the registry does not hold. Playback posts only the input kinds and the
// snapshot.
#include "core/EventList.h"

#include <array>
#include <cstdint>
#include <memory>

class GameWorld;
class TypeRegistry;

class EventRecorder {
public:
    static constexpr const char* FileName = "record.krf";
    static constexpr std::array<std::int32_t, 10> RecordedKinds{11, 12, 13, 15, 16, 18, 34, 38, 41, 57};

    explicit EventRecorder(GameWorld& world);
    EventRecorder(GameWorld& world, const TypeRegistry& registry);
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    bool Recorded(std::int32_t typeId) const;
    // The game clock at a moment of the system timer.
    std::int32_t GameTimeAt(std::int32_t systemMs);

    // A recording running is saved and replaced by a new one beginning with the player's
    // snapshot at timeMs. Without a player nothing changes.
    void Start(std::int32_t timeMs);
    // Ends the recording at timeMs and saves it; nothing without one. A file that cannot be
    // written is a KivError "Can't open file for output: record.krf"; the recording ends anyway.
    void Stop(std::int32_t timeMs);
    // Posts the file's replayed events from timeMs on, acting on this recorder's world. No file is the input stream's KivError;
    // a file that holds no event list plays nothing.
    void Play(std::int32_t timeMs);
    // An executed game-time event: kept while recording when its kind is recorded, else freed.
    void Record(std::unique_ptr<Event> event);

    // Null while not recording.
    const EventList* Recording() const { return recording_.get(); }

private:
    void Save(const EventList& recording) const;

    GameWorld& world_;
    const TypeRegistry& registry_;
    std::unique_ptr<EventList> recording_;
};

// What the recording's control events find through the application that posted them.
class RecordingHost {
public:
    virtual EventRecorder* Recorder() = 0;

protected:
    ~RecordingHost() = default;
};
