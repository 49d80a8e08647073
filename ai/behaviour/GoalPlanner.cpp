/*
 * Turns a mission's objectives into goals with tasks, hands those goals to squads and later moves
 * a squad to a goal that nobody pursues any more. The steps work on the goal, task, objective and
 * NPC tables of the shared context. Creating the goals has to come first, because it writes into
 * the objectives the goal ids that the later steps read. Squads then get the goals at the ends of
 * chains, linking moves them back to where their chain starts, and only after that can starting
 * places be prepared, since NPCs are found there by the goal they hold.
 */
#include "ai/behaviour/GoalPlanner.h"

#include "ai/AIContext.h"
#include "ai/behaviour/TaskBuilders.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr std::uint8_t KindGoal = 4;
constexpr std::uint8_t KindRoute = 7;
constexpr std::uint8_t KindTask = 8;
constexpr std::int32_t StartArea = CodeOf(NpcGoal::MissionStartArea);

// The flags that keep an NPC from counting as a goal's member.
constexpr std::uint32_t MoraleFlags = kFlagPinned | kFlagPanic | kFlagBerserk;

// A set bit of kActiveMask takes the NPC out: it does not count as pursuing a goal, cannot give
// its squad away and is not moved with it.
bool IsExcluded(const NpcRecord& npc)
{
    return (npc.flags & kActiveMask) != 0;
}

// Sentries (classes 9 and 19) keep their posts: squad moves leave them out.
bool IsSentry(const NpcRecord& npc)
{
    return npc.classId == 9 || npc.classId == 19;
}

// Stricter than the test for a donor in ReinforceGoal: a pinned, panicking or berserk NPC does not
// keep its goal alive, yet its squad may still be picked and sent elsewhere.
bool IsActiveOn(const NpcRecord& npc, const GoalRecord& goal)
{
    return npc.goal == goal.id && npc.teamId == goal.team && (npc.flags & MoraleFlags) == 0 && !IsExcluded(npc);
}

struct CreatorRow {
    NpcGoal goal;
    NpcTask firstTask;
};

// Spoken orders start some goals otherwise than the mission file does.
constexpr CreatorRow TargetGoals[] = {
    {NpcGoal::SeekDestroy, NpcTask::Overwatch},
    {NpcGoal::Escort, NpcTask::Escort},
    {NpcGoal::Capture, NpcTask::Capture},
    {NpcGoal::Destroy, NpcTask::Overwatch},
};
constexpr CreatorRow AreaGoals[] = {
    {NpcGoal::Defend, NpcTask::Patrol},        {NpcGoal::DefendRooms, NpcTask::Patrol},
    {NpcGoal::Attack, NpcTask::Overwatch},     {NpcGoal::AttackRooms, NpcTask::Overwatch},
    {NpcGoal::Escape, NpcTask::WaitEscort},    {NpcGoal::EnterArea, NpcTask::Overwatch},
    {NpcGoal::EnterRooms, NpcTask::Overwatch},
};

// A code without a row gives 0, which the creating methods take as a refusal to build the goal.
template <std::size_t N> std::int32_t FirstTaskIn(const CreatorRow (&rows)[N], std::int32_t code)
{
    for (const CreatorRow& row : rows) {
        if (CodeOf(row.goal) == code)
            return CodeOf(row.firstTask);
    }
    return 0;
}

// Goals built by the general builder when they come from the mission file.
bool HasGoalBuilder(std::int32_t code)
{
    // Both tests are ranges over the numeric codes, so the order of NpcGoal matters: a goal
    // numbered between Defend and EnterArea is included without being named here.
    return (code >= CodeOf(NpcGoal::Defend) && code <= CodeOf(NpcGoal::EnterArea)) ||
        (code >= CodeOf(NpcGoal::AttackRooms) && code <= CodeOf(NpcGoal::EnterRooms));
}

// Goals linked to the goal, start areas left out, in id order.
std::vector<const GoalRecord*> Predecessors(const GoalTable& goals, std::int32_t goalId)
{
    // Links are stored forwards, from a goal to the one that follows it, so going back means
    // scanning the whole table. With goals 3 and 4 both linked to 5, the result for 5 is 3, then
    // 4.
    std::vector<const GoalRecord*> found;
    for (const auto& [id, goal] : goals.All()) {
        if (goal->linkedGoal == goalId && goal->code != StartArea)
            found.push_back(goal.get());
    }
    return found;
}

} // namespace

