// Extends AIController.
// The task runner: an NPC's goal becomes its own copies of the goal's tasks, and its current task
// one step of behaviour. It keeps no state of its own; the record and its task parameters are the
// behaviours' memory between steps.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

// Tested as a mask: either flag alone is enough to leave an NPC out.
constexpr std::uint32_t NotActive = kFlagDisabled | kFlagNotInGame;
// The two sides; the targets of a destroy goal without one join the other.
constexpr std::uint8_t SideA = 50;
constexpr std::uint8_t SideB = 100;
// Training tasks below this priority are not carried out.
constexpr std::int32_t TrainingPriority = 9;

bool IsDisabled(const NpcRecord& npc)
{
    return (npc.flags & kFlagDisabled) != 0;
}

// The later passes of PlanMission use this test. It accepts the null records a walk may yield, and
// it leaves out NPCs without a team, which got no task list in the first pass.
bool IsPlanned(const NpcRecord* npc)
{
    return npc && (npc->flags & NotActive) == 0 && npc->teamId != 0;
}

} // namespace

// Removes active NPCs that have no character, one per round. As many rounds as there were records
// at the start are enough even if each must go: with 5 records and 2 to remove, two rounds erase
// and the other three find nothing.
void AIController::PurgeUnplacedNpcs()
{
    NpcRegistry& registry = context_->registry;
    const std::size_t rounds = registry.Size();
    for (std::size_t round = 0; round < rounds; ++round) {
        for (const auto& [id, npc] : registry.Walk()) {
            if (npc && (npc->flags & NotActive) == 0 && npc->characterId < 0) {
                // Erase hands the record back: it is destroyed here.
                registry.Erase(id);
                // The walk is left right after the erase and the next round starts a new one, so
                // no iteration goes on over a changed registry.
                break;
            }
        }
    }
}

// Works in passes whose order matters: first each NPC on a team gets its task list, then a
// training mission runs one goal step, then Replan carries out the first tasks. Teams for destroy
// targets come last, so a target that joins a side here was not planned in this call.
void AIController::PlanMission()
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;

    bool training = false;
    for (const auto& [id, npc] : registry.Walk()) {
        if (!npc || (npc->flags & NotActive) != 0)
            continue;
        if (npc->characterId < 0) {
            const std::scoped_lock world(registry.WorldLock());
            // The flag keeps the NPC out of the passes below, and out of PurgeUnplacedNpcs as
            // well, which looks at active records only.
            npc->flags |= kFlagDisabled;
            continue;
        }
        // Must be read before SetGoalTask, which can move npc->goal down to a sub-goal with
        // another code. It also comes before the team test, so an NPC without a team can mark the
        // mission as training.
        if (const GoalRecord* goal = context.goals.Find(npc->goal); goal && goal->code == CodeOf(NpcGoal::Training))
            training = true;
        if (npc->teamId != 0)
            SetGoalTask(*npc, true);
    }

    // One training goal is enough: the step then runs for the planned NPCs whatever their own
    // goals are. It gets a null message, as no event caused it.
    if (training && goalStep) {
        for (const auto& [id, npc] : registry.Walk()) {
            if (IsPlanned(npc))
                goalStep(*npc, nullptr);
        }
    }

    for (const auto& [id, npc] : registry.Walk()) {
        if (IsPlanned(npc))
            Replan(*npc);
    }

    for (const auto& [key, task] : context.tasks.All()) {
        if (task->code != CodeOf(NpcTask::Targets))
            continue;
        const GoalRecord* goal = context.goals.Find(task->goalId);
        if (!goal || goal->code != CodeOf(NpcGoal::Destroy) || goal->team == 0)
            continue;
        // Team 50 gives 100; any other non-zero team, 100 included, gives 50.
        const std::uint8_t side = goal->team == SideA ? SideB : SideA;
        for (std::int32_t i = 0; i < task->usedCount; ++i) {
            const std::int32_t object = task->GetParam(i);
            if (object == 0)
                continue;
            NpcRecord* target = registry.FindByObjectNumber(object);
            // A team already set is kept, so if two destroy goals name the same object, the task
            // walked first decides its side.
            if (target && target->teamId == 0) {
                const std::scoped_lock world(registry.WorldLock());
                target->teamId = side;
            }
        }
    }
}

