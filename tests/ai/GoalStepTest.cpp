// The goal step over a registry in the fake game: each goal's rule rates its tasks by the message
// and the NPC's situation, the sight test refreshes the in-view flag, the post-step picks the
// best-rated task with its tie rules and makes the switch, and the ratings are written under the
// world lock.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace goalstep {

constexpr std::int32_t Goal = 300;
constexpr std::int32_t OtherGoal = 301;
constexpr std::int32_t NpcId = 1;
constexpr std::int32_t EnemyId = 9;
// The priority every task starts with: a rule that leaves a task alone leaves this.
constexpr std::int32_t Untouched = 2;

std::int32_t Code(NpcTask task)
{
    return static_cast<std::int32_t>(task);
}

// What the NPC's situation holds for a step.
enum Situation : unsigned {
    // Even with no bit set the enemy is created; it just neither sees the NPC nor is alert.
    Plain = 0,
    // An enemy in the NPC's room sees it.
    InView = 1u << 0,
    // An enemy is alert.
    EnemyAlert = 1u << 1,
    NoOverwatch = 1u << 2,
    // The NPC stands in its objective's room.
    Reached = 1u << 3,
    // The NPC's room is the mission's outside room.
    Outside = 1u << 4,
    // The NPC's own alert flag.
    OwnAlert = 1u << 5,
    Waiting = 1u << 6,
    // Escorted away (0x20000) with a flocking charge.
    Captured = 1u << 7,
    // A rally-class NPC with a panicking squadmate.
    NeedsRally = 1u << 8,
    // A repair-class NPC with a hurt squadmate.
    NeedsRepair = 1u << 9,
};

