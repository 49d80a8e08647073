// HUD files: loading through the cache (the file, its sections and the files it names), the guards
// against files that never end, what a failed load leaves behind, and the List's routing of
// drawing and input to its children.
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingRenderer.h"

#include "core/MemoryInputStream.h"
#include "core/TextFormat.h"
#include "hud/Hud.h"
#include "hud/HudBindings.h"
#include "hud/HudCache.h"
#include "hud/HudFileRef.h"
#include "hud/List.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using Files = std::map<std::string, std::string>;

// A cache over a fake host whose files are strings in a map. The host records each file opened and
// each call a probe element receives, so tests can check what was read and what ran as well as
// what was returned.
class HudFileTest : public ::testing::Test {
protected:
    HudElement* Load(const std::string& name) { return cache.Load(name); }
    // The cache is asked about one name at a time, so this finds only names listed in candidates,
    // and returns them in that order.
    std::vector<std::string> Cached() const
    {
        std::vector<std::string> names;
        for (const std::string& name : candidates) {
            if (cache.Holds(name))
                names.push_back(name);
        }
        return names;
    }
    // A probe is listed in host.probes only while it exists, so this tells whether a tree was
    // freed.
    bool ProbeAlive(const std::string& name) const { return host.probes.contains(name); }

    FakeHudHost host;
    HudBindings bindings;
    // Built from the two members above it, so it must stay declared after them; it is then also
    // destroyed before them.
    HudCache cache{host, bindings, HudProbe::Creators(host)};
    std::vector<std::string> candidates;
};

// Chains of n files (F0 names F1 ...) or n sections (S1 holds S2 ...), ending in a probe.
Files FileChain(int n)
{
    Files files;
    for (int i = 0; i < n; ++i) {
        const std::string name = FormatText("F%d", i);
        // The last file holds the probe instead of another list: FileChain(2) gives F0.hud naming
        // F1.hud, and F1.hud holding the probe.
        files[name + ".hud"] = i + 1 < n ? "[" + name + "]\nType=List\nNum=1\n1=F" + std::to_string(i + 1) + ".hud\n"
                                         : "[" + name + "]\nType=Probe\nName=End\n";
    }
    return files;
}

// Gives n lists and then the probe, so n+1 sections are nested: SectionChain(63) is 64 deep.
Files SectionChain(int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "[S" + std::to_string(i) + "]\nType=List\nNum=1\n1=S" + std::to_string(i + 1) + "\n";
    text += "[S" + std::to_string(n + 1) + "]\nType=Probe\nName=End\n";
    // The root section is the file's base name.
    return {{"S1.hud", text}};
}

// Every section holds the next one twice: 2^20 leaves from a few hundred bytes.
Files Doubling()
{
    // The depth is just 21, well within the nesting limit, so it takes a count of the elements to
    // stop this file.
    std::string text;
    for (int i = 1; i <= 20; ++i)
        text += "[D" + std::to_string(i) + "]\nType=List\nNum=2\n1=D" + std::to_string(i + 1) + "\n2=D" +
            std::to_string(i + 1) + "\n";
    text += "[D21]\nType=Probe\n";
    return {{"D1.hud", text}};
}

// One load and its full outcome: the exact error text and what the cache holds afterwards, listed
// in the order the test asks for it.
struct LoadCase {
    const char* name;
    Files files;
    std::string load;
    // NothingThrown for a load that succeeds.
    std::string error;
    // Of Menu.hud, Sub.hud, A.hud, B.hud and the name loaded: what is cached afterwards.
    std::vector<std::string> cached;
};

// Covers the valid forms together: a named parent, one section used twice, a sub-file, and a type
// no creator knows.
const Files Good{
    {"Menu.hud", "[Info]\nParent=Main\n[Menu]\nType=List\nNum=3\n1=Title\n2=Sub.hud\n3=Title\n[Title]\nType=Probe\n"},
    {"Sub.hud", "[Sub]\nType=List\nNum=1\n1=Odd\n[Odd]\nType=Fancy\n"},
};