void GoalPlanner::ApplyObjectiveGoals()
{
    AIContext& context = *context_;
    const auto& objectives = context.objectives.All();
    for (const auto& objective : objectives) {
        if (objective->kind != KindGoal)
            continue;
        const std::int32_t id = context.goals.CreateGoal(objective->team, static_cast<std::uint8_t>(objective->code),
                                                         objective->goalId, objective->rank);
        // An id of 0 means no goal was made; the objective then keeps its old goal id and gets no
        // tasks.
        if (id == 0)
            continue;
        objective->goalId = id;
        if (objective->code == StartArea)
            BuildStartAreaTask(context.tasks, id, *objective);
        else if (HasGoalBuilder(objective->code))
            BuildTasksForGoal(context.goals, context.tasks, *objective, id);
        else if (objective->code == CodeOf(NpcGoal::Betrayal))
            BuildBetrayalTasks(context.tasks, id, *objective);
    }
    // A route names its goal objective by objective id in its low byte until now.
    for (const auto& route : objectives) {
        if (route->kind != KindRoute)
            continue;
        // A second pass, so that a route listed before its goal objective still finds the final
        // goal id. A goalId of 0x0103 looks up objective 3.
        if (const MissionObjective* goal = context.objectives.Find(static_cast<std::uint8_t>(route->goalId & 0xFF)))
            route->goalId = goal->goalId;
    }
    for (const auto& route : objectives) {
        if (route->kind != KindRoute)
            continue;
        TaskRecord* patrol = context.tasks.Find(route->goalId, CodeOf(NpcTask::Patrol));
        if (!patrol)
            continue;
        // Points already in the patrol are dropped, so the route replaces them. A second route for
        // the same goal starts over rather than adding to the first.
        patrol->usedCount = 0;
        // Up to six points: P1-P15 and, for the sixth, the three words after them.
        for (std::int32_t point = 0; point < 6; ++point) {
            // Point 1, for example, reads words 5, 6 and 7 and fills parameters 3, 4 and 5, after
            // which usedCount is 6. A point at (0, 0, 0) ends the route, and later words are not
            // read.
            const std::int32_t x = ObjectiveWord(*route, 2 + point * 3);
            const std::int32_t y = ObjectiveWord(*route, 3 + point * 3);
            const std::int32_t z = ObjectiveWord(*route, 4 + point * 3);
            if (x == 0 && y == 0 && z == 0)
                break;
            patrol->SetParam(point * 3, x);
            patrol->SetParam(point * 3 + 1, y);
            patrol->SetParam(point * 3 + 2, z);
            patrol->usedCount += 3;
        }
    }
}

// One call serves one squad. The first NPC of the team without a goal that is no sentry decides
// which; the result tells whether a further squad still waits. The objective needs a nonzero goal
// id, or the squad would go on counting as free.
bool GoalPlanner::AssignGoalToSquad(const MissionObjective& objective)
{
    AIContext& context = *context_;
    const GoalRecord* goal = context.goals.Find(objective.goalId);
    const std::int32_t firstTask = goal ? goal->firstTask : 0;
    bool chosen = false;
    std::uint8_t squad = 0;
    bool anotherLeft = false;
    for (const auto& [id, npc] : context.registry.Walk()) {
        if (npc->teamId != objective.team || npc->goal != 0 || IsSentry(*npc))
            continue;
        if (!chosen) {
            chosen = true;
            squad = npc->squadId;
        }
        if (npc->squadId == squad) {
            const std::scoped_lock hold(context.registry.WorldLock());
            npc->goal = objective.goalId;
            npc->task = firstTask;
        } else {
            anotherLeft = true;
        }
    }
    return anotherLeft;
}

void GoalPlanner::AssignTeamGoals()
{
    AIContext& context = *context_;
    // Each pass that reports a squad left gives at least one squad a goal, so passes are bounded
    // by the registry's size; the cap only guards that reasoning.
    const std::size_t maxPasses = context.registry.Size() + 1;
    // Squads are dealt out in turn over the unlinked goals. With squads 1, 2 and 3 and goals A and
    // B, the first pass gives A to 1 and B to 2, the second gives A to 3; nothing is left then,
    // and the loop ends.
    for (std::size_t pass = 0; pass < maxPasses; ++pass) {
        bool changed = false;
        for (const auto& objective : context.objectives.All()) {
            if (objective->kind != KindGoal || objective->linkedTo != 0 || objective->goalId == 0)
                continue;
            const std::int32_t code = objective->code;
            if (code == StartArea || code == CodeOf(NpcGoal::EnterArea) || code == CodeOf(NpcGoal::EnterRooms))
                continue;
            if (AssignGoalToSquad(*objective))
                changed = true;
        }
        if (!changed)
            return;
    }
}

