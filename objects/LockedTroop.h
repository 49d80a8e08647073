#pragma once
// A troop named by id, looked up under the world lock, which it holds for its own scope: what an
// event or an AI order does to a troop it does while no other thread changes or removes it. A troop
// that has gone, or an object that is no troop, is found as nothing.
#include "objects/GameWorld.h"
#include "world/WorldLock.h"

#include <cstdint>
#include <mutex>

class Troop;

// The troop of that id while it is in the world; null otherwise. The caller holds the world lock.
Troop* FindTroop(GameWorld& world, std::int32_t troopId);

class LockedTroop {
public:
    LockedTroop(GameWorld& world, std::int32_t troopId) : hold_(world.GetWorldLock()), troop_(FindTroop(world, troopId))
    {
    }
    LockedTroop(const LockedTroop&) = delete;
    LockedTroop& operator=(const LockedTroop&) = delete;

    explicit operator bool() const { return troop_ != nullptr; }
    Troop& operator*() const { return *troop_; }
    Troop* operator->() const { return troop_; }

private:
    std::scoped_lock<WorldLock> hold_;
    Troop* troop_;
};

// act(world, troop) under the world lock for the troop of that id; nothing without a world or
// while no troop of that id is in it.
template <class Act> void WithTroop(GameWorld* world, std::int32_t troopId, Act&& act)
{
    if (!world)
        return;
    if (const LockedTroop troop{*world, troopId})
        act(*world, *troop);
}
