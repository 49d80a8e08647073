/*
 * Finds troops standing outside the room they are recorded in and words a message for each.
 * FindRoomBreaches looks up each troop's room and asks StandsInRoom, and DescribeBreach turns one
 * result into text; no troop or room is changed.
 */
#include "world/RoomCheck.h"

#include "core/BBox.h"
#include "core/TextFormat.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldObject.h"

bool StandsInRoom(const Room& room, const Vertex3& point)
{
    const RoomTemplate& shape = room.GetTemplate();
    if (shape.floorRegions.empty()) {
        // A room without floors (one made in code) holds what its box holds.
        const BBox box = shape.GetBBox();
        // A full box is taken to hold any point.
        if (box.full || box.Contains(point))
            return true;
    } else if (!shape.FloorHeightsAt(point).empty()) {
        return true;
    }
    // A cube reaching PortalReach each way, so a troop in a doorway, off the room's floors, still
    // counts as inside.
    const BBox near(point - Vertex3{PortalReach, PortalReach, PortalReach},
                    point + Vertex3{PortalReach, PortalReach, PortalReach});
    return room.PortalInBox(near) != 0;
}

std::vector<RoomBreach> FindRoomBreaches(const Level& level, const std::vector<WorldObject*>& troops,
                                         std::int32_t timeMs)
{
    std::vector<RoomBreach> breaches;
    for (const WorldObject* troop : troops) {
        const Vertex3 position = troop->GetPosition(timeMs);
        const Room* room = level.GetRoom(troop->RoomIndex());
        // A room number that finds no room is a breach too, reported with an empty name.
        if (room && StandsInRoom(*room, position))
            continue;
        breaches.push_back({troop->objectId, troop->RoomIndex(), room ? room->name : std::string(), position});
    }
    return breaches;
}

std::string DescribeBreach(const RoomBreach& breach, std::int32_t timeMs)
{
    return FormatText("kiv: troop %d stands outside its room %d (%s) at (%g, %g, %g), game time %d ms", breach.objectId,
                      breach.room, breach.roomName.c_str(), breach.position.x, breach.position.y, breach.position.z,
                      timeMs);
}
