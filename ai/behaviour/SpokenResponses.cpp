// Extends AIController.
// The controller's talk orders (NpcCommand::Talk): canned responses by number, acknowledgements of spoken
// commands and announcements, their texts from the context's response and speaker tables.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiRandom.h"

#include <string>
#include <utility>

namespace {

// Talk orders are due this much after now, shown until replaced, in the game's own colour.
constexpr std::int32_t TalkDelayMs = 20;
constexpr Color4 TalkColour{0.0f, 0.0f, 0.0f, -1.0f};
constexpr std::int32_t ShowUntilReplaced = -1;
// Speakers: the default one, and the one of an announcement made for an NPC.
constexpr std::int32_t DefaultSpeaker = 1;
constexpr std::int32_t NpcSpeaker = 3;
// Responses: the acknowledgements, and the spoken lead-ins.
constexpr std::int32_t AckFirst = 20;
constexpr std::int32_t LeadInPlain = 100;
constexpr std::int32_t LeadInAnnounce = 101;
constexpr std::int32_t LeadInNamed = 102;

std::string Text(AIContext& context, KeywordTableId table, std::int32_t number)
{
    return context.Keywords(table).Lookup(number).value_or(std::string());
}

void Talk(AIContext& context, std::string display, std::string spoken, std::string nameSound, std::string sound)
{
    context.SendToGame(MakeAiMessage<TalkCmdMessage>(context.GameClock() + TalkDelayMs, std::move(display),
                                                     std::move(spoken), TalkColour, ShowUntilReplaced,
                                                     std::move(nameSound), std::move(sound)));
}

} // namespace

void AIController::Speak(std::int32_t responseId)
{
    AIContext& context = *context_;
    std::string sound = Text(context, KeywordTableId::SoundResponses, responseId);
    std::string display = Text(context, KeywordTableId::DisplayResponses, responseId);
    Talk(context, std::move(display), {}, {}, std::move(sound));
}

void AIController::Acknowledge(std::int32_t characterId, std::int32_t, std::int32_t firstId)
{
    AIContext& context = *context_;
    if (!context.registry.Find(characterId, true))
        return;
    // An order's own answers are optional lines of the response file.
    if (firstId != AckFirst && !context.Keywords(KeywordTableId::DisplayResponses).Lookup(firstId))
        firstId = AckFirst;
    const std::int32_t draw = context.Draw(32767);
    Speak(draw % 2 != 0 ? firstId : firstId + 1);
}

void AIController::Announce(const NpcRecord* npc, const NpcRecord* named, std::string_view speakerText,
                            std::int32_t soundId)
{
    AIContext& context = *context_;
    const std::string speaker = Text(context, KeywordTableId::Speakers, npc ? NpcSpeaker : DefaultSpeaker);
    std::string sound = Text(context, KeywordTableId::SoundResponses, soundId);
    const std::string prefix = named ? " " + named->nickname : " ";
    std::string nameSound = named ? named->soundNickname : std::string();
    const std::string leadIn = Text(context, KeywordTableId::SpokenResponses, LeadInAnnounce);
    const std::string said(speakerText);
    Talk(context, prefix + " " + said, speaker + " " + prefix + " " + leadIn + " " + said, std::move(nameSound),
         std::move(sound));
}

void AIController::AnnounceResponse(const NpcRecord*, const NpcRecord* named, std::int32_t firstId, std::int32_t count)
{
    AIContext& context = *context_;
    const std::string speaker = Text(context, KeywordTableId::Speakers, DefaultSpeaker);
    const std::int32_t id = firstId + context.Draw(count - 1);
    const std::string display = Text(context, KeywordTableId::DisplayResponses, id);
    const std::string spoken = Text(context, KeywordTableId::SpokenResponses, id);
    std::string sound = Text(context, KeywordTableId::SoundResponses, id);
    const std::string prefix = named ? named->nickname + " " : " ";
    std::string nameSound = named ? named->soundNickname : std::string();
    const std::string leadIn = Text(context, KeywordTableId::SpokenResponses, named ? LeadInNamed : LeadInPlain);
    Talk(context, prefix + display, speaker + " " + leadIn + " " + prefix + spoken, std::move(nameSound),
         std::move(sound));
}