// The base fixture supplies the context, the fake game and the rooms. A test builds a situation,
// calls StepGoal to write priorities, PostStep to act on them, or both, and then reads the records
// it still holds by reference.
class GoalStepTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        // Every routine slot gets a recorder, so PostStep's choice shows up in ran_ without real
        // task behaviour moving the NPC or changing its flags. The lambda captures this, so the
        // controller must not run routines once the fixture is gone.
        for (std::size_t i = 0; i < RoutineCount; ++i) {
            Controller().SetRoutine(static_cast<Routine>(i),
                                    [this](NpcRecord&, GoalRecord&, TaskRecord& task) { ran_.push_back(task.code); });
        }
    }

    AIController& Controller() { return context_->controller; }
    // Table-driven tests call this at the start of each row. They insert goal 300 again each time,
    // and Insert refuses a taken id, so without clearing the goals AddGoal's check would fail from
    // the second row on. The receiver's two settings are restored because a row may have changed
    // them.
    void Reset()
    {
        context_->registry.Clear();
        context_->goals.Clear();
        context_->receiver.allowOverwatch = true;
        context_->receiver.outsideRoom = 0;
        ran_.clear();
    }
    void AddGoal(std::int32_t id, NpcGoal code)
    {
        auto goal = std::make_unique<GoalRecord>();
        goal->id = id;
        goal->code = static_cast<std::uint8_t>(code);
        goal->team = 50;
        EXPECT_EQ(context_->goals.Insert(std::move(goal)), nullptr);
    }
    // An AI-driven NPC of team 50, squad 1, known to the game where it stands.
    NpcRecord& Npc(std::int32_t id, std::int32_t goal, std::int32_t task)
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, rooms_.h1->position);
        npc.control = 1;
        npc.squadId = 1;
        npc.goal = goal;
        npc.task = task;
        FakeGame::Troop troop(1, rooms_.h1->position, TroopObjInfo::Kind);
        troop.character.moveCode = 7;
        troop.character.stance = 1;
        game_.AddTroop(id, troop);
        return npc;
    }
    TaskRecord& Task(NpcRecord& npc, std::int32_t goal, NpcTask code, std::int32_t priority = Untouched,
                     std::int32_t mode = 0)
    {
        auto task = std::make_unique<TaskRecord>(Code(code), goal, 0, 20);
        task->priority = priority;
        task->mode = mode;
        // The reference is taken before the move. The record stays where it is on the heap while
        // ownership passes to the task list, so the reference remains good as long as the list
        // keeps the task.
        TaskRecord& kept = *task;
        EXPECT_EQ(npc.taskList.Insert(std::move(task)), nullptr);
        return kept;
    }
    // The NPC of the goal with one task of each code, in the situation.
    NpcRecord& Situated(NpcGoal goal, std::int32_t task, unsigned situation, std::initializer_list<NpcTask> codes)
    {
        AddGoal(Goal, goal);
        NpcRecord& npc = Npc(NpcId, Goal, task);
        for (const NpcTask code : codes)
            Task(npc, Goal, code);
        NpcRecord& enemy = AddNpc(*context_, EnemyId, 1, rooms_.h0->position);
        enemy.teamId = 100;
        // Visibility is set for both outcomes, not just when seen, because Reset does not clear
        // the answer a previous row left in the fake game.
        game_.SetVisible(EnemyId, NpcId, (situation & InView) != 0);
        // The stored flag starts in line with the sight answer. Message 1 does not refresh it, so
        // a step on that message rates by what is set here.
        if ((situation & InView) != 0)
            npc.flags |= kFlagInView;
        if ((situation & EnemyAlert) != 0)
            enemy.flags |= kFlagAlert;
        if ((situation & NoOverwatch) != 0)
            context_->receiver.allowOverwatch = false;
        // Parameter 18 holds the objective's room, so giving it the NPC's own room means the NPC
        // has arrived. A used count of 19 takes in indexes 0 to 18. The codes passed in must not
        // contain Objectives, or this insert would collide.
        if ((situation & Reached) != 0) {
            TaskRecord& objectives = Task(npc, Goal, NpcTask::Objectives, 0);
            objectives.usedCount = 19;
            objectives.SetParam(8, 1);
            objectives.SetParam(18, npc.room);
        }
        if ((situation & Outside) != 0)
            context_->receiver.outsideRoom = npc.room;
        if ((situation & OwnAlert) != 0)
            npc.flags |= kFlagAlert;
        if ((situation & Waiting) != 0)
            npc.flags |= kFlagWaiting;
        // The found task is dereferenced unchecked, so a row with Captured must list Flocking
        // among its codes, and the tasks must be added before this point.
        if ((situation & Captured) != 0) {
            npc.flags |= kFlagCaptured;
            npc.taskList.Find(Goal, Code(NpcTask::Flocking))->SetParam(0, EnemyId);
        }
        // One squadmate serves both situations. With both bits set NeedsRally wins: the NPC gets
        // class 1 and the mate panics, and its health is left alone.
        if ((situation & (NeedsRally | NeedsRepair)) != 0) {
            NpcRecord& mate = AddNpc(*context_, 2, 1, rooms_.h2->position);
            mate.squadId = 1;
            npc.classId = (situation & NeedsRally) != 0 ? 1 : 2;
            if ((situation & NeedsRally) != 0)
                mate.flags |= kFlagPanic;
            else
                mate.health = 50;
        }
        return npc;
    }

    std::vector<std::int32_t> ran_;
};

using Ratings = std::vector<std::pair<NpcTask, std::int32_t>>;

// Tasks missing from the expected list are not looked at. A missing record ends this helper
// through ASSERT before the null pointer is read, but the calling test carries on.
void ExpectRatings(const NpcRecord& npc, const Ratings& expected, const std::string& name)
{
    for (const auto& [code, priority] : expected) {
        const TaskRecord* task = npc.taskList.Find(Goal, Code(code));
        ASSERT_NE(task, nullptr) << name;
        EXPECT_EQ(task->priority, priority) << name << ": task " << Code(code);
    }
}

