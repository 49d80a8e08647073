/*
 * Supplies 16 kHz mono 16-bit samples from one of two sources behind one interface. OpenMicrophone
 * picks the source: a WAV file is decoded, resampled whole by MicSamples and handed to a
 * BufferMicSource, which deals it out and then reports itself finished; a capture device is opened
 * through SDL and drained from its queue with no end. Either way the caller polls Read, which
 * returns what is there at that moment.
 */
#include "platform/smapi/MicSource.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// SDL's default capture device, read through its queue.
class CaptureMicSource final : public MicSource {
public:
    // SDL opens devices paused, so recording starts only with this call.
    CaptureMicSource(SDL_AudioDeviceID device) : device_(device) { SDL_PauseAudioDevice(device_, 0); }
    ~CaptureMicSource() override
    {
        // The device is closed before its subsystem. SDL counts subsystem users, so this quit
        // balances the init in OpenCapture.
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    CaptureMicSource(const CaptureMicSource&) = delete;
    CaptureMicSource& operator=(const CaptureMicSource&) = delete;

    std::size_t Read(std::span<std::int16_t> out) override
    {
        const Uint32 bytes = SDL_DequeueAudio(device_, out.data(), static_cast<Uint32>(out.size_bytes()));
        return bytes / sizeof(std::int16_t);
    }
    bool Finished() const override { return false; }

private:
    SDL_AudioDeviceID device_;
};

std::unique_ptr<MicSource> OpenCapture()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    // Zeroing leaves the callback null, which is what makes SDL queue the audio for
    // SDL_DequeueAudio.
    SDL_AudioSpec want{};
    want.freq = MicSource::Rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // The 1 asks for capture; the final 0 allows no deviation from the wanted format, so SDL
    // converts where the hardware differs.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<CaptureMicSource>(device);
}

double FrameValue(const PcmSound& sound, std::int64_t frame)
{
    const PcmFormat& format = sound.format;
    const std::uint8_t* at = sound.bytes.data() + frame * format.BlockAlign();
    double sum = 0.0;
    for (std::int32_t channel = 0; channel < format.channels; ++channel) {
        if (format.bits == 8) {
            // Unsigned 8-bit is centred on 128: byte 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            sum += (static_cast<double>(at[channel]) - 128.0) * 256.0;
        } else {
            const std::uint8_t* sample = at + channel * 2;
            sum += static_cast<double>(static_cast<std::int16_t>(sample[0] | (sample[1] << 8)));
        }
    }
    return sum / format.channels;
}

} // namespace

std::vector<std::int16_t> MicSamples(const PcmSound& sound)
{
    std::vector<std::int16_t> out(MicSource::PaddingSamples, 0);
    const std::int64_t frames = sound.Frames();
    if (frames > 0 && sound.format.rate > 0) {
        const double step = static_cast<double>(sound.format.rate) / MicSource::Rate;
        // The last position must not pass the last frame: 5 frames at 8000 Hz give step 0.5 and
        // floor(4 / 0.5) + 1 = 9 samples, at positions 0 to 4.
        const auto count = static_cast<std::int64_t>(std::floor(static_cast<double>(frames - 1) / step)) + 1;
        out.reserve(out.size() + static_cast<std::size_t>(count) + MicSource::PaddingSamples);
        for (std::int64_t i = 0; i < count; ++i) {
            const double position = static_cast<double>(i) * step;
            const auto frame = static_cast<std::int64_t>(position);
            const double fraction = position - static_cast<double>(frame);
            double value = FrameValue(sound, frame);
            // The last frame has no successor to blend with, so it is taken as it is.
            if (fraction > 0.0 && frame + 1 < frames)
                value += (FrameValue(sound, frame + 1) - value) * fraction;
            out.push_back(static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L)));
        }
    }
    out.insert(out.end(), MicSource::PaddingSamples, 0);
    return out;
}

std::size_t BufferMicSource::Read(std::span<std::int16_t> out)
{
    // next_ never passes the size, so the subtraction cannot wrap; once all is handed out the
    // count is 0.
    const std::size_t count = std::min(out.size(), samples_.size() - next_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), count, out.begin());
    next_ += count;
    return count;
}

std::unique_ptr<MicSource> OpenMicrophone()
{
    // An empty variable counts as unset. A file that fails to decode gives null and does not fall
    // back to the device.
    if (const char* wav = std::getenv("KIV_MIC_WAV"); wav && *wav) {
        PcmSound sound;
        if (!DecodeWavFile(wav, sound))
            return nullptr;
        return std::make_unique<BufferMicSource>(MicSamples(sound));
    }
    return OpenCapture();
}
