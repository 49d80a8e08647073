// Keyboard usages as the key bindings expect them: PC set-1 scan codes, extended flag in bit 8.
#include "platform/KeyNames.h"
#include "platform/SdlWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// A keyboard usage and the code it must map to; a scanCode of 0 means that the usage has none.
struct KeyCase {
    std::int32_t usage;
    std::int32_t scanCode;
};

class ScanCodeTest : public ::testing::TestWithParam<KeyCase> { };

TEST_P(ScanCodeTest, MapsToSetOne)
{
    // The whole code is compared here, with the extended flag, unlike the name test below, which
    // cuts it off.
    EXPECT_EQ(ScanCodeFromUsage(GetParam().usage), GetParam().scanCode);
}

// An extended key is its base code with 0x100 added: the up arrow is 0x100 | 0x48 = 0x148, while
// keypad 0 stays at plain 0x52. The rows that expect 0 sit at the edges of the mapped ranges: 3 is
// just below A at 4, 102 just above Application at 101, and 223 and 232 are on either side of the
// modifiers 224 to 231. A usage of -1 must also give 0 and not reach outside a table.
INSTANTIATE_TEST_SUITE_P(Keys, ScanCodeTest,
                         ::testing::Values(KeyCase{4, 0x1E}, // A
                                           KeyCase{29, 0x2C}, // Z
                                           KeyCase{30, 0x02}, // 1
                                           KeyCase{39, 0x0B}, // 0
                                           KeyCase{41, 0x01}, // Escape
                                           KeyCase{44, 0x39}, // space
                                           KeyCase{58, 0x3B}, // F1
                                           KeyCase{69, 0x58}, // F12
                                           KeyCase{82, 0x148}, // up arrow, extended
                                           KeyCase{88, 0x11C}, // keypad Enter, extended
                                           KeyCase{98, 0x52}, // keypad 0
                                           KeyCase{101, 0x15D}, // Application
                                           KeyCase{224, 0x1D}, // left Ctrl
                                           KeyCase{228, 0x11D}, // right Ctrl, extended
                                           KeyCase{231, 0x15C}, // right GUI
                                           KeyCase{0, 0}, KeyCase{3, 0}, KeyCase{102, 0}, KeyCase{223, 0},
                                           KeyCase{232, 0}, KeyCase{-1, 0}));

// SDL numbers its scancodes by the USB keyboard usages, so the constant can go to
// ScanCodeFromUsage as it is.
struct NameCase {
    SDL_Scancode key;
    const char* name;
};

// A suite of its own, because its parameter is a key and a name instead of a pair of numbers.
class KeyNameTest : public ::testing::TestWithParam<NameCase> { };

// The bindings use the low 8 bits: the extended twins share their main-block key's name.
TEST_P(KeyNameTest, LowBitsNameTheKey)
{
    // The mask takes off the extended flag. Keypad Enter is 0x11C and becomes 0x1C, which is 28,
    // the code of the main Enter key; so both rows expect "Enter".
    const std::int32_t code = ScanCodeFromUsage(GetParam().key) & 0xFF;
    // The code is added to the message because a failure would otherwise show only the two names,
    // not which code led to them.
    EXPECT_STREQ(ScanCodeName(code), GetParam().name) << "code " << code;
}