TEST_F(GoalStepTest, EachGoalsRuleRatesItsTasksByTheMessageAndTheSituation)
{
    using T = NpcTask;
    struct Case {
        std::string name;
        NpcGoal goal;
        // The row names pair 3 with being shot at and 9 with being hit. Message 1 is the sight
        // change, which leaves the in-view flag as Situated set it.
        std::int32_t message;
        unsigned situation;
        // The NPC's TASKID.
        T task;
        // Listing a task at Untouched claims that the rule leaves it at 2, as with HitRun and
        // Ambush when an alert enemy sees a Delay NPC; leaving a task out claims nothing.
        Ratings expected;
    };
    // The rated tasks start at 2 and get one step. In the Formations rows, message 6 with no alert
    // puts Formation's 9 ahead of two 7s; an alert enemy that sees the NPC turns this into 7
    // against two 8s; message 3 with overwatch forbidden gives ShootCover 9 and Overwatch 6.
    const Case cases[] = {
        {"formations, quiet",
         NpcGoal::Formations,
         6,
         Plain,
         T::Formation,
         {{T::ShootCover, 7}, {T::Overwatch, 7}, {T::Formation, 9}}},
        {"formations, seen by an alert enemy",
         NpcGoal::Formations,
         6,
         InView | EnemyAlert,
         T::Formation,
         {{T::ShootCover, 8}, {T::Overwatch, 8}, {T::Formation, 7}}},
        {"formations, shot at, no overwatch",
         NpcGoal::Formations,
         3,
         EnemyAlert | NoOverwatch,
         T::Formation,
         {{T::ShootCover, 9}, {T::Overwatch, 6}, {T::Formation, 7}}},

        {"infiltrate, arrived while stealthy",
         NpcGoal::Infiltrate,
         6,
         Plain,
         T::MoveStealth,
         {{T::ShootCover, 7}, {T::MoveStealth, 6}, {T::Overwatch, 5}, {T::Bounding, 5}}},
        {"infiltrate, spotted outside",
         NpcGoal::Infiltrate,
         4,
         Outside,
         T::ShootCover,
         {{T::ShootCover, 7}, {T::MoveStealth, 8}, {T::Overwatch, 5}, {T::Bounding, 8}}},
        {"infiltrate, alerted and seen at the objective",
         NpcGoal::Infiltrate,
         6,
         OwnAlert | Reached | InView | EnemyAlert | Outside,
         T::MoveStealth,
         {{T::ShootCover, 8}, {T::MoveStealth, 6}, {T::Overwatch, 6}, {T::Bounding, 5}}},
        {"infiltrate, alerted, no overwatch",
         NpcGoal::Infiltrate,
         1,
         OwnAlert | NoOverwatch,
         T::MoveStealth,
         {{T::ShootCover, 7}, {T::MoveStealth, 6}, {T::Overwatch, 1}, {T::Bounding, 1}}},
        {"infiltrate, alerted, reached out of view",
         NpcGoal::Infiltrate,
         6,
         OwnAlert | Reached,
         T::ShootCover,
         {{T::ShootCover, 8}, {T::Overwatch, 6}}},

        {"escort, arrived",
         NpcGoal::Escort,
         6,
         Plain,
         T::Escort,
         {{T::ShootCover, 8}, {T::ShootMove, 4}, {T::Escort, 9}}},
        {"escort, shot at, no alert",
         NpcGoal::Escort,
         3,
         Plain,
         T::Escort,
         {{T::ShootCover, 8}, {T::ShootMove, 4}, {T::Escort, 7}}},
        {"escort, hit in view of an alert enemy",
         NpcGoal::Escort,
         9,
         InView | EnemyAlert,
         T::Escort,
         {{T::ShootCover, 9}, {T::ShootMove, 4}, {T::Escort, 9}}},

        {"delay, alert out of view",
         NpcGoal::Delay,
         6,
         EnemyAlert,
         T::HitRun,
         {{T::ShootCover, 7}, {T::HitRun, 8}, {T::Ambush, 6}}},
        {"delay, in view keeps the ambushes",
         NpcGoal::Delay,
         6,
         InView | EnemyAlert,
         T::HitRun,
         {{T::ShootCover, 8}, {T::HitRun, Untouched}, {T::Ambush, Untouched}}},
        {"delay, shot at in view",
         NpcGoal::Delay,
         3,
         InView,
         T::HitRun,
         {{T::ShootCover, 9}, {T::HitRun, 6}, {T::Ambush, 6}}},
        {"delay, quiet", NpcGoal::Delay, 4, Plain, T::HitRun, {{T::ShootCover, 7}, {T::HitRun, 7}, {T::Ambush, 7}}},

        {"capture, alert", NpcGoal::Capture, 6, EnemyAlert, T::Capture, {{T::ShootCover, 7}, {T::Capture, 8}}},
        {"capture, quiet", NpcGoal::Capture, 6, Plain, T::Capture, {{T::ShootCover, 6}, {T::Capture, 8}}},
        {"capture, hit", NpcGoal::Capture, 9, Plain, T::Capture, {{T::ShootCover, 9}, {T::Capture, 6}}},

        {"escape, waiting",
         NpcGoal::Escape,
         6,
         Waiting,
         T::WaitEscort,
         {{T::RunAway, 7},
          {T::Flocking, 4},
          {T::Avoid, 7},
          {T::WaitEscort, 8},
          {T::MoveRun, 5},
          {T::MoveCrawl, 5},
          {T::MoveCrouch, 5}}},
        {"escape, escorted away",
         NpcGoal::Escape,
         10,
         Captured,
         T::Flocking,
         {{T::RunAway, 7}, {T::Flocking, 9}, {T::Avoid, 9}, {T::WaitEscort, 6}}},
        {"escape, shot at while waiting",
         NpcGoal::Escape,
         3,
         Waiting | Captured,
         T::WaitEscort,
         {{T::RunAway, 9}, {T::Flocking, 4}, {T::Avoid, 8}, {T::WaitEscort, 6}}},
        {"escape, seen while waiting",
         NpcGoal::Escape,
         1,
         Waiting,
         T::WaitEscort,
         {{T::RunAway, 8}, {T::Avoid, 9}, {T::WaitEscort, 8}}},

        {"self-preservation, quiet",
         NpcGoal::SelfPreserve,
         6,
         Plain,
         T::MoveCover,
         {{T::MoveCover, 7}, {T::ShootCover, 7}, {T::RunAway, 7}, {T::Avoid, 7}, {T::Rally, 6}, {T::Repair, 6}}},
        {"self-preservation, spotted in view",
         NpcGoal::SelfPreserve,
         4,
         InView,
         T::MoveCover,
         {{T::MoveCover, 8}, {T::ShootCover, 7}, {T::RunAway, 8}, {T::Avoid, 9}, {T::Rally, 6}, {T::Repair, 6}}},
        {"self-preservation, a repairer hit in view",
         NpcGoal::SelfPreserve,
         9,
         InView | EnemyAlert | NeedsRepair,
         T::MoveCover,
         {{T::MoveCover, 9}, {T::ShootCover, 9}, {T::RunAway, 7}, {T::Avoid, 7}, {T::Rally, 6}, {T::Repair, 9}}},
        {"self-preservation, a rallier out of view",
         NpcGoal::SelfPreserve,
         6,
         NeedsRally,
         T::MoveCover,
         {{T::MoveCover, 7}, {T::RunAway, 7}, {T::Avoid, 7}, {T::Rally, 9}, {T::Repair, 6}}},
        {"self-preservation, a rallier shot at in view",
         NpcGoal::SelfPreserve,
         3,
         InView | EnemyAlert | NeedsRally,
         T::MoveCover,
         {{T::MoveCover, 9}, {T::ShootCover, 8}, {T::Rally, 6}}},
        {"self-preservation, a repairer out of view",
         NpcGoal::SelfPreserve,
         6,
         NeedsRepair,
         T::MoveCover,
         {{T::Repair, 8}}},
    };
    // One list serves every row: it holds the tasks the rows rate, Patrol as the one that must
    // stay untouched, and Flocking, which Captured needs.
    const std::initializer_list<NpcTask> codes = {
        T::MoveCover, T::ShootCover, T::ShootMove, T::MoveStealth, T::HitRun,    T::Ambush,     T::RunAway,
        T::Flocking,  T::Overwatch,  T::Avoid,     T::WaitEscort,  T::Escort,    T::Formation,  T::Rally,
        T::Repair,    T::Capture,    T::Patrol,    T::MoveRun,     T::MoveCrawl, T::MoveCrouch, T::Bounding,
    };
    for (const Case& k : cases) {
        Reset();
        NpcRecord& npc = Situated(k.goal, Code(k.task), k.situation, codes);
        // A task of another goal in the NPC's map is never rated.
        TaskRecord& stranger = Task(npc, OtherGoal, NpcTask::ShootCover);
        LiveCount count;
        const AiMessagePtr message = Counted(count, k.message);
        Controller().StepGoal(npc, message.get());
        ExpectRatings(npc, k.expected, k.name);
        EXPECT_EQ(stranger.priority, Untouched) << k.name;
        // None of these rules names the patrol.
        EXPECT_EQ(npc.taskList.Find(Goal, Code(T::Patrol))->priority, Untouched) << k.name;
    }
}

