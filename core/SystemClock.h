#pragma once
// The system millisecond timer: monotonic, counted from the start of the process, so a signed
// 32-bit count does not wrap within a session. It stamps the real-time queue and drives the game
// clock.
#include <cstdint>

std::int32_t SystemMilliseconds();
