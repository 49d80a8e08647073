// The task runner over a registry with recording routines: the tasks an NPC takes from its goal,
// the mission plan, both dispatch tables, and the refresh and morale overrides before a behaviour.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Goal = 300;
// Marks a table cell where no routine may run. The dispatch test turns it into an empty expected
// list, because the recorder logs nothing when no routine is called.
constexpr std::int32_t None = static_cast<std::int32_t>(Routine::Count);

std::int32_t Code(NpcTask task)
{
    return static_cast<std::int32_t>(task);
}

std::int32_t Code(NpcGoal goal)
{
    return static_cast<std::int32_t>(goal);
}

std::int32_t Index(Routine routine)
{
    return static_cast<std::int32_t>(routine);
}

// Fixture that swaps the controller's routines and its goal step for recorders, so a test sees
// which behaviour was picked, for which NPC and in what order, without the behaviour itself
// acting. The helpers fill the goal table, the task table, the registry and the fake game. These
// are separate stores, so a test that clears one still has the contents of the others.
class TaskRunnerTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < RoutineCount; ++i) {
            // The index is captured by value, so each recorder keeps its own number after the loop
            // moves on. The goal argument is dropped; what is logged is the routine, the NPC's id
            // and the code of the task handed in.
            Controller().SetRoutine(static_cast<Routine>(i), [this, i](NpcRecord& npc, GoalRecord&, TaskRecord& task) {
                ran_.push_back({static_cast<std::int32_t>(i), npc.characterId, task.code});
            });
        }
        Controller().goalStep = [this](NpcRecord& npc, const CAIMessage*) { stepped_.push_back(npc.characterId); };
    }

    AIController& Controller() { return context_->controller; }
    GoalRecord& AddGoal(std::int32_t id, NpcGoal code, std::uint8_t team, std::int32_t firstTask,
                        std::vector<std::int32_t> subGoals = {})
    {
        auto goal = std::make_unique<GoalRecord>();
        goal->id = id;
        goal->code = static_cast<std::uint8_t>(Code(code));
        goal->team = team;
        goal->firstTask = firstTask;
        goal->subGoals = std::move(subGoals);
        // Taken before the move, which leaves goal null. The record itself stays where it is on
        // the heap, so the reference holds until the table lets go of it; a test that clears the
        // table has to add the goal again.
        GoalRecord& kept = *goal;
        EXPECT_EQ(context_->goals.Insert(std::move(goal)), nullptr);
        return kept;
    }
    // The parameter list also fixes the task's parameter count, so a task added without one has
    // count 0. The default priority of 5 is below the 9 that the training test needs, and that
    // test passes its own value.
    TaskRecord& AddTask(std::int32_t goal, std::int32_t code, const std::vector<std::int32_t>& params = {},
                        std::int32_t priority = 5)
    {
        const auto count = static_cast<std::int32_t>(params.size());
        // The constructor takes the code first and the goal second, the reverse of this helper.
        // Both are std::int32_t, so swapping them would still compile and would file the task
        // under the wrong goal.
        auto task = std::make_unique<TaskRecord>(code, goal, count, 20);
        for (std::int32_t i = 0; i < count; ++i)
            task->SetParam(i, params[static_cast<std::size_t>(i)]);
        task->priority = priority;
        TaskRecord& kept = *task;
        EXPECT_EQ(context_->tasks.Insert(std::move(task)), nullptr);
        return kept;
    }
    // An AI-driven NPC of team 50 on the goal and task, known to the game where it stands (unless
    // not known).
    NpcRecord& Npc(std::int32_t id, std::int32_t goal, std::int32_t task, bool known = true)
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, rooms_.h1->position);
        npc.control = 1;
        npc.goal = goal;
        npc.task = task;
        FakeGame::Troop troop(1, rooms_.h1->position, TroopObjInfo::Kind);
        troop.character.moveCode = 7;
        troop.character.stance = 1;
        // The registry record exists either way. Leaving out the troop gives an NPC that the AI
        // holds but the game cannot report on, the case in which RunTask runs no routine.
        if (known)
            game_.AddTroop(id, troop);
        return npc;
    }
    std::vector<std::int32_t> RanRoutines() const
    {
        std::vector<std::int32_t> routines;
        for (const Ran& ran : ran_)
            routines.push_back(ran.routine);
        return routines;
    }
    // The stances sent to the game after the first skip messages.
    std::vector<std::int32_t> SentStances(std::size_t skip) const
    {
        std::vector<std::int32_t> stances;
        std::size_t index = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            // The index test comes first so that it advances on each message of whatever type.
            // With the type test in front, index would count stance messages only and no longer
            // match a skip taken from SentCount.
            if (index++ >= skip && message.GetType() == StanceCmdMessage::Type)
                stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        });
        return stances;
    }

    struct Ran {
        std::int32_t routine;
        std::int32_t npc;
        std::int32_t task;
    };
    // Calls in the order they were made, across all NPCs. Nothing empties it between the cases of
    // one test, so a loop that compares it has to clear it first.
    std::vector<Ran> ran_;
    std::vector<std::int32_t> stepped_;
};