// Rebuilds the NPC's task list for its goal. With descend it first follows the last sub-goal of
// each goal down to one without sub-goals and makes that the NPC's goal: if A lists B and C, and C
// lists none, the NPC ends on C. The world lock is taken in short stretches around the writes; it
// is recursive, so a caller may already hold it.
void AIController::SetGoalTask(NpcRecord& npc, bool descend)
{
    AIContext& context = *context_;
    std::recursive_mutex& lock = context.registry.WorldLock();
    if (IsDisabled(npc))
        return;
    {
        const std::scoped_lock world(lock);
        // Cleared before the goal is looked up, so an NPC whose goal is missing ends with an empty
        // list and the dispatchers find nothing to run.
        npc.taskList.Clear();
    }
    const GoalRecord* goal = context.goals.Find(npc.goal);
    if (!goal)
        return;
    if (descend) {
        // Sub-goal lists could name each other in a ring: no chain is longer than the table.
        std::size_t steps = context.goals.Size();
        // The step count ends a ring: with A and B naming each other in a table of two, the NPC
        // goes from A to B, back to A, and stops there.
        while (!goal->subGoals.empty() && steps-- > 0) {
            const std::int32_t next = goal->subGoals.back();
            {
                const std::scoped_lock world(lock);
                npc.goal = next;
            }
            goal = context.goals.Find(next);
            if (!goal)
                return;
        }
    }
    {
        const std::scoped_lock world(lock);
        npc.ClearRoute();
        npc.ClearPath();
        // A task already chosen is kept. If the new goal has no such task, DispatchTask finds no
        // record and does nothing.
        if (npc.task == 0)
            npc.task = goal->firstTask;
    }
    const std::int32_t goalId = goal->id;
    for (const auto& [key, task] : context.tasks.All()) {
        if (task->goalId != goalId)
            continue;
        // Behaviours write their progress into the parameters. A copy keeps that with this NPC and
        // leaves the shared record as the pattern for others with the same goal.
        auto copy = std::make_unique<TaskRecord>(*task);
        const std::scoped_lock world(lock);
        npc.taskList.Insert(std::move(copy));
    }
}

// Carries out one step of the current task. It does not fill the task list, so SetGoalTask must
// have run for this goal first.
void AIController::Replan(NpcRecord& npc)
{
    if (IsDisabled(npc))
        return;
    GoalRecord* goal = context_->goals.Find(npc.goal);
    if (!goal)
        return;
    // Training goals leave before the fallback to the first task, so here npc.task is used as it
    // stands.
    if (goal->code == CodeOf(NpcGoal::Training)) {
        DispatchTrainingTask(npc, *goal);
        return;
    }
    if (npc.task == 0) {
        const std::scoped_lock world(context_->registry.WorldLock());
        npc.task = goal->firstTask;
    }
    DispatchTask(npc, *goal);
}

// Sends the task on by its code. Movement and combat tasks pass through RunTask, which refreshes
// the NPC and checks its condition; StandShoot and ChangeTeam go straight to their routines
// without those checks.
void AIController::DispatchTask(NpcRecord& npc, GoalRecord& goal)
{
    if (IsDisabled(npc))
        return;
    // Points into the NPC's own list, so what a routine writes to the record is still there at the
    // next step.
    TaskRecord* task = npc.taskList.Find(goal.id, npc.task);
    if (!task)
        return;
    switch (static_cast<NpcTask>(task->code)) {
    case NpcTask::MoveCover:
    case NpcTask::ShootCover:
    case NpcTask::ShootMove:
    case NpcTask::CircleStrafe:
    case NpcTask::MoveStealth:
    case NpcTask::HitRun:
    // Delay goals rate ambushes, and the behaviour table has one: it runs like hit-and-run.
    case NpcTask::Ambush:
    case NpcTask::RunAway:
    case NpcTask::Flocking:
    case NpcTask::Overwatch:
    case NpcTask::Pursue:
    case NpcTask::Avoid:
    case NpcTask::Patrol:
    case NpcTask::Escort:
    case NpcTask::Formation:
    case NpcTask::Rally:
    case NpcTask::Repair:
    case NpcTask::Support:
    case NpcTask::Capture:
    case NpcTask::Recharge:
    case NpcTask::Reload:
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
    case NpcTask::Bounding:
        RunTask(npc, goal, *task);
        return;
    case NpcTask::StandShoot:
        RunRoutine(Routine::StandAndShoot, npc, goal, *task);
        return;
    case NpcTask::WaitEscort:
        // Testing the flag first spares taking the lock at each further step of waiting.
        if ((npc.flags & kFlagWaiting) == 0) {
            const std::scoped_lock world(context_->registry.WorldLock());
            npc.flags |= kFlagWaiting;
        }
        return;
    case NpcTask::ChangeTeam:
        RunRoutine(Routine::ChangeTeam, npc, goal, *task);
        return;
    // Objectives, Targets, Search, Use and Pickup records, among others, end here: they have no
    // step of their own.
    default:
        return;
    }
}

