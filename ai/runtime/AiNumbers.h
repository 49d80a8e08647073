#pragma once
// Conversions from floating point to the AI's integers and bytes. Positions, sizes, ranges and
// path lengths come from the game's snapshots and may be NaN, infinite or far out of range; a
// plain cast of such a value is undefined, so every float-to-integer conversion of the AI library
// goes through these two.
#include <concepts>
#include <cstdint>
#include <limits>

// Truncated toward zero and held in the int32 range; NaN gives 0.
template <std::floating_point T> constexpr std::int32_t TruncToInt(T value)
{
    // NaN is the one value unequal to itself.
    if (value != value)
        return 0;
    // Both bounds are exact in float and double.
    constexpr T high = static_cast<T>(2147483648.0);
    constexpr T low = static_cast<T>(-2147483648.0);
    if (value >= high)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= low)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Truncated toward zero and held in 0..255; NaN gives 0.
template <std::floating_point T> constexpr std::uint8_t ToByte(T value)
{
    const std::int32_t whole = TruncToInt(value);
    if (whole < 0)
        return 0;
    if (whole > 255)
        return 255;
    return static_cast<std::uint8_t>(whole);
}