void GoalPlanner::AssignLinkedGoals()
{
    AIContext& context = *context_;
    for (const auto& objective : context.objectives.All()) {
        // Objective ids are bytes: a link beyond them names no objective.
        if (objective->kind != KindGoal || objective->linkedTo <= 0 || objective->linkedTo > 255)
            continue;
        // The link names an objective, while goals are chained by goal id, so it is translated
        // through the goal id that ApplyObjectiveGoals stored in the linked objective.
        const MissionObjective* next = context.objectives.Find(static_cast<std::uint8_t>(objective->linkedTo));
        GoalRecord* goal = context.goals.Find(objective->goalId);
        if (next && goal)
            goal->linkedGoal = next->goalId;
    }
    for (const auto& [id, npc] : context.registry.Walk()) {
        // Needs the links set above. An NPC without a known goal gets 0 and is left alone. The
        // start is drawn anew for each NPC, so where several goals lead into one, members of a
        // squad may begin on different branches.
        const std::int32_t start = ChainStart(npc->goal);
        if (start == 0)
            continue;
        const GoalRecord* goal = context.goals.Find(start);
        const std::scoped_lock hold(context.registry.WorldLock());
        npc->goal = start;
        npc->task = goal ? goal->firstTask : 0;
    }
}

void GoalPlanner::PrepareGoals()
{
    for (const auto& objective : context_->objectives.All()) {
        // Start areas are passed over here because PrepareGoal reaches them through the objective
        // they are linked to.
        if (objective->kind == KindGoal && objective->code != StartArea)
            PrepareGoal(*objective);
    }
}

void GoalPlanner::RankTeamGoals(std::uint8_t team)
{
    GoalTable& goals = context_->goals;
    std::int32_t rank = 10000;
    bool ranked = false;
    for (const auto& [id, goal] : goals.All()) {
        if (goal->team != team || goal->code == StartArea || goal->rank == 0)
            continue;
        // The first rank found replaces the default of 10000, even when it is higher; from then on
        // the lowest one counts.
        rank = ranked ? std::min(rank, goal->rank) : goal->rank;
        ranked = true;
    }
    for (;;) {
        // Unranked goals go below the lowest rank, in id order: with ranks 300 and 500 present,
        // unranked goals 7 and 9 get 200 and 100. A rank that comes out as 0 still reads as
        // unranked, so the same goal is picked again and gets -100. Linked goals keep 0 and take
        // their rank from ChainMaxRank when it is needed.
        rank -= 100;
        // Ids from 32767 on are never picked.
        GoalRecord* lowest = nullptr;
        std::int32_t lowestId = 32767;
        for (const auto& [id, goal] : goals.All()) {
            if (goal->team == team && goal->rank == 0 && goal->linkedGoal == 0 && goal->code != StartArea &&
                id < lowestId) {
                lowest = goal.get();
                lowestId = id;
            }
        }
        if (!lowest)
            return;
        lowest->rank = rank;
    }
}

std::int32_t GoalPlanner::CreateBuiltGoal(std::uint8_t team, std::int32_t code, std::int32_t firstTask,
                                          const MissionObjective& objective)
{
    AIContext& context = *context_;
    const std::int32_t id = context.goals.NextFreeId();
    if (id == 0)
        return 0;
    auto goal = std::make_unique<GoalRecord>();
    goal->id = id;
    goal->team = team;
    goal->code = static_cast<std::uint8_t>(code);
    goal->rank = objective.rank;
    goal->firstTask = firstTask;
    // The goal must be in the table before its tasks are built, since the builder is given just
    // the table and the id. The pointer is empty after the move, hence the separate id.
    context.goals.Insert(std::move(goal));
    BuildTasksForGoal(context.goals, context.tasks, objective, id);
    return id;
}

std::int32_t GoalPlanner::CreateTargetGoal(std::int32_t code, const MissionObjective& objective)
{
    const std::int32_t firstTask = FirstTaskIn(TargetGoals, code);
    // The code argument selects the first task, but the goal is stored under the objective's code,
    // so the caller has to pass matching ones. The goal goes to team 0, whatever the objective's
    // team.
    return firstTask == 0 ? 0 : CreateBuiltGoal(0, objective.code, firstTask, objective);
}

