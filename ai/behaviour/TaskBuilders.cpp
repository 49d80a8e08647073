/*
 * Turns goals and mission objectives into task records in a TaskMap. BuildTasksForGoal picks a row
 * of the Builders table by the goal's code, inserts the parameter task filled from the objective,
 * then the row's fixed lists and, where the row asks for them, the support tasks. The remaining
 * builders do without that table and insert one list or a record made by hand. The map is the only
 * state changed, and what is inserted first under a key wins. Code that must reach the stored
 * record therefore looks it up again after the insert.
 */
#include "ai/behaviour/TaskBuilders.h"

#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/TaskMap.h"

#include <algorithm>
#include <memory>
#include <span>

namespace {

using T = NpcTask;

// A parameter that a list row sets by itself; index is the parameter number handed to SetParam.
struct Preset {
    std::int32_t index;
    std::int32_t value;
};

// One task of a goal's list: code (count/capacity) priority/mode and its preset parameters.
struct TaskSpec {
    NpcTask code;
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t priority;
    std::int32_t mode;
    // Rows without presets leave this out. The span only points at the arrays below, which last
    // for the whole program, so a row must not be given a temporary array.
    std::span<const Preset> presets = {};
};

constexpr Preset Wedge[] = {{0, 5}};
constexpr Preset Column[] = {{0, 6}};
// Params 0-2 are the one triple behind the row's count of 3; 18 is where FillFrom puts the room.
constexpr Preset FormationObjectives[] = {{0, 32767}, {1, 32767}, {2, 32767}, {18, 1}};

constexpr TaskSpec DefendList[] = {
    {T::Patrol, 0, 20, 8, 1},   {T::CircleStrafe, 1, 1, 5, 1}, {T::Pursue, 1, 1, 7, 4},
    {T::MoveCover, 0, 0, 7, 3}, {T::ShootCover, 0, 0, 7, 2},   {T::Formation, 4, 4, 4, 1, Wedge},
};
constexpr TaskSpec AttackList[] = {
    {T::ShootCover, 0, 0, 8, 1},  {T::CircleStrafe, 1, 1, 6, 1}, {T::Overwatch, 0, 0, 7, 2},
    {T::Bounding, 0, 0, 6, 1},    {T::Pursue, 1, 1, 7, 2},       {T::MoveCrouch, 20, 20, 5, 1},
    {T::MoveCrawl, 20, 20, 5, 1}, {T::MoveRun, 20, 20, 5, 1},    {T::Formation, 4, 4, 4, 1, Wedge},
};
// Also the second list of the get-item and capture goals, so a change here reaches three goals.
constexpr TaskSpec SeekDestroyList[] = {
    {T::Overwatch, 0, 0, 8, 2},   {T::Bounding, 0, 0, 6, 1},     {T::MoveCover, 0, 0, 7, 1},
    {T::Pursue, 1, 1, 7, 2},      {T::ShootCover, 0, 0, 6, 1},   {T::MoveCrouch, 20, 20, 5, 1},
    {T::MoveCrawl, 20, 20, 5, 1}, {T::CircleStrafe, 1, 1, 5, 2},
};
constexpr TaskSpec GetItemList[] = {{T::Pickup, 3, 3, 8, 1}};
// Its SHOOTCOVER comes before the seek-and-destroy list's, which therefore adds none.
constexpr TaskSpec CaptureList[] = {{T::Capture, 2, 2, 8, 1}, {T::ShootCover, 0, 0, 6, 1}};
constexpr TaskSpec InfiltrateList[] = {
    {T::MoveStealth, 0, 0, 7, 1}, {T::Overwatch, 0, 0, 7, 2}, {T::Bounding, 0, 0, 6, 1},
    {T::ShootCover, 0, 0, 8, 1},  {T::MoveCover, 0, 0, 6, 2}, {T::MoveCrouch, 20, 20, 5, 1},
    {T::MoveCrawl, 20, 20, 5, 1}, {T::MoveRun, 20, 20, 5, 1},
};
constexpr TaskSpec EnterAreaList[] = {
    {T::Overwatch, 0, 0, 8, 2},   {T::Bounding, 0, 0, 6, 1},   {T::CircleStrafe, 1, 1, 5, 2},
    {T::MoveCover, 0, 0, 6, 1},   {T::ShootCover, 0, 0, 8, 1}, {T::MoveCrouch, 20, 20, 5, 1},
    {T::MoveCrawl, 20, 20, 5, 1}, {T::MoveRun, 20, 20, 5, 1},  {T::Formation, 4, 4, 4, 1, Column},
};
constexpr TaskSpec SelfPreserveList[] = {
    {T::RunAway, 0, 0, 7, 2},   {T::Avoid, 0, 0, 7, 1},     {T::MoveCrouch, 20, 20, 5, 1}, {T::MoveCrawl, 20, 20, 5, 1},
    {T::MoveRun, 20, 20, 5, 1}, {T::MoveCover, 0, 0, 7, 1}, {T::ShootCover, 0, 0, 6, 3},
};
constexpr TaskSpec DestroyList[] = {
    {T::Overwatch, 0, 0, 8, 2},  {T::Bounding, 0, 0, 6, 1}, {T::MoveCover, 0, 0, 6, 2}, {T::StandShoot, 2, 2, 5, 4},
    {T::ShootCover, 0, 0, 7, 1}, {T::Use, 0, 0, 4, 1},      {T::Pickup, 0, 0, 4, 2},    {T::Search, 0, 20, 0, 1},
};
// Reload and Recharge stand here with the support list's own values because escape goals take no
// support tasks: they get these two without Rally, Repair and Support. The escort and delay lists
// do the same.
constexpr TaskSpec EscapeList[] = {
    {T::WaitEscort, 0, 0, 8, 1},   {T::Avoid, 0, 0, 7, 1},       {T::RunAway, 0, 0, 7, 1},
    {T::MoveCrouch, 20, 20, 5, 1}, {T::MoveCrawl, 20, 20, 5, 1}, {T::MoveRun, 20, 20, 5, 1},
    {T::Flocking, 1, 1, 4, 2},     {T::Reload, 6, 6, 6, 3},      {T::Recharge, 6, 6, 6, 4},
};
constexpr TaskSpec EscortList[] = {
    {T::Escort, 1, 1, 9, 1},  {T::ShootMove, 0, 0, 8, 1}, {T::ShootCover, 0, 0, 8, 1},
    {T::Search, 0, 20, 0, 1}, {T::Reload, 6, 6, 6, 3},    {T::Recharge, 6, 6, 6, 4},
};
constexpr TaskSpec DelayList[] = {
    {T::ShootCover, 0, 0, 8, 2}, {T::Ambush, 0, 0, 7, 1},   {T::HitRun, 1, 1, 8, 1},
    {T::Reload, 6, 6, 6, 3},     {T::Recharge, 6, 6, 6, 4},
};
constexpr TaskSpec FormationsList[] = {
    {T::Formation, 4, 4, 7, 1, Column},
    {T::Overwatch, 0, 0, 7, 2},
    {T::ShootCover, 0, 0, 7, 3},
    {T::Objectives, 3, 20, 0, 1, FormationObjectives},
};
constexpr TaskSpec SupportList[] = {
    {T::Rally, 6, 6, 7, 2},  {T::Repair, 6, 6, 7, 3},   {T::Support, 6, 6, 6, 5},
    {T::Reload, 6, 6, 6, 3}, {T::Recharge, 6, 6, 6, 4},
};
constexpr TaskSpec BetrayalList[] = {{T::ChangeTeam, 2, 2, 4, 1}};

// How the parameter task takes the objective's words.
enum class Fill {
    // Params 0-16 = words 2-18 (P1-P15, LINKEDTO, rank), 17 and 18 = the room.
    Objectives,
    // Params 0-5 = P1-P6, 6 and 7 stay 0, 8-19 = words 9-20.
    ObjectivesShifted,
    // Params 0-14 = P1-P15.
    Targets,
};

// How its used count follows from the parameters.
enum class Used {
    // 3 per triple of params 0-14 holding a non-zero value; written only when not 0.
    Triples,
    // 3 when any of params 0-2 is not 0, plus 3 when any of params 3-5 is not 0.
    FirstTwoTriples,
    // The non-zero params 0-14.
    NonZero15,
    // The non-zero params 0-15.
    NonZero16,
    // Stays 0.
    None,
};

// How the first task of a Builders goal is made: the record's fixed values and the two rules for
// filling and counting. The rules go together, since the count reads the parameters the fill has
// just written.
struct ParameterTask {
    NpcTask code;
    std::int32_t capacity;
    std::int32_t priority;
    std::int32_t mode;
    Fill fill;
    Used used;
};

// One goal code's recipe, inserted in the order parameterTask, first, second, support tasks. For a
// task code found in two of these stages, the earlier one supplies the record.
struct GoalBuilder {
    NpcGoal goal;
    ParameterTask parameterTask;
    std::span<const TaskSpec> first;
    // Empty when the goal has a single list; AddList then does nothing.
    std::span<const TaskSpec> second;
    bool support;
};

constexpr ParameterTask ObjectivesTriples{T::Objectives, 20, 0, 1, Fill::Objectives, Used::Triples};
constexpr ParameterTask ObjectivesDefend{T::Objectives, 20, 0, 0, Fill::Objectives, Used::FirstTwoTriples};
constexpr ParameterTask ObjectivesAttack{T::Objectives, 20, 0, 0, Fill::ObjectivesShifted, Used::FirstTwoTriples};
constexpr ParameterTask ObjectivesEnter{T::Objectives, 20, 0, 1, Fill::ObjectivesShifted, Used::FirstTwoTriples};
constexpr ParameterTask TargetsCounted{T::Targets, 20, 0, 1, Fill::Targets, Used::NonZero15};
constexpr ParameterTask TargetsSeek{T::Targets, 20, 0, 1, Fill::Targets, Used::NonZero16};
constexpr ParameterTask TargetsEscort{T::Targets, 19, 0, 0, Fill::Targets, Used::NonZero15};
constexpr ParameterTask TargetsUncounted{T::Targets, 20, 0, 1, Fill::Targets, Used::None};

using G = NpcGoal;
// Searched from the top and left at the first match, so a goal code should have one row. The plain
// and the Rooms form of a goal share one recipe.
constexpr GoalBuilder Builders[] = {
    {G::Defend, ObjectivesDefend, DefendList, {}, true},
    {G::DefendRooms, ObjectivesDefend, DefendList, {}, true},
    {G::Attack, ObjectivesAttack, AttackList, {}, true},
    {G::AttackRooms, ObjectivesAttack, AttackList, {}, true},
    {G::SeekDestroy, TargetsSeek, SeekDestroyList, {}, true},
    {G::GetItem, TargetsUncounted, GetItemList, SeekDestroyList, true},
    {G::Capture, TargetsCounted, CaptureList, SeekDestroyList, true},
    {G::Infiltrate, ObjectivesTriples, InfiltrateList, {}, true},
    {G::EnterArea, ObjectivesEnter, EnterAreaList, {}, true},
    {G::EnterRooms, ObjectivesEnter, EnterAreaList, {}, true},
    {G::SelfPreserve, ObjectivesTriples, SelfPreserveList, {}, true},
    {G::Destroy, TargetsCounted, DestroyList, {}, true},
    {G::Escape, ObjectivesTriples, EscapeList, {}, false},
    {G::Escort, TargetsEscort, EscortList, {}, false},
    {G::Delay, ObjectivesTriples, DelayList, {}, false},
};

// Task objectives of these codes keep params 0-5 at 0.
constexpr NpcTask AreaFreeTasks[] = {T::Rally, T::Repair, T::Support, T::Recharge, T::Reload};

// The objective's 15 parameters count from word 2.
constexpr std::int32_t FirstParameterWord = 2;

// Makes a new record per row and hands it to the map. A row whose key is already there leaves the
// earlier record as it was, presets included.
void AddList(TaskMap& tasks, std::int32_t goalId, std::span<const TaskSpec> list)
{
    for (const TaskSpec& spec : list) {
        auto record = std::make_unique<TaskRecord>(CodeOf(spec.code), goalId, spec.count, spec.capacity);
        record->priority = spec.priority;
        record->mode = spec.mode;
        for (const Preset& preset : spec.presets)
            record->SetParam(preset.index, preset.value);
        tasks.Insert(std::move(record));
    }
}

// Counts whole triples: one non-zero value makes all three places count. With 0, 0, 4, then 0, 0,
// 0, then 1, 2, 3 in params 0-8 and triples at 3, the result is 6. It tells how many triples are
// used, not where they lie.
std::int32_t TriplesInUse(const TaskRecord& record, std::int32_t triples)
{
    std::int32_t used = 0;
    for (std::int32_t triple = 0; triple < triples; ++triple) {
        const std::int32_t first = triple * 3;
        if (record.GetParam(first) != 0 || record.GetParam(first + 1) != 0 || record.GetParam(first + 2) != 0)
            used += 3;
    }
    return used;
}

// Passes over zeros without stopping: 7, 0, 9, 0 gives 2. The copy loop in AddObjectiveTask ends
// at the first zero instead.
std::int32_t NonZeroParams(const TaskRecord& record, std::int32_t count)
{
    std::int32_t used = 0;
    for (std::int32_t i = 0; i < count; ++i)
        used += record.GetParam(i) != 0 ? 1 : 0;
    return used;
}

// Fills the record from the objective by the rule.
void FillFrom(TaskRecord& record, const MissionObjective& objective, Fill fill)
{
    const std::int32_t room = ObjectiveWord(objective, 19);
    switch (fill) {
    case Fill::Objectives:
        for (std::int32_t i = 0; i <= 16; ++i)
            record.SetParam(i, ObjectiveWord(objective, FirstParameterWord + i));
        record.SetParam(17, room);
        record.SetParam(TaskSlot::Room, room);
        break;
    case Fill::ObjectivesShifted:
        for (std::int32_t i = 0; i <= 5; ++i)
            record.SetParam(i, ObjectiveWord(objective, FirstParameterWord + i));
        // From here param i takes word i + 1 instead of i + 2, so P7 (word 8) is not copied: param
        // 5 holds P6 and param 8 holds P8. The room, word 19, lands in param 18, the same place as
        // in the Objectives layout.
        for (std::int32_t i = 8; i <= 19; ++i)
            record.SetParam(i, ObjectiveWord(objective, i + 1));
        break;
    case Fill::Targets:
        for (std::int32_t i = 0; i < 15; ++i)
            record.SetParam(i, ObjectiveWord(objective, FirstParameterWord + i));
        break;
    }
}

// The parameter task goes in first; its used count is then written into whichever record the map
// keeps under its key.
void AddParameterTask(TaskMap& tasks, std::int32_t goalId, const MissionObjective& objective, const ParameterTask& spec)
{
    auto record = std::make_unique<TaskRecord>(CodeOf(spec.code), goalId, 0, spec.capacity);
    record->priority = spec.priority;
    record->mode = spec.mode;
    FillFrom(*record, objective, spec.fill);

    std::int32_t used = 0;
    bool write = true;
    switch (spec.used) {
    case Used::Triples:
        used = TriplesInUse(*record, 5);
        // With no triple in use the stored count is left alone rather than set to 0. Five triples
        // make at most 15, which fits the capacity of 20 in ObjectivesTriples.
        write = used != 0 && used <= spec.capacity;
        break;
    case Used::FirstTwoTriples:
        used = TriplesInUse(*record, 2);
        break;
    case Used::NonZero15:
        used = NonZeroParams(*record, 15);
        break;
    case Used::NonZero16:
        used = NonZeroParams(*record, 16);
        break;
    case Used::None:
        write = false;
        break;
    }
    // The record is handed over here and must not be read through this pointer afterwards, which
    // is why the count is worked out above.
    tasks.Insert(std::move(record));
    if (write) {
        if (TaskRecord* stored = tasks.Find(goalId, CodeOf(spec.code)))
            stored->usedCount = used;
    }
}

} // namespace

