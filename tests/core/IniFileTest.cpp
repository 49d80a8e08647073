/*
 * Checks how INI text is opened, unscrambled, filled in with arguments, searched and turned into
 * strings, numbers, flags and vectors. Text reaches the look-ups in a fixed order: the scrambling
 * is undone, defaults from [ArgDefaults] are collected, placeholders are replaced, and then
 * sections and keys are searched in the result. Most tests build the text in memory through
 * FromText, and the last group uses real files and an archive in a temporary folder. Tables cover
 * the grammar case by case, while two random tests compare the look-up with simple models of it
 * written here.
 */
#include "core/IniFile.h"
#include "core/Archive.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TextFormat.h"
#include "tests/support/KivErrorText.h"

#include "tests/support/ArchiveBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The stream ends with this function while the returned object is still queried, so the
// constructor has to read all it needs at once.
IniFile FromText(const std::string& text, const std::string& arguments = "")
{
    MemoryInputStream stream(text.data(), text.size(), "test.ini");
    return IniFile(stream, arguments);
}

// Builds a three-byte header of '^', key and line end, followed by the text with each byte XORed
// with the key, line ends included. With key 0x2A a 'K' (0x4B) becomes 0x61, and a second XOR
// gives 0x4B back.
std::string Scramble(const std::string& plain, char key)
{
    std::string bytes = {'^', key, '\n'};
    for (const char c : plain)
        bytes.push_back(static_cast<char>(c ^ key));
    return bytes;
}

// ---- grammar: sections, keys, values ----

struct LookupCase {
    // Also used as the name of the test case, so it must be unique in its table and free of blanks
    // and punctuation.
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> value; // nullopt: absent
};

class IniLookup : public ::testing::TestWithParam<LookupCase> { };

