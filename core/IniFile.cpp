#include "core/IniFile.h"

#include "core/BinaryStream.h"
#include "core/InputFileStream.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>

namespace {

constexpr std::size_t npos = std::string::npos;
// Values longer than this are cut: GetString keeps 511 characters, the parsing getters 128.
constexpr std::size_t StringValueLimit = IniFile::ValueLimit;
constexpr std::size_t NumberValueLimit = 128;

// ASCII only: the text is bytes and must not depend on the process locale.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsAlnum(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// What strtol and "%f" skip in the "C" locale.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The name at pos, ignoring case, and not running on into a letter or digit.
bool CompareName(std::string_view text, std::size_t pos, std::string_view name)
{
    if (pos > text.size() || text.size() - pos < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (AsciiUpper(text[pos + i]) != AsciiUpper(name[i]))
            return false;
    }
    const std::size_t next = pos + name.size();
    return next == text.size() || !IsAlnum(text[next]);
}

// FNV-1a of the run of letters and digits that s starts with, ignoring case.
std::uint64_t WordHash(std::string_view s)
{
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t i = 0; i < s.size() && IsAlnum(s[i]); ++i)
        hash = (hash ^ static_cast<unsigned char>(AsciiUpper(s[i]))) * 1099511628211u;
    return hash;
}

// Of a line that starts with key: the position of the '=' after it, or npos when a letter or
// digit comes first (a longer key that merely starts with the one asked for).
std::size_t KeyEquals(std::string_view text, std::size_t pos, std::string_view key)
{
    for (pos += key.size(); pos < text.size(); ++pos) {
        if (text[pos] == '=')
            return pos;
        if (IsAlnum(text[pos]))
            return npos;
    }
    return npos;
}

// The position of the key's '=' in the lines from pos on, or npos; the search ends at the first
// line that starts with '[' or with the key. The first line is the rest of the section's header.
std::size_t ScanForKey(std::string_view text, std::size_t pos, std::string_view key)
{
    while (pos < text.size()) {
        if (text[pos] == '[')
            return npos;
        if (CompareName(text, pos, key))
            return KeyEquals(text, pos, key);
        pos = text.find('\n', pos);
        if (pos == npos)
            return npos;
        ++pos;
    }
    return npos;
}

// The order of the indexes: by hash, then by position.
constexpr auto ByHashThenPosition = [](const auto& a, const auto& b) {
    return a.wordHash != b.wordHash ? a.wordHash < b.wordHash : a.position < b.position;
};

// strtol into a 32-bit long: leading white space, a sign, digits; saturates; 0 without digits.
std::int32_t ParseInt(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i)
        value = std::min(value * 10 + (s[i] - '0'), limit);
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min(value, limit - 1));
}

// The decimal number "%f" reads at pos (after white space): sign, digits with an optional fraction,
// an optional exponent. inf, nan and hex forms are not numbers here. Advances pos past it.
bool ParseDecimal(std::string_view s, std::size_t& pos, float& out)
{
    std::size_t i = pos;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const std::size_t mantissa = i;
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0)
        return false;
    std::size_t end = i;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            expNegative = s[j++] == '-';
        if (j < s.size() && IsDigit(s[j])) {
            for (; j < s.size() && IsDigit(s[j]); ++j)
                exponent = std::min<std::int64_t>(exponent * 10 + (s[j] - '0'), 1000000);
            if (expNegative)
                exponent = -exponent;
            end = j;
        }
    }

    float value = 0.0f;
    const auto result = std::from_chars(s.data() + mantissa, s.data() + end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow saturates like GetInt; underflow is zero. The first significant digit's decimal
        // place plus the exponent tells them apart.
        std::int64_t place = static_cast<std::int64_t>(intDigits) - 1;
        for (std::size_t k = mantissa; k < end && s[k] != 'e' && s[k] != 'E'; ++k) {
            if (s[k] == '.')
                continue;
            if (s[k] != '0')
                break;
            --place;
        }
        value = place + exponent >= 0 ? FLT_MAX : 0.0f;
    } else if (result.ec != std::errc()) {
        return false;
    }
    out = negative ? -value : value;
    pos = end;
    return true;
}

} // namespace

