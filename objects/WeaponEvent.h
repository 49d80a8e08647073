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

// A command for a character's weapons, taken from another thread (keys, the AI library's orders)
// to the game thread: posted on the game-time queue, it runs at its time. PlayerId names the
// player's troop; a character without a weapon ignores it.
//
// The player's keys (From::Keys) act only on a player that is a troop and make their checks when
// they run: without a weapon the HUD says "No gun." ("Bang! No gun." for the trigger), and a dead
// player's trigger restarts the level. A slot is chosen only when the character has it, carries
// its weapon and, when the weapon's mode uses ammunition, has some left; slot 3 of the weapon in
// hand switches its mode instead. NextWeapon tries the slots after the current one's (the last
// slot holding it), wrapping, 16 at most, and chooses the first that passes.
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
        Reload,
        SelectSlot,
        NextWeapon
    };
    enum class From { Order, Keys };
    // The slot that switches the mode of its weapon when it is already in hand.
    static constexpr std::int32_t ModeSlot = 3;
    static constexpr std::int32_t NextWeaponTries = 16;

    // value: the firing mode of PullTrigger (-1: the current one), the 1-based slot of SelectSlot;
    // the others ignore it.
    WeaponCommandEvent(GameWorld& world, std::int32_t ownerId, Operation operation, std::int32_t value = -1,
                       From from = From::Order)
        : WorldEvent(world), ownerId_(ownerId), operation_(operation), mode_(value), from_(from)
    {
    }

    void Execute() override;

    std::int32_t OwnerId() const { return ownerId_; }
    Operation GetOperation() const { return operation_; }
    std::int32_t Mode() const { return mode_; }
    From Source() const { return from_; }

private:
    // The player's keys: the checks, then the operation.
    void RunKeys(GameWorld& world, ActiveObject& object);
    void Run(GameWorld& world, WeaponOwner& owner, WeaponHandler& weapon);
    // Whether the slot could be chosen now.
    static bool SlotUsable(WeaponOwner& owner, std::int32_t slot);
    // The slot NextWeapon chooses; 0 for none.
    static std::int32_t NextUsableSlot(WeaponOwner& owner);

    std::int32_t ownerId_;
    Operation operation_;
    std::int32_t mode_;
    From from_;
};

// Slot n of the owner becomes its weapon once the current one is down: the current weapon is
// lowered at timeMs and a WeaponSelectEvent posted for when its lowering animation ends. A slot
// outside the owner's, or one without a handler, changes nothing.
void SelectWeaponSlot(GameWorld& world, WeaponOwner& owner, std::int32_t slot, std::int32_t timeMs);
