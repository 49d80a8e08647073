// The profile writer over any existing file. The input's first line is the edit (section, key and
// value separated by tabs), the rest the file's bytes. One write, then the file is read back: a
// refused edit leaves it as it was; an accepted one changes at most the key's line or adds the
// key (and its section) in one place, and every other line keeps its bytes and its line end.
#include "core/ProfileWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of its own for the written file, removed when the fuzzer ends.
class Folder {
public:
    Folder()
    {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("kiv_profile_fuzz_" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

struct Line {
    std::string text;
    std::string end;
    bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(std::string_view bytes)
{
    std::vector<Line> lines;
    while (!bytes.empty()) {
        std::size_t feed = bytes.find('\n');
        if (feed == std::string_view::npos) {
            lines.push_back({std::string(bytes), ""});
            break;
        }
        std::size_t textEnd = feed > 0 && bytes[feed - 1] == '\r' ? feed - 1 : feed;
        lines.push_back(
            {std::string(bytes.substr(0, textEnd)), std::string(bytes.substr(textEnd, feed + 1 - textEnd))});
        bytes.remove_prefix(feed + 1);
    }
    return lines;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A line of the old file kept in the new one: same text, same end, except that a last line
// without an end may have gained one (after a lone '\r' a "\n" makes it read as CR LF).
bool Kept(const Line& before, const Line& after, bool lastBefore)
{
    if (before == after)
        return true;
    const std::string bytes = after.text + after.end;
    return lastBefore && before.end.empty() && (bytes == before.text + "\n" || bytes == before.text + "\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Folder folder;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view head = input.substr(0, newline);
    const std::string_view file = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const std::size_t tab1 = head.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : head.find('\t', tab1 + 1);
    ProfileEdit edit;
    edit.section = std::string(head.substr(0, tab1));
    if (tab1 != std::string_view::npos)
        edit.key = std::string(head.substr(tab1 + 1, tab2 == std::string_view::npos ? tab2 : tab2 - tab1 - 1));
    if (tab2 != std::string_view::npos)
        edit.value = std::string(head.substr(tab2 + 1));

    const fs::path path = folder.Path() / "fuzz.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    const bool wrote = WriteProfileStrings(path.string(), {&edit, 1});
    const std::string after = ReadFile(path);
    Check(wrote == IsWritableEdit(edit));
    if (!wrote) {
        Check(after == file);
        return 0;
    }

    const std::vector<Line> old = Lines(file);
    const std::vector<Line> now = Lines(after);
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && Kept(old[prefix], now[prefix], prefix + 1 == old.size()))
        ++prefix;
    std::size_t suffix = 0;
    while (prefix + suffix < old.size() && prefix + suffix < now.size() &&
           Kept(old[old.size() - 1 - suffix], now[now.size() - 1 - suffix], suffix == 0))
        ++suffix;
    const std::size_t removed = old.size() - prefix - suffix;
    const std::size_t added = now.size() - prefix - suffix;
    Check(removed <= 1 && added <= 3 && (removed == 0 || added == 1));

    const std::string keyLine = edit.key + "=" + edit.value;
    for (std::size_t i = prefix; i < prefix + added; ++i) {
        const Line& line = now[i];
        if (removed == 1) {
            // The key's line: its text up to the value kept, the value replaced, its end kept.
            const Line& replaced = old[prefix];
            const std::size_t equals = replaced.text.find('=');
            Check(equals != std::string::npos && line.text.starts_with(replaced.text.substr(0, equals + 1)) &&
                  line.text.ends_with(edit.value) && line.end == replaced.end);
        } else {
            Check(line.text.empty() || line.text == "[" + edit.section + "]" || line.text == keyLine);
        }
    }
    return 0;
}
