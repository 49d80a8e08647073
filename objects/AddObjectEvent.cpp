#include "objects/AddObjectEvent.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "objects/RemoveObjectEvent.h"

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
    const std::int32_t id = world_.AddObject(room_, std::move(object_));
    if (removalTime_ != NoRemoval)
        world_.App().GameTimeQueue().Post(removalTime_, std::make_unique<RemoveObjectEvent>(world_, id));
}
