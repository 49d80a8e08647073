// Extends AIController.
// Two one-shot tasks: a change of side (team, squad and the class of the other side), and the
// training script's order, with which a scripted NPC calls on other NPCs' groups and speaks a
// canned line.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"

#include <mutex>
#include <string>

namespace {

// The order is given once: it runs at this priority and lowers itself below it.
constexpr std::int32_t OrderRunPriority = 9;
constexpr std::int32_t OrderGivenPriority = 8;
// The two addressed NPCs' object numbers, in the order they are called.
constexpr std::int32_t OrderTargetParams[] = {TaskSlot::OrderCaller, TaskSlot::OrderMember};
// Classes 1-5 on one side are 11-15 on the other.
constexpr std::uint8_t SideClassOffset = 10;
constexpr std::uint8_t LastClass = 5;

std::uint8_t ClassOnOtherSide(std::uint8_t classId)
{
    if (classId >= 1 && classId <= LastClass)
        return static_cast<std::uint8_t>(classId + SideClassOffset);
    if (classId >= 1 + SideClassOffset && classId <= LastClass + SideClassOffset)
        return static_cast<std::uint8_t>(classId - SideClassOffset);
    return classId;
}

} // namespace

void AIController::RunChangeTeam(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    // The record's bytes keep what the parameters give, as the game's message does.
    const std::int32_t team = task.GetParam(TaskSlot::First);
    const std::int32_t squad = task.GetParam(TaskSlot::Second);
    bool changed = false;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        // The task runs again at every re-plan: a second change would swap the class back.
        if (npc.teamId != static_cast<std::uint8_t>(team) || npc.squadId != static_cast<std::uint8_t>(squad)) {
            npc.squadId = static_cast<std::uint8_t>(squad);
            npc.teamId = static_cast<std::uint8_t>(team);
            npc.classId = ClassOnOtherSide(npc.classId);
            changed = true;
        }
    }
    if (changed) {
        // Straight to the game, past the send routine's time check.
        auto message = MakeAiMessage<ChangeTeamMessage>(context.GameClock(), npc.characterId, team, squad);
        context.LogMessage("out", *message);
        context.Callbacks().receiveMessage(context.Owner(), message.release());
    }
    if (goal.linkedGoal != 0)
        NextRoomOrAdvance(npc);
}

void AIController::RunOrderTask(NpcRecord& npc, GoalRecord&, TaskRecord& task)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    if (npc.control == 0 || task.priority < OrderRunPriority)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        task.priority = OrderGivenPriority;
    }
    const Vertex3 mode{static_cast<float>(task.mode), 0.0f, 0.0f};
    for (const std::int32_t param : OrderTargetParams) {
        const NpcRecord* found = registry.FindByObjectNumber(task.GetParam(param));
        if (!found)
            continue;
        for (const auto& [id, member] : registry.Walk()) {
            if (!member || (member->flags & kActiveMask) != 0)
                continue;
            if (member->teamId == found->teamId && member->goal == found->goal && member->task == found->task)
                PostOrder(member->characterId, CodeOf(OrderCode::ScriptCall), npc.characterId, mode);
        }
        const std::int32_t response = task.GetParam(TaskSlot::OrderResponse);
        const std::optional<std::string> text = context.Keywords(KeywordTableId::DisplayResponses).Lookup(response);
        if (!text)
            return;
        Announce(&npc, found, *text, response);
    }
}
