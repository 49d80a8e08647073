#pragma once
// The sound system as the game thread's sound service, and the game as the sound system's host:
// the application's queues and game clock, and when the application is a game world, its objects
// (looked up under the world lock) and its player, whose room and sight set decide which object
// plays are heard. Without a world no object is found and there is no player.
#include "app/GameServices.h"
#include "app/audio/SoundHost.h"
#include "app/audio/SoundSystem.h"

#include <cstdint>
#include <memory>
#include <string>

class GameWorld;

class GameSound : public SoundService, public SoundHost {
public:
    // Opens the output and the CD folder the options name; KivError "Can't open sound device."
    // when no output opens.
    GameSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds, SoundSystemOptions options);
    ~GameSound() override;

    SoundSystem& System() { return *system_; }

    // SoundService
    void SetCdVolume(std::int32_t volume) override;
    void SetMasterVolume(std::int32_t volume) override;
    void PlayCdTrack(std::int32_t track, std::int32_t offsetMs) override;
    void RequestCdTrack(std::int32_t track) override;
    void UpdateCd() override;
    ::Sound* GetSound(const std::string& name, std::int32_t slots) override;
    void StopAll() override;
    void PurgeUnused() override;
    void SetVoiceLimit(std::int32_t limit) override;
    AudioMixer* Mixer() override;
    void UpdateListener(const Vertex3& position, const Vertex3& facing, std::int32_t room,
                        std::int32_t timeMs) override;
    void Suspend() override;
    void Resume() override;
    std::int32_t GetCdVolume() const override;
    bool CdTrackCurrent() const override;

    // SoundHost
    AppContext& App() override { return app_; }
    std::int32_t GameTime() const override;
    std::optional<ObjectPlace> FindObject(std::int32_t objectId, std::int32_t timeMs) override;
    bool HasPlayer() const override;
    std::int32_t ListenerRoom() const override;
    bool PlayerSees(std::int32_t objectId) const override;

private:
    AppContext& app_;
    // Null when the application is no game world.
    GameWorld* world_;
    std::unique_ptr<SoundSystem> system_;
};
