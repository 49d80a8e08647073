/*
 * Two parallel tables indexed directly by key code, one of display names and one of typed
 * characters. Both look-ups pass through the same range check, so a code outside the tables gives
 * null or 0 and does not index past the end.
 */
#include "platform/KeyNames.h"

#include <array>

namespace {

// Position is the code: "Esc" sits at 1, "F11" at 87, "C Mouse" at 96, and the "Unknown" entries
// hold the places of 84 to 86, 89 and 90. Dropping one would shift every later name and leave a
// null pointer in the last slot without a compile error.
constexpr std::array<const char*, MaxKeyCode + 1> Names{
    "",      "Esc",     "1",       "2",     "3",      "4",    "5",       "6",       "7",       "8",       "9",
    "0",     "Minus",   "Plus",    "BS",    "TAB",    "Q",    "W",       "E",       "R",       "T",       "Y",
    "U",     "I",       "O",       "P",     "{",      "}",    "Enter",   "Ctrl",    "A",       "S",       "D",
    "F",     "G",       "H",       "J",     "K",      "L",    "Semi",    "Quote",   "Apost",   "L Shift", "\\",
    "Z",     "X",       "C",       "V",     "B",      "N",    "M",       "Comma",   "Period",  "/",       "R Shift",
    "Pad *", "Alt",     "SPACE",   "Caps",  "F1",     "F2",   "F3",      "F4",      "F5",      "F6",      "F7",
    "F8",    "F9",      "F10",     "Break", "Scroll", "Home", "Up",      "PgUp",    "Pad -",   "Left",    "Num 5",
    "Right", "Pad +",   "End",     "Down",  "PgDn",   "Ins",  "Del",     "Unknown", "Unknown", "Unknown", "F11",
    "F12",   "Unknown", "Unknown", "L Win", "R Win",  "Menu", "L Mouse", "R Mouse", "C Mouse",
};

// 53 types '?' and 58 (Caps) ')': the keyboard the game was made on.
constexpr std::array<char, MaxKeyCode + 1> Characters{
    0,   0,    '1', '2',  '3', '4', '5', '6', '7', '8', '9', '0', '-', '+', 0,   0,   'Q', 'W', 'E', 'R',
    'T', 'Y',  'U', 'I',  'O', 'P', '{', '}', 0,   0,   'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';',
    '"', '\'', 0,   '\\', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '?', 0,   '*', 0,   ' ', ')', 0,
    0,   0,    0,   0,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   '+', 0,
    0,   0,    0,   0,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};

bool InTable(std::int32_t code)
{
    // The negative test has to come before the callers' cast to size_t, which would turn -1 into a
    // huge index.
    return code >= 0 && code <= MaxKeyCode;
}

} // namespace

const char* ScanCodeName(std::int32_t code)
{
    return InTable(code) ? Names[static_cast<std::size_t>(code)] : nullptr;
}

char ScanCodeToChar(std::int32_t code)
{
    return InTable(code) ? Characters[static_cast<std::size_t>(code)] : 0;
}
