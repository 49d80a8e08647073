#pragma once
// The messages waiting for the AI thread, first in first out. The game thread pushes what the
// receiver passes on; the AI thread pushes its own orders and pops one message per tick. The
// queue owns what it holds; whoever pops a message owns it. Messages are destroyed outside the
// lock, so a message's destructor never runs under it.
#include "aibridge/CAIMessage.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class AIMessageQueue {
public:
    AIMessageQueue() = default;
    // Destroys every message still waiting.
    ~AIMessageQueue();
    AIMessageQueue(const AIMessageQueue&) = delete;
    AIMessageQueue& operator=(const AIMessageQueue&) = delete;

    // Appends at the back and wakes the waiting AI thread, at once or, where this thread holds
    // wakes (HeldWakes), when its outermost hold ends.
    void Push(AiMessagePtr message);
    // The front message, removed; null when empty.
    AiMessagePtr Pop();
    // Destroys every waiting message.
    void Clear();
    // Destroys every waiting message and queues this one, in one step: nothing pushed meanwhile
    // gets ahead of it.
    void ClearAndPush(AiMessagePtr message);

    // The count, read without the lock.
    bool IsEmpty() const { return Size() == 0; }
    std::size_t Size() const { return size_.load(std::memory_order_acquire); }

    // Whether a message equivalent to this one waits already: for an arrival (Arrived), an arrival
    // of the same character or an order (Call) for it; for an order, one of the same sub-code,
    // caller and NPC; for a blocking (Blocked), one of the same character. Other types match nothing.
    bool HasEquivalent(const CAIMessage& message) const;

    // Blocks until ready() holds or the queue changes (a push, a WakeAll); ready is asked under the
    // queue's lock. Whoever changes what ready() reads calls WakeAll afterwards, so no change is
    // missed between the question and the sleep.
    void WaitForWork(const std::function<bool()>& ready);
    // Wakes every WaitForWork to ask its ready() again.
    void WakeAll();

    // While one lives on a thread, that thread's pushes wake the AI thread only once the outermost
    // ends. The game's threads push while they hold the entry lock, which the AI thread takes
    // before it handles anything: woken at once, it would only wait for that lock, a sleep and
    // wake-up more for both threads per message. Made before the entry lock is taken, so that it
    // ends after the lock is let go. Only one thread holds wakes at a time; another thread's
    // pushes, ClearAndPush and WakeAll wake at once.
    class HeldWakes {
    public:
        explicit HeldWakes(AIMessageQueue& queue);
        ~HeldWakes();
        HeldWakes(const HeldWakes&) = delete;
        HeldWakes& operator=(const HeldWakes&) = delete;

    private:
        AIMessageQueue& queue_;
        bool holds_ = false;
    };

private:
    // Takes every message out, under the lock; the caller destroys them after it.
    std::deque<AiMessagePtr> TakeAll();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<AiMessagePtr> messages_;
    std::atomic<std::size_t> size_{0};
    // Counts pushes and wakes, so a waiter sees a change made before it slept.
    std::uint64_t generation_ = 0;
    // The thread holding wakes, if any; the depth and whether a push waits for the wake are read
    // and written only by that thread.
    std::atomic<std::thread::id> wakeHolder_{};
    int wakeHoldDepth_ = 0;
    bool wakeHeld_ = false;
};
