#pragma once
// The check that every troop stands where its room says: its position lies over a floor of the
// room it belongs to, or within reach of one of that room's portals (a troop half way through a
// doorway). A troop found elsewhere was moved through a wall, pushed out of every room or carried
// into another room's frame; the room it belongs to then draws it in the wrong place and
// collides it with the wrong walls.
//
// Builds configured with KIV_ROOM_CHECK (the sanitizer builds) run it after every world tick and
// report each troop's first breach on the standard error.
#include "core/Vertex3.h"

#include <cstdint>
#include <string>
#include <vector>

class Level;
class Room;
class WorldObject;

struct RoomBreach {
    std::int32_t objectId = 0;
    std::int32_t room = 0;
    std::string roomName;
    Vertex3 position;
};

// How far from a portal's box a troop's position may lie while it crosses.
inline constexpr float PortalReach = 1.0f;

// Whether the point stands in the room: over one of its floors in plan (a room without floor
// regions: inside its box), or within PortalReach of one of its portals.
bool StandsInRoom(const Room& room, const Vertex3& point);

// The troops (with their object ids) that do not stand in their rooms at the time; a troop whose
// room the level lacks is a breach too.
std::vector<RoomBreach> FindRoomBreaches(const Level& level, const std::vector<WorldObject*>& troops,
                                         std::int32_t timeMs);

// The line the check reports a breach with.
std::string DescribeBreach(const RoomBreach& breach, std::int32_t timeMs);
