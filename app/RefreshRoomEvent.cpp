#include "app/RefreshRoomEvent.h"

#include "app/CommandHost.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldLock.h"

#include <mutex>

void RefreshRoomEvent::Execute()
{
    GameWorld& world = host_.CommandWorld();
    const std::scoped_lock hold(world.GetWorldLock());
    const ActiveObject* player = world.PlayerObject();
    Room* room = player ? world.GetRoom(player->RoomIndex()) : nullptr;
    Level* level = world.CurrentLevel();
    if (!room || !level)
        return;
    for (WorldObject* object : room->Objects()) {
        if (auto* active = dynamic_cast<ActiveObject*>(object)) {
            active->collisionCache.box = BBox();
            active->collisionCache.Reset();
        }
    }
    // A copy: the reload deletes the template that holds the name.
    const std::string name = room->GetTemplate().fileName;
    Renderer* renderer = host_.RoomRenderer();
    level->ReloadRoomTemplate(name, TypeRegistry::Instance(), renderer);
    if (renderer) {
        room->GetTemplate().Light(*renderer, nullptr);
        room->GetTemplate().UploadResources(*renderer);
    }
}