// Limits are tested on both sides: 32 files load and 33 do not. A file limit's message names the
// section holding the reference, so the chain from F0 fails in F31, the 32nd file. A section
// holding "a" inside [A] counts as itself, so section names match without regard to case. Num 1024
// with only its last key set loads, as children without a key are empty. A file that fails is not
// cached, nor is a file that fails inside it, but a sub-file that had finished loading stays.
const LoadCase LoadCases[] = {
    {"a good file, its sub-file and a section used twice", Good, "Menu.hud", NothingThrown, {"Menu.hud", "Sub.hud"}},
    {"the root section is the base name without the folder",
     {{"hud\\Options.hud", "[Options]\nType=List\n"}},
     "hud\\Options.hud",
     NothingThrown,
     {"hud\\Options.hud"}},
    {"a missing file, named as given", {}, "Nope.hud red", "Couldn't open HUD file: Nope.hud red", {}},
    {"a missing root section",
     {{"Menu.hud", "[Other]\nType=List\n"}},
     "Menu.hud",
     "Can't find section Menu in HUD file Menu.hud",
     {}},
    {"a missing child section",
     {{"Menu.hud", "[Menu]\nType=List\nNum=1\n1=Ghost\n"}},
     "Menu.hud",
     "Can't find section Ghost in HUD file Menu.hud",
     {}},
    {"a section without Type",
     {{"Menu.hud", "[Menu]\nType=List\nNum=1\n1=Bare\n[Bare]\nRed=1\n"}},
     "Menu.hud",
     "Can't find section Bare in HUD file Menu.hud",
     {}},
    {"an unknown child type is an empty child",
     {{"Menu.hud", "[Menu]\nType=List\nNum=1\n1=Odd\n[Odd]\nType=Fancy\n"}},
     "Menu.hud",
     NothingThrown,
     {"Menu.hud"}},
    {"a file naming itself",
     {{"A.hud", "[A]\nType=List\nNum=1\n1=A.hud\n"}},
     "A.hud",
     "HUD file A.hud includes itself at section A in HUD file A.hud",
     {}},
    {"two files naming each other",
     {{"A.hud", "[A]\nType=List\nNum=1\n1=Inner\n[Inner]\nType=List\nNum=1\n1=B.hud\n"},
      {"B.hud", "[B]\nType=List\nNum=1\n1=A.hud\n"}},
     "A.hud",
     "HUD file A.hud includes itself at section B in HUD file B.hud",
     {}},
    {"a section holding itself",
     {{"A.hud", "[A]\nType=List\nNum=1\n1=a\n"}},
     "A.hud",
     "Section a contains itself in HUD file A.hud",
     {}},
    {"a section holding its ancestor",
     {{"A.hud", "[A]\nType=List\nNum=1\n1=B\n[B]\nType=List\nNum=2\n1=C\n[C]\nType=List\nNum=1\n1=A\n"}},
     "A.hud",
     "Section A contains itself in HUD file A.hud",
     {}},
    {"32 nested files", FileChain(32), "F0.hud", NothingThrown, {"F0.hud"}},
    {"33 nested files",
     FileChain(33),
     "F0.hud",
     "HUD files nest deeper than 32 at section F31 in HUD file F31.hud",
     {}},
    {"64 nested sections", SectionChain(63), "S1.hud", NothingThrown, {"S1.hud"}},
    {"65 nested sections",
     SectionChain(64),
     "S1.hud",
     "Sections nest deeper than 64 at section S65 in HUD file S1.hud",
     {}},
    {"a section shared until it multiplies past the limit",
     Doubling(),
     "D1.hud",
     "More than 16384 elements at section D20 in HUD file D1.hud",
     {}},
    {"Num 1024", {{"A.hud", "[A]\nType=List\nNum=1024\n1024=P\n[P]\nType=Probe\n"}}, "A.hud", NothingThrown, {"A.hud"}},
    {"Num 1025",
     {{"A.hud", "[A]\nType=List\nNum=1025\n"}},
     "A.hud",
     "Num 1025 above 1024 in section A of HUD file A.hud",
     {}},
    {"a file failing after a sub-file loaded keeps the sub-file",
     {{"Menu.hud", "[Menu]\nType=List\nNum=2\n1=Sub.hud\n2=Ghost\n"}, {"Sub.hud", "[Sub]\nType=Probe\nName=Kept\n"}},
     "Menu.hud",
     "Can't find section Ghost in HUD file Menu.hud",
     {"Sub.hud"}},
};

