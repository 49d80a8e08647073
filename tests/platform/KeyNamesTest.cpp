// Key names and typed characters of the key codes, at the ends of the table and its odd entries.
#include "platform/KeyNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name and the typed character are checked apart because one does not follow from the other:
// code 53 is named "/" but types '?', and code 58 is named "Caps" but types ')'.
struct KeyCase {
    std::int32_t code;
    const char* name; // null: none
    // 0 where the key types nothing.
    char character;
};

class KeyNamesTest : public ::testing::TestWithParam<KeyCase> { };

TEST_P(KeyNamesTest, NameAndCharacter)
{
    const KeyCase& c = GetParam();
    const char* name = ScanCodeName(c.code);
    // An empty name and no name are different answers: code 0 has the name "", while code 97 must
    // give a null pointer.
    if (c.name)
        EXPECT_STREQ(name, c.name);
    else
        EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ScanCodeToChar(c.code), c.character);
}

// Code 96 is the last one here with a name; 97, 255 and -1 lie outside and must give null and 0.
// Code 84 lies inside but answers "Unknown".
INSTANTIATE_TEST_SUITE_P(Codes, KeyNamesTest,
                         ::testing::Values(KeyCase{0, "", 0}, KeyCase{1, "Esc", 0}, KeyCase{2, "1", '1'},
                                           KeyCase{11, "0", '0'}, KeyCase{12, "Minus", '-'}, KeyCase{14, "BS", 0},
                                           KeyCase{28, "Enter", 0}, KeyCase{30, "A", 'A'}, KeyCase{39, "Semi", ';'},
                                           KeyCase{40, "Quote", '"'}, KeyCase{41, "Apost", '\''},
                                           KeyCase{43, "\\", '\\'}, KeyCase{50, "M", 'M'}, KeyCase{53, "/", '?'},
                                           KeyCase{55, "Pad *", '*'}, KeyCase{57, "SPACE", ' '},
                                           KeyCase{58, "Caps", ')'}, KeyCase{75, "Left", 0}, KeyCase{78, "Pad +", '+'},
                                           KeyCase{84, "Unknown", 0}, KeyCase{88, "F12", 0}, KeyCase{91, "L Win", 0},
                                           KeyCase{94, "L Mouse", 0}, KeyCase{96, "C Mouse", 0},
                                           KeyCase{97, nullptr, 0}, KeyCase{255, nullptr, 0}, KeyCase{-1, nullptr, 0}));

} // namespace
