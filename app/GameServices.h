#pragma once
// Where the game thread gets its services, and the narrow faces it uses them through, so that the
// runner and its tests need none of their code. The base class makes what exists (the OpenGL renderer, or the Direct3D one when the
// preference asks for it, the texture manager, the HUD manager, the sound system, speech
// recognition and text-to-speech), pauses and resumes the runner, makes the mouse pointer of an application's window, and answers null or does nothing
// for the rest: the mover the joystick steers. The save slots it makes are those of an
// application; tests derive fakes from it.
#include "core/Color4.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <memory>
#include <string>

class AppContext;
class AudioMixer;
class GameRunner;
class HudHost;
class HudManager;
class GameWindow;
class Renderer;
class SaveSlots;
class SdlWindow;
class Sound;
class TextureManager;

class SoundService {
public:
    virtual ~SoundService() = default;
    // 0..127.
    virtual void SetCdVolume(std::int32_t volume) = 0;
    virtual void SetMasterVolume(std::int32_t volume) = 0;
    // Off the game thread the track is posted to it.
    virtual void PlayCdTrack(std::int32_t track, std::int32_t flags) = 0;
    // The track that follows when the current one ends.
    virtual void RequestCdTrack(std::int32_t /*track*/) { }
    // Once a main-loop pass: a CD track that ended plays again, or the requested one follows.
    virtual void UpdateCd() { }
    // The shared sound of a file with its count raised, loaded with that many slots when new; null
    // when it cannot be read. Game and loading threads.
    virtual Sound* GetSound(const std::string& /*name*/, std::int32_t /*slots*/) { return nullptr; }
    // Every voice stops.
    virtual void StopAll() { }
    // The sounds nobody holds any more go.
    virtual void PurgeUnused() { }
    // At most 16 voices play at once.
    virtual void SetVoiceLimit(std::int32_t /*limit*/) { }
    // What spoken lines stream into; null when there is none to stream into.
    virtual AudioMixer* Mixer() { return nullptr; }
    // Where the player hears from, in the room of that index; facing is the axis sounds pan by.
    virtual void UpdateListener(const Vertex3& /*position*/, const Vertex3& /*facing*/, std::int32_t /*room*/,
                                std::int32_t /*timeMs*/)
    {
    }
    // Push-to-talk on the main thread: the digital output lent to the microphone and taken back,
    // and the CD's volume while a track is current.
    virtual void Suspend() { }
    virtual void Resume() { }
    virtual std::int32_t GetCdVolume() const { return 0; }
    virtual bool CdTrackCurrent() const { return false; }
};

// The HUD manager as the game thread and the window use it; game thread unless said otherwise.
class HudService {
public:
    virtual ~HudService() = default;
    // A key code (0..96) for the screens.
    virtual void OnKey(std::uint8_t code) = 0;
    // The window changed size.
    virtual void RefreshAll() = 0;
    // One frame of the loading screen.
    virtual void DrawLoading(Renderer& renderer) = 0;
    // One frame of the game: the screens, or the 3-D view; skipped while the render token is held.
    virtual void Draw(Renderer& renderer) = 0;
    // A HUD file as the main, overlay or top screen; an empty name clears that screen.
    virtual void OpenMainScreen(const std::string& name) = 0;
    virtual void OpenOverlay(const std::string& name) = 0;
    virtual void OpenTopOverlay(const std::string& name) = 0;
    // Whether the main screen has an item that holds the focus (one the player can choose).
    virtual bool MainScreenTakesInput() { return false; }
    // A message line for timeMs (negative: the MessageTime preference); any thread.
    virtual void AddMessage(const std::string& text, const Color4& colour, std::int32_t timeMs) = 0;
    virtual void PlayBackSound() { }
    // What the screens changed by other than time, counted (HudManager::Changes); and whether the
    // last frame moved on by itself. A stand-in moves at every frame.
    virtual std::uint64_t Changes() { return 0; }
    virtual bool FrameMoves() { return true; }
    // The manager itself; null for a stand-in.
    virtual HudManager* Manager() { return nullptr; }
};