class HudLoadTest : public HudFileTest, public ::testing::WithParamInterface<LoadCase> { };

TEST_P(HudLoadTest, LoadsOrNamesTheFault)
{
    const LoadCase& c = GetParam();
    host.files = c.files;
    candidates = {"Menu.hud", "Sub.hud", "A.hud", "B.hud"};
    // The name loaded is added only if it is not there yet, or Cached() would report it twice.
    if (std::find(candidates.begin(), candidates.end(), c.load) == candidates.end())
        candidates.push_back(c.load);
    // The text is compared whole, so a message that names the wrong section or file fails too.
    EXPECT_EQ(KivErrorText([&] { Load(c.load); }), c.error) << c.name;
    EXPECT_EQ(Cached(), c.cached) << c.name;
}

// The descriptions hold spaces and commas, which test names may not, so tests go by number and the
// description appears in the failure message.
INSTANTIATE_TEST_SUITE_P(Cases, HudLoadTest, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(HudFileTest, AGoodFileBuildsItsTreeOnceAndSharesSubFiles)
{
    host.files = Good;
    auto* root = dynamic_cast<List*>(Load("Menu.hud"));
    ASSERT_NE(root, nullptr);
    // The list's name comes from Parent under [Info], not from its section, which is called Menu.
    EXPECT_EQ(root->GetName(), "Main");
    ASSERT_EQ(root->ChildCount(), 3);
    // A section named twice makes two elements; a sub-file is a reference to the cached root.
    EXPECT_NE(root->Child(0), root->Child(2));
    auto* sub = dynamic_cast<HudFileRef*>(root->Child(1));
    ASSERT_NE(sub, nullptr);
    // Loading the sub-file by name gives the very root the reference points to, so a change made
    // through one is seen through the other.
    EXPECT_EQ(&sub->Root(), Load("Sub.hud"));
    // Sub.hud has no Parent: its lists have no name. Its unknown type is an empty child.
    auto* subList = dynamic_cast<List*>(&sub->Root());
    ASSERT_NE(subList, nullptr);
    EXPECT_EQ(subList->GetName(), "");
    EXPECT_EQ(subList->Child(0), nullptr);

    EXPECT_EQ(Load("Menu.hud"), root);
    // Each file was opened once, although both were asked for twice by now; the repeats came from
    // the cache.
    EXPECT_EQ(host.opened, (std::vector<std::string>{"Menu.hud", "Sub.hud"}));
    // An empty name means no HUD at all and gives null instead of an error.
    EXPECT_EQ(Load(""), nullptr);
}

TEST_F(HudFileTest, ChildFilesWithTheSameArgumentsShareATree)
{
    // The arguments are part of the cached name, so "Sub.hud red" and "Sub.hud blue" are separate
    // entries read from the same file. The probe takes its name from %arg1, which shows the
    // argument reached the text.
    host.files = {{"Menu.hud", "[Menu]\nType=List\nNum=3\n1=Sub.hud red\n2=Sub.hud red\n3=Sub.hud blue\n"},
                  {"Sub.hud", "[Sub]\nType=Probe\nName=%arg1\n"}};
    auto* root = dynamic_cast<List*>(Load("Menu.hud"));
    ASSERT_NE(root, nullptr);
    // The cast is to a reference, so a child of another type throws and fails the test instead of
    // giving a null pointer to follow.
    const auto rootOf = [&](int i) { return &dynamic_cast<HudFileRef&>(*root->Child(i)).Root(); };
    EXPECT_EQ(rootOf(0), rootOf(1));
    EXPECT_NE(rootOf(0), rootOf(2));
    EXPECT_EQ(rootOf(0), host.probes.at("red"));
    EXPECT_EQ(rootOf(2), host.probes.at("blue"));
    // Menu.hud, "Sub.hud red" and "Sub.hud blue"; the second red child adds nothing.
    EXPECT_EQ(cache.Size(), 3u);
}

TEST_F(HudFileTest, AnUnknownRootTypeIsCachedEmptyWithoutFinishOrFocus)
{
    host.files = {{"Odd.hud", "[Odd]\nType=Fancy\n"}, {"Solo.hud", "[Solo]\nType=Probe\n"}};
    EXPECT_EQ(Load("Odd.hud"), nullptr);
    // Load gives null for such a file, so only Holds can tell an empty cached root from a file
    // that was never loaded.
    EXPECT_TRUE(cache.Holds("Odd.hud"));
    EXPECT_EQ(Load("Odd.hud"), nullptr);
    // A null root still counts as a hit, so the second load does not read the file again.
    EXPECT_EQ(host.opened.size(), 1u);

    // A known root is finished, then given the first focus with no host.
    Load("Solo.hud");
    // The dash stands for no host. Finish comes first, then the focus is dropped and moved on, so
    // a root's focus code must cope with a null host while loading.
    EXPECT_EQ(host.events, (std::vector<std::string>{"Solo.Finish()", "Solo.DropFocus(-)", "Solo.FocusNext(1,-)"}));
}

TEST_F(HudFileTest, AFailedFileFreesWhatItMadeAndLoadsAgainLater)
{
    // Ghost comes last on purpose: by the time it fails, the probe and the sub-file already exist,
    // one owned by the failing tree and the other by the cache.
    host.files = {{"Menu.hud", "[Menu]\nType=List\nNum=3\n1=Made\n2=Sub.hud\n3=Ghost\n[Made]\nType=Probe\n"},
                  {"Sub.hud", "[Sub]\nType=Probe\nName=Kept\n"}};
    EXPECT_EQ(KivErrorText([&] { Load("Menu.hud"); }), "Can't find section Ghost in HUD file Menu.hud");
    EXPECT_FALSE(ProbeAlive("Made"));
    EXPECT_TRUE(ProbeAlive("Kept"));

    // The same name now has good text. It loads because the failure left no entry behind, and the
    // log shows Menu.hud opened twice but Sub.hud once.
    host.files["Menu.hud"] = "[Menu]\nType=List\nNum=1\n1=Sub.hud\n";
    ASSERT_NE(Load("Menu.hud"), nullptr);
    EXPECT_EQ(host.opened, (std::vector<std::string>{"Menu.hud", "Sub.hud", "Menu.hud"}));
}

TEST_F(HudFileTest, CoordinatesAreDividedByTheFileScales)
{
    struct Case {
        const char* info;
        const char* point;
        const char* drawn;
    };
    // With scales 640 and 480 the point (320, 120) becomes (0.5, 0.25). A scale of 0 acts like no
    // scale, which avoids a division by zero, and a missing point stays at 0 whatever the scale.
    const Case cases[] = {
        {"", "X1=0.25\nY1=0.5\n", "P.Draw(0.25,0.5)"},
        {"ScaleX=640\nScaleY=480\n", "X1=320\nY1=120\n", "P.Draw(0.5,0.25)"},
        {"ScaleX=0\nScaleY=0\n", "X1=0.25\nY1=0.5\n", "P.Draw(0.25,0.5)"},
        {"ScaleX=2\n", "", "P.Draw(0,0)"},
    };
    RecordingRenderer renderer(host.app);
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a name of its own, or the cache would hand back the tree of the first
        // one. The root section has to follow the name.
        const std::string name = "Scaled" + std::to_string(++n) + ".hud";
        host.files[name] = std::string("[Info]\n") + c.info + "[Scaled" + std::to_string(n) +
            "]\nType=List\nNum=1\n1=P\n" + c.point + "[P]\nType=Probe\nName=P\n";
        HudElement* root = Load(name);
        // Loading logs the finishing and focus calls, which are not what is compared here.
        host.events.clear();
        root->Draw(renderer, {0.0f, 0.0f});
        EXPECT_EQ(host.events, std::vector<std::string>{c.drawn}) << c.info;
    }
}