bool IniFile::ScanFloat(std::string_view text, std::size_t& pos, float& out)
{
    return ParseDecimal(text, pos, out);
}

IniFile::IniFile(const std::string& nameString, bool plainName)
{
    Open(nameString, nullptr, plainName);
}

IniFile::IniFile(const std::string& nameString, Archive* archive, bool plainName)
{
    Open(nameString, archive, plainName);
}

IniFile::IniFile(InputStream& stream, const std::string& arguments)
{
    arguments_.emplace_back();
    for (auto& token : SplitArguments(arguments))
        arguments_.push_back(std::move(token));
    ReadAll(stream);
    loaded_ = true;
}

std::vector<std::string> IniFile::SplitArguments(std::string_view nameString)
{
    enum class State { Between, Plain, Quoted };
    std::vector<std::string> tokens;
    std::string token;
    State state = State::Between;
    char quote = '"';
    for (const char c : nameString) {
        switch (state) {
        case State::Between:
            if (c == ' ' || c == '\t')
                break;
            if (c == '"' || c == '\'') {
                quote = c;
                state = State::Quoted;
            } else {
                token.push_back(c);
                state = State::Plain;
            }
            break;
        case State::Plain:
            if (c == ' ' || c == '\t' || c == '"' || c == '\'') {
                tokens.push_back(std::move(token));
                token.clear();
                if (c == '"' || c == '\'') {
                    quote = c;
                    state = State::Quoted;
                } else {
                    state = State::Between;
                }
            } else {
                token.push_back(c);
            }
            break;
        case State::Quoted:
            if (c == quote) {
                tokens.push_back(std::move(token));
                token.clear();
                state = State::Between;
            } else {
                token.push_back(c);
            }
            break;
        }
    }
    if (state != State::Between)
        tokens.push_back(std::move(token));
    return tokens;
}

void IniFile::Open(const std::string& nameString, Archive* archive, bool plainName)
{
    std::string path;
    if (plainName) {
        path = nameString;
    } else {
        arguments_ = SplitArguments(nameString);
        if (!arguments_.empty())
            fileName_ = path = arguments_.front();
    }
    if (path.empty())
        return;
    // A missing optional file is not an error: every getter then gives its default.
    try {
        InputFileStream stream(path, archive);
        ReadAll(stream);
        loaded_ = true;
    } catch (const std::exception&) {
        text_.clear();
        sectionStarts_.clear();
        loaded_ = false;
    }
}

void IniFile::ReadAll(InputStream& stream)
{
    stream.Seek(0, SeekDirection::End);
    const std::int32_t length = stream.Tell();
    stream.Seek(0, SeekDirection::Begin);
    if (length < 0)
        throw KivError(stream.Name() + ": bad length");
    if (length == 0)
        return;
    text_.resize(static_cast<std::size_t>(length));
    BinaryReader(stream).ReadBytes(text_.data(), text_.size());

    // '^' and a key byte other than 0 mark a scrambled file; a lone "^" is one too short.
    if (text_[0] == '^' && (text_.size() < 2 || text_[1] != 0))
        Unscramble();
    // The argument defaults are looked up in the text before substitution.
    IndexSections();
    SubstituteArguments();
}

void IniFile::Unscramble()
{
    if (text_.size() < 3) {
        text_.clear();
        return;
    }
    const char key = text_[1];
    text_.erase(0, 3);
    for (char& c : text_)
        c = static_cast<char>(c ^ key);
}

