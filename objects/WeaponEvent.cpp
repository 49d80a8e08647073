/*
 * Carries out timed weapon actions on whatever object owns the weapon. Animation ends and launches
 * go straight to the handler in the event's slot, while commands act on the owner's current
 * weapon. Commands from the keys pass through RunKeys first, which deals with a dead player, empty
 * hands and slot choice before handing the rest to Run. Changing weapons takes two steps:
 * SelectWeaponSlot lowers the old one and posts a WeaponSelectEvent, which lifts the new one.
 */
#include "objects/WeaponEvent.h"

#include "core/AppContext.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/Troop.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponHandler.h"
#include "objects/WeaponOwner.h"

#include <memory>

WeaponOwner* WeaponEvent::OwnerOf(ActiveObject& object)
{
    return dynamic_cast<WeaponOwner*>(&object);
}

WeaponHandler* WeaponEvent::HandlerOf(WeaponOwner& owner) const
{
    // Slots count from 1, and the number is checked when the event runs, since it was stored
    // earlier.
    if (slot_ < 1 || slot_ > owner.WeaponSlotCount())
        return nullptr;
    return owner.WeaponSlot(slot_);
}

void WeaponStateEvent::Execute()
{
    WithWeapon([this](WeaponOwner&, WeaponHandler& handler) { handler.OnAnimEnd(time); });
}

void WeaponLaunchEvent::Execute()
{
    WithWeapon([this](WeaponOwner&, WeaponHandler& handler) { handler.FireLaunch(time, launch_); });
}

void WeaponSelectEvent::Execute()
{
    WithWeapon([this](WeaponOwner& owner, WeaponHandler& handler) {
        owner.SetCurrentWeapon(Slot());
        // Forced to Lowered so that Lift starts from there, whatever state the weapon was left in.
        handler.SetState(WeaponHandler::Lowered, time);
        handler.Lift(time);
    });
}

void WeaponCommandEvent::Execute()
{
    WithTarget(ownerId_, [this](GameWorld& world, ActiveObject& object) {
        if (from_ == From::Keys) {
            RunKeys(world, object);
            return;
        }
        auto* owner = dynamic_cast<WeaponOwner*>(&object);
        if (WeaponHandler* weapon = owner ? owner->CurrentWeapon() : nullptr)
            Run(world, *owner, *weapon);
    });
}

void WeaponCommandEvent::RunKeys(GameWorld& world, ActiveObject& object)
{
    auto* troop = dynamic_cast<Troop*>(&object);
    if (!troop)
        return;
    WeaponHandler* weapon = troop->CurrentWeapon();
    switch (operation_) {
    // For this operation mode_ holds a slot number. Choosing ModeSlot while its weapon is already
    // in hand steps to that weapon's next mode instead.
    case SelectSlot:
        if (mode_ == ModeSlot && weapon && mode_ <= troop->WeaponSlotCount() && troop->WeaponSlot(mode_) == weapon)
            weapon->NextMode(time);
        else if (SlotUsable(*troop, mode_))
            SelectWeaponSlot(world, *troop, mode_, time);
        return;
    case NextWeapon:
        if (const std::int32_t slot = NextUsableSlot(*troop))
            SelectWeaponSlot(world, *troop, slot, time);
        return;
    case PullTrigger:
        // Only Dead restarts the level; while the troop is still Dying the trigger is handled as
        // usual.
        if (troop->Condition() == CharacterInfo::Dead) {
            world.RestartLevel();
            return;
        }
        if (!weapon) {
            world.ShowMessage("Bang! No gun.", ElementMessageColour, -1);
            return;
        }
        break;
    // Without a weapon these end silently, unlike the trigger pull and the remaining commands,
    // which show a message.
    case ReleaseTrigger:
    case StartBlock:
    case StopBlock:
        if (!weapon)
            return;
        break;
    default:
        if (!weapon) {
            world.ShowMessage("No gun.", ElementMessageColour, -1);
            return;
        }
        break;
    }
    Run(world, *troop, *weapon);
}