// SetGoalTask fills the NPC's own task list from the task table by goal id. Goal 300 has two tasks
// and goal 301 one, so the list size alone shows which goal was copied.
TEST_F(TaskRunnerTest, AnNpcTakesCopiesOfItsGoalsTasksAndStartsOnTheFirst)
{
    AddGoal(Goal, NpcGoal::Defend, 50, Code(NpcTask::Patrol));
    AddGoal(Goal + 1, NpcGoal::Attack, 50, Code(NpcTask::Pursue));
    TaskRecord& patrol = AddTask(Goal, Code(NpcTask::Patrol), {4, 5, 6});
    AddTask(Goal, Code(NpcTask::ShootCover));
    AddTask(Goal + 1, Code(NpcTask::Pursue));
    NpcRecord& npc = Npc(1, Goal, 0);
    // A leftover path makes the clearing visible: taking up a new first task must drop the route
    // that belonged to the old one.
    npc.SetPath({{1, 2, 3}});
    Controller().SetGoalTask(npc, false);

    EXPECT_EQ(npc.task, Code(NpcTask::Patrol));
    EXPECT_TRUE(npc.path.empty());
    ASSERT_EQ(npc.taskList.Size(), 2u);
    TaskRecord* copy = npc.taskList.Find(Goal, Code(NpcTask::Patrol));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &patrol);
    EXPECT_EQ(copy->GetParam(2), 6);

    // A task already set stays; the old copies go.
    npc.goal = Goal + 1;
    // ShootCover is neither goal 301's first task nor among its tasks, yet it stays. A task code
    // other than 0 is kept as it is, while the list is rebuilt from the new goal.
    npc.task = Code(NpcTask::ShootCover);
    Controller().SetGoalTask(npc, false);
    EXPECT_EQ(npc.task, Code(NpcTask::ShootCover));
    EXPECT_EQ(npc.taskList.Size(), 1u);
    EXPECT_NE(npc.taskList.Find(Goal + 1, Code(NpcTask::Pursue)), nullptr);

    // A disabled NPC keeps what it has.
    npc.flags |= kFlagDisabled;
    // Goal 300 would bring two copies, so a size still at 1 shows that the disabled NPC's list was
    // left alone.
    npc.goal = Goal;
    Controller().SetGoalTask(npc, false);
    EXPECT_EQ(npc.taskList.Size(), 1u);
}

