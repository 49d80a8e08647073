/*
 * Checks that preferences read from ini text, reset, stored by key or written to disk end up with
 * the right values, using a second copy of the key table written out here. The tests pair that
 * table with the rows under test by index, so both must have the same length and order. Expected
 * values and slot contents are brought into one variant type, whose equality compares the held
 * type as well as the value. Text for a whole preferences file is generated from the table, parsed
 * from memory and read into an object, whose slots are then compared row by row. The last test
 * works on real files in the working directory.
 */
#include "core/Preferences.h"

#include "core/IniFile.h"
#include "core/MemoryInputStream.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<std::string, bool, std::int32_t, double>;

// The explicit std::string fixes which alternative of Value is held; a character pointer also
// converts to bool.
Value Text(const char* text)
{
    return std::string(text);
}
Value Int(std::int32_t value)
{
    return value;
}
// Reals pass through single precision.
Value Real(float value)
{
    // Widening a float keeps its rounding: 0.004f becomes a double that differs from 0.004.
    // Defaults are compared exactly, so a table entry written as a plain double would not match.
    return static_cast<double>(value);
}

// One expected row. The alternative held by the default also states the key's type, which decides
// how a replacement value is made for it.
struct Key {
    const char* section;
    const char* key;
    Value standard;
};

// The preferences table, in its reading order, with its defaults.
const std::vector<Key>& Table()
{
    // Built on the first call and shared afterwards. The position of an entry matters: tests use
    // the same index here and in PreferenceRows(), so a key added in one place must be added at
    // the same position in the other.
    static const std::vector<Key> table = {
        {"AI", "DLL", Text("NpcMind.dll")},
        {"AI", "SpeechGrammar", Text("")},
        {"Misc", "VictoryHUD", Text("")},
        {"Misc", "LoadingHUD", Text("")},
        {"Misc", "StatsHUD", Text("")},
        {"Misc", "BriefingHUD", Text("")},
        {"Misc", "StartGameHUD", Text("")},
        {"Misc", "MainMenuHUD", Text("")},
        {"Misc", "GameMenuHUD", Text("")},
        {"Misc", "HelpHUD", Text("")},
        {"Misc", "CursorHUD", Text("")},
        {"Misc", "AppName", Text("Glass Meridian")},
        {"Sounds", "MenuSelect", Text("")},
        {"Sounds", "MenuButton", Text("")},
        {"Sounds", "MenuAdjust", Text("")},
        {"Sounds", "MenuBack", Text("")},
        {"Graphics", "MipMap", false},
        {"Graphics", "Linear", false},
        {"Graphics", "Shadows", false},
        {"Graphics", "24bpp", false},
        {"Graphics", "32bz", false},
        {"Graphics", "ShadowMaps", false},
        {"Graphics", "Lightmaps", false},
        {"Graphics", "ShowNodes", false},
        {"Graphics", "CreateNodes", false},
        {"Graphics", "NoLights", false},
        {"Portals", "Culling", true},
        {"Portals", "Bounding", false},
        {"Portals", "Clipping", false},
        {"Portals", "ZBuffer", false},
        {"Portals", "Overlap", false},
        {"Portals", "ClipFlip", false},
        {"Graphics", "SkipNoTexture", false},
        {"Graphics", "SoftwareXForm", false},
        {"Graphics", "ShowFloors", false},
        {"Graphics", "BBoxCull", false},
        {"Graphics", "CreateTopLinks", false},
        {"Nodes", "HexNodeGrid", false},
        {"Nodes", "AdjPortalNodes", false},
        {"Sounds", "Enable", false},
        {"Physics", "Collision", false},
        {"Sounds", "UseWaveOut", false},
        {"Sounds", "Talking", false},
        {"Graphics", "Display2D", true},
        {"Graphics", "DisplayTalk", true},
        {"Nodes", "EdgeNodes", false},
        {"Physics", "NoDamage", false},
        {"Graphics", "Force640", true},
        {"Misc", "ViewAlways", true},
        {"Sounds", "SampledSpeech", false},
        {"Mouse", "MouseLook", false},
        {"Mouse", "MouseClip", true},
        {"Graphics", "Fog", false},
        {"Physics", "NoPCDamage", false},
        {"Misc", "ActionDebug", false},
        {"Mouse", "MouseInvert", false},
        {"Graphics", "FullScreen", true},
        {"Physics", "AlwaysFly", true},
        {"Graphics", "Direct3D", false},
        {"Graphics", "SecondaryHAL", false},
        {"Edit", "WizardMode", false},
        {"Misc", "GameMode", true},
        {"Graphics", "MultiStage", true},
        {"Graphics", "Dither", true},
        {"Portals", "RoomDepth", Int(1)},
        {"Graphics", "BBoxCutoff", Int(8)},
        {"Sounds", "CDTrack", Int(0)},
        {"Sounds", "MaxSounds", Int(16)},
        {"Sounds", "TalkSpeed", Int(100)},
        {"Graphics", "MessageTime", Int(10000)},
        {"Sounds", "Volume", Int(100)},
        {"Sounds", "CDVolume", Int(100)},
        {"Graphics", "XRes", Int(640)},
        {"Graphics", "YRes", Int(480)},
        {"Misc", "Input", Int(0)},
        {"Graphics", "Aspect", Real(1.0f)},
        {"Nodes", "FloorAngle", Real(30.0f)},
        {"Nodes", "NodeSpacing", Real(50.0f)},
        {"Physics", "Gravity", Real(0.0f)},
        {"Physics", "TimeScale", Real(1.0f)},
        {"Physics", "Drag", Real(0.004f)},
        {"Graphics", "Near", Real(1.5f)},
        {"Graphics", "Far", Real(40000.0f)},
        {"Graphics", "Focal", Real(26.25f)},
        {"Mouse", "MouseSpeed", Real(1.0f)},
        {"Graphics", "FogClose", Real(2.0f)},
        {"Graphics", "FogFar", Real(1000.0f)},
        {"Misc", "LowMoraleMul", Real(0.2f)},
        {"Misc", "HighMoraleMul", Real(3.0f)},
        {"Sounds", "DoorRange", Real(70.0f)},
        {"Physics", "StepHeight", Real(2.0f)},
        {"Edit", "EditRange", Real(20.0f)},
        {"Graphics", "Gamma", Real(1.0f)},
        {"Physics", "FallDeath", Real(-0.09f)},
        {"Graphics", "FrameLimit", true},
        {"Misc", "PlayerName", Text("")},
    };
    return table;
}

