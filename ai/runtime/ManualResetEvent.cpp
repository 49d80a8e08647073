/*
 * One mutex guards the flag; Set and Wake notify every waiter, which then rechecks the flag and
 * its giveUp.
 */
#include "ai/runtime/ManualResetEvent.h"

void ManualResetEvent::Set()
{
    {
        const std::scoped_lock hold(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::Reset()
{
    const std::scoped_lock hold(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const
{
    const std::scoped_lock hold(mutex_);
    return set_;
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The mutex is held while giveUp runs, so calling this event from it would deadlock.
    changed_.wait_for(lock, timeout, [&] { return set_ || (giveUp && giveUp()); });
    // Returns the flag, not the wait's result, which giveUp can also make true.
    return set_;
}

void ManualResetEvent::Wake()
{
    {
        // Taken so a waiter between its question and its sleep cannot miss the wake.
        const std::scoped_lock hold(mutex_);
    }
    changed_.notify_all();
}