std::int32_t GoalPlanner::CreateAreaGoal(std::int32_t code, const MissionObjective& objective)
{
    const std::int32_t firstTask = FirstTaskIn(AreaGoals, code);
    return firstTask == 0 ? 0 : CreateBuiltGoal(0, objective.code, firstTask, objective);
}

std::int32_t GoalPlanner::CreateEscortGoal(const MissionObjective& objective)
{
    return CreateBuiltGoal(objective.team, CodeOf(NpcGoal::Escort), CodeOf(NpcTask::Escort), objective);
}

std::int32_t GoalPlanner::FindGoalByCode(std::int32_t code) const
{
    // Teams are not compared; with several goals of this code the one with the lowest id is
    // returned.
    for (const auto& [id, goal] : context_->goals.All()) {
        if (goal->code == code)
            return id;
    }
    return 0;
}

TaskRecord* GoalPlanner::FindGoalWithTask(std::int32_t code, std::int32_t taskCode,
                                          const MissionObjective& objective) const
{
    for (const auto& [id, goal] : context_->goals.All()) {
        if (goal->code != code)
            continue;
        TaskRecord* task = context_->tasks.Find(id, taskCode);
        if (!task)
            continue;
        // Parameter 0 is compared with word 2, and so on: a capacity of 6 compares words 2 to 7,
        // one of 22 stops after word 20. Unused parameters are compared too, so leftovers in them
        // prevent a match.
        const std::int32_t compared = std::min(task->Capacity(), 19);
        bool same = true;
        for (std::int32_t i = 0; i < compared && same; ++i)
            same = task->GetParam(i) == ObjectiveWord(objective, 2 + i);
        if (same)
            return task;
    }
    return nullptr;
}

void GoalPlanner::AddLinkedTasks(std::int32_t goalId)
{
    for (const auto& objective : context_->objectives.All()) {
        if (objective->kind == KindTask && objective->goalId == goalId)
            AddObjectiveTask(context_->tasks, *objective);
    }
}

void GoalPlanner::AddObjectiveGoal(const MissionObjective& objective)
{
    context_->goals.AddGoal(objective.team, objective.goalId, static_cast<std::uint8_t>(objective.code),
                            objective.linkedTo);
}

// Walks back from the goal until nothing leads into it: with 3 linked to 5 and 5 to 8, the start
// for 8 is 3. A cycle returning to the goal gives the goal itself, and one that does not return
// ends at the step limit, wherever the walk then stands.
std::int32_t GoalPlanner::ChainStart(std::int32_t goalId)
{
    const GoalTable& goals = context_->goals;
    if (!goals.Find(goalId))
        return 0;
    std::int32_t current = goalId;
    for (std::int32_t step = 0; step < MaxChainSteps; ++step) {
        const std::vector<const GoalRecord*> before = Predecessors(goals, current);
        if (before.empty())
            break;
        std::size_t pick = 0;
        // The draw's upper bound is the last index, so three predecessors ask for 0 to 2. The
        // clamp below also catches a negative draw, which becomes a huge number in the cast.
        if (before.size() > 1)
            pick = static_cast<std::size_t>(context_->Draw(static_cast<std::int32_t>(before.size()) - 1));
        current = before[std::min(pick, before.size() - 1)]->id;
        if (current == goalId)
            break;
    }
    return current;
}

// Looks forward along the links, opposite to ChainStart. An unranked step leading to an unranked
// goal and then to one of rank 400 yields 400.
std::int32_t GoalPlanner::ChainMaxRank(std::int32_t goalId) const
{
    const GoalTable& goals = context_->goals;
    const GoalRecord* goal = goals.Find(goalId);
    if (!goal)
        return 0;
    std::int32_t best = goal->rank;
    // A cycle that does not come back to the start would run for ever: the steps are counted.
    for (std::int32_t step = 0; step < MaxChainSteps; ++step) {
        goal = goals.Find(goal->linkedGoal);
        if (!goal || goal->id == goalId)
            break;
        best = std::max(best, goal->rank);
    }
    return best;
}

