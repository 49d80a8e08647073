#pragma once
// Floats to integers. A static_cast of NaN, or of a value whose truncation lies outside the target
// type, is undefined behaviour; numbers from files, and sums and products of them, come here
// instead: checked where an out-of-range value is an error, saturated where a large value has a
// plain meaning (a time that never runs out, a count at its maximum).
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace FloatToIntegerDetail {

// T's range as [Low, End): both powers of two (or 0), so exact as doubles.
template <std::integral T> constexpr double Low = static_cast<double>(std::numeric_limits<T>::min());
template <std::integral T> constexpr double End = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);

} // namespace FloatToIntegerDetail

// value truncated toward zero; none when it is NaN or infinite or its truncation lies outside T.
template <std::integral T> std::optional<T> CheckedInteger(double value)
{
    const double whole = std::trunc(value);
    if (!(whole >= FloatToIntegerDetail::Low<T> && whole < FloatToIntegerDetail::End<T>))
        return std::nullopt;
    return static_cast<T>(whole);
}

// value truncated toward zero, held at T's limits; NaN gives nanValue.
template <std::integral T> T SaturatingInteger(double value, T nanValue = 0)
{
    if (std::isnan(value))
        return nanValue;
    if (value <= FloatToIntegerDetail::Low<T>)
        return std::numeric_limits<T>::min();
    if (value >= FloatToIntegerDetail::End<T>)
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}
