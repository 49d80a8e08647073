#include "platform/smapi/JsgfGrammar.h"

#include "core/KivError.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

namespace {

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '.' || c == '\'';
}

class Reader {
public:
    Reader(std::string_view text, const std::string& source) : text_(text), source_(source) { }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw KivError("Grammar " + source_ + " line " + std::to_string(line_) + ": " + what);
    }

    // Skips blanks and comments; true when text remains.
    bool More()
    {
        for (;;) {
            while (pos_ < text_.size() &&
                   (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
                if (text_[pos_] == '\n')
                    ++line_;
                ++pos_;
            }
            if (text_.substr(pos_, 2) == "//") {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    Fail("unended comment");
                line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                pos_ = end + 2;
            } else {
                return pos_ < text_.size();
            }
        }
    }

    char Peek()
    {
        if (!More())
            Fail("unexpected end");
        return text_[pos_];
    }

    void Expect(char c)
    {
        if (Peek() != c)
            Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    std::string Name()
    {
        More();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_]))
            ++pos_;
        if (pos_ == start)
            Fail("expected a name");
        return std::string(text_.substr(start, pos_ - start));
    }

    // The text up to ';' (the header's version, encoding and locale).
    std::string UpToSemicolon()
    {
        const std::size_t end = text_.find(';', pos_);
        if (end == std::string_view::npos)
            Fail("expected ';'");
        std::string part(text_.substr(pos_, end - pos_));
        if (part.find('\n') != std::string::npos)
            Fail("header runs over its line");
        pos_ = end + 1;
        return part;
    }

    // The text between '{' and '}'.
    std::string TagText()
    {
        Expect('{');
        const std::size_t end = text_.find('}', pos_);
        if (end == std::string_view::npos)
            Fail("unended tag");
        std::string inner(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        if (inner.find_first_of("{\n") != std::string::npos)
            Fail("bad tag");
        const std::size_t first = inner.find_first_not_of(" \t");
        if (first == std::string::npos)
            Fail("empty tag");
        return inner.substr(first, inner.find_last_not_of(" \t") - first + 1);
    }

    bool StartsWith(std::string_view word)
    {
        More();
        return text_.substr(pos_, word.size()) == word &&
            (pos_ + word.size() >= text_.size() || !IsNameChar(text_[pos_ + word.size()]));
    }

    void Skip(std::size_t count) { pos_ += count; }

private:
    std::string_view text_;
    const std::string& source_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

JsgfTag ParseTag(const std::string& text)
{
    JsgfTag tag;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc() && stop == end) {
        tag.kind = JsgfTag::Integer;
        tag.value = value;
    } else {
        tag.kind = JsgfTag::Text;
        tag.text = text;
    }
    return tag;
}

class Parser {
public:
    explicit Parser(Reader& reader) : in_(reader) { }

    JsgfNode Alternatives(int depth)
    {
        if (depth > JsgfGrammar::MaxDepth)
            in_.Fail("nested too deep");
        JsgfNode node;
        node.kind = JsgfNode::Alternatives;
        node.children.push_back(Sequence(depth));
        while (in_.Peek() == '|') {
            in_.Skip(1);
            node.children.push_back(Sequence(depth));
        }
        if (node.children.size() == 1)
            return std::move(node.children.front());
        return node;
    }

private:
    JsgfNode Sequence(int depth)
    {
        JsgfNode node;
        node.kind = JsgfNode::Sequence;
        for (;;) {
            const char c = in_.Peek();
            if (c == '|' || c == ';' || c == ')' || c == ']')
                break;
            node.children.push_back(Item(depth));
        }
        if (node.children.empty())
            in_.Fail("empty expansion");
        return node;
    }

