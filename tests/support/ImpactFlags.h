#pragma once
// The flags a shard burst's sound is played with (a shot's impact is such a burst), as a test
// picks that sound out of the world's sound requests.
#include <cstdint>

inline constexpr std::int32_t ImpactFlags = 0x42;
