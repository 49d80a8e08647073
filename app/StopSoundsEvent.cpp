/*
 * Silences all voices, or does nothing without a sound service.
 */
#include "app/StopSoundsEvent.h"

#include "app/Application.h"
#include "app/GameServices.h"

void StopSoundsEvent::Execute()
{
    if (SoundService* sound = app_.Sound())
        sound->StopAll();
}
