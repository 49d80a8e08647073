/*
 * Joins the sound system to the game in both directions. Service calls pass straight on to the
 * owned SoundSystem, which is given this object as its host and can ask it for the time, an
 * object's place and the player's room and sight. Those answers come from app_ and world_; a
 * missing world, player or object gives an empty, zero or false answer, not an error.
 */
#include "app/GameSound.h"

#include "app/audio/SoundSystem.h"
#include "core/AppContext.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "world/WorldLock.h"
#include "world/WorldTroop.h"

#include <mutex>

GameSound::GameSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds, SoundSystemOptions options)
    : app_(app), world_(dynamic_cast<GameWorld*>(&app))
{
    // Made once app_ and world_ are set, since the system receives this object as its host and
    // could call back at once. As the last member declared it is also destroyed first, while both
    // are still there.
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

void GameSound::RequestCdTrack(std::int32_t track)
{
    system_->RequestCdTrack(track);
}

void GameSound::UpdateCd()
{
    system_->UpdateCd();
}

::Sound* GameSound::GetSound(const std::string& name, std::int32_t slots)
{
    return system_->GetSound(name, slots);
}

void GameSound::StopAll()
{
    system_->StopAll();
}

void GameSound::PurgeUnused()
{
    system_->PurgeUnused();
}

void GameSound::SetVoiceLimit(std::int32_t limit)
{
    system_->SetVoiceLimit(limit);
}

AudioMixer* GameSound::Mixer()
{
    return &system_->Mixer();
}

void GameSound::UpdateListener(const Vertex3& position, const Vertex3& facing, std::int32_t room, std::int32_t timeMs)
{
    system_->UpdateListener(position, facing, room, timeMs);
}

void GameSound::Suspend()
{
    system_->Suspend();
}

void GameSound::Resume()
{
    system_->Resume();
}

std::int32_t GameSound::GetCdVolume() const
{
    return system_->GetCdVolume();
}

bool GameSound::CdTrackCurrent() const
{
    return system_->GetCdTrack() != 0;
}

std::int32_t GameSound::GameTime() const
{
    return app_.GameTime();
}

std::optional<SoundHost::ObjectPlace> GameSound::FindObject(std::int32_t objectId, std::int32_t timeMs)
{
    if (!world_)
        return std::nullopt;
    // Covers the lookup and both reads: the return value is built before the lock is released, and
    // the pointer is not kept.
    const std::scoped_lock hold(world_->GetWorldLock());
    const ActiveObject* object = world_->FindObject(objectId);
    if (!object)
        return std::nullopt;
    return ObjectPlace{object->RoomIndex(), object->GetPosition(timeMs)};
}

bool GameSound::HasPlayer() const
{
    return world_ && world_->Player();
}

std::int32_t GameSound::ListenerRoom() const
{
    const WorldObject* player = world_ ? world_->Player() : nullptr;
    // 0 is also the answer without a player, so only HasPlayer tells that from a room index of 0.
    return player ? player->RoomIndex() : 0;
}

bool GameSound::PlayerSees(std::int32_t objectId) const
{
    const WorldObject* player = world_ ? world_->Player() : nullptr;
    const WorldTroop* troop = player ? player->AsTroop() : nullptr;
    return troop && troop->SightSet().contains(objectId);
}
