// The key table on its own: keys, repeats and releases reaching their handlers, the access
// sequence and typed codes, and key files read and written byte for byte.
#include "tests/app/CommandFakes.h"
#include "tests/support/ScanCodes.h"
#include "tests/support/TempDir.h"

#include "app/KeyBindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every handler logs its name, the pressed flag and the value it was given.
template <char Name> void Logging(const KeyPress& press)
{
    // The cast is unchecked, so a table using these handlers must have been built with a
    // FakeCommandHost. The value is logged in hex as the handler got it: pressing code 30 under A
    // gives "A 1 0x1e", and its release "A 0 0x1e".
    static_cast<FakeCommandHost&>(press.table.Host())
        .log.Add(FormatText("%c %d %#x", Name, press.pressed ? 1 : 0, press.value));
}

// The base commands, three logging commands, a second name of A, and the typed code "ZAP".
class TestTable : public KeyBindings {
public:
    TestTable(CommandHost& host, KeyInput& input) : KeyBindings(host, input)
    {
        // The handler is what identifies a command. "Alias" below passes the same function as "A",
        // so keys bound under either name are found, unbound and saved as those of one command,
        // and the file gets the name "A". Giving "Alias" a handler of its own would break the
        // tests that rely on this.
        AddCommand("A", &Logging<'A'>);
        AddCommand("B", &Logging<'B'>);
        AddCommand("C", &Logging<'C'>);
        AddCommand("Alias", &Logging<'A'>);
        AddTypedCode("ZAP", &Logging<'Z'>);
    }
};

// The members are public because the case lambdas, which are not members of the fixture, call
// Access and Type on it.
class KeyBindingsTest : public ::testing::Test {
public:
    std::vector<std::string> Calls() { return host.log.Take(); }
    // The access sequence F W (bound to FWKey first), which also goes to the HUD.
    void Access()
    {
        // Installing the defaults drops whatever was bound before, so a case that needs its own
        // bindings has to make them after this call. The four key calls then put "hud key 33" and
        // "hud key 17" at the head of the log.
        table.InstallDefaultBindings();
        table.KeyDown(KeyBindings::AccessFirstKey);
        table.KeyUp(KeyBindings::AccessFirstKey);
        table.KeyDown(KeyBindings::AccessSecondKey);
        table.KeyUp(KeyBindings::AccessSecondKey);
    }
    void Type(std::initializer_list<std::int32_t> codes)
    {
        // Each code is released before the next one, so a letter typed twice counts as two fresh
        // presses and reaches the HUD twice. Without the release the second would be a repeat,
        // which types its letter but is not passed to the HUD.
        for (const std::int32_t code : codes) {
            table.KeyDown(code);
            table.KeyUp(code);
        }
    }

    // The order of these members matters: host is built from fixture.world, and table from host
    // and input. Destruction runs the other way, so the table goes before what it was built on.
    WorldFixture fixture;
    FakeCommandHost host{fixture.world};
    KeyInput input;
    TestTable table{host, input};
};

// ---- the edge cases of keys and their handlers ----

struct KeyCase {
    // This becomes the test's name suffix, so it may hold only letters, digits and underscores and
    // must be unique within the suite.
    const char* what;
    std::function<void(KeyBindingsTest&, TestTable&)> act;
    // The whole expected log in order. HUD entries give the code in decimal and handler entries in
    // hex, so key A shows as both 30 and 0x1e.
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.what;
}

