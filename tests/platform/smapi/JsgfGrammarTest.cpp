// The grammar reader's subset, what it refuses, the decoder's text and the alignment of a
// hypothesis with the grammar.
#include "platform/smapi/JsgfGrammar.h"

#include "core/KivError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Parses small grammars with JsgfGrammar::Parse and checks what comes back: name, rules, word
// list, decoder text, refusals with their messages, and the nesting limit. Align then lays a heard
// word list over a parsed grammar and returns the words with their tags, or nothing when no path
// fits. Most cases are rows of a table run in a loop, so a new case is usually one more row. The
// squad grammar below feeds both the reading and the alignment tests, so a change to it touches
// the expectations of both.
const char* const Squad = "#JSGF V1.0;\n"
                          "grammar squad;\n"
                          "// orders\n"
                          "public <order> = squad {squad_id} <command>;\n"
                          "<command> = follow {escort_goal} me {indirect_id}\n"
                          "          | wedge {formation_command}\n"
                          "          | get cover {moveto_command};\n";

// The tag expected for braces that hold words, such as {squad_id}; its number stays 0.
JsgfTag Text(const std::string& text)
{
    return JsgfTag{JsgfTag::Text, 0, text};
}

// The tag expected for braces that hold a whole number, such as {5}; its text stays empty.
JsgfTag Integer(std::int32_t value)
{
    return JsgfTag{JsgfTag::Integer, value, ""};
}

TEST(JsgfGrammar, ReadsTheSquadGrammar)
{
    const JsgfGrammar grammar = JsgfGrammar::Parse(Squad, "squad.gram");
    // The name comes from the grammar line of the text, not from the "squad.gram" handed to Parse.
    EXPECT_EQ(grammar.Name(), "squad");
    ASSERT_EQ(grammar.Rules().size(), 2u);
    EXPECT_TRUE(grammar.Rules()[0].isPublic);
    EXPECT_FALSE(grammar.Rules()[1].isPublic);
    // Words stand in the order they first appear, without rule names or tags.
    EXPECT_THAT(grammar.Words(), ::testing::ElementsAre("squad", "follow", "me", "wedge", "get", "cover"));
    // The decoder's text drops comments and tags. A rule of its own, <kivTop>, becomes the only
    // public one and refers to <order>, which loses its public mark; alternatives gain
    // parentheses.
    EXPECT_EQ(grammar.DecoderText(),
              "#JSGF V1.0;\ngrammar squad;\npublic <kivTop> = <order>;\n"
              "<order> = squad <command>;\n"
              "<command> = (follow me | wedge | get cover);\n");
}

TEST(JsgfGrammar, AcceptsTheSubset)
{
    // The header may be missing, a rule may be used before it is defined, and several rules may be
    // public. -2147483648 is the lowest 32-bit value: its digits without the sign would already
    // overflow.
    const char* const accepted[] = {
        "grammar g; public <a> = x;",
        "#JSGF V1.0 UTF-8 en;\ngrammar g.h;\npublic <a> = x;",
        "grammar g; /* a\nblock */ public <a> = [x] (y | z) <b>; <b> = w {7};",
        "grammar g; public <a> = x {-2147483648} | y { text with spaces };",
        "grammar g; public <a> = <b>; public <b> = Hello;",
    };
    for (const char* text : accepted)
        EXPECT_NO_THROW(JsgfGrammar::Parse(text, "g")) << text;
}

TEST(JsgfGrammar, RefusesWhatLiesOutsideTheSubsetNamingTheLine)
{
    // Errors tied to a place name its line. A missing public rule, an undefined rule or a cycle
    // carries the prefix "g" instead. The last row closes its cycle over three rules: a to b to c
    // and back to a.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"#JSGF V2.0;\ngrammar g; public <a> = x;", "line 1: unsupported JSGF version"},
        {"public <a> = x;", "line 1: expected 'grammar'"},
        {"grammar g;\nimport <x.*>;\npublic <a> = x;", "line 2: imports are not supported"},
        {"grammar g;\npublic <a> = x *;", "line 2: unexpected '*'"},
        {"grammar g;\npublic <a> = /2/ x;", "line 2: unexpected '/'"},
        {"grammar g;\npublic <a> = \"x y\";", "line 2: unexpected '\"'"},
        {"grammar g;\npublic <a> = (x) {t};", "line 2: a tag must follow a word"},
        {"grammar g;\npublic <a> = x {t} {u};", "line 2: two tags on one word"},
        {"grammar g;\npublic <a> = x {};", "line 2: empty tag"},
        {"grammar g;\npublic <a> = x {t;", "line 2: unended tag"},
        {"grammar g;\npublic <a> = ;", "line 2: empty expansion"},
        {"grammar g;\npublic <a> = x | ;", "line 2: empty expansion"},
        {"grammar g;\npublic <a> = (x;", "line 2: expected ')'"},
        {"grammar g;\npublic <a> = x", "line 2: unexpected end"},
        {"grammar g;\n/* open", "line 2: unended comment"},
        {"grammar g;\npublic <NULL> = x;", "line 2: special rules are not supported"},
        {"grammar g;\npublic <a> = x;\n<a> = y;", "line 3: rule <a> defined twice"},
        {"grammar g; <a> = x;", "g: no public rule"},
        {"grammar g; public <a> = <b>;", "g: rule <b> is not defined"},
        {"grammar g; public <a> = x [<a>];", "g: rule <a> refers to itself"},
        {"grammar g; public <a> = <b>; <b> = x | <c>; <c> = <a>;", "g: rule <a> refers to itself"},
    };
    for (const auto& row : cases) {
        try {
            JsgfGrammar::Parse(row.text, "g");
            // Reached only when Parse did not throw. An exception of another type passes the catch
            // below and fails the test as well.
            ADD_FAILURE() << "accepted: " << row.text;
        } catch (const KivError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(row.error)) << row.text;
        }
    }
}

