#pragma once
// The object id by which input events name the player's troop, whichever object that is; spelled
// here rather than taken from the game so a changed id fails the recording tests.
#include <cstdint>

inline constexpr std::int32_t PlayerId = -1;