// Lets the fill loops treat the objective as a flat row of numbered words. Word 2 is parameters[0]
// and word 16 is parameters[14]; the range test keeps the array index within 0-14.
std::int32_t ObjectiveWord(const MissionObjective& objective, std::int32_t word)
{
    if (word == 1)
        return objective.code;
    if (word >= FirstParameterWord && word < FirstParameterWord + 15)
        return objective.parameters[static_cast<std::size_t>(word - FirstParameterWord)];
    switch (word) {
    case 17:
        return objective.linkedTo;
    case 18:
        return objective.rank;
    case 19:
        return objective.room;
    case 20:
        return objective.goalId;
    default:
        return 0;
    }
}

// The code that picks the row comes from the goal table, not from the objective, and the records
// are keyed by the goalId passed in, even if objective.goalId differs.
void BuildTasksForGoal(const GoalTable& goals, TaskMap& tasks, const MissionObjective& objective, std::int32_t goalId)
{
    const GoalRecord* goal = goals.Find(goalId);
    if (!goal)
        return;
    for (const GoalBuilder& builder : Builders) {
        if (CodeOf(builder.goal) != goal->code)
            continue;
        AddParameterTask(tasks, goalId, objective, builder.parameterTask);
        AddList(tasks, goalId, builder.first);
        AddList(tasks, goalId, builder.second);
        if (builder.support)
            AddSupportTasks(tasks, goalId);
        return;
    }
}

