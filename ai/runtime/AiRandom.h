#pragma once
// The AI's 16-bit random numbers. The state is a word the caller keeps: the context's own, or an
// NPC record's, so each NPC draws a sequence of its own.
#include <cstdint>

// A zero state becomes 0x82B1, which is returned; otherwise four steps of a 16-bit Galois shift
// register with the taps 0xB400, and the new state is the result.
std::uint16_t NextRandom16(std::uint16_t& state);

// 0 to n inclusive; n itself, with no draw, when n is below 1. The bucket width is 65535 / n, so
// a bound above 65535 draws as 65535 (0 to 65535).
std::int32_t RandomUpTo(std::int32_t n, std::uint16_t& state);
