/*
 * Reads the speakers and canned lines of "AI.rsp" into the context's keyword tables, and adds
 * mission lines to the same tables. Loading has two levels: a list key gives section names, and
 * each named section holds one speaker or one response. The tables keep the first text stored for
 * a number, so a line already loaded wins over a later one with the same number.
 */
#include "ai/runtime/CannedResponses.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiTokens.h"
#include "ai/runtime/MissionFiles.h"
#include "core/IniFile.h"

#include <utility>

namespace {

// The response lists of "AI.rsp", in the order they are read.
struct ResponseList {
    const char* section;
    const char* key;
};
constexpr ResponseList ResponseLists[] = {
    {"CannedResponses", "HUHRESPONSES"}, {"CannedResponses", "AFFIMATIVES"},      {"CannedResponses", "HPCEXCUSEME"},
    {"CannedResponses", "HPCOVERWATCH"}, {"CannedResponses", "HPCANNOUNCEMENTS"}, {"Controls", "PAUSELIST"},
};

} // namespace

void LoadCannedResponses(AIContext& context)
{
    // A file that cannot be opened reads as empty: no speakers, so no responses.
    const IniFile file("AI.rsp", true);
    TokenList speakers;
    SplitTokens(ReadValue(context, file, "AI.rsp", "Speakers", "SPEAKERLIST"), speakers);
    // SplitTokens appends nothing for an empty text, so only an empty value ends the load here; a
    // lone comma gives two empty names and passes.
    if (speakers.empty()) {
        context.ReportDataFault(file.IsLoaded() ? "AI.rsp [Speakers] SPEAKERLIST is empty or missing: no response is "
                                                  "read, so no NPC answers"
                                                : "AI.rsp can't be read: no response is read, so no NPC answers");
        return;
    }
    for (const std::string& section : speakers) {
        std::string name = file.GetString(section, "SPEAKERSTRING");
        const std::int32_t id = file.GetInt(section, "SPEAKERID", 0);
        // FindKey returns 0 for no match, so 0 can't serve as a speaker's code.
        if (id != 0)
            context.Keywords(KeywordTableId::Speakers).Insert(id, std::move(name));
    }
    for (const ResponseList& list : ResponseLists)
        LoadResponse(context, file, list.section, list.key);
}

void LoadResponse(AIContext& context, const IniFile& file, std::string_view section, std::string_view listKey)
{
    TokenList names;
    SplitTokens(ReadValue(context, file, "AI.rsp", section, listKey), names);
    for (const std::string& name : names) {
        const std::int32_t number = file.GetInt(name, "RESPONSEID", 0);
        if (number == 0)
            continue;
        // Both texts are stored even when empty, and the display entry then counts as taken in
        // AddTextResponse's search.
        context.Keywords(KeywordTableId::DisplayResponses).Insert(number, file.GetString(name, "DISPLAYRESPONSE"));
        context.Keywords(KeywordTableId::SpokenResponses).Insert(number, file.GetString(name, "SPOKENRESPONSE"));
        std::string sound = file.GetString(name, "SOUNDRESPONSE");
        // Without an entry, a lookup in the sound table gives none rather than an empty file name.
        if (!sound.empty())
            AddSoundResponse(context, number, std::move(sound));
    }
}

void AddSoundResponse(AIContext& context, std::int32_t number, std::string name)
{
    context.Keywords(KeywordTableId::SoundResponses).Insert(number, std::move(name));
}

std::int32_t AddTextResponse(AIContext& context, std::string_view text)
{
    KeywordTable& display = context.Keywords(KeywordTableId::DisplayResponses);
    // Size lines can block at most Size numbers, so the tries reach a free one unless other
    // threads insert meanwhile. With only 1000 and 1001 stored there are 4 tries, and the third
    // returns 1002.
    const auto tries = static_cast<std::int32_t>(display.Size()) + 2;
    for (std::int32_t i = 0; i < tries; ++i) {
        const std::int32_t number = FirstMissionResponse + i;
        if (display.Lookup(number))
            continue;
        display.Insert(number, std::string(text));
        context.Keywords(KeywordTableId::SpokenResponses).Insert(number, std::string(text));
        return number;
    }
    return 0;
}
