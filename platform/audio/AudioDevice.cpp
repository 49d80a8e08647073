/*
 * Connects an SDL playback device to the mixer. Open starts SDL's audio part, opens the device and
 * unpauses it; from then on SDL calls Pull for each block until the destructor closes the device.
 * The mixer is held by plain pointer and must outlive the device.
 */
#include "platform/audio/AudioDevice.h"

#include "platform/DriverLog.h"
#include "platform/audio/AudioMixer.h"

#include <SDL.h>

namespace {

void Pull(void* user, Uint8* stream, int length)
{
    // SDL counts bytes: 2048 bytes are 1024 values, or 512 stereo frames.
    auto* mixer = static_cast<AudioMixer*>(user);
    mixer->Pull(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(length) / sizeof(std::int16_t)));
}

} // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(bool preferAlsa, AudioMixer& mixer)
{
    // A hint of normal priority yields to the environment's SDL_AUDIODRIVER.
    if (preferAlsa)
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
    else
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    QuietSoundDriverErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec want{};
    want.freq = AudioMixer::OutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = Pull;
    want.userdata = &mixer;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes, so the callback gets exactly the format wanted.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<AudioDevice> device(new AudioDevice());
    device->device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return device;
}

AudioDevice::~AudioDevice()
{
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