    JsgfNode Item(int depth)
    {
        const char c = in_.Peek();
        JsgfNode node;
        if (c == '(' || c == '[') {
            in_.Skip(1);
            node = Alternatives(depth + 1);
            if (c == '[') {
                JsgfNode optional;
                optional.kind = JsgfNode::Optional;
                optional.children.push_back(std::move(node));
                node = std::move(optional);
            }
            in_.Expect(c == '(' ? ')' : ']');
        } else if (c == '<') {
            in_.Skip(1);
            node.kind = JsgfNode::Reference;
            node.text = in_.Name();
            in_.Expect('>');
        } else if (IsNameChar(c)) {
            node.kind = JsgfNode::Word;
            node.text = in_.Name();
        } else {
            in_.Fail(std::string("unexpected '") + c + "'");
        }
        if (in_.More() && in_.Peek() == '{') {
            if (node.kind != JsgfNode::Word)
                in_.Fail("a tag must follow a word");
            node.tag = ParseTag(in_.TagText());
            if (in_.More() && in_.Peek() == '{')
                in_.Fail("two tags on one word");
        }
        return node;
    }

    Reader& in_;
};

void CollectReferences(JsgfNode& node, std::vector<JsgfNode*>& out)
{
    if (node.kind == JsgfNode::Reference)
        out.push_back(&node);
    for (JsgfNode& child : node.children)
        CollectReferences(child, out);
}

void CollectWords(const JsgfNode& node, std::vector<std::string>& out)
{
    if (node.kind == JsgfNode::Word) {
        std::string word = LowerAscii(node.text);
        if (std::find(out.begin(), out.end(), word) == out.end())
            out.push_back(std::move(word));
    }
    for (const JsgfNode& child : node.children)
        CollectWords(child, out);
}

// Nesting of a node with references followed; -1 while a rule is being measured (a cycle).
int Depth(const JsgfNode& node, const std::vector<JsgfRule>& rules, std::vector<int>& ruleDepth)
{
    int deepest = 0;
    if (node.kind == JsgfNode::Reference) {
        int& known = ruleDepth[node.rule];
        if (known == -1)
            throw KivError("recursive");
        if (known == 0) {
            known = -1;
            known = 1 + Depth(rules[node.rule].body, rules, ruleDepth);
        }
        deepest = known;
    }
    for (const JsgfNode& child : node.children)
        deepest = std::max(deepest, 1 + Depth(child, rules, ruleDepth));
    return deepest;
}

void WriteNode(const JsgfNode& node, std::string& out)
{
    switch (node.kind) {
    case JsgfNode::Word:
        out += LowerAscii(node.text);
        break;
    case JsgfNode::Reference:
        out += "<" + node.text + ">";
        break;
    case JsgfNode::Sequence:
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out += ' ';
            WriteNode(node.children[i], out);
        }
        break;
    case JsgfNode::Alternatives:
        out += '(';
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out += " | ";
            WriteNode(node.children[i], out);
        }
        out += ')';
        break;
    case JsgfNode::Optional:
        out += '[';
        WriteNode(node.children.front(), out);
        out += ']';
        break;
    }
}

bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

// Matches node from word position at, then the rest; path holds the words taken.
class Aligner {
public:
    using Rest = std::function<bool(std::size_t)>;

    Aligner(const std::vector<JsgfRule>& rules, const std::vector<std::string>& words)
        : rules_(rules), words_(words) { }

    bool Match(const JsgfNode& node, std::size_t at, const Rest& rest)
    {
        if (++steps_ > JsgfGrammar::MaxAlignSteps)
            return false;
        switch (node.kind) {
        case JsgfNode::Word:
            if (at >= words_.size() || !SameWord(node.text, words_[at]))
                return false;
            path.push_back({node.text, node.tag});
            if (rest(at + 1))
                return true;
            path.pop_back();
            return false;
        case JsgfNode::Reference:
            return Match(rules_[node.rule].body, at, rest);
        case JsgfNode::Sequence:
            return MatchFrom(node, 0, at, rest);
        case JsgfNode::Alternatives:
            for (const JsgfNode& child : node.children) {
                if (Match(child, at, rest))
                    return true;
            }
            return false;
        case JsgfNode::Optional:
            return Match(node.children.front(), at, rest) || rest(at);
        }
        return false;
    }

    std::vector<AlignedWord> path;

private:
    bool MatchFrom(const JsgfNode& sequence, std::size_t index, std::size_t at, const Rest& rest)
    {
        if (index == sequence.children.size())
            return rest(at);
        return Match(sequence.children[index], at,
                     [&](std::size_t next) { return MatchFrom(sequence, index + 1, next, rest); });
    }

