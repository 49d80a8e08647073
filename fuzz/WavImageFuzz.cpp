// WAV image reader: any bytes as a sound file. What SDL decodes must play through a sample (at
// another rate, looped, then ended) without reading past the decoded frames, and the PCM header
// reader of the virtual disc must agree with the decoder on a plain PCM image.
#include "platform/audio/AudioMixer.h"
#include "platform/audio/WavImage.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> image(data, size);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const std::optional<WavHeader> header = ReadWavHeader(in);
    if (header && (header->dataBytes < 0 || header->dataBytes % header->format.BlockAlign() != 0))
        __builtin_trap();

    PcmSound pcm;
    if (!DecodeWav(image, pcm))
        return 0;
    if (pcm.format.channels < 1 || pcm.format.channels > 2 || (pcm.format.bits != 8 && pcm.format.bits != 16) ||
        pcm.format.rate <= 0 || pcm.bytes.size() % static_cast<std::size_t>(pcm.format.BlockAlign()) != 0)
        __builtin_trap();
    if (header && header->format != pcm.format)
        __builtin_trap();

    AudioMixer mixer(std::make_unique<ManualTimerService>());
    mixer.Start();
    mixer.OpenOutput(AudioMixer::Output::Null);
    const SampleHandle sample = mixer.AllocateSample();
    if (!mixer.SetSampleFile(sample, image))
        __builtin_trap();
    mixer.SetSampleRate(sample,
                        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{pcm.format.rate} * 3 + 1,
                                                                         std::numeric_limits<std::int32_t>::max())));
    mixer.SetSampleLoopCount(sample, 2);
    mixer.SetSamplePan(sample, static_cast<std::int32_t>(size % 128));
    mixer.StartSample(sample);
    std::vector<std::int16_t> out(2 * 700);
    mixer.Pull(out);
    if (mixer.SamplePosition(sample) > static_cast<std::int64_t>(pcm.bytes.size()))
        __builtin_trap();
    mixer.EndSample(sample);
    mixer.ReleaseSample(sample);
    return 0;
}
