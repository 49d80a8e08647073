#pragma once
// An event that holds other events in insertion order: the content of an event recording. Its box
// is the union of its events' boxes.
#include "core/BlockTypes.h"
#include "core/Event.h"

#include <cstdint>
#include <memory>
#include <vector>

class BlockReader;
class EventQueue;

class EventList : public Event {
public:
    EventList() = default;
    // Reads event blocks up to the end block; any other object in the list is a KivError.
    explicit EventList(BlockReader& reader);

    void Dump(std::ostream& out) const override;
    // Its own header, each event's block, the end block; the list's own time is not written.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::EventList; }

    void Append(std::unique_ptr<Event> event);
    // Posts the replayable events (the input kinds and the player snapshot) so that the first of
    // them runs at now and the others keep their spacing. They move to the queue; the rest stay.
    void Schedule(EventQueue& queue, std::int32_t now);

    const std::vector<std::unique_ptr<Event>>& Events() const { return events_; }

private:
    std::vector<std::unique_ptr<Event>> events_;
};
