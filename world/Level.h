#pragma once
// One loaded level: the room templates (each room file read once and shared), the rooms by 1-based
// index, the start room, every door of the level, the level's settings from its description, its
// objectives and the objects that level actions address, the count-down that restarts it and the
// won flag that picks its after-level briefing.
//
// The loader builds it on the loading thread (Load, or the one-room constructor) and hands it to the
// application only once it is complete; from then on the game thread alone uses it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ActiveObjectBase;
class IniFile;
class InputStream;
class LevelObjectives;
class Renderer;
class Room;
class RoomTemplate;
class TypeRegistry;
class WorldContext;
class WorldDoor;

class Level {
public:
    static constexpr std::int32_t DefaultSong = 3;
    static constexpr std::int32_t DefaultCountDown = 2000000;

    // Rooms 1..roomCount, none made yet; no objectives. For builders that add rooms themselves.
    Level(WorldContext& world, std::int32_t roomCount);
    // A level of exactly one room (index 1, the start room) from a room file; no objectives.
    Level(WorldContext& world, std::unique_ptr<RoomTemplate> roomTemplate, const std::string& fileName);
    // Rooms first (their links let go of doors and partners), then the doors, then the templates.
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // From a level description read from the stream: its settings, every room of sections
    // "Room1".."Room<NumRooms>" with its template (looked up in the application's archives, then on
    // disk, read through the registry), the portal links, then the objectives from the statistics
    // file (statsName with the extension "KAF", read from disk). fileName is the level's own name.
    // Errors: fileName and ": Missing template name in level ini.", the room file's name and
    // ": Not a kiv room file." or the room reader's text, "Can't open file for input: " and a name,
    // and those of the other readers; nothing of the level is left then.
    static std::unique_ptr<Level> Load(InputStream& stream, WorldContext& world, const TypeRegistry& registry,
                                       const std::string& fileName, const std::string& statsName);

    WorldContext& World() const { return *world_; }

    // The entries of a room's section of a placement file ("LOB") number at most this.
    static constexpr std::int32_t MaxPlacements = 4096;
    // The placement file's sections "Room1".."Room<roomCount>": each entry with a Type is handed to
    // the world's PlaceObject, standing at its Anchor of the room's template, or else at its Pos
    // ("x y z heading-in-degrees"). An unknown anchor, a missing Pos or one with a number that is
    // not finite places nothing. An ObjCount above MaxPlacements is a KivError naming fileName.
    // Errors of PlaceObject pass unchanged.
    void PlaceObjects(const IniFile& file, const std::string& fileName, std::int32_t roomCount);

    std::int32_t NumRooms() const { return static_cast<std::int32_t>(rooms_.size()) - 1; }
    // Null outside 1..NumRooms and for a room not made yet.
    Room* GetRoom(std::int32_t index) const;
    // Takes the room at its index; false (the room is dropped) outside 1..NumRooms.
    bool SetRoom(std::unique_ptr<Room> room);
    // Relinks every room's portals, once all rooms exist.
    void RelinkPortals();

    // The room play starts in and views start from; null when StartRoom names no room.
    Room* StartRoom() const { return GetRoom(startRoom_); }
    void SetStartRoom(std::int32_t index) { startRoom_ = index; }

    // Each distinct room file is read once and shared by name: a name already held keeps its
    // template (rooms point to it) and the new one is dropped.
    RoomTemplate* FindTemplate(const std::string& fileName) const;
    RoomTemplate& AddTemplate(const std::string& fileName, std::unique_ptr<RoomTemplate> roomTemplate);
    std::size_t TemplateCount() const { return templates_.size(); }

    // Every door of the level, whichever links hold it. Each gets the next door id, from 1; ids
    // are never given again within the level.
    WorldDoor& AddDoor(std::unique_ptr<WorldDoor> door);
    // Null when no door of the level has the id (any more).
    WorldDoor* FindDoor(std::int32_t doorId) const;
    // The door leaves its links and the target list, and is deleted; false when no door has the id.
    bool RemoveDoor(std::int32_t doorId);
    const std::vector<std::unique_ptr<WorldDoor>>& Doors() const { return doors_; }

