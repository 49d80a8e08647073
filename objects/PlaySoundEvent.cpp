/*
 * Hands a held sound to the world for playing, releasing it on destruction.
 */
#include "objects/PlaySoundEvent.h"

#include "objects/GameWorld.h"

PlaySoundEvent::~PlaySoundEvent()
{
    if (sound_)
        world_.ReleaseSound(sound_);
}

void PlaySoundEvent::Execute()
{
    if (sound_)
        world_.PlaySound(sound_, PlayFlags);
}
