#pragma once
// The speech grammars the engine accepts: a subset of JSGF read by our own reader. A grammar is the
// header ("#JSGF V1.0;", optionally with an encoding and locale), "grammar NAME;", then rules
// "[public] <name> = expansion;". An expansion is alternatives ("|") of sequences of words, rule
// references, groups "( )" and optional parts "[ ]"; "//" and "/* */" comments are allowed. A tag
// "{...}" annotates the word right before it: "{n}" (an int32) as an integer, anything else as a
// text. Everything else (weights, "*", "+", quoted tokens, imports, special rules, tags after
// anything but a word, references to missing rules, recursion) is refused with a KivError naming
// the line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JsgfTag {
    enum Kind : std::int32_t { None = 0, Integer = 2, Text = 4 };
    Kind kind = None;
    std::int32_t value = 0;
    std::string text;
    bool operator==(const JsgfTag&) const = default;
};

struct JsgfNode {
    enum Kind { Word, Reference, Sequence, Alternatives, Optional };
    Kind kind = Sequence;
    // The word as spelled, or the referenced rule's name.
    std::string text;
    JsgfTag tag;
    // Index of the referenced rule.
    std::size_t rule = 0;
    std::vector<JsgfNode> children;
};

struct JsgfRule {
    std::string name;
    bool isPublic = false;
    JsgfNode body;
};

// A word of a hypothesis as the grammar spells it, with its tag.
struct AlignedWord {
    std::string word;
    JsgfTag tag;
    bool operator==(const AlignedWord&) const = default;
};

class JsgfGrammar {
public:
    // Nesting deeper than this (groups and references together) is refused.
    static constexpr int MaxDepth = 64;
    // Optional parts can make the paths to try explode; the search gives up after this many steps.
    static constexpr std::int64_t MaxAlignSteps = 200000;

    // source names the grammar in errors.
    static JsgfGrammar Parse(std::string_view text, const std::string& source);

    const std::string& Name() const { return name_; }
    const std::vector<JsgfRule>& Rules() const { return rules_; }
    // Every word once, lower-cased, in order of first appearance.
    const std::vector<std::string>& Words() const { return words_; }
    // The grammar for the decoder: the rules without tags, words lower-cased, and one public rule
    // offering every public rule of ours.
    std::string DecoderText() const;
    // The first path through the public rules (in order) whose words equal the hypothesis,
    // ignoring ASCII case; none when no path does within MaxAlignSteps.
    std::optional<std::vector<AlignedWord>> Align(const std::vector<std::string>& hypothesis) const;

private:
    std::string name_;
    std::vector<JsgfRule> rules_;
    std::vector<std::string> words_;
};

// Lower-cased ASCII.
std::string LowerAscii(std::string_view text);
