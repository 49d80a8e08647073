#pragma once
// The two locks that guard the rooms' navigation nets, in the one order every thread takes them:
// the nav mutex on construction, then (Enter) the world lock; the world lock goes first again.
// Under both, a room's net of the current level is looked up.
#include "aibridge/NavNode.h"
#include "world/WorldLock.h"

#include <cstdint>
#include <mutex>

class GameWorld;
class NavNet;

class RoomNetLock {
public:
    // The nav mutex only, until Enter.
    explicit RoomNetLock(NavMutex& nav) : nav_(nav) { }
    // Both locks.
    RoomNetLock(NavMutex& nav, GameWorld& world) : RoomNetLock(nav) { Enter(world); }
    RoomNetLock(const RoomNetLock&) = delete;
    RoomNetLock& operator=(const RoomNetLock&) = delete;

    // Takes the world lock as well; once only.
    void Enter(GameWorld& world);
    // The net of the room of that 1-based index; null before Enter or without such a room.
    NavNet* Find(std::int32_t room) const;

private:
    std::scoped_lock<NavMutex> nav_;
    std::unique_lock<WorldLock> world_;
    GameWorld* entered_ = nullptr;
};
