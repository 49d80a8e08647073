#pragma once
// Arithmetic on the signed 32-bit millisecond timer.
#include "core/FloatToInteger.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// time + delay, held at the timer's limits instead of overflowing: a retry due past the end of the
// timer's range waits there rather than wrapping into the past, where it would run at once.
constexpr std::int32_t SaturatingAddMs(std::int32_t time, std::int32_t delay)
{
    const std::int64_t sum = std::int64_t{time} + delay;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A computed time (key times scaled by a file's factor, a time times a speed-up) as whole
// milliseconds, truncated towards zero and held at the timer's limits; NaN gives 0.
inline std::int32_t SaturatingMs(double ms)
{
    return SaturatingInteger<std::int32_t>(ms);
}
