/*
 * Resamples PCM into a stereo accumulator by adding, so several sources can share one buffer.
 * MixSpan picks the Mix instance for the format once per call, which keeps format tests out of the
 * frame loop. The caller owns pos and passes it back to go on where the last call stopped.
 */
#include "platform/audio/MixKernel.h"

#include <algorithm>

namespace {

template <int Bits> std::int32_t ReadValue(const std::uint8_t* p)
{
    // 8-bit data is unsigned around 128 and is widened to the 16-bit range: 0 gives -32768, 128
    // gives 0, 255 gives 32512.
    if constexpr (Bits == 8)
        return (static_cast<std::int32_t>(p[0]) - 128) * 256;
    else
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

template <int Channels, int Bits> struct Frame {
    static constexpr std::int64_t Size = Channels * (Bits / 8);

    static void Read(const std::uint8_t* data, std::int64_t index, std::int32_t& left, std::int32_t& right)
    {
        const std::uint8_t* p = data + index * Size;
        left = ReadValue<Bits>(p);
        right = Channels == 2 ? ReadValue<Bits>(p + Bits / 8) : left;
    }
};

// 15 bits of the fraction keep the interpolation's product inside 32 bits.
inline std::int32_t Fraction(MixPosition pos)
{
    return static_cast<std::int32_t>((pos >> 17) & 0x7FFF);
}

template <int Channels, int Bits>
std::int32_t Mix(const MixSource& source, MixPosition& pos, MixPosition step, std::int32_t gainLeft,
                 std::int32_t gainRight, std::int32_t* acc, std::int32_t count)
{
    using F = Frame<Channels, Bits>;
    const std::int64_t frames = source.frames;
    std::int32_t done = 0;
    while (done < count) {
        const auto index = static_cast<std::int64_t>(pos >> 32);
        if (index >= frames)
            break;
        if (index + 1 < frames) {
            // Every step of this run has a next frame to interpolate towards.
            const MixPosition last = (static_cast<MixPosition>(frames - 1) << 32) - 1;
            // Counts the positions up to last, so the inner loop needs no bounds test. With 3
            // frames and a step of one half, last lies just below 2.0 and steps is 4: 0, 0.5, 1
            // and 1.5.
            const MixPosition steps = (last - pos) / step + 1;
            const auto run = static_cast<std::int32_t>(std::min<MixPosition>(steps, count - done));
            std::int32_t* out = acc + 2 * done;
            for (std::int32_t k = 0; k < run; ++k) {
                const auto i = static_cast<std::int64_t>(pos >> 32);
                const std::int32_t f = Fraction(pos);
                std::int32_t l0, r0, l1, r1;
                F::Read(source.data, i, l0, r0);
                F::Read(source.data, i + 1, l1, r1);
                // The widest difference, 65535, times 32767 still fits in 32 signed bits.
                const std::int32_t l = l0 + (((l1 - l0) * f) >> 15);
                const std::int32_t r = r0 + (((r1 - r0) * f) >> 15);
                // A gain above 65536 could overflow this product at full scale.
                out[2 * k] += (l * gainLeft) >> 16;
                out[2 * k + 1] += (r * gainRight) >> 16;
                pos += step;
            }
            done += run;
        } else {
            // The final frame has no successor, so its value is held until pos moves past it.
            std::int32_t l, r;
            F::Read(source.data, index, l, r);
            acc[2 * done] += (l * gainLeft) >> 16;
            acc[2 * done + 1] += (r * gainRight) >> 16;
            pos += step;
            ++done;
        }
    }
    return done;
}

} // namespace

MixPosition MixStep(std::int32_t rate)
{
    // A rate of 11025 gives half a source frame per output frame, 44100 gives two.
    return (static_cast<MixPosition>(std::max(rate, 1)) << 32) / MixOutputRate;
}

std::int32_t MixSpan(const MixSource& source, MixPosition& pos, MixPosition step, std::int32_t gainLeft,
                     std::int32_t gainRight, std::int32_t* acc, std::int32_t count)
{
    // A zero step would divide by zero in Mix.
    if (!source.data || source.frames <= 0 || step == 0)
        return 0;
    // Any channel count but 2 is read as mono, any width but 8 as 16 bits.
    const bool stereo = source.format.channels == 2;
    if (source.format.bits == 8)
        return stereo ? Mix<2, 8>(source, pos, step, gainLeft, gainRight, acc, count)
                      : Mix<1, 8>(source, pos, step, gainLeft, gainRight, acc, count);
    return stereo ? Mix<2, 16>(source, pos, step, gainLeft, gainRight, acc, count)
                  : Mix<1, 16>(source, pos, step, gainLeft, gainRight, acc, count);
}
