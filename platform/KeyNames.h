#pragma once
// The printable names and typed characters of key codes 0 to 96: PC set-1 scan codes of the main
// block (the extended flag dropped, so right Ctrl is "Ctrl"), 91 to 93 the Windows and menu keys,
// 94 to 96 the left, right and centre mouse buttons. The key bindings save and show keys by these;
// the HUD asks for them through its host.
#include <cstdint>

// The highest key code the bindings know.
constexpr std::int32_t MaxKeyCode = 96;

// "Esc", "Enter", "L Mouse" ...; empty for code 0; null outside 0..96.
const char* ScanCodeName(std::int32_t code);
// The character a key types: upper-case letters, digits, punctuation, the blank; 0 for a key without
// one and outside 0..96.
char ScanCodeToChar(std::int32_t code);
