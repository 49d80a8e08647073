// Extends AIController.
// The goal step: a goal never acts itself; it is a set of tasks and a rule that rates them. Every
// message that concerns an NPC re-rates the tasks of its goal (the ratings are the priorities of the
// NPC's own task copies and stay there until the next rating), and the post-step switches the NPC
// to the best-rated task and runs it once.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool IsCoverTask(std::int32_t code)
{
    return code == CodeOf(NpcTask::MoveCover) || code == CodeOf(NpcTask::ShootCover);
}

// The NPC forgets its path and stays where it stands. Called under the world lock.
void PinToPosition(NpcRecord& npc)
{
    npc.ClearPath();
    npc.destination = npc.position;
    npc.destinationRoom = npc.room;
}

} // namespace

void AIController::StepGoal(NpcRecord& npc, const CAIMessage* message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    if ((npc.flags & kFlagDisabled) != 0)
        return;
    // A sight change has set the flag itself.
    if (message && message->GetType() != CodeOf(NpcMessage::PlayerVisible)) {
        const bool inView = context.pathSearches[0].IsPointExposed(&npc, registry.PlaceOf(npc).position);
        if (inView != ((npc.flags & kFlagInView) != 0)) {
            const std::scoped_lock world(registry.WorldLock());
            npc.flags ^= kFlagInView;
        }
    }
    const GoalRecord* goal = context.goals.Find(npc.goal);
    if (!goal)
        return;
    if (goal->code == CodeOf(NpcGoal::Training)) {
        RateTraining(npc, message);
        return;
    }
    // The other rules rate by the message; a step without one (a training mission's plan steps
    // every NPC) leaves their ratings alone.
    if (!message)
        return;
    const std::optional<RatingInputs> in = GatherRatingInputs(npc, goal->code);
    if (!in)
        return;
    const std::int32_t type = message->GetType();
    std::vector<std::pair<TaskRecord*, std::int32_t>> ratings;
    for (const auto& [key, task] : npc.taskList.All()) {
        if (task->goalId != npc.goal)
            continue;
        const std::int32_t priority = RateTask(goal->code, *in, type, *task);
        if (priority != task->priority)
            ratings.emplace_back(task.get(), priority);
    }
    if (ratings.empty())
        return;
    // The game thread's reactions read these records under the lock.
    const std::scoped_lock world(registry.WorldLock());
    for (const auto& [task, priority] : ratings)
        task->priority = priority;
}

void AIController::PostStep(NpcRecord& npc)
{
    if ((npc.flags & kFlagDisabled) != 0)
        return;
    if (npc.holdsCover) {
        HoldOrderedCover(npc);
        return;
    }
    const TaskRecord* chosen = nullptr;
    for (const auto& [key, task] : npc.taskList.All()) {
        if (task->goalId != npc.goal || task->priority <= 0)
            continue;
        // Ties go to the lower mode and, at equal modes, to the later record (the higher code).
        if (!chosen || task->priority > chosen->priority ||
            (task->priority == chosen->priority && task->mode <= chosen->mode))
            chosen = task.get();
    }
    if (!chosen) {
        Replan(npc);
        return;
    }

    std::recursive_mutex& lock = context_->registry.WorldLock();
    const std::int32_t old = npc.task;
    const std::int32_t next = chosen->code;
    constexpr std::int32_t Overwatch = CodeOf(NpcTask::Overwatch);
    constexpr std::int32_t Bounding = CodeOf(NpcTask::Bounding);
    constexpr std::int32_t Formation = CodeOf(NpcTask::Formation);
    bool rolesCleared = false;
    if (old == Bounding && next != Bounding) {
        {
            const std::scoped_lock world(lock);
            npc.flags &= ~(kFlagBoundingTurn | kFlagBoundingMover);
        }
        RefreshTaskSquadmates(npc);
    }
    if (next == Overwatch && old != Overwatch) {
        {
            const std::scoped_lock world(lock);
            npc.flags &= ~(kFlagCovering | kFlagOverwatchBound);
        }
        ClearSquadRoleMarks(npc);
        rolesCleared = true;
    }
    if ((old == Overwatch || old == CodeOf(NpcTask::Capture)) && next != Overwatch) {
        {
            const std::scoped_lock world(lock);
            if (IsCoverTask(next))
                PinToPosition(npc);
            npc.task = next;
        }
        ClearSquadRoleMarks(npc);
        rolesCleared = true;
    } else {
        const std::scoped_lock world(lock);
        if (!IsCoverTask(old) && IsCoverTask(next))
            PinToPosition(npc);
        else if (next == CodeOf(NpcTask::WaitEscort))
            npc.flags |= kFlagWaiting;
        npc.task = next;
    }
    if (next == Formation && old != Formation) {
        if (!rolesCleared)
            ClearSquadRoleMarks(npc);
        SyncSquadTask(npc);
    }
    if (npc.task != old && !npc.path.empty()) {
        const std::scoped_lock world(lock);
        PinToPosition(npc);
    }
    if (npc.task != old)
        context_->Log().Task(context_->GameClock(), npc.characterId, npc.task);
    Replan(npc);
}
