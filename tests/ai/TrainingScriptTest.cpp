// The training script: the first rating of the current task, completion by arrival in the box, by
// counted triggers, by step notices and count orders, the release of wait keys, the notices and
// releases sent to the group, and the task or goal that follows.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace trainingscript {

// Feeds hand-built training tasks to AIController::StepGoal and reads back the task's priority,
// its script words and the orders left on the context's queue. Words 1 to 6 of a task hold a box,
// 12 to 16 the fields of Script and 17 the running count. In the expectations, priority 9 is the
// task being carried out, 8 one held by its wait key and 0 one unrated or completed. The goal
// record must exist before the NPCs that name it, and TakeOrders empties the queue, so an
// expectation sees just the orders sent since the last call.
constexpr std::int32_t Goal = 500;
constexpr std::int32_t NextGoal = 501;
constexpr std::int32_t NpcId = 1;
constexpr std::int32_t MateId = 2;
constexpr std::int32_t StrangerId = 3;
// A message type nothing else reads: the trigger of the counting tasks.
constexpr std::int32_t Trigger = 30;

std::int32_t Code(NpcTask task)
{
    return static_cast<std::int32_t>(task);
}

// What a training task's parameters hold.
struct Script {
    // Word 12. A number other than 0 holds the task at priority 8 until a release (sub-code 11) or
    // a step notice (12) names the same number.
    std::int32_t waitKey = 0;
    // Word 13. Compared with the type of a stepped message, or with the first value of a count
    // order (14) or step notice (12).
    std::int32_t trigger = Trigger;
    // Word 14. The count to reach; on an order task a step notice treats it as the mode awaited
    // and clears it when that mode comes.
    std::int32_t needed = 0;
    // Word 15. The object number, not the character id, of another NPC to tell on completion; 0
    // for none.
    std::int32_t notify = 0;
    // Word 16. The mode of the task that rises on completion; 0 passes on to the goal's linked
    // goal.
    std::int32_t nextMode = 0;
};

// An order (141) waiting on the queue.
struct Order {
    std::int32_t npcId;
    std::int32_t subCode;
    std::int32_t callerId;
    Vertex3 values;

    // Lets EXPECT_EQ compare whole vectors, so the number and sequence of the orders are checked
    // along with their fields.
    bool operator==(const Order&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints readable orders when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Order& order)
{
    return out << "{to " << order.npcId << ", sub-code " << order.subCode << ", from " << order.callerId << ", "
               << order.values << "}";
}

class TrainingScriptTest : public ThreeRoomsTest {
protected:
    void SetUp() override { AddGoal(0); }

    AIController& Controller() { return context_->controller; }
    void AddGoal(std::int32_t linkedGoal)
    {
        // A goal of this number may be there already, since SetUp adds one and a test may call
        // this again. The insert below is expected to return null, so the old record goes first.
        context_->goals.Remove(Goal);
        auto goal = std::make_unique<GoalRecord>();
        goal->id = Goal;
        goal->code = static_cast<std::uint8_t>(NpcGoal::Training);
        goal->team = 50;
        goal->linkedGoal = linkedGoal;
        EXPECT_EQ(context_->goals.Insert(std::move(goal)), nullptr);
    }
    // An AI-driven NPC of team 50 on the training goal, standing.
    NpcRecord& Npc(std::int32_t id, NpcTask task, const Vertex3& position = {50, 50, 0})
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, position);
        npc.control = 1;
        npc.goal = Goal;
        npc.task = Code(task);
        // Kept apart from the character id, so a notify word holding the wrong kind of number
        // would not find the NPC: character 2 has object number 102.
        npc.objectNumber = 100 + id;
        return npc;
    }
    TaskRecord& Task(NpcRecord& npc, NpcTask code, std::int32_t mode, std::int32_t priority, const Script& script = {})
    {
        auto task = std::make_unique<TaskRecord>(Code(code), Goal, 18, 20);
        task->mode = mode;
        task->priority = priority;
        task->SetParam(12, script.waitKey);
        task->SetParam(13, script.trigger);
        task->SetParam(14, script.needed);
        task->SetParam(15, script.notify);
        task->SetParam(16, script.nextMode);
        // Taken before the move, which leaves the local pointer empty; from then on the NPC's list
        // owns the record and the reference lasts as long as it does there.
        TaskRecord& kept = *task;
        EXPECT_EQ(npc.taskList.Insert(std::move(task)), nullptr);
        return kept;
    }
    void Step(NpcRecord& npc, std::int32_t type)
    {
        // Declared before the message because the message's destructor counts down in it; the
        // temporary dies at the end of the next statement, while the counter still lives.
        LiveCount count;
        Controller().StepGoal(npc, Counted(count, type).get());
    }
    // Hands the order straight to the goal step instead of queueing it, so TakeOrders later finds
    // what the controller sent and not this order.
    void Call(NpcRecord& npc, std::int32_t subCode, const Vertex3& values)
    {
        const CallCmdMessage order(0, npc.characterId, subCode, 7, values);
        Controller().StepGoal(npc, &order);
    }
    // Pops until the queue is empty, dropping messages of other types, and checks the time and
    // source that the sent orders share.
    std::vector<Order> TakeOrders()
    {
        std::vector<Order> orders;
        while (!context_->queue.IsEmpty()) {
            const AiMessagePtr message = context_->queue.Pop();
            if (message->GetType() != CallCmdMessage::Type)
                continue;
            const auto& order = static_cast<const CallCmdMessage&>(*message);
            EXPECT_EQ(order.time, 0);
            EXPECT_EQ(order.source, 10);
            orders.push_back({order.npcId, order.subCode, order.callerId, order.point});
        }
        return orders;
    }
};

