/*
 * Owns named locations in append order and resolves a name to the first match's room and position,
 * leaving both outputs untouched when none matches.
 */
#include "ai/runtime/LocationList.h"

#include "ai/runtime/NpcRecord.h"

#include <utility>

void LocationList::Append(std::unique_ptr<NamedLocation> location)
{
    if (location)
        locations_.push_back(std::move(location));
}

bool LocationList::FindByName(std::string_view name, std::int32_t& room, Vertex3& position) const
{
    for (const auto& location : locations_) {
        if (location->name != name)
            continue;
        room = location->room;
        const Vertex3& at = location->position;
        // An all-zero position is treated as unset: room 12 yields (12, 1e8, 1e8), which
        // IsUnsetPoint recognises.
        if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f)
            position = Vertex3{static_cast<float>(location->room), kUnsetCoordinate, kUnsetCoordinate};
        else
            position = at;
        return true;
    }
    return false;
}
