#pragma once
// What the level fuzz targets load into: a working folder of their own (the process's, for its
// whole run) with the demo rooms packed into an archive that the application's archives name, the
// block types of the room files, and a world whose level is the one being loaded. Door files
// whose name starts with 'x' are missing; other names describe no door.
#include "tests/support/TestAppContext.h"

#include "core/Archive.h"
#include "core/CoreTypes.h"
#include "core/KivError.h"
#include "core/TypeRegistry.h"
#include "render/RenderTypes.h"
#include "tools/ArchiveWriter.h"
#include "tools/DemoRooms.h"
#include "world/Level.h"
#include "world/RoomTemplate.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"
#include "world/WorldTypes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

class FuzzLevelWorld : public WorldContext {
public:
    AppContext& App() override { return app; }
    std::int32_t GameTime() const override { return gameTime; }
    WorldLock& GetWorldLock() override { return lock; }
    const WorldObject* Player() const override { return nullptr; }
    std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override
    {
        if (!objectFile.empty() && objectFile[0] == 'x')
            throw KivError("Can't open object file: " + objectFile);
        return nullptr;
    }
    Sound* GetSound(const std::string&) override { return nullptr; }
    Level* CurrentLevel() override { return level; }

    TestAppContext app;
    WorldLock lock;
    std::int32_t gameTime = 0;
    Level* level = nullptr;
};

// Made once per process: the folder, the archive and the registry.
struct FuzzLevelSetting {
    FuzzLevelSetting()
    {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() /
            ("kiv_fuzz_level_" + std::to_string(random()) + "_" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        std::vector<ArchiveInput> members;
        for (const DemoRoom& room : BuildDemoRooms()) {
            std::ostringstream bytes;
            room.room->Write(bytes);
            const std::string text = bytes.str();
            members.push_back({room.fileName, std::vector<std::uint8_t>(text.begin(), text.end())});
        }
        {
            std::ofstream out("rooms.rx", std::ios::binary);
            WriteArchive(out, members, ArchiveForm::New);
        }
        archive = std::make_unique<Archive>("rooms.rx");
        RegisterCoreTypes(registry);
        RegisterRenderTypes(registry);
        RegisterWorldTypes(registry);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Get().folder, ec);
        });
    }

    static FuzzLevelSetting& Get()
    {
        static FuzzLevelSetting setting;
        return setting;
    }

    // A file of the working folder.
    static void Write(const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    std::filesystem::path folder;
    std::unique_ptr<Archive> archive;
    TypeRegistry registry;
};

// Runs the due game-time events as the game loop does, at most as many as it runs in one pass.
inline void RunDueGameEvents(FuzzLevelWorld& world, std::int32_t now)
{
    for (int ran = 0; ran < 10000; ++ran) {
        std::unique_ptr<Event> event = world.app.gameTime.PopDue(now);
        if (!event)
            return;
        event->Execute();
    }
}