TEST_F(GoalStepTest, GoalsWithoutARuleHereAStepWithoutAMessageAndADisabledNpcRateNothing)
{
    struct Case {
        std::string name;
        NpcGoal goal;
        bool message;
        bool disabled;
    };
    // The first three rows change the goal. The last two keep Formations, which on message 6 does
    // rate ShootCover, Overwatch and Formation in the test above, so a 2 there comes from the null
    // message or the disabled flag.
    const Case cases[] = {
        {"betrayal keeps its builders' priorities", NpcGoal::Betrayal, true, false},
        {"reset", NpcGoal::Reset, true, false},
        {"training", NpcGoal::Training, true, false},
        {"no message", NpcGoal::Formations, false, false},
        {"disabled", NpcGoal::Formations, true, true},
    };
    for (const Case& k : cases) {
        Reset();
        NpcRecord& npc = Situated(k.goal, Code(NpcTask::Formation), Plain,
                                  {NpcTask::ShootCover, NpcTask::Overwatch, NpcTask::Formation, NpcTask::Patrol});
        if (k.disabled)
            npc.flags |= kFlagDisabled;
        LiveCount count;
        const AiMessagePtr message = Counted(count, 6);
        Controller().StepGoal(npc, k.message ? message.get() : nullptr);
        for (const auto& [key, task] : npc.taskList.All())
            EXPECT_EQ(task->priority, Untouched) << k.name << ": task " << task->code;
    }
}