void IniFile::SubstituteArguments()
{
    // Arguments past those given come from [ArgDefaults] up to NumArgs; they are looked up only
    // for the placeholders that name them, so a huge NumArgs costs nothing.
    const std::int64_t given = static_cast<std::int64_t>(arguments_.size()) - 1;
    const std::int64_t numArgs = GetInt("ArgDefaults", "NumArgs", 0);
    if (std::max(given, numArgs) < 1)
        return;

    std::map<std::int64_t, std::string> defaults;
    const auto argument = [&](std::int64_t index) -> std::string {
        if (index <= given)
            return arguments_[static_cast<std::size_t>(index)];
        if (index > numArgs)
            return {};
        auto found = defaults.find(index);
        if (found == defaults.end())
            found = defaults.emplace(index, GetString("ArgDefaults", "arg" + std::to_string(index))).first;
        return found->second;
    };

    std::string out;
    out.reserve(text_.size());
    const std::string_view text = text_;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%' && text.size() - i > 4 && AsciiUpper(text[i + 1]) == 'A' && AsciiUpper(text[i + 2]) == 'R' &&
            AsciiUpper(text[i + 3]) == 'G' && IsDigit(text[i + 4])) {
            std::int64_t index = 0;
            for (i += 4; i < text.size() && IsDigit(text[i]); ++i)
                index = std::min<std::int64_t>(index * 10 + (text[i] - '0'), std::int64_t{1} << 40);
            out += argument(index);
        } else {
            out.push_back(text[i++]);
        }
    }
    text_ = std::move(out);
    IndexSections();
}

void IniFile::IndexSections()
{
    // A name is sought at position 1 and just after every '[', first place first. Where a name
    // matches, the text there starts with the same run of letters and digits as the name, so the
    // places are ordered by the hash of that run, then by position. The lines between lines that
    // start with '[' are counted on the way, and long runs of them indexed.
    const std::string_view text = text_;
    sectionStarts_.clear();
    keyBlocks_.clear();
    keyLines_.clear();
    if (text.empty())
        return;
    const auto add = [&](std::size_t position) {
        if (position < text.size())
            sectionStarts_.push_back({WordHash(text.substr(position)), position});
    };
    std::size_t run = 0;
    // The lines of the run from run to end start after its newlines but one that ends the text.
    const auto endRun = [&](std::size_t end) {
        IndexLines(run, end,
                   static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(run),
                                                       text.begin() + static_cast<std::ptrdiff_t>(end - 1), '\n')));
        run = end;
    };
    add(1);
    for (std::size_t bracket = text.find('['); bracket != npos; bracket = text.find('[', bracket + 1)) {
        if (bracket > 0) {
            add(bracket + 1);
            if (text[bracket - 1] == '\n')
                endRun(bracket);
        }
    }
    endRun(text.size());
    std::sort(sectionStarts_.begin(), sectionStarts_.end(), ByHashThenPosition);
}

void IniFile::IndexLines(std::size_t begin, std::size_t end, std::size_t lines)
{
    if (lines < IndexedLines)
        return;
    const std::string_view text = text_;
    const std::size_t first = keyLines_.size();
    for (std::size_t line = text.find('\n', begin); line != npos && line + 1 < end; line = text.find('\n', line + 1))
        keyLines_.push_back({WordHash(text.substr(line + 1)), line + 1});
    std::sort(keyLines_.begin() + static_cast<std::ptrdiff_t>(first), keyLines_.end(), ByHashThenPosition);
    keyBlocks_.push_back({begin, end, first, keyLines_.size() - first});
}

std::size_t IniFile::FindSection(std::string_view section) const
{
    const std::uint64_t hash = WordHash(section);
    auto start = std::lower_bound(sectionStarts_.begin(), sectionStarts_.end(), hash,
                                  [](const SectionStart& s, std::uint64_t h) { return s.wordHash < h; });
    // Places of other words that share the hash fail the comparison.
    for (; start != sectionStarts_.end() && start->wordHash == hash; ++start) {
        if (CompareName(text_, start->position, section)) {
            const std::size_t cursor = start->position + section.size();
            return cursor < text_.size() ? cursor : npos;
        }
    }
    return npos;
}

