/*
 * Checks which tasks the builders put in a TaskMap for each goal code, with their counts,
 * priorities, modes and parameters. Objectives with known numbers go through a builder, Built
 * turns the goal's records into one line of text per task code, and Expected does the same for the
 * hand-written lists, so both sides meet as maps of strings. Further tests cover a goal that is
 * not in the table, the used counts, objectives that add a single task, and the numbering of
 * objective words. Fresh tables for each table case keep one case's tasks out of the next.
 */
#include "ai/behaviour/TaskBuilders.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/TaskMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The same number as P7 in NumberedObjective, so a 7 in a parameter list is told apart by its
// index: at 19 it is the goal id. The expected lists use the constant, so they follow if it
// changes.
constexpr std::int32_t GoalId = 7;

// An objective whose words are their own numbers: P1-P15 = 1-15, LINKEDTO 16, rank 17, room 18;
// its goal id is the goal's.
MissionObjective NumberedObjective(std::int32_t code)
{
    // Since nearly every word has a number of its own, a parameter's value shows which word was
    // copied into it: 16 can only have come from linkedTo.
    MissionObjective objective;
    objective.objectiveId = 3;
    objective.team = 50;
    objective.kind = 4;
    objective.code = code;
    // P1 sits at index 0, so the number in a P name is one more than its index: index 14 holds 15,
    // which is P15.
    for (std::size_t i = 0; i < objective.parameters.size(); ++i)
        objective.parameters[i] = static_cast<std::int32_t>(i) + 1;
    objective.linkedTo = 16;
    objective.rank = 17;
    objective.room = 18;
    objective.goalId = GoalId;
    return objective;
}

using Params = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Params first..last holding value, value + 1, ...
Params Counting(std::int32_t first, std::int32_t last, std::int32_t value)
{
    // Both ends are included: Counting(8, 17, 8) gives the ten pairs (8, 8) to (17, 17). A last
    // below first gives an empty list.
    Params params;
    for (std::int32_t i = first; i <= last; ++i)
        params.emplace_back(i, value++);
    return params;
}

