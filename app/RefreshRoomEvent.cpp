#include "app/RefreshRoomEvent.h"

#include "aibridge/RoomNetLock.h"
#include "app/CommandHost.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"

void RefreshRoomEvent::Execute()
{
    GameWorld& world = host_.CommandWorld();
    // The nets' portal nodes and the AI's placements reach the template: the nav mutex first.
    const RoomNetLock nets(host_.NavLock(), world);
    const ActiveObject* player = world.PlayerObject();
    Room* room = player ? world.GetRoom(player->RoomIndex()) : nullptr;
    Level* level = world.CurrentLevel();
    if (!room || !level)
        return;
    // Every room: a cache may hold triangles of the old meshes from a room sharing the file or
    // from a sweep through a portal into it.
    for (std::int32_t index = 1; index <= level->NumRooms(); ++index) {
        const Room* each = level->GetRoom(index);
        if (!each)
            continue;
        for (WorldObject* object : each->Objects()) {
            if (auto* active = dynamic_cast<ActiveObject*>(object)) {
                active->collisionCache.box = BBox();
                active->collisionCache.Reset();
                active->contactDrawable = nullptr;
            }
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
