#pragma once
// Events ordered by time under a lock of their own. Any thread posts; the game thread pops the due
// ones and runs them. Events with equal times leave in the order the binary heap gives, not in
// posting order: recordings and replays depend on that order, so the heap is written out here
// rather than left to the standard library.
#include "core/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class AppContext;

class EventQueue {
public:
    EventQueue() = default;
    // Deletes the events still queued as Flush does, until none is left: an event's destructor
    // may post here. The application still flushes both queues before it tears the world down,
    // since an event's destructor may touch world objects.
    ~EventQueue();

    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Stamped into every event posted from then on.
    void SetOwner(AppContext* owner);
    AppContext* Owner() const;

    // Sets the event's time and owner and queues it; the queue owns it from then on.
    void Post(std::int32_t time, std::unique_ptr<Event> event);
    // The earliest event when its time is strictly before now, else null. An empty queue is
    // answered without taking the lock.
    std::unique_ptr<Event> PopDue(std::int32_t now);
    // Removes and deletes every queued event, earliest first. They are deleted outside the lock,
    // so a destructor may post.
    void Flush();

    std::size_t Size() const { return count_.load(std::memory_order_acquire); }
    bool Empty() const { return Size() == 0; }

private:
    struct Entry {
        std::int32_t time;
        std::unique_ptr<Event> event;
    };

    void Push(Entry entry);
    Entry PopRoot();

    mutable std::mutex lock_;
    std::vector<Entry> heap_;
    std::atomic<std::size_t> count_{0};
    AppContext* owner_ = nullptr;
};