TEST_F(TrainingScriptTest, TheFirstStepRatesTheCurrentTaskByItsWaitKey)
{
    struct Rec {
        NpcTask code;
        std::int32_t priority;
        std::int32_t mode;
        std::int32_t waitKey;
    };
    struct Case {
        std::string name;
        std::int32_t taskId;
        std::vector<Rec> records;
        // The priority expected of each record, in the order of the list above.
        std::vector<std::int32_t> after;
    };
    using T = NpcTask;
    // The mode is the sequence number. In the first case modes 3, 1, 2 pick the second record,
    // which gets 9; with wait key 5 it gets 8 instead. A record already rated, 4 in one case,
    // stops the choice even though another has a lower mode.
    const Case cases[] = {
        {"no task yet: the lowest sequence number",
         0,
         {{T::MoveRun, 0, 3, 0}, {T::MoveCrawl, 0, 1, 0}, {T::MoveCrouch, 0, 2, 0}},
         {0, 9, 0}},
        {"the lowest one waits on its key",
         0,
         {{T::MoveRun, 0, 3, 0}, {T::MoveCrawl, 0, 1, 5}, {T::MoveCrouch, 0, 2, 0}},
         {0, 8, 0}},
        {"mode 0 is no sequence number; equal modes: the first",
         0,
         {{T::MoveRun, 0, 0, 0}, {T::MoveCrawl, 0, 2, 0}, {T::MoveCrouch, 0, 2, 0}},
         {0, 9, 0}},
        {"a rated task is the current one", 0, {{T::MoveRun, 0, 1, 0}, {T::MoveCrawl, 4, 2, 0}}, {0, 4}},
        {"the NPC's task", Code(T::MoveCrouch), {{T::MoveRun, 0, 1, 0}, {T::MoveCrouch, 0, 2, 0}}, {0, 9}},
        {"no sequence numbers: nothing", 0, {{T::MoveRun, 0, 0, 0}, {T::MoveCrawl, 0, 0, 0}}, {0, 0}},
        {"the NPC's task has no record: nothing", Code(T::Order), {{T::MoveRun, 0, 1, 0}}, {0}},
    };
    for (const Case& k : cases) {
        // The cases reuse NpcId, so the NPC of the case before must go first.
        context_->registry.Clear();
        NpcRecord& npc = Npc(NpcId, T::MoveRun);
        npc.task = k.taskId;
        std::vector<TaskRecord*> records;
        for (const Rec& rec : k.records)
            records.push_back(&Task(npc, rec.code, rec.mode, rec.priority, {.waitKey = rec.waitKey}));
        // A step without a message: nothing can complete or release a task, which leaves the first
        // rating alone to be seen.
        Controller().StepGoal(npc, nullptr);
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i]->priority, k.after[i]) << k.name << ": record " << i;
    }
}

