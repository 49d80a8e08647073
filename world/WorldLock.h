#pragma once
// The object registry's world lock: what the AI thread reads of the world (the rooms' object
// lists, the objects' rooms and positions, the rooms' marker lists) it reads while holding it, and
// the game thread changes those under it. The AI library has a world lock of its own; the two are
// never held by one thread at the same time.
//
// Recursive, because the registry holds it around a change that calls rooms, which take it again.
#include <mutex>

class WorldLock {
public:
    WorldLock() = default;
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

    // Lockable names, so std::scoped_lock and std::unique_lock take it.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};