// The Objectives record of this list has fixed presets, so no mission objective is needed.
void BuildFormationTasks(TaskMap& tasks, std::int32_t goalId)
{
    AddList(tasks, goalId, FormationsList);
}

void BuildBetrayalTasks(TaskMap& tasks, std::int32_t goalId, const MissionObjective& objective)
{
    AddList(tasks, goalId, BetrayalList);
    // Looked up again because the map may have kept an earlier record. P1 and P2 are written
    // either way, so a second call with another objective replaces the values of the first.
    if (TaskRecord* task = tasks.Find(goalId, CodeOf(T::ChangeTeam))) {
        task->SetParam(TaskSlot::First, ObjectiveWord(objective, FirstParameterWord));
        task->SetParam(TaskSlot::Second, ObjectiveWord(objective, FirstParameterWord + 1));
    }
}

// Lays the words out as Fill::Objectives does: i = 17 reads word 19, so the room is in param 17
// and again in the Room slot. Unlike Used::Triples, the count is written even when it is 0.
// Priority and mode stay as the constructor leaves them.
void BuildStartAreaTask(TaskMap& tasks, std::int32_t goalId, const MissionObjective& objective)
{
    auto record = std::make_unique<TaskRecord>(CodeOf(T::Objectives), goalId, 0, 20);
    for (std::int32_t i = 0; i <= 17; ++i)
        record->SetParam(i, ObjectiveWord(objective, FirstParameterWord + i));
    record->SetParam(TaskSlot::Room, ObjectiveWord(objective, 19));
    const std::int32_t used = TriplesInUse(*record, 5);
    tasks.Insert(std::move(record));
    if (TaskRecord* stored = tasks.Find(goalId, CodeOf(T::Objectives)))
        stored->usedCount = used;
}

