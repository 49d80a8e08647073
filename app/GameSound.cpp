#include "app/GameSound.h"

#include "app/audio/SoundSystem.h"
#include "core/AppContext.h"

GameSound::GameSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds, const std::string& cdFolder) : app_(app)
{
    SoundSystemOptions options;
    options.cdFolder = cdFolder;
    system_ = std::make_unique<SoundSystem>(*this, useWaveOut, maxSounds, std::move(options));
}

GameSound::~GameSound() = default;

void GameSound::SetCdVolume(std::int32_t volume)
{
    system_->SetCdVolume(volume);
}

void GameSound::SetMasterVolume(std::int32_t volume)
{
    system_->SetMasterVolume(volume);
}

void GameSound::PlayCdTrack(std::int32_t track, std::int32_t offsetMs)
{
    system_->PlayCdTrack(track, offsetMs);
}

void GameSound::UpdateCd()
{
    system_->UpdateCd();
}

AudioMixer* GameSound::Mixer()
{
    return &system_->Mixer();
}

std::int32_t GameSound::GameTime() const
{
    return app_.GameTime();
}

std::optional<SoundHost::ObjectPlace> GameSound::FindObject(std::int32_t, std::int32_t)
{
    return std::nullopt;
}
