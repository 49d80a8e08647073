#pragma once
// The game program's central object: it owns the two event queues, the archives, the preferences,
// the AI binding, the window and input device, the services the game thread makes, the level and
// the view, and every other part reaches them through it (as an AppContext, the window's
// WindowHost, the world's WorldContext, the HUD's HudHost, or the view's window). There is one,
// made on the main thread before any other thread exists.
//
// The main thread builds it, makes the window (Init) and runs it: Run starts the game thread and
// pumps window events until the quit flag is raised. The game thread makes its services in a fixed
// order, runs the GameRunner and frees them in the opposite order, whatever failed on the way.
// Flags and pointers that several threads read (quit flag, runner, HUD, textures, the level
// archive, the load status) are atomics, cleared before their object goes; the error text is under
// a lock.
//
// The level: the loader builds it on the loading thread (or on the game thread when the level has
// no loading screen) and hands it to the game thread, which alone uses and frees it, with the
// arrivals of the objects its placement file places; the game thread brings those into the world
// before play starts. The world's objects are in the object registry, whose world lock guards
// what other threads read of them.
#include "app/CommandHost.h"
#include "app/EventRecorder.h"
#include "app/GameServices.h"
#include "app/GameStats.h"
#include "app/ScreenshotEvent.h"
#include "app/WindowHost.h"
#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "hud/HudHost.h"
#include "objects/GameWorld.h"
#include "objects/ObjectFileLoader.h"
#include "objects/SweepStats.h"
#include "world/ObjectRegistry.h"
#include "world/View.h"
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
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class AiInterface;
class AiOutbox;
class Archive;
class GameRunner;
class GameWindow;
class InputDevice;
class AddObjectEvent;
class Level;
class Room;
class SaveSlots;
class TextureManager;
class Troop;
class LevelEditor;
class TypeRegistry;