// Copies what a slot points at into a Value, so that members of different types can be compared
// with the table in one way.
Value ValueOf(const PreferenceSlot& slot)
{
    return std::visit(
        [](auto* member) -> Value {
            using Member = std::remove_pointer_t<decltype(member)>;
            // An atomic cannot be copied, so its number is loaded and held as a plain double. The
            // other branch names the alternative outright, so a member type that Value lacks fails
            // to compile instead of being converted.
            if constexpr (std::is_same_v<Member, std::atomic<double>>)
                return member->load();
            else
                return Value(std::in_place_type<Member>, *member);
        },
        slot);
}

// A value of the key's type other than its default, as the file spells it and as it reads back.
struct Other {
    std::string text;
    Value value;
};

// Picks the replacement by the type of the default. NodeSpacing, with default 50, gives the text
// "50.625" and the value 50.625; XRes gives "643" and 643.
Other OtherThan(const Key& key)
{
    return std::visit(
        [&key](const auto& standard) -> Other {
            using T = std::decay_t<decltype(standard)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // The key's name is part of the text, so a string that lands in another key's
                // member is noticed.
                const std::string text = std::string("set_") + key.key;
                return {text, text};
            } else if constexpr (std::is_same_v<T, bool>) {
                return {standard ? "false" : "true", !standard};
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                // Adding 3 gives neither the default nor, for the defaults in the table, 0, which
                // is what an integer that does not parse becomes.
                return {std::to_string(standard + 3), standard + 3};
            } else {
                // The sum is made in single precision because that is what reading the text back
                // yields. A sum in double could differ in its last digits and fail the exact
                // comparison.
                const float other = static_cast<float>(standard) + 0.625f;
                std::ostringstream text;
                // The classic locale keeps the decimal sign a point and leaves out digit grouping,
                // whatever the global locale is.
                text.imbue(std::locale::classic());
                // Nine significant digits are enough for any float to survive the trip through
                // text unchanged.
                text << std::setprecision(9) << other;
                return {text.str(), static_cast<double>(other)};
            }
        },
        key.standard);
}