TEST(JsgfGrammar, RefusesNestingDeeperThanItsLimit)
{
    // Wraps one word in that many pairs of parentheses: nested(2) gives ((x)).
    const auto nested = [](int depth) {
        return "grammar g; public <a> = " + std::string(static_cast<std::size_t>(depth), '(') + "x" +
            std::string(static_cast<std::size_t>(depth), ')') + ";";
    };
    // The depths between MaxDepth - 2 and MaxDepth + 1 are left open, so the test does not fix how
    // the rule's own level is counted.
    EXPECT_NO_THROW(JsgfGrammar::Parse(nested(JsgfGrammar::MaxDepth - 2), "g"));
    EXPECT_THROW(JsgfGrammar::Parse(nested(JsgfGrammar::MaxDepth + 1), "g"), KivError);
    // No parentheses here: the depth comes from references alone. With a limit of 3 the chain
    // would run r0, r1, r2, r3, r4, and r4 holds the word.
    std::string chain = "grammar g; public <r0> = <r1>;";
    for (int i = 1; i <= JsgfGrammar::MaxDepth; ++i)
        chain += " <r" + std::to_string(i) + "> = <r" + std::to_string(i + 1) + ">;";
    chain += " <r" + std::to_string(JsgfGrammar::MaxDepth + 1) + "> = x;";
    EXPECT_THROW(JsgfGrammar::Parse(chain, "g"), KivError);
}

TEST(JsgfGrammar, AlignsAHypothesisWithTheFirstMatchingPath)
{
    const JsgfGrammar squad = JsgfGrammar::Parse(Squad, "squad.gram");
    // Each tag number occurs once, so the numbers in a result tell which path was taken.
    const JsgfGrammar other = JsgfGrammar::Parse("grammar g;\n"
                                                 "public <a> = Go {1} [now {2}] | go {3} now {4} later;\n"
                                                 "public <b> = go {5} later {6};\n",
                                                 "g");
    using Words = std::vector<std::string>;
    // The rows hold references, so both grammars must outlive the table. For go, now, later the
    // first alternative covers two words and leaves "later" over; the second covers all three and
    // gives 3, 4 and an empty tag.
    const struct {
        const JsgfGrammar& grammar;
        Words hypothesis;
        std::optional<std::vector<AlignedWord>> expected;
    } cases[] = {
        {squad,
         {"squad", "follow", "me"},
         std::vector<AlignedWord>{
             {"squad", Text("squad_id")}, {"follow", Text("escort_goal")}, {"me", Text("indirect_id")}}},
        {squad,
         {"SQUAD", "Wedge"},
         std::vector<AlignedWord>{{"squad", Text("squad_id")}, {"wedge", Text("formation_command")}}},
        {squad,
         {"squad", "get", "cover"},
         std::vector<AlignedWord>{{"squad", Text("squad_id")}, {"get", JsgfTag{}}, {"cover", Text("moveto_command")}}},
        {squad, {"squad"}, std::nullopt},
        {squad, {"squad", "follow", "me", "me"}, std::nullopt},
        {squad, {"follow", "me"}, std::nullopt},
        {squad, {}, std::nullopt},
        // The grammar's spelling, the first path and the optional part.
        {other, {"go"}, std::vector<AlignedWord>{{"Go", Integer(1)}}},
        {other, {"go", "now"}, std::vector<AlignedWord>{{"Go", Integer(1)}, {"now", Integer(2)}}},
        {other,
         {"go", "now", "later"},
         std::vector<AlignedWord>{{"go", Integer(3)}, {"now", Integer(4)}, {"later", JsgfTag{}}}},
        {other, {"go", "later"}, std::vector<AlignedWord>{{"go", Integer(5)}, {"later", Integer(6)}}},
        {other, {"later"}, std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.grammar.Align(row.hypothesis), row.expected) << ::testing::PrintToString(row.hypothesis);
}

TEST(JsgfGrammarSteps, AnExplodingSearchGivesUpWithoutAPath)
{
    // Thirty optional words in a row: the ways to place a few heard words among them multiply
    // quickly.
    std::string text = "grammar g; public <a> =";
    for (int i = 0; i < 30; ++i)
        text += " [a]";
    const JsgfGrammar grammar = JsgfGrammar::Parse(text + " b;", "g");
    EXPECT_EQ(grammar.Align({"a", "a", "b"}),
              (std::vector<AlignedWord>{{"a", JsgfTag{}}, {"a", JsgfTag{}}, {"b", JsgfTag{}}}));
    // Eight words fit thirty places in 5,852,925 ways, and the "c" at the end rules out each of
    // them.
    EXPECT_EQ(grammar.Align({"a", "a", "a", "a", "a", "a", "a", "a", "c"}), std::nullopt);
}

} // namespace
