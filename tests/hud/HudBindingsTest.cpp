// The game's HUD bindings over the fake host: every name in its one map; the character figures by
// Number, their formats and status thresholds; the message lines; the sliders' clicks at the
// edges, outside the box and on a box without width; the toggles and setters with their ranges and
// the preferences they write (one real file, byte for byte); the guards on starting play; the key
// names of a command; the level help text; the views.
#include "tests/support/FakeHudHost.h"
#include "tests/support/TempDir.h"

#include "hud/Button.h"
#include "hud/HudBindings.h"
#include "hud/HudManager.h"
#include "hud/List.h"
#include "hud/Text.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Gathers a map's keys into an ordered set, so the comparisons below do not depend on the order in
// which the map iterates, and a failure prints the names sorted.
template <class F> std::set<std::string> Names(const HudBindings::Map<F>& map)
{
    std::set<std::string> names;
    for (const auto& entry : map)
        names.insert(entry.first);
    return names;
}

// Whole sets are compared, so a name that is added, dropped or moved to another kind of binding
// fails here until these lists are changed with it.
TEST(HudBindingsRegistry, EachNameIsInExactlyItsMap)
{
    const HudBindings bindings;
    const std::set<std::string> actions{"FlashBorder",  "bFlashBorder", "ScrollUp",   "bScrollUp",   "ScrollDown",
                                        "bScrollDown",  "bQuitMenu",    "bStartGame", "bContinue",   "bChooseLevel",
                                        "bNewGame",     "bRestart",     "bActivate",  "bDeactivate", "bChangeHUD",
                                        "bDefaultKeys", "bTestNumeric", "bVolume",    "bCDVolume",   "bGamma",
                                        "bMaxSounds",   "bMouseSpeed",  "bMipMap",    "bLinear",     "bLightMaps",
                                        "bMouseInvert", "bQuitGame",    "bLoadGame",  "bNextSelect", "bPrevSelect"};
    const std::set<std::string> views{"PlayerLocation", "lPlayer",       "PlayerRearView", "lPlayerRearView",
                                      "SomebodyElse",   "lSomebodyElse", "NoLocation",     "lNone"};
    const std::set<std::string> values{"Health",    "vHealth",    "Shield",       "vShield",     "vMorale",
                                       "FrameRate", "vFrameRate", "vTestNumeric", "vVolume",     "vCDVolume",
                                       "vGamma",    "vMaxSounds", "vMouseSpeed",  "vTrisPerSec", "vTrisPerFrame"};
    const std::set<std::string> colours{"WeaponStateColor",  "cWeaponState",  "HealthStatusColor", "cHealthStatus",
                                        "ShieldStatusColor", "cShieldStatus", "cMorale",           "MessageColor1",
                                        "cMessage1",         "MessageColor2", "cMessage2",         "MessageColor3",
                                        "cMessage3",         "MessageColor4", "cMessage4"};
    const std::set<std::string> strings{"HealthString",      "sHealth",        "ShieldString",
                                        "sShield",           "sMorale",        "sMoraleWord",
                                        "FrameRateString",   "sFrameRate",     "FrameRateStringTenths",
                                        "sFrameRateTenths",  "Message1",       "sMessage1",
                                        "Message2",          "sMessage2",      "Message3",
                                        "sMessage3",         "Message4",       "sMessage4",
                                        "Messages",          "sMessages",      "sTroopName",
                                        "sTestString",       "sTestNumeric",   "sVolume",
                                        "sCDVolume",         "sMaxSounds",     "sGamma",
                                        "sMouseSpeed",       "sMipMap",        "sLinear",
                                        "sLightMaps",        "sMouseInvert",   "sTrisPerSec",
                                        "sTrisPerFrame",     "sSavedLevel",    "sSavedLevelName",
                                        "sSavedDescription", "sKeyAssignment", "sLevelHelp",
                                        "AMMOString",        "sCountDown"};
    // These names are also among the strings: the same name reads the value through one map and
    // sets it through the other. The toggles' strings, such as sMipMap, have no setter.
    const std::set<std::string> setters{"sTroopName", "sTestString", "sTestNumeric", "sVolume",          "sCDVolume",
                                        "sGamma",     "sMaxSounds",  "sMouseSpeed",  "sSavedDescription"};
    EXPECT_EQ(Names(bindings.Actions()), actions);
    EXPECT_EQ(Names(bindings.Views()), views);
    EXPECT_EQ(Names(bindings.Values()), values);
    EXPECT_EQ(Names(bindings.Colours()), colours);
    EXPECT_EQ(Names(bindings.Strings()), strings);
    EXPECT_EQ(Names(bindings.TextSetters()), setters);
    // Names match exactly.
    EXPECT_EQ(bindings.FindAction("bstartgame"), nullptr);
    // A trailing space counts too: the lookup does not trim the name, and an unknown name gives
    // null.
    EXPECT_EQ(bindings.FindValue("vHealth "), nullptr);
}