TEST_P(IniLookup, FindsTheValueOrNot)
{
    const LookupCase& c = GetParam();
    const IniFile ini = FromText(c.text);
    // A start value that is neither the default nor an expected result, so an output left
    // unwritten is noticed.
    std::string out = "unset";
    const int length = ini.GetString(c.section, c.key, out, "DEFAULT");
    if (c.value) {
        EXPECT_EQ(out, *c.value);
        EXPECT_EQ(length, static_cast<int>(c.value->size()));
    } else {
        // An absent key returns length 0 even though the default is copied out. A key with an
        // empty value returns 0 as well, but leaves out empty; FindString tells the two apart by
        // nullopt.
        EXPECT_EQ(out, "DEFAULT");
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(ini.FindString(c.section, c.key), c.value);
}

// A name matches when the character after it is no letter or digit. Thus "Graphics" accepts
// [Graphics_Old] but not [Graphics2]. The same rule lets "Speed" match the line Speed_Max=5; the
// letter found before '=' then makes the key absent, and the later Speed=3 is not tried. Speed2=5
// does not match at all, so there the search goes on to Speed=3.
INSTANTIATE_TEST_SUITE_P(
    Grammar, IniLookup,
    ::testing::Values(
        LookupCase{"SectionAnyCase", "[Graphics]\nXRes=640\n", "graphics", "XRES", "640"},
        LookupCase{"SectionRunsOnIntoDigit", "[Graphics2]\nXRes=1\n", "Graphics", "XRes", std::nullopt},
        LookupCase{"SectionRunsOnIntoUnderscore", "[Graphics_Old]\nXRes=2\n", "Graphics", "XRes", "2"},
        LookupCase{"LaterSectionOfSameStem", "[Graphics2]\nXRes=1\n[Graphics]\nXRes=3\n", "Graphics", "XRes", "3"},
        LookupCase{"LongerKeyEndsTheSearch", "[Car]\nSpeed_Max=5\nSpeed=3\n", "Car", "Speed", std::nullopt},
        LookupCase{"LongerKeyOfDigitsIsAnotherKey", "[Car]\nSpeed2=5\nSpeed=3\n", "Car", "Speed", "3"},
        LookupCase{"BlanksAroundEquals", "[Car]\nSpeed = 3\n", "Car", "Speed", "3"},
        LookupCase{"IndentedKeyByBlank", "[Car]\n Speed=3\n", "Car", "Speed", std::nullopt},
        LookupCase{"IndentedKeyByTab", "[Car]\n\tSpeed=3\n", "Car", "Speed", std::nullopt},
        LookupCase{"FirstOfTwo", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        LookupCase{"KeyOfAnotherSection", "[A]\nK=1\n[B]\nL=2\n", "B", "K", std::nullopt},
        LookupCase{"NextSectionEndsTheSearch", "[A]\nL=1\n[B]\nK=2\n", "A", "K", std::nullopt},
        LookupCase{"BracketInsideALineEndsNoSearch", "[A]\nL=x[B]\nK=2\n", "A", "K", "2"},
        LookupCase{"RestOfHeaderLineIsNoKey", "[A] K=1\nK=2\n", "A", "K", "2"},
        LookupCase{"NoCommentSyntax", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
        LookupCase{"HeaderBehindSemicolon", ";[Car]\nSpeed=4\n", "Car", "Speed", "4"},
        LookupCase{"HeaderInsideALine", "junk [Car] more\nSpeed=5\n", "Car", "Speed", "5"},
        LookupCase{"NameAtTextPositionOne", "XCar\nSpeed=6\n", "Car", "Speed", "6"},
        LookupCase{"KeyLineIsNoSection", "[A]\nB=1\n", "B", "B", std::nullopt},
        LookupCase{"LetterBeforeEquals", "[S]\nK x=1\n", "S", "K", std::nullopt},
        LookupCase{"KeyWithoutEqualsAtEnd", "[S]\nK", "S", "K", std::nullopt},
        LookupCase{"SectionNameAtEnd", "[S", "S", "K", std::nullopt},
        LookupCase{"EmptyValue", "[S]\nK=\nL=2\n", "S", "K", ""},
        LookupCase{"ValueSkipsBlanksAndBackspaces", "[S]\nK= \b \bv\n", "S", "K", "v"},
        LookupCase{"ValueKeepsLeadingTab", "[S]\nK=\tv\n", "S", "K", "\tv"},
        LookupCase{"TrailingBlanksGoTabsStay", "[S]\nK=a b \t  \n", "S", "K", "a b \t"},
        LookupCase{"CrLfLines", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
        LookupCase{"CutAtCarriageReturn", "[S]\r\nK=v \r\n", "S", "K", "v"},
        LookupCase{"ValueAtEndOfText", "[S]\nK=end", "S", "K", "end"},
        LookupCase{"ValueStopsAtZeroByte", std::string("[S]\nK=ab\0cd\n", 12), "S", "K", "ab"},
        LookupCase{"SecondEqualsIsValue", "[S]\nK==v\n", "S", "K", "=v"},
        LookupCase{"FirstOfSameNameAnyCase", "[s]\nK=1\n[S]\nK=2\n", "S", "K", "1"},
        LookupCase{"StemBeforeTheExactHeaderWins", "[Item1_2]\nK=a\n[Item1]\nK=b\n", "Item1", "K", "a"},
        LookupCase{"NameRunsPastTheBracket", "[A]x\nK=1\n[A]\nK=2\n", "A]", "K", "2"},
        LookupCase{"NameStartsWithABlank", "[S]\nK=1\n[ S]\nK=2\n", " s", "K", "2"},
        LookupCase{"EmptyName", "[S]\nK=0\n[]\nK=1\n", "", "K", "1"},
        LookupCase{"EmptyNameBeforeALine", "[\nK=1\n", "", "K", "1"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(IniFile, GetStringKeepsAtMost511CharactersThenTrims)
{
    // 510 letters, two blanks, then more: the cut at 511 leaves one blank, which is trimmed.
    const std::string value = std::string(510, 'a') + "  tail";
    // L is longer than the limit and has no blanks, so it shows the bare cut, while K shows the
    // cut followed by the trim.
    const IniFile ini = FromText("[S]\nK=" + value + "\nL=" + std::string(600, 'b') + "\n");
    std::string out;
    EXPECT_EQ(ini.GetString("S", "K", out, ""), 510);
    EXPECT_EQ(out, std::string(510, 'a'));
    EXPECT_EQ(ini.GetString("S", "L"), std::string(511, 'b'));
    // FindString has no such limit and returns all 600 characters, and for K the blanks inside the
    // value too.
    EXPECT_EQ(ini.FindString("S", "L"), std::string(600, 'b'));
    EXPECT_EQ(ini.FindString("S", "K"), std::string(510, 'a') + "  tail");
}

// The grammar read the plain way: the first place (text position 1, or just after a '[') that
// spells the section, then its lines until one starts with '[' or with the key.
bool Spells(const std::string& text, std::size_t pos, const std::string& name)
{
    // The first test has to come first: with pos beyond the end the unsigned subtraction would
    // wrap to a huge number.
    if (pos > text.size() || text.size() - pos < name.size())
        return false;
    // Folds a to z only, by the ASCII distance of 32, whatever the locale.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    const auto alnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (upper(text[pos + i]) != upper(name[i]))
            return false;
    }
    // The end of the text also ends a name. "Speed" is spelled in "Speed_Max" because '_' is no
    // letter or digit, but not in "Speed2".
    return pos + name.size() == text.size() || !alnum(text[pos + name.size()]);
}

// Deliberately simple and slow: it scans the text afresh for each question and keeps no index, so
// that it can serve as the yardstick for IniFile.
std::optional<std::string> PlainLookUp(const std::string& text, const std::string& section, const std::string& key)
{
    // npos stands for "no section yet". Being larger than any text size, it also keeps the second
    // loop from starting when nothing is found.
    std::size_t pos = std::string::npos;
    // Starts at 1, so position 0 is not tried. At position 1 a name counts even without a bracket
    // before it, as in "XCar". A header also needs one character after the name, which is why a
    // text ending in "[S" has no section S.
    for (std::size_t p = 1; p < text.size() && pos == std::string::npos; ++p) {
        if ((p == 1 || text[p - 1] == '[') && Spells(text, p, section) && p + section.size() < text.size())
            pos = p + section.size();
    }
    // The first round looks at what follows the section name, usually "]", so in "[A] K=1" the K
    // is not taken for a key. Later rounds stand at the start of a line, where a '[' ends the
    // section.
    while (pos < text.size() && text[pos] != '[') {
        if (Spells(text, pos, key)) {
            // The way to '=' may cross line ends, as only a letter or digit stops it. A line "K"
            // followed by a line "=9" therefore gives K the value 9.
            for (pos += key.size(); pos < text.size() && text[pos] != '='; ++pos) {
                if (std::isalnum(static_cast<unsigned char>(text[pos])))
                    return std::nullopt;
            }
            if (pos == text.size())
                return std::nullopt;
            // Blanks and backspaces are skipped but tabs are not, so a value can begin with a tab.
            for (++pos; pos < text.size() && (text[pos] == ' ' || text[pos] == '\b'); ++pos) { }
            // The set is built with length 3 because its last character is a zero byte. If none of
            // the three is found, npos - pos is still larger than the rest, and substr takes
            // everything to the end.
            std::string value = text.substr(pos, text.find_first_of(std::string("\r\n\0", 3), pos) - pos);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            return value;
        }
        // Moves to the next line. npos is kept as it is, since adding 1 would wrap to 0 and start
        // over at the top of the text.
        pos = text.find('\n', pos);
        pos = pos == std::string::npos ? pos : pos + 1;
    }
    return std::nullopt;
}

TEST(IniFile, LongAndShortSectionsFindWhatAPlainReadingFinds)
{
    // Random texts of lines from a small stock, most of them fillers so that many sections run
    // long (a long section's lines are indexed), every look-up against the plain reading.
    const std::vector<std::string> stock{"[A]",   "[B]", "[a]x", "junk [B] more", "K=1",   "K = 2", "K2=3",
                                         "K_x=4", "k=5", " K=6", "L=7",           "Kx=8",  "=9",    "",
                                         "[",     "K",   "[ B]", "K=\tv \r",      "L_K=1", "A=0"};
    // Besides ordinary names this asks for odd ones: "a]" reaches past the bracket, " B" begins
    // with a blank, the empty one fits wherever no letter or digit follows, and K occurs in the
    // text as a key.
    const std::vector<std::string> sections{"A", "B", "a]", "", " B", "K"};
    const std::vector<std::string> keys{"K", "L", "K2", "k_x", "", "F1", "F7", "A"};
    // The fixed seed and plain remainders repeat the same texts on each run, so a failing round
    // can be reproduced.
    std::mt19937 random(45);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int lines = static_cast<int>(random() % 400);
        for (int i = 0; i < lines; ++i) {
            // Four lines in five are fillers F0 to F39. The keys F1 and F7 ask for them, so
            // repeated keys in long sections are tested as well.
            if (random() % 5 != 0)
                text += FormatText("F%d=f", static_cast<int>(random() % 40));
            else
                text += stock[random() % stock.size()];
            text += '\n';
        }
        const IniFile ini = FromText(text);
        for (const std::string& section : sections) {
            for (const std::string& key : keys)
                ASSERT_EQ(ini.FindString(section, key), PlainLookUp(text, section, key))
                    << "round " << round << ", [" << section << "] " << key;
        }
    }
}

TEST(IniFile, HasSectionFindsItAsTheGettersDo)
{
    // A name may hold blanks, dots and backslashes. "1.1" is not found because it does not follow
    // a '[', and the final "[S" fails because nothing comes after the name.
    const IniFile ini = FromText("[Graphics2]\nK=1\n[HKLM\\Soft Ware\\1.1]\njunk [Car] more\n[S");
    EXPECT_TRUE(ini.HasSection("hklm\\SOFT WARE\\1.1"));
    EXPECT_TRUE(ini.HasSection("Car"));
    EXPECT_FALSE(ini.HasSection("Graphics"));
    EXPECT_FALSE(ini.HasSection("1.1"));
    EXPECT_FALSE(ini.HasSection("S"));
    EXPECT_FALSE(FromText("").HasSection("S"));
}

TEST(IniFile, SectionsMovedOrMadeByArgumentsAreFound)
{
    // The header itself is a placeholder. It must be findable under the argument's text and no
    // longer under its own, so sections are located after the replacement.
    const IniFile named = FromText("[%arg1]\nK=v\n", "Car");
    EXPECT_EQ(named.GetString("Car", "K"), "v");
    EXPECT_FALSE(named.HasSection("%arg1"));
    // A long argument moves every later section.
    const IniFile moved = FromText("[S]\nA=%arg1\n[T]\nK=t\n", std::string(300, 'z'));
    // The five characters of %arg1 became 300, which puts [T] 295 characters further on than in
    // the original text.
    EXPECT_EQ(moved.GetString("T", "K"), "t");
}

// Texts of random headers, each followed by "K=" and its index, asked for random names and for
// the headers' own names: the section found must be the first header that spells the name (any
// case) and does not run on into a letter or digit. The names hold no '[', 'K' or line end, so the
// key line after a header is the one its section finds.
TEST(IniFile, SectionFoundIsTheFirstThatSpellsTheName)
{
    std::mt19937 random(1234);
    // Few characters in both cases make chance matches frequent. The digit, '_', blank, dot and
    // ']' test what may follow a name or be part of it.
    const std::string alphabet = "aAbB1_ .]";
    const auto randomName = [&] {
        // Lengths run from 0 to 4, so empty names occur too.
        std::string name(random() % 5, ' ');
        for (char& c : name)
            c = alphabet[random() % alphabet.size()];
        return name;
    };
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };

    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> headers(1 + random() % 24);
        std::string text;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i] = randomName();
            // The value is the header's index, so the answer tells which of several similar
            // sections was found.
            text += "[" + headers[i] + "]\nK=" + std::to_string(i) + "\n";
        }
        // Asking for the headers themselves makes sure of hits, and twelve more random names bring
        // in misses and partial matches.
        std::vector<std::string> names = headers;
        for (int i = 0; i < 12; ++i)
            names.push_back(randomName());
        const IniFile ini = FromText(text);
        for (const std::string& name : names) {
            std::optional<std::string> expected;
            for (std::size_t i = 0; i < headers.size() && !expected; ++i) {
                // The bracket and line end are added because a name may contain ']' and so run
                // past its header. Requiring the line to be longer than the name leaves a
                // character to test for the end of the name.
                const std::string line = headers[i] + "]\n";
                if (line.size() > name.size() && upper(line.substr(0, name.size())) == upper(name) &&
                    !alnum(line[name.size()]))
                    expected = std::to_string(i);
            }
            SCOPED_TRACE(text + "asked for \"" + name + "\"");
            EXPECT_EQ(ini.FindString(name, "K"), expected);
            EXPECT_EQ(ini.HasSection(name), expected.has_value());
        }
    }
}

TEST(IniFile, EveryGetterGivesItsDefaultWithoutSectionKeyOrText)
{
    // The three ways to fail: no text, no such section, and the section without the key.
    const std::string texts[] = {"", "[Other]\nK=1\n", "[S]\nOther=1\n"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const IniFile ini = FromText(text);
        std::string out;
        EXPECT_EQ(ini.GetString("S", "K", out, "dflt"), 0);
        EXPECT_EQ(out, "dflt");
        EXPECT_EQ(ini.GetString("S", "K", "x"), "x");
        EXPECT_EQ(ini.GetInt("S", "K", -7), -7);
        EXPECT_EQ(ini.GetFloat("S", "K", 2.5f), 2.5f);
        // Both flags are passed as defaults, so a getter that gives a fixed answer would fail one
        // of the two.
        EXPECT_FALSE(ini.GetBool("S", "K", false));
        EXPECT_TRUE(ini.GetBool("S", "K", true));
        EXPECT_EQ(ini.GetVector("S", "K", {7, 8, 9}), Vertex3(7, 8, 9));
    }
}

// ---- number and flag parsing ----

struct IntCase {
    std::string value;
    std::int32_t expected;
};

TEST(IniFile, GetIntReadsBase10AndSaturates)
{
    // The default -5 serves a missing key only; a value that is no number reads as 0. Numbers
    // beyond 32 bits stop at the nearest limit. In the last case 127 zeros leave room for one more
    // character, the 1, so the result is 1 and not 123.
    const IntCase cases[] = {
        {"3", 3},
        {" -12", -12},
        {"+7", 7},
        {"\t42", 42}, // the value keeps the tab; the number skips it
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", 2147483647},
        {std::string(127, '0') + "123", 1}, // only the first 128 characters are read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // No case expects -5, so a default returned by mistake is noticed.
        EXPECT_EQ(FromText("[S]\nK=" + c.value + "\n").GetInt("S", "K", -5), c.expected);
    }
}

struct FloatCase {
    std::string value;
    float expected;
};

TEST(IniFile, GetFloatReadsDecimalNumbersOnly)
{
    constexpr float dflt = -99.0f;
    // Unlike GetInt, a value with no number at its start gives the default. An exponent without
    // digits is dropped, so "7e+" is 7, and "0x1p3" stops at the x and gives 0. Too large a number
    // becomes FLT_MAX with its sign, too small a one 0.
    const FloatCase cases[] = {
        {"1.5", 1.5f},
        {"-2", -2.0f},
        {"+3", 3.0f},
        {"1e8", 1e8f},
        {"1E+2", 100.0f},
        {"2.5e-1", 0.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1.5e", 1.5f},
        {"7e+", 7.0f},
        {" 2.25xyz", 2.25f},
        {"3,5", 3.0f}, // the "C" locale's decimal point
        {"0.1", 0.1f},
        {"0x1p3", 0.0f},
        {"1e50", FLT_MAX},
        {"-1e50", -FLT_MAX},
        {"0.000001e99999999999", FLT_MAX},
        {"1e-50", 0.0f},
        {"abc", dflt},
        {"", dflt},
        {"-", dflt},
        {".", dflt},
        {"e5", dflt},
        {"inf", dflt},
        {"-infinity", dflt},
        {"nan", dflt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FromText("[S]\nK=" + c.value + "\n").GetFloat("S", "K", dflt), c.expected);
    }
}

TEST(IniFile, GetBoolIsFalseOnlyForItsFiveLetters)
{
    // Just the first character of the value counts: 0, F, f, N or n mean false and anything else
    // true, so "Off" and an empty value are true. " 0" is false because the blank is dropped when
    // the value is read.
    const std::pair<const char*, bool> cases[] = {
        {"0", false},  {"F", false},   {"false", false}, {"N", false},  {"no", false}, {"1", true},
        {"yes", true}, {"True", true}, {"", true},       {"Off", true}, {" 0", false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const IniFile ini = FromText(std::string("[S]\nK=") + value + "\n");
        // The default is the opposite of the expected answer, so it cannot pass for a value that
        // was read.
        EXPECT_EQ(ini.GetBool("S", "K", !expected), expected);
    }
}

TEST(IniFile, GetVectorKeepsTheDefaultForMissingComponents)
{
    const Vertex3 dflt(7, 8, 9);
    // Components are read from the left until one fails, and from there on the default stays.
    // "1,2,3" stops at the comma and gives 1, 8, 9. Nothing has to separate two numbers: "1.5.5"
    // reads as 1.5 and then .5.
    const std::pair<const char*, Vertex3> cases[] = {
        {"1 2 3", {1, 2, 3}}, {"1 2", {1, 2, 9}},   {"1 2 3 4", {1, 2, 3}}, {"\t-1\t.5  2e1", {-1, 0.5f, 20}},
        {"1,2,3", {1, 8, 9}}, {"a 2 3", {7, 8, 9}}, {"", {7, 8, 9}},        {"1.5.5", {1.5f, 0.5f, 9}},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(FromText(std::string("[S]\nK=") + value + "\n").GetVector("S", "K", dflt), expected);
    }
}

// ---- arguments ----

TEST(IniFile, SplitArgumentsHonoursBlanksTabsAndQuotes)
{
    using Tokens = std::vector<std::string>;
    // A quote ends the current word and opens a new one, even in the middle: a"b c"d gives three
    // tokens. The other kind of quote inside is ordinary text. An open quote runs to the end, so
    // x" yields x and an empty token.
    const std::pair<const char*, Tokens> cases[] = {
        {"file.ini \"a b\" c", {"file.ini", "a b", "c"}},
        {"  a\tb  ", {"a", "b"}},
        {"a\"b c\"d", {"a", "b c", "d"}},
        {"'it\"s' x", {"it\"s", "x"}},
        {"\"open to the end", {"open to the end"}},
        {"\"\"", {""}},
        {"a ''", {"a", ""}},
        {"x\"", {"x", ""}},
        {"a'b", {"a", "b"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IniFile::SplitArguments(name), expected);
    }
}

struct SubstitutionCase {
    // Names the test case, so it must be unique and consist of letters and digits.
    const char* what;
    std::string arguments;
    std::string text;
    std::string expected; // value of [S] K
};

class IniSubstitution : public ::testing::TestWithParam<SubstitutionCase> { };

TEST_P(IniSubstitution, ReplacesPlaceholders)
{
    // The expected text is read through GetString, so the limit of 511 characters and the trimming
    // of blanks apply to it.
    const auto& c = GetParam();
    EXPECT_EQ(FromText(c.text, c.arguments).GetString("S", "K"), c.expected);
}

// Replacement starts only if there are arguments or defaults; otherwise %arg1 stays as text. Once
// it runs, a number without a value becomes empty. All digits belong to the number, so %arg12 is
// the twelfth argument, and in %%arg1 the first '%' remains. Inserted text is not searched again:
// a default of "%arg1" appears literally. The huge numbers must neither overflow nor set off an
// endless fill.
INSTANTIATE_TEST_SUITE_P(
    Arguments, IniSubstitution,
    ::testing::Values(
        SubstitutionCase{"Plain", "red 5", "[S]\nK=%arg1 x %arg2\n", "red x 5"},
        SubstitutionCase{"AnyCase", "red", "[S]\nK=%ARG1 %Arg1\n", "red red"},
        SubstitutionCase{"AllDigitsName", "a b c d e f g h i j k twelve", "[S]\nK=%arg12\n", "twelve"},
        SubstitutionCase{"LeadingZero", "a", "[S]\nK=%arg01\n", "a"},
        SubstitutionCase{"QuotedArgument", "'two words'", "[S]\nK=<%arg1>\n", "<two words>"},
        SubstitutionCase{"NotPlaceholders", "a", "[S]\nK=%arg %argx %ar1 %%arg1\n", "%arg %argx %ar1 %a"},
        SubstitutionCase{"PastTheLastIsEmpty", "a", "[S]\nK=<%arg3>\n", "<>"},
        SubstitutionCase{"ArgumentZeroOfAStreamIsEmpty", "a", "[S]\nK=<%arg0>\n", "<>"},
        SubstitutionCase{"NoArgumentsNoSubstitution", "", "[S]\nK=%arg1\n", "%arg1"},
        SubstitutionCase{"Defaults", "one",
                         "[ArgDefaults]\nNumArgs=3\narg2=two\narg3=three\n[S]\nK=%arg1 %arg2 %arg3\n", "one two three"},
        SubstitutionCase{"GivenBeatsDefault", "x y", "[ArgDefaults]\nNumArgs=2\narg2=two\n[S]\nK=%arg2\n", "y"},
        SubstitutionCase{"DefaultsAloneStartSubstitution", "", "[ArgDefaults]\nNumArgs=1\narg1=d\n[S]\nK=%arg1\n", "d"},
        SubstitutionCase{"DefaultBeyondNumArgsUnused", "",
                         "[ArgDefaults]\nNumArgs=1\narg1=d\narg2=e\n[S]\nK=%arg1<%arg2>\n", "d<>"},
        SubstitutionCase{"DefaultKeysNeedTheWholeNumber", "",
                         "[ArgDefaults]\nNumArgs=10\narg10=ten\narg1=one\n[S]\nK=%arg1 %arg10\n", "one ten"},
        SubstitutionCase{"DefaultsAreTakenBeforeSubstitution", "one",
                         "[ArgDefaults]\nNumArgs=2\narg2=%arg1\n[S]\nK=%arg2\n", "%arg1"},
        SubstitutionCase{"HugeNumArgs", "", "[ArgDefaults]\nNumArgs=2147483647\n[S]\nK=<%arg999999999999999999999>\n",
                         "<>"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(IniFile, SubstitutionIsNotBoundByTheTextLength)
{
    // Ten 400-character replacements in a short text: far beyond twice its length.
    const std::string arg(400, 'z');
    // The text before replacement is 94 characters long and the values alone come to 4000
    // afterwards, so a buffer sized from the input could not hold them.
    std::string text = "[S]\n";
    for (int i = 0; i < 10; ++i)
        text += FormatText("K%d", i) + "=%arg1\n";
    const IniFile ini = FromText(text, arg);
    // Each value has 400 characters, below the 511 that GetString keeps, so a shortened result can
    // only come from the replacement.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ini.GetString("S", FormatText("K%d", i)), arg);
}

// ---- scrambled files ----

TEST(IniFile, ScrambledFileReadsLikeItsPlainText)
{
    // Needs all the steps at once: Name comes from the argument, Scale from the default for the
    // second one. Both would fail if [ArgDefaults] were read before the text was unscrambled.
    const std::string plain =
        "[ArgDefaults]\nNumArgs=2\narg2=2.5\n[Graphics]\nXRes = 640\nName=%arg1\nScale=%arg2\nPos=1 2 3\nOn=no\n";
    const IniFile ini = FromText(Scramble(plain, 0x2A), "hud");
    EXPECT_TRUE(ini.IsLoaded());
    EXPECT_EQ(ini.GetInt("graphics", "xres", 0), 640);
    EXPECT_EQ(ini.GetString("Graphics", "Name"), "hud");
    EXPECT_EQ(ini.GetFloat("Graphics", "Scale", 0), 2.5f);
    EXPECT_EQ(ini.GetVector("Graphics", "Pos", {}), Vertex3(1, 2, 3));
    EXPECT_FALSE(ini.GetBool("Graphics", "On", true));
}

TEST(IniFile, ScrambleHeaderEdgeCases)
{
    // Key byte 0 is no scrambling: the header stays part of the text, so the '[' at index 2 counts.
    const std::string zeroKey("^\0[S]\nK=v\n", 10);
    // The explicit length of 10 keeps the text whole despite the zero byte in it.
    EXPECT_EQ(FromText(zeroKey).GetString("S", "K"), "v");
    // Too short to hold a scrambled text: empty, but loaded.
    for (const std::string shortFile : {"^", "^*", "^*\n"}) {
        // The header takes three bytes, so the third string is a complete header with nothing
        // behind it. These count as loaded, unlike a file that cannot be found.
        SCOPED_TRACE(shortFile);
        const IniFile ini = FromText(shortFile);
        EXPECT_TRUE(ini.IsLoaded());
        EXPECT_EQ(ini.GetString("S", "K", "d"), "d");
    }
    // The last scrambled line needs no line end.
    EXPECT_EQ(FromText(Scramble("[S]\nK=last", 'k')).GetString("S", "K"), "last");
}

// ---- opening ----

// Claims more bytes than it delivers.
class LyingStream : public InputStream {
public:
    // Hands over at most 4 bytes per call, however many are asked for, which is fewer than the 100
    // that Tell reports.
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t n = count < 4 ? count : 4;
        std::memset(buffer, 'x', n);
        return n;
    }
    std::int32_t Tell() override { return 100; }
    // Does not move anything, so Tell gives the same 100 before and after.
    InputStream& Seek(std::int32_t, SeekDirection) override { return *this; }
    const std::string& Name() const override { return name_; }

private:
    std::string name_ = "liar.ini";
};

TEST(IniFile, StreamConstructorLetsReadErrorsThrough)
{
    LyingStream stream;
    // The error text must name the stream, so a user can see which source was cut short.
    EXPECT_THAT(KivErrorText([&] { IniFile ini(stream, ""); }), ::testing::HasSubstr("liar.ini"));
}

TEST(IniFile, EmptyStreamIsLoadedButEmpty)
{
    const IniFile ini = FromText("", "a b");
    EXPECT_TRUE(ini.IsLoaded());
    // The stream was called "test.ini", but GetFileName stays empty for an object built from a
    // stream.
    EXPECT_EQ(ini.GetFileName(), "");
    EXPECT_EQ(ini.GetInt("S", "K", 3), 3);
}

// Files on disk and a compressed archive holding "MAIN.HUD", in a temporary folder.
class IniFileOnDisk : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so tests do not see one another's files. MAIN.HUD
    // exists both on disk and in the archive with different From values, which shows where a text
    // came from.
    void SetUp() override
    {
        dir_.Write("Prefs.ini", "[Main]\nName=%arg1\nLevel=%arg2\n");
        dir_.Write("Empty.ini", "");
        dir_.Write("my prefs.ini", "[Main]\nName=plain\n");
        dir_.Write("MAIN.HUD", "[Screen]\nFrom=disk\n");
        dir_.Write("test.rx", BuildArchive({{"MAIN.HUD", TextBytes("[Screen]\nFrom=archive %arg1\n")}}, true));
    }

    std::string PathOf(const std::string& name) const { return (dir_.Path() / name).string(); }
    // The path as the first token of a name string, whatever blanks the temporary folder holds.
    std::string Quoted(const std::string& name) const { return FormatText("\"%s\"", PathOf(name).c_str()); }

    // Ties the temporary folder to the fixture, so the paths stay usable for the whole test.
    TempDir dir_;
};

TEST_F(IniFileOnDisk, NameStringGivesFileAndArguments)
{
    // The first token is the file and the rest are the arguments: "Big Room" is %arg1 thanks to
    // its quotes, and 3 is %arg2.
    const IniFile ini(Quoted("Prefs.ini") + " \"Big Room\" 3");
    EXPECT_TRUE(ini.IsLoaded());
    EXPECT_EQ(ini.GetFileName(), PathOf("Prefs.ini"));
    EXPECT_EQ(ini.GetString("Main", "Name"), "Big Room");
    EXPECT_EQ(ini.GetInt("Main", "Level", 0), 3);
    // Opened through the resolver: any case finds the file.
    EXPECT_TRUE(IniFile(Quoted("PREFS.INI")).IsLoaded());
}

TEST_F(IniFileOnDisk, MissingFileIsEmptyWithoutError)
{
    // A file that does not exist, the folder itself, and two strings without any token. All must
    // leave an object whose getters return their defaults.
    const std::string names[] = {Quoted("None.ini") + " a", Quoted(""), "", "   "};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const IniFile ini(name);
        EXPECT_FALSE(ini.IsLoaded());
        EXPECT_EQ(ini.GetInt("Main", "Level", 42), 42);
        EXPECT_EQ(ini.GetString("Main", "Name", "d"), "d");
    }
    // The name is kept even when the file was not found, without its quotes and arguments.
    EXPECT_EQ(IniFile(Quoted("None.ini") + " a").GetFileName(), PathOf("None.ini"));
    // A file of no bytes still counts as loaded; that is the difference from a missing one.
    EXPECT_TRUE(IniFile(Quoted("Empty.ini")).IsLoaded());
}

TEST_F(IniFileOnDisk, PlainNameKeepsBlanksAndHasNoArguments)
{
    // The flag takes the whole string as the path. It is not split, so there are no arguments, and
    // GetFileName stays empty.
    const IniFile ini(PathOf("my prefs.ini"), true);
    EXPECT_TRUE(ini.IsLoaded());
    EXPECT_EQ(ini.GetFileName(), "");
    EXPECT_EQ(ini.GetString("Main", "Name"), "plain");
    // Without the flag the blank splits the name.
    EXPECT_FALSE(IniFile(PathOf("my prefs.ini")).IsLoaded());
}

TEST_F(IniFileOnDisk, ArchiveFirstThenDisk)
{
    Archive archive(PathOf("test.rx"));
    // Neither the folder in front nor the case matters for the match with MAIN.HUD, and arguments
    // are applied to archive text as well.
    const IniFile member("hud\\main.hud x", &archive);
    EXPECT_TRUE(member.IsLoaded());
    EXPECT_EQ(member.GetString("Screen", "From"), "archive x");
    // A '/' path is no member name: it falls back to the disk.
    EXPECT_EQ(IniFile(Quoted("MAIN.HUD"), &archive).GetString("Screen", "From"), "disk");
    // The archive has no such member, so the disk file is used, again with its argument.
    EXPECT_EQ(IniFile(Quoted("Prefs.ini") + " n", &archive).GetString("Main", "Name"), "n");
    // Found in neither place, which gives an unloaded object and no exception.
    EXPECT_FALSE(IniFile("hud\\none.hud", &archive).IsLoaded());
    EXPECT_FALSE(IniFile("", &archive).IsLoaded());
    // With a null archive the disk is used directly.
    EXPECT_EQ(IniFile(Quoted("MAIN.HUD"), nullptr).GetString("Screen", "From"), "disk");
}

} // namespace
