#pragma once
// The game program's central object: it owns the two event queues, the archives, the preferences,
// the AI binding, the window and input device, and the services the game thread makes, and every
// other part reaches them through it (as an AppContext, or as the window's WindowHost). There is
// one, made on the main thread before any other thread exists.
//
// The main thread builds it, makes the window (Init) and runs it: Run starts the game thread and
// pumps window events until the quit flag is raised. The game thread makes its services in a fixed
// order, runs the GameRunner and frees them in the opposite order, whatever failed on the way.
// Flags and pointers that several threads read (quit flag, runner, HUD, textures) are atomics,
// cleared before their object goes; the error text is under a lock.
#include "app/GameServices.h"
#include "app/GameStats.h"
#include "app/WindowHost.h"
#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "world/WorldLock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

class AiInterface;
class Archive;
class GameRunner;
class GameWindow;
class InputDevice;
class TextureManager;
class TypeRegistry;

class Application final : public AppContext, public WindowHost {
public:
    // The registry key holding the install directory, and its value before the registry is read.
    static constexpr const char* InstallKey = "HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1";
    static constexpr const char* PresetInstallDir = "d:\\dev\\demo\\BrightfenBETA";
    // The longest error text kept.
    static constexpr std::size_t MaxErrorText = 511;

    // Values of the quit flag.
    enum QuitFlag : std::int32_t { Running = 0, StopRequested = 1, StoppedByError = 2 };

    // How long the other threads wait for the game thread to end.
    struct Timeouts {
        std::int32_t stopMs = 15000;
        std::int32_t failMs = 5000;
        // After the main loop, before the application may go.
        std::int32_t runEndMs = 15000;
    };

    // Builds everything in order: queues, install directory from the registry file (empty: none),
    // the loose files under the working directory, the four archives, block types, preferences,
    // the AI binding and the input device. What it found is told to startupLog, a line each.
    // services makes the game thread's services; null takes the program's own.
    Application(const std::string& registryFile, std::ostream& startupLog,
                std::unique_ptr<GameServices> services = nullptr);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Keeps the level to start with and makes the window. An error is shown in a box, and the
    // result is then false.
    bool Init(const std::string& levelName);
    // Main thread: starts the game thread and pumps window events until the game ends, then shows
    // the error that stopped it (and WizardMode's statistics). When the game thread has not ended
    // within runEndMs after that, the process ends at once with status 1.
    void Run();
    // 1 after an error stopped the game or the game thread failed to start or tear down, else 0.
    int ExitStatus() const { return failed_ ? 1 : 0; }

    // Asks the game to end (runner state Quit, quit flag 1 unless an error set 2) and waits for
    // the game thread, stopMs at most; on the game thread itself it does not wait.
    void Stop();
    // Ends the game with an error text: runner state Quit, quit flag 2, the text (cut to 511
    // characters; the last writer wins), then a wait of failMs at most unless on the game thread.
    void Fail(const std::string& text);
    // Game thread: runs the messages posted to it, while the quit flag is 0, when the render
    // token is free (it is given back at once).
    void PumpMessages();
    // Any thread: a message for the game thread.
    void PostToGameThread(std::function<void()> message);
    // The statistics box.
    void ShowGameStats();

    std::int32_t GetQuitFlag() const { return quitFlag_.load(); }
    std::string ErrorText() const;
    GameStats Stats() const;
    void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
    // The frame's game time, and the frame counter, kept by the runner.
    void SetFrameTime(std::int32_t time) { frameTime_.store(time); }
    std::int32_t FrameTime() const { return frameTime_.load(); }
    void CountFrame() { frameCount_.fetch_add(1); }
    bool OnGameThread() const;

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
    // Null before Init.
    GameWindow* Window() const { return window_.get(); }
    InputDevice* Input() const { return input_.get(); }
    // Null until the game thread made it.
    GameRunner* Runner() const { return runnerView_.load(); }
    // Guards the troop list, which the level's tear-down walks.
    WorldLock& TroopListLock() { return troopListLock_; }