// The game's bindings with a manager over the fake host; a screen of one button to click on.
class HudBindingsTest : public ::testing::Test {
protected:
    // Puts the manager in the host's app, where the bindings look for it, and writes the one
    // screen that Element and Act load.
    HudBindingsTest()
    {
        host.app.renderer = nullptr;
        host.app.hud = &manager;
        // Bar gives its x edges in reverse (0.6, then 0.2) and Flat has both at 0.4, so the slider
        // test gets a swapped box and one without width. Bar's String, Next.hud, is the name that
        // the level and screen actions pass on.
        host.files["Slider.hud"] = "[Slider]\nType=List\nNum=2\n1=Bar\n2=Flat\n"
                                   "[Bar]\nType=Button\nX1=0.6\nY1=0.1\nX2=0.2\nY2=0.2\nString=Next.hud\nID=3\n"
                                   "[Flat]\nType=Button\nX1=0.4\nY1=0.1\nX2=0.4\nY2=0.2\n";
    }
    // Members are destroyed in reverse order, so the manager goes before the host. Clearing the
    // pointer keeps the host's app from holding a dead manager in between.
    ~HudBindingsTest() override { host.app.hud = nullptr; }

    // Child 0 is Bar and child 1 is Flat. LoadHud gives the same tree for the same name, so a
    // reference taken earlier sees what a later Act does to the button. A child of another type
    // throws std::bad_cast.
    Button& Element(std::int32_t i)
    {
        HudElement* root = manager.LoadHud("Slider.hud");
        return dynamic_cast<Button&>(*dynamic_cast<List&>(*root).Child(i));
    }
    // Runs an action as a click on Bar would, unless another element is named. EXPECT_NE records
    // an unknown name but lets the test go on, so the call is guarded as well and the result is
    // then false.
    bool Act(const std::string& name, Vertex2 point = {}, std::int32_t element = 0, std::int32_t number = 0)
    {
        const HudAction action = bindings.FindAction(name);
        EXPECT_NE(action, nullptr) << name;
        return action && action(host, point, Element(element), number);
    }
    std::string String(const std::string& name, std::int32_t number = 0, const HudElement* element = nullptr)
    {
        const HudStringFunc function = bindings.FindString(name);
        EXPECT_NE(function, nullptr) << name;
        return function ? function(host, number, element) : "<none>";
    }
    // Calls the lookup's result directly, as Colour and Set do, so the name has to be a registered
    // one; only Act and String check for null.
    float Value(const std::string& name, std::int32_t number = 0) { return bindings.FindValue(name)(host, number); }
    // Own is handed in as the element's own colour, so getting Own back means that the binding
    // left the colour alone.
    Color4 Colour(const std::string& name, std::int32_t number = 0)
    {
        return bindings.FindColour(name)(host, Own, number);
    }
    void Set(const std::string& name, const std::string& text, std::int32_t number = 0)
    {
        bindings.FindTextSetter(name)(host, text, number);
    }
    // The logged calls that start with the prefix, in the order they were made: "Host.Write" picks
    // the preference writes, while "Host." also takes the calls around them, which shows that
    // nothing else happened.
    Calls Log(const std::string& prefix) const
    {
        Calls found;
        for (const std::string& call : host.events) {
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        }
        return found;
    }

