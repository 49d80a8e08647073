#pragma once
// An event that lets exactly one waiter through each time it is set and then resets itself: the
// render token that keeps texture uploads, pauses and the message pump out of a frame being drawn.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled = true) : signalled_(signalled) { }
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Takes the event when it is set or becomes set within timeoutMs (0 only tests it); true when
    // taken, and the event is then reset. A negative time-out is taken as 0.
    bool Wait(std::int32_t timeoutMs);
    // Sets the event: one waiter (or the next caller of Wait) takes it.
    void Set();
    void Reset();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};