// A count task of three triggers: the first two only count; the third completes it, the group is
// told, and the task of the next mode rises.
TEST_F(TrainingScriptTest, TheThirdTriggerCompletesACountTaskAndTheNextModeRises)
{
    NpcRecord& npc = Npc(NpcId, NpcTask::StandShoot);
    // Names mode 3 as next, so mode 2 is passed over. Two tasks have mode 3 and the first in the
    // list is taken; its wait key 4 makes it rise to 8, not 9.
    TaskRecord& task = Task(npc, NpcTask::StandShoot, 1, 9, {.needed = 3, .nextMode = 3});
    TaskRecord& skipped = Task(npc, NpcTask::MoveRun, 2, 0);
    TaskRecord& next = Task(npc, NpcTask::MoveCrawl, 3, 0, {.waitKey = 4});
    TaskRecord& later = Task(npc, NpcTask::MoveCrouch, 3, 0);
    Npc(MateId, NpcTask::StandShoot);
    NpcRecord& stranger = Npc(StrangerId, NpcTask::StandShoot);
    // Another team puts this NPC outside the group although it shares the goal and the task, so no
    // notice may reach it.
    stranger.teamId = 100;

    Step(npc, Trigger);
    // Not the task's trigger: three steps in all leave the count at 2.
    Step(npc, 31);
    Step(npc, Trigger);
    EXPECT_EQ(task.GetParam(17), 2);
    EXPECT_EQ(task.priority, 9);
    EXPECT_TRUE(TakeOrders().empty());

    Step(npc, Trigger);
    EXPECT_EQ(task.GetParam(17), 3);
    EXPECT_EQ(task.priority, 0);
    EXPECT_EQ(skipped.priority, 0);
    EXPECT_EQ(next.priority, 8);
    EXPECT_EQ(later.priority, 0);
    // The notice carries the trigger 30, the goal 500 and the completed task's mode 1, all as
    // floats.
    EXPECT_EQ(TakeOrders(),
              (std::vector<Order>{{MateId, 12, NpcId, {static_cast<float>(Trigger), static_cast<float>(Goal), 1}}}));
}

// Completing a task that names another NPC tells it and its group; an order task tells nobody but
// its own group.
TEST_F(TrainingScriptTest, ACountOrderCompletesATaskAndTellsTheNpcItNames)
{
    // The script is the same in both rounds and just the task code differs. The other two NPCs are
    // on a different task, so they are not in the first one's group, and the expected orders come
    // by way of the notify word.
    for (const NpcTask code : {NpcTask::StandShoot, NpcTask::Order}) {
        context_->registry.Clear();
        NpcRecord& npc = Npc(NpcId, code);
        NpcRecord& named = Npc(MateId, NpcTask::MoveRun);
        NpcRecord& namedMate = Npc(StrangerId, NpcTask::MoveRun);
        TaskRecord& task = Task(npc, code, 4, 9, {.trigger = 55, .needed = 1, .notify = named.objectNumber});
        Call(npc, 14, {56, 0, 0});
        EXPECT_EQ(task.priority, 9);
        // The value is cut to a whole number: 55.7 becomes 55 and matches the trigger, where
        // rounding would give 56.
        Call(npc, 14, {55.7f, 0, 0});
        EXPECT_EQ(task.priority, 0);
        std::vector<Order> expected;
        if (code != NpcTask::Order) {
            // The named NPC gets goal 0, which a step notice takes as any goal; its mate gets the
            // real goal, with the named NPC as caller.
            expected = {{named.characterId, 12, NpcId, {55, 0, 4}},
                        {namedMate.characterId, 12, named.characterId, {55, static_cast<float>(Goal), 4}}};
        }
        EXPECT_EQ(TakeOrders(), expected) << Code(code);
    }
}

