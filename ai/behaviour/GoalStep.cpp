// The goal step: a goal never acts itself; it is a set of tasks and a rule that rates them. Every
// message that concerns an NPC re-rates the tasks of its goal (the ratings are the priorities of the
// NPC's own task copies and stay there until the next rating), and the post-step switches the NPC
// to the best-rated task and runs it once.
#include "ai/behaviour/AIController.h"

#include "ai/runtime/AIContext.h"
#include "ai/runtime/AiCodes.h"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// What a rule reads, worked out before any rating is written: the inputs ask the registry and the
// game, and the ratings are then written in one section under the world lock.
struct StepInputs {
    // The type of the message that caused the step.
    std::int32_t message = 0;
    std::int32_t task = 0;
    std::uint32_t flags = 0;
    bool enemyAlert = false;
    bool objectiveReached = false;
    bool outsideRoom = false;
    bool overwatchAllowed = true;
    bool needsRally = false;
    bool needsRepair = false;

    bool InView() const { return (flags & kFlagInView) != 0; }
    bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
    bool MessageIs(std::initializer_list<NpcMessage> types) const
    {
        for (const NpcMessage type : types) {
            if (message == CodeOf(type))
                return true;
        }
        return false;
    }
};

// A task's new priority; none leaves it as it is.
using Rating = std::optional<std::int32_t>;
using RatingRule = Rating (*)(const StepInputs& in, const TaskRecord& task);

// The messages that tell of fire or of being seen.
constexpr auto MsgShotAt = NpcMessage::ShotAt;
constexpr auto MsgDamaged = NpcMessage::Damaged;
constexpr auto MsgSpotted = NpcMessage::Spotted;
constexpr auto MsgVisible = NpcMessage::PlayerVisible;

Rating RateFormations(const StepInputs& in, const TaskRecord& task)
{
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover: {
        const std::int32_t p = in.InView() && in.enemyAlert ? 8 : 7;
        return in.MessageIs({MsgShotAt}) ? 9 : p;
    }
    case NpcTask::Overwatch: {
        const std::int32_t p = in.enemyAlert && in.InView() ? 8 : 7;
        return in.overwatchAllowed ? p : 6;
    }
    case NpcTask::Formation:
        return in.enemyAlert ? 7 : 9;
    default:
        return std::nullopt;
    }
}

Rating RateInfiltrate(const StepInputs& in, const TaskRecord& task)
{
    const bool alerted = in.Has(kFlagAlert);
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover:
        return (in.InView() && in.enemyAlert) || in.objectiveReached ? 8 : 7;
    case NpcTask::MoveStealth: {
        std::int32_t p = 7;
        if (!in.InView())
            p = in.MessageIs({NpcMessage::Arrived}) && in.task == CodeOf(NpcTask::MoveStealth) ? 6 : 8;
        return alerted ? 6 : p;
    }
    case NpcTask::Overwatch: {
        std::int32_t p = 5;
        if (alerted)
            p = in.InView() || in.objectiveReached ? 6 : 8;
        return in.overwatchAllowed ? p : 1;
    }
    case NpcTask::Bounding: {
        const std::int32_t p = in.outsideRoom && !in.objectiveReached && !in.InView() && !alerted ? 8 : 5;
        return in.overwatchAllowed ? p : 1;
    }
    default:
        return std::nullopt;
    }
}

Rating RateEscort(const StepInputs& in, const TaskRecord& task)
{
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover:
        return in.InView() ? 9 : 8;
    case NpcTask::ShootMove:
        return 4;
    case NpcTask::Escort:
        return in.MessageIs({MsgSpotted, MsgShotAt, MsgDamaged, MsgVisible}) && !in.enemyAlert ? 7 : 9;
    default:
        return std::nullopt;
    }
}

Rating RateDelay(const StepInputs& in, const TaskRecord& task)
{
    const bool underFire = in.MessageIs({MsgShotAt});
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover: {
        const std::int32_t p = in.InView() && in.enemyAlert ? 8 : 7;
        return underFire ? 9 : p;
    }
    case NpcTask::HitRun:
    case NpcTask::Ambush: {
        if (underFire)
            return 6;
        if (in.InView())
            return std::nullopt;
        const std::int32_t alerted = task.code == CodeOf(NpcTask::HitRun) ? 8 : 6;
        return in.enemyAlert ? alerted : 7;
    }
    default:
        return std::nullopt;
    }
}

Rating RateCapture(const StepInputs& in, const TaskRecord& task)
{
    const bool hit = in.MessageIs({MsgDamaged, MsgShotAt});
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover:
        return hit ? 9 : (in.enemyAlert ? 7 : 6);
    case NpcTask::Capture:
        return hit ? 6 : 8;
    default:
        return std::nullopt;
    }
}

