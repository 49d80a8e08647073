#pragma once
// Spoken phrases for the parser's tests in a compact form, and the orders a phrase gave as short
// lines. Words stand apart by spaces: "word:tag" is a tagged word (kind 0), "word#7" a word with
// a number (kind 1), a bare word one without annotation (kind 2). An underscore stays in the word,
// as the recogniser sends multi-word tokens.
#include "ai/AIContext.h"
#include "ai/runtime/LockedMessageList.h"
#include "aibridge/CAIMessage.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<VoiceWord> PhraseWords(std::string_view phrase)
{
    std::vector<VoiceWord> words;
    std::istringstream in{std::string(phrase)};
    std::string token;
    while (in >> token) {
        VoiceWord word;
        if (const auto colon = token.rfind(':'); colon != std::string::npos && colon > 0) {
            word.word = token.substr(0, colon);
            word.annotation = token.substr(colon + 1);
            word.kind = 0;
        } else if (const auto hash = token.rfind('#'); hash != std::string::npos && hash > 0) {
            word.word = token.substr(0, hash);
            word.value = std::stoi(token.substr(hash + 1));
            word.kind = 1;
        } else {
            word.word = token;
            word.kind = 2;
        }
        words.push_back(std::move(word));
    }
    return words;
}

// "move 7 to 10 20 30 gait 2", "shoot 7 at 9", "stance 7 2", "formation 7 5",
// "call 7 type 10 caller 0", "goal 7 100 task 0"; {"none"} for no list.
inline std::vector<std::string> OrderLines(std::unique_ptr<LockedMessageList> orders)
{
    if (!orders)
        return {"none"};
    std::vector<std::string> lines;
    while (AiMessagePtr message = orders->PopFront()) {
        std::ostringstream line;
        switch (message->GetType()) {
        case MoveCmdMessage::Type: {
            const auto& m = static_cast<const MoveCmdMessage&>(*message);
            line << "move " << m.npcId << " to " << m.target.x << ' ' << m.target.y << ' ' << m.target.z << " gait "
                 << m.gait;
            break;
        }
        case ShootCmdMessage::Type: {
            const auto& m = static_cast<const ShootCmdMessage&>(*message);
            line << "shoot " << m.npcId << " at " << m.targetId;
            break;
        }
        case StanceCmdMessage::Type: {
            const auto& m = static_cast<const StanceCmdMessage&>(*message);
            line << "stance " << m.npcId << ' ' << m.stance;
            break;
        }
        case FormationCmdMessage::Type: {
            const auto& m = static_cast<const FormationCmdMessage&>(*message);
            line << "formation " << m.npcId << ' ' << m.formation;
            break;
        }
        case CallCmdMessage::Type: {
            const auto& m = static_cast<const CallCmdMessage&>(*message);
            line << "call " << m.npcId << " type " << m.subCode << " caller " << m.callerId;
            break;
        }
        case GoalTaskCmdMessage::Type: {
            const auto& m = static_cast<const GoalTaskCmdMessage&>(*message);
            line << "goal " << m.npcId << ' ' << m.goalId << " task " << m.taskCode;
            break;
        }
        default:
            line << "type " << message->GetType();
            break;
        }
        lines.push_back(line.str());
    }
    return lines;
}

// The orders the context's parser makes of the phrase, spoken by the speaker.
inline std::vector<std::string> Say(AIContext& context, std::string_view phrase, std::int32_t speaker)
{
    const VoiceMessage message(0, PhraseWords(phrase), false, speaker);
    return OrderLines(context.vocabulary.ParsePhrase(message));
}