TEST_F(TrainingScriptTest, AnArrivalCompletesATaskInTheBoxAGroupTaskWhenAllStandThere)
{
    struct Case {
        std::string name;
        NpcTask code;
        Vertex3 position;
        // The mate on the same task; none when not given.
        std::optional<Vertex3> mate;
        // Whether the priority drops to 0. The half-height stretches z from 0..5 to -4..9, so 8.5
        // and -4 complete the task and 9.5 does not.
        bool complete;
    };
    // The box runs from (10, 20, 0) to (30, 40, 5); the NPC's half-height 4 widens it in z.
    const Case cases[] = {
        {"inside", NpcTask::MoveCover, {15, 25, 2}, std::nullopt, true},
        {"outside", NpcTask::MoveCover, {35, 25, 2}, std::nullopt, false},
        {"above the box within the half-height", NpcTask::MoveCover, {15, 25, 8.5f}, std::nullopt, true},
        {"below the box within the half-height", NpcTask::MoveCover, {15, 25, -4}, std::nullopt, true},
        {"above the widened box", NpcTask::MoveCover, {15, 25, 9.5f}, std::nullopt, false},
        {"a mate outside does not count for a lone task", NpcTask::MoveCover, {15, 25, 2}, Vertex3{50, 50, 0}, true},
        {"overwatch, the group inside", NpcTask::Overwatch, {15, 25, 2}, Vertex3{29, 39, 0}, true},
        {"overwatch, a mate outside", NpcTask::Overwatch, {15, 25, 2}, Vertex3{50, 50, 0}, false},
        {"a crawl, the NPC itself outside", NpcTask::MoveCrawl, {50, 25, 2}, Vertex3{15, 25, 0}, false},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Npc(NpcId, k.code, k.position);
        TaskRecord& task = Task(npc, k.code, 1, 9, {.trigger = 6});
        // The low corner's x, y, z and then the high corner's, for words 1 to 6.
        constexpr std::int32_t Box[] = {10, 20, 0, 30, 40, 5};
        for (std::int32_t i = 0; i < 6; ++i)
            task.SetParam(1 + i, Box[i]);
        // The mate gets the same current task but no task record; its position is what differs
        // between the two overwatch cases.
        if (k.mate)
            Npc(MateId, k.code, *k.mate);
        // This message carries no position, so the box is tested against the positions in the NPC
        // records.
        Step(npc, 6);
        EXPECT_EQ(task.priority, k.complete ? 0 : 9) << k.name;
    }
}

TEST_F(TrainingScriptTest, AReleaseFreesTheWaitingTaskAndReachesTheGroupStillWaiting)
{
    NpcRecord& npc = Npc(NpcId, NpcTask::MoveRun);
    TaskRecord& task = Task(npc, NpcTask::MoveRun, 1, 8, {.waitKey = 5});
    // Waiting on the same key, on another key, and already free.
    const std::pair<std::int32_t, std::int32_t> mates[] = {{5, 8}, {6, 8}, {5, 9}};
    std::int32_t id = MateId;
    // The mates get ids 2, 3 and 4. Just the first has both the released key 5 and the waiting
    // priority 8, so it alone should be told.
    for (const auto& [key, priority] : mates) {
        NpcRecord& mate = Npc(id++, NpcTask::MoveRun);
        Task(mate, NpcTask::MoveRun, 1, priority, {.waitKey = key});
    }
    // Matches in key and priority but is on another task, which keeps it out of the group.
    NpcRecord& elsewhere = Npc(id++, NpcTask::MoveCrawl);
    Task(elsewhere, NpcTask::MoveCrawl, 1, 8, {.waitKey = 5});

    Call(npc, 11, {6, 0, 0});
    EXPECT_EQ(task.priority, 8);
    EXPECT_EQ(task.GetParam(12), 5);
    EXPECT_TRUE(TakeOrders().empty());

    // Cut to 5, the key waited on; the 6 before it changed nothing.
    Call(npc, 11, {5.9f, 0, 0});
    EXPECT_EQ(task.priority, 9);
    EXPECT_EQ(task.GetParam(12), 0);
    EXPECT_EQ(TakeOrders(), (std::vector<Order>{{MateId, 11, NpcId, {5, 0, 0}}}));

    // A release already waiting for a mate is not queued again.
    task.SetParam(12, 5);
    // The key had to be put back because the release cleared it. The mate still waits, as its
    // order was taken off the queue and not delivered, so the first call queues a release and the
    // second finds it there.
    Controller().RelayTrainingRelease(npc, task);
    Controller().RelayTrainingRelease(npc, task);
    EXPECT_EQ(TakeOrders().size(), 1u);
}