// Keeps the parts in the order given and neither sorts nor drops duplicates. Built lists
// parameters by rising index and the texts are compared whole, so the parts must be passed in
// rising index order too.
Params Join(std::initializer_list<Params> parts)
{
    Params all;
    for (const Params& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One task as the table gives it: code (used/capacity) priority/mode and its non-zero parameters.
struct Task {
    std::int32_t code;
    // Not tied to how many parameters are non-zero: DEFEND's task 21 uses 6 of 20 yet holds 19
    // non-zero values, and task 37 uses 20 with none.
    std::int32_t used;
    std::int32_t capacity;
    std::int32_t priority;
    std::int32_t mode;
    // A row that leaves this out still checks something: the built task must have no non-zero
    // parameter at all.
    Params params = {};
};

// The row {25, 4, 4, 4, 1, {{0, 5}}} becomes "25 (4/4) 4/1 p0=5". Text lets a failed comparison
// show whole tasks readably.
std::string Describe(const Task& t)
{
    std::string text = std::to_string(t.code) + " (" + std::to_string(t.used) + "/" + std::to_string(t.capacity) +
        ") " + std::to_string(t.priority) + "/" + std::to_string(t.mode);
    for (const auto& [index, value] : t.params)
        text += " p" + std::to_string(index) + "=" + std::to_string(value);
    return text;
}

// What the map holds for the goal, by task code.
std::map<std::int32_t, std::string> Built(const TaskMap& tasks, std::int32_t goalId)
{
    std::map<std::int32_t, std::string> built;
    for (const auto& [key, record] : tasks.All()) {
        // The map is shared by all goals, so records of other goals are passed over.
        if (record->goalId != goalId)
            continue;
        Task task{record->code, record->usedCount, record->Capacity(), record->priority, record->mode};
        // Runs to the capacity, not the used count, so values stored past the used count are
        // compared as well.
        for (std::int32_t i = 0; i < record->Capacity(); ++i) {
            if (record->GetParam(i) != 0)
                task.params.emplace_back(i, record->GetParam(i));
        }
        // Keyed by code alone, which is enough because only one goal's records get this far.
        built[record->code] = Describe(task);
    }
    return built;
}

std::map<std::int32_t, std::string> Expected(std::initializer_list<std::vector<Task>> lists)
{
    std::map<std::int32_t, std::string> expected;
    for (const std::vector<Task>& list : lists) {
        // emplace keeps the first entry for a code, so the order of the lists matters: in CAPTURE
        // with SeekList, task 3 comes from Capture and the later one is ignored.
        for (const Task& task : list)
            expected.emplace(task.code, Describe(task));
    }
    return expected;
}

// ---- the task lists, transcribed from the goal-to-task table ----

// Parameter tasks of the numbered objective.
const Params ObjectivesParams = Join({Counting(0, 16, 1), {{17, 18}, {18, 18}}});
// Unlike ObjectivesParams, this leaves a gap: P1-P6 go to 0-5, 6 and 7 stay zero, P7 appears
// nowhere, and P8 onward sit at the index equal to their number. The text therefore jumps from
// p5=6 to p8=8. The goal id closes the list at 19.
const Params ShiftedParams = Join({Counting(0, 5, 1), Counting(8, 17, 8), {{18, 18}, {19, GoalId}}});
const Params TargetsParams = Counting(0, 14, 1);

// Added after the goal's own list for most codes. ESCORT, DELAY and ESCAPE take only tasks 31 and
// 30 of it, so they name those two themselves. These lists copy the parameter lists above, which
// must stay defined first because globals in one file are initialised in order.
const std::vector<Task> Support = {
    {26, 6, 6, 7, 2}, {27, 6, 6, 7, 3}, {28, 6, 6, 6, 5}, {31, 6, 6, 6, 3}, {30, 6, 6, 6, 4},
};
const std::vector<Task> Defend = {
    {21, 6, 20, 0, 0, ObjectivesParams},
    {19, 0, 20, 8, 1},
    {8, 1, 1, 5, 1},
    {16, 1, 1, 7, 4},
    {2, 0, 0, 7, 3},
    {3, 0, 0, 7, 2},
    {25, 4, 4, 4, 1, {{0, 5}}},
};
const std::vector<Task> Attack = {
    {21, 6, 20, 0, 0, ShiftedParams},
    {3, 0, 0, 8, 1},
    {8, 1, 1, 6, 1},
    {15, 0, 0, 7, 2},
    {38, 0, 0, 6, 1},
    {16, 1, 1, 7, 2},
    {37, 20, 20, 5, 1},
    {36, 20, 20, 5, 1},
    {35, 20, 20, 5, 1},
    {25, 4, 4, 4, 1, {{0, 5}}},
};
// Has no task 22; each of the three goal codes that use this list brings its own.
const std::vector<Task> SeekList = {
    {15, 0, 0, 8, 2}, {38, 0, 0, 6, 1},   {2, 0, 0, 7, 1},    {16, 1, 1, 7, 2},
    {3, 0, 0, 6, 1},  {37, 20, 20, 5, 1}, {36, 20, 20, 5, 1}, {8, 1, 1, 5, 2},
};
const std::vector<Task> Infiltrate = {
    {21, 15, 20, 0, 1, ObjectivesParams},
    {9, 0, 0, 7, 1},
    {15, 0, 0, 7, 2},
    {38, 0, 0, 6, 1},
    {3, 0, 0, 8, 1},
    {2, 0, 0, 6, 2},
    {37, 20, 20, 5, 1},
    {36, 20, 20, 5, 1},
    {35, 20, 20, 5, 1},
};
// Task 22 has room for 19 parameters here, against 20 in the other lists.
const std::vector<Task> Escort = {
    {22, 15, 19, 0, 0, TargetsParams},
    {24, 1, 1, 9, 1},
    {6, 0, 0, 8, 1},
    {3, 0, 0, 8, 1},
    {12, 0, 20, 0, 1},
    {31, 6, 6, 6, 3},
    {30, 6, 6, 6, 4},
};
const std::vector<Task> Delay = {
    {21, 15, 20, 0, 1, ObjectivesParams},
    {3, 0, 0, 8, 2},
    {11, 0, 0, 7, 1},
    {10, 1, 1, 8, 1},
    {31, 6, 6, 6, 3},
    {30, 6, 6, 6, 4},
};
// CAPTURE's own SHOOTCOVER (6/1) comes before the seek list's, which is the same.
const std::vector<Task> Capture = {
    {22, 15, 20, 0, 1, TargetsParams},
    {29, 2, 2, 8, 1},
    {3, 0, 0, 6, 1},
};
// All fifteen targets are stored while the used count stays 0.
const std::vector<Task> GetItem = {
    {22, 0, 20, 0, 1, TargetsParams},
    {18, 3, 3, 8, 1},
};
const std::vector<Task> Destroy = {
    {22, 15, 20, 0, 1, TargetsParams},
    {15, 0, 0, 8, 2},
    {38, 0, 0, 6, 1},
    {2, 0, 0, 6, 2},
    {7, 2, 2, 5, 4},
    {3, 0, 0, 7, 1},
    {20, 0, 0, 4, 1},
    {18, 0, 0, 4, 2},
    {12, 0, 20, 0, 1},
};
const std::vector<Task> Escape = {
    {21, 15, 20, 0, 1, ObjectivesParams},
    {23, 0, 0, 8, 1},
    {17, 0, 0, 7, 1},
    {13, 0, 0, 7, 1},
    {37, 20, 20, 5, 1},
    {36, 20, 20, 5, 1},
    {35, 20, 20, 5, 1},
    {14, 1, 1, 4, 2},
    {31, 6, 6, 6, 3},
    {30, 6, 6, 6, 4},
};
const std::vector<Task> SelfPreserve = {
    {21, 15, 20, 0, 1, ObjectivesParams},
    {13, 0, 0, 7, 2},
    {17, 0, 0, 7, 1},
    {37, 20, 20, 5, 1},
    {36, 20, 20, 5, 1},
    {35, 20, 20, 5, 1},
    {2, 0, 0, 7, 1},
    {3, 0, 0, 6, 3},
};
const std::vector<Task> EnterArea = {
    {21, 6, 20, 0, 1, ShiftedParams},
    {15, 0, 0, 8, 2},
    {38, 0, 0, 6, 1},
    {8, 1, 1, 5, 2},
    {2, 0, 0, 6, 1},
    {3, 0, 0, 8, 1},
    {37, 20, 20, 5, 1},
    {36, 20, 20, 5, 1},
    {35, 20, 20, 5, 1},
    {25, 4, 4, 4, 1, {{0, 6}}},
};
// The builder gets only a goal id and no objective, so task 21's values cannot come from one and
// are the same for every goal.
const std::vector<Task> Formations = {
    {25, 4, 4, 7, 1, {{0, 6}}},
    {15, 0, 0, 7, 2},
    {3, 0, 0, 7, 3},
    {21, 3, 20, 0, 1, {{0, 32767}, {1, 32767}, {2, 32767}, {18, 1}}},
};
const std::vector<Task> Betrayal = {{39, 2, 2, 4, 1, {{0, 1}, {1, 2}}}};
const std::vector<Task> StartArea = {{21, 15, 20, 0, 0, ObjectivesParams}};

TEST(TaskBuilders, EveryGoalCodeBuildsItsTaskList)
{
    struct Case {
        std::int32_t code;
        std::map<std::int32_t, std::string> expected;
    };
    const Case cases[] = {
        {201, Expected({Defend, Support})},
        {215, Expected({Defend, Support})},
        {202, Expected({Attack, Support})},
        {214, Expected({Attack, Support})},
        {203, Expected({{{22, 15, 20, 0, 1, TargetsParams}}, SeekList, Support})},
        {204, Expected({Infiltrate, Support})},
        {205, Expected({Escort})},
        {206, Expected({Delay})},
        {207, Expected({Capture, SeekList, Support})},
        {208, Expected({GetItem, SeekList, Support})},
        {209, Expected({Destroy, Support})},
        {210, Expected({Escape})},
        {211, Expected({SelfPreserve, Support})},
        {212, Expected({EnterArea, Support})},
        {216, Expected({EnterArea, Support})},
        // Built elsewhere or not at all.
        {5, {}},
        {199, {}},
        {200, {}},
        {213, {}},
        {217, {}},
        {218, {}},
        {219, {}},
    };
    for (const Case& c : cases) {
        GoalTable goals;
        // The table stores the code in one byte; the largest one used here, 219, fits.
        goals.AddGoal(50, GoalId, static_cast<std::uint8_t>(c.code), 0);
        TaskMap tasks;
        BuildTasksForGoal(goals, tasks, NumberedObjective(c.code), GoalId);
        // Whole maps are compared, so an extra task fails the case just as a missing one does. An
        // empty expected map means that nothing may be built.
        EXPECT_EQ(Built(tasks, GoalId), c.expected) << "goal code " << c.code;
        // A second build keeps the first set.
        BuildTasksForGoal(goals, tasks, NumberedObjective(c.code), GoalId);
        EXPECT_EQ(Built(tasks, GoalId), c.expected) << "goal code " << c.code << ", built twice";
    }

    struct Direct {
        const char* what;
        // A plain function pointer: the lambdas capture nothing, as GoalId is a namespace
        // constant. Codes 5 and 218 build nothing through BuildTasksForGoal, so their builders are
        // called directly.
        void (*build)(TaskMap&);
        std::map<std::int32_t, std::string> expected;
    };
    const Direct direct[] = {
        {"formations", [](TaskMap& tasks) { BuildFormationTasks(tasks, GoalId); }, Expected({Formations})},
        {"betrayal", [](TaskMap& tasks) { BuildBetrayalTasks(tasks, GoalId, NumberedObjective(218)); },
         Expected({Betrayal})},
        {"start area", [](TaskMap& tasks) { BuildStartAreaTask(tasks, GoalId, NumberedObjective(5)); },
         Expected({StartArea})},
        {"support", [](TaskMap& tasks) { AddSupportTasks(tasks, GoalId); }, Expected({Support})},
    };
    for (const Direct& d : direct) {
        TaskMap tasks;
        d.build(tasks);
        EXPECT_EQ(Built(tasks, GoalId), d.expected) << d.what;
    }
}

TEST(TaskBuilders, BuildingForAMissingGoalAddsNothing)
{
    // The objective carries a code that has a task list, so only the empty goal table can keep the
    // map empty.
    const GoalTable goals;
    TaskMap tasks;
    BuildTasksForGoal(goals, tasks, NumberedObjective(201), GoalId);
    EXPECT_EQ(tasks.Size(), 0u);
}

TEST(TaskBuilders, UsedCountsFollowTheObjectivesNonZeroParameters)
{
    struct Case {
        const char* what;
        std::int32_t code;
        std::vector<std::pair<std::int32_t, std::int32_t>> set;
        std::int32_t task;
        std::int32_t used;
    };
    // Task 21 counts in triples: a triple with a non-zero value adds 3, wherever the value sits.
    // P1 and P15 fall in two triples and give 6, not 15; P4 alone gives 3. ATTACK and DEFEND look
    // at P1-P6 only. Task 22 adds 1 for each non-zero target, gaps allowed, so P1, P2 and P10 give
    // 3.
    const Case cases[] = {
        {"ATTACK, P4 only", 202, {{3, 9}}, 21, 3},
        {"ATTACK, P1 and P4", 202, {{0, 9}, {3, 9}}, 21, 6},
        {"ATTACK, none", 202, {}, 21, 0},
        {"ATTACK, P7 is beyond the two triples", 202, {{6, 9}}, 21, 0},
        {"DEFEND, P3 and P6", 201, {{2, 9}, {5, 9}}, 21, 6},
        {"SELFPRESERVE, P13 only", 211, {{12, 9}}, 21, 3},
        {"SELFPRESERVE, none: not written", 211, {}, 21, 0},
        {"ESCAPE, P1 and P15", 210, {{0, 1}, {14, 1}}, 21, 6},
        {"DESTROY, three targets", 209, {{0, 4}, {1, 5}, {9, 6}}, 22, 3},
        {"SEEKDESTROY, two targets", 203, {{0, 4}, {14, 5}}, 22, 2},
        {"ESCORT, one target", 205, {{0, 4}}, 22, 1},
        {"GETITEM, targets never counted", 208, {{0, 4}}, 22, 0},
    };
    for (const Case& c : cases) {
        MissionObjective objective;
        objective.code = c.code;
        // Room and rank are non-zero in every case, so the cases expecting 0 also show that
        // neither is counted.
        objective.room = 3;
        objective.rank = 5;
        for (const auto& [index, value] : c.set)
            objective.parameters[static_cast<std::size_t>(index)] = value;
        GoalTable goals;
        goals.AddGoal(50, GoalId, static_cast<std::uint8_t>(c.code), 0);
        TaskMap tasks;
        BuildTasksForGoal(goals, tasks, objective, GoalId);
        const TaskRecord* task = tasks.Find(GoalId, c.task);
        // The task must exist even when its count is 0. A failure here ends the whole test, before
        // the null record is read.
        ASSERT_NE(task, nullptr) << c.what;
        EXPECT_EQ(task->usedCount, c.used) << c.what;
    }
}

// No goal table is involved: the goal id is taken from the objective itself.
TEST(TaskBuilders, TaskObjectivesAddTheirTaskUnderTheirGoal)
{
    const auto objective = [](std::int32_t code) {
        MissionObjective task = NumberedObjective(code);
        task.kind = 8;
        return task;
    };
    struct Case {
        const char* what;
        std::int32_t code;
        std::map<std::int32_t, std::string> expected;
    };
    // Params 0-19 are words 1-20: the code, P1-P15, LINKEDTO, rank, room, goal id; the mode is the
    // objective's first byte (3).
    const auto words = [](std::int32_t code) {
        return Join({{{0, code}}, Counting(1, 17, 1), {{18, 18}, {19, GoalId}}});
    };
    // In words, parameter n holds n from 1 to 18, so any shift shows. Task 7 replaces the first
    // two with P1 and P14, giving p0=1 p1=14 p2=2. Tasks 26 and 31 leave 0-5 at zero and go on
    // from p6=6.
    const Case cases[] = {
        {"PATROL", 19, Expected({{{19, 20, 20, 0, 3, words(19)}}})},
        {"STANDSHOOT takes P1 and P14 first", 7,
         Expected({{{7, 20, 20, 0, 3, Join({{{0, 1}, {1, 14}}, Counting(2, 17, 2), {{18, 18}, {19, GoalId}}})}}})},
        {"RALLY without an area", 26,
         Expected({{{26, 20, 20, 0, 3, Join({Counting(6, 17, 6), {{18, 18}, {19, GoalId}}})}}})},
        {"RELOAD without an area", 31,
         Expected({{{31, 20, 20, 0, 3, Join({Counting(6, 17, 6), {{18, 18}, {19, GoalId}}})}}})},
        {"CAPTURE adds TARGETS", 29, Expected({{{29, 20, 20, 0, 3, words(29)}}, {{22, 15, 20, 0, 0, TargetsParams}}})},
        {"ESCORT adds TARGETS", 24, Expected({{{24, 20, 20, 0, 3, words(24)}}, {{22, 15, 20, 0, 0, TargetsParams}}})},
    };
    for (const Case& c : cases) {
        TaskMap tasks;
        AddObjectiveTask(tasks, objective(c.code));
        EXPECT_EQ(Built(tasks, GoalId), c.expected) << c.what;
    }

    // TARGETS takes P1, P2, ... up to the first 0; one already there stays.
    MissionObjective capture = objective(29);
    // Clears P1-P15 so that P3 can be the gap: the targets become 40, 41, 0, 43.
    capture.parameters = {};
    capture.parameters[0] = 40;
    capture.parameters[1] = 41;
    capture.parameters[3] = 43;
    TaskMap tasks;
    AddObjectiveTask(tasks, capture);
    const TaskRecord* targets = tasks.Find(GoalId, 22);
    ASSERT_NE(targets, nullptr);
    // The copy stops at P3, so P4's 43 is neither counted nor stored. BuildTasksForGoal differs
    // here, as it counts targets beyond a gap.
    EXPECT_EQ(targets->usedCount, 2);
    EXPECT_EQ(targets->GetParam(1), 41);
    EXPECT_EQ(targets->GetParam(3), 0);
    // On an empty map this objective would give a count of 15; the count staying at 2 shows that
    // the existing record was not overwritten.
    AddObjectiveTask(tasks, objective(24));
    EXPECT_EQ(tasks.Find(GoalId, 22)->usedCount, 2);
}

TEST(TaskBuilders, ObjectiveWordsCountFromTheCode)
{
    const MissionObjective objective = NumberedObjective(201);
    EXPECT_EQ(ObjectiveWord(objective, 1), 201);
    // Word 2 is P1 with 1, word 17 is linkedTo with 16, and word 19 is the room with 18.
    for (std::int32_t word = 2; word <= 19; ++word)
        EXPECT_EQ(ObjectiveWord(objective, word), word - 1) << word;
    EXPECT_EQ(ObjectiveWord(objective, 20), GoalId);
    // Words run from 1 to 20; a number outside that range, negative ones included, gives 0.
    EXPECT_EQ(ObjectiveWord(objective, 0), 0);
    EXPECT_EQ(ObjectiveWord(objective, 21), 0);
    EXPECT_EQ(ObjectiveWord(objective, -1), 0);
}

} // namespace