// With descent switched on, SetGoalTask moves the NPC from its goal to the last id of that goal's
// list and repeats until a goal has no list, is missing, or the step limit is reached. The NPC
// keeps the id it ends on even when no such goal exists.
TEST_F(TaskRunnerTest, DescentEndsOnTheLastIdOfTheDeepestListAndStopsAtAMissingGoalOrARing)
{
    struct Case {
        std::string name;
        std::vector<std::int32_t> topList;
        std::vector<std::int32_t> middleList;
        std::int32_t goalAfter;
        std::size_t tasks;
    };
    // The top goal is 300, the middle one 301, the bottom 302.
    const Case cases[] = {
        {"down to the bottom", {305, 301}, {302}, 302, 1},
        {"a missing goal on the way", {301}, {309}, 309, 0},
        // After as many steps as the table has goals.
        {"a ring of lists ends", {301}, {300}, 301, 1},
    };
    for (const Case& k : cases) {
        context_->goals.Clear();
        context_->tasks.Clear();
        context_->registry.Clear();
        AddGoal(300, NpcGoal::Attack, 50, Code(NpcTask::Pursue), k.topList);
        AddGoal(301, NpcGoal::Defend, 50, Code(NpcTask::Patrol), k.middleList);
        AddGoal(302, NpcGoal::Defend, 50, Code(NpcTask::Patrol));
        // One task for each goal, so a list of size 1 means the final goal exists and size 0 that
        // the descent ended on an id without tasks.
        for (std::int32_t goal : {300, 301, 302})
            AddTask(goal, goal == 300 ? Code(NpcTask::Pursue) : Code(NpcTask::Patrol));
        NpcRecord& npc = Npc(1, 300, 0);
        // The second argument asks for the descent. With false, as in the other tests, the NPC
        // stays on the goal it was given.
        Controller().SetGoalTask(npc, true);
        EXPECT_EQ(npc.goal, k.goalAfter) << k.name;
        EXPECT_EQ(npc.taskList.Size(), k.tasks) << k.name;
    }
}

// Runs each listed task code twice through Replan, once under a Defend goal and once under a
// Training goal, since the goal's code decides which table is used. Many codes share a routine,
// and the training table answers far fewer of them. A new task code needs a row here with both of
// its results.
TEST_F(TaskRunnerTest, BothDispatchTablesRunEachTaskCodesRoutine)
{
    struct Case {
        NpcTask task;
        // Under an ordinary goal, and under a training goal (through Replan).
        std::int32_t ordinary;
        std::int32_t training;
    };
    const Case cases[] = {
        {NpcTask::MoveCover, Index(Routine::MoveToCover), None},
        {NpcTask::ShootCover, Index(Routine::ShootFromCover), None},
        {NpcTask::DuckShoot, None, None},
        {NpcTask::MoveShoot, None, None},
        {NpcTask::ShootMove, Index(Routine::ShootFromCover), None},
        {NpcTask::StandShoot, Index(Routine::StandAndShoot), Index(Routine::StandAndShoot)},
        {NpcTask::CircleStrafe, Index(Routine::CircleStrafe), None},
        {NpcTask::MoveStealth, Index(Routine::StealthMove), Index(Routine::StealthMove)},
        {NpcTask::HitRun, Index(Routine::HitAndRun), None},
        // Rated by delay goals: runs as hit-and-run does.
        {NpcTask::Ambush, Index(Routine::HitAndRun), None},
        {NpcTask::Search, None, None},
        {NpcTask::RunAway, Index(Routine::MoveToCover), None},
        {NpcTask::Flocking, Index(Routine::Flocking), None},
        {NpcTask::Overwatch, Index(Routine::Overwatch), Index(Routine::Overwatch)},
        {NpcTask::Pursue, Index(Routine::Pursue), None},
        {NpcTask::Avoid, Index(Routine::StealthMove), None},
        {NpcTask::Pickup, None, None},
        {NpcTask::Patrol, Index(Routine::Patrol), None},
        {NpcTask::Objectives, None, None},
        {NpcTask::Targets, None, None},
        {NpcTask::WaitEscort, None, None},
        {NpcTask::Escort, Index(Routine::Escort), None},
        {NpcTask::Formation, Index(Routine::Formation), None},
        {NpcTask::Rally, Index(Routine::Support), None},
        {NpcTask::Repair, Index(Routine::Support), None},
        {NpcTask::Support, Index(Routine::Support), None},
        {NpcTask::Capture, Index(Routine::Capture), Index(Routine::Capture)},
        {NpcTask::Recharge, Index(Routine::Support), Index(Routine::Support)},
        {NpcTask::Reload, Index(Routine::Support), Index(Routine::Support)},
        {NpcTask::Order, None, Index(Routine::OrderTask)},
        {NpcTask::Unload, None, None},
        {NpcTask::Salute, None, None},
        {NpcTask::MoveRun, Index(Routine::MoveWithStance), Index(Routine::MoveWithStance)},
        {NpcTask::MoveCrawl, Index(Routine::MoveWithStance), Index(Routine::MoveWithStance)},
        {NpcTask::MoveCrouch, Index(Routine::MoveWithStance), Index(Routine::MoveWithStance)},
        {NpcTask::Bounding, Index(Routine::Bounding), None},
        {NpcTask::ChangeTeam, Index(Routine::ChangeTeam), None},
    };
    AddGoal(Goal, NpcGoal::Defend, 50, Code(NpcTask::Patrol));
    AddGoal(Goal + 1, NpcGoal::Training, 50, Code(NpcTask::Salute));
    for (const Case& k : cases) {
        for (const bool training : {false, true}) {
            context_->tasks.Clear();
            context_->registry.Clear();
            ran_.clear();
            const std::int32_t goal = training ? Goal + 1 : Goal;
            // The task must be in the table before SetGoalTask copies it, because dispatch works
            // from the NPC's own copy. The NPC already carries the task code, so Replan keeps it
            // rather than falling back to the goal's first task.
            AddTask(goal, Code(k.task));
            NpcRecord& npc = Npc(1, goal, Code(k.task));
            Controller().SetGoalTask(npc, false);
            Controller().Replan(npc);
            const std::int32_t routine = training ? k.training : k.ordinary;
            const std::vector<std::int32_t> expected =
                routine == None ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{routine};
            EXPECT_EQ(RanRoutines(), expected) << "task " << Code(k.task) << (training ? " training" : "");
            // WaitEscort runs no routine; its effect under an ordinary goal is the waiting flag.
            // The NPC is made anew for each case, so a flag seen here cannot come from an earlier
            // one.
            EXPECT_EQ((npc.flags & kFlagWaiting) != 0, k.task == NpcTask::WaitEscort && !training)
                << "task " << Code(k.task);
        }
    }

    // A task the NPC has no copy of runs nothing.
    ran_.clear();
    // The NPC left over from the last case has a copy of ChangeTeam only. Its code is now Patrol,
    // which the ordinary table would run if the copy existed, so the empty result comes from the
    // failed lookup.
    NpcRecord& npc = *context_->registry.Find(1);
    npc.task = Code(NpcTask::Patrol);
    Controller().DispatchTask(npc, *context_->goals.Find(Goal + 1));
    Controller().DispatchTrainingTask(npc, *context_->goals.Find(Goal + 1));
    EXPECT_TRUE(ran_.empty());
}

