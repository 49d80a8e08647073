#pragma once
// The game's digital sound and CD music over our sound library (platform/audio/AudioMixer.h): the
// table of loaded sounds by file name, 16 voices, the listener that sets each positioned voice's
// volume and pan, and the CD track that plays as music. The game thread makes it when the
// preferences enable sound and owns it; without an output device there is none, and every user
// tests for that.
//
// Threads: the game thread calls everything, except Suspend, Resume, the CD volume and GetCdTrack
// (the main thread's push-to-talk; the driver flag and the current track are atomics) and GetSound (also the loading thread). Plays and CD tracks asked for on
// other threads are posted to the game thread. The mixer's thread ends voices through their end
// callbacks. The sound table, the counts, the voices and the slots are kept under the mixer's one
// lock; files are read without it.
#include "app/audio/Sound.h"
#include "app/audio/SoundHost.h"
#include "core/Vertex3.h"
#include "platform/audio/AudioMixer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct Matrix34;

// A playing sample and where its sound comes from.
struct SoundVoice {
    enum Kind : std::int32_t { Plain = 0, Fixed = 1, Object = 2 };

    // 0: the voice is free.
    SampleHandle sample = 0;
    Kind kind = Plain;
    // Where the sound comes from (fixed and object voices).
    Vertex3 position;
    // The object an object voice follows, looked up by id on every listener update.
    std::int32_t objectId = 0;
    // The distance at which the volume reaches 0.
    double range = 0.0;
    bool directional = false;
    // Other plays may take it.
    bool stealable = true;
    // The play holds a count of its sound, given back when it ends.
    bool autoRelease = false;
};

struct SoundSystemOptions {
    // The folder of CD tracks (CdFolder below); empty: no CD.
    std::string cdFolder;
    // No device: the mix is pulled through Mixer() (tests, headless tools).
    bool nullOutput = false;
    // The CD timer's service; null: a thread of its own.
    std::unique_ptr<TimerService> timers;
};

class SoundSystem {
public:
    static constexpr std::int32_t MaxVoices = 16;

    // Opens the output (trying the other driver choice once when the first fails) and the CD.
    // KivError "Can't open sound device." when no output opens.
    SoundSystem(SoundHost& host, bool useWaveOut, std::int32_t voiceLimit, SoundSystemOptions options = {});
    // Stops every voice, then frees every sound, the CD timer and the library.
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Lends the digital output to speech input and takes it back; meanwhile plays do nothing.
    void Suspend();
    void Resume();
    void SetMasterVolume(std::int32_t volume);
    std::int32_t GetMasterVolume() const;
    // At most 16.
    void SetVoiceLimit(std::int32_t limit);
    std::int32_t GetVoiceLimit() const;
    void SetCdVolume(std::int32_t volume);
    // 0 without a CD.
    std::int32_t GetCdVolume() const;

    // Plays a CD track from offsetMs into it (0 stops); posted to the game thread (real-time
    // queue) when called elsewhere.
    void PlayCdTrack(std::int32_t track, std::int32_t offsetMs);
    // The track to play when the current one ends.
    void RequestCdTrack(std::int32_t track);
    // Returns where the current track stood, in ms into it.
    std::int32_t StopCd();
    std::int32_t GetCdTrack() const;
    // Once a main-loop pass: at the end of a track, plays the requested one or the same again.
    void UpdateCd();

    // Moves the listener and sets every busy voice's volume and pan; with a transform, every
    // voice's position moves through it first.
    void UpdateListener(const Vertex3& position, const Vertex3& panAxis, std::int32_t roomKey, std::int32_t timeMs,
                        const Matrix34* transform = nullptr);

    // The sound of a file name with its count raised, loaded on first use with that many slots
    // (fewer than 1 count as 1); null for an empty name or a file that cannot be read (asked once:
    // the name keeps a null entry).
    Sound* GetSound(const std::string& name, std::int32_t slots);
    // The same for a missing system, which answers null.
    static Sound* GetSound(SoundSystem* system, const std::string& name, std::int32_t slots);
    // Stops every voice; returns the voice limit (0 for a missing system).
    std::int32_t StopAll();
    static std::int32_t StopAll(SoundSystem* system);
    // Frees every sound whose count is 0 or less (stopping its voices); null entries stay.
    void PurgeUnused();
    // Stops the voices following that object; returns the voice limit.
    std::int32_t StopObjectVoices(std::int32_t objectId);
    // Stops one voice; false when it was free.
    bool StopVoice(std::int32_t voice);
    // Stops the play whose sample a voice reported (Voice(i).sample), wherever it plays; false when
    // it has ended. A later play in the same voice has another sample, so it plays on.
    bool StopPlay(SampleHandle play);

    // The volume and pan of a point for the current listener.
    std::int32_t VolumeAt(const Vertex3& point, double range) const;
    std::int32_t PanAt(const Vertex3& point) const;

    std::int32_t ActiveVoices() const;
    SoundVoice Voice(std::int32_t index) const;
    AudioMixer& Mixer() { return *mixer_; }
    SoundHost& Host() { return host_; }

private:
    friend class Sound;
    friend class SoundHold;
    friend class PlayCdTrackEvent;

    bool OnGameThread() const;
    // Starts a play of the sound; the voice, or negative. The lock is held.
    std::int32_t StartPlay(Sound& sound, std::int32_t flags, std::int32_t volume, std::int32_t pan);
    std::int32_t ChooseVoice(std::int32_t volume, std::int32_t flags);
    void StopVoiceLocked(std::int32_t voice);
    void StopSampleLocked(SampleHandle sample);
    void VoiceEnded(SampleHandle sample);
    static void OnSampleEnd(AudioMixer& mixer, SampleHandle sample);
    static void OnCdTimer(void* user);
    void ReleaseCdTimer();
    void StartCdTimer(std::int64_t periodUs);

    SoundHost& host_;
    std::unique_ptr<AudioMixer> mixer_;
    // Weak links of posted events check that the system is still there.
    std::shared_ptr<SoundSystem> anchor_;
    std::map<std::string, std::unique_ptr<Sound>> sounds_;
    std::array<SoundVoice, MaxVoices> voices_;
    std::int32_t voiceLimit_ = MaxVoices;
    std::int32_t activeVoices_ = 0;
    std::int32_t master_ = 127;
    std::atomic<bool> driverHeld_{true};
    Vertex3 listener_;
    Vertex3 panAxis_;
    std::atomic<std::int32_t> currentTrack_{0};
    std::int32_t requestedTrack_ = 0;
    std::atomic<bool> trackEnded_{false};
    TimerHandle cdTimer_ = NoTimer;
    std::int32_t trackStartMs_ = 0;
    std::int32_t trackEndMs_ = 0;
};

// The CD folder: $KIV_CD_DIR when set, else "cdaudio" in the install directory.
std::string CdFolder(const std::string& installDir);