    // AppContext
    EventQueue& RealTimeQueue() override { return realTimeQueue_; }
    EventQueue& GameTimeQueue() override { return gameTimeQueue_; }
    const Preferences& Prefs() const override { return prefs_; }
    Renderer* GetRenderer() override;
    AutoResetEvent& RenderToken() override { return renderToken_; }
    std::thread::id RenderThread() const override { return gameThreadId_.load(); }
    std::int32_t SystemTime() const override;
    Archive* Archives() override { return mainArchive_.get(); }
    bool ForceJPG() const override { return false; }
    TextureManager* Textures() override { return texturesView_.load(); }

    // WindowHost
    AppContext& Context() override { return *this; }
    GameServices& Services() override { return *services_; }
    void WindowCreated() override;
    void StopGame() override { Stop(); }
    void PauseGame() override;
    void ResumeGame() override;
    HudService* HudScreens() override { return hudView_.load(); }
    std::int32_t RunnerState() const override;

private:
    void OpenArchives(std::ostream& startupLog);
    void ReadPreferences(std::ostream& startupLog);

    // The quit flag, and a wake for the main loop when it is written off the main thread.
    void SetQuitFlag(std::int32_t value);
    // Raises the flag to StopRequested unless an error already set StoppedByError.
    void RequestStop();
    void KeepErrorText(const std::string& text);
    // The game thread's own ends: its result (2 or 0), then a wake for the main loop.
    void GameThreadStart();
    void GameThreadMain();
    void CreateServices();
    // Frees what the game thread made, in the opposite order, tells the AI library that time
    // runs and the mission ends, destroys the renderer and closes the AI library. The first
    // error of those steps, after all of them ran.
    std::exception_ptr TearDown();
    // NPC_TIME_TOGGLE with "running", and NPC_MISSION_END with the level file name.
    void TellAiTimeRuns();
    void TellAiMissionEnds();
    // Waits at most timeoutMs for the game thread to end; true when it has (or never started).
    // Never waits on the game thread itself.
    bool WaitForGameThread(std::int32_t timeoutMs);
    // After the main loop: the game thread ends within runEndMs, or the process does.
    void EndGameThread();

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
    std::unique_ptr<GameServices> services_;
    std::unique_ptr<AiInterface> aiBinding_;
    std::unique_ptr<GameWindow> window_;
    std::unique_ptr<InputDevice> input_;
    std::string levelName_;

    // The game thread and how it ended.
    std::thread gameThread_;
    std::atomic<std::thread::id> gameThreadId_{};
    std::mutex gameThreadLock_;
    std::condition_variable gameThreadEnded_;
    bool gameThreadStarted_ = false;
    bool gameThreadDone_ = false;
    std::atomic<bool> gameThreadFailed_{false};
    std::atomic<std::int32_t> quitFlag_{Running};
    mutable std::mutex errorLock_;
    std::string errorText_;
    bool failed_ = false;
    Timeouts timeouts_;

    // Made and freed by the game thread (the runner is freed with the application).
    std::unique_ptr<SoundService> sound_;
    std::unique_ptr<TextureManager> textures_;
    std::atomic<TextureManager*> texturesView_{nullptr};
    std::unique_ptr<HudService> hud_;
    std::atomic<HudService*> hudView_{nullptr};
    std::unique_ptr<SpeechService> speech_;
    std::unique_ptr<TtsService> tts_;
    std::unique_ptr<SaveSlotsService> saveSlots_;
    std::unique_ptr<GameRunner> runner_;
    std::atomic<GameRunner*> runnerView_{nullptr};

    // The game thread's own messages.
    std::mutex gameMessagesLock_;
    std::deque<std::function<void()>> gameMessages_;
    bool pumpYield_ = false;

    std::atomic<std::int32_t> frameTime_{0};
    std::atomic<std::int32_t> frameCount_{0};
    // The system timer at the window's creation, then the elapsed milliseconds at exit.
    std::atomic<std::int32_t> runTime_{0};
};
