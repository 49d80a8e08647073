#include "world/Level.h"

#include "core/GameObject.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldDoor.h"

#include <algorithm>

Level::Level(WorldContext& world, std::int32_t roomCount)
    : world_(&world), rooms_(static_cast<std::size_t>(std::max(roomCount, 0)) + 1)
{
}

Level::~Level()
{
    // Links may lead one way only; with every partner forgotten first, no link outlives one that
    // points to it.
    for (const auto& room : rooms_) {
        for (std::int32_t id = 1; room && id <= room->MaxPortalId(); ++id) {
            if (PortalLink* link = room->GetPortal(id))
                link->partner = nullptr;
        }
    }
    rooms_.clear();
}

Room* Level::GetRoom(std::int32_t index) const
{
    if (index < 1 || index > NumRooms())
        return nullptr;
    return rooms_[static_cast<std::size_t>(index)].get();
}

bool Level::SetRoom(std::unique_ptr<Room> room)
{
    const std::int32_t index = room->Index();
    if (index < 1 || index > NumRooms())
        return false;
    rooms_[static_cast<std::size_t>(index)] = std::move(room);
    return true;
}

void Level::RelinkPortals()
{
    for (const auto& room : rooms_) {
        if (room)
            room->RelinkPortals(*this);
    }
}

RoomTemplate* Level::FindTemplate(const std::string& fileName) const
{
    const auto found = templates_.find(fileName);
    return found == templates_.end() ? nullptr : found->second.get();
}

RoomTemplate& Level::AddTemplate(const std::string& fileName, std::unique_ptr<RoomTemplate> roomTemplate)
{
    auto& slot = templates_[fileName];
    if (!slot)
        slot = std::move(roomTemplate);
    return *slot;
}

WorldDoor& Level::AddDoor(std::unique_ptr<WorldDoor> door)
{
    doors_.push_back(std::move(door));
    return *doors_.back();
}

void Level::AddTarget(ActiveObjectBase* object)
{
    targets_.push_back(object);
}

bool Level::RemoveTarget(ActiveObjectBase* object)
{
    const auto found = std::ranges::find(targets_, object);
    if (found == targets_.end())
        return false;
    targets_.erase(found);
    return true;
}