void AddSupportTasks(TaskMap& tasks, std::int32_t goalId)
{
    AddList(tasks, goalId, SupportList);
}

// The objective's own code serves as the task code, and param i is word i + 1: param 0 holds the
// code, 1-15 hold P1-P15 and 19 the goal id. P1 thus sits one place later than in the goal
// builders, where it is param 0.
void AddObjectiveTask(TaskMap& tasks, const MissionObjective& objective)
{
    const std::int32_t code = objective.code;
    const std::int32_t goalId = objective.goalId;
    auto record = std::make_unique<TaskRecord>(code, goalId, 20, 20);
    for (std::int32_t i = 0; i < 20; ++i)
        record->SetParam(i, ObjectiveWord(objective, i + 1));
    if (std::ranges::any_of(AreaFreeTasks, [&](NpcTask t) { return CodeOf(t) == code; })) {
        // Wipes the code and P1-P5; P6 and the later words stay in params 6 and up.
        for (std::int32_t i = 0; i < 6; ++i)
            record->SetParam(i, 0);
    }
    // Here mode carries the objective's id, not a mode like those in the lists.
    record->mode = objective.objectiveId;
    tasks.Insert(std::move(record));

    if (code == CodeOf(T::StandShoot)) {
        // The layout above leaves P1 in param 1, so it is written to the First slot as well, and
        // P14 (word 2 + 13 = 15) becomes the shots left. A record that was in the map before gets
        // both too.
        if (TaskRecord* stored = tasks.Find(goalId, code)) {
            stored->SetParam(TaskSlot::First, ObjectiveWord(objective, FirstParameterWord));
            stored->SetParam(TaskSlot::ShotsLeft, ObjectiveWord(objective, FirstParameterWord + 13));
        }
    } else if ((code == CodeOf(T::Capture) || code == CodeOf(T::Escort)) && !tasks.Find(goalId, CodeOf(T::Targets))) {
        auto targets = std::make_unique<TaskRecord>(CodeOf(T::Targets), goalId, 20, 20);
        std::int32_t copied = 0;
        // A gap ends the list: P1-P4 of 7, 9, 0, 4 copies 7 and 9 and gives a count of 2. The
        // bound is tested first, so the array is not read past P15.
        while (copied < 15 && objective.parameters[static_cast<std::size_t>(copied)] != 0) {
            targets->SetParam(copied, objective.parameters[static_cast<std::size_t>(copied)]);
            ++copied;
        }
        targets->usedCount = copied;
        tasks.Insert(std::move(targets));
    }
}
