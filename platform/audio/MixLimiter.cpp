#include "platform/audio/MixLimiter.h"

#include "platform/audio/MixKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The gain's largest rise from one frame to the next.
const double Rise = std::pow(10.0, MixLimiter::ReleaseDbPerSecond / 20.0 / MixOutputRate);

} // namespace

MixLimiter::MixLimiter()
{
    past_.fill(1.0);
}

void MixLimiter::Apply(const std::int32_t* acc, std::int16_t* out, std::int32_t count)
{
    count = std::clamp(count, 0, MaxFrames);
    bool over = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t peak = std::max(std::abs(acc[2 * k]), std::abs(acc[2 * k + 1]));
        allowed_[k] = peak > Ceiling ? static_cast<double>(Ceiling) / peak : 1.0;
        over = over || peak > Ceiling;
    }
    const bool settled = gain_ == 1.0 && std::all_of(past_.begin(), past_.end(), [](double g) { return g == 1.0; });
    if (!over && settled) {
        for (std::int32_t k = 0; k < 2 * count; ++k)
            out[k] = static_cast<std::int16_t>(acc[k]);
        return;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t end = std::min(count, k + AttackFrames);
        held_[k] = *std::min_element(allowed_.begin() + k, allowed_.begin() + end);
    }
    // The mean of the held levels of the AttackFrames frames up to each one: every one of them
    // holds that frame's own level, so the mean never lets it through too loud.
    constexpr std::int32_t Past = AttackFrames - 1;
    double window = 0.0;
    for (const double g : past_)
        window += g;
    for (std::int32_t k = 0; k < count; ++k) {
        window += held_[k];
        const double mean = window / AttackFrames;
        const std::int32_t leaving = k - Past;
        window -= leaving < 0 ? past_[static_cast<std::size_t>(Past + leaving)] : held_[leaving];
        // Where the frames before this Apply did not see a peak coming, its held level drops
        // the gain at once, scaling the peak as a whole rather than following its top.
        gain_ = std::min({mean, held_[k], gain_ * Rise, 1.0});
        for (std::int32_t c = 0; c < 2; ++c) {
            const double v = std::nearbyint(acc[2 * k + c] * gain_);
            out[2 * k + c] =
                static_cast<std::int16_t>(std::clamp(v, -static_cast<double>(Ceiling), static_cast<double>(Ceiling)));
        }
    }
    // The held levels of the last frames carry over; with fewer frames than that, older ones too.
    std::array<double, Past> next{};
    for (std::int32_t i = 0; i < Past; ++i) {
        const std::int32_t frame = count - Past + i;
        next[static_cast<std::size_t>(i)] = frame >= 0 ? held_[frame] : past_[static_cast<std::size_t>(frame + Past)];
    }
    past_ = next;
}