// Covers two training tasks that act without a routine. ShootCover looks through its target
// parameters and, when none of them leads to an NPC, copies parameter 14 into parameter 17. Unload
// queues a repair request. Each is tried at priority 9, where it acts, and at 8, where it does
// not.
TEST_F(TaskRunnerTest, TrainingShotAndRepairRequestWantPriorityNine)
{
    GoalRecord& goal = AddGoal(Goal, NpcGoal::Training, 50, Code(NpcTask::ShootCover));
    struct Case {
        std::string name;
        std::vector<std::int32_t> params;
        std::int32_t priority;
        std::int32_t param17;
    };
    // Parameter 14 holds 44; parameter 17 starts at 7.
    const auto params = [](std::int32_t first, std::int32_t second) {
        // Eighteen entries make 17 the last valid index, which is the parameter the dispatch
        // writes.
        std::vector<std::int32_t> p(18, 0);
        p[1] = first;
        p[2] = second;
        p[14] = 44;
        p[17] = 7;
        return p;
    };
    // The second NPC has object number 600, so 600 is found while 601 and 602 are not. A zero ends
    // the search: with 0 then 600 the match is not reached, and parameter 17 goes from 7 to 44.
    const Case cases[] = {
        {"no targets at all", params(0, 0), 9, 44},
        {"targets that drive no record", params(601, 602), 9, 44},
        {"a target found", params(601, 600), 9, 7},
        {"a target after a zero is not looked at", params(0, 600), 9, 44},
        {"below priority nine nothing", params(0, 0), 8, 7},
    };
    for (const Case& k : cases) {
        context_->tasks.Clear();
        context_->registry.Clear();
        AddTask(Goal, Code(NpcTask::ShootCover), k.params, k.priority);
        NpcRecord& npc = Npc(1, Goal, Code(NpcTask::ShootCover));
        Npc(2, Goal, Code(NpcTask::Salute)).objectNumber = 600;
        Controller().SetGoalTask(npc, false);
        Controller().DispatchTrainingTask(npc, goal);
        // The result is read from the NPC's copy, since that is the record the dispatch changes.
        EXPECT_EQ(npc.taskList.Find(Goal, Code(NpcTask::ShootCover))->GetParam(17), k.param17) << k.name;
    }

    // Unload asks for the NPC's goal step.
    for (std::int32_t priority : {8, 9}) {
        context_->tasks.Clear();
        context_->registry.Clear();
        // Emptied so that the size checked below counts only what this round's dispatch has
        // queued.
        context_->queue.Clear();
        AddTask(Goal, Code(NpcTask::Unload), {}, priority);
        NpcRecord& npc = Npc(1, Goal, Code(NpcTask::Unload));
        Controller().SetGoalTask(npc, false);
        Controller().DispatchTrainingTask(npc, goal);
        ASSERT_EQ(context_->queue.Size(), priority == 9 ? 1u : 0u);
        if (priority == 9) {
            const AiMessagePtr request = context_->queue.Pop();
            // An ASSERT rather than an EXPECT: the static_cast that follows is valid only for this
            // message type, so the test has to end here on a mismatch.
            ASSERT_EQ(request->GetType(), RepairCmdMessage::Type);
            const auto& repair = static_cast<const RepairCmdMessage&>(*request);
            EXPECT_EQ(repair.time, 0);
            EXPECT_EQ(repair.source, 10);
            EXPECT_EQ(repair.npcId, 1);
            EXPECT_EQ(repair.goalStepId, 1);
        }
    }
}

