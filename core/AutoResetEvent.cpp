/*
 * A mutex guards one flag, raised by Set and lowered by a successful Wait, so Sets with no Wait
 * between them count once.
 */
#include "core/AutoResetEvent.h"

#include <chrono>

bool AutoResetEvent::Wait(std::int32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (!signalled_ && timeoutMs > 0) {
        // The predicate keeps the thread waiting after a spurious wake-up or when another caller
        // took the flag first.
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
    }
    if (!signalled_) {
        return false;
    }
    signalled_ = false;
    return true;
}

void AutoResetEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}
