#pragma once
// The lock under which AI code runs: the AI thread holds it while it handles a message, and every
// other thread while it runs AI code (a message received, a timed callback), so the records the
// two sides share are never touched by both at once. It is recursive, because the game may call
// back into the AI from inside a call the AI made, and a thread that must wait for another one
// (the game's flush, the mission-end hand-shake) lets it go for the wait, every level at once.
#include <atomic>
#include <mutex>
#include <thread>

class EntryMutex {
public:
    EntryMutex() = default;
    EntryMutex(const EntryMutex&) = delete;
    EntryMutex& operator=(const EntryMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Lets go for its life, whatever the depth this thread holds; takes it back at that depth.
    class Released {
    public:
        explicit Released(EntryMutex& mutex);
        ~Released();
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;

    private:
        EntryMutex& mutex_;
        int depth_ = 0;
    };

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    // Only the owner reads or writes it.
    int depth_ = 0;
};
