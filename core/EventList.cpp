/*
 * Loads, saves and replays a recorded list of events. Append is the way in for events, from a
 * block list or from a caller; it refuses null, so the loops here use their events unchecked.
 * Schedule then moves the replayable ones to a queue with their times shifted to its clock.
 */
#include "core/EventList.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/EventQueue.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <optional>
#include <ostream>

namespace {

bool IsReplayed(std::int32_t typeId)
{
    switch (typeId) {
    case 11: // movement sample
    case 12: // movement input
    case 13: // yaw rate
    case 15: // pitch rate
    case 16: // player snapshot
        return true;
    default:
        return false;
    }
}

// Clock arithmetic wraps as the 32-bit timer does, instead of overflowing.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    // Unsigned addition wraps by definition: 0x7FFFFFFF plus 1 gives the lowest int32, where
    // signed addition would be undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

EventList::EventList(BlockReader& reader)
{
    for (auto& object : reader.ReadList()) {
        auto* event = dynamic_cast<Event*>(object.get());
        if (!event)
            throw KivError(FormatText("%s: block of type %d in an event list is not an event",
                                      reader.Stream().Name().c_str(), object->TypeId()));
        // Ownership is given up only once the cast has succeeded; until then a throw still frees
        // the object.
        object.release();
        Append(std::unique_ptr<Event>(event));
    }
}

void EventList::Append(std::unique_ptr<Event> event)
{
    if (!event)
        return;
    box.Extend(event->GetBBox());
    events_.push_back(std::move(event));
}

void EventList::Dump(std::ostream& out) const
{
    out << "Event List:\n";
    for (const auto& event : events_)
        event->Dump(out);
}

void EventList::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    for (const auto& event : events_)
        event->Write(out);
    WriteEndBlock(writer);
}

void EventList::Schedule(EventQueue& queue, std::int32_t now)
{
    std::optional<std::int32_t> offset;
    std::vector<std::unique_ptr<Event>> kept;
    for (auto& event : events_) {
        if (!IsReplayed(event->TypeId())) {
            kept.push_back(std::move(event));
            continue;
        }
        // The first replayable event in list order sets the shift, even if a later one has an
        // earlier time. With now 1000 and times 200 and 250, the offset is 800 and they run at
        // 1000 and 1050.
        if (!offset)
            offset = WrapSub(now, event->time);
        // Worked out before the call, because moving the event into Post's argument could empty
        // the pointer first.
        const std::int32_t time = WrapAdd(*offset, event->time);
        queue.Post(time, std::move(event));
    }
    events_ = std::move(kept);
}
