#pragma once
// The game as the key tables and their command events see it: a world of test rooms (WorldFixture)
// and a host that logs what it is asked (closes, pointer modes, screens, HUD keys) into one call
// log that several threads share.
#include "tests/app/AppFakes.h"
#include "tests/support/WorldFixture.h"

#include "app/CommandHost.h"
#include "app/KeyBindings.h"
#include "app/LevelEditor.h"
#include "app/ScreenshotEvent.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class FakeCommandHost : public CommandHost {
public:
    explicit FakeCommandHost(FixtureGameWorld& world) : world_(world) { }

    AppContext& App() override { return world_.app; }
    std::int32_t GameTime() const override { return world_.gameTime; }
    GameWorld& CommandWorld() override { return world_; }
    ScreenshotCounter& Screenshots() override { return screenshots; }

    void PostClose() override { log.Add("close"); }
    std::int32_t NextPointerMode() override
    {
        log.Add("next pointer mode");
        return pointerMode;
    }
    void PushToTalk(bool pressed) override { log.Add(pressed ? "talk" : "talk off"); }
    std::string MainScreenName() override { return mainScreen; }
    void PostHudKey(std::uint8_t code, std::int32_t) override { log.Add("hud key " + std::to_string(code)); }

    Preferences& PlayPrefs() override { return world_.app.prefs; }
    void OpenScreen(const std::string& name) override { log.Add("open screen " + name); }
    void ShowBriefing() override { log.Add("briefing"); }
    void ShowScreen(const std::string& name) override { log.Add("show screen " + name); }
    void ToggleStats() override { log.Add("toggle stats"); }
    void PlayBackSound() override { log.Add("back sound"); }
    void NextTroopIndex() override { log.Add("next troop"); }
    void TogglePause() override { log.Add("toggle pause"); }
    NavMutex* NavLock() override { return &navMutex; }
    bool AiBound() const override { return aiBound; }
    LevelEditor& Editor() override { return editor; }
    Renderer* RoomRenderer() override { return nullptr; }

    CallLog log;
    ScreenshotCounter screenshots;
    std::string mainScreen;
    // The mode NextPointerMode reports.
    std::int32_t pointerMode = 0;
    NavMutex navMutex;
    bool aiBound = false;
    LevelEditor editor;

private:
    FixtureGameWorld& world_;
};

// Positive codes are presses, negative ones releases, made on another thread as the window's are.
inline void PressKeys(KeyBindings& table, const std::vector<std::int32_t>& keys)
{
    std::thread window([&] {
        for (const std::int32_t key : keys) {
            if (key > 0)
                table.KeyDown(key);
            else
                table.KeyUp(-key);
        }
    });
    window.join();
}
