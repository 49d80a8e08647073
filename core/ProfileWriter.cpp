/*
 * Rewrites sectioned text in memory and then replaces the file with the result.
 * WriteProfileStrings loads the whole file; ApplyProfileEdits checks every edit, splits the text
 * into lines, runs Apply once per edit and joins the lines again. Each line carries its own line
 * end, so untouched lines come back byte for byte. Later edits work on the lines that earlier ones
 * left, so two edits to the same new section share one header.
 */
#include "core/ProfileWriter.h"

#include "core/AtomicFileWriter.h"
#include "core/KivError.h"
#include "core/PathResolver.h"
#include "core/TextFormat.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>
#include <vector>

namespace {

struct Line {
    std::string text;
    std::string end; // "\r\n", "\n", or empty for a last line without one
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsBlankLine(const Line& line)
{
    return Trim(line.text).empty();
}

bool StartsSection(const Line& line)
{
    const std::string_view text = Trim(line.text);
    return !text.empty() && text.front() == '[';
}

bool IsHeaderOf(const Line& line, std::string_view section)
{
    if (!StartsSection(line))
        return false;
    const std::string_view text = Trim(line.text).substr(1);
    // A '[' line without a ']' matches no section, though StartsSection still ends the preceding
    // section there.
    const std::size_t close = text.find(']');
    return close != std::string_view::npos && SameNameIgnoringCase(Trim(text.substr(0, close)), section);
}

std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t feed = text.find('\n', pos);
        if (feed == std::string_view::npos) {
            lines.push_back({std::string(text.substr(pos)), ""});
            break;
        }
        // feed > pos keeps the look-back inside this line, and inside the text when it begins with
        // a line feed. "a\r\n\nb" gives "a" with CR LF, an empty line with LF, and "b" with no
        // end.
        const bool crlf = feed > pos && text[feed - 1] == '\r';
        const std::size_t end = crlf ? feed - 1 : feed;
        lines.push_back({std::string(text.substr(pos, end - pos)), crlf ? "\r\n" : "\n"});
        pos = feed + 1;
    }
    return lines;
}

// The line end of the file's first line; CR LF for a file without one.
std::string LineEndOf(std::string_view text)
{
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos)
        return "\r\n";
    return feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

void Apply(std::vector<Line>& lines, const ProfileEdit& edit, const std::string& lineEnd)
{
    std::size_t header = 0;
    while (header < lines.size() && !IsHeaderOf(lines[header], edit.section))
        ++header;
    if (header == lines.size()) {
        if (!lines.empty()) {
            // Without an end on the old last line, the new header would run onto it.
            if (lines.back().end.empty())
                lines.back().end = lineEnd;
            if (!IsBlankLine(lines.back()))
                lines.push_back({"", lineEnd});
        }
        lines.push_back({"[" + edit.section + "]", lineEnd});
        lines.push_back({edit.key + "=" + edit.value, lineEnd});
        return;
    }

    // Starting at the header puts the first key of an empty section right below it. For "[A]",
    // "x=1", "", "[B]" the new key goes in after "x=1", so the blank line still parts the
    // sections.
    std::size_t lastText = header;
    std::size_t i = header + 1;
    for (; i < lines.size() && !StartsSection(lines[i]); ++i) {
        const std::string& text = lines[i].text;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos &&
            SameNameIgnoringCase(Trim(std::string_view(text).substr(0, equals)), edit.key)) {
            // The blanks after '=' are kept: "speed =  3" set to 5 becomes "speed =  5". Only the
            // text changes, so the line keeps its own end.
            std::size_t valueStart = equals + 1;
            while (valueStart < text.size() && IsBlank(text[valueStart]))
                ++valueStart;
            lines[i].text = text.substr(0, valueStart) + edit.value;
            return;
        }
        if (!IsBlankLine(lines[i]))
            lastText = i;
    }
    // Only the file's last line can lack an end, since every added line gets one.
    if (lines[lastText].end.empty())
        lines[lastText].end = lineEnd;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastText + 1), Line{edit.key + "=" + edit.value, lineEnd});
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool IsName(std::string_view s)
{
    return !s.empty() && !HasLineBreak(s) && !IsBlank(s.front()) && !IsBlank(s.back());
}

} // namespace

// Refuses what the lookup in Apply could not find again: a key "a=b" would read as "a", a key "[k"
// would open a section, and a section "A]B" would end at "A". A line break in any part would make
// extra lines.
bool IsWritableEdit(const ProfileEdit& edit)
{
    return IsName(edit.section) && edit.section.find(']') == std::string::npos && IsName(edit.key) &&
        edit.key.find('=') == std::string::npos && edit.key.front() != '[' && !HasLineBreak(edit.value);
}

std::optional<std::string> ApplyProfileEdits(std::string_view text, std::span<const ProfileEdit> edits)
{
    for (const ProfileEdit& edit : edits) {
        if (!IsWritableEdit(edit))
            return std::nullopt;
    }
    const std::string lineEnd = LineEndOf(text);
    std::vector<Line> lines = SplitLines(text);
    for (const ProfileEdit& edit : edits)
        Apply(lines, edit, lineEnd);
    std::string result;
    result.reserve(text.size() + 64 * edits.size());
    for (const Line& line : lines) {
        result += line.text;
        result += line.end;
    }
    return result;
}

bool WriteProfileStrings(const std::string& dataName, std::span<const ProfileEdit> edits)
{
    const std::filesystem::path path = ResolveForRead(dataName);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string text;
    // A missing file goes on with empty text and is created by the write; something that exists
    // but is no regular file, such as a directory, is refused.
    if (std::filesystem::is_regular_file(status)) {
        // Binary mode keeps CR LF pairs as they are for SplitLines.
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open())
            return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (std::filesystem::exists(status)) {
        return false;
    }

    const std::optional<std::string> result = ApplyProfileEdits(text, edits);
    if (!result)
        return false;
    try {
        WriteFileAtomically(dataName, [&result](std::ostream& out) {
            out.write(result->data(), static_cast<std::streamsize>(result->size()));
        });
    } catch (const KivError&) {
        return false;
    }
    return true;
}