TEST_F(GoalStepTest, AnyMessageButASightChangeRefreshesTheInViewFlag)
{
    // One NPC goes through all the steps without a Reset, since each step starts from the flag the
    // last one left. The Escort rule rates ShootCover 9 with the flag set and 8 without, which
    // shows the value the rule itself saw.
    NpcRecord& npc = Situated(NpcGoal::Escort, Code(NpcTask::Escort), Plain, {NpcTask::ShootCover});
    TaskRecord& cover = *npc.taskList.Find(Goal, Code(NpcTask::ShootCover));
    LiveCount count;
    struct Step {
        std::int32_t message;
        bool seen;
        bool inViewAfter;
    };
    // The sight change's own handler has set the flag: its step leaves it as it is.
    const Step steps[] = {{6, true, true}, {1, false, true}, {3, false, false}, {1, true, false}, {9, true, true}};
    // Traced: message 6 while seen sets the flag, giving 9; message 1 while unseen keeps both;
    // message 3 while unseen clears the flag, giving 8; message 1 while seen changes nothing;
    // message 9 while seen sets it again.
    for (const Step& step : steps) {
        game_.SetVisible(EnemyId, NpcId, step.seen);
        Controller().StepGoal(npc, Counted(count, step.message).get());
        EXPECT_EQ((npc.flags & kFlagInView) != 0, step.inViewAfter) << "message " << step.message;
        EXPECT_EQ(cover.priority, step.inViewAfter ? 9 : 8) << "message " << step.message;
    }
}

