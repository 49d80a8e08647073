// The speech engine's grammar reader over hostile text; what it accepts is written out for the
// decoder and aligned with hypotheses made of its own words (all of them, each prefix, each one
// alone, and each twice).
#include "platform/smapi/JsgfGrammar.h"

#include "core/KivError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const JsgfGrammar grammar = JsgfGrammar::Parse(text, "fuzz.gram");
        (void)grammar.DecoderText();
        const std::vector<std::string>& words = grammar.Words();
        std::vector<std::string> prefix;
        for (std::size_t i = 0; i < words.size() && i < 8; ++i) {
            prefix.push_back(words[i]);
            (void)grammar.Align(prefix);
            (void)grammar.Align({words[i]});
            (void)grammar.Align({words[i], words[i]});
        }
        (void)grammar.Align(words);
    } catch (const KivError&) {
    }
    return 0;
}
