#pragma once
// The scan codes the HUD's own elements answer: moving through a list, editing a field, choosing
// a key.
#include <cstdint>

namespace HudKeys {
inline constexpr std::uint8_t Escape = 1;
inline constexpr std::uint8_t Backspace = 14;
inline constexpr std::uint8_t Enter = 28;
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t Left = 75;
inline constexpr std::uint8_t Right = 77;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t Delete = 83;
} // namespace HudKeys
