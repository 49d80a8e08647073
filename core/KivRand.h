#pragma once
// The random numbers of the game and the AI library: the classic C library rand() sequence,
// 0 to 32767, which the game's tuning and its recorded replays expect. Each thread has a
// sequence of its own, so one thread's draws never shift another's; a thread starts as if
// seeded with 1.
#include <cstdint>

// The next number of this thread's sequence, 0..32767.
int KivRand();
// Restarts this thread's sequence from the seed.
void KivSeedRand(std::uint32_t seed);