    // Objects with a TargetID and level actions; not owned. An object already listed is not
    // listed again (objects may be registered twice on their way into the world).
    void AddTarget(ActiveObjectBase* object);
    // False when it was not listed.
    bool RemoveTarget(ActiveObjectBase* object);
    const std::vector<ActiveObjectBase*>& Targets() const { return targets_; }
    // Every listed object whose TargetID is key gets OnEvent(time, value, target). The list as it
    // stood is walked; an object taken off the list meanwhile is skipped. True when one was addressed.
    bool SendToTargets(std::int32_t timeMs, std::int32_t key, std::int32_t value, std::int32_t target);

    // Subtracts n from the count-down; below 0 the level restarts (every later call asks again
    // until the restart resets it).
    void CountDown(std::int32_t n);
    // Rooms not occupied by a troop for more than 1000 ms run their door checks.
    void IdlePass();
    // Every door standing in a portal closed.
    void ResetDoors();
    // The objectives afresh from the statistics file; a missing file is a KivError.
    void ReloadObjectives();
    // The Auto actions, once per start of the level: their result the first time, the flag after.
    bool StartObjectives(std::int32_t timeMs);
    // Null without a statistics file (a one-room level).
    LevelObjectives* Objectives() const { return objectives_.get(); }

    // ---- level editor ----
    // Reads the room file from disk again (never from an archive): every room using the template
    // of that name takes the new one, links, nets and portal nodes follow the new portal ids (see
    // Room::ReplaceTemplate) and every room relinks its partners; with the floors shown, the new
    // template outlines its own. The old template gives its resources back to the renderer when
    // one is given, then goes. The caller holds the nav mutex, then the world lock, and drops
    // whatever else it keeps of the old geometry (objects' collision caches). Errors: "Can't open
    // file for input: " and the name, the name and ": Not a kiv room file.", and the reader's;
    // the old template stays then.
    bool ReloadRoomTemplate(const std::string& name, const TypeRegistry& registry, Renderer* renderer);
    // Links portal `portal` of room `room` to the first portal of targetRoom at or after startId,
    // wrapping past the highest id to 0, each id tried once; the id found is written back to
    // startId. -1, and nothing changes, when the target has no portal or either room or the
    // link is missing; 0 otherwise.
    std::int32_t LinkPortalToNext(std::int32_t room, std::int32_t portal, std::int32_t targetRoom,
                                  std::int32_t& startId);

    // Every template's textures and lightmaps, to the renderer or away from it; an upload starts
    // the statistics' upload time afresh.
    void UploadTemplates(Renderer& renderer);
    void ReleaseTemplates(Renderer& renderer);

    // WinBrief when the level was won, else LoseBrief.
    const std::string& GetAfterBrief() const { return won ? winBrief : loseBrief; }
    // Back to the count-down read from the description.
    void ResetCountDown() { countDown_ = initialCountDown_; }
    std::int32_t CountDownLeft() const { return countDown_; }
    std::int32_t InitialCountDown() const { return initialCountDown_; }
    // Whether the description names a CountDown: without one the level runs on the default, a
    // count-down nobody set, and there is no time left to show.
    bool HasCountDown() const { return hasCountDown_; }

    // Set by objective 9000, cleared by 9001 and at every restart.
    bool won = false;
    bool forceJpg = false;
    std::int32_t levelId = 0;
    std::int32_t song = DefaultSong;
    std::string fileName;
    std::string levelName;
    std::string winBrief;
    std::string loseBrief;
    // The file whose "KAF" companion holds the objectives (for an archive level, the archive).
    std::string statsName;

private:
    // Releases the objectives first: their actions are on the target list.
    void DropObjectives();

    WorldContext* world_;
    std::map<std::string, std::unique_ptr<RoomTemplate>> templates_;
    std::vector<std::unique_ptr<WorldDoor>> doors_;
    std::int32_t lastDoorId_ = 0;
    // Entry 0 stays null.
    std::vector<std::unique_ptr<Room>> rooms_;
    std::int32_t startRoom_ = 0;
    std::int32_t countDown_ = DefaultCountDown;
    std::int32_t initialCountDown_ = DefaultCountDown;
    bool hasCountDown_ = false;
    bool objectivesStarted_ = false;
    std::vector<ActiveObjectBase*> targets_;
    // While SendToTargets walks: the objects taken off the list since it began.
    std::int32_t sendDepth_ = 0;
    std::vector<ActiveObjectBase*> removedDuringSend_;
    std::unique_ptr<LevelObjectives> objectives_;
};
