#pragma once
// The latest time there is: a queue's PopDue(Latest) hands out every event posted, whatever its time.
#include <cstdint>
#include <limits>

inline constexpr std::int32_t Latest = std::numeric_limits<std::int32_t>::max();
