#include "core/SystemClock.h"

#include <chrono>

namespace {

std::chrono::steady_clock::time_point ProcessStart()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Taken while the program starts, not at the first call.
[[maybe_unused]] const std::chrono::steady_clock::time_point startAtLoad = ProcessStart();

} // namespace

std::int32_t SystemMilliseconds()
{
    const auto elapsed = std::chrono::steady_clock::now() - ProcessStart();
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
