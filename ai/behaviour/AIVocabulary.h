#pragma once
// The words the player sees and speaks: display names of goals, tasks, commands and formations,
// and the parser of spoken phrases, which turns a recognised phrase into one order per NPC it
// addresses. The orders stay inside the AI library: the voice-command handler carries them out.
#include "ai/runtime/LockedMessageList.h"
#include "aibridge/CAIMessage.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class AIContext;

class AIVocabulary {
public:
    // The word joiner, the list separator, and what the recogniser puts between the words of one
    // multi-word token.
    static constexpr std::string_view space = " ";
    static constexpr std::string_view comma = ",";
    static constexpr std::string_view underscore = "_";

    // Keeps the context and fills its goal, task, command and formation display names.
    void Init(AIContext& context);

    // Null before Init.
    AIContext* Context() const { return context_; }

    // The orders of a recognised phrase, one per addressed NPC in the order they were named (a
    // formation order without a formation name adds a move order); an empty list when none of
    // them is an enabled NPC or none gets an order; null when the phrase names no receiver, no
    // order or no object, or before Init. May give named target NPCs a target number and create
    // the goals of goal orders. On the AI thread.
    std::unique_ptr<LockedMessageList> ParsePhrase(const VoiceMessage& message);

    // ---- the orders of a phrase (after Init: their times come from the game clock) ----
    // A move to the location (1e8 three times: no place named; x a room with y and z 1e8: that
    // room) at gait 2, for the clock + 100.
    AiMessagePtr MoveOrder(std::int32_t npcId, const Vertex3& location) const;
    // Shoot at the first target, at once; null without a target.
    AiMessagePtr ShootOrder(std::int32_t npcId, std::span<const std::int32_t> targets) const;
    AiMessagePtr StanceOrder(std::int32_t npcId, std::int32_t stance) const;
    AiMessagePtr FormationOrder(std::int32_t npcId, std::int32_t formation) const;
    // An internal order of that sub-code from nobody, at once.
    AiMessagePtr CallOrder(std::int32_t npcId, std::int32_t type) const;
    // The same with the first target as its caller; null without a target.
    AiMessagePtr CallWithCallerOrder(std::int32_t npcId, std::span<const std::int32_t> targets,
                                     std::int32_t type) const;
    // A change to the goal (an id of the goal table; 0 with task 0 resets the NPC's goal).
    AiMessagePtr GoalTaskOrder(std::int32_t npcId, std::int32_t goalId) const;
    AiMessagePtr ResetOrder(std::int32_t npcId) const { return GoalTaskOrder(npcId, 0); }

private:
    // When the orders that are not due at once are due: the game clock + 100 ms.
    std::int32_t DueTime() const;

    AIContext* context_ = nullptr;
};
