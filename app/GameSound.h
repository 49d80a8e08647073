#pragma once
// The sound system as the game thread's sound service, and the game as the sound system's host:
// the application's queues and game clock. There is no world yet, so no object is ever found and
// there is no player: object plays do nothing.
#include "app/GameServices.h"
#include "app/audio/SoundHost.h"

#include <cstdint>
#include <memory>
#include <string>

class SoundSystem;

class GameSound : public SoundService, public SoundHost {
public:
    // Opens the output and the CD folder; KivError "Can't open sound device." when no output opens.
    GameSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds, const std::string& cdFolder);
    ~GameSound() override;

    SoundSystem& System() { return *system_; }

    // SoundService
    void SetCdVolume(std::int32_t volume) override;
    void SetMasterVolume(std::int32_t volume) override;
    void PlayCdTrack(std::int32_t track, std::int32_t offsetMs) override;
    void UpdateCd() override;
    AudioMixer* Mixer() override;

    // SoundHost
    AppContext& App() override { return app_; }
    std::int32_t GameTime() const override;
    std::optional<ObjectPlace> FindObject(std::int32_t objectId, std::int32_t timeMs) override;
    bool HasPlayer() const override { return false; }
    std::int32_t ListenerRoom() const override { return 0; }
    bool PlayerSees(std::int32_t) const override { return false; }

private:
    AppContext& app_;
    std::unique_ptr<SoundSystem> system_;
};
