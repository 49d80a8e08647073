// The text elements over recording text bitmaps: where a Text's string comes from (its value, a
// file, a string function, the kill count), the bitmap's size and place as the window changes,
// drawing only on change, scrolling and the sizes kept within what bitmaps take; Editable key
// scripts; KeyChoice captures against the fake host's play table.
#include "tests/support/HudScreen.h"
#include "tests/support/InList.h"
#include "tests/support/ScanCodes.h"
#include "tests/support/TempDir.h"

#include "hud/Editable.h"
#include "hud/KeyChoice.h"
#include "hud/Selectable.h"
#include "hud/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Runs text elements through whole screens: a test opens HUD text, sends keys, clicks or scrolls
// through the manager, draws a frame and compares what was recorded. Two logs carry the results.
// screen.bitmaps holds the work done on text bitmaps, while renderer.calls holds the drawing
// together with the host requests, in one order. Tests clear the logs before the step they
// measure, because opening a screen and drawing earlier frames leave entries too. A text usually
// reaches its bitmap during Draw, so a check on bitmaps needs a frame first. Expected pixel
// numbers start from a 640 x 480 window.
std::size_t CountOf(const Calls& calls, const std::string& call)
{
    // std::count returns a signed number; the cast lets callers compare it with unsigned literals
    // without mixing signs.
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// The texts drawn into bitmaps, in order.
Calls DrawnTexts(const Calls& bitmaps)
{
    // Keeps the arguments along with the text, so a changed first line or alignment flag shows up
    // as a difference too.
    Calls texts;
    for (const std::string& call : bitmaps) {
        // The searched part is 10 characters long, and 11 also takes off the closing parenthesis.
        // In "T1.DrawText(Hello,0,0,0)" it is found at 2, so 11 characters from position 12
        // remain: "Hello,0,0,0".
        const std::size_t at = call.find(".DrawText(");
        if (at != std::string::npos)
            texts.push_back(call.substr(at + 10, call.size() - at - 11));
    }
    // Calls that create bitmaps or fonts are left out, so an empty result means no text was
    // redrawn, not that nothing happened.
    return texts;
}

// ---- Text ----

class HudTextFileTest : public ::testing::Test {
protected:
    // Each in a file of its own: the cache would give the first one's tree again.
    std::string ShownWith(const std::string& path)
    {
        // The counter goes up before use, so the names run F1, F2 and so on within one test.
        const std::string name = "F" + std::to_string(++files_);
        std::string text = InList("Type=Text\nText=fallback\nTextFile=" + path + "\n");
        text.replace(0, 8, "[" + name + "]");
        return screen.Child<Text>(screen.Open(text, name + ".hud"), 0).Shown();
    }
    // Starts again at 0 for each test, since gtest builds a new fixture with its own screen.
    int files_ = 0;

    TempDir dir;
    HudScreen screen;
};

// The file holds a carriage return and a zero byte, so it shows that neither line-end conversion
// nor C string handling cuts or changes the content.
TEST_F(HudTextFileTest, AFileReplacesTheTextByteForByte)
{
    // The length 16 is given because a string built from the literal alone would stop at the zero
    // byte, after 12 characters. Both sides need it.
    EXPECT_EQ(ShownWith(dir.Write("brief.txt", std::string("Line 1\r\nLine\0 2\n", 16))),
              std::string("Line 1\r\nLine\0 2\n", 16));
}

// A file that cannot be used leaves the Text value in place, which is why "fallback" is the
// expected answer for the refused paths. The limit itself is still accepted: MaxTextFileBytes is
// shown whole and one byte more is refused whole, not cut.
TEST_F(HudTextFileTest, ReadableFilesOfAtMostOneMebibyteOnly)
{
    EXPECT_EQ(ShownWith((dir.Path() / "missing.txt").string()), "fallback");
    // A directory exists and has a path like a file, so a check for existence alone would not be
    // enough.
    EXPECT_EQ(ShownWith(dir.Path().string()), "fallback");
    const std::string fifo = (dir.Path() / "pipe").string();
    // Stops the test if the pipe cannot be made; otherwise the next check would pass merely
    // because the path is missing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe with no writer would block the open for good.
    EXPECT_EQ(ShownWith(fifo), "fallback");
    EXPECT_EQ(ShownWith(dir.Write("big.txt", std::string(Text::MaxTextFileBytes + 1, 'x'))), "fallback");
    EXPECT_EQ(ShownWith(dir.Write("full.txt", std::string(Text::MaxTextFileBytes, 'y'))).size(),
              Text::MaxTextFileBytes);
}

// Sizes are fractions of the window: 0.5 x 640 gives 320 and 0.1 x 480 gives 48, and the font size
// follows the height, 0.05 x 480 = 24. The same holds for a Text used as the look of a Selectable,
// which takes its numbers from its own file.
TEST(HudTextTest, TheBitmapFollowsTheWindowAlsoInsideALook)
{
    HudScreen screen;
    // The look lives in a separate file and has to be in the host before the screen that names it
    // is opened.
    screen.host.files["Label.hud"] = "[Label]\nType=Text\nText=Inside\nWidth=0.25\nHeight=0.05\nFontSize=0.025\n";
    HudElement& root = screen.Open("[Screen]\nType=List\nNum=2\n1=Plain\nX1=0.1\nY1=0.2\n2=Item\n"
                                   "[Plain]\nType=Text\nText=Hello\nWidth=0.5\nHeight=0.1\nFontSize=0.05\n"
                                   "X1=0.05\nY1=0.05\nRed=0.5\n"
                                   "[Item]\nType=Selectable\nX1=0\nY1=0\nX2=1\nY2=0.1\nSelectHUD=Label.hud\n"
                                   "UnselectHUD=Label.hud\n");
    screen.Clear();
    screen.Draw(root);
    EXPECT_EQ(screen.bitmaps,
              (Calls{"T1.Create(320,48)", "T1.CreateFont(Arial,24)", "T1.DrawText(Hello,0,0,0)", "T2.Create(160,24)",
                     "T2.CreateFont(Arial,12)", "T2.DrawText(Inside,0,0,0)"}));
    // At (0.1, 0.2) + (0.05, 0.05) of 640 x 480, 320 bits padded to 320; the look at the origin.
    EXPECT_EQ(screen.Calls("DrawBitmap"),
              (Calls{"DrawBitmap(96,120,320,48,(0.5,1,1,1),0)", "DrawBitmap(0,0,160,24,(1,1,1,1),0)"}));

    // At 800 x 600 the same fractions give 400 x 60 with a 30 pixel font. RefreshAll has to come
    // before the frame, and the new bitmaps T3 and T4 appear in the log after Clear, so they are
    // made by Draw.
    screen.renderer.Resize(800, 600);
    screen.manager->RefreshAll();
    screen.Clear();
    screen.Draw(root);
    EXPECT_EQ(screen.bitmaps,
              (Calls{"T3.Create(400,60)", "T3.CreateFont(Arial,30)", "T3.DrawText(Hello,0,0,0)", "T4.Create(200,30)",
                     "T4.CreateFont(Arial,15)", "T4.DrawText(Inside,0,0,0)"}));
    // The drawn width is rounded up to a multiple of 32: 400 becomes 416 and 200 becomes 224. The
    // first window hid this, as 320 and 160 are multiples already.
    EXPECT_EQ(screen.Calls("DrawBitmap"),
              (Calls{"DrawBitmap(120,150,416,60,(0.5,1,1,1),0)", "DrawBitmap(0,0,224,30,(1,1,1,1),0)"}));
}

// The string function may answer differently on any frame, so the text is compared with the last
// one drawn. The bitmap still goes to the screen on each frame; only the costly drawing of text
// into it is saved.
TEST(HudTextTest, AnUnchangedStringIsDrawnOnce)
{
    HudScreen screen;
    screen.host.probeText = "Score 10";
    HudElement& root =
        screen.Open(InList("Type=Text\nText=unused\nTextFunc=sProbe\nColorFunc=cProbe\nWidth=0.2\nHeight=0.1\n"));
    screen.Clear();
    for (int frame = 0; frame < 10; ++frame)
        screen.Draw(root);
    EXPECT_EQ(DrawnTexts(screen.bitmaps), Calls{"Score 10,0,0,0"});
    EXPECT_EQ(screen.Calls("DrawBitmap").size(), 10u);
    // Place and size are 0.1 x 640 = 64, 0.2 x 480 = 96, 0.2 x 640 = 128 and 0.1 x 480 = 48. The
    // colour comes from ColorFunc.
    EXPECT_EQ(screen.Calls("DrawBitmap").front(), "DrawBitmap(64,96,128,48,(0.25,0.5,0.75,1),0)");
    // The bitmap log is not cleared here, so the list checked below covers all twenty frames and
    // must hold two texts.
    screen.host.probeText = "Score 11";
    for (int frame = 0; frame < 10; ++frame)
        screen.Draw(root);
    EXPECT_EQ(DrawnTexts(screen.bitmaps), (Calls{"Score 10,0,0,0", "Score 11,0,0,0"}));
}

// A scroll call reaches a text when it names that text's ID, here 2, or when it passes 0; number 3
// leaves it alone. The first line does not go below 0, but it does move on to 3 even for this
// short text.
TEST(HudTextTest, ScrollingMovesTheFirstLineForItsGroup)
{
    HudScreen screen;
    HudElement& root =
        screen.Open(InList("Type=Text\nText=a\\nb\nID=2\nRightJustify=1\nCenterJustify=1\nWidth=0.2\nHeight=0.1\n"));
    const auto& text = screen.Child<Text>(root, 0);
    // The first frame creates the bitmap and its font. Doing that here leaves at most a single
    // DrawText for the counts below.
    screen.Draw(root);
    screen.Clear();
    // Returns the first line after the action and the number of bitmap calls in the next frame: 0
    // when nothing moved, 1 for a redraw. The log is cleared before the action, so work done
    // inside the scroll call would count as well.
    const auto scrolled = [&](auto action) {
        screen.bitmaps.clear();
        action();
        screen.Draw(root);
        return std::make_pair(text.FirstLine(), screen.bitmaps.size());
    };
    EXPECT_EQ(scrolled([&] { screen.manager->ScrollUp(0); }), std::make_pair(0, std::size_t{0}));
    EXPECT_EQ(scrolled([&] { screen.manager->ScrollDown(3); }), std::make_pair(0, std::size_t{0}));
    EXPECT_EQ(scrolled([&] { screen.manager->ScrollDown(2); }), std::make_pair(1, std::size_t{1}));
    // The backslash and n reach the bitmap as two characters, so the element does not turn them
    // into a line break itself. The first number is the line to start from.
    EXPECT_EQ(screen.bitmaps.back(), "T1.DrawText(a\\nb,1,1,1)");
    EXPECT_EQ(scrolled([&] { screen.manager->ScrollDown(0); }), std::make_pair(2, std::size_t{1}));
    EXPECT_EQ(scrolled([&] { screen.manager->ScrollDown(0); }), std::make_pair(3, std::size_t{1}));
    EXPECT_EQ(scrolled([&] { screen.manager->ScrollUp(2); }), std::make_pair(2, std::size_t{1}));
}

// One text with the kill count the host reports and the string the element must show.
struct ExpandCase {
    // Becomes part of the test's name, so gtest allows only letters, digits and underscores.
    const char* name;
    std::string text;
    // Empty means that there is no player, which shows as 0 kills.
    std::optional<float> kills;
    std::string shown;
};

class HudExpandTest : public ::testing::TestWithParam<ExpandCase> { };

// The count is read while the screen opens, so the host's kills must be set before Open.
TEST_P(HudExpandTest, KillCountReplacesTheMark)
{
    HudScreen screen;
    screen.host.playerKills = GetParam().kills;
    HudElement& root = screen.Open(InList("Type=Text\nWidth=0.2\nHeight=0.1\nText=" + GetParam().text + "\n"));
    EXPECT_EQ(screen.Child<Text>(root, 0).Shown(), GetParam().shown);
    // A replacement makes the bitmap at once; none leaves it to the first draw.
    EXPECT_EQ(screen.bitmaps.empty(), GetParam().shown == GetParam().text);
}

// The mark is found in any letter case and may occur twice in one text. A percent sign at the end
// and a mark one letter short stay as written, so the search must not read past the end. The value
// 2.5 shows as "2", without a fraction.
INSTANTIATE_TEST_SUITE_P(Cases, HudExpandTest,
                         ::testing::Values(ExpandCase{"Mark", "Kills: %LVKILLS", 12.0f, "Kills: 12"},
                                           ExpandCase{"AnyCase", "%lvKills!", 12.0f, "12!"},
                                           ExpandCase{"Twice", "%LVKILLS%LVKILLS", 3.0f, "33"},
                                           ExpandCase{"Rounded", "%LVKILLS", 2.5f, "2"},
                                           ExpandCase{"NoPlayer", "Kills: %LVKILLS", std::nullopt, "Kills: 0"},
                                           ExpandCase{"PercentAtTheEnd", "100%", 7.0f, "100%"},
                                           ExpandCase{"ShortMark", "%LVKILL", 7.0f, "%LVKILL"},
                                           ExpandCase{"Plain", "Menu", 7.0f, "Menu"}),
                         [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// Opening a screen again keeps its tree, which is why root stays usable. The mark must therefore
// be replaced afresh from the configured text, while an edited text without the mark must not be
// reset by the same step.
TEST(HudTextTest, EachOpeningCountsAgainButATextWithoutTheMarkStaysAsEdited)
{
    HudScreen screen;
    screen.host.playerKills = 4.0f;
    HudElement& root =
        screen.Open("[Screen]\nType=List\nNum=2\n1=Kills\n2=Name\n[Kills]\nType=Text\nText=%LVKILLS down\n"
                    "[Name]\nType=Editable\nText=Nobody\nMaxChars=20\n");
    // The first opening used 4, so "5 down" can only come from the second one.
    screen.host.playerKills = 5.0f;
    screen.manager->OpenMainScreen("Screen.hud");
    EXPECT_EQ(screen.Child<Text>(root, 0).Shown(), "5 down");
    auto& name = screen.Child<Editable>(root, 1);
    // Code 28 starts the editing here and commits it below. Codes 30 and 31 type A and S, and the
    // first of them replaces "Nobody".
    screen.manager->OnKey(28);
    for (const std::uint8_t key : {30, 31})
        screen.manager->OnKey(key);
    screen.manager->OnKey(28);
    EXPECT_EQ(name.Shown(), "AS");
    screen.manager->OpenMainScreen("Screen.hud");
    EXPECT_EQ(name.Shown(), "AS");
}

// Sizes are held between 1 and 8192 pixels, the font included. A height of 1e30 is far beyond what
// an int can hold, so the limit must apply before the conversion, which would be undefined in C++
// for such a value.
TEST(HudTextTest, SizesStayWithinWhatABitmapTakes)
{
    HudScreen screen;
    HudElement& root = screen.Open("[Screen]\nType=List\nNum=3\n1=Narrow\n2=Huge\n3=Keys\n"
                                   "[Narrow]\nType=Text\nText=x\nWidth=0\nHeight=-5\nFontSize=0\n"
                                   "[Huge]\nType=Text\nText=x\nWidth=1e6\nHeight=1e30\nFontSize=1e6\n"
                                   "[Keys]\nType=KeyChoice\nWidth=0\nHeight=1e6\nFontSize=-1\nKeyFunc=Fire\n");
    screen.Draw(root);
    // A Text leaves three entries: create, font, text. The second element therefore starts at
    // index 3 and the third at 6.
    EXPECT_EQ(Calls(screen.bitmaps.begin(), screen.bitmaps.begin() + 2),
              (Calls{"T1.Create(1,1)", "T1.CreateFont(Arial,1)"}));
    EXPECT_EQ(Calls(screen.bitmaps.begin() + 3, screen.bitmaps.begin() + 5),
              (Calls{"T2.Create(8192,8192)", "T2.CreateFont(Arial,8192)"}));
    // A KeyChoice creates both of its bitmaps before it sets the first font, so its font call
    // comes third.
    EXPECT_EQ(Calls(screen.bitmaps.begin() + 6, screen.bitmaps.begin() + 9),
              (Calls{"T3.Create(1,8192)", "T4.Create(1,8192)", "T3.CreateFont(Arial,1)"}));
}

// ---- Editable ----

class HudEditableTest : public ::testing::Test {
protected:
    // Draws once and clears the logs, so that Type reports only redraws caused by its keys. The
    // returned reference belongs to the screen.
    Editable& Open(const std::string& keys)
    {
        root = &screen.Open(InList("Type=Editable\n" + keys));
        screen.Draw(*root);
        screen.Clear();
        return screen.Child<Editable>(*root, 0);
    }
    // Keys as the manager hands them to the screen, then one frame; the texts the bitmap got.
    Calls Type(std::initializer_list<std::uint8_t> keys)
    {
        // An empty result means that the text and cursor look as they did in the last frame, even
        // if several keys were handled in between.
        screen.Clear();
        for (const std::uint8_t key : keys)
            screen.manager->OnKey(key);
        screen.Draw(*root);
        return DrawnTexts(screen.bitmaps);
    }

    HudScreen screen;
    // Set by Open and not owned; Type draws through it, so Open must come first.
    HudElement* root = nullptr;
};

// One script in which each step starts from the text the step before left, so moving or removing a
// line changes the later expectations.
TEST_F(HudEditableTest, EditingScript)
{
    screen.host.probeText = "ab";
    // There is no EditFunc: the text is read through TextFunc, and the commit at the end of the
    // script goes to the same function.
    Editable& edit = Open("TextFunc=sProbe\nMaxChars=5\n");
    // Selected whole at first, it shows as it was, without a cursor; End keeps it to edit.
    EXPECT_TRUE(Type({Enter}).empty());
    EXPECT_TRUE(edit.Editing());
    EXPECT_EQ(Type({End}), Calls{"ab|,0,0,0"});
    EXPECT_EQ(Type({KeyD}), Calls{"abD|,0,0,0"});
    EXPECT_EQ(Type({ArrowLeft}), Calls{"ab|D,0,0,0"});
    EXPECT_EQ(Type({Backspace}), Calls{"a|D,0,0,0"});
    EXPECT_EQ(Type({Del}), Calls{"a|,0,0,0"});
    EXPECT_EQ(Type({Home}), Calls{"|a,0,0,0"});
    // From "|a" the first right arrow gives "a|", the second has nowhere to go, and the left one
    // returns to "|a". The result equals the last frame, so nothing is redrawn.
    EXPECT_TRUE(Type({ArrowRight, ArrowRight, ArrowLeft}).empty());
    EXPECT_EQ(edit.AfterCursor(), "a");
    // The one letter present leaves room for four of the six under MaxChars=5; the last two are
    // dropped.
    EXPECT_EQ(Type({End, KeyS, KeyS, KeyS, KeyS, KeyS, KeyS}), Calls{"aSSSS|,0,0,0"});
    // Esc and other keys without a character do nothing.
    EXPECT_TRUE(Type({Esc, 59}).empty());
    // Full at MaxChars; one Backspace makes room for one.
    EXPECT_EQ(Type({Backspace, Digit1, Digit2}), Calls{"aSSS1|,0,0,0"});
    screen.Clear();
    // Sent straight to the manager, since Type would also draw a frame before the commit could be
    // checked.
    screen.manager->OnKey(Enter);
    EXPECT_EQ(screen.Calls("Set("), Calls{"Set(aSSS1,0)"});
    EXPECT_FALSE(edit.Editing());
    // The cursor mark was part of the last drawn text, so ending the edit needs a redraw although
    // the letters are the same.
    EXPECT_EQ(Type({}), Calls{"aSSS1,0,0,0"});
}

// The minus sign is refused along with the letters, so a negative number cannot be typed. The
// refused keys leave the accepted ones in order: "1.2".
TEST_F(HudEditableTest, NumericTakesDigitsAndPointsOnly)
{
    Editable& edit = Open("Text=\nNumeric=1\nEditFunc=sProbe\n");
    Type({Enter, KeyA, Minus, Digit1, Period, Digit2, KeyS});
    EXPECT_EQ(edit.BeforeCursor(), "1.2");
}

// Without TextFunc the element is the only holder of its text. A commit makes the typed text the
// one to return to: after "StartA" is committed, abandoning "SS" brings back "StartA", not the
// configured "Start".
TEST_F(HudEditableTest, WithoutAStringFunctionTheCommittedTextStaysAndAnAbandonedOneGoesBack)
{
    Editable& edit = Open("Text=Start\nEditFunc=sProbe\nMaxChars=20\n");
    EXPECT_EQ(Type({Enter, End, KeyA, Enter}), Calls{"StartA,0,0,0"});
    EXPECT_EQ(screen.host.probeText, "StartA");
    EXPECT_EQ(edit.Shown(), "StartA");
    EXPECT_EQ(Type({Enter, KeyS, KeyS}), Calls{"SS|,0,0,0"});
    // Leaves the edit without Enter, as losing the screen or the selection would.
    edit.Deactivate(&screen.host);
    EXPECT_EQ(Type({}), Calls{"StartA,0,0,0"});
    EXPECT_EQ(CountOf(screen.renderer.calls, "Set(StartASS,0)"), 0u);
}

// Editing starts with the whole text selected: what is typed replaces it, so the text holds only
// what was typed; a cursor key keeps the text to edit it; Enter alone commits it unchanged.
TEST(HudEditableSelectionTest, TheFirstEditingKeyReplacesTheSelectedText)
{
    struct Case {
        const char* keys; // the element's own
        std::vector<std::uint8_t> typed; // after the Enter that starts editing
        const char* text; // before and after the cursor, '|' between
        // Expected answer of Replacing: whether the next character would still replace the whole
        // text.
        bool selected;
    };
    // While the text is selected the cursor counts as being at its end, hence "Empty|". From there
    // the left arrow gives "Empt|y", and the right arrow only drops the selection. An empty text
    // has nothing to select, so it starts unselected. In the full field of three digits, 5 can
    // still be typed because it replaces "100" instead of being added.
    const Case cases[] = {
        {"Text=Empty\n", {KeyH, KeyA, KeyL, KeyL}, "HALL|", false},
        {"Text=Empty\n", {Backspace}, "|", false},
        {"Text=Empty\n", {Del, KeyA}, "A|", false},
        {"Text=Empty\n", {Home, KeyA}, "A|Empty", false},
        {"Text=Empty\n", {ArrowLeft}, "Empt|y", false},
        {"Text=Empty\n", {ArrowRight, KeyA}, "EmptyA|", false},
        {"Text=Empty\n", {Esc, 59}, "Empty|", true},
        // A numeric field keeps its number selected through a letter, and a digit replaces it.
        {"Text=100\nNumeric=1\nMaxChars=3\n", {KeyA}, "100|", true},
        {"Text=100\nNumeric=1\nMaxChars=3\n", {Digit5, Digit0}, "50|", false},
        {"Text=\n", {}, "|", false},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, as the checks below share their lines among all
        // cases.
        SCOPED_TRACE(c.keys + ::testing::PrintToString(c.typed));
        // A new screen for each case keeps typed text and the editing state from reaching the next
        // one.
        HudScreen screen;
        HudElement& root = screen.Open(InList("Type=Editable\nEditFunc=sProbe\n" + std::string(c.keys)));
        auto& edit = screen.Child<Editable>(root, 0);
        screen.manager->OnKey(Enter);
        for (const std::uint8_t key : c.typed)
            screen.manager->OnKey(key);
        EXPECT_EQ(edit.BeforeCursor() + "|" + edit.AfterCursor(), c.text);
        EXPECT_EQ(edit.Replacing(), c.selected);
    }
    // Enter at once commits the text as it stood.
    HudScreen screen;
    // The first Enter selects the text and the second commits it, with no key between them to
    // replace it.
    screen.Open(InList("Type=Editable\nEditFunc=sProbe\nText=Empty\n"));
    screen.manager->OnKey(Enter);
    screen.manager->OnKey(Enter);
    EXPECT_EQ(screen.host.probeText, "Empty");
}

// Arrows step the value without an Enter first. The range is 0 to 100 unless the element says
// otherwise: 0.2 - 0.5 stops at 0, but gives -0.3 with Min=-1, and 99.9 + 0.5 stops at 100. A
// number is read from the start of the text, so " units" is ignored; "none" and "inf" count as 0,
// and a step of 2 gives 2. With an increment of 0, or with another key, nothing is called, not
// even the sound.
TEST_F(HudEditableTest, ArrowsStepTheNumberWithinItsRange)
{
    struct StepCase {
        std::string keys;
        std::uint8_t key;
        Calls calls;
    };
    for (const StepCase& c :
         {StepCase{"Text=0.2\nIncrement=0.5\n", ArrowLeft, {"Host.PlaySound(adjust,4)", "Set(0.000000,0)"}},
          StepCase{"Text=0.2\nIncrement=0.5\nMin=-1\n", ArrowLeft, {"Host.PlaySound(adjust,4)", "Set(-0.300000,0)"}},
          StepCase{"Text=0.2\nIncrement=0.5\n", ArrowRight, {"Host.PlaySound(adjust,4)", "Set(0.700000,0)"}},
          StepCase{"Text=99.9 units\nIncrement=0.5\n", ArrowRight, {"Host.PlaySound(adjust,4)", "Set(100.000000,0)"}},
          StepCase{"Text=none\nIncrement=2\n", ArrowRight, {"Host.PlaySound(adjust,4)", "Set(2.000000,0)"}},
          StepCase{"Text=inf\nIncrement=2\n", ArrowRight, {"Host.PlaySound(adjust,4)", "Set(2.000000,0)"}},
          StepCase{"Text=0.2\nIncrement=0\n", ArrowRight, {}}, StepCase{"Text=0.2\nIncrement=1\n", 30, {}}}) {
        HudScreen fresh;
        fresh.Open(InList("Type=Editable\nEditFunc=sProbe\n" + c.keys));
        // Removes what opening recorded, because the whole call list is compared below.
        fresh.Clear();
        fresh.manager->OnKey(c.key);
        EXPECT_EQ(fresh.renderer.calls, c.calls) << c.keys;
    }
}

// ---- KeyChoice ----

class HudKeyChoiceTest : public ::testing::Test {
protected:
    // At 640 x 480 each bitmap is 160 x 24, and the font is 0.04 x 480 = 19.2, cut to 19.
    // PressText is a single "?" so that a waiting slot is easy to tell from a key name. Unlike the
    // Editable fixture, this draws no frame.
    KeyChoice& Open(const std::string& keys)
    {
        root = &screen.Open(InList("Type=KeyChoice\nKeyFunc=Fire\nWidth=0.25\nHeight=0.05\nFontSize=0.04\n"
                                   "PressText=?\n" +
                                   keys));
        return screen.Child<KeyChoice>(*root, 0);
    }
    // The two texts the bitmaps show after a frame.
    std::pair<std::string, std::string> Shown()
    {
        screen.Draw(*root);
        const auto& choice = screen.Child<KeyChoice>(*root, 0);
        return {choice.FirstText(), choice.SecondText()};
    }
    // Returns the host requests made by the key alone, since no frame is drawn here. It also
    // clears the bitmap log.
    Calls Press(std::uint8_t key)
    {
        screen.Clear();
        screen.manager->OnKey(key);
        return screen.renderer.calls;
    }

    HudScreen screen;
    HudElement* root = nullptr;
};

// What the host is asked for, in order, when a capture begins: the capture key table is what lets
// the next key be taken as a binding.
const Calls StartCapture{"Host.PlaySound(adjust,4)", "Host.SetPointerMode(1)", "Host.UseKeyTable(Capture)"};
// Undoes the pointer mode and key table of a capture. However the capture ends, both must be put
// back, or the menus would stay without their usual keys.
const Calls EndCapture{"Host.SetPointerMode(2)", "Host.UseKeyTable(Hud)"};

Calls Join(const Calls& a, const Calls& b)
{
    Calls all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Walks through one whole capture. An unbound slot shows a single blank, and the slot that waits
// shows PressText until a key arrives.
TEST_F(HudKeyChoiceTest, WithNoKeyTheNextBecomesTheFirst)
{
    // The string bound to a command holds one key code per byte: "\x39" is code 57, the same key
    // that is pressed below.
    screen.host.commandKeys = {{"Fire", ""}, {"Jump", "\x39"}};
    KeyChoice& choice = Open("");
    EXPECT_EQ(Shown(), std::make_pair(std::string(" "), std::string(" ")));
    EXPECT_EQ(Calls(screen.bitmaps.begin(), screen.bitmaps.begin() + 4),
              (Calls{"T1.Create(160,24)", "T2.Create(160,24)", "T1.CreateFont(Arial,19)", "T1.DrawText( ,0,1,0)"}));
    // The second bitmap stands directly to the right of the first: 64 + 160 = 224.
    EXPECT_EQ(screen.Calls("DrawBitmap"),
              (Calls{"DrawBitmap(64,96,160,24,(1,1,1,1),0)", "DrawBitmap(224,96,160,24,(1,1,1,1),0)"}));

    EXPECT_EQ(Press(Enter), StartCapture);
    EXPECT_EQ(choice.GetState(), KeyChoice::WaitingFirst);
    EXPECT_EQ(Shown(), std::make_pair(std::string("?"), std::string(" ")));
    EXPECT_EQ(Press(57), Join({"Host.PlaySound(adjust,4)", "Host.BindKey(57,Fire)"}, EndCapture));
    EXPECT_EQ(Shown(), std::make_pair(std::string("SPACE"), std::string(" ")));
    EXPECT_EQ(screen.host.commandKeys["Fire"], "\x39");
    // Only Enter starts a capture; a frame with unchanged texts draws nothing into the bitmaps.
    EXPECT_TRUE(Press(57).empty());
    screen.bitmaps.clear();
    Shown();
    EXPECT_TRUE(screen.bitmaps.empty());
}

TEST_F(HudKeyChoiceTest, WithOneKeyTheNextBecomesTheSecondAndMouseButtonsCount)
{
    // One code, 0x1d, so the first slot is taken and the capture must fill the second without an
    // unbind.
    screen.host.commandKeys = {{"Fire", "\x1d"}};
    KeyChoice& choice = Open("");
    EXPECT_EQ(Shown(), std::make_pair(std::string("Ctrl"), std::string(" ")));
    // A click anywhere is Enter.
    screen.Clear();
    screen.manager->OnClick({0.99f, 0.01f});
    EXPECT_EQ(screen.renderer.calls, StartCapture);
    EXPECT_EQ(choice.GetState(), KeyChoice::WaitingSecond);
    EXPECT_EQ(Shown(), std::make_pair(std::string("Ctrl"), std::string("?")));
    // Code 94 is bound like a keyboard code and shows as "L Mouse".
    Press(94);
    EXPECT_EQ(Shown(), std::make_pair(std::string("Ctrl"), std::string("L Mouse")));
}

// Only two keys can be shown, so the third one, 0x5e, is bound but not visible. With both slots
// filled, Enter removes all keys and marks the change before the capture starts; the new key then
// goes into the first slot.
TEST_F(HudKeyChoiceTest, WithThreeKeysAllGoAndTheNextIsTheOnlyOne)
{
    screen.host.commandKeys = {{"Fire", "\x1d\x39\x5e"}};
    KeyChoice& choice = Open("");
    EXPECT_EQ(Shown(), std::make_pair(std::string("Ctrl"), std::string("SPACE")));
    EXPECT_EQ(Press(Enter),
              (Calls{"Host.PlaySound(adjust,4)", "Host.UnbindCommand(Fire)", "Host.MarkKeysChanged",
                     "Host.SetPointerMode(1)", "Host.UseKeyTable(Capture)"}));
    EXPECT_EQ(choice.GetState(), KeyChoice::WaitingFirst);
    EXPECT_EQ(Shown(), std::make_pair(std::string("?"), std::string(" ")));
    Press(KeyA);
    EXPECT_EQ(screen.host.commandKeys["Fire"], "\x1e");
    EXPECT_EQ(Shown(), std::make_pair(std::string("A"), std::string(" ")));
}

// With two keys bound, Enter removes them at once and cancelling does not bring them back. The
// change mark must therefore be set by the removal itself, not by a later binding.
TEST_F(HudKeyChoiceTest, EscapeAndCodeZeroBindNothingButTheRemovalIsSaved)
{
    for (const std::uint8_t key : {Esc, std::uint8_t{0}}) {
        // The host is shared by both passes, so the keys and the mark are set again; otherwise the
        // second pass could pass on what the first one left.
        screen.host.commandKeys = {{"Fire", "\x1d\x39"}};
        screen.host.keysChanged = false;
        KeyChoice& choice = Open("");
        Press(Enter);
        // The exact list shows that neither BindKey nor the sound of an accepted key occurs.
        EXPECT_EQ(Press(key), EndCapture) << int(key);
        EXPECT_EQ(choice.GetState(), KeyChoice::Idle);
        EXPECT_EQ(screen.host.commandKeys["Fire"], "");
        EXPECT_TRUE(screen.host.keysChanged);
        EXPECT_EQ(screen.host.keyTable, HudKeyTable::Hud);
        EXPECT_EQ(screen.host.pointerMode, 2);
    }
}

// Calling it twice is harmless: the second call finds the element idle and sends no requests, so
// it cannot disturb a pointer mode or key table that something else has set since.
TEST_F(HudKeyChoiceTest, DeactivateEndsACaptureAsEscapeDoes)
{
    screen.host.commandKeys = {{"Fire", ""}};
    KeyChoice& choice = Open("");
    Press(Enter);
    ASSERT_EQ(screen.host.keyTable, HudKeyTable::Capture);
    screen.Clear();
    choice.Deactivate(&screen.host);
    EXPECT_EQ(screen.renderer.calls, EndCapture);
    EXPECT_EQ(choice.GetState(), KeyChoice::Idle);
    EXPECT_EQ(screen.host.keyTable, HudKeyTable::Hud);
    // Idle, it has nothing to end.
    screen.Clear();
    choice.Deactivate(&screen.host);
    EXPECT_TRUE(screen.renderer.calls.empty());
    EXPECT_EQ(Shown(), std::make_pair(std::string(" "), std::string(" ")));
}

// The capture is a state of the whole host, not only of the row. If it outlived the selection, the
// next key would be bound to a command whose row is no longer selected.
TEST(HudKeyChoiceLookTest, TheRowLosingTheSelectionEndsItsCapture)
{
    HudScreen screen;
    screen.host.commandKeys = {{"Fire", ""}, {"Jump", ""}};
    HudElement& root =
        screen.Open("[Screen]\nType=List\nNum=2\n1=Fire\n2=Jump\n"
                    "[Fire]\nType=Selectable\nX1=0\nY1=0.5\nX2=1\nY2=1\nSelectHUD=FireKeys\n"
                    "[Jump]\nType=Selectable\nX1=0\nY1=0\nX2=1\nY2=0.4\nSelectHUD=JumpKeys\n"
                    "[FireKeys]\nType=KeyChoice\nKeyFunc=Fire\n[JumpKeys]\nType=KeyChoice\nKeyFunc=Jump\n");
    // The Fire row comes first and is selected on opening, so this Enter reaches its look and not
    // the Jump row.
    screen.manager->OnKey(Enter);
    ASSERT_EQ(screen.host.keyTable, HudKeyTable::Capture);
    // In pointer mode 1 moves still reach the screen: hovering the other row moves the selection.
    screen.manager->OnPointerMove({0.5f, 0.2f});
    EXPECT_EQ(screen.host.keyTable, HudKeyTable::Hud);
    EXPECT_EQ(screen.host.pointerMode, 2);
    // Goes from the list to its first row and on to that row's selected look. A cast to a
    // reference throws if the type is wrong, so a changed tree fails the test rather than giving a
    // null pointer.
    auto& fire = dynamic_cast<KeyChoice&>(
        *dynamic_cast<Selectable&>(*dynamic_cast<List&>(root).Child(0)).Look(Selectable::Selected));
    EXPECT_EQ(fire.GetState(), KeyChoice::Idle);
}

} // namespace