Rating RateEscape(const StepInputs& in, const TaskRecord& task)
{
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::RunAway:
        if (in.MessageIs({MsgShotAt, MsgDamaged}))
            return 9;
        return in.MessageIs({MsgSpotted, MsgVisible}) ? 8 : 7;
    case NpcTask::Flocking:
        return !in.Has(kFlagWaiting) && in.Has(kFlagCaptured) && task.GetParam(0) != 0 ? 9 : 4;
    case NpcTask::Avoid:
        if (in.MessageIs({MsgShotAt, MsgDamaged}))
            return 8;
        return in.MessageIs({MsgSpotted, MsgVisible, NpcMessage::Escorted}) ? 9 : 7;
    case NpcTask::WaitEscort:
        return !in.MessageIs({MsgSpotted, MsgShotAt, MsgDamaged, NpcMessage::Escorted}) && in.Has(kFlagWaiting) ? 8 : 6;
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
        return 5;
    default:
        return std::nullopt;
    }
}

Rating RateSelfPreserve(const StepInputs& in, const TaskRecord& task)
{
    const bool needsHelp = in.needsRepair || in.needsRally;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        if (!in.InView())
            return 7;
        if (!in.enemyAlert)
            return 8;
        return in.needsRepair && in.needsRally ? 8 : 9;
    case NpcTask::ShootCover: {
        const std::int32_t p = in.InView() && in.enemyAlert ? 8 : 7;
        return in.MessageIs({MsgDamaged}) ? 9 : p;
    }
    case NpcTask::RunAway:
    case NpcTask::Avoid: {
        if (needsHelp)
            return 7;
        const bool runs = task.code == CodeOf(NpcTask::RunAway);
        if (in.MessageIs({MsgShotAt, MsgDamaged}))
            return runs ? 9 : 8;
        if (in.MessageIs({MsgSpotted, MsgVisible}))
            return runs ? 8 : 9;
        return 7;
    }
    case NpcTask::Rally:
        if (in.needsRally && !in.MessageIs({MsgShotAt, MsgDamaged}))
            return in.InView() ? 8 : 9;
        return 6;
    case NpcTask::Repair:
        if (in.needsRepair)
            return in.InView() ? 9 : 8;
        return 6;
    default:
        return std::nullopt;
    }
}

// A goal code's rule and the inputs it asks for.
struct GoalRule {
    NpcGoal goal;
    RatingRule rate;
    bool enemyAlert;
    bool objective;
    bool needs;
};

// The goals whose rules are built here; the others keep the priorities their builders gave.
constexpr GoalRule GoalRules[] = {
    {NpcGoal::Formations, RateFormations, true, false, false},
    {NpcGoal::Infiltrate, RateInfiltrate, true, true, false},
    {NpcGoal::Escort, RateEscort, true, false, false},
    {NpcGoal::Delay, RateDelay, true, false, false},
    {NpcGoal::Capture, RateCapture, true, false, false},
    {NpcGoal::Escape, RateEscape, false, false, false},
    {NpcGoal::SelfPreserve, RateSelfPreserve, true, false, true},
};

const GoalRule* RuleForGoal(std::int32_t code)
{
    for (const GoalRule& rule : GoalRules) {
        if (CodeOf(rule.goal) == code)
            return &rule;
    }
    return nullptr;
}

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
    MessageReceiver& receiver = context.receiver;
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
    const GoalRule* rule = RuleForGoal(goal->code);
    // The rules rate by the message; a step without one (a training plan's) leaves them alone.
    if (!rule || !message)
        return;

    StepInputs in;
    in.message = message->GetType();
    in.task = npc.task;
    if (rule->enemyAlert)
        in.enemyAlert = receiver.IsAnyEnemyAlerted(npc);
    if (rule->objective) {
        Vertex3 point = kUnsetPoint;
        std::int32_t room = 0;
        in.objectiveReached = receiver.IsInObjectiveArea(npc, point, room);
    }
    if (rule->needs) {
        bool applies = false;
        receiver.CheckRallyNeed(npc, in.needsRally, applies);
        receiver.CheckRepairNeed(npc, in.needsRepair, applies);
    }
    in.outsideRoom = registry.PlaceOf(npc).room == receiver.outsideRoom;
    in.overwatchAllowed = receiver.allowOverwatch;
    // Read last: the alert test may have cleared the spotted flag.
    in.flags = npc.flags;

    std::vector<std::pair<TaskRecord*, std::int32_t>> ratings;
    for (const auto& [key, task] : npc.taskList.All()) {
        if (task->goalId != npc.goal)
            continue;
        if (const Rating priority = rule->rate(in, *task))
            ratings.emplace_back(task.get(), *priority);
    }
    // The game thread's reactions read these records under the lock.
    const std::scoped_lock world(registry.WorldLock());
    for (const auto& [task, priority] : ratings)
        task->priority = priority;
}

void AIController::PostStep(NpcRecord& npc)
{
    if ((npc.flags & kFlagDisabled) != 0)
        return;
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
    Replan(npc);
}
