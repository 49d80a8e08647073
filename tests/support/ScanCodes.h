/*
 * Global one-byte constants that let a test name a key where a number is expected. Being inline
 * constexpr, they can be included by several sources of one program without clashing definitions.
 * The list has gaps, and the numbers follow key positions rather than names.
 */
#pragma once
// The key codes the tests press: keyboard scan codes, then the mouse buttons from 94, named as the
// keycaps are. Spelled here rather than taken from the game, so a code the game gets wrong fails
// its tests.
#include <cstdint>

inline constexpr std::uint8_t Esc = 1;
// Digit n has code n + 1, so Digit5 is 6; zero comes after nine on the row and gets 11, not 1.
inline constexpr std::uint8_t Digit1 = 2;
inline constexpr std::uint8_t Digit2 = 3;
inline constexpr std::uint8_t Digit3 = 4;
inline constexpr std::uint8_t Digit5 = 6;
inline constexpr std::uint8_t Digit8 = 9;
inline constexpr std::uint8_t Digit9 = 10;
inline constexpr std::uint8_t Digit0 = 11;
inline constexpr std::uint8_t Minus = 12;
inline constexpr std::uint8_t Backspace = 14;
// Letters are numbered along each keyboard row, not by the alphabet: W to P are 17 to 25, and A
// starts the next row at 30.
inline constexpr std::uint8_t KeyW = 17;
inline constexpr std::uint8_t KeyE = 18;
inline constexpr std::uint8_t KeyR = 19;
inline constexpr std::uint8_t KeyT = 20;
inline constexpr std::uint8_t KeyY = 21;
inline constexpr std::uint8_t KeyU = 22;
inline constexpr std::uint8_t KeyI = 23;
inline constexpr std::uint8_t KeyO = 24;
inline constexpr std::uint8_t KeyP = 25;
inline constexpr std::uint8_t Enter = 28;
inline constexpr std::uint8_t Ctrl = 29;
inline constexpr std::uint8_t KeyA = 30;
inline constexpr std::uint8_t KeyS = 31;
inline constexpr std::uint8_t KeyD = 32;
inline constexpr std::uint8_t KeyF = 33;
inline constexpr std::uint8_t KeyG = 34;
inline constexpr std::uint8_t KeyH = 35;
inline constexpr std::uint8_t KeyK = 37;
inline constexpr std::uint8_t KeyL = 38;
inline constexpr std::uint8_t Shift = 42;
inline constexpr std::uint8_t KeyZ = 44;
inline constexpr std::uint8_t KeyV = 47;
inline constexpr std::uint8_t KeyB = 48;
inline constexpr std::uint8_t KeyN = 49;
inline constexpr std::uint8_t KeyM = 50;
inline constexpr std::uint8_t Period = 52;
inline constexpr std::uint8_t Alt = 56;
inline constexpr std::uint8_t Space = 57;
// F1, F6 and F8 follow 58 + n, as 58 + 6 = 64 for F6, but F12 is 88 and breaks the pattern.
inline constexpr std::uint8_t F1 = 59;
inline constexpr std::uint8_t F6 = 64;
inline constexpr std::uint8_t F8 = 66;
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t ArrowUp = 72;
// The keypad's minus has its own code, apart from Minus at 12.
inline constexpr std::uint8_t PadMinus = 74;
inline constexpr std::uint8_t ArrowLeft = 75;
inline constexpr std::uint8_t ArrowRight = 77;
inline constexpr std::uint8_t PadPlus = 78;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t ArrowDown = 80;
inline constexpr std::uint8_t Ins = 82;
inline constexpr std::uint8_t Del = 83;
inline constexpr std::uint8_t F12 = 88;
inline constexpr std::uint8_t LeftMouse = 94;
inline constexpr std::uint8_t RightMouse = 95;