class PointerService {
public:
    virtual ~PointerService() = default;
    // x from the left edge, y from the bottom, 0..1 of the client area; main thread.
    virtual void OnMove(float x, float y) = 0;
    // The mouse's motion in fractions of the client area, y up; main thread.
    virtual void OnMotion(float /*dx*/, float /*dy*/) { }
    // Key codes 94, 95, 96: left, right, middle.
    virtual void OnButton(std::int32_t code, bool pressed) = 0;
    virtual void LoadCursorHud(const std::string& name) = 0;
    // 1 the buttons act as keys, 2 the menu pointer, 3 mouse look; any thread.
    virtual void SetMode(std::int32_t /*mode*/) { }
    // 1 after 3; returns the new mode, 0 when there is none.
    virtual std::int32_t NextMode() { return 0; }
    // Game thread, after the screens.
    virtual void Draw(Renderer& /*renderer*/) { }
};

class SpeechService {
public:
    virtual ~SpeechService() = default;
    // The speech engine's notification, on the main thread.
    virtual void OnMessage(std::int64_t param) = 0;
    virtual void LoadGrammar(const std::string& path) = 0;
    // Push-to-talk's press and release, on the main thread.
    virtual void StartListening() { }
    virtual void StopListening() { }
};

// Game thread.
class TtsService {
public:
    virtual ~TtsService() = default;
    // Queues a line to be spoken.
    virtual void Speak(const std::string& /*text*/) { }
    // Once a main-loop pass: the spoken output collected so far to the sound.
    virtual void Pump() { }
};

class SaveSlotsService {
public:
    virtual ~SaveSlotsService() = default;
    // The slots the HUD's save and load screens use; null for a stand-in.
    virtual SaveSlots* Slots() { return nullptr; }
};

// The current key-binding table, which the window hands every key to; main thread.
class CommandTable {
public:
    virtual ~CommandTable() = default;
    // value: scan code in bits 0-7, the extended-key flag in bit 8.
    virtual void KeyDown(std::int32_t value, GameWindow& window) = 0;
    virtual void KeyUp(std::int32_t value, GameWindow& window) = 0;
    // Every held key gets its key-up handlers.
    virtual void ReleaseAll(GameWindow& window) = 0;
    // code: the scan code alone.
    virtual bool IsKeyHeld(std::int32_t code) = 0;
};

// The mover the joystick steers while playing, with the player troop's gait speed.
class SteeredMover {
public:
    virtual ~SteeredMover() = default;
    // Radians per millisecond.
    virtual void SetYawRate(float rate) = 0;
    virtual void SetVelocity(const Vertex3& velocity) = 0;
    virtual float GaitSpeed() const = 0;
};

class GameServices {
public:
    GameServices() = default;
    virtual ~GameServices() = default;
    GameServices(const GameServices&) = delete;
    GameServices& operator=(const GameServices&) = delete;

    // On the game thread, which then owns the renderer's context.
    virtual std::unique_ptr<Renderer> MakeRenderer(SdlWindow& window, AppContext& app);
    virtual std::unique_ptr<TextureManager> MakeTextures(Renderer& renderer);
    virtual std::unique_ptr<SoundService> MakeSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds);
    // The HUD manager with its loading and statistics screens; their errors pass to the caller.
    virtual std::unique_ptr<HudService> MakeHud(HudHost& host, const std::string& loadingHud,
                                                const std::string& statsHud);
    // On the main thread, as the window is made.
    virtual std::unique_ptr<PointerService> MakePointer(GameWindow& window);
    virtual std::unique_ptr<SpeechService> MakeSpeech(AppContext& app);
    // Null when the sound service has no mixer; KivError when no engine can be made.
    virtual std::unique_ptr<TtsService> MakeTts(SoundService& sound);
    virtual std::unique_ptr<SaveSlotsService> MakeSaveSlots(AppContext& app);
    // The window lost or regained the focus; main thread. The runner's Pause and Resume.
    virtual void PauseRunner(GameRunner& runner);
    virtual void ResumeRunner(GameRunner& runner);
    // Null unless a level is playing with a player troop.
    virtual SteeredMover* ControlledMover();
};
