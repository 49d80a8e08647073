#pragma once
// The object registry's world lock: what the AI thread reads of the world (the rooms' object
// lists, the objects' rooms and positions, the rooms' marker lists) it reads while holding it, and
// the game thread changes those under it. The AI library has a world lock of its own; the two are
// never held by one thread at the same time.
//
// Recursive, because the registry holds it around a change that calls rooms, which take it again.
// It knows which thread holds it, so work that must not run under it (calls into the AI library)
// can wait for the release hook, which runs after each outermost unlock, the lock already free.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class WorldLock {
public:
    WorldLock() = default;
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

    // Lockable names, so std::scoped_lock and std::unique_lock take it.
    void lock()
    {
        mutex_.lock();
        Entered();
    }
    void unlock()
    {
        const bool outermost = --depth_ == 0;
        if (outermost)
            owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
        if (outermost && releaseHook_)
            releaseHook_();
    }
    bool try_lock()
    {
        if (!mutex_.try_lock())
            return false;
        Entered();
        return true;
    }

    // Whether the calling thread holds it.
    bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Set while no other thread uses the lock (its owner's construction and destruction).
    void SetReleaseHook(std::function<void()> hook) { releaseHook_ = std::move(hook); }

private:
    void Entered()
    {
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex mutex_;
    // Only the holder touches the depth.
    std::int32_t depth_ = 0;
    // Another thread reads it only to learn that it is not the holder.
    std::atomic<std::thread::id> owner_{};
    std::function<void()> releaseHook_;
};