// The names are those of the game's table, not SDL's: the apostrophe key is "Quote", the grave key
// "Apost" and the equals key "Plus". Num Lock and Pause both answer "Break". Keypad keys answer
// with their navigation names, so keypad 7 is "Home" and keypad 0 is "Ins". The key beside the
// left Shift on some keyboards, NONUSBACKSLASH, has a code but only the name "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyNameTest,
    ::testing::Values(
        NameCase{SDL_SCANCODE_ESCAPE, "Esc"}, NameCase{SDL_SCANCODE_1, "1"}, NameCase{SDL_SCANCODE_0, "0"},
        NameCase{SDL_SCANCODE_MINUS, "Minus"}, NameCase{SDL_SCANCODE_EQUALS, "Plus"},
        NameCase{SDL_SCANCODE_BACKSPACE, "BS"}, NameCase{SDL_SCANCODE_TAB, "TAB"}, NameCase{SDL_SCANCODE_Q, "Q"},
        NameCase{SDL_SCANCODE_LEFTBRACKET, "{"}, NameCase{SDL_SCANCODE_RIGHTBRACKET, "}"},
        NameCase{SDL_SCANCODE_RETURN, "Enter"}, NameCase{SDL_SCANCODE_KP_ENTER, "Enter"},
        NameCase{SDL_SCANCODE_LCTRL, "Ctrl"}, NameCase{SDL_SCANCODE_RCTRL, "Ctrl"}, NameCase{SDL_SCANCODE_A, "A"},
        NameCase{SDL_SCANCODE_SEMICOLON, "Semi"}, NameCase{SDL_SCANCODE_APOSTROPHE, "Quote"},
        NameCase{SDL_SCANCODE_GRAVE, "Apost"}, NameCase{SDL_SCANCODE_LSHIFT, "L Shift"},
        NameCase{SDL_SCANCODE_BACKSLASH, "\\"}, NameCase{SDL_SCANCODE_Z, "Z"}, NameCase{SDL_SCANCODE_M, "M"},
        NameCase{SDL_SCANCODE_COMMA, "Comma"}, NameCase{SDL_SCANCODE_PERIOD, "Period"},
        NameCase{SDL_SCANCODE_SLASH, "/"}, NameCase{SDL_SCANCODE_KP_DIVIDE, "/"},
        NameCase{SDL_SCANCODE_RSHIFT, "R Shift"}, NameCase{SDL_SCANCODE_KP_MULTIPLY, "Pad *"},
        NameCase{SDL_SCANCODE_LALT, "Alt"}, NameCase{SDL_SCANCODE_RALT, "Alt"}, NameCase{SDL_SCANCODE_SPACE, "SPACE"},
        NameCase{SDL_SCANCODE_CAPSLOCK, "Caps"}, NameCase{SDL_SCANCODE_F1, "F1"}, NameCase{SDL_SCANCODE_F10, "F10"},
        NameCase{SDL_SCANCODE_NUMLOCKCLEAR, "Break"}, NameCase{SDL_SCANCODE_PAUSE, "Break"},
        NameCase{SDL_SCANCODE_SCROLLLOCK, "Scroll"}, NameCase{SDL_SCANCODE_HOME, "Home"},
        NameCase{SDL_SCANCODE_KP_7, "Home"}, NameCase{SDL_SCANCODE_UP, "Up"}, NameCase{SDL_SCANCODE_KP_8, "Up"},
        NameCase{SDL_SCANCODE_PAGEUP, "PgUp"}, NameCase{SDL_SCANCODE_KP_MINUS, "Pad -"},
        NameCase{SDL_SCANCODE_LEFT, "Left"}, NameCase{SDL_SCANCODE_KP_5, "Num 5"},
        NameCase{SDL_SCANCODE_RIGHT, "Right"}, NameCase{SDL_SCANCODE_KP_PLUS, "Pad +"},
        NameCase{SDL_SCANCODE_END, "End"}, NameCase{SDL_SCANCODE_DOWN, "Down"}, NameCase{SDL_SCANCODE_PAGEDOWN, "PgDn"},
        NameCase{SDL_SCANCODE_INSERT, "Ins"}, NameCase{SDL_SCANCODE_KP_0, "Ins"}, NameCase{SDL_SCANCODE_DELETE, "Del"},
        NameCase{SDL_SCANCODE_KP_PERIOD, "Del"}, NameCase{SDL_SCANCODE_NONUSBACKSLASH, "Unknown"},
        NameCase{SDL_SCANCODE_F11, "F11"}, NameCase{SDL_SCANCODE_F12, "F12"}, NameCase{SDL_SCANCODE_LGUI, "L Win"},
        NameCase{SDL_SCANCODE_RGUI, "R Win"}, NameCase{SDL_SCANCODE_APPLICATION, "Menu"}));

} // namespace
