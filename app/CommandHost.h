#pragma once
// What the key tables and their command events reach of the game. The Application implements it;
// tests give a fake over a test world.
//
// Threads: the handlers call the main-thread part from the window's thread (or from the thread that
// releases a table's keys); the command events call the game-thread part when they run.
#include "aibridge/NavNode.h"
#include "objects/GameWorld.h"

#include <cstdint>
#include <string>

class LevelEditor;
struct Preferences;
class Renderer;
class ScreenshotCounter;

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // ---- any thread ----
    // The queues, the system timer and the preferences as read at start.
    virtual AppContext& App() = 0;
    // The game clock.
    virtual std::int32_t GameTime() const = 0;
    // The world the command events act on.
    virtual GameWorld& CommandWorld() = 0;
    virtual ScreenshotCounter& Screenshots() = 0;

    // ---- main thread ----
    // The main window is asked to close, as its close box would.
    virtual void PostClose() = 0;
    // The mouse pointer's next mode (1 after 3); returns it, 0 without a pointer.
    virtual std::int32_t NextPointerMode() = 0;
    // Push-to-talk pressed or released; nothing without a recogniser.
    virtual void PushToTalk(bool pressed) = 0;
    // The HUD's main screen; empty when none is open or there is no HUD.
    virtual std::string MainScreenName() = 0;
    // A key event for the HUD's screens on the real-time queue at that time, when there is a HUD.
    virtual void PostHudKey(std::uint8_t code, std::int32_t timeMs) = 0;

    // ---- game thread ----
    // The preferences that commands change in play (flags read by the game thread alone, and the
    // time scale).
    virtual Preferences& PlayPrefs() = 0;
    // The runner's screens: a menu over the game, the level's briefing, the parent screen.
    virtual void OpenScreen(const std::string& name) = 0;
    virtual void ShowBriefing() = 0;
    virtual void ShowScreen(const std::string& name) = 0;
    // The HUD manager's statistics display and MenuBack sound; nothing without a HUD.
    virtual void ToggleStats() = 0;
    virtual void PlayBackSound() = 0;
    // The view follows the next troop.
    virtual void NextTroopIndex() = 0;
    // Play stops (game time, the AI's time) or goes on again, with a message line; nothing out of
    // play.
    virtual void TogglePause() = 0;
    // The one mutex of every room's navigation net, taken before the world lock; null when none
    // guards them.
    virtual NavMutex* NavLock() = 0;
    // Whether an AI library is bound: it holds the nets' nodes then, so the game deletes none.
    virtual bool AiBound() const = 0;
    // The level editor's palette and selection.
    virtual LevelEditor& Editor() = 0;
    // The renderer that holds the rooms' resources; null when none does.
    virtual Renderer* RoomRenderer() = 0;

protected:
    CommandHost() = default;
    CommandHost(const CommandHost&) = default;
    CommandHost& operator=(const CommandHost&) = default;
};