// The goal itself comes first in the result, ahead of the goals leading to it. The pointers belong
// to the goal table and hold as long as their goals stay in it.
std::vector<const GoalRecord*> GoalPlanner::ChainGoals(std::int32_t goalId) const
{
    std::vector<const GoalRecord*> chain;
    const GoalRecord* goal = context_->goals.Find(goalId);
    if (!goal)
        return chain;
    // Depth-first through the predecessors, each branch in turn, at most 26 steps deep; a goal
    // met twice (a cycle) is not walked again.
    std::set<std::int32_t> seen{goalId};
    struct Step {
        const GoalRecord* goal;
        std::int32_t depth;
    };
    std::vector<Step> pending{{goal, 0}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        chain.push_back(step.goal);
        if (step.depth >= MaxChainSteps)
            continue;
        const std::vector<const GoalRecord*> before = Predecessors(context_->goals, step.goal->id);
        // Pushed in reverse so that the lowest id is popped first. With 3 and 5 linked to 8, and 2
        // linked to 3, the order is 8, 3, 2, 5. Marking a goal when it is pushed keeps it from
        // waiting in the stack twice.
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (seen.insert((*it)->id).second)
                pending.push_back({*it, step.depth + 1});
        }
    }
    return chain;
}

// Nothing happens while the goal or one leading to it still has an active member. That includes
// the given NPC, so its flags must already take it out of the count when this is called.
void GoalPlanner::ReinforceGoal(const NpcRecord& npc)
{
    AIContext& context = *context_;
    const GoalRecord* lost = context.goals.Find(npc.goal);
    if (!lost || lost->code == CodeOf(NpcGoal::SelfPreserve))
        return;
    const std::vector<NpcRegistry::Entry> everyone = context.registry.Walk();
    const std::uint8_t team = lost->team;
    const auto anyActiveOn = [&](const std::vector<const GoalRecord*>& chain) {
        for (const GoalRecord* goal : chain) {
            for (const auto& [id, member] : everyone) {
                if (member->teamId == team && IsActiveOn(*member, *goal))
                    return true;
            }
        }
        return false;
    };
    // Still pursued, on the goal or on the way to it.
    if (anyActiveOn(ChainGoals(lost->id)))
        return;

    // A goal without a rank of its own borrows the highest rank further along its chain, so an
    // early step weighs as much as the goal it serves.
    const auto rankOf = [&](const GoalRecord& goal) {
        return goal.rank != 0 ? goal.rank : ChainMaxRank(goal.linkedGoal);
    };
    const std::int32_t rank = rankOf(*lost);
    if (rank == 0)
        return;
    const NpcRecord* donor = nullptr;
    for (const auto& [id, goal] : context.goals.All()) {
        if (goal->team != team || goal->code == StartArea)
            continue;
        const std::int32_t candidateRank = rankOf(*goal);
        // Squads come from goals of equal or lower rank: for a lost goal of 300, one of 200 or 300
        // may give, one of 500 may not. The lost goal needs no test of its own, since its chain
        // was just found to have nobody active.
        if (candidateRank == 0 || candidateRank > rank)
            continue;
        const std::vector<const GoalRecord*> chain = ChainGoals(goal->id);
        if (!anyActiveOn(chain))
            continue;
        // The chain begins with the goal itself, so its own members are preferred to those still
        // on an earlier step. The first goal that passes the tests above ends the search, whether
        // or not it yields a donor.
        for (const GoalRecord* step : chain) {
            for (const auto& [memberId, member] : everyone) {
                if (member->teamId == team && member->goal == step->id && !IsExcluded(*member) && !IsSentry(*member)) {
                    donor = member;
                    break;
                }
            }
            if (donor)
                break;
        }
        break;
    }
    if (!donor)
        return;

    const std::uint8_t squad = donor->squadId;
    for (const auto& [id, member] : everyone) {
        // The whole squad follows the donor, including members holding other goals, which keeps it
        // together.
        if (member->teamId != team || member->squadId != squad || IsExcluded(*member) || IsSentry(*member))
            continue;
        {
            // Goal, task and path change under one lock, so that no other holder of it meets the
            // new goal with the old path.
            const std::scoped_lock hold(context.registry.WorldLock());
            member->goal = lost->id;
            member->task = lost->firstTask;
            member->ClearPath();
        }
        AiMessagePtr order =
            MakeAiMessage<CallCmdMessage>(0, member->characterId, CodeOf(OrderCode::Replan), member->characterId);
        // The order is compared with those waiting, so a member is not told twice to replan.
        if (!context.queue.HasEquivalent(*order))
            context.queue.Push(std::move(order));
    }
}