TEST_F(HudFileTest, NumBelowZeroReadsAsNoChildren)
{
    // The key for child 1 is present, but Num decides how many children are read, so it is
    // ignored.
    host.files = {{"A.hud", "[A]\nType=List\nNum=-5\n1=P\n[P]\nType=Probe\n"}};
    auto* root = dynamic_cast<List*>(Load("A.hud"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ChildCount(), 0);
    // With nothing to take the focus the list reports failure instead of searching an empty range.
    EXPECT_FALSE(root->FocusNext(&host, true));
}

TEST_F(HudFileTest, AListRoutesDrawingAndInputToItsChildrenAtTheirOffsets)
{
    // Num is 3 but there is no key for child 2, so it is empty and each call below has to skip it.
    // Inner puts a second list in between, so offsets must add up through the levels.
    host.files = {{"A.hud", R"([A]
Type=List
Num=3
1=P
X1=0.1
Y1=0.2
3=Inner
X3=0.5
Y3=0.5
[Inner]
Type=List
Num=1
1=Q
X1=0.25
Y1=0
[P]
Type=Probe
[Q]
Type=Probe
)"}};
    HudElement* root = Load("A.hud");
    RecordingRenderer renderer(host.app);
    host.events.clear();

    // Drawing adds offsets on the way down: P is at 1+0.1 and 1+0.2, Q at 1+0.5+0.25=1.75 and
    // 1+0.5+0=1.5.
    root->Draw(renderer, {1.0f, 1.0f});
    // Input goes the other way and subtracts them, so each child gets the point in its own
    // coordinates: P sees 1-0.1=0.9 and 1-0.2=0.8, Q sees 1-0.75=0.25 and 1-0.5=0.5.
    root->OnClick(&host, {1.0f, 1.0f});
    // The missing host is passed down as it is, and the point may turn negative: a list does not
    // test whether it lies over a child.
    root->OnPointerMove(nullptr, {0.0f, 0.0f});
    root->OnKey(&host, 28);
    root->ScrollUp(3);
    root->ScrollDown(4);
    root->Refresh();
    root->Activate(&host);
    root->Deactivate(&host);
    root->Update(&host);
    root->ExpandText(&host);
    // Every call reaches both probes, P before Q, so a list does not stop at the first child that
    // gets a key or a click.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"P.Draw(1.1,1.2)",
                                        "Q.Draw(1.75,1.5)",
                                        "P.OnClick(0.9,0.8,host)",
                                        "Q.OnClick(0.25,0.5,host)",
                                        "P.OnPointerMove(-0.1,-0.2,-)",
                                        "Q.OnPointerMove(-0.75,-0.5,-)",
                                        "P.OnKey(28,host)",
                                        "Q.OnKey(28,host)",
                                        "P.ScrollUp(3)",
                                        "Q.ScrollUp(3)",
                                        "P.ScrollDown(4)",
                                        "Q.ScrollDown(4)",
                                        "P.Refresh()",
                                        "Q.Refresh()",
                                        "P.Activate(host)",
                                        "Q.Activate(host)",
                                        "P.Deactivate(host)",
                                        "Q.Deactivate(host)",
                                        "P.Update(host)",
                                        "Q.Update(host)",
                                        "P.ExpandText(host)",
                                        "Q.ExpandText(host)"}));
}