    // Four different components, none of them 0 or 1, so Own cannot be mistaken for the yellow or
    // red that the status bindings return.
    static constexpr Color4 Own{0.1f, 0.2f, 0.3f, 0.4f};
    FakeHudHost host;
    // Declared after the host because the manager is built on it, and before the bindings
    // reference, which is taken from the manager.
    HudManager manager{host, "", ""};
    const HudBindings& bindings = manager.Bindings();
};

// Exact equality is enough: the colours compared are either passed through unchanged or made of
// the constants 0 and 1, never computed.
bool Same(const Color4& a, const Color4& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST_F(HudBindingsTest, FiguresComeFromTheCharacterOfTheNumber)
{
    host.characters[0] = {80.0f, 30.0f, 50.0f, "Reyes"};
    // Chosen for the rounding of the shown figures: 8.5 gives 9, 40.0001 gives 40 and 1.26 gives
    // 1.
    host.characters[2] = {8.5f, 40.0001f, 1.26f, "Okafor"};
    struct Case {
        std::int32_t number;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {0, "sHealth", "80"},
        {0, "ShieldString", "30"},
        {0, "sTroopName", "Reyes"},
        {2, "HealthString", "9"},
        {2, "sShield", "40"},
        {2, "sMorale", "1"},
        {2, "sTroopName", "Okafor"},
        // A troop the look-up does not find has no figures.
        {5, "sHealth", "0"},
        {5, "sTroopName", ""},
        {5, "sMoraleWord", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.name, c.number), c.expected) << c.name << " of " << c.number;
    // The value bindings hand out the raw number, 8.5 here, where the string of the same figure
    // shows 9. An unknown troop gives 0 rather than an error.
    EXPECT_EQ(Value("vHealth", 2), 8.5f);
    EXPECT_EQ(Value("Shield", 0), 30.0f);
    EXPECT_EQ(Value("vMorale", 5), 0.0f);
}

TEST_F(HudBindingsTest, FormatsRoundHalfUpAndTenthsToOneDecimal)
{
    struct Case {
        float value;
        std::string integer;
        std::string tenths;
    };
    // NaN shows as zero, and the integer form stops at the 32-bit limits instead of overflowing.
    // The tenths form has no such limit: 1e20f prints the exact value of the nearest float, hence
    // the long run of digits.
    const Case cases[] = {
        {8.5f, "9", "8.5"},
        {1.26f, "1", "1.3"},
        {0.0f, "0", "0.0"},
        {std::numeric_limits<float>::quiet_NaN(), "0", "0.0"},
        {1e20f, "2147483647", "100000002004087734272.0"},
        {-1e20f, "-2147483648", "-100000002004087734272.0"},
    };
    for (const Case& c : cases) {
        // Written straight into the preferences, past the setter that would clamp it to between
        // 0.5 and 2, so the format meets NaN and 1e20 as well.
        host.app.prefs.graphics.gamma = c.value;
        host.app.prefs.sounds.maxSounds = 0;
        host.characters[0] = {c.value, 0.0f, 0.0f, ""};
        EXPECT_EQ(String("sHealth"), c.integer) << c.value;
        EXPECT_EQ(String("sGamma"), c.tenths) << c.value;
    }
}

TEST_F(HudBindingsTest, StatusColoursAndMoraleWordsChangeAtTheirThresholds)
{
    const Color4 yellow{1, 1, 0, 1};
    const Color4 red{1, 0, 0, 1};
    struct Case {
        float health;
        float morale;
        Color4 healthColour;
        std::string word;
    };
    // The colour is the element's own above 40, yellow from 40 down to just above 20, and red from
    // 20 down. The word is good from 60, ok from 40, then shaky and broken; at zero health or
    // below it is dead whatever the morale, as with health 0 and morale 90.
    const Case cases[] = {
        {40.0001f, 60.0f, Own, "good"}, {40.0f, 40.0f, yellow, "ok"}, {20.0001f, 59.9f, yellow, "ok"},
        {20.0f, 39.9f, red, "shaky"},   {1.0f, 19.9f, red, "broken"}, {0.0f, 90.0f, red, "dead"},
        {-5.0f, 0.0f, red, "dead"},
    };
    for (const Case& c : cases) {
        // Health and shield get the same figure, so each case checks both colours against one
        // expectation.
        host.characters[0] = {c.health, c.health, c.morale, ""};
        EXPECT_TRUE(Same(Colour("cHealthStatus"), c.healthColour)) << c.health;
        EXPECT_TRUE(Same(Colour("ShieldStatusColor"), c.healthColour)) << c.health;
        EXPECT_EQ(String("sMoraleWord"), c.word) << c.health << "," << c.morale;
    }
    // Health 50 would leave the colour alone, so the yellow can only come from the morale of 30.
    host.characters[0] = {50.0f, 50.0f, 30.0f, ""};
    EXPECT_TRUE(Same(Colour("cMorale"), yellow));
}

TEST_F(HudBindingsTest, WeaponAmmunitionAndCountDown)
{
    // Before the host is given a weapon state, ammunition or a countdown, the colour stays the
    // element's own, the ammunition reads 0 and the countdown is blank rather than 0:0.
    EXPECT_TRUE(Same(Colour("cWeaponState"), Own));
    EXPECT_EQ(String("AMMOString"), "0");
    EXPECT_EQ(String("sCountDown"), "");
    // Only state 4 turns the colour red; state 3, just below it, leaves it alone.
    host.weaponState = 3;
    EXPECT_TRUE(Same(Colour("WeaponStateColor"), Own));
    host.weaponState = 4;
    EXPECT_TRUE(Same(Colour("cWeaponState"), Color4(1, 0, 0, 1)));
    host.ammo = 29.5f;
    EXPECT_EQ(String("AMMOString"), "30");
    // Minutes and seconds without a leading zero: 65 is 1 minute and 5 seconds, so "1:5" and not
    // "1:05". A negative time shows as 0:0.
    for (const auto& [seconds, text] :
         std::vector<std::pair<std::int32_t, std::string>>{{65, "1:5"}, {0, "0:0"}, {600, "10:0"}, {-3, "0:0"}}) {
        host.countDown = seconds;
        EXPECT_EQ(String("sCountDown"), text) << seconds;
    }
}

TEST_F(HudBindingsTest, MessageLinesAndTheirColours)
{
    manager.AddMessage("one", Color4(0, 1, 0, 1), 1000);
    // The negative alpha marks a message without a colour of its own: MessageColor2 below returns
    // the element's colour, not black.
    manager.AddMessage("two", Color4(0, 0, 0, -1), 1000);
    EXPECT_EQ(String("sMessage1"), "one");
    EXPECT_EQ(String("Message2"), "two");
    EXPECT_EQ(String("sMessage4"), "");
    // Every line, the empty ones too.
    EXPECT_EQ(String("sMessages"), "one\ntwo\n\n");
    // The first message keeps its green; the second, with its negative alpha, and the third line,
    // which has no message, both fall back to the element's colour.
    EXPECT_TRUE(Same(Colour("cMessage1"), Color4(0, 1, 0, 1)));
    EXPECT_TRUE(Same(Colour("MessageColor2"), Own));
    EXPECT_TRUE(Same(Colour("cMessage3"), Own));
}

TEST_F(HudBindingsTest, SlidersTakeTheClickAcrossTheBox)
{
    host.app.prefs.sounds.volume = 40;
    struct Case {
        const char* name;
        Vertex2 point;
        std::int32_t element;
        const char* write;
    };
    // The box runs from x 0.2 to 0.6 whichever way the file gives it.
    const Case cases[] = {
        {"left edge", {0.2f, 0.15f}, 0, "Host.Write(Sounds,Volume,0)"},
        {"right edge", {0.6f, 0.15f}, 0, "Host.Write(Sounds,Volume,100)"},
        {"a quarter", {0.3f, 0.15f}, 0, "Host.Write(Sounds,Volume,25)"},
        // Outside, or on a box without width: the value stays, and is written all the same.
        {"outside", {0.7f, 0.15f}, 0, "Host.Write(Sounds,Volume,25)"},
        {"no width", {0.4f, 0.15f}, 1, "Host.Write(Sounds,Volume,25)"},
    };
    // The cases share one volume and depend on their order: the third sets 25, since (0.3 - 0.2) /
    // (0.6 - 0.2) is a quarter, and the last two expect to find that 25 still there.
    for (const Case& c : cases) {
        host.events.clear();
        Act("bVolume", c.point, c.element);
        EXPECT_EQ(Log("Host.Write"), Calls{c.write}) << c.name;
    }
    EXPECT_EQ(host.app.prefs.sounds.volume, 25);

    // The same share of the box is scaled to each preference's own range. Gamma at the right edge
    // is its top, 2. Mouse speed at 0.33 is 0.325 of the way from 0.2 to 2, which is 0.785 and is
    // written as 0.8.
    host.events.clear();
    Act("bGamma", {0.6f, 0.15f});
    Act("bMouseSpeed", {0.33f, 0.15f});
    Act("bMaxSounds", {0.31f, 0.15f});
    EXPECT_EQ(
        Log("Host.Write"),
        (Calls{"Host.Write(Graphics,Gamma,2)", "Host.Write(Mouse,MouseSpeed,0.8)", "Host.Write(Sounds,MaxSounds,4)"}));
    Act("bTestNumeric", {0.4f, 0.15f});
    // The middle of the box, 0.4, is half of 100. The comparison allows for float error because
    // 0.2, 0.4 and 0.6 have no exact binary form.
    EXPECT_FLOAT_EQ(Value("vTestNumeric"), 50.0f);
    EXPECT_EQ(String("sTestNumeric"), "50");
}

TEST_F(HudBindingsTest, TogglesFlipAndWriteTheirFlags)
{
    struct Case {
        const char* action;
        const char* shown;
        const char* write;
    };
    // The flags start false, so the first click must write true; the second click in the loop
    // checks that the action flips the flag instead of just setting it.
    const Case cases[] = {
        {"bMipMap", "sMipMap", "Host.Write(Graphics,MipMap,true)"},
        {"bLinear", "sLinear", "Host.Write(Graphics,Linear,true)"},
        {"bLightMaps", "sLightMaps", "Host.Write(Graphics,Lightmaps,true)"},
        {"bMouseInvert", "sMouseInvert", "Host.Write(Mouse,MouseInvert,true)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.shown), "No") << c.action;
        // Cleared before the click so that the log holds this action's write alone; a second
        // write, or one under another key, would fail the comparison.
        host.events.clear();
        Act(c.action);
        EXPECT_EQ(Log("Host.Write"), Calls{c.write});
        EXPECT_EQ(String(c.shown), "Yes") << c.action;
        Act(c.action);
        EXPECT_EQ(String(c.shown), "No") << c.action;
    }
}

TEST_F(HudBindingsTest, SettersClampAnyTextToTheirRange)
{
    struct Case {
        const char* setter;
        const char* text;
        const char* write;
    };
    // Text that is no number counts as 0 and is then clamped, so "abc" gives volume 0 but gamma
    // 0.5, the bottom of its range; "nan" also ends at the bottom. "1e9" is read as a number and
    // stops at the top. Whole settings round (7.6 to 8), the others keep one decimal (1.26 to
    // 1.3).
    const Case cases[] = {
        {"sVolume", "abc", "Host.Write(Sounds,Volume,0)"},
        {"sVolume", "-5", "Host.Write(Sounds,Volume,0)"},
        {"sVolume", "1e9", "Host.Write(Sounds,Volume,100)"},
        {"sVolume", "95.000000", "Host.Write(Sounds,Volume,95)"},
        {"sCDVolume", "1e9", "Host.Write(Sounds,CDVolume,100)"},
        {"sGamma", "abc", "Host.Write(Graphics,Gamma,0.5)"},
        {"sGamma", "1e9", "Host.Write(Graphics,Gamma,2)"},
        {"sMaxSounds", "-5", "Host.Write(Sounds,MaxSounds,0)"},
        {"sMaxSounds", "7.6", "Host.Write(Sounds,MaxSounds,8)"},
        {"sMouseSpeed", "nan", "Host.Write(Mouse,MouseSpeed,0.2)"},
        {"sMouseSpeed", "1.26", "Host.Write(Mouse,MouseSpeed,1.3)"},
    };
    for (const Case& c : cases) {
        host.events.clear();
        Set(c.setter, c.text);
        EXPECT_EQ(Log("Host.Write"), Calls{c.write}) << c.setter << " " << c.text;
    }
    // The test number has the same 0 to 100 range, and its string shows a whole number, so 42.4
    // reads back as 42.
    for (const auto& [text, shown] :
         std::vector<std::pair<std::string, std::string>>{{"abc", "0"}, {"-5", "0"}, {"1e9", "100"}, {"42.4", "42"}}) {
        Set("sTestNumeric", text);
        EXPECT_EQ(String("sTestNumeric"), shown) << text;
    }
    Set("sTestString", "hello");
    EXPECT_EQ(String("sTestString"), "hello");
    host.characters[0] = {};
    Set("sTroopName", "Vance");
    EXPECT_EQ(String("sTroopName"), "Vance");
}

// The player's name typed with no character (the main menu's settings) is the preferences', and
// stays shown; typed in play it renames the troop too. A squad member's name is its own alone, and
// a blank name changes nothing.
TEST_F(HudBindingsTest, ThePlayersNameIsThePreferencesAndTheTroops)
{
    Set("sTroopName", "PELMAR");
    EXPECT_EQ(Log("Host.Write"), Calls{"Host.Write(Misc,PlayerName,PELMAR)"});
    EXPECT_EQ(host.app.prefs.misc.playerName, "PELMAR");
    EXPECT_EQ(String("sTroopName"), "PELMAR");
    // Only the player, number 0, falls back to the name in the preferences; another troop that is
    // not found has no name.
    EXPECT_EQ(String("sTroopName", 2), "");

    host.characters[0] = {80.0f, 30.0f, 50.0f, "The Newcomer"};
    host.characters[2] = {80.0f, 30.0f, 50.0f, "Okafor"};
    host.events.clear();
    Set("sTroopName", "BROM");
    Set("sTroopName", "KELL", 2);
    Set("sTroopName", "", 0);
    // Three names were set but one write is expected: the squad member's rename and the blank name
    // must not reach the preferences.
    EXPECT_EQ(Log("Host.Write"), Calls{"Host.Write(Misc,PlayerName,BROM)"});
    EXPECT_EQ(String("sTroopName"), "BROM");
    EXPECT_EQ(String("sTroopName", 2), "KELL");
    EXPECT_EQ(host.app.prefs.misc.playerName, "BROM");
}

TEST_F(HudBindingsTest, TheVolumeReachesThePreferencesFileByteForByte)
{
    // The file is opened below by a relative name, so the test's own directory has to be in place
    // before the first setter writes.
    WorkingDirectory cwd;
    host.writeFiles = true;
    Set("sVolume", "95.000000");
    Act("bMipMap");
    Act("bMouseSpeed", {0.6f, 0.15f});
    // Sections stand in the order they were first written, with a blank line between them and CRLF
    // line ends. Only the settings that were changed appear, and the speed at the right edge is
    // written as 2, without a decimal.
    EXPECT_EQ(ReadWholeFile("preferences.ini"),
              "[Sounds]\r\nVolume=95\r\n\r\n[Graphics]\r\nMipMap=true\r\n\r\n[Mouse]\r\nMouseSpeed=2\r\n");
}

TEST_F(HudBindingsTest, PlayStartsOnlyWhereTheRunnerCanStartIt)
{
    struct Case {
        std::int32_t state;
        std::int32_t loadStatus;
        Calls startGame;
        Calls resume;
    };
    const Calls start{"Host.StartPlaying"};
    const Calls resume{"Host.ResumePlaying"};
    // Play starts only in state 3 with load status 3; the same state at status 2 does nothing.
    // States 5 and 7 resume instead, and there all three actions do the same. In state 3 bContinue
    // does nothing even when the level has loaded, so it cannot take the place of bStartGame.
    const Case cases[] = {
        {2, 1, {}, {}},         {3, 2, {}, {}}, {3, 3, start, {}},      {4, 3, {}, {}},
        {5, 3, resume, resume}, {6, 3, {}, {}}, {7, 3, resume, resume},
    };
    for (const Case& c : cases) {
        host.runnerState = c.state;
        host.loadStatus = c.loadStatus;
        for (const char* name : {"bStartGame", "bQuitMenu"}) {
            // Cleared for each action, since the second would otherwise be compared with the first
            // one's calls as well.
            host.events.clear();
            Act(name);
            EXPECT_EQ(Log("Host."), c.startGame) << name << " in state " << c.state;
        }
        host.events.clear();
        Act("bContinue");
        EXPECT_EQ(Log("Host."), c.resume) << "bContinue in state " << c.state;
    }
}

TEST_F(HudBindingsTest, LevelsScreensAndSlots)
{
    struct Case {
        const char* action;
        Calls calls;
    };
    // The order of the calls matters: a new game forgets the kept troop before it loads the level,
    // while choosing a level keeps the player's troop first, so that it is stored before the load
    // begins.
    const Case cases[] = {
        {"bNewGame", {"Host.ForgetKeptTroop", "Host.LoadLevel(Next.hud)"}},
        {"bChooseLevel", {"Host.KeepPlayerTroop", "Host.LoadLevel(Next.hud)"}},
        {"bRestart", {"Host.RestartLevel"}},
        {"bQuitGame", {"Host.PostClose"}},
        {"bLoadGame", {"Host.LoadSlot(7)"}},
        {"bDefaultKeys", {"Host.InstallDefaultPlayKeys"}},
        // Through the runner: an empty name goes back to play from a menu over the game.
        {"bChangeHUD", {"Host.ShowScreen(Next.hud)"}},
    };
    // The same Next.hud serves as a level name for the first two actions and as a screen for
    // bChangeHUD, which needs the file to exist so that it can be opened.
    host.files["Next.hud"] = "[Next]\nType=List\n";
    for (const Case& c : cases) {
        host.events.clear();
        // The 7 is the number passed with the click; bLoadGame takes it as the slot, and the other
        // actions here show no trace of it in their calls.
        Act(c.action, {}, 0, 7);
        EXPECT_EQ(Log("Host."), c.calls) << c.action;
    }
    // The log shows only that the host was asked; this checks that the screen did change.
    EXPECT_EQ(manager.MainScreen(), manager.LoadHud("Next.hud"));

    host.saves[2] = {"Demo.lev", "The Yard", "before the gate"};
    EXPECT_EQ(String("sSavedLevel", 2), "Demo.lev");
    EXPECT_EQ(String("sSavedLevelName", 2), "The Yard");
    EXPECT_EQ(String("sSavedDescription", 2), "before the gate");
    // A slot with nothing saved gives an empty string.
    EXPECT_EQ(String("sSavedLevel", 3), "");
    // A description saves only from a menu over the game.
    host.events.clear();
    host.runnerState = 2;
    Set("sSavedDescription", "here", 2);
    EXPECT_EQ(Log("Host."), Calls{});
    // In state 5 the description goes to the slot given by the number, and then an empty screen
    // name is shown, which closes the menu. The save has to come first.
    host.runnerState = 5;
    Set("sSavedDescription", "here", 2);
    EXPECT_EQ(Log("Host."), (Calls{"Host.SaveSlot(2,here)", "Host.ShowScreen()"}));
}

TEST_F(HudBindingsTest, KeyAssignmentNamesTheNthKeyOfTheCommand)
{
    // One character for each key, holding its scan code, in the order in which the numbers below
    // count them.
    host.commandKeys["Forward"] = std::string{static_cast<char>(72), static_cast<char>(17)};
    // The string binding learns the command from the element's KeyFunc, so the row has to be
    // loaded from a file rather than just named in the call.
    host.files["Keys.hud"] = "[Keys]\nType=List\nNum=1\n1=Row\n[Row]\nType=Text\nKeyFunc=Forward\n";
    HudElement* root = manager.LoadHud("Keys.hud");
    const HudElement* row = dynamic_cast<List&>(*root).Child(0);
    struct Case {
        std::int32_t number;
        const HudElement* element;
        std::string expected;
    };
    // Numbers count from 1. Zero, a negative number and one past the last key give an empty
    // string, and so does a call without an element, which has no command to look up.
    const Case cases[] = {
        {1, row, host.KeyName(72)}, {2, row, host.KeyName(17)}, {3, row, ""}, {0, row, ""}, {-1, row, ""},
        {1, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String("sKeyAssignment", c.number, c.element), c.expected) << c.number;
    // The expected names come from the same host, so if it returned empty names the cases above
    // would pass without proving anything.
    EXPECT_FALSE(host.KeyName(72).empty());
}

TEST_F(HudBindingsTest, LevelHelpIsReadOncePerLevel)
{
    WorkingDirectory cwd;
    // The help text is found by the level's name with .txt in place of .lev, in the working
    // directory.
    cwd.Dir().Write("Demo.txt", "Reach the gate.\n");
    // The file is already there, but no level is set yet, so there is nothing to read.
    EXPECT_EQ(String("sLevelHelp"), "");
    host.levelFile = "Demo.lev";
    EXPECT_EQ(String("sLevelHelp"), "Reach the gate.\n");
    // The file is changed while the level stays the same, so the old text must still be shown: it
    // was kept from the first read.
    cwd.Dir().Write("Demo.txt", "changed");
    EXPECT_EQ(String("sLevelHelp"), "Reach the gate.\n");
    // This level has no text file and shows nothing. It also replaces the kept text: only the last
    // level's is held, so going back to Demo.lev reads the file again and finds "changed".
    host.levelFile = "Other.lev";
    EXPECT_EQ(String("sLevelHelp"), "");
    host.levelFile = "Demo.lev";
    EXPECT_EQ(String("sLevelHelp"), "changed");
}

TEST_F(HudBindingsTest, ViewsFromThePlayerBehindItAndAnotherTroop)
{
    // With no player and no followed troop the host has no eye to give, and the result is null
    // rather than a view from the origin.
    EXPECT_EQ(bindings.FindView("lPlayer")(host, nullptr, 0), nullptr);
    EXPECT_EQ(bindings.FindView("lSomebodyElse")(host, nullptr, 0), nullptr);
    EXPECT_EQ(bindings.FindView("lNone")(host, nullptr, 0), nullptr);

    CharacterEye eye;
    eye.position = {10.0f, 20.0f, 0.0f};
    host.player = eye;
    View* ahead = bindings.FindView("PlayerLocation")(host, nullptr, 0);
    ASSERT_NE(ahead, nullptr);
    // Copied by value before the next view is asked for, so the comparison holds even if both
    // bindings hand out the same View object.
    const Matrix34 front = ahead->matrix;
    View* behind = bindings.FindView("lPlayerRearView")(host, nullptr, 0);
    ASSERT_NE(behind, nullptr);
    // The matrix is three rows of four, so a column is every fourth element: 3, 7 and 11 are the
    // eye's position, 2, 6 and 10 the direction of view, and 1, 5 and 9 up. Only the direction may
    // change sign.
    const float* f = front.m;
    const float* b = behind->matrix.m;
    // The same eye, looking the other way with the same up.
    for (int i : {3, 7, 11})
        EXPECT_NEAR(b[i], f[i], 1e-4f) << i;
    for (int i : {2, 6, 10})
        EXPECT_NEAR(b[i], -f[i], 1e-4f) << i;
    for (int i : {1, 5, 9})
        EXPECT_NEAR(b[i], f[i], 1e-4f) << i;

    CharacterEye other;
    other.position = {-4.0f, 0.0f, 0.0f};
    host.followedTroop = other;
    View* somebody = bindings.FindView("SomebodyElse")(host, nullptr, 0);
    ASSERT_NE(somebody, nullptr);
    // Element 3 is the x of the position, so -4 shows that the view comes from the followed troop
    // and not from the player, who is still set at x 10.
    EXPECT_NEAR(somebody->matrix.m[3], -4.0f, 1e-4f);
}

TEST_F(HudBindingsTest, ScrollFlashAndSelectAct)
{
    // Act looks the button up again by itself; this reference is to the same object, so it sees
    // the flashing that the action starts.
    Button& bar = Element(0);
    Act("bFlashBorder");
    EXPECT_TRUE(bar.Flashing());
    Act("bNextSelect");
    Act("bPrevSelect");
    // The flash and the two selection steps leave one entry each in the app's real-time list,
    // three in all.
    EXPECT_EQ(host.app.realTime.Size(), 3u);
}

} // namespace
