#pragma once
// Conversions from floating point to the AI's integers and bytes. Positions, sizes, ranges and
// path lengths come from the game's snapshots and may be NaN, infinite or far out of range; a
// plain cast of such a value is undefined, so every float-to-integer conversion of the AI library
// goes through these two. Game times wrap as the game clock does: sums of times go through
// TimeAfter.
#include "core/FloatToInteger.h"

#include <concepts>
#include <cstdint>

// Truncated toward zero and held in the int32 range; NaN gives 0.
template <std::floating_point T> std::int32_t TruncToInt(T value)
{
    return SaturatingInteger<std::int32_t>(static_cast<double>(value));
}

// Truncated toward zero and held in 0..255; NaN gives 0.
template <std::floating_point T> std::uint8_t ToByte(T value)
{
    const std::int32_t whole = TruncToInt(value);
    if (whole < 0)
        return 0;
    if (whole > 255)
        return 255;
    return static_cast<std::uint8_t>(whole);
}

// A game time ms later (earlier for a negative ms), wrapping as the game clock itself wraps.
inline std::int32_t TimeAfter(std::int32_t timeMs, std::int32_t ms)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(timeMs) + static_cast<std::uint32_t>(ms));
}
