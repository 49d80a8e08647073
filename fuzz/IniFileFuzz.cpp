// The configuration-file reader over hostile text. The input's first line is the argument string,
// the rest the file's bytes (plain or scrambled). Every getter is asked for the sections and keys
// the text itself names, so the lookups reach real values.
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Section and key names as a careless reader would see them, scrambled or not: "[name]" and "key=".
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> names{{"", ""}, {"ArgDefaults", "NumArgs"}};
    std::string section;
    std::size_t start = 0;
    while (start < text.size() && names.size() < 64) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.front() == '[') {
            section = std::string(line.substr(1, line.find(']') - 1));
        } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            names.emplace_back(section, std::string(line.substr(0, eq)));
        }
        start = end + 1;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string arguments(newline == std::string_view::npos ? std::string_view() : input.substr(0, newline));
    const std::string_view text = newline == std::string_view::npos ? input : input.substr(newline + 1);

    std::string plain(text);
    if (plain.size() >= 3 && plain[0] == '^' && plain[1] != 0) {
        for (char& c : plain)
            c = static_cast<char>(c ^ text[1]);
        plain.erase(0, 3);
    }

    (void)IniFile::SplitArguments(arguments);
    MemoryInputStream stream(text.data(), text.size(), "fuzz.ini");
    try {
        const IniFile ini(stream, arguments);
        for (const auto& [section, key] : NamesIn(plain)) {
            std::string out;
            const int length = ini.GetString(section, key, out, "default");
            if (length < 0 || static_cast<std::size_t>(length) > 511)
                __builtin_trap();
            (void)ini.GetInt(section, key, 0);
            (void)ini.GetFloat(section, key, 0.0f);
            (void)ini.GetBool(section, key, false);
            (void)ini.GetVector(section, key, {});
        }
    } catch (const KivError&) {
        // A stream that cannot be read is refused cleanly; memory streams never are.
    }
    return 0;
}