class Application final : public AppContext,
                          public WindowHost,
                          public GameWorld,
                          public HudHost,
                          public ViewWindow,
                          public CommandHost,
                          public RecordingHost {
public:
    // The registry key holding the install directory, and its value before the registry is read.
    static constexpr const char* InstallKey = "HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1";
    static constexpr const char* PresetInstallDir = "d:\\dev\\demo\\BrightfenBETA";
    // The longest error text kept.
    static constexpr std::size_t MaxErrorText = 511;
    // Passes of the real-time queue a loaded level's uploads get before play starts.
    static constexpr int SettleRounds = 4;

    // Values of the quit flag.
    enum QuitFlag : std::int32_t { Running = 0, StopRequested = 1, StoppedByError = 2 };
    // Values of LevelLoadStatus.
    enum LoadStatus : std::int32_t { StatusNoLevel = 1, StatusLoading = 2, StatusLoaded = 3 };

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
    // The same without waiting: for a thread the teardown itself waits for (the AI thread).
    void FailAtOnce(const std::string& text) override;
    bool AiOpen() const override;
    // Game thread: runs the messages posted to it, while the quit flag is 0, when the render
    // token is free (it is given back at once).
    void PumpMessages();
    // Game thread: how many of those messages have run.
    std::uint64_t MessagesRun() const { return messagesRun_; }
    // Any thread: a message for the game thread.
    void PostToGameThread(std::function<void()> message);
    // The statistics box.
    void ShowGameStats();

    // The level file name (LevelName) as a room file ("kiv", "KIV"), level description ("lev",
    // "LEV") or level archive ("3dh", "3DH") into a new level, which goes to the game thread;
    // then play starts there (or the StartGameHUD overlay opens). Clears the world first when a
    // level exists. A failure frees what was built, stops the game (Fail) and is thrown again.
    int LoadLevel();
    // The current level again without reading its description and rooms: the objectives and the
    // placements read afresh, the doors closed, the count-down reset; then play starts on the
    // game thread.
    void StartLevel();
    // Game thread: the level and what belongs to it go (the AI library is told the mission ends).
    void ClearWorld();
    // Game thread: a new view from the current level's start room, with the lens preferences,
    // following the object the registry says.
    void MakeView();
    // Game thread, at each start of play: the world tick and the sight pass start again from now,
    // and a loaded save says so.
    void StartWorldTicks();
    // The arrival of the player's troop in the start room, seeing what its camera sees: the
    // roster's "The Newcomer" (or the roster's default type), named as the PlayerName preference
    // says when it is set, at the game clock's time. A level
    // without a start room, or a type file that is no character, is a KivError.
    std::unique_ptr<AddObjectEvent> SpawnPlayer(Room* start);
    // The character carried from one level to the next; it carries nothing until the player's
    // troop is copied into it.
    Troop& CarriedTroop() { return *carriedTroop_; }
    // Game thread, after each executed game-time event: kept by a running recording, else freed.
    void RecordEvent(std::unique_ptr<Event> event) { recorder_->Record(std::move(event)); }
    EventRecorder* Recorder() override { return recorder_.get(); }
    // Any thread: a RecordControlEvent of the mode on the real-time queue, stamped now.
    void PostRecordControl(std::int32_t mode);
    // Any thread: a ScreenshotEvent on the real-time queue, stamped now.
    void PostScreenshot();
    // The game thread's saved-game slots; null before it made them.
    SaveSlots* Slots() const;
    // Told of every object that enters the world, with its id and the time; empty for none.
    void SetAddObjectHook(std::function<void(std::int32_t objectId, std::int32_t timeMs)> hook)
    {
        addObjectHook_ = std::move(hook);
    }
    // 1 no level or a failed load, 2 loading, 3 loaded.
    std::int32_t LevelLoadStatus() const override { return loadStatus_.load(); }
    // Game thread.
    void SetLevelName(const std::string& name) { levelName_ = name; }
    // NPC_TIME_TOGGLE stamped with the game clock.
    void TellAiTime(bool running);
    // The time scale the game clock runs at; several threads change it.
    std::atomic<double>& TimeScale() { return prefs_.physics.timeScale; }
    ScreenshotCounter& Screenshots() override { return screenshots_; }
    // The registry file given at construction (the speech engine's keys are there too).
    const std::string& RegistryFile() const { return registryFile_; }
    // The frames presented so far, as the runner last saw them; any thread.
    void NoteFramesPresented(std::int64_t frames) { framesPresented_.store(frames); }
    std::int64_t FramesPresented() const { return framesPresented_.load(); }

    std::int32_t GetQuitFlag() const { return quitFlag_.load(); }
    std::string ErrorText() const;
    GameStats Stats() const;
    void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
    // The frame's game time, and the frame counters, kept by the runner: every pass, and the
    // passes of play (playing, not paused) with their time.
    void SetFrameTime(std::int32_t time) { frameTime_.store(time); }
    std::int32_t FrameTime() const { return frameTime_.load(); }
    void CountFrame();
    bool OnGameThread() const;

    void ResetPreferences() { prefs_.Reset(); }
    // Keep the value (in the key's member) and write it to "preferences.ini" in the working
    // directory: "true" or "false", decimal, the default stream form of a double, and text as it
    // stands.
    void WritePreferenceBool(std::string_view section, std::string_view key, bool value) override;
    void WritePreferenceInt(std::string_view section, std::string_view key, std::int32_t value) override;
    void WritePreferenceDouble(std::string_view section, std::string_view key, float value) override;
    void WritePreferenceText(std::string_view section, std::string_view key, const std::string& value) override;

    // The block factories of every folder, into the program's registry.
    static void RegisterBlockTypes(TypeRegistry& registry);

    const std::string& InstallDir() const override { return installDir_; }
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
    GameRunner* GetGameRunner() const { return runnerView_.load(); }
    // The game thread's; null without sound.
    SoundService* Sound() const { return sound_.get(); }
    // The game thread's; null without text-to-speech.
    TtsService* Tts() const { return tts_.get(); }
    // Guards the troop list, which the level's tear-down walks.
    WorldLock& TroopListLock() { return registry_.Lock(); }
    ObjectRegistry& Registry() { return registry_; }
    const View* CurrentView() const { return view_.get(); }

    // AppContext
    EventQueue& RealTimeQueue() override { return realTimeQueue_; }
    EventQueue& GameTimeQueue() override { return gameTimeQueue_; }
    const Preferences& Prefs() const override { return prefs_; }
    // Also the view's window.
    Renderer* GetRenderer() override;
    AutoResetEvent& RenderToken() override { return renderToken_; }
    std::thread::id RenderThread() const override { return gameThreadId_.load(); }
    std::int32_t SystemTime() const override;
    // The level archive chained in front of the main archive while an archive level is loaded.
    Archive* Archives() override;
    bool ForceJPG() const override { return forceJpg_.load(); }
    TextureManager* Textures() override { return texturesView_.load(); }
    HudManager* Hud() override;

    // WorldContext and GameWorld (game thread, and the loader while it builds the level) and
    // HudHost (game thread).
    AppContext& App() override { return *this; }
    std::int32_t GameTime() const override;
    WorldLock& GetWorldLock() override { return registry_.Lock(); }
    const WorldObject* Player() const override { return registry_.Player(); }
    // Until doors exist an object file that opens makes no door.
    std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override;
    // The sound system's shared sound (one slot when new); also on the loading thread.
    ::Sound* GetSound(const std::string& name) override;
    // The outbox: a message is never handed over while the calling thread holds the world lock, it
    // waits until the lock is let go.
    AiMessageSink* AiMessages() override;
    void ShowMessage(const std::string& text, const Color4& colour, std::int32_t timeMs) override;
    void OpenTopOverlay(const std::string& name) override;
    void OpenOverlay(const std::string& name) override;
    void EndLevel() override;
    // Posts a RestartLevelMessage on the real-time queue.
    void RestartLevel() override;
    Level* CurrentLevel() override { return level_.get(); }
    IniFile OpenHudFile(const std::string& nameString) override;
    void PumpEvents() override;
    bool LevelLoading() const override;
    const View* MainView() const override { return view_.get(); }
    std::optional<CharacterEye> PlayerEye() override;
    void DrawPlayerWeapon(View& view, Renderer& renderer) override;
    void DrawFollowedWeapon(View& view, Renderer& renderer) override;
    RoomTemplate* LoadSceneTemplate(const std::string& name) override;
    Room* GetRoom(std::int32_t index) override;
    // The line to the text-to-speech engine, then the game thread's messages.
    void Speak(const std::string& text) override;
    // Saved games: the level file name, the player's troop, the carried troop, the runner's load.
    std::string LevelFileName() const override { return levelName_; }
    std::unique_ptr<GameObject> CopyPlayerTroop() override;
    void CarryOver(const GameObject* troop) override;
    void LoadLevelFile(const std::string& name) override;
    LoaderContext* RecordContext() override { return &recordSource_; }
    void PollInput(std::int32_t timeMs) override;
    // Kept with the level being loaded, which the game thread installs with them.
    void PlaceObject(const std::string& objectFile, const Mover& placement, const KivAnchor* anchor,
                     std::int32_t targetId) override;
    // The sound seams play through the sound system; without one they do nothing.
    void PlaySound(::Sound* sound, std::int32_t flags) override;
    void PlaySoundAt(::Sound* sound, const Vertex3& point, std::int32_t flags, float range) override;
    void PlaySoundOnObject(::Sound* sound, std::int32_t objectId, std::int32_t timeMs, std::int32_t flags,
                           float range) override;
    void StopSound(::Sound* sound) override;
    std::int32_t StartVoice(::Sound* sound, std::int32_t flags) override;
    void StopVoice(::Sound* sound, std::int32_t voice) override;
    void ReleaseSound(::Sound* sound) override;
    std::int32_t SoundLengthMs(::Sound* sound) const override;
    void SetListener(const Vertex3& position, const Vertex3& facing, std::int32_t roomIndex,
                     std::int32_t timeMs) override;
    // Nothing without a sound system.
    void PlayCdTrack(std::int32_t track) override;
    ActiveObject* FindObject(std::int32_t objectId) override;
    ObjDesc* LoadObjectFile(const std::string& name) override;
    RoomTemplate* LoadRoomTemplate(const std::string& name) override;
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) override;
    // Also lets the view stop following it.
    bool RemoveObject(std::int32_t objectId) override;
    std::int32_t ViewRoom() const override;
    ActiveObject* PlayerObject() override;
    // Also takes over the carried character when there is one.
    void TakeOverPlayer(ActiveObject& object) override;
    void OpenMainScreen(const std::string& name) override;
    std::int32_t GameTimeAt(std::int32_t systemMs) override;
    // The HUD value table's getter of that name, called with this application and 0 on the game
    // thread; empty without a HUD or for a name the table lacks.
    ValueGetter FindValue(const std::string& name) override;
    void ObjectAdded(std::int32_t objectId, std::int32_t timeMs) override;
    void FlushNavDeletions(AiSignal* done) override;
    SweepStats& GetSweepStats() override { return sweepStats_; }

    // WindowHost
    AppContext& Context() override { return *this; }
    GameServices& Services() override { return *services_; }
    void WindowCreated() override;
    void StopGame() override { Stop(); }
    void PauseGame() override;
    void ResumeGame() override;
    HudService* HudScreens() override { return hudView_.load(); }
    CommandHost* Commands() override { return this; }

    // HudHost's sounds (the menus', the view windows', the settings screens'); game thread, and
    // nothing without a sound system.
    ::Sound* GetSound(const std::string& name, std::int32_t slots) override;
    void PlaySound(::Sound& sound, std::int32_t flags) override;
    void ReleaseSound(::Sound& sound) override;
    void SetMasterVolume(std::int32_t volume) override;
    void SetCdVolume(std::int32_t volume) override;
    void SetVoiceLimit(std::int32_t limit) override;
    std::int32_t RunnerState() const override;
    // The mouse pointer of the window; nothing without one.
    void DrawPointer(Renderer& renderer) override;
    void SetPointerMode(std::int32_t mode) override;
    // Only while playing: a restart rebuilds the world on the loading thread.
    void TurnPlayer(float turn, float pitch) override;
    // The player troop's kills, for the screens' kill counts; none without a player troop.
    std::optional<float> PlayerKills() override;
    // The runner's play table, and the tables the key choices switch to; nothing without a runner.
    std::string CommandKeys(const std::string& command) override;
    void BindKey(std::uint8_t key, const std::string& command) override;
    void UnbindCommand(const std::string& command) override;
    void MarkKeysChanged() override;
    std::string KeyName(std::uint8_t key) override;
    char KeyCharacter(std::uint8_t key) override;
    void UseKeyTable(HudKeyTable table) override;
    // The screens' actions on the runner and the world; game thread.
    void StartPlaying() override;
    void ResumePlaying() override;
    void LoadLevel(const std::string& name) override;
    void KeepPlayerTroop() override;
    void ForgetKeptTroop() override;
    void InstallDefaultPlayKeys() override;
    std::optional<HudCharacter> Character(std::int32_t number) override;
    void SetCharacterName(std::int32_t number, const std::string& name) override;
    std::optional<std::int32_t> PlayerWeaponState() override;
    std::optional<float> PlayerAmmo() override;
    std::optional<std::int32_t> CountDownSeconds() override;
    std::string CurrentLevelFile() override { return levelName_; }
    std::optional<CharacterEye> FollowedTroopEye() override;
    // The save and load screens' slots.
    std::optional<HudSaveInfo> SaveSlotInfo(std::int32_t number) override;
    void LoadSlot(std::int32_t number) override;
    void SaveSlot(std::int32_t number, const std::string& description) override;

    // CommandHost
    GameWorld& CommandWorld() override { return *this; }
    void PostClose() override;
    std::int32_t NextPointerMode() override;
    void PushToTalk(bool pressed) override;
    std::string MainScreenName() override;
    void PostHudKey(std::uint8_t code, std::int32_t timeMs) override;
    Preferences& PlayPrefs() override { return prefs_; }
    void OpenScreen(const std::string& name) override;
    void ShowBriefing() override;
    void ShowScreen(const std::string& name) override;
    void ToggleStats() override;
    void TogglePause() override;
    void PlayBackSound() override;
    void NextTroopIndex() override;
    NavMutex* NavLock() override;
    LevelEditor& Editor() override;
    Renderer* RoomRenderer() override { return GetRenderer(); }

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
    // The troop's eye as the HUD's camera takes it.
    CharacterEye EyeOf(Troop& troop);
    // The player's troop, or the troop of the player's squad and team that number selects.
    Troop* CharacterTroop(std::int32_t number);
    // NPC_MISSION_END with the level file name.
    void TellAiMissionEnds();
    bool AiBound() const override;
    // The loader's level (none for a restart) and the arrivals its placement made, to the game
    // thread, which installs them and starts play.
    void HandOver(std::unique_ptr<Level> level);
    // A restart's objects go first; the arrivals run; then the load's sight pass.
    void InstallLevel(std::unique_ptr<Level> level, std::vector<std::unique_ptr<Event>> arrivals);
    // The placement file's objects of the level, as arrivals kept for the hand-over.
    void PlaceLevelObjects(Level& level, const std::string& placementName);
    // The player's arrival after the placed ones, unless the AI library decides (ViewAlways off).
    void PlacePlayer(Level& level);
    // The objects, the level, its archive and the view go, without a word to the AI library.
    void ReleaseWorld();
    // Waits at most timeoutMs for the game thread to end; true when it has (or never started).
    // Never waits on the game thread itself.
    bool WaitForGameThread(std::int32_t timeoutMs);
    // After the main loop: the game thread ends within runEndMs, or the process does.
    void EndGameThread();

    // First, so its world lock is destroyed last: clearing the world takes it. It is emptied
    // before the other members go.
    ObjectRegistry registry_{*this};
    // The counters of the world's motion sweeps.
    SweepStats sweepStats_;
    EventQueue realTimeQueue_;
    EventQueue gameTimeQueue_;
    std::unique_ptr<Archive> objectArchive_;
    std::unique_ptr<Archive> mainArchive_;
    std::unique_ptr<Archive> hudArchive_;
    std::unique_ptr<Archive> textArchive_;
    // Object files and models: the level archive, the object archive, the main archive, then disk.
    ArchiveFileSource objectFiles_;
    std::unique_ptr<ObjectFileLoader> objectLoader_;
    // The level editor's palette, read once the archives are open, and its selection.
    std::unique_ptr<LevelEditor> editor_;
    std::string installDir_;
    std::string registryFile_;
    AutoResetEvent renderToken_;
    Preferences prefs_;
    std::unique_ptr<GameServices> services_;
    std::unique_ptr<AiInterface> aiBinding_;
    std::unique_ptr<AiOutbox> aiOutbox_;
    std::function<void(std::int32_t, std::int32_t)> addObjectHook_;
    std::unique_ptr<GameWindow> window_;
    std::unique_ptr<InputDevice> input_;
    std::string levelName_;
    ScreenshotCounter screenshots_;

    // The game thread and how it ended.
    std::thread gameThread_;
    std::atomic<std::thread::id> gameThreadId_{};
    std::mutex gameThreadLock_;
    std::condition_variable gameThreadEnded_;
    bool gameThreadStarted_ = false;
    bool gameThreadDone_ = false;
    std::atomic<bool> gameThreadFailed_{false};
    // Whether a character has become the player's since the mission last started.
    std::atomic<bool> missionPlayerArrived_{false};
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

    // The world: the level archive (set by the loader, freed by the game thread once the loader
    // is joined), the level, the one the loader finished and the game thread has yet to take, the
    // view.
    std::unique_ptr<Archive> levelArchive_;
    std::atomic<Archive*> levelArchiveView_{nullptr};
    std::atomic<bool> forceJpg_{false};
    std::unique_ptr<Level> level_;
    std::mutex loadedLevelLock_;
    std::unique_ptr<Level> loadedLevel_;
    // The arrivals the placement pass makes, then those handed over with the level.
    std::vector<std::unique_ptr<Event>> placedArrivals_;
    std::vector<std::unique_ptr<Event>> loadedArrivals_;
    // Counts the worlds cleared, so a hand-over meant for a cleared one is dropped.
    std::int32_t worldGeneration_ = 0;
    // The placement file the loader read, read again by a restart; empty for a room-file level.
    std::string placementName_;
    std::unique_ptr<View> view_;
    std::unique_ptr<Troop> carriedTroop_;
    // The line a loaded save shows once play starts; game thread.
    std::string loadedLine_;
    // Saved troops find their descriptions and world through it.
    WorldDescriptionSource recordSource_{*this};
    std::unique_ptr<EventRecorder> recorder_;
    std::atomic<std::int32_t> loadStatus_{StatusNoLevel};
    std::atomic<std::int64_t> framesPresented_{0};

    // The game thread's own messages.
    std::mutex gameMessagesLock_;
    std::deque<std::function<void()>> gameMessages_;
    std::uint64_t messagesRun_ = 0;
    bool pumpYield_ = false;

    std::atomic<std::int32_t> frameTime_{0};
    std::atomic<std::int32_t> frameCount_{0};
    PlayFrameCounter playFrames_;
};
