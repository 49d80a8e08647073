#pragma once
// The mix's sum brought to 16 bits without clipping. One gain for both channels and every voice,
// so what sounds together keeps its balance and its shape: the gain never rises above 1; ahead of
// a peak it holds the level the peak needs over AttackFrames and slides down to it over as many
// (a peak is scaled, never flattened); once the peaks have passed it comes back at
// ReleaseDbPerSecond. A sum below the ceiling with the gain back at 1 passes unchanged. There is
// no latency: the limiter looks ahead only within the frames of one Apply, so a peak at the very
// start of one lowers the gain at once.
#include <array>
#include <cstdint>

class MixLimiter {
public:
    // The loudest sample let through, about 1 dB below full scale.
    static constexpr std::int32_t Ceiling = 29000;
    // Frames a peak's level is held before it and the gain's slide down to it take (about 3 ms).
    static constexpr std::int32_t AttackFrames = 64;
    // How fast the gain comes back towards 1 once nothing holds it down.
    static constexpr double ReleaseDbPerSecond = 20.0;
    // The most frames one Apply takes.
    static constexpr std::int32_t MaxFrames = 256;

    MixLimiter();

    // Writes count stereo frames of sums (left, right interleaved) to out; count at most MaxFrames.
    void Apply(const std::int32_t* acc, std::int16_t* out, std::int32_t count);
    // The gain the last frame written was given.
    double Gain() const { return gain_; }

private:
    double gain_ = 1.0;
    // Per frame of this Apply: the most gain the frame allows, then the least of that over the
    // frame and the AttackFrames - 1 after it.
    std::array<double, MaxFrames> allowed_{};
    std::array<double, MaxFrames> held_{};
    // The held levels of the last AttackFrames - 1 frames before this Apply, oldest first.
    std::array<double, AttackFrames - 1> past_;
};