// Every key of the table set to another value, one section header per section.
std::string FileOfOthers()
{
    // The table returns to the same section several times, for example Graphics, Portals, then
    // Graphics again. Collecting lines by section gives each one header, and the map puts sections
    // in alphabetical order, so the file's order differs from the table's.
    std::map<std::string, std::string> sections;
    for (const Key& key : Table())
        sections[key.section] += std::string(key.key) + "=" + OtherThan(key).text + "\n";
    std::string text;
    for (const auto& [section, lines] : sections)
        text += "[" + section + "]\n" + lines;
    return text;
}

// The stream is gone when this returns, so callers rely on the IniFile having taken in all it
// needs while being constructed.
IniFile FromText(const std::string& text)
{
    MemoryInputStream stream(text.data(), text.size(), "Preferences.ini");
    return IniFile(stream, "");
}

void ExpectDefaults(Preferences& preferences)
{
    const auto rows = PreferenceRows();
    // Stops the helper before the loop can index past the end of the shorter list. It ends only
    // this function, not the test that called it.
    ASSERT_EQ(rows.size(), Table().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(Table()[i].section) + " " + Table()[i].key);
        EXPECT_EQ(ValueOf(rows[i].slot(preferences)), Table()[i].standard);
    }
}

TEST(Preferences, RowsAreTheTablesKeysInItsOrder)
{
    const auto rows = PreferenceRows();
    ASSERT_EQ(rows.size(), 96u);
    ASSERT_EQ(rows.size(), Table().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].section, Table()[i].section) << i;
        EXPECT_EQ(rows[i].key, Table()[i].key) << i;
        // Compares addresses, not contents: the lookup must return the row inside the same array
        // that PreferenceRows() exposes.
        EXPECT_EQ(FindPreferenceRow(Table()[i].section, Table()[i].key), &rows[i]);
    }
    // Section and key match without regard to case. Row 16 is the first Graphics entry of the
    // table.
    EXPECT_EQ(FindPreferenceRow("graphics", "MIPMAP"), &rows[16]);
    // MipMap exists, but under Graphics; a key counts only together with its section.
    EXPECT_EQ(FindPreferenceRow("Portals", "MipMap"), nullptr);
}

TEST(Preferences, ANewObjectHasTheDefaults)
{
    Preferences preferences;
    ExpectDefaults(preferences);
    // The table has no key for this member, so the comparison above does not cover it.
    EXPECT_EQ(preferences.misc.pauseHud, "");
}

TEST(Preferences, EveryKeyReadChangesItsMember)
{
    // The file is spelt from the table above, not from the rows: a misspelt key or a key in the
    // wrong section leaves its member at the default.
    Preferences preferences;
    preferences.Read(FromText(FileOfOthers()));
    const auto rows = PreferenceRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Key& key = Table()[i];
        SCOPED_TRACE(std::string(key.section) + " " + key.key);
        // Direct3D and SecondaryHAL are both set, and that forces full screen.
        const Value expected = std::string(key.key) == "FullScreen" ? Value(true) : OtherThan(key).value;
        EXPECT_EQ(ValueOf(rows[i].slot(preferences)), expected);
    }
    EXPECT_EQ(preferences.misc.pauseHud, "");
    // These two are read directly from the object instead of through a slot: 50 plus 0.625, and a
    // flag whose default is false.
    EXPECT_EQ(preferences.nodeSpacing, 50.625f);
    EXPECT_TRUE(preferences.hexNodeGrid);
}

