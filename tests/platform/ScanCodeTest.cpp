// Keyboard usages as the key bindings expect them: PC set-1 scan codes, extended flag in bit 8.
#include "platform/SdlWindow.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    std::int32_t usage;
    std::int32_t scanCode;
};

class ScanCodeTest : public ::testing::TestWithParam<KeyCase> { };

TEST_P(ScanCodeTest, MapsToSetOne)
{
    EXPECT_EQ(ScanCodeFromUsage(GetParam().usage), GetParam().scanCode);
}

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

} // namespace
