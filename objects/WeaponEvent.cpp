#include "objects/WeaponEvent.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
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
        handler.SetState(WeaponHandler::Lowered, time);
        handler.Lift(time);
    });
}

void WeaponCommandEvent::Execute()
{
    WithTarget(ownerId_, [this](GameWorld&, ActiveObject& object) {
        auto* owner = dynamic_cast<WeaponOwner*>(&object);
        WeaponHandler* weapon = owner ? owner->CurrentWeapon() : nullptr;
        if (!weapon)
            return;
        switch (operation_) {
        case PullTrigger:
            weapon->PullTrigger(time, mode_);
            break;
        case ReleaseTrigger:
            weapon->ReleaseTrigger();
            break;
        case StartBlock:
            weapon->StartBlock(time);
            break;
        case StopBlock:
            weapon->StopBlock();
            break;
        case Lift:
            weapon->Lift(time);
            break;
        case Lower:
            weapon->Lower(time);
            break;
        case NextMode:
            weapon->NextMode(time);
            break;
        case PriorMode:
            weapon->PriorMode(time);
            break;
        case Reload:
            weapon->Reload(time);
            break;
        }
    });
}

void SelectWeaponSlot(GameWorld& world, WeaponOwner& owner, std::int32_t slot, std::int32_t timeMs)
{
    if (slot < 1 || slot > owner.WeaponSlotCount() || !owner.WeaponSlot(slot))
        return;
    std::int32_t lowering = 0;
    if (WeaponHandler* current = owner.CurrentWeapon()) {
        current->Lower(timeMs);
        if (const WeaponDesc* description = current->Description())
            lowering = description->GetAnimLength(current->animCode);
    }
    world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, lowering),
                                     std::make_unique<WeaponSelectEvent>(world, owner.Body().objectId, slot));
}
