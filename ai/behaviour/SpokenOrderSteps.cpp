// Extends AIController.
// What the controller does with the orders a spoken phrase became: calls routed by sub-code, a
// squad's objective point, formations joined and left, goals changed, and calls aimed at the
// nearest enemy or friend in sight. AI thread only; record, goal and task changes are made under
// the world lock, the game and the queue are called outside it.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/GoalPlanner.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/behaviour/TaskBuilders.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

// The first three slots hold an objective's point and the other three are filled with kOpenParam.
// OwnTask passes the number twice when it makes the record.
constexpr std::int32_t ObjectivesCapacity = 6;
constexpr std::int32_t FormationCapacity = 4;
constexpr std::int32_t FormationPriority = 9;
constexpr std::int32_t FormationGoalRank = 10;
constexpr std::int32_t ReplanAfterGoalChange = 8;
constexpr std::int32_t CallEnemyResponse = 120;
constexpr std::int32_t CallFriendResponse = 121;
// Neither disabled, escaping nor waiting to enter.
constexpr std::uint32_t NotCallable = kFlagDisabled | kFlagCaptured | kFlagNotInGame;

// The NPC's own task of that code under its goal, made (with the capacity, priority and mode
// given) when it has none.
TaskRecord& OwnTask(NpcRecord& npc, std::recursive_mutex& lock, std::int32_t code, std::int32_t capacity,
                    std::int32_t priority)
{
    // An existing task comes back as it stands: capacity and priority count only for a new one.
    // The key is the NPC's current goal, so a caller that changes the goal must do so before
    // calling.
    if (TaskRecord* found = npc.taskList.Find(npc.goal, code))
        return *found;
    auto made = std::make_unique<TaskRecord>(code, npc.goal, capacity, capacity);
    made->priority = priority;
    made->mode = 1;
    // The reference is taken before the move, which empties the unique_ptr but leaves the record
    // where it is. The world lock is recursive, so a caller may already hold it.
    TaskRecord& kept = *made;
    const std::scoped_lock world(lock);
    npc.taskList.Insert(std::move(made));
    return kept;
}

// The NPC of a spoken order with its goal: both null unless the NPC is there, free to obey and on
// a goal of the table.
std::pair<NpcRecord*, const GoalRecord*> ObedientNpc(AIContext& context, std::int32_t id)
{
    // An NPC with a behaviour flag set is refused here, so the callers need one null check on the
    // NPC and may then use the goal too.
    NpcRecord* npc = context.registry.Find(id, true);
    if (!npc || HasBehaviourFlag(*npc))
        return {nullptr, nullptr};
    const GoalRecord* goal = context.goals.Find(npc->goal);
    return goal ? std::pair{npc, goal} : std::pair<NpcRecord*, const GoalRecord*>{nullptr, nullptr};
}

} // namespace

// Four codes go on to HandleOrder. JoinEscape and Release instead start a search around the
// caller: JoinEscape looks for an enemy, Release for a friend. An unknown caller or another code
// does nothing.
void AIController::RouteCallOrder(const CallCmdMessage& order)
{
    switch (order.subCode) {
    case CodeOf(OrderCode::Rally):
    case CodeOf(OrderCode::Repair):
    case CodeOf(OrderCode::Recharge):
    case CodeOf(OrderCode::Reload):
        HandleOrder(order);
        return;
    case CodeOf(OrderCode::JoinEscape):
    case CodeOf(OrderCode::Release):
        if (NpcRecord* caller = context_->registry.Find(order.callerId, true))
            CallNearest(*caller, order.subCode == CodeOf(OrderCode::JoinEscape));
        return;
    default:
        return;
    }
}

// The point is written only when the NPC leads its own squad; for another member nothing is
// stored, but the NPC is still refreshed. The refresh comes after the lock's scope has closed.
void AIController::SetSquadObjectivePoint(NpcRecord& npc, const Vertex3& point)
{
    AIContext& context = *context_;
    if (FindSquadLeader(npc) == npc.characterId) {
        std::recursive_mutex& lock = context.registry.WorldLock();
        TaskRecord& objectives = OwnTask(npc, lock, CodeOf(NpcTask::Objectives), ObjectivesCapacity, 0);
        const std::scoped_lock world(lock);
        objectives.SetParam(TaskSlot::First, TruncToInt(point.x));
        objectives.SetParam(TaskSlot::First + 1, TruncToInt(point.y));
        objectives.SetParam(TaskSlot::First + 2, TruncToInt(point.z));
        // Slots 3 to 5 are reset as well, since OwnTask may return a task that still holds older
        // values.
        for (std::int32_t i = 3; i < ObjectivesCapacity; ++i)
            objectives.SetParam(i, kOpenParam);
    }
    context.receiver.RefreshNpcAndPostArrived(npc);
}