class KeyCases : public KeyBindingsTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(KeyCases, RunTheirHandlers)
{
    GetParam().act(*this, table);
    // The lists are compared whole, so an extra or misplaced call fails a case just as a lost one
    // does.
    EXPECT_EQ(Calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCases,
    ::testing::Values(KeyCase{"ARepeatRunsItsHandlersOnceAndTellsTheHudOnce",
                              [](auto&, auto& t) {
                                  // The second and third KeyDown find the key already held and log
                                  // nothing. The release runs the handler but is not told to the
                                  // HUD.
                                  t.Bind(KeyA, "A");
                                  t.KeyDown(KeyA);
                                  t.KeyDown(KeyA);
                                  t.KeyDown(KeyA);
                                  t.KeyUp(KeyA);
                              },
                              {"A 1 0x1e", "hud key 30", "A 0 0x1e"}},
                      KeyCase{"RightCtrlIsCtrl",
                              [](auto&, auto& t) {
                                  // 0x11D is 0x100 + 29. The binding and the HUD go by 29, while
                                  // the handler still receives the full 0x11d and so can tell the
                                  // right key from the left.
                                  t.Bind(29, "A");
                                  t.KeyDown(0x11D);
                                  t.KeyUp(0x11D);
                              },
                              {"A 1 0x11d", "hud key 29", "A 0 0x11d"}},
                      KeyCase{"ThreeCommandsOfOneKeyRunInBindingOrder",
                              [](auto&, auto& t) {
                                  // Bound as C, A, B so that neither name order nor the order of
                                  // registration could give the expected log.
                                  t.Bind(KeyA, "C");
                                  t.Bind(KeyA, "A");
                                  t.Bind(KeyA, "B");
                                  t.KeyDown(KeyA);
                                  t.KeyUp(KeyA);
                              },
                              {"C 1 0x1e", "A 1 0x1e", "B 1 0x1e", "hud key 30", "C 0 0x1e", "A 0 0x1e", "B 0 0x1e"}},
                      KeyCase{"AReleaseWithoutAPressStillRuns",
                              [](auto&, auto& t) {
                                  t.Bind(KeyA, "A");
                                  t.KeyUp(KeyA);
                              },
                              {"A 0 0x1e"}},
                      KeyCase{"CodesAbove96AreIgnored",
                              [](auto&, auto& t) {
                                  // 96 is the last valid code. 97 reaches neither a handler nor
                                  // the HUD, and 0x161 is 0x100 + 97, so the extra bit does not
                                  // get it past the limit.
                                  t.Bind(97, "A");
                                  t.KeyDown(97);
                                  t.KeyUp(97);
                                  t.KeyDown(0x161); // 97 in the low bits
                              },
                              {}},
                      KeyCase{"AnUnboundKeyGoesToTheHudAlone", [](auto&, auto& t) { t.KeyDown(88); }, {"hud key 88"}},
                      KeyCase{"ASecondNameIsTheSameCommand",
                              [](auto&, auto& t) {
                                  // Bound under one name and unbound under the other: the binding
                                  // is gone, and the press reaches the HUD alone.
                                  t.Bind(KeyA, "Alias");
                                  t.Unbind("A");
                                  t.KeyDown(KeyA);
                              },
                              {"hud key 30"}},
                      KeyCase{"ReleaseAllReleasesHeldKeysInRisingOrder",
                              [](auto&, auto& t) {
                                  // The keys go down as Z, P, A (44, 25, 30). P is let go by hand,
                                  // so ReleaseAll has only 30 and 44 left and releases them in
                                  // that order, not in the order of pressing. The second
                                  // ReleaseAll finds nothing held and logs nothing.
                                  t.Bind(KeyA, "A");
                                  t.Bind(KeyZ, "B");
                                  t.Bind(KeyP, "C");
                                  t.KeyDown(KeyZ);
                                  t.KeyDown(KeyP);
                                  t.KeyDown(KeyA);
                                  t.KeyUp(KeyP);
                                  t.ReleaseAll();
                                  t.ReleaseAll();
                              },
                              {"B 1 0x2c", "hud key 44", "C 1 0x19", "hud key 25", "A 1 0x1e", "hud key 30", "C 0 0x19",
                               "A 0 0x1e", "B 0 0x2c"}},
                      KeyCase{"ATypedCodeRunsOnceRightAfterTheSequence",
                              [](auto& test, auto&) {
                                  // The code runs on the press of its last letter, before the HUD
                                  // hears of that key, and its handler gets that key's code, 0x19
                                  // for P. A second Z A P without a new sequence reaches only the
                                  // HUD.
                                  test.Access();
                                  test.Type({KeyZ, KeyA, KeyP});
                                  test.Type({KeyZ, KeyA, KeyP});
                              },
                              {"hud key 33", "hud key 17", "hud key 44", "hud key 30", "Z 1 0x19", "hud key 25",
                               "hud key 44", "hud key 30", "hud key 25"}},
                      KeyCase{"EverySequenceEmptiesTheTypedText",
                              [](auto& test, auto&) {
                                  // "ZA" is left over when the sequence is entered again. If it
                                  // stayed in the text, the full Z A P that follows would not
                                  // match.
                                  test.Access();
                                  test.Type({KeyZ, KeyA});
                                  test.Access();
                                  test.Type({KeyZ, KeyA, KeyP});
                              },
                              {"hud key 33", "hud key 17", "hud key 44", "hud key 30", "hud key 33", "hud key 17",
                               "hud key 44", "hud key 30", "Z 1 0x19", "hud key 25"}},
                      // Z A A P types "ZAAP", which is no code: the repeat typed its A.
                      KeyCase{"RepeatsTypeWithoutRunningHandlers",
                              [](auto& test, auto& t) {
                                  test.Access();
                                  t.KeyDown(KeyZ);
                                  t.KeyDown(KeyA);
                                  t.KeyDown(KeyA);
                                  t.KeyDown(KeyP);
                              },
                              {"hud key 33", "hud key 17", "hud key 44", "hud key 30", "hud key 25"}},
                      KeyCase{"TheTypedCloseCode",
                              [](auto& test, auto&) {
                                  // V E L D is a code the base table brings itself; TestTable adds
                                  // only "ZAP". The close comes on the press of D, ahead of its
                                  // HUD call.
                                  test.Access();
                                  test.Type({KeyV, KeyE, KeyL, KeyD});
                              },
                              {"hud key 33", "hud key 17", "hud key 47", "hud key 18", "hud key 38", "close",
                               "hud key 32"}},
                      KeyCase{"WithoutTheSequenceNothingIsTyped",
                              [](auto& test, auto&) {
                                  test.Type({KeyV, KeyE, KeyL, KeyD});
                              },
                              {"hud key 47", "hud key 18", "hud key 38", "hud key 32"}},
                      KeyCase{"TheCloseCommandClosesOnItsPress",
                              [](auto&, auto& t) {
                                  // The release on the next lines adds no second "close", though
                                  // handlers are run for releases too.
                                  t.Bind(1, "DestroyWind");
                                  t.KeyDown(1);
                                  t.KeyUp(1);
                              },
                              {"close", "hud key 1"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(KeyBindingsTest, TheAccessSequenceIsFThenWWhateverComesBetween)
{
    const struct {
        std::vector<std::int32_t> keys;
        bool typedMode;
    } cases[] = {
        {{KeyBindings::AccessSecondKey, KeyBindings::AccessFirstKey}, false},
        {{KeyBindings::AccessFirstKey, KeyA, KeyBindings::AccessSecondKey}, true},
        {{KeyBindings::AccessFirstKey, KeyBindings::AccessFirstKey, KeyBindings::AccessSecondKey}, true},
    };
    for (const auto& c : cases) {
        // A new input and table for each case keep held keys and a half-entered sequence from
        // leaking into the next one.
        KeyInput fresh;
        TestTable keys(host, fresh);
        keys.InstallDefaultBindings();
        for (const std::int32_t key : c.keys) {
            keys.KeyDown(key);
            keys.KeyUp(key);
        }
        EXPECT_EQ(keys.TypedMode(), c.typedMode);
    }
    // Only the two fixed codes count, not the keys FWKey is bound to.
    KeyInput rebound;
    TestTable keys(host, rebound);
    keys.Bind(KeyA, "FWKey");
    keys.Bind(KeyZ, "FWKey");
    for (const std::int32_t key : {KeyA, KeyZ}) {
        keys.KeyDown(key);
        keys.KeyUp(key);
    }
    EXPECT_FALSE(keys.TypedMode());
}

TEST_F(KeyBindingsTest, TheTypedTextStopsAt64Characters)
{
    // Typed mode is switched on directly here, so the text starts without the F W sequence or any
    // binding.
    table.SetTypedMode(true);
    for (int i = 0; i < 70; ++i) {
        table.KeyDown(KeyA);
        table.KeyUp(KeyA);
    }
    EXPECT_EQ(table.GetTypedText(), std::string(64, 'A'));
    table.ResetTypedText();
    EXPECT_EQ(table.GetTypedText(), "");
}

TEST_F(KeyBindingsTest, HeldKeysAndBindingQueries)
{
    // A command without keys and a name that is no command both give an empty string, so GetKeys
    // cannot tell them apart. Binding a key to an unknown name does nothing and leaves the table
    // unmarked.
    EXPECT_EQ(table.GetKeys("A"), "");
    EXPECT_EQ(table.GetKeys("Nope"), "");
    EXPECT_FALSE(table.Changed());
    table.Bind(KeyA, "Nope");
    EXPECT_FALSE(table.Changed());
    // Code 0 is a valid key. GetKeys returns one raw byte per key, so the string may contain a
    // zero byte and the expected value needs its explicit length of 2; a plain literal would end
    // at the first byte.
    table.Bind(0, "A");
    table.Bind(KeyZ, "Alias");
    table.Bind(KeyA, "B");
    EXPECT_TRUE(table.Changed());
    EXPECT_EQ(table.GetKeys("A"), std::string("\0\x2c", 2));
    // This removes both keys of the shared command, 0 and 44, and must leave B's key alone.
    table.Unbind("Alias");
    EXPECT_EQ(table.GetKeys("A"), "");
    EXPECT_EQ(table.GetKeys("B"), "\x1e");

    // The key is held under its code without the 0x100 bit, so the plain KeyA query sees it and
    // the plain release below lets it go.
    table.KeyDown(0x100 | KeyA);
    EXPECT_TRUE(table.IsKeyHeld(KeyA));
    EXPECT_TRUE(table.HeldKeys()[KeyA]);
    // Codes past the table are answered, not looked up: false here, and a null name from
    // ScanCodeName below.
    EXPECT_FALSE(table.IsKeyHeld(97));
    table.KeyUp(KeyA);
    EXPECT_FALSE(table.IsKeyHeld(KeyA));
    EXPECT_STREQ(KeyBindings::ScanCodeName(88), "F12");
    EXPECT_EQ(KeyBindings::ScanCodeName(97), nullptr);
    EXPECT_EQ(KeyBindings::ScanCodeToChar(KeyZ), 'Z');
}

// The held keys are the program's, not one table's: a key pressed under one table is released
// by another.
TEST_F(KeyBindingsTest, TablesShareTheHeldKeys)
{
    // Both tables are given the same KeyInput, which is what makes them share held keys. The press
    // under the first table finds no binding there and reaches only the HUD; the release runs the
    // second table's B.
    TestTable other(host, input);
    other.Bind(KeyA, "B");
    table.KeyDown(KeyA);
    EXPECT_TRUE(other.IsKeyHeld(KeyA));
    other.ReleaseAll();
    EXPECT_THAT(Calls(), ElementsAre("hud key 30", "B 0 0x1e"));
    EXPECT_FALSE(table.IsKeyHeld(KeyA));
}

TEST_F(KeyBindingsTest, AnIniFileAssignsWithoutMarkingTheTable)
{
    TempDir dir;
    const IniFile file(dir.Write("keys.ini", "[Assign]\nA=44\n"), true);
    // The third argument is the key used when the file has no entry. A takes 44 (0x2c) from the
    // file over its default 2, B falls back to 3, and C's default of 200 is outside the table, so
    // C gets no key.
    table.AssignFromIni(file, "A", 2, &Logging<'A'>);
    table.AssignFromIni(file, "B", 3, &Logging<'B'>);
    table.AssignFromIni(file, "C", 200, &Logging<'C'>);
    EXPECT_FALSE(table.Changed());
    EXPECT_EQ(table.GetKeys("A"), "\x2c");
    EXPECT_EQ(table.GetKeys("B"), "\x03");
    EXPECT_EQ(table.GetKeys("C"), "");
}

// ---- key files ----

struct FileCase {
    const char* what;
    std::string text;
    std::string saved;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.what;
}

class KeyFiles : public KeyBindingsTest, public ::testing::WithParamInterface<FileCase> { };

TEST_P(KeyFiles, ReadThenWrittenBack)
{
    TempDir dir;
    table.Bind(88, "C"); // dropped by the load
    ASSERT_TRUE(table.Load(dir.Write("in.dat", GetParam().text)));
    // The Bind above had marked the table, so this shows that a successful load clears the mark.
    EXPECT_FALSE(table.Changed());
    const std::string out = (dir.Path() / "out.dat").string();
    ASSERT_TRUE(table.Save(out));
    EXPECT_EQ(ReadWholeFile(out), GetParam().saved);
}

// A line that cannot be used is skipped and reading goes on with the next. Names must match
// exactly, case and leading blank included, and have at most 31 characters. Numbers may follow
// blanks or a plus sign and end at the first character that is no digit, so "  30 junk after"
// reads as 30. Codes run from 0 to 96: "B=96" is kept and "A=97" dropped. Saving writes CR LF ends
// and, in these cases, rising codes whatever the order read.
INSTANTIATE_TEST_SUITE_P(
    Files, KeyFiles,
    ::testing::Values(FileCase{"CrLf", "B=48\r\nA=30\r\n", "A=30\r\nB=48\r\n"},
                      FileCase{"LfAlone", "A=30\nB=48\n", "A=30\r\nB=48\r\n"},
                      FileCase{"LastLineWithoutItsEnd", "A=30\r\nB=48", "A=30\r\nB=48\r\n"}, FileCase{"Empty", "", ""},
                      FileCase{"BadNumberBetweenGoodLines", "A=30\r\nB=abc\r\nC=48\r\n", "A=30\r\nC=48\r\n"},
                      FileCase{"CodesOutsideTheTable", "A=200\r\nA=-1\r\nA=97\r\nB=96\r\nA=99999999999\r\n",
                               "B=96\r\n"},
                      FileCase{"BlanksAndTailsAroundTheNumber", "A=  30 junk after\r\nB=\t+48\r\n", "A=30\r\nB=48\r\n"},
                      FileCase{"NamesThatAreNoCommands", "a=30\r\nNope=31\r\n B=32\r\nC=33\r\n", "C=33\r\n"},
                      FileCase{"NamesOver31Characters",
                               std::string(32, 'A') + "=5\r\n" + std::string(40, 'B') + "\r\nB=6\r\n", "B=6\r\n"},
                      FileCase{"NoEqualsSign", "A30\r\n\r\n=5\r\nB=7\r\n", "B=7\r\n"},
                      FileCase{"OneCommandTwiceOnAKeyWritesTwoLines", "A=30\r\nAlias=30\r\n", "A=30\r\nA=30\r\n"},
                      FileCase{"BaseCommands", "FWKey=33\r\nDestroyWind=1\r\n", "DestroyWind=1\r\nFWKey=33\r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(KeyBindingsTest, DefaultsBindTheAccessSequenceAndMarkTheTable)
{
    TempDir dir;
    // Bound first so that the saved file, which has no line for A, shows the defaults replacing
    // the table's bindings and not adding to them.
    table.Bind(KeyA, "A");
    table.InstallDefaultBindings();
    EXPECT_TRUE(table.Changed());
    const std::string out = (dir.Path() / "GameKeys.dat").string();
    ASSERT_TRUE(table.Save(out));
    EXPECT_FALSE(table.Changed());
    EXPECT_EQ(ReadWholeFile(out), "FWKey=17\r\nFWKey=33\r\n");
}

TEST_F(KeyBindingsTest, AFileThatCannotBeOpenedLeavesTheTable)
{
    TempDir dir;
    table.Bind(KeyA, "A");
    EXPECT_FALSE(table.Load((dir.Path() / "missing.dat").string()));
    // A directory must be refused as well. On some platforms opening one for reading succeeds and
    // only the read fails, and the old bindings have to survive that too.
    EXPECT_FALSE(table.Load(dir.Path().string()));
    EXPECT_EQ(table.GetKeys("A"), "\x1e");
    EXPECT_TRUE(table.Changed());

    // A failed save is silent, keeps the mark, and leaves no file half made.
    EXPECT_FALSE(table.Save((dir.Path() / "no" / "such" / "GameKeys.dat").string()));
    // The bindings are still not on disk, so the mark has to stay. The missing parent folders are
    // not created either.
    EXPECT_TRUE(table.Changed());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "no"));
}

TEST_F(KeyBindingsTest, ASaveReplacesTheWholeFile)
{
    TempDir dir;
    // The old content is longer than the new, so a save that did not truncate would leave its tail
    // behind. The file is not loaded, so its A and C must not turn up in the result.
    const std::string out = dir.Write("GameKeys.dat", "A=30\r\nB=48\r\nC=46\r\n");
    table.Bind(KeyZ, "B");
    ASSERT_TRUE(table.Save(out));
    EXPECT_EQ(ReadWholeFile(out), "B=44\r\n");
}

} // namespace
