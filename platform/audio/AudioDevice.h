#pragma once
// The sound card behind the mixer: SDL2's audio part and one playback device at 22050 Hz, 16-bit
// stereo (SDL converts for the hardware), whose callback pulls the mix.
#include <cstdint>
#include <memory>
#include <span>

class AudioMixer;

class AudioDevice {
public:
    // Starts SDL's audio part and opens the device, or nothing when either fails. The driver is
    // SDL's "alsa" when preferAlsa is set, else SDL's default order; SDL_AUDIODRIVER in the
    // environment overrides both. Called without the mixer's lock: the device starts pulling at
    // once.
    static std::unique_ptr<AudioDevice> Open(bool preferAlsa, AudioMixer& mixer);
    // Closes the device, waiting for a pull in progress, and stops SDL's audio part. Called
    // without the mixer's lock.
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

private:
    AudioDevice() = default;

    std::uint32_t device_ = 0;
};
