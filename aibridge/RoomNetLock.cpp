/*
 * Takes the world lock and only then records the world, so that Find yields a net only while that
 * lock is held.
 */
#include "aibridge/RoomNetLock.h"

#include "objects/GameWorld.h"
#include "world/Room.h"

#include <cassert>

void RoomNetLock::Enter(GameWorld& world)
{
    assert(!entered_);
    world_ = std::unique_lock<WorldLock>(world.GetWorldLock());
    entered_ = &world;
}

NavNet* RoomNetLock::Find(std::int32_t room) const
{
    Room* found = entered_ ? entered_->GetRoom(room) : nullptr;
    return found ? &found->GetNavNet() : nullptr;
}