// Accepts fewer tasks than DispatchTask and treats some differently: ShootCover becomes a shot at
// listed targets instead of the cover routine. Patrol, Pursue and the other codes not named do
// nothing in training.
void AIController::DispatchTrainingTask(NpcRecord& npc, GoalRecord& goal)
{
    if (IsDisabled(npc))
        return;
    TaskRecord* task = npc.taskList.Find(npc.goal, npc.task);
    if (!task)
        return;
    switch (static_cast<NpcTask>(task->code)) {
    case NpcTask::ShootCover:
        TrainingShot(npc, *task);
        return;
    case NpcTask::StandShoot:
        RunRoutine(Routine::StandAndShoot, npc, goal, *task);
        return;
    case NpcTask::MoveStealth:
    case NpcTask::Overwatch:
    case NpcTask::Capture:
    case NpcTask::Recharge:
    case NpcTask::Reload:
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
        RunTask(npc, goal, *task);
        return;
    case NpcTask::Order:
        RunRoutine(Routine::OrderTask, npc, goal, *task);
        return;
    case NpcTask::Unload:
        TrainingRepairRequest(npc, *task);
        return;
    default:
        // Salute and the rest: nothing.
        return;
    }
}

// Shoots at the first listed target still in the registry, one per step. With targets 12 and 15
// and 12 gone, it shoots at 15; once both are gone, the trigger count is set to the number needed.
// An empty list sets it at once.
void AIController::TrainingShot(NpcRecord& npc, TaskRecord& task)
{
    if (task.priority < TrainingPriority)
        return;
    NpcRegistry& registry = context_->registry;
    for (std::int32_t i = TaskSlot::FirstShotTarget; i <= TaskSlot::LastShotTarget; ++i) {
        const std::int32_t object = task.GetParam(i);
        // A zero ends the list, while a number that finds no NPC is only passed over.
        if (object == 0)
            break;
        if (const NpcRecord* target = registry.FindByObjectNumber(object)) {
            context_->receiver.TryShootAt(npc, *target);
            return;
        }
    }
    const std::scoped_lock world(registry.WorldLock());
    task.SetParam(TaskSlot::TriggerCount, task.GetParam(TaskSlot::TriggersNeeded));
}

void AIController::TrainingRepairRequest(const NpcRecord& npc, const TaskRecord& task)
{
    if (task.priority < TrainingPriority)
        return;
    AIMessageQueue& queue = context_->queue;
    auto request = MakeAiMessage<RepairCmdMessage>(0, npc.characterId, npc.characterId);
    // The task can be dispatched again before its request is handled; the test keeps equal
    // requests from piling up in the queue.
    if (!queue.HasEquivalent(*request))
        queue.Push(std::move(request));
}

// The steps before a behaviour, in a fixed order: a dead NPC does nothing, a pinned one goes
// prone, the record is refreshed from the character, and panic or berserk replaces the task's own
// routine. Panic is tested first and wins when both flags are set.
void AIController::RunTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    if (at.health == 0)
        return;
    if ((npc.flags & kFlagPinned) != 0) {
        // Sent only when the NPC is not prone yet, so the order is not repeated at each step.
        if (at.stance != CodeOf(NpcStance::Prone))
            context.receiver.SendStance(npc, CodeOf(NpcStance::Prone));
        // Self-preserve goals go on while pinned; for other goals the step ends here.
        if (goal.code != CodeOf(NpcGoal::SelfPreserve))
            return;
    }
    {
        // Without a snapshot the step is dropped, so no routine works from an old position. The
        // lock is released with this block, before the routine runs.
        const ObjInfoPtr info = context.receiver.CharacterSnapshot(npc.characterId);
        if (!info)
            return;
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(context.registry.WorldLock());
        // The type test makes the cast below valid. Other kinds keep their old move state and
        // stance but still get room and position.
        if (info->GetType() == TroopObjInfo::Kind) {
            const CharacterInfo& character = static_cast<const TroopObjInfo&>(*info).character;
            npc.moveState = character.moveCode;
            npc.stance = character.stance;
        }
        npc.room = info->mover.room;
        npc.position = position;
    }
    if ((npc.flags & kFlagPanic) != 0) {
        RunRoutine(Routine::Panic, npc, goal, task);
        return;
    }
    if ((npc.flags & kFlagBerserk) != 0) {
        RunRoutine(Routine::Berserk, npc, goal, task);
        return;
    }
    RunRoutine(BehaviourFor(task.code), npc, goal, task);
}

