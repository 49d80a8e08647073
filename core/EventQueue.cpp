#include "core/EventQueue.h"

#include <utility>

EventQueue::~EventQueue()
{
    // Each round takes the events out under the lock and deletes them after, so a destructor
    // that posts here finds the queue whole; what it posts goes in the next round.
    while (!Empty())
        Flush();
}

void EventQueue::SetOwner(AppContext* owner)
{
    std::lock_guard<std::mutex> guard(lock_);
    owner_ = owner;
}

AppContext* EventQueue::Owner() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return owner_;
}

// Up-heap: equal to std::push_heap with a greater-than on the time.
void EventQueue::Push(Entry entry)
{
    std::size_t hole = heap_.size();
    heap_.emplace_back();
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!(entry.time < heap_[parent].time))
            break;
        heap_[hole] = std::move(heap_[parent]);
        hole = parent;
    }
    heap_[hole] = std::move(entry);
}

// Takes the root out: the hole sinks along the earlier child (the right one on a tie), then the
// last element is placed there and rises. Equal to std::pop_heap with a greater-than on the time.
EventQueue::Entry EventQueue::PopRoot()
{
    Entry root = std::move(heap_.front());
    Entry last = std::move(heap_.back());
    heap_.pop_back();
    const std::size_t length = heap_.size();
    if (length == 0)
        return root;
    std::size_t hole = 0;
    std::size_t child = 2;
    while (child < length) {
        if (heap_[child - 1].time < heap_[child].time)
            --child;
        heap_[hole] = std::move(heap_[child]);
        hole = child;
        child = 2 * child + 2;
    }
    if (child == length) {
        heap_[hole] = std::move(heap_[child - 1]);
        hole = child - 1;
    }
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!(last.time < heap_[parent].time))
            break;
        heap_[hole] = std::move(heap_[parent]);
        hole = parent;
    }
    heap_[hole] = std::move(last);
    return root;
}

void EventQueue::Post(std::int32_t time, std::unique_ptr<Event> event)
{
    if (!event)
        return;
    event->time = time;
    std::lock_guard<std::mutex> guard(lock_);
    event->owner = owner_;
    Push(Entry{time, std::move(event)});
    count_.store(heap_.size(), std::memory_order_release);
}

std::unique_ptr<Event> EventQueue::PopDue(std::int32_t now)
{
    if (count_.load(std::memory_order_acquire) == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (heap_.empty() || heap_.front().time >= now)
        return nullptr;
    Entry root = PopRoot();
    count_.store(heap_.size(), std::memory_order_release);
    return std::move(root.event);
}

void EventQueue::Flush()
{
    std::vector<std::unique_ptr<Event>> doomed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        doomed.reserve(heap_.size());
        while (!heap_.empty())
            doomed.push_back(PopRoot().event);
        count_.store(0, std::memory_order_release);
    }
    for (auto& event : doomed)
        event.reset();
}
