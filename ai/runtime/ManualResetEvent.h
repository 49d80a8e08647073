#pragma once
// An event that stays set until it is reset, for one thread to wait on another's answer. The
// waiter may also give up when something else has happened: whoever changes what its giveUp()
// reads calls Wake afterwards.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits at most the time for the event; true when it is set. Returns false early once
    // giveUp(), asked under the event's lock at the start and after every Wake, holds.
    bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp = {});
    // Has every waiter ask its giveUp() again.
    void Wake();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};
