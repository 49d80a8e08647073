#pragma once
// Periodic timers of the sound library: a callback with a user pointer, called every period
// (64-bit microseconds) once started, until stopped or released. ThreadTimerService calls every
// callback on one thread of its own; ManualTimerService calls them inside Advance, on the caller's
// thread, so tests move time by hand.
//
// A callback runs without the service's lock. Release waits for a callback of that timer that is
// running on another thread, so after Release returns its user may go; a callback must therefore
// not take a lock that a caller of Release may hold.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using TimerHandle = std::int32_t;
inline constexpr TimerHandle NoTimer = -1;
using TimerCallback = void (*)(void* user);

class TimerService {
public:
    // More timers than this at once: Register answers NoTimer.
    static constexpr std::size_t MaxTimers = 16;

    virtual ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // A stopped timer with no user and no period; NoTimer when the table is full or the callback
    // is null.
    TimerHandle Register(TimerCallback callback);
    void SetUser(TimerHandle timer, void* user);
    // The next call comes one period after this; a period of 0 or less never fires.
    void SetPeriod(TimerHandle timer, std::int64_t microseconds);
    // The first call comes one period from now.
    void Start(TimerHandle timer);
    void Stop(TimerHandle timer);
    void Release(TimerHandle timer);
    // Every timer, as at shutdown.
    void ReleaseAll();

protected:
    TimerService() = default;

    // The service's clock in microseconds.
    virtual std::int64_t NowUs() const = 0;
    // A timer was registered or its schedule changed (the lock is held); the thread service makes
    // its thread or wakes it to look again.
    virtual void Changed() { }
    // Calls every timer due at or before now, earliest first, each once; the lock is given up
    // around each call.
    void FireDue(std::unique_lock<std::mutex>& lock, std::int64_t now);
    // The earliest due time of a started timer; the lock is held.
    std::optional<std::int64_t> NextDue() const;

    mutable std::mutex lock_;
    std::condition_variable changed_;

private:
    struct Timer {
        bool used = false;
        bool running = false;
        TimerCallback callback = nullptr;
        void* user = nullptr;
        std::int64_t periodUs = 0;
        std::int64_t dueUs = 0;
    };

    Timer* Find(TimerHandle timer);
    void ReleaseLocked(std::unique_lock<std::mutex>& lock, TimerHandle timer);

    std::vector<Timer> timers_ = std::vector<Timer>(MaxTimers);
    TimerHandle dispatching_ = NoTimer;
    std::thread::id dispatchThread_;
};

// Calls the timers on one thread of its own, made when the first timer is registered.
class ThreadTimerService : public TimerService {
public:
    ThreadTimerService();
    ~ThreadTimerService() override;

protected:
    std::int64_t NowUs() const override;
    void Changed() override;

private:
    void Run();

    std::chrono::steady_clock::time_point origin_;
    bool quit_ = false;
    std::thread thread_;
};

// Time moves only when a test says so.
class ManualTimerService : public TimerService {
public:
    ManualTimerService() = default;

    // Moves the clock forward, calling each timer that falls due on the way at its due time.
    void Advance(std::int64_t microseconds);
    std::int64_t Now() const;

protected:
    std::int64_t NowUs() const override { return now_; }

private:
    std::int64_t now_ = 0;
};