// Formation 0 means leave. Otherwise the NPC is moved to the Formations goal, gets its own
// Formation task, and then its squad leader's task is brought in line. A leader under control 1 is
// just refreshed, while for another leader the NPC also takes a member slot and the formation
// cycle starts.
void AIController::OrderFormation(const FormationCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    std::recursive_mutex& lock = registry.WorldLock();
    const auto [npc, goal] = ObedientNpc(context, order.npcId);
    if (!npc)
        return;
    if (order.formation == 0) {
        LeaveFormation(*npc, *goal);
        return;
    }

    // An NPC already on the goal skips this block. Running it again would save the Formations goal
    // as priorGoal, and leaving could no longer lead back to the earlier goal.
    if (goal->code != CodeOf(NpcGoal::Formations)) {
        std::int32_t formationGoal = context.planner.FindGoalByCode(CodeOf(NpcGoal::Formations));
        if (formationGoal == 0) {
            formationGoal = context.goals.NextFreeId();
            // Without a free id the order ends here, before the NPC has been changed.
            if (formationGoal == 0)
                return;
            auto made = std::make_unique<GoalRecord>();
            made->id = formationGoal;
            made->code = static_cast<std::uint8_t>(CodeOf(NpcGoal::Formations));
            made->rank = FormationGoalRank;
            made->firstTask = CodeOf(NpcTask::Formation);
            // The goal and its tasks go in under one hold of the lock, so another thread that
            // takes the lock cannot find the goal without them.
            const std::scoped_lock world(lock);
            context.goals.Insert(std::move(made));
            BuildFormationTasks(context.tasks, formationGoal);
        }
        {
            const std::scoped_lock world(lock);
            npc->priorGoal = npc->goal;
            npc->goal = formationGoal;
        }
        SetGoalTask(*npc, false);
    }
    // This follows the goal change because OwnTask files the task under npc->goal. The task code
    // is set below, after SetGoalTask, so that Formation is what the refresh finds.
    TaskRecord& own = OwnTask(*npc, lock, CodeOf(NpcTask::Formation), FormationCapacity, FormationPriority);
    {
        const std::scoped_lock world(lock);
        own.SetParam(TaskSlot::First, order.formation);
        npc->task = CodeOf(NpcTask::Formation);
    }
    context.receiver.RefreshNpcAndPostArrived(*npc);

    NpcRecord* leader = registry.Find(FindSquadLeader(*npc), true);
    if (!leader)
        return;
    // A leader with control 0 is pulled onto the NPC's goal. Others keep their goal, and the
    // Formation task below is filed under that one. This must come before OwnTask, which reads
    // leader->goal.
    if (leader->control == 0 && leader->goal != npc->goal) {
        const std::scoped_lock world(lock);
        leader->goal = npc->goal;
        leader->task = CodeOf(NpcTask::Formation);
    }
    TaskRecord& led = OwnTask(*leader, lock, CodeOf(NpcTask::Formation), FormationCapacity, FormationPriority);
    {
        const std::scoped_lock world(lock);
        led.SetParam(TaskSlot::First, order.formation);
        leader->destination = leader->position;
    }
    if (leader->control == 1) {
        context.receiver.RefreshNpcAndPostArrived(*leader);
        return;
    }
    {
        // A full formation keeps its formation number in parameter 0: the NPC gets no slot.
        const std::scoped_lock world(lock);
        // The NPC takes the first slot that is empty or already its own. With slots 12, 0, 0, NPC
        // 15 takes the second, and a repeated order stops at that same slot.
        for (std::int32_t slot = TaskSlot::FirstMember; slot <= TaskSlot::LastMember; ++slot) {
            const std::int32_t held = led.GetParam(slot);
            if (held == npc->characterId || held == 0) {
                led.SetParam(slot, npc->characterId);
                break;
            }
        }
    }
    context.receiver.StartFormationCycle(leader->characterId, npc->characterId);
}

