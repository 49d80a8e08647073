#pragma once
// The loaded level as rooms, portal links and the view need it: the room templates, the rooms by
// 1-based index, the start room, every door of the level, and the objects that level actions
// address. The level description's reader builds it (and grows it).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ActiveObjectBase;
class Room;
class RoomTemplate;
class WorldContext;
class WorldDoor;

class Level {
public:
    // Rooms 1..roomCount, none made yet.
    Level(WorldContext& world, std::int32_t roomCount);
    // Rooms first (their links let go of doors and partners), then the doors, then the templates.
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    WorldContext& World() const { return *world_; }

    std::int32_t NumRooms() const { return static_cast<std::int32_t>(rooms_.size()) - 1; }
    // Null outside 1..NumRooms and for a room not made yet.
    Room* GetRoom(std::int32_t index) const;
    // Takes the room at its index; false (the room is dropped) outside 1..NumRooms.
    bool SetRoom(std::unique_ptr<Room> room);
    // Relinks every room's portals, once all rooms exist.
    void RelinkPortals();

    // The room play starts in and views start from; null for none.
    Room* StartRoom() const { return GetRoom(startRoom_); }
    void SetStartRoom(std::int32_t index) { startRoom_ = index; }

    // Each distinct room file is read once and shared by name: a name already held keeps its
    // template (rooms point to it) and the new one is dropped.
    RoomTemplate* FindTemplate(const std::string& fileName) const;
    RoomTemplate& AddTemplate(const std::string& fileName, std::unique_ptr<RoomTemplate> roomTemplate);

    // Every door of the level, whichever links hold it.
    WorldDoor& AddDoor(std::unique_ptr<WorldDoor> door);
    const std::vector<std::unique_ptr<WorldDoor>>& Doors() const { return doors_; }

    // Objects with a TargetID and level actions; not owned.
    void AddTarget(ActiveObjectBase* object);
    // False when it was not listed.
    bool RemoveTarget(ActiveObjectBase* object);
    const std::vector<ActiveObjectBase*>& Targets() const { return targets_; }

private:
    WorldContext* world_;
    std::map<std::string, std::unique_ptr<RoomTemplate>> templates_;
    std::vector<std::unique_ptr<WorldDoor>> doors_;
    // Entry 0 stays null.
    std::vector<std::unique_ptr<Room>> rooms_;
    std::int32_t startRoom_ = 0;
    std::vector<ActiveObjectBase*> targets_;
};