    const std::vector<JsgfRule>& rules_;
    const std::vector<std::string>& words_;
    std::int64_t steps_ = 0;
};

} // namespace

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

JsgfGrammar JsgfGrammar::Parse(std::string_view text, const std::string& source)
{
    Reader in(text, source);
    JsgfGrammar grammar;
    if (in.More() && in.StartsWith("#JSGF")) {
        in.Skip(5);
        const std::string header = in.UpToSemicolon();
        if (header.find("V1.0") == std::string::npos)
            in.Fail("unsupported JSGF version");
    }
    if (!in.StartsWith("grammar"))
        in.Fail("expected 'grammar'");
    in.Skip(7);
    grammar.name_ = in.Name();
    in.Expect(';');
    std::map<std::string, std::size_t> byName;
    while (in.More()) {
        if (in.StartsWith("import"))
            in.Fail("imports are not supported");
        JsgfRule rule;
        if (in.StartsWith("public")) {
            in.Skip(6);
            rule.isPublic = true;
        }
        in.Expect('<');
        rule.name = in.Name();
        in.Expect('>');
        in.Expect('=');
        Parser parser(in);
        rule.body = parser.Alternatives(0);
        in.Expect(';');
        if (rule.name == "NULL" || rule.name == "VOID")
            in.Fail("special rules are not supported");
        if (!byName.emplace(rule.name, grammar.rules_.size()).second)
            in.Fail("rule <" + rule.name + "> defined twice");
        grammar.rules_.push_back(std::move(rule));
    }
    const auto fail = [&](const std::string& what) -> void { throw KivError("Grammar " + source + ": " + what); };
    if (std::none_of(grammar.rules_.begin(), grammar.rules_.end(), [](const JsgfRule& r) { return r.isPublic; }))
        fail("no public rule");
    for (JsgfRule& rule : grammar.rules_) {
        std::vector<JsgfNode*> references;
        CollectReferences(rule.body, references);
        for (JsgfNode* reference : references) {
            const auto found = byName.find(reference->text);
            if (found == byName.end())
                fail("rule <" + reference->text + "> is not defined");
            reference->rule = found->second;
        }
    }
    std::vector<int> ruleDepth(grammar.rules_.size(), 0);
    for (std::size_t i = 0; i < grammar.rules_.size(); ++i) {
        try {
            JsgfNode top;
            top.kind = JsgfNode::Reference;
            top.rule = i;
            if (Depth(top, grammar.rules_, ruleDepth) > MaxDepth)
                fail("nested too deep");
        } catch (const KivError& e) {
            if (std::string_view(e.what()) == "recursive")
                fail("rule <" + grammar.rules_[i].name + "> refers to itself");
            throw;
        }
    }
    for (const JsgfRule& rule : grammar.rules_)
        CollectWords(rule.body, grammar.words_);
    return grammar;
}

std::string JsgfGrammar::DecoderText() const
{
    std::string top = "kivTop";
    while (std::any_of(rules_.begin(), rules_.end(), [&](const JsgfRule& r) { return r.name == top; }))
        top += '_';
    std::string out = "#JSGF V1.0;\ngrammar " + name_ + ";\npublic <" + top + "> = ";
    bool first = true;
    for (const JsgfRule& rule : rules_) {
        if (!rule.isPublic)
            continue;
        out += first ? "<" : " | <";
        out += rule.name + ">";
        first = false;
    }
    out += ";\n";
    for (const JsgfRule& rule : rules_) {
        out += "<" + rule.name + "> = ";
        WriteNode(rule.body, out);
        out += ";\n";
    }
    return out;
}

std::optional<std::vector<AlignedWord>> JsgfGrammar::Align(const std::vector<std::string>& hypothesis) const
{
    if (hypothesis.empty())
        return std::nullopt;
    Aligner aligner(rules_, hypothesis);
    const auto atEnd = [&](std::size_t at) { return at == hypothesis.size(); };
    for (const JsgfRule& rule : rules_) {
        if (rule.isPublic && aligner.Match(rule.body, 0, atEnd))
            return std::move(aligner.path);
    }
    return std::nullopt;
}