TEST_F(HudFileTest, RefreshAllReachesEveryCachedRoot)
{
    host.files = {{"A.hud", "[A]\nType=Probe\nName=A\n"}, {"B.hud", "[B]\nType=Probe\nName=B\n"}};
    Load("A.hud");
    Load("B.hud");
    // Leaves only what RefreshAll causes, without the calls made while the two files were loading.
    host.events.clear();
    cache.RefreshAll();
    EXPECT_EQ(host.events, (std::vector<std::string>{"A.Refresh()", "B.Refresh()"}));
}

// The readers every element type shares.
class HudReaderTest : public HudFileTest {
protected:
    // Builds the reader directly from text, past the cache. No element is created, so the text
    // needs neither a root section called T nor a Type.
    Hud Open(const std::string& text)
    {
        MemoryInputStream stream(text.data(), text.size(), "T.hud");
        return Hud(host, cache, maps, creators, IniFile(stream, ""), "T.hud");
    }

    // These two are only told apart by address; the values they return are never read.
    static float Half(HudHost&, std::int32_t) { return 0.5f; }
    static float Quarter(HudHost&, std::int32_t) { return 0.25f; }

    // Just the value functions are filled in; the other binding maps stay empty.
    HudBindings maps{HudBindings::Maps{{}, {}, {{"vHalf", &Half}, {"vQuarter", &Quarter}}, {}, {}, {}}};
    const HudCreatorTable creators = HudProbe::Creators(host);
};

