/*
 * Hands an owned object over to the world when the event runs, holding the world lock from the
 * insertion to the last follow-up. Ownership passes first, so the later steps use a plain
 * reference, and the id the world returned names the object to the AI library and to the timed
 * removal.
 */
#include "objects/AddObjectEvent.h"
#include "core/BlockTypes.h"

#include "aibridge/CAIMessage.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterDesc.h"
#include "objects/GameWorld.h"
#include "objects/RemoveObjectEvent.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "world/Room.h"
#include "world/WorldLock.h"

#include <mutex>
#include <utility>

AddObjectEvent::AddObjectEvent(GameWorld& world, std::unique_ptr<ActiveObject> object, std::int32_t room,
                               std::int32_t flags, std::int32_t aiValue, std::int32_t removalTime)
    : world_(world), object_(std::move(object)), room_(room), flags_(flags), aiValue_(aiValue),
      removalTime_(removalTime)
{
}

AddObjectEvent::~AddObjectEvent() = default;

void AddObjectEvent::Execute()
{
    if (!object_)
        return;
    // The AI thread may look the new object up once it is in the map.
    const std::scoped_lock hold(world_.GetWorldLock());
    // Taken before the move below empties object_; the object itself stays at the same address
    // under its new owner.
    ActiveObject& object = *object_;
    const std::int32_t id = world_.AddObject(room_, std::move(object_));
    object.mover.linkedObject = &object;
    object.Relight(world_, time);
    object.AfterContact(world_, time);
    world_.ObjectAdded(id, time);
    // The object may have left the world meanwhile (its own reactions, the hook).
    if (world_.FindObject(id) != &object)
        return;
    if ((flags_ & (TellAi | BecomesPlayer)) != 0 || object.targetId != 0)
        world_.SendToAi(MakeAiMessage<CreateMessage>(time, aiValue_, id, object.MakeObjInfo(time)));
    // The two branches exclude each other because TakeOverPlayer plays the ambient sound itself;
    // running both would start it twice.
    if ((flags_ & BecomesPlayer) != 0)
        TakeOverPlayer(object);
    else if (const ::Room* room = soundsRoom_ ? world_.GetRoom(room_) : nullptr)
        room->PlayAmbient(world_);
    if (removalTime_ != NoRemoval)
        world_.App().GameTimeQueue().Post(removalTime_, std::make_unique<RemoveObjectEvent>(world_, id));
}

void AddObjectEvent::TakeOverPlayer(ActiveObject& object)
{
    world_.TakeOverPlayer(object);
    if (auto* troop = object.TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(&object) : nullptr)
        troop->ShowHud();
    // Asks the object for its room instead of using room_, since the steps before may have moved
    // it.
    if (const ::Room* room = world_.GetRoom(object.RoomIndex()))
        room->PlayAmbient(world_);
}