TEST_F(GoalStepTest, ThePostStepRunsTheBestRatedTaskTiesGoingToTheLowerModeThenTheHigherCode)
{
    struct Rated {
        NpcTask code;
        std::int32_t priority;
        std::int32_t mode;
    };
    struct Case {
        std::string name;
        std::vector<Rated> tasks;
        std::int32_t chosen;
    };
    // Rows two and three swap the modes 2 and 3 between the same tasks, so picking by key order
    // alone would fail one of them. In the fourth, three tasks tie on priority 8 and mode 1 and
    // the highest code decides. In the last, the best offer is 0, which is not enough to be
    // chosen.
    const Case cases[] = {
        {"the higher priority", {{NpcTask::MoveCover, 7, 0}, {NpcTask::ShootCover, 8, 5}}, Code(NpcTask::ShootCover)},
        {"the lower mode first in key order",
         {{NpcTask::MoveCover, 8, 2}, {NpcTask::ShootCover, 8, 3}},
         Code(NpcTask::MoveCover)},
        {"the lower mode last in key order",
         {{NpcTask::MoveCover, 8, 3}, {NpcTask::ShootCover, 8, 2}},
         Code(NpcTask::ShootCover)},
        {"the same mode: the higher code",
         {{NpcTask::ShootCover, 8, 1}, {NpcTask::Patrol, 8, 1}, {NpcTask::MoveCover, 8, 1}},
         Code(NpcTask::Patrol)},
        {"nothing above 0: the current task again",
         {{NpcTask::MoveCover, 0, 0}, {NpcTask::ShootCover, -3, 0}},
         Code(NpcTask::Pursue)},
    };
    for (const Case& k : cases) {
        Reset();
        AddGoal(Goal, NpcGoal::Defend);
        NpcRecord& npc = Npc(NpcId, Goal, Code(NpcTask::Pursue));
        // The current task is rated 0, so it cannot win by rating; it runs in the last row because
        // nothing else qualifies.
        Task(npc, Goal, NpcTask::Pursue, 0);
        // A better task of another goal does not count.
        Task(npc, OtherGoal, NpcTask::Formation, 9);
        for (const Rated& rated : k.tasks)
            Task(npc, Goal, rated.code, rated.priority, rated.mode);
        Controller().PostStep(npc);
        EXPECT_EQ(npc.task, k.chosen) << k.name;
        EXPECT_EQ(ran_, std::vector<std::int32_t>{k.chosen}) << k.name;
    }
}

TEST_F(GoalStepTest, UnderFormationsWithoutAlertTheFormationWinsAndTheSquadJoinsIt)
{
    NpcRecord& npc = Situated(NpcGoal::Formations, Code(NpcTask::ShootCover), NoOverwatch,
                              {NpcTask::ShootCover, NpcTask::Overwatch, NpcTask::Formation});
    // Npc puts the mate in squad 1 under the same goal but gives it no tasks. It is never stepped
    // itself, so its change of task must come from the other NPC's switch.
    NpcRecord& mate = Npc(3, Goal, Code(NpcTask::ShootCover));
    LiveCount count;
    // StepGoal has to come first: it writes the ratings that PostStep then chooses by.
    Controller().StepGoal(npc, Counted(count, 6).get());
    Controller().PostStep(npc);
    EXPECT_EQ(npc.task, Code(NpcTask::Formation));
    EXPECT_EQ(mate.task, Code(NpcTask::Formation));
    // A single entry shows that the mate was given the task without its routine being run in this
    // step.
    EXPECT_EQ(ran_, std::vector<std::int32_t>{Code(NpcTask::Formation)});
}

TEST_F(GoalStepTest, ASwitchClearsTheFlagsAndThePathTheNewTaskNeedsGone)
{
    struct Case {
        std::string name;
        NpcTask from;
        NpcTask to;
        std::uint32_t flagsBefore;
        std::uint32_t flagsAfter;
        // The path goes and the destination is pinned where the NPC stands.
        bool pinned;
    };
    // Bounds is the pair that goes when Bounding is left, Roles the pair that goes when Overwatch
    // begins. The rows for them add an unrelated flag, kFlagInView or kFlagAlert, that must
    // survive.
    constexpr std::uint32_t Bounds = kFlagBoundingTurn | kFlagBoundingMover;
    constexpr std::uint32_t Roles = kFlagCovering | kFlagOverwatchBound;
    const Case cases[] = {
        {"patrol to cover", NpcTask::Patrol, NpcTask::ShootCover, 0, 0, true},
        {"the same task keeps the way", NpcTask::Patrol, NpcTask::Patrol, Roles, Roles, false},
        {"bounding ends", NpcTask::Bounding, NpcTask::Patrol, Bounds | kFlagInView, kFlagInView, true},
        {"overwatch begins", NpcTask::Patrol, NpcTask::Overwatch, Roles | kFlagAlert, kFlagAlert, true},
        {"overwatch to cover", NpcTask::Overwatch, NpcTask::MoveCover, 0, 0, true},
        {"capture to pursuit", NpcTask::Capture, NpcTask::Pursue, 0, 0, true},
        {"to waiting", NpcTask::Patrol, NpcTask::WaitEscort, 0, kFlagWaiting, true},
    };
    for (const Case& k : cases) {
        Reset();
        AddGoal(Goal, NpcGoal::Defend);
        NpcRecord& npc = Npc(NpcId, Goal, Code(k.from));
        Task(npc, Goal, k.from, 1);
        // With the same task on both sides a second insert would use a taken key, so that row
        // keeps one task at 1; otherwise 8 beats 1 and forces the switch.
        if (k.to != k.from)
            Task(npc, Goal, k.to, 8);
        npc.flags = k.flagsBefore;
        // The path ends where the destination lies, at (60, 60, 0) in room 2. When the task stays
        // the same all of this must survive; on a switch the path empties and the destination and
        // its room become the NPC's own.
        npc.SetPath({{50, 50, 0}, {60, 60, 0}});
        npc.destination = {60, 60, 0};
        npc.destinationRoom = 2;
        Controller().PostStep(npc);
        EXPECT_EQ(npc.task, Code(k.to)) << k.name;
        EXPECT_EQ(npc.flags, k.flagsAfter) << k.name;
        EXPECT_EQ(npc.path.empty(), k.pinned) << k.name;
        EXPECT_EQ(npc.destination, k.pinned ? npc.position : Vertex3(60, 60, 0)) << k.name;
        EXPECT_EQ(npc.destinationRoom, k.pinned ? npc.room : 2) << k.name;
    }
}

