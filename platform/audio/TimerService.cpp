/*
 * Keeps a fixed table of periodic timers and calls the due ones with the table's lock given up. A
 * handle is the index of a slot in that table. Both services share one path: NextDue finds the
 * earliest due time, then FireDue calls what is due, either from a worker thread's loop or from
 * inside Advance. One mutex guards the table, and one condition variable both wakes the worker and
 * tells a waiting Release that a callback has returned.
 */
#include "platform/audio/TimerService.h"

#include <algorithm>

TimerService::~TimerService() = default;

TimerService::Timer* TimerService::Find(TimerHandle timer)
{
    if (timer < 0 || static_cast<std::size_t>(timer) >= timers_.size() || !timers_[timer].used)
        return nullptr;
    return &timers_[timer];
}

TimerHandle TimerService::Register(TimerCallback callback)
{
    if (!callback)
        return NoTimer;
    std::unique_lock lock(lock_);
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (!timers_[i].used) {
            // The period is 0 here, so a Start without a SetPeriod fires nothing. The slot's index
            // is the handle, and a released slot's number is handed out again.
            timers_[i] = Timer{true, false, callback, nullptr, 0, 0};
            Changed();
            return static_cast<TimerHandle>(i);
        }
    }
    return NoTimer;
}

void TimerService::SetUser(TimerHandle timer, void* user)
{
    std::unique_lock lock(lock_);
    if (Timer* t = Find(timer))
        t->user = user;
}

void TimerService::SetPeriod(TimerHandle timer, std::int64_t microseconds)
{
    std::unique_lock lock(lock_);
    if (Timer* t = Find(timer)) {
        t->periodUs = microseconds;
        t->dueUs = NowUs() + microseconds;
        Changed();
    }
}

void TimerService::Start(TimerHandle timer)
{
    std::unique_lock lock(lock_);
    if (Timer* t = Find(timer)) {
        t->running = true;
        t->dueUs = NowUs() + t->periodUs;
        Changed();
    }
}

// Does not wait for a callback in progress. The worker is not woken either: it wakes at the old
// due time, looks again and finds this timer no longer counts.
void TimerService::Stop(TimerHandle timer)
{
    std::unique_lock lock(lock_);
    if (Timer* t = Find(timer))
        t->running = false;
}

void TimerService::ReleaseLocked(std::unique_lock<std::mutex>& lock, TimerHandle timer)
{
    Timer* t = Find(timer);
    if (!t)
        return;
    // No further call starts; one in progress on another thread still uses the user (the
    // callback itself may release).
    t->running = false;
    // The wait gives up the lock so the callback's thread can finish and clear dispatching_. The
    // thread test lets a callback release its own timer, which would otherwise wait for itself
    // forever.
    changed_.wait(lock, [&] { return dispatching_ != timer || dispatchThread_ == std::this_thread::get_id(); });
    timers_[timer] = Timer();
}

void TimerService::Release(TimerHandle timer)
{
    std::unique_lock lock(lock_);
    ReleaseLocked(lock, timer);
}

void TimerService::ReleaseAll()
{
    std::unique_lock lock(lock_);
    for (std::size_t i = 0; i < timers_.size(); ++i)
        ReleaseLocked(lock, static_cast<TimerHandle>(i));
}

std::optional<std::int64_t> TimerService::NextDue() const
{
    std::optional<std::int64_t> next;
    for (const Timer& t : timers_) {
        if (t.used && t.running && t.periodUs > 0 && (!next || t.dueUs < *next))
            next = t.dueUs;
    }
    return next;
}

void TimerService::FireDue(std::unique_lock<std::mutex>& lock, std::int64_t now)
{
    for (;;) {
        std::size_t due = timers_.size();
        for (std::size_t i = 0; i < timers_.size(); ++i) {
            const Timer& t = timers_[i];
            if (t.used && t.running && t.periodUs > 0 && t.dueUs <= now &&
                (due == timers_.size() || t.dueUs < timers_[due].dueUs))
                due = i;
        }
        if (due == timers_.size())
            return;
        // With due time 100, period 10 and now 135, the next due time is max(110, 136) = 136. It
        // lies past now, so this pass cannot pick the timer again and the loop comes to an end.
        Timer& t = timers_[due];
        // A late wake-up fires once and keeps the rhythm from now on.
        t.dueUs = std::max(t.dueUs + t.periodUs, now + 1);
        // Copied before the lock goes, since the callback may release this timer and so reset the
        // slot.
        const TimerCallback callback = t.callback;
        void* const user = t.user;
        dispatching_ = static_cast<TimerHandle>(due);
        dispatchThread_ = std::this_thread::get_id();
        lock.unlock();
        callback(user);
        lock.lock();
        dispatching_ = NoTimer;
        changed_.notify_all();
    }
}

ThreadTimerService::ThreadTimerService() : origin_(std::chrono::steady_clock::now())
{
}

ThreadTimerService::~ThreadTimerService()
{
    {
        // Set under the lock, so Run cannot miss it between testing quit_ and starting to wait.
        // The join comes after the lock is given up, as Run needs it to leave its loop.
        std::unique_lock lock(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::int64_t ThreadTimerService::NowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_).count();
}

void ThreadTimerService::Changed()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
    changed_.notify_all();
}

void ThreadTimerService::Run()
{
    std::unique_lock lock(lock_);
    while (!quit_) {
        const std::optional<std::int64_t> next = NextDue();
        if (!next) {
            changed_.wait(lock);
            continue;
        }
        const std::int64_t now = NowUs();
        if (*next > now) {
            changed_.wait_until(lock, origin_ + std::chrono::microseconds(*next));
            continue;
        }
        FireDue(lock, now);
    }
}

void ManualTimerService::Advance(std::int64_t microseconds)
{
    std::unique_lock lock(lock_);
    const std::int64_t target = now_ + std::max<std::int64_t>(0, microseconds);
    for (;;) {
        const std::optional<std::int64_t> next = NextDue();
        if (!next || *next > target)
            break;
        // A timer of period 10 started at 0 fires at 10 and 20 under Advance(25); the clock then
        // rests at 25 with the next call due at 30.
        now_ = std::max(now_, *next);
        FireDue(lock, now_);
    }
    now_ = target;
}

std::int64_t ManualTimerService::Now() const
{
    std::unique_lock lock(lock_);
    return now_;
}
