#pragma once
// A world that loads a level of the demo rooms as the game loads it (a level description over the
// rooms, its doors, a placement file's objects) and keeps its objects in the game's registry, for
// benchmarks that play it without the game's loop. Rooms, models and textures come from the
// working directory (a DemoFolder), object files from there and then from the data folder.
#include "tests/support/LoaderWorld.h"

#include "core/EventQueue.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "objects/ActiveObject.h"
#include "objects/Door.h"
#include "world/Level.h"
#include "world/ObjectRegistry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class DemoLevelWorld : public LoaderWorld {
public:
    explicit DemoLevelWorld(const std::string& dataFolder) { files.folders = {".", dataFolder}; }
    ~DemoLevelWorld() override
    {
        // Queued events name the registry's objects: they go first.
        app.gameTime.Flush();
        app.realTime.Flush();
        objects.Clear();
    }
    DemoLevelWorld(const DemoLevelWorld&) = delete;
    DemoLevelWorld& operator=(const DemoLevelWorld&) = delete;

    // The level described by the file levelPath (its name as a level names it) with the objects of
    // the placement file lobPath.
    void LoadLevel(const std::string& levelName, const std::string& levelPath, const std::string& lobPath)
    {
        InputFileStream description(levelPath);
        level = Level::Load(description, *this, registry, levelName, levelPath);
        const IniFile placements(lobPath, true);
        level->PlaceObjects(placements, lobPath, level->NumRooms());
    }

    std::int32_t GameTime() const override { return now; }
    const WorldObject* Player() const override { return objects.Player(); }
    ActiveObject* FindObject(std::int32_t id) override
    {
        WorldObject* found = objects.FindObject(id);
        return found ? found->AsActiveObject() : nullptr;
    }
    Room* GetRoom(std::int32_t index) override { return level ? level->GetRoom(index) : nullptr; }
    Level* CurrentLevel() override { return level.get(); }
    std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override
    {
        return Door::FromFile(*this, objectFile);
    }
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) override
    {
        return objects.AddObject(room, std::move(object));
    }
    bool RemoveObject(std::int32_t id) override { return objects.RemoveObject(id); }
    std::int32_t ViewRoom() const override
    {
        const WorldObject* player = objects.Player();
        return player ? player->RoomIndex() : 0;
    }
    ActiveObject* PlayerObject() override
    {
        WorldObject* player = objects.Player();
        return player ? player->AsActiveObject() : nullptr;
    }
    void TakeOverPlayer(ActiveObject& object) override
    {
        objects.SetPlayer(&object);
        objects.SetFollowed(&object);
    }

    std::unique_ptr<Level> level;
    ObjectRegistry objects{*this};
    std::int32_t now = 0;
};