// A goal that belongs to a team, or is not Formations, stays: the task is cleared and chosen anew.
// A spoken formation goal is given up for priorGoal.
void AIController::LeaveFormation(NpcRecord& npc, const GoalRecord& goal)
{
    AIContext& context = *context_;
    std::recursive_mutex& lock = context.registry.WorldLock();
    if (goal.team != 0 || goal.code != CodeOf(NpcGoal::Formations)) {
        {
            const std::scoped_lock world(lock);
            npc.task = 0;
        }
        SetGoalTask(npc, false);
        return;
    }
    // The goal record may be removed by this call, so the goal reference must not be read after
    // it.
    DropSpokenGoal(npc, goal.id);
    {
        const std::scoped_lock world(lock);
        npc.goal = npc.priorGoal;
        npc.priorGoal = 0;
        npc.task = 0;
    }
    SetGoalTask(npc, false);
}

// A goal still shared stays in the table. Otherwise its removal and that of the tasks named by the
// NPC's list share one hold of the lock; the NPC's own list is only read.
void AIController::DropSpokenGoal(const NpcRecord& npc, std::int32_t goalId)
{
    AIContext& context = *context_;
    if (context.registry.GoalShared(goalId))
        return;
    const std::scoped_lock world(context.registry.WorldLock());
    for (const auto& [key, task] : npc.taskList.All())
        context.tasks.Remove(key.first, key.second);
    context.goals.Remove(goalId);
}

// A goalId of 0 means back to priorGoal, which is then used up. A named goal leaves priorGoal as
// it was.
void AIController::ChangeNpcGoal(const GoalTaskCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto [npc, goal] = ObedientNpc(context, order.npcId);
    if (!npc)
        return;
    // This is the last read of the old goal, as the call may remove its record.
    if (goal->team == 0)
        DropSpokenGoal(*npc, goal->id);
    const GoalRecord* next = context.goals.Find(order.goalId != 0 ? order.goalId : npc->priorGoal);
    if (!next)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        if (order.goalId == 0)
            npc->priorGoal = 0;
        npc->goal = next->id;
        npc->task = next->firstTask;
        // Path, bound marks and progress belong to the old goal. A moveProgress left over would be
        // served by DistanceTo as the distance to a new point, whereas 0 makes it measure again.
        npc->ClearPath();
        npc->flags &= ~(kFlagCovering | kFlagOverwatchBound);
        npc->moveProgress = 0;
    }
    PostOrder(npc->characterId, ReplanAfterGoalChange, npc->characterId);
}

// Candidates share the caller's room. An enemy is anyone of another team; a friend is a teammate
// with control 0. The nearest visible one is sent the order, with the caller's id as its sender.
void AIController::CallNearest(NpcRecord& npc, bool enemy)
{
    AIContext& context = *context_;
    const AiCallbackTable& game = context.Callbacks();
    float best = kUnsetCoordinate;
    std::int32_t chosen = 0;
    for (const auto& [id, record] : context.registry.Walk()) {
        if ((record->flags & NotCallable) != 0 || record->room != npc.room)
            continue;
        if (enemy ? record->teamId == npc.teamId : (record->teamId != npc.teamId || record->control != 0))
            continue;
        // The game gets the address of a copy, so nothing it writes there reaches the record.
        Vertex3 at = record->position;
        if (!game.checkVisible(context.Owner(), npc.characterId, id, &at, record->room, 1))
            continue;
        const float d = Distance(npc.position, record->position);
        // The range is the candidate's observation, not the caller's, and both tests are strict:
        // with an observation of 500 a candidate at exactly 500 is left out, and of two equally
        // near the first walked stays.
        if (d < static_cast<float>(record->observation) && d < best) {
            best = d;
            chosen = id;
        }
    }
    if (chosen == 0)
        return;
    AnnounceResponse(&npc, &npc, enemy ? CallEnemyResponse : CallFriendResponse, 1);
    PostOrder(chosen, enemy ? CodeOf(OrderCode::JoinEscape) : CodeOf(OrderCode::Release), npc.characterId);
}
