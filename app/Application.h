#pragma once
// The game program's central object: it owns the two event queues, the archives, the preferences
// and the AI binding, and every other part reaches them through it (as an AppContext). There is
// one, made on the main thread before any other thread exists.
//
// Members whose classes arrive later (window, runner, HUD, level, troops, recording, sound,
// speech, save slots, input device) join in their place of this order.
#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "world/WorldLock.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

class AiInterface;
class Archive;
class TypeRegistry;

class Application final : public AppContext {
public:
    // The registry key holding the install directory, and its value before the registry is read.
    static constexpr const char* InstallKey = "HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1";
    static constexpr const char* PresetInstallDir = "d:\\dev\\demo\\BrightfenBETA";

    // Builds everything in order: queues, install directory from the registry file (empty: none),
    // the loose files under the working directory, the four archives, block types, preferences and
    // the AI binding. What it found is told to startupLog, a line each.
    Application(const std::string& registryFile, std::ostream& startupLog);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Keeps the level to start with; whether the program can go on (always, while there is no
    // window to make).
    bool Init(const std::string& levelName);
    // Opens the level file from disk; a missing one is a KivError.
    void Run();

    void ResetPreferences() { prefs_.Reset(); }
    // Keep the value (in the key's member) and write it to "preferences.ini" in the working
    // directory: "true" or "false", decimal, and the default stream form of a double.
    void WritePreferenceBool(std::string_view section, std::string_view key, bool value);
    void WritePreferenceInt(std::string_view section, std::string_view key, std::int32_t value);
    void WritePreferenceDouble(std::string_view section, std::string_view key, float value);

    // The block factories of every folder, into the program's registry.
    static void RegisterBlockTypes(TypeRegistry& registry);

    const std::string& InstallDir() const { return installDir_; }
    const std::string& LevelName() const { return levelName_; }
    Archive* MainArchive() const { return mainArchive_.get(); }
    Archive* ObjectArchive() const { return objectArchive_.get(); }
    Archive* HudArchive() const { return hudArchive_.get(); }
    Archive* TextArchive() const { return textArchive_.get(); }
    AiInterface* AiBinding() const { return aiBinding_.get(); }
    // Guards the troop list, which the level's tear-down walks.
    WorldLock& TroopListLock() { return troopListLock_; }

    // AppContext
    EventQueue& RealTimeQueue() override { return realTimeQueue_; }
    EventQueue& GameTimeQueue() override { return gameTimeQueue_; }
    const Preferences& Prefs() const override { return prefs_; }
    Renderer* GetRenderer() override { return nullptr; }
    AutoResetEvent& RenderToken() override { return renderToken_; }
    std::thread::id RenderThread() const override { return {}; }
    std::int32_t SystemTime() const override;
    Archive* Archives() override { return mainArchive_.get(); }
    bool ForceJPG() const override { return false; }

private:
    void OpenArchives(std::ostream& startupLog);
    void ReadPreferences(std::ostream& startupLog);

    // First, so it is destroyed last: clearing the world takes it.
    WorldLock troopListLock_;
    EventQueue realTimeQueue_;
    EventQueue gameTimeQueue_;
    std::unique_ptr<Archive> objectArchive_;
    std::unique_ptr<Archive> mainArchive_;
    std::unique_ptr<Archive> hudArchive_;
    std::unique_ptr<Archive> textArchive_;
    std::string installDir_;
    AutoResetEvent renderToken_;
    Preferences prefs_;
    std::unique_ptr<AiInterface> aiBinding_;
    std::string levelName_;
};