// RunTask is called directly with the goal and the table's task, so no task list is needed. Before
// the behaviour come the checks that can end or replace it: health 0, an NPC the game does not
// know, then the pinned, panic and berserk flags. A row with an empty routine list is one where
// the run was stopped.
TEST_F(TaskRunnerTest, RunTaskRefreshesThenLetsMoraleOverrideTheBehaviour)
{
    struct Case {
        std::string name;
        std::uint8_t health;
        std::uint32_t flags;
        std::int32_t stance;
        NpcGoal goal;
        bool known;
        std::vector<std::int32_t> stancesSent;
        std::vector<std::int32_t> routines;
    };
    const std::int32_t patrol = Index(Routine::Patrol);
    const std::int32_t panic = Index(Routine::Panic);
    const std::int32_t berserk = Index(Routine::Berserk);
    const Case cases[] = {
        {"the task's behaviour", 100, 0, 1, NpcGoal::Defend, true, {}, {patrol}},
        {"out of action", 0, 0, 1, NpcGoal::Defend, true, {}, {}},
        {"unknown to the game", 100, 0, 1, NpcGoal::Defend, false, {}, {}},
        {"pinned goes prone and stops", 100, kFlagPinned, 1, NpcGoal::Defend, true, {3}, {}},
        {"pinned and prone sends nothing", 100, kFlagPinned, 3, NpcGoal::Defend, true, {}, {}},
        {"pinned acts under self-preservation", 100, kFlagPinned, 3, NpcGoal::SelfPreserve, true, {}, {patrol}},
        {"panic", 100, kFlagPanic, 1, NpcGoal::Defend, true, {}, {panic}},
        {"berserk", 100, kFlagBerserk, 1, NpcGoal::Defend, true, {}, {berserk}},
        {"panic before berserk", 100, kFlagPanic | kFlagBerserk, 1, NpcGoal::Defend, true, {}, {panic}},
    };
    for (const Case& k : cases) {
        context_->goals.Clear();
        context_->tasks.Clear();
        context_->registry.Clear();
        ran_.clear();
        // The fake game keeps its sent messages across the cases, so this count marks where the
        // present case begins and SentStances skips what came before.
        const std::size_t sent = game_.SentCount();
        GoalRecord& goal = AddGoal(Goal, k.goal, 50, Code(NpcTask::Patrol));
        TaskRecord& task = AddTask(Goal, Code(NpcTask::Patrol));
        // The game knows character 7, not 8.
        NpcRecord& npc = Npc(k.known ? 7 : 8, Goal, Code(NpcTask::Patrol), k.known);
        npc.health = k.health;
        npc.flags = k.flags;
        npc.stance = k.stance;
        Controller().RunTask(npc, goal, task);
        EXPECT_EQ(SentStances(sent), k.stancesSent) << k.name;
        EXPECT_EQ(RanRoutines(), k.routines) << k.name;
    }

    // The record follows the game's snapshot before the behaviour runs.
    ran_.clear();
    NpcRecord& npc = *context_->registry.Find(7);
    // The last case left both panic and berserk set; clearing them lets this run get past the
    // morale override.
    npc.flags = 0;
    FakeGame::Troop moved(2, rooms_.c1->position, TroopObjInfo::Kind);
    moved.character.moveCode = 4;
    moved.character.stance = 2;
    // Adding id 7 again gives the game new data for the same character: room 2, move code 4 and
    // stance 2, in place of 1, 7 and 1. The record still holds the old values until RunTask
    // refreshes it.
    game_.AddTroop(7, moved);
    Controller().RunTask(npc, *context_->goals.Find(Goal), *context_->tasks.Find(Goal, Code(NpcTask::Patrol)));
    EXPECT_EQ(npc.room, 2);
    EXPECT_EQ(npc.position, rooms_.c1->position);
    EXPECT_EQ(npc.moveState, 4);
    EXPECT_EQ(npc.stance, 2);
}