// Several codes share one routine, which can tell them apart by the record's code.
Routine AIController::BehaviourFor(std::int32_t taskCode)
{
    switch (static_cast<NpcTask>(taskCode)) {
    case NpcTask::Formation:
        return Routine::Formation;
    case NpcTask::Overwatch:
        return Routine::Overwatch;
    case NpcTask::Escort:
        return Routine::Escort;
    case NpcTask::ShootCover:
    case NpcTask::ShootMove:
        return Routine::ShootFromCover;
    case NpcTask::CircleStrafe:
        return Routine::CircleStrafe;
    case NpcTask::Patrol:
        return Routine::Patrol;
    case NpcTask::Pursue:
        return Routine::Pursue;
    case NpcTask::Capture:
        return Routine::Capture;
    case NpcTask::MoveStealth:
    case NpcTask::Avoid:
        return Routine::StealthMove;
    case NpcTask::HitRun:
    case NpcTask::Ambush:
        return Routine::HitAndRun;
    case NpcTask::MoveCover:
    case NpcTask::RunAway:
        return Routine::MoveToCover;
    case NpcTask::Flocking:
        return Routine::Flocking;
    case NpcTask::Rally:
    case NpcTask::Repair:
    case NpcTask::Support:
    case NpcTask::Recharge:
    case NpcTask::Reload:
        return Routine::Support;
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
        return Routine::MoveWithStance;
    case NpcTask::Bounding:
        return Routine::Bounding;
    default:
        // Count names no behaviour and FillRoutines sets none for it, so RunRoutine passes over
        // it.
        return Routine::Count;
    }
}

// A routine out of range or not set is skipped, so a task without a behaviour costs nothing but
// the step.
void AIController::RunRoutine(Routine routine, NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    const auto index = static_cast<std::size_t>(routine);
    if (index < routines_.size() && routines_[index])
        routines_[index](npc, goal, task);
}

// Replaces what was there. An empty behaviour switches the routine off, and a routine out of range
// is ignored.
void AIController::SetRoutine(Routine routine, Behaviour behaviour)
{
    const auto index = static_cast<std::size_t>(routine);
    if (index < routines_.size())
        routines_[index] = std::move(behaviour);
}

bool AIController::HasRoutine(Routine routine) const
{
    const auto index = static_cast<std::size_t>(routine);
    return index < routines_.size() && static_cast<bool>(routines_[index]);
}

// Connects the routines to this controller's own methods. The functions hold this, so they must
// not be used after the controller is gone, and a copy of them would still act on this one.
void AIController::FillRoutines()
{
    using Member = void (AIController::*)(NpcRecord&, GoalRecord&, TaskRecord&);
    const std::pair<Routine, Member> built[] = {
        {Routine::StandAndShoot, &AIController::StandAndShootTask},
        {Routine::Panic, &AIController::PanicBehaviour},
        {Routine::Berserk, &AIController::BerserkBehaviour},
        {Routine::MoveWithStance, &AIController::MoveWithStanceBehaviour},
        {Routine::HitAndRun, &AIController::HitAndRunBehaviour},
        {Routine::ShootFromCover, &AIController::RunShootCover},
        {Routine::StealthMove, &AIController::RunStealthMove},
        {Routine::Pursue, &AIController::RunPursue},
        {Routine::Formation, &AIController::RunFormationTask},
        {Routine::MoveToCover, &AIController::RunMoveCover},
        {Routine::Escort, &AIController::RunEscortTask},
        {Routine::Patrol, &AIController::RunPatrolTask},
        {Routine::CircleStrafe, &AIController::RunCircleStrafe},
        {Routine::Overwatch, &AIController::RunOverwatchTask},
        {Routine::Bounding, &AIController::RunBounding},
        {Routine::OrderTask, &AIController::RunOrderTask},
        {Routine::ChangeTeam, &AIController::RunChangeTeam},
        {Routine::Support, &AIController::RunSquadHelp},
        {Routine::Capture, &AIController::RunCapture},
        {Routine::Flocking, &AIController::RunFlocking},
    };
    // Also drops whatever SetRoutine put in, so replacements must be set after this call.
    routines_ = {};
    for (const auto& entry : built) {
        // The member pointer is captured by value, because the built table ends with this call.
        const Member member = entry.second;
        routines_[static_cast<std::size_t>(entry.first)] =
            [this, member](NpcRecord& npc, GoalRecord& goal, TaskRecord& task) { (this->*member)(npc, goal, task); };
    }
    // PostStep follows each goal step, whether it comes from a message or from PlanMission with
    // null.
    goalStep = [this](NpcRecord& npc, const CAIMessage* message) {
        StepGoal(npc, message);
        PostStep(npc);
    };
}