// The meaning of mode_ depends on the operation: a firing mode for PullTrigger, a slot for
// SelectSlot.
void WeaponCommandEvent::Run(GameWorld& world, WeaponOwner& owner, WeaponHandler& weapon)
{
    switch (operation_) {
    case PullTrigger:
        weapon.PullTrigger(time, mode_);
        break;
    case ReleaseTrigger:
        weapon.ReleaseTrigger();
        break;
    case StartBlock:
        weapon.StartBlock(time);
        break;
    case StopBlock:
        weapon.StopBlock();
        break;
    case Lift:
        weapon.Lift(time);
        break;
    case Lower:
        weapon.Lower(time);
        break;
    case NextMode:
        weapon.NextMode(time);
        break;
    case PriorMode:
        weapon.PriorMode(time);
        break;
    case Reload:
        weapon.Reload(time);
        break;
    case SelectSlot:
        SelectWeaponSlot(world, owner, mode_, time);
        break;
    case NextWeapon:
        if (const std::int32_t slot = NextUsableSlot(owner))
            SelectWeaponSlot(world, owner, slot, time);
        break;
    }
}

bool WeaponCommandEvent::SlotUsable(WeaponOwner& owner, std::int32_t slot)
{
    if (slot < 1 || slot > owner.WeaponSlotCount())
        return false;
    const WeaponHandler* weapon = owner.WeaponSlot(slot);
    if (!weapon || !weapon->hasWeapon)
        return false;
    const std::int32_t type = weapon->GetAmmoType();
    // A type below 1 uses no ammunition, so the weapon is usable without looking at the stock.
    if (type < 1)
        return true;
    const float* left = owner.AmmoAmount(type);
    // A type the owner keeps no amount for counts as empty.
    return left && *left > 0.0f;
}

std::int32_t WeaponCommandEvent::NextUsableSlot(WeaponOwner& owner)
{
    const std::int32_t count = owner.WeaponSlotCount();
    if (count < 1)
        return 0;
    const WeaponHandler* current = owner.CurrentWeapon();
    // With no current weapon the slot stays 1, so the search below begins at slot 2 when there is
    // one.
    std::int32_t slot = 1;
    for (std::int32_t i = 1; current && i <= count; ++i) {
        if (owner.WeaponSlot(i) == current)
            slot = i;
    }
    // Steps before testing and wraps at the end: with three slots and slot 3 current, it tries 1,
    // then 2, then 3 again, as far as NextWeaponTries allows. A result of 0 means no usable slot
    // was met.
    for (std::int32_t tries = 0; tries < NextWeaponTries; ++tries) {
        slot = slot >= count ? 1 : slot + 1;
        if (SlotUsable(owner, slot))
            return slot;
    }
    return 0;
}

void SelectWeaponSlot(GameWorld& world, WeaponOwner& owner, std::int32_t slot, std::int32_t timeMs)
{
    // Checked before anything is lowered, so a bad or empty slot leaves the current weapon up.
    // Ammunition is not tested here; callers that care use SlotUsable.
    if (slot < 1 || slot > owner.WeaponSlotCount() || !owner.WeaponSlot(slot))
        return;
    std::int32_t lowering = 0;
    if (WeaponHandler* current = owner.CurrentWeapon()) {
        current->Lower(timeMs);
        // animCode is read after Lower, so the length is that of the animation Lower left running.
        if (const WeaponDesc* description = current->Description())
            lowering = description->GetAnimLength(current->animCode);
    }
    // The new weapon waits for the old one to go down: lowering for 400 ms from time 1000 selects
    // it at 1400. With no weapon in hand the event is due at timeMs itself.
    world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, lowering),
                                     std::make_unique<WeaponSelectEvent>(world, owner.Body().objectId, slot));
}
