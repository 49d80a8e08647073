#pragma once
// The two locks that guard the rooms' navigation nets, in the one order every thread takes them:
// the nav mutex on construction, then (Enter) the world lock; the world lock goes first again.
// Under both, a room's net of the current level is looked up. Without an AI library bound there is
// no nav mutex (null): no other thread walks the nets, and the world lock alone is taken.
#include "aibridge/NavNode.h"
#include "world/WorldLock.h"

#include <cstdint>
#include <mutex>

class GameWorld;
class NavNet;

class RoomNetLock {
public:
    // The nav mutex only, until Enter.
    explicit RoomNetLock(NavMutex* nav)
        : nav_(nav ? std::unique_lock<NavMutex>(*nav) : std::unique_lock<NavMutex>()) { }
    explicit RoomNetLock(NavMutex& nav) : RoomNetLock(&nav) { }
    // Both locks.
    RoomNetLock(NavMutex* nav, GameWorld& world) : RoomNetLock(nav) { Enter(world); }
    RoomNetLock(NavMutex& nav, GameWorld& world) : RoomNetLock(&nav, world) { }
    RoomNetLock(const RoomNetLock&) = delete;
    RoomNetLock& operator=(const RoomNetLock&) = delete;

    // Takes the world lock as well; once only.
    void Enter(GameWorld& world);
    // The net of the room of that 1-based index; null before Enter or without such a room.
    NavNet* Find(std::int32_t room) const;

private:
    std::unique_lock<NavMutex> nav_;
    std::unique_lock<WorldLock> world_;
    GameWorld* entered_ = nullptr;
};
