/*
 * Brings posted sound requests to the game thread, where each event calls the method that posted
 * it again. A weak pointer to the system's anchor tells whether the system, and with it the sounds
 * it owns, is still there.
 */
#include "app/audio/SoundEvents.h"

#include "app/audio/Sound.h"
#include "app/audio/SoundSystem.h"

SoundHold::SoundHold(Sound& sound) : sound_(&sound), system_(sound.Owner().anchor_)
{
    sound.AddRef();
}

SoundHold::~SoundHold()
{
    // The system deletes its sounds, so without it sound_ may dangle and is left alone.
    if (const std::shared_ptr<SoundSystem> system = system_.lock())
        sound_->Release();
}

Sound* SoundHold::Get() const
{
    return system_.expired() ? nullptr : sound_;
}

void SoundPlayEvent::Execute()
{
    if (Sound* sound = sound_.Get())
        sound->Play(flags_);
}

void SoundPlayAtEvent::Execute()
{
    if (Sound* sound = sound_.Get())
        sound->PlayAt(point_, flags_, range_);
}

void SoundPlayAtObjectEvent::Execute()
{
    if (Sound* sound = sound_.Get())
        sound->PlayAtObject(objectId_, timeMs_, flags_, range_);
}

PlayCdTrackEvent::PlayCdTrackEvent(SoundSystem& system, std::int32_t track, std::int32_t offsetMs)
    : system_(system.anchor_), track_(track), offsetMs_(offsetMs)
{
}

void PlayCdTrackEvent::Execute()
{
    if (const std::shared_ptr<SoundSystem> system = system_.lock())
        system->PlayCdTrack(track_, offsetMs_);
}