TEST_F(HudReaderTest, PointsAndColoursHaveTheirDefaults)
{
    const Hud hud = Open("[Info]\nScaleY=2\n[E]\nX2=3\nY2=4\nGreen=0.5\nAlpha=0\n");
    // Only ScaleY is set, so X stays 3 and Y is 4/2=2.
    EXPECT_EQ(hud.ReadPoint("E", 2), Vertex2(3.0f, 2.0f));
    EXPECT_EQ(hud.ReadPoint("E", 1), Vertex2(0.0f, 0.0f));
    const Color4 colour = hud.ReadColour("E");
    // Missing channels are 1, but Alpha=0 is kept, so a zero that was written is not mistaken for
    // a missing key.
    EXPECT_EQ((std::vector<float>{colour.r, colour.g, colour.b, colour.a}),
              (std::vector<float>{1.0f, 0.5f, 1.0f, 0.0f}));
}

TEST_F(HudReaderTest, BindingsAreFoundByNameWithASecondKeyWhenTheFirstGivesNone)
{
    // Unknown has a key whose name is in no table, which differs from Missing, where the key
    // itself is absent. Both must give null and both must let the second key be tried.
    const Hud hud = Open("[E]\nValueFunc=vHalf\nOther=vQuarter\nUnknown=vNothing\n");
    const auto& values = maps.Values();
    struct Case {
        const char* first;
        const char* second;
        HudValueFunc expected;
    };
    // The first key wins when both name a function, so a second key serves only as a fallback.
    const Case cases[] = {
        {"ValueFunc", nullptr, &Half},   {"Missing", nullptr, nullptr},  {"Unknown", nullptr, nullptr},
        {"ValueFunc", "Other", &Half},   {"Missing", "Other", &Quarter}, {"Unknown", "Other", &Quarter},
        {"Missing", "Unknown", nullptr},
    };
    for (const Case& c : cases) {
        // The forms with one and with two keys are separate overloads, so a case with a null
        // second key has to pick the shorter one.
        const HudValueFunc found =
            c.second ? hud.FindBinding("E", c.first, c.second, values) : hud.FindBinding("E", c.first, values);
        EXPECT_EQ(found, c.expected) << c.first << " " << (c.second ? c.second : "");
    }
    // The game's own table is empty until the screens arrive.
    EXPECT_EQ(HudBindings().FindValue("vHalf"), nullptr);
}

} // namespace