TEST(Preferences, EmptyOrMissingFileGivesTheDefaultsWhateverCameBefore)
{
    TempDir dir;
    // Nothing creates this file, so the object stands for a preferences file that is not there.
    const IniFile missing((dir.Path() / "Preferences.ini").string(), true);
    ASSERT_FALSE(missing.IsLoaded());
    const IniFile empty = FromText("");
    for (const IniFile* file : {&missing, &empty}) {
        Preferences preferences;
        // Moves the members away from their defaults first. On a new object the second Read could
        // do nothing and the check would still pass.
        preferences.Read(FromText(FileOfOthers()));
        preferences.Read(*file);
        ExpectDefaults(preferences);
    }
}

TEST(Preferences, ResetPutsEveryKeyBackToItsDefault)
{
    Preferences preferences;
    // A new object already holds the defaults, so Reset needs changed values to prove anything.
    preferences.Read(FromText(FileOfOthers()));
    preferences.Reset();
    ExpectDefaults(preferences);
}

TEST(Preferences, SecondaryDirect3DDeviceForcesFullScreen)
{
    // Both device flags must be on to override FullScreen=0; either one alone leaves it off.
    // FullScreen comes before both flags in table order, so the outcome depends on keys that
    // follow it.
    struct Case {
        const char* text;
        bool fullScreen;
    } cases[] = {
        {"Direct3D=1\nSecondaryHAL=1\nFullScreen=0\n", true},
        {"Direct3D=1\nSecondaryHAL=0\nFullScreen=0\n", false},
        {"Direct3D=0\nSecondaryHAL=1\nFullScreen=0\n", false},
        {"Direct3D=1\nSecondaryHAL=1\n", true},
        {"FullScreen=no\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Preferences preferences;
        preferences.Read(FromText(std::string("[Graphics]\n") + c.text));
        EXPECT_EQ(preferences.graphics.fullScreen, c.fullScreen);
    }
}

TEST(Preferences, DerivedValuesFollowTheNodesSection)
{
    Preferences preferences;
    // The comparison is exact, and the default is the six-digit 0.866025. A cosine of 30 degrees
    // in full float precision, about 0.8660254, would fail here.
    EXPECT_EQ(preferences.floorCos, 0.866025f);
    EXPECT_EQ(preferences.floorSin, 0.5f);
    preferences.Read(FromText("[Nodes]\nFloorAngle=45\nNodeSpacing=12.5\nHexNodeGrid=1\n"));
    EXPECT_EQ(preferences.floorCos, 0.70710677f);
    EXPECT_EQ(preferences.floorSin, 0.70710677f);
    EXPECT_EQ(preferences.nodeSpacing, 12.5f);
    EXPECT_TRUE(preferences.hexNodeGrid);
}

TEST(Preferences, FlagWordsAreFalseOnlyForTheirFiveLetters)
{
    // The first character decides, in either case: n, f or 0 means false. So "0.5" is false, while
    // "-1" and an empty value are true. The blank in " n" does not count.
    struct Case {
        const char* word;
        bool value;
    } cases[] = {
        {"n", false},   {"No", false}, {"f", false}, {"FALSE", false}, {"0", false}, {"0.5", false}, {"1", true},
        {"true", true}, {"Yes", true}, {"T", true},  {"x", true},      {"-1", true}, {"", true},     {" n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Preferences preferences;
        // AlwaysFly defaults to true and NoDamage to false, so a word that was ignored would show
        // up in one of the two.
        preferences.Read(FromText(std::string("[Physics]\nAlwaysFly=") + c.word + "\nNoDamage=" + c.word + "\n"));
        EXPECT_EQ(preferences.physics.alwaysFly, c.value);
        EXPECT_EQ(preferences.physics.noDamage, c.value);
    }
}

TEST(Preferences, NumbersThatDoNotParse)
{
    // A real keeps its single-precision default; an integer becomes 0.
    for (const char* text : {"[Physics]\nDrag=\n", "[Physics]\nDrag=abc\n", "[Physics]\n"}) {
        SCOPED_TRACE(text);
        Preferences preferences;
        preferences.Read(FromText(text));
        EXPECT_EQ(preferences.physics.drag, static_cast<double>(0.004f));
        EXPECT_NE(preferences.physics.drag, 0.004);
    }
    Preferences preferences;
    preferences.Read(FromText("[Sounds]\nMaxSounds=many\nVolume=\n[Physics]\nTimeScale=0.1\n"));
    // The defaults are 16 and 100, so a key that is present but unreadable gives 0, unlike a key
    // that is absent, which keeps its default.
    EXPECT_EQ(preferences.sounds.maxSounds, 0);
    EXPECT_EQ(preferences.sounds.volume, 0);
    EXPECT_EQ(preferences.physics.timeScale.load(), static_cast<double>(0.1f));
}

// Store reports whether it found the key and the value had the member's type. It does not convert
// between types.
TEST(Preferences, StoreFillsTheKeysMemberOfItsType)
{
    Preferences preferences;
    EXPECT_TRUE(preferences.Store("graphics", "MIPMAP", true));
    EXPECT_TRUE(preferences.graphics.mipMap);
    EXPECT_TRUE(preferences.Store("Sounds", "Volume", std::int32_t{40}));
    EXPECT_EQ(preferences.sounds.volume, 40);
    EXPECT_TRUE(preferences.Store("Physics", "TimeScale", 0.5));
    EXPECT_EQ(preferences.physics.timeScale.load(), 0.5);
    EXPECT_TRUE(preferences.Store("Mouse", "MouseSpeed", 2.5));
    EXPECT_EQ(preferences.mouse.mouseSpeed, 2.5);

    // Four refusals: an integer for a flag, a real for an integer, an unknown key, and a key under
    // the wrong section.
    EXPECT_FALSE(preferences.Store("Graphics", "MipMap", std::int32_t{0}));
    EXPECT_FALSE(preferences.Store("Sounds", "Volume", 1.0));
    EXPECT_FALSE(preferences.Store("Sounds", "Nothing", true));
    EXPECT_FALSE(preferences.Store("Graphics", "Volume", std::int32_t{1}));
    // Refused calls must leave members alone: the rejected 0 and 1.0 would have changed these two.
    EXPECT_TRUE(preferences.graphics.mipMap);
    EXPECT_EQ(preferences.sounds.volume, 40);
}

TEST(Preferences, WrittenValuesLandInTheFileOfAnyCase)
{
    WorkingDirectory cwd;
    // With no file present, one is created under the lower-case name with CRLF line ends.
    WritePreferenceString("Sounds", "Volume", "80");
    EXPECT_EQ(ReadWholeFile("preferences.ini"), "[Sounds]\r\nVolume=80\r\n");

    // Removed so that the mixed-case file written next is the only candidate.
    std::filesystem::remove("preferences.ini");
    cwd.Dir().Write("Preferences.ini", "[Sounds]\nVolume=100\n[Graphics]\nGamma=1\n");
    WritePreferenceString("Sounds", "Volume", "80");
    WritePreferenceString("Mouse", "MouseInvert", "true");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // A second file in lower case would appear here, so the existing one must have been found
    // despite its capitals.
    EXPECT_EQ(names, std::vector<std::string>{"Preferences.ini"});
    // Volume is replaced where it stands and the other lines are kept. The missing Mouse section
    // goes at the end after a blank line, and the file's LF line ends are carried on.
    EXPECT_EQ(ReadWholeFile("Preferences.ini"),
              "[Sounds]\nVolume=80\n[Graphics]\nGamma=1\n\n[Mouse]\nMouseInvert=true\n");

    // Read at the next start when the working directory is the install directory.
    Preferences preferences;
    preferences.Read(IniFile("Preferences.ini", true));
    EXPECT_EQ(preferences.sounds.volume, 80);
    EXPECT_TRUE(preferences.mouse.mouseInvert);
}

} // namespace