TEST_F(TrainingScriptTest, AStepNoticeCompletesAStandingTaskOrReleasesTheKeyItNames)
{
    struct Case {
        std::string name;
        NpcTask code;
        Script script;
        // 7 for standing, 3 for walking; a notice does not complete the task of an NPC still
        // walking.
        std::int32_t moveState;
        // The trigger, the goal with 0 for any, and the mode of the step that was completed.
        Vertex3 values;
        std::int32_t priority;
        std::int32_t waitKey;
        std::int32_t needed;
    };
    using T = NpcTask;
    const float goal = static_cast<float>(Goal);
    // A wait key takes precedence over completion. With key 3, a notice of mode 3 frees the task
    // to 9 whatever its trigger, and one of mode 2 leaves it at 8 even though trigger 40 matches.
    // An order task awaiting mode 4 completes on 4, which clears the word, or on 0, which leaves
    // it.
    const Case cases[] = {
        {"any goal", T::MoveRun, {.trigger = 40}, 7, {40, 0, 2}, 0, 0, 0},
        {"this goal", T::MoveRun, {.trigger = 40}, 7, {40, goal, 2}, 0, 0, 0},
        {"another goal", T::MoveRun, {.trigger = 40}, 7, {40, goal + 1, 2}, 9, 0, 0},
        {"another trigger", T::MoveRun, {.trigger = 40}, 7, {41, 0, 2}, 9, 0, 0},
        {"still walking", T::MoveRun, {.trigger = 40}, 3, {40, 0, 2}, 9, 0, 0},
        {"an order of that mode", T::Order, {.trigger = 40, .needed = 4}, 7, {40, 0, 4}, 0, 0, 0},
        {"an order of another mode", T::Order, {.trigger = 40, .needed = 4}, 7, {40, 0, 3}, 9, 0, 4},
        {"an order, no mode given", T::Order, {.trigger = 40, .needed = 4}, 7, {40, 0, 0}, 0, 0, 4},
        {"waiting on the notice's mode", T::MoveRun, {.waitKey = 3, .trigger = 40}, 7, {40, 0, 3}, 9, 0, 0},
        {"waiting, another trigger", T::MoveRun, {.waitKey = 3, .trigger = 40}, 7, {41, 0, 3}, 9, 0, 0},
        {"waiting on another key", T::MoveRun, {.waitKey = 3, .trigger = 40}, 7, {40, 0, 2}, 8, 3, 0},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Npc(NpcId, k.code);
        npc.moveState = k.moveState;
        // Starts unrated, so an 8 or 9 afterwards shows that the same step rates the task as well
        // as reading the notice.
        TaskRecord& task = Task(npc, k.code, 1, 0, k.script);
        Call(npc, 12, k.values);
        EXPECT_EQ(task.priority, k.priority) << k.name;
        EXPECT_EQ(task.GetParam(12), k.waitKey) << k.name;
        EXPECT_EQ(task.GetParam(14), k.needed) << k.name;
        EXPECT_TRUE(TakeOrders().empty()) << k.name;
    }
}

// Mission data may put any number in a script's words: a box at the ends of the range and a count
// at the top are taken as they stand, with no overflow.
TEST_F(TrainingScriptTest, ScriptWordsAtTheEndsOfTheRangeAreSafe)
{
    constexpr std::int32_t Low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t High = std::numeric_limits<std::int32_t>::max();
    NpcRecord& npc = Npc(NpcId, NpcTask::MoveCover);
    TaskRecord& box = Task(npc, NpcTask::MoveCover, 1, 9, {.trigger = 6});
    // The box spans the whole range. Widening z by the half-height in 32-bit integers would
    // overflow at both ends, which is undefined for signed numbers.
    const std::int32_t corners[] = {Low, Low, Low, High, High, High};
    for (std::int32_t i = 0; i < 6; ++i)
        box.SetParam(1 + i, corners[i]);
    Step(npc, 6);
    EXPECT_EQ(box.priority, 0);

    // The completed box task names no next mode, so the current task is switched by hand.
    npc.task = Code(NpcTask::StandShoot);
    TaskRecord& count = Task(npc, NpcTask::StandShoot, 2, 9, {.needed = High});
    // Already at the top: one more trigger must leave the count there, not wrap it to a negative
    // number, and it still meets the needed count.
    count.SetParam(17, High);
    Step(npc, Trigger);
    EXPECT_EQ(count.GetParam(17), High);
    EXPECT_EQ(count.priority, 0);
}

// With no next mode, a completed task hands the NPC on to the goal's linked goal.
TEST_F(TrainingScriptTest, WithoutANextModeTheLinkedGoalFollows)
{
    for (const std::int32_t linked : {0, NextGoal}) {
        context_->registry.Clear();
        AddGoal(linked);
        NpcRecord& npc = Npc(NpcId, NpcTask::StandShoot);
        TaskRecord& task = Task(npc, NpcTask::StandShoot, 1, 9, {.needed = 1});
        Step(npc, Trigger);
        EXPECT_EQ(task.priority, 0);
        std::vector<Order> expected;
        // Sub-code 7 carries the linked goal's number in the field where the other orders have the
        // receiving NPC. A linked goal of 0 sends nothing.
        if (linked != 0)
            expected = {{NextGoal, 7, NpcId, {}}};
        EXPECT_EQ(TakeOrders(), expected) << "linked " << linked;
    }
}

} // namespace trainingscript