TEST_F(TaskRunnerTest, ReplanStartsTheGoalsFirstTask)
{
    GoalRecord& goal = AddGoal(Goal, NpcGoal::Defend, 50, Code(NpcTask::Patrol));
    AddTask(Goal, Code(NpcTask::Patrol));
    NpcRecord& npc = Npc(1, Goal, Code(NpcTask::Patrol));
    Controller().SetGoalTask(npc, false);
    // The copies made above stay in the list; only the current code is wiped. Replan must
    // therefore take Patrol from the goal's firstTask and can run it at once.
    npc.task = 0;
    Controller().Replan(npc);
    EXPECT_EQ(npc.task, Code(NpcTask::Patrol));
    EXPECT_EQ(RanRoutines(), std::vector<std::int32_t>{Index(Routine::Patrol)});

    // No goal, or disabled: nothing.
    ran_.clear();
    // Task and copy are still in place, so the unknown goal id alone stops the run. Below, the
    // goal is valid again and the disabled flag alone stops it.
    npc.goal = Goal + 5;
    Controller().Replan(npc);
    npc.goal = Goal;
    npc.flags |= kFlagDisabled;
    Controller().Replan(npc);
    EXPECT_TRUE(ran_.empty());
    static_cast<void>(goal);
}

// One NPC for each way through the plan: 1 on an ordinary goal, 2 on a training goal, 3 without a
// side, -4 with the negative id of an unplaced NPC, and 5 not yet in the game. Only 1 and 2 get as
// far as running a task.
TEST_F(TaskRunnerTest, ThePlanDisablesTheUnplacedAndRunsEveryPlacedNpcOnce)
{
    AddGoal(Goal, NpcGoal::Defend, 50, Code(NpcTask::Patrol));
    AddGoal(Goal + 1, NpcGoal::Training, 50, Code(NpcTask::MoveRun));
    AddTask(Goal, Code(NpcTask::Patrol));
    AddTask(Goal + 1, Code(NpcTask::MoveRun));
    Npc(1, Goal, 0);
    Npc(2, Goal + 1, 0);
    Npc(3, Goal, 0).teamId = 0;
    NpcRecord& unplaced = Npc(-4, Goal, 0);
    NpcRecord& late = Npc(5, Goal, 0);
    late.flags = kFlagNotInGame;

    Controller().PlanMission();
    EXPECT_NE(unplaced.flags & kFlagDisabled, 0u);
    // Equality on the whole field also shows that the plan did not add the disabled flag, as it
    // does for the unplaced NPC.
    EXPECT_EQ(late.flags, kFlagNotInGame);
    EXPECT_TRUE(late.taskList.Size() == 0 && late.task == 0);
    EXPECT_EQ(context_->registry.Find(3)->taskList.Size(), 0u);
    // A training goal among them: every planned NPC's goal step runs once, before any task.
    EXPECT_EQ(stepped_, (std::vector<std::int32_t>{1, 2}));
    std::vector<std::int32_t> npcs;
    for (const Ran& ran : ran_)
        npcs.push_back(ran.npc);
    EXPECT_EQ(npcs, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(RanRoutines(), (std::vector<std::int32_t>{Index(Routine::Patrol), Index(Routine::MoveWithStance)}));

    // Without a training goal no goal step runs.
    stepped_.clear();
    // The training goal remains in the table, but no NPC is on it any more. What triggers the goal
    // steps is thus a planned NPC with such a goal, not the goal's mere existence.
    context_->registry.Find(2)->goal = Goal;
    Controller().PlanMission();
    EXPECT_TRUE(stepped_.empty());
}

// PlanMission reads the Targets task of a Destroy goal and gives a side to the targets that have
// none. The side is 100 when the goal's team is 50, and 50 for the other non-zero teams tried
// here.
TEST_F(TaskRunnerTest, SidelessTargetsOfADestroyGoalJoinTheOtherSide)
{
    struct Case {
        std::string name;
        std::uint8_t goalTeam;
        NpcGoal code;
        std::uint8_t targetTeamBefore;
        std::uint8_t targetTeamAfter;
    };
    const Case cases[] = {
        {"team 50's targets go to 100", 50, NpcGoal::Destroy, 0, 100},
        {"team 100's targets go to 50", 100, NpcGoal::Destroy, 0, 50},
        {"any other side's go to 50", 7, NpcGoal::Destroy, 0, 50},
        {"a target with a side keeps it", 50, NpcGoal::Destroy, 50, 50},
        {"a side-less goal changes nothing", 0, NpcGoal::Destroy, 0, 0},
        {"only destroy goals", 50, NpcGoal::Attack, 0, 0},
    };
    for (const Case& k : cases) {
        context_->goals.Clear();
        context_->tasks.Clear();
        context_->registry.Clear();
        AddGoal(Goal, k.code, k.goalTeam, 0);
        // Targets are named by object number from parameter 1 on; 700 and 701 match the NPCs
        // below, whose ids are 1 and 2. Two of them show that the pass goes beyond the first.
        AddTask(Goal, Code(NpcTask::Targets), {0, 700, 701});
        // Goal 0 keeps the NPC itself off the Destroy goal, so a change of side can only come from
        // being listed as a target.
        NpcRecord& first = Npc(1, 0, 0);
        first.objectNumber = 700;
        first.teamId = k.targetTeamBefore;
        NpcRecord& second = Npc(2, 0, 0);
        second.objectNumber = 701;
        second.teamId = k.targetTeamBefore;
        Controller().PlanMission();
        EXPECT_EQ(first.teamId, k.targetTeamAfter) << k.name;
        EXPECT_EQ(second.teamId, k.targetTeamAfter) << k.name;
    }
}

// A record goes only if its id is negative and it is not marked as out of the game: -3 and -1 are
// erased, -2 is saved by its flag and 1 by its id. Erasing on both sides of -2 also checks that
// the walk survives removals.
TEST_F(TaskRunnerTest, PurgingErasesActiveUnplacedRecordsOnly)
{
    Npc(-3, Goal, 0);
    Npc(-2, Goal, 0).flags = kFlagNotInGame;
    Npc(-1, Goal, 0);
    Npc(1, Goal, 0);
    Controller().PurgeUnplacedNpcs();
    std::vector<std::int32_t> left;
    for (const auto& [id, npc] : context_->registry.Walk())
        left.push_back(id);
    EXPECT_EQ(left, (std::vector<std::int32_t>{-2, 1}));
}

} // namespace