TEST_F(GoalStepTest, TheRunnersGoalStepRatesWithoutAMessageAndRunsTheBestTask)
{
    // A fresh controller's table: the goal step and the escort are there.
    std::unique_ptr<AIContext> fresh = AIContext::Create(game_.Owner(), FakeGame::Table());
    // The fixture's own controller is filled with recorders, so the default table has to be
    // checked on a new context. ASSERT, since goalStep is called below.
    ASSERT_TRUE(fresh->controller.goalStep);
    EXPECT_TRUE(fresh->controller.HasRoutine(Routine::Escort));
    AddGoal(Goal, NpcGoal::Formations);
    NpcRecord& npc = AddNpc(*fresh, NpcId, 1, rooms_.h1->position);
    npc.goal = Goal;
    npc.task = Code(NpcTask::ShootCover);
    Task(npc, Goal, NpcTask::ShootCover, 7);
    Task(npc, Goal, NpcTask::Patrol, 8);
    // AddGoal stored the goal in the fixture's table, so a copy is put in the new context's own,
    // where this NPC's goal 300 has to be found.
    EXPECT_EQ(fresh->goals.Insert(std::make_unique<GoalRecord>(*context_->goals.Find(Goal))), nullptr);
    // With a null message the ratings stay 7 and 8, so the choice that follows moves the NPC from
    // ShootCover to Patrol.
    fresh->controller.goalStep(npc, nullptr);
    EXPECT_EQ(npc.taskList.Find(Goal, Code(NpcTask::ShootCover))->priority, 7);
    EXPECT_EQ(npc.task, Code(NpcTask::Patrol));
}

TEST_F(GoalStepTest, RatingsWaitForTheWorldLock)
{
    // A step of an escape goal on a sight change asks nothing of the registry before it writes.
    NpcRecord& npc = Situated(NpcGoal::Escape, Code(NpcTask::RunAway), Plain, {NpcTask::RunAway, NpcTask::Avoid});
    TaskRecord& runAway = *npc.taskList.Find(Goal, Code(NpcTask::RunAway));
    LiveCount count;
    const AiMessagePtr message = Counted(count, 1);
    // Held before the thread starts, so StepGoal cannot get the lock first. A unique_lock is used
    // because it must be released before the end of the scope.
    std::unique_lock world(context_->registry.WorldLock());
    std::thread step([&] { Controller().StepGoal(npc, message.get()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This read does not race with the rating, because this thread holds the lock the writer
    // needs. EXPECT, not ASSERT: returning here with the thread still joinable would end the
    // program.
    EXPECT_EQ(runAway.priority, Untouched);
    // Unlock before join: the worker waits for this lock, so joining first would hang both
    // threads. Once it gets through, the Escape rule rates RunAway 8 on message 1.
    world.unlock();
    step.join();
    EXPECT_EQ(runAway.priority, 8);
}

} // namespace goalstep