std::size_t IniFile::FindKey(std::size_t cursor, std::string_view key) const
{
    const std::string_view text = text_;
    // The run of lines the cursor stands in, when it is indexed.
    const auto block = std::upper_bound(keyBlocks_.begin(), keyBlocks_.end(), cursor,
                                        [](std::size_t at, const KeyBlock& b) { return at < b.begin; });
    if (block == keyBlocks_.begin() || cursor >= std::prev(block)->end)
        return ScanForKey(text, cursor, key);
    const KeyBlock& lines = *std::prev(block);
    // The first line is the rest of the section's header. Of the lines after it the search reads
    // the first that starts with the key (found or not there), so the one to read is the first of
    // the run after the cursor that starts with the key's word and spells the key.
    if (text[cursor] == '[')
        return npos;
    if (CompareName(text, cursor, key))
        return KeyEquals(text, cursor, key);
    const std::uint64_t hash = WordHash(key);
    const auto from = keyLines_.begin() + static_cast<std::ptrdiff_t>(lines.first);
    const auto to = from + static_cast<std::ptrdiff_t>(lines.count);
    for (auto line = std::upper_bound(from, to, SectionStart{hash, cursor}, ByHashThenPosition);
         line != to && line->wordHash == hash; ++line) {
        if (CompareName(text, line->position, key))
            return KeyEquals(text, line->position, key);
    }
    return npos;
}

std::size_t IniFile::FindValue(std::string_view section, std::string_view key) const
{
    const std::string_view text = text_;
    const std::size_t cursor = FindSection(section);
    if (cursor == npos)
        return npos;
    std::size_t pos = FindKey(cursor, key);
    if (pos == npos)
        return npos;
    ++pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\b'))
        ++pos;
    return pos;
}

std::optional<std::string_view> IniFile::TakeValue(std::string_view section, std::string_view key,
                                                   std::size_t limit) const
{
    const std::size_t start = FindValue(section, key);
    if (start == npos)
        return std::nullopt;
    std::string_view value = std::string_view(text_).substr(start, limit);
    // A zero byte ends a value too: values go on to C interfaces and must not carry one.
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return value;
}

std::optional<std::string> IniFile::FindString(std::string_view section, std::string_view key) const
{
    const auto value = TakeValue(section, key, npos);
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

bool IniFile::HasSection(std::string_view section) const
{
    return FindSection(section) != npos;
}

int IniFile::GetString(std::string_view section, std::string_view key, std::string& out,
                       std::string_view defaultValue) const
{
    const auto value = TakeValue(section, key, StringValueLimit);
    out.assign(value ? *value : defaultValue);
    return value ? static_cast<int>(value->size()) : 0;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::string out;
    GetString(section, key, out, defaultValue);
    return out;
}

std::int32_t IniFile::GetInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const auto value = TakeValue(section, key, NumberValueLimit);
    return value ? ParseInt(*value) : defaultValue;
}

float IniFile::GetFloat(std::string_view section, std::string_view key, float defaultValue) const
{
    const auto value = TakeValue(section, key, NumberValueLimit);
    std::size_t pos = 0;
    float result = defaultValue;
    return value && ParseDecimal(*value, pos, result) ? result : defaultValue;
}

bool IniFile::GetBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    const auto value = TakeValue(section, key, NumberValueLimit);
    if (!value)
        return defaultValue;
    if (value->empty())
        return true;
    switch (value->front()) {
    case '0':
    case 'F':
    case 'N':
    case 'f':
    case 'n':
        return false;
    default:
        return true;
    }
}

Vertex3 IniFile::GetVector(std::string_view section, std::string_view key, const Vertex3& defaultValue) const
{
    Vertex3 result = defaultValue;
    const auto value = TakeValue(section, key, NumberValueLimit);
    if (!value)
        return result;
    std::size_t pos = 0;
    float* components[] = {&result.x, &result.y, &result.z};
    for (float* component : components) {
        if (!ParseDecimal(*value, pos, *component))
            break;
    }
    return result;
}
