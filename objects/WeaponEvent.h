#pragma once
// The timed work of weapons: the end of a weapon animation, a delayed launch and the change of a
// character's weapon. Each names its weapon by the character's object id and the 1-based slot,
// never by pointer, and does nothing once the character has left the world or the slot is empty.
#include "objects/WorldEvent.h"

#include <cstdint>

class WeaponHandler;
class WeaponOwner;

class WeaponEvent : public WorldEvent {
public:
    std::int32_t OwnerId() const { return ownerId_; }
    std::int32_t Slot() const { return slot_; }

protected:
    WeaponEvent(GameWorld& world, std::int32_t ownerId, std::int32_t slot)
        : WorldEvent(world), ownerId_(ownerId), slot_(slot)
    {
    }

    // act(owner, handler of the slot), under the world lock, while both exist.
    template <class Act> void WithWeapon(Act&& act) const
    {
        WithTarget(ownerId_, [&](GameWorld&, ActiveObject& object) {
            WeaponOwner* owner = OwnerOf(object);
            if (WeaponHandler* handler = owner ? HandlerOf(*owner) : nullptr)
                act(*owner, *handler);
        });
    }

private:
    static WeaponOwner* OwnerOf(ActiveObject& object);
    WeaponHandler* HandlerOf(WeaponOwner& owner) const;

    std::int32_t ownerId_;
    std::int32_t slot_;
};

// The animation of the weapon's state may have ended: the machine moves on.
class WeaponStateEvent final : public WeaponEvent {
public:
    WeaponStateEvent(GameWorld& world, std::int32_t ownerId, std::int32_t slot) : WeaponEvent(world, ownerId, slot) { }

    void Execute() override;
};

// One launch of a shot fired earlier, after its delay.
class WeaponLaunchEvent final : public WeaponEvent {
public:
    WeaponLaunchEvent(GameWorld& world, std::int32_t ownerId, std::int32_t slot, std::int32_t launch)
        : WeaponEvent(world, ownerId, slot), launch_(launch)
    {
    }

    void Execute() override;
    std::int32_t Launch() const { return launch_; }

private:
    std::int32_t launch_;
};

// The slot's weapon becomes the character's current one, lowered, and is lifted.
class WeaponSelectEvent final : public WeaponEvent {
public:
    WeaponSelectEvent(GameWorld& world, std::int32_t ownerId, std::int32_t slot) : WeaponEvent(world, ownerId, slot) { }

    void Execute() override;
};

// A command for a character's current weapon, taken from another thread (keys, the AI library's
// orders) to the game thread: posted on the game-time queue, it runs at its time. PlayerId names
// the player's troop; a character without a weapon ignores it.
class WeaponCommandEvent final : public WorldEvent {
public:
    enum Operation : std::int32_t {
        PullTrigger = 1,
        ReleaseTrigger,
        StartBlock,
        StopBlock,
        Lift,
        Lower,
        NextMode,
        PriorMode,
        Reload
    };

    // mode is the firing mode of PullTrigger (-1: the current one); the others ignore it.
    WeaponCommandEvent(GameWorld& world, std::int32_t ownerId, Operation operation, std::int32_t mode = -1)
        : WorldEvent(world), ownerId_(ownerId), operation_(operation), mode_(mode)
    {
    }

    void Execute() override;

    std::int32_t OwnerId() const { return ownerId_; }
    Operation GetOperation() const { return operation_; }
    std::int32_t Mode() const { return mode_; }

private:
    std::int32_t ownerId_;
    Operation operation_;
    std::int32_t mode_;
};

// Slot n of the owner becomes its weapon once the current one is down: the current weapon is
// lowered at timeMs and a WeaponSelectEvent posted for when its lowering animation ends. A slot
// outside the owner's, or one without a handler, changes nothing.
void SelectWeaponSlot(GameWorld& world, WeaponOwner& owner, std::int32_t slot, std::int32_t timeMs);
