// The spoken-phrase parser as the speech recogniser feeds it: bytes become recognised phrases of
// up to 1,000 words, each a word of the squad's grammar, an underscore run, an empty word or any
// bytes, with a known tag, an unknown one or none, and any kind; each is parsed against a fixed
// squad (call signs, squads, a disabled NPC, target numbers near the top of the range) and named
// places, and the orders it gives are taken and freed. No crash, leak or hang, whatever the bytes.
#include "fuzz/FuzzBytes.h"
#include "tests/ai/support/FakeGame.h"

#include "ai/AIContext.h"
#include "ai/behaviour/AIVocabulary.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* Words[] = {
    "alpha", "bravo",     "lead",  "ghost",    "squad", "red",          "me",     "Pelmar", "Kell", "get",
    "cover", "get_cover", "wedge", "sideways", "kneel", "hit_the_dirt", "heal",   "crate",  "box",  "hall",
    "lobby", "nowhere",   "_",     "___",      "",      "a_b_",         "follow",
};

constexpr const char* Tags[] = {
    "character_id",     "receiver_id",    "indirect_id",       "squad_id",         "speaker_id",
    "receiver_squad",   "receiver_team",  "moveto_command",    "shoot_command",    "repair_command",
    "use_command",      "stance_command", "formation_command", "captured_command", "defend_goal",
    "seekdestroy_goal", "escort_goal",    "capture_goal",      "getitem_goal",     "infiltrate_goal",
    "reset_goal",       "room_id",        "object_thing",      "coma_separator",   "",
    "Moveto_command",   "unknown_tag",
};

class Bytes : public FuzzBytes {
public:
    using FuzzBytes::FuzzBytes;
    // A grammar word or raw bytes.
    std::string Text(const char* const* pool, std::size_t count)
    {
        const std::uint8_t pick = Byte();
        if (pick < 224)
            return pool[pick % count];
        std::string text(Byte() % 16, '\0');
        for (char& c : text)
            c = static_cast<char>(Byte());
        return text;
    }
    // Mostly the recogniser's kinds, sometimes anything.
    std::int32_t Kind()
    {
        const std::uint8_t pick = Byte();
        return pick < 240 ? pick % 3 : Int();
    }
};

VoiceWord Word(Bytes& in)
{
    VoiceWord word;
    word.kind = in.Kind();
    word.word = in.Text(Words, std::size(Words));
    if (in.Byte() % 4 != 0)
        word.annotation = in.Text(Tags, std::size(Tags));
    word.value = in.Int();
    return word;
}

// The squad: the lead speaks (id 2); red squad Alpha and Bravo; a disabled ghost; an enemy whose
// target number is the largest there is.
struct World {
    World()
    {
        Add(2, "lead", 50, 1, "command", 901, 0);
        Add(7, "alpha", 50, 1, "red", 0, 0);
        Add(8, "bravo", 50, 1, "red", 0, 0);
        Add(11, "ghost", 50, 1, "red", 0, kFlagDisabled);
        Add(1, "Kell", 50, 2, "squad", 0, 0);
        Add(10, "enemy", 100, 1, "squad", std::numeric_limits<std::int32_t>::max(), 0);
        context->locations.Append(std::make_unique<NamedLocation>(NamedLocation{3, "hall", {10.5f, 2, -3}, {}}));
        context->locations.Append(std::make_unique<NamedLocation>(NamedLocation{4, "lobby", {0, 0, 0}, {}}));
    }
    void Add(std::int32_t id, const char* callsign, std::uint8_t team, std::uint8_t squad, const char* squadName,
             std::int32_t targetNumber, std::uint32_t flags)
    {
        auto npc = std::make_unique<NpcRecord>();
        npc->characterId = id;
        npc->callsign = callsign;
        npc->teamId = team;
        npc->squadId = squad;
        npc->squadName = squadName;
        npc->objectNumber = targetNumber;
        npc->flags = flags;
        context->registry.Insert(std::move(npc));
    }

    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    World world;
    for (int phrases = 0; phrases < 4 && !in.Empty(); ++phrases) {
        // Mostly short phrases; sometimes a very long one.
        const std::uint8_t length = in.Byte();
        const std::size_t count = length == 255 ? 1000 : length % 24;
        std::vector<VoiceWord> words;
        words.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            words.push_back(Word(in));
        const VoiceMessage message(0, std::move(words), in.Byte() % 2 != 0, in.Byte() < 200 ? 2 : in.Int());
        if (std::unique_ptr<LockedMessageList> orders = world.context->vocabulary.ParsePhrase(message)) {
            while (AiMessagePtr order = orders->PopFront()) { }
        }
    }
    return 0;
}
