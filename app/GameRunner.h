#pragma once
// The game thread's main loop and the game's state machine: start screens, loading a level (on a
// loading thread when the level has a loading screen), play, menu screens over the game, briefings
// and the after-level briefing. It owns the key tables of play, of the menus and of a key choice
// and makes one of them current, sets the mouse pointer's mode with the state, keeps the time scale while game time is stopped, and tells the AI library when
// game time stops and runs again.
//
// Threads: everything runs on the game thread except Pause and Resume (main thread, window focus)
// and SetState (any thread, through Stop and Fail). A loading thread builds the level and hands
// its start of play back to the game thread; it never changes what the game thread draws. The
// game thread joins it before starting the next one and before its services go.
#include "app/GameCommands.h"
#include "hud/HudHost.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

class Application;

class GameRunner {
public:
    enum State : std::int32_t {
        Quit = 1,
        StartScreens = 2,
        Loading = 3,
        Playing = 4,
        MenuScreen = 5,
        AfterBriefing = 6,
        Briefing = 7,
    };
    // Real-time events run for at most this long per pass.
    static constexpr std::int32_t EventBudgetMs = 200;
    // At most this many game-time events run in one pass: an action that triggers itself without
    // a delay posts again at the same time for ever.
    static constexpr std::int32_t GameEventsPerPass = 10000;
    // The pause takes the render token within this long, or goes on without it.
    static constexpr std::int32_t PauseTokenWaitMs = 5000;
    // The loop's rest while paused.
    static constexpr std::int32_t PausedSleepMs = 100;
    // Out of play a frame is drawn when something changed or moves, else once in this long (a
    // value a binding shows may change unseen).
    static constexpr std::int32_t IdleFrameMs = 100;
    // Out of play, the loop's rest between looks when there is nothing to draw: input waits no
    // longer than this for its frame.
    static constexpr std::int32_t IdleSliceMs = 4;

    explicit GameRunner(Application& app);
    // Waits for a loading thread still running.
    ~GameRunner();
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // Game thread: checks the level to start with, then runs passes until the state is Quit.
    void Run();
    // The due real-time events, for at most EventBudgetMs; nothing off the game thread.
    void PumpEvents();
    // Any thread; returns the state before.
    std::int32_t SetState(std::int32_t state) { return state_.exchange(state); }
    std::int32_t GetState() const { return state_.load(); }
    bool Paused() const { return paused_.load(); }

    // Game thread. The main menu for "default.lev" when there is one, else LoadLevel.
    void CheckLevel();
    // Loads the level, on a loading thread when it has a loading screen, else at once. Ignored
    // while a loading thread runs.
    void LoadLevel(const std::string& name);
    // The same for the current level, whose rooms stay. Ignored while a loading thread runs.
    void RestartLevel();
    // Play (state 4) unless already playing: the view, the play keys, the time scale, the time
    // toggle, the level's Auto actions.
    void StartPlaying();
    // A menu screen over the game: game time stops.
    void OpenScreen(const std::string& name);
    // A briefing screen (the file's own HUD, else BriefingHUD); game time goes on.
    void ShowBriefing(const std::string& name);
    // Back from a menu or briefing screen.
    void ResumePlaying();
    // The after-level briefing; a level without one is a KivError "No after briefing.".
    void EndLevel();
    // A non-empty name opens that screen; an empty one resumes play from states 5 and 7.
    void ShowScreen(const std::string& name);
    // Any thread: the HUD file opens as the overlay on the game thread.
    void PostOverlay(const std::string& name);
    // Game thread, once a loaded level's objects have arrived: play starts, or waits for the
    // player on the loading screen (when it has an item to choose) or on the start prompt.
    void LevelReady(bool restart);
    // The player begins a level that waits (the loading screen's item, the start prompt's): the
    // start prompt over the level's first frame when there is one and it was not shown yet, else
    // play.
    void Begin();

    // Main thread: the window lost or regained the focus. The loss stops every voice; the return
    // starts the ambient sound of the player's room again (both on the game thread).
    void Pause();
    void Resume();
    // Game thread, the Pause key in play: game time stops, and stays stopped behind menus and a
    // lost focus, until the key again (or a level starting) lets it run at its scale before.
    // Returns whether play is now held.
    bool TogglePause();
    bool Held() const { return held_.load(); }

    // The play table, whose bindings the HUD's key choices change.
    GameCommands& PlayKeys() { return gameCommands_; }
    // Game thread: the HUD's table or the capture table becomes current.
    void UseKeyTable(HudKeyTable table);
    // Every held key is released on the current table.
    void ReleaseKeys();

    // Game thread: waits for the loading thread, when there is one.
    void JoinLoader();
    // Whether the calling thread is a loading thread.
    static bool OnLoaderThread();

private:
    // What a frame out of play shows follows from these; one drawn again while they stand shows
    // the same picture unless the frame before moved.
    struct FrameInputs {
        std::int32_t state = 0;
        std::uint64_t events = 0;
        std::uint64_t messages = 0;
        std::uint64_t screens = 0;
        bool operator==(const FrameInputs&) const = default;
    };

    // Whether this pass draws: always in play; out of play when the frame's inputs changed, the
    // last frame moved, or IdleFrameMs have passed since it.
    bool FrameDue();
    void DrawFrame();
    // The frame that shows a level's own loading screen, drawn with the frame time -1.
    void DrawTransitionFrame();
    // BriefingHUD, or the file's "hud" companion when it opens (HUD archive, else disk).
    std::string ScreenFor(const std::string& fileName) const;
    void ClearOverlays();
    void SetTimeScale(double scale);
    double TimeScale() const;
    void SendTimeToggle(bool running);
    void StartLoader(void (*routine)(Application& app));
    void SetPointerMode(std::int32_t mode);
    // Mouse look with the MouseLook preference.
    void PlayPointerMode();
    // The player troop's screens; with no player, none, so the 3-D view shows alone.
    void ShowPlayerScreens();
    // The main menu instead of a level ("default.lev" with a MainMenuHUD).
    bool MainMenuLevel(const std::string& name) const;
    void ShowStartScreens();
    // The loading screen was shown and takes input: it stays up once the level is ready.
    void NoteLoadingScreen(const std::string& screen);

    Application& app_;
    // The held keys and typed text of the three tables.
    KeyInput keyInput_;
    GameCommands gameCommands_;
    HudCommands hudCommands_;
    CaptureCommands captureCommands_;
    std::atomic<float> savedTimeScale_{1.0f};
    std::atomic<std::int32_t> state_{StartScreens};
    std::atomic<bool> paused_{false};
    // Set while the Pause key holds play; the time scale it stopped (game thread).
    std::atomic<bool> held_{false};
    double heldScale_ = 1.0;
    // Main thread: the system time at which the last pause stopped the voices.
    std::int32_t pauseStopMs_ = 0;
    std::thread loader_;
    std::atomic<bool> loaderRunning_{false};
    // Game thread: the loading screen of the level in hand, kept up until the player begins;
    // and whether play's own screens wait for the start.
    std::string heldScreen_;
    bool screensWait_ = false;
    // Game thread: the real-time events run so far, and what the last frame was drawn from.
    std::uint64_t eventsRun_ = 0;
    std::optional<FrameInputs> shown_;
    std::int32_t shownAtMs_ = 0;
};
