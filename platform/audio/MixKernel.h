#pragma once
// The inner loop of the mixer: one PCM source resampled to the output rate by linear
// interpolation, scaled and added into a stereo accumulator. Shared by the samples and the CD.
#include "platform/audio/WavImage.h"

#include <cstdint>

// Source frames in 32.32 fixed point.
using MixPosition = std::uint64_t;

struct MixSource {
    const std::uint8_t* data = nullptr;
    // Frames that may be read; the last one is held for the interpolation past it.
    std::int64_t frames = 0;
    PcmFormat format;
};

// The output rate of the mixer.
inline constexpr std::int32_t MixOutputRate = 22050;
// A gain of 1.0 in the Q16 gains the kernel takes.
inline constexpr std::int32_t MixUnityGain = 65536;

// Source frames advanced per output frame for a source of that rate (at least 1 Hz).
MixPosition MixStep(std::int32_t rate);

// Adds up to count stereo frames into acc (left, right interleaved), reading the source from pos
// onward and advancing pos by step per frame; a mono source feeds both sides. Stops early when
// pos passes the source's last frame. Returns the frames added.
std::int32_t MixSpan(const MixSource& source, MixPosition& pos, MixPosition step, std::int32_t gainLeft,
                     std::int32_t gainRight, std::int32_t* acc, std::int32_t count);
