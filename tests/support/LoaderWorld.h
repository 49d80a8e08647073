#pragma once
// A world of object files alone, for the fuzz targets and benchmarks of descriptions: no objects,
// rooms, doors or sounds; object files and models come from files (a TestFileSource) through a
// loader of its own that reads the room files' types.
#include "tests/support/TestAppContext.h"
#include "tests/support/TestFileSource.h"

#include "core/CoreTypes.h"
#include "core/TypeRegistry.h"
#include "objects/GameWorld.h"
#include "objects/ObjectFileLoader.h"
#include "objects/SweepStats.h"
#include "render/RenderTypes.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"
#include "world/WorldTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class LoaderWorld : public GameWorld {
public:
    LoaderWorld()
    {
        RegisterCoreTypes(registry);
        RegisterRenderTypes(registry);
        RegisterWorldTypes(registry);
    }

    AppContext& App() override { return app; }
    std::int32_t GameTime() const override { return 0; }
    WorldLock& GetWorldLock() override { return lock; }
    const WorldObject* Player() const override { return nullptr; }
    std::unique_ptr<WorldDoor> MakeDoor(const std::string&) override { return nullptr; }
    Sound* GetSound(const std::string&) override { return nullptr; }
    ActiveObject* FindObject(std::int32_t) override { return nullptr; }
    Room* GetRoom(std::int32_t) override { return nullptr; }
    ObjDesc* LoadObjectFile(const std::string& name) override { return loader.LoadObjectFile(name); }
    RoomTemplate* LoadRoomTemplate(const std::string& name) override { return loader.LoadRoomTemplate(name); }
    // Objects have no world here: they are freed at once.
    std::int32_t AddObject(std::int32_t, std::unique_ptr<ActiveObject>) override { return 0; }
    bool RemoveObject(std::int32_t) override { return false; }
    SweepStats& GetSweepStats() override { return sweepStats; }

    TestAppContext app;
    SweepStats sweepStats;
    WorldLock lock;
    TypeRegistry registry;
    TestFileSource files;
    ObjectFileLoader loader{*this, files, registry};
};
