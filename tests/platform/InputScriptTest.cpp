// The input script's lines: each command with its operands as the driver will play it, keys by
// SDL's name or the game's key code, and the line and reason of every line that is no step.
#include "tests/support/KivErrorText.h"

#include "platform/InputScript.h"
#include "platform/SdlWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One script line and the step it must give. Fields that a command does not use are expected as 0,
// so a row also shows that no operand lands in the wrong field.
struct StepCase {
    const char* line;
    ScriptStep::Kind kind;
    // This is 0 for steps without a key. The step itself keeps a keyboard usage, so the test
    // translates it before comparing.
    std::int32_t gameKey; // the game's key code of a key step
    std::int32_t button;
    std::int32_t dx;
    std::int32_t dy;
    std::int32_t ms;
};

TEST(InputScriptTest, EveryCommandReadsItsOperands)
{
    // A key may be given by name or by number: "tap F12" and "tap 88" both expect code 88. "Left
    // Shift" shows that a key name runs over the blank to the end of the line, and "down Up"
    // expects the extended flag as well, 0x48 | 0x100 = 0x148. The padded wait-play line shows
    // that outer blanks do not count.
    const StepCase cases[] = {
        {"down Up", ScriptStep::KeyDown, 0x48 | 0x100, 0, 0, 0, 0},
        {"up Space", ScriptStep::KeyUp, 0x39, 0, 0, 0, 0},
        {"tap F12", ScriptStep::KeyTap, 88, 0, 0, 0, 0},
        {"tap 88", ScriptStep::KeyTap, 88, 0, 0, 0, 0},
        {"tap Left Shift", ScriptStep::KeyTap, 0x2A, 0, 0, 0, 0},
        {"button down 1", ScriptStep::ButtonDown, 0, 1, 0, 0, 0},
        {"button up 3", ScriptStep::ButtonUp, 0, 3, 0, 0, 0},
        {"button tap 2", ScriptStep::ButtonTap, 0, 2, 0, 0, 0},
        {"motion -5 12", ScriptStep::Motion, 0, 0, -5, 12, 0},
        {"move 320 240", ScriptStep::Move, 0, 0, 320, 240, 0},
        {"wait-loaded 5000", ScriptStep::WaitLoaded, 0, 0, 0, 0, 5000},
        {"focus lost", ScriptStep::FocusLost, 0, 0, 0, 0, 0},
        {"focus gained", ScriptStep::FocusGained, 0, 0, 0, 0, 0},
        {"sleep 300", ScriptStep::Sleep, 0, 0, 0, 0, 300},
        {"  wait-play 60000  ", ScriptStep::WaitPlay, 0, 0, 0, 0, 60000},
        {"wait-frame 10000", ScriptStep::WaitFrame, 0, 0, 0, 0, 10000},
        {"wait-exit 0", ScriptStep::WaitExit, 0, 0, 0, 0, 0},
        {"quit", ScriptStep::Quit, 0, 0, 0, 0, 0},
        {"screenshot", ScriptStep::Screenshot, 0, 0, 0, 0, 0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<ScriptStep> steps = ParseInputScript(c.line);
        // This has to stop the test, because steps[0] is read next.
        ASSERT_EQ(steps.size(), 1u);
        const ScriptStep& step = steps[0];
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.line, 1);
        // A scan code of 0 means the step has no key and is compared as 0 without a translation.
        // For "tap F12" the usage 69 becomes 0x58, which is the 88 of the row.
        EXPECT_EQ(step.scanCode ? ScanCodeFromUsage(step.scanCode) : 0, c.gameKey);
        EXPECT_EQ(step.button, c.button);
        EXPECT_EQ(step.dx, c.dx);
        EXPECT_EQ(step.dy, c.dy);
        EXPECT_EQ(step.ms, c.ms);
    }
}

TEST(InputScriptTest, RecordLinesNameTheirMode)
{
    // The newline at the end adds no fourth step, and the blanks around the last line do not
    // change its mode.
    const std::vector<ScriptStep> steps = ParseInputScript("record start\nrecord stop\n  record play  \n");
    ASSERT_EQ(steps.size(), 3u);
    const ScriptStep::RecordMode modes[] = {ScriptStep::RecordStart, ScriptStep::RecordStop, ScriptStep::RecordPlay};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, ScriptStep::Record);
        EXPECT_EQ(steps[i].record, modes[i]);
    }
}

TEST(InputScriptTest, WaitStateKeepsItsState)
{
    // The first number is the state and the second the milliseconds. Their values differ, so
    // swapped operands would fail.
    const std::vector<ScriptStep> steps = ParseInputScript("wait-state 4 2500");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, ScriptStep::WaitState);
    EXPECT_EQ(steps[0].state, 4);
    EXPECT_EQ(steps[0].ms, 2500);
}

TEST(InputScriptTest, BlankAndCommentLinesAreSkippedAndStepsKeepTheirLines)
{
    // Skipped lines still count: the comment and the empty line are 1 and 2, so wait-play is on 3;
    // the blank line and "# shots" are 4 and 5, which puts the tap on 6 and quit on 7. The
    // carriage return after 100 must not spoil the number, and the last line needs no newline.
    const std::vector<ScriptStep> steps = ParseInputScript("# the demo\n\nwait-play 100\r\n  \n# shots\ntap F12\nquit");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].line, 6);
    EXPECT_EQ(steps[2].line, 7);
    EXPECT_TRUE(ParseInputScript("").empty());
}

TEST(InputScriptTest, ALineThatIsNoStepNamesItsLineAndWhy)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"jump 3", "line 1: no command \"jump\""},
        {"sleep 1\ntap Nosuchkey", "line 2: no key \"Nosuchkey\""},
        {"tap", "line 1: no key \"\""},
        {"tap 255", "line 1: no key \"255\""},
        {"button press 1", "line 1: a button goes down, up or tap, not \"press\""},
        {"button down 4", "line 1: buttons are 1 to 3"},
        {"button down", "line 1: not a button: \"\""},
        {"motion 5", "line 1: not a distance: \"\""},
        {"motion 5 x", "line 1: not a distance: \"x\""},
        {"motion 1 2 3", "line 1: more than motion takes"},
        {"focus away", "line 1: focus is lost or gained, not \"away\""},
        {"sleep -1", "line 1: milliseconds are not negative"},
        {"wait-play soon", "line 1: not milliseconds: \"soon\""},
        {"sleep 99999999999", "line 1: not milliseconds: \"99999999999\""},
        {"quit now", "line 1: more than quit takes"},
        {"screenshot 2", "line 1: more than screenshot takes"},
        {"record pause", "line 1: a recording starts, stops or plays, not \"pause\""},
        {"record", "line 1: a recording starts, stops or plays, not \"\""},
        {"record play now", "line 1: more than record takes"},
        {"move 10", "line 1: not a position: \"\""},
        {"move -1 5", "line 1: positions are not negative"},
        {"wait-state 4", "line 1: not milliseconds: \"\""},
        {"wait-state four 100", "line 1: not a state: \"four\""},
        {"wait-state 4 -1", "line 1: milliseconds are not negative"},
        {"wait-loaded", "line 1: not milliseconds: \"\""},
        {"wait-frame", "line 1: not milliseconds: \"\""},
        {"wait-frame 10 20", "line 1: more than wait-frame takes"},
        {"wait-exit -5", "line 1: milliseconds are not negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(KivErrorText([&] { ParseInputScript(c.script); }), c.error);
    }
}

} // namespace
