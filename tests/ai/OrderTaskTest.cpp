// The change of side (team, squad, class; once only, the game told at once) and the training
// order (the addressed NPCs' groups called with sub-code 11, the canned line announced, once).
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Goal ids shared by the tests. SideGoal carries the change of side, and SideNextGoal is only the
// id that goal links to, never added to the goal table here. ScriptGoal holds the caller's
// training order, while CalledGoal is the one goal all the called NPCs share, so goal alone cannot
// tell their groups apart.
constexpr std::int32_t SideGoal = 810;
constexpr std::int32_t SideNextGoal = 811;
constexpr std::int32_t ScriptGoal = 820;
constexpr std::int32_t CalledGoal = 821;
constexpr std::int32_t ResponseId = 1005;

class OrderTaskTest : public ::testing::Test {
protected:
    AIController& Controller() { return context_->controller; }

    // Sets the NPC's current goal and task as well as its task list, because Replan is given only
    // the NPC and has to find the record from there. The reference is taken before the move: the
    // list then owns the record, so it is valid only while the record stays in that list.
    TaskRecord& GiveTask(NpcRecord& npc, NpcTask code, std::int32_t goalId)
    {
        npc.goal = goalId;
        npc.task = CodeOf(code);
        auto task = std::make_unique<TaskRecord>(CodeOf(code), goalId, 20, 20);
        TaskRecord& kept = *task;
        npc.taskList.Insert(std::move(task));
        return kept;
    }

    // The change-of-side messages (149) sent: (character, team, squad).
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> SideChangesSent() const
    {
        // Reading leaves the game's record of sent messages as it was, so the result grows over a
        // test. Tests that loop over cases must compare against an earlier count.
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> sent;
        game_.ForEachSent([&](const CAIMessage& message) {
            // The type check is what makes the unchecked static_cast valid.
            if (message.GetType() == ChangeTeamMessage::Type) {
                const auto& change = static_cast<const ChangeTeamMessage&>(message);
                sent.emplace_back(change.npcId, change.team, change.squad);
            }
        });
        return sent;
    }

    // The orders waiting on the queue: (NPC, sub-code, caller, point.x), taken off it.
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, float>> TakeOrders()
    {
        // Empties the whole queue and drops messages of other types, so a second call returns only
        // what was posted in between. Orders keep their queue order, which the vector comparisons
        // below depend on.
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, float>> orders;
        while (!context_->queue.IsEmpty()) {
            const AiMessagePtr message = context_->queue.Pop();
            if (message->GetType() != CallCmdMessage::Type)
                continue;
            const auto& order = static_cast<const CallCmdMessage&>(*message);
            orders.emplace_back(order.npcId, order.subCode, order.callerId, order.point.x);
        }
        return orders;
    }

    std::vector<std::string> TalksSent() const
    {
        std::vector<std::string> texts;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == TalkCmdMessage::Type)
                texts.push_back(static_cast<const TalkCmdMessage&>(message).displayText);
        });
        return texts;
    }

    // Declared before context_, which is built from game_.Owner(); members are destroyed in
    // reverse order, so the context goes first.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(OrderTaskTest, AChangeOfSideMovesTheClassOnceAndTellsTheGame)
{
    struct Case {
        std::uint8_t classId;
        std::uint8_t expected;
        bool linked;
    };
    // Classes 1 to 5 and 11 to 15 are counterparts ten apart: 1 becomes 11 and 15 becomes 5.
    // Values outside those ranges, such as 0, 6 and 16, stay as they are.
    const Case cases[] = {
        {1, 11, false}, {3, 13, true}, {5, 15, false},  {11, 1, false},
        {15, 5, true},  {6, 6, false}, {16, 16, false}, {0, 0, false},
    };
    std::int32_t id = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.classId));
        // The goal is rebuilt for each case because its link differs; a next goal of 0 means no
        // link.
        context_->goals.Remove(SideGoal);
        context_->goals.AddGoal(50, SideGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Betrayal)),
                                k.linked ? SideNextGoal : 0);
        NpcRecord& npc = AddNpc(*context_, id, 1, {0, 0, 0});
        npc.classId = k.classId;
        npc.squadId = 1;
        TaskRecord& task = GiveTask(npc, NpcTask::ChangeTeam, SideGoal);
        // Parameter 0 is the new team and parameter 1 the new squad.
        task.SetParam(0, 100);
        task.SetParam(1, 4);
        GoalRecord& goal = *context_->goals.Find(SideGoal);
        const std::size_t before = SideChangesSent().size();

        // The task stays the NPC's and runs at every re-plan: the second run changes nothing.
        for (int run = 0; run < 2; ++run) {
            Controller().RunChangeTeam(npc, goal, task);
            EXPECT_EQ(npc.teamId, 100);
            EXPECT_EQ(npc.squadId, 4);
            EXPECT_EQ(npc.classId, k.expected);
            EXPECT_EQ(npc.task, CodeOf(NpcTask::ChangeTeam));
            const auto orders = TakeOrders();
            // A linked goal yields an order on both runs, although the side itself changes only on
            // the first.
            EXPECT_EQ(!orders.empty(), k.linked);
        }
        const auto sent = SideChangesSent();
        // Stops the test here if the count is wrong, so back() is not called on an empty list.
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), std::make_tuple(id, 100, 4));
        ++id;
    }
}

// The same task runs again with another team in parameter 0, so it takes effect each time: team
// 100 turns class 2 into 12, then team 50 turns 12 back into 2, with one message for each.
TEST_F(OrderTaskTest, ASecondChangeOfSideChangesItBack)
{
    context_->goals.AddGoal(50, SideGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Betrayal)), 0);
    NpcRecord& npc = AddNpc(*context_, 1, 1, {0, 0, 0});
    npc.classId = 2;
    TaskRecord& task = GiveTask(npc, NpcTask::ChangeTeam, SideGoal);
    GoalRecord& goal = *context_->goals.Find(SideGoal);
    const std::uint8_t sides[] = {100, 50};
    const std::uint8_t classes[] = {12, 2};
    for (int i = 0; i < 2; ++i) {
        task.SetParam(0, sides[i]);
        Controller().RunChangeTeam(npc, goal, task);
        EXPECT_EQ(npc.teamId, sides[i]);
        EXPECT_EQ(npc.classId, classes[i]);
    }
    EXPECT_EQ(SideChangesSent().size(), 2u);
}

TEST_F(OrderTaskTest, EveryReplanRunsTheChangeOfSideButOnlyTheFirstChangesIt)
{
    context_->goals.AddGoal(50, SideGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Betrayal)), 0);
    NpcRecord& npc = AddNpc(*context_, 1, 1, {0, 0, 0});
    npc.classId = 4;
    TaskRecord& task = GiveTask(npc, NpcTask::ChangeTeam, SideGoal);
    task.SetParam(0, 100);
    task.SetParam(1, 2);
    for (int run = 0; run < 3; ++run)
        Controller().Replan(npc);
    EXPECT_EQ(npc.teamId, 100);
    EXPECT_EQ(npc.classId, 14);
    // The class alone would not prove a single change, since swapping on all three runs (4, 14, 4,
    // 14) also ends at 14. The single message does.
    EXPECT_EQ(SideChangesSent(), (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{{1, 100, 2}}));
}

class TrainingOrderTest : public OrderTaskTest {
protected:
    void SetUp() override
    {
        context_->goals.AddGoal(50, ScriptGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Training)), 0);
        context_->Keywords(KeywordTableId::DisplayResponses).Insert(ResponseId, "Move up");
        // The pointer is taken before five more NPCs are added, so the fixture relies on AddNpc
        // leaving earlier records in place.
        caller_ = &AddNpc(*context_, 1, 1, {0, 0, 0});
        caller_->control = 1;
        order_ = &GiveTask(*caller_, NpcTask::Order, ScriptGoal);
        order_->priority = 9;
        // The orders expected below carry this same number as point.x, 3.0f.
        order_->mode = 3;
        order_->SetParam(11, ResponseId);
        // Two groups: 2 and 3 (object 20 and a mate) on one task, 5 (object 50) alone; 4 shares the
        // goal with 2 on another task; 6 is on the other side.
        Called(2, 20, 50, CodeOf(NpcTask::Patrol));
        Called(3, 30, 50, CodeOf(NpcTask::Patrol));
        Called(4, 40, 50, CodeOf(NpcTask::Capture));
        Called(5, 50, 50, CodeOf(NpcTask::Flocking));
        Called(6, 60, 100, CodeOf(NpcTask::Patrol));
    }

    // Adds an NPC with a current goal and task but no task record; object number, team, goal and
    // task are what the order's addressing has to go by.
    void Called(std::int32_t id, std::int32_t object, std::uint8_t team, std::int32_t task)
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, {10.0f * static_cast<float>(id), 0, 0});
        npc.objectNumber = object;
        npc.teamId = team;
        npc.goal = CalledGoal;
        npc.task = task;
    }

    void Run() { Controller().RunOrderTask(*caller_, *context_->goals.Find(ScriptGoal), *order_); }

    NpcRecord* caller_ = nullptr;
    TaskRecord* order_ = nullptr;
};

TEST_F(TrainingOrderTest, TheAddressedGroupsAreCalledAndTheLineAnnouncedOnce)
{
    using Order = std::tuple<std::int32_t, std::int32_t, std::int32_t, float>;
    struct Case {
        std::string name;
        std::int32_t first;
        std::int32_t second;
        bool response;
        std::vector<Order> orders;
        std::size_t talks;
    };
    // Parameters 15 and 10 each name an object number, and that NPC's whole group is called. Talks
    // count groups, not NPCs: 20 and 50 reach three NPCs but give two lines. With an unknown
    // response id, only the group under 15 is called, silently. Object 60 reaches NPC 6 alone,
    // although 2 and 3 share its goal and task, because its team differs.
    const std::vector<Case> cases = {
        {"both groups", 20, 50, true, {{2, 11, 1, 3.0f}, {3, 11, 1, 3.0f}, {5, 11, 1, 3.0f}}, 2},
        {"no one under 15: 10 still called", 99, 50, true, {{5, 11, 1, 3.0f}}, 1},
        {"no line: 10 is not handled", 20, 50, false, {{2, 11, 1, 3.0f}, {3, 11, 1, 3.0f}}, 0},
        {"the other side's group", 60, 0, true, {{6, 11, 1, 3.0f}}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The previous case left the priority at 8, which would block this one.
        order_->priority = 9;
        order_->SetParam(15, k.first);
        order_->SetParam(10, k.second);
        order_->SetParam(11, k.response ? ResponseId : ResponseId + 1);
        const std::size_t talks = TalksSent().size();
        Run();
        EXPECT_EQ(order_->priority, 8);
        EXPECT_EQ(TakeOrders(), k.orders);
        const std::vector<std::string> texts = TalksSent();
        ASSERT_EQ(texts.size(), talks + k.talks);
        for (std::size_t i = talks; i < texts.size(); ++i)
            EXPECT_NE(texts[i].find("Move up"), std::string::npos) << texts[i];

        // Given once: the lowered priority keeps it from running again.
        Run();
        EXPECT_TRUE(TakeOrders().empty());
        EXPECT_EQ(TalksSent().size(), texts.size());
    }
}

TEST_F(TrainingOrderTest, AGameDrivenCallerOrALowPriorityGivesNoOrder)
{
    struct Case {
        std::uint8_t control;
        std::int32_t priority;
    };
    // Control 0 blocks the order even at priority 9; with control 1, priority 8, the value a given
    // order leaves behind, blocks it too. The priority must also stay untouched.
    for (const Case k : {Case{0, 9}, Case{1, 8}, Case{1, 0}}) {
        caller_->control = k.control;
        order_->priority = k.priority;
        order_->SetParam(15, 20);
        Run();
        EXPECT_EQ(order_->priority, k.priority);
        EXPECT_TRUE(TakeOrders().empty());
        EXPECT_TRUE(TalksSent().empty());
    }
}

// Goes through Replan instead of calling RunOrderTask directly, showing that the caller's goal and
// task lead there. Object 50 is NPC 5, alone in its group, hence one order.
TEST_F(TrainingOrderTest, TheTrainingReplanGivesTheOrder)
{
    order_->SetParam(15, 50);
    Controller().Replan(*caller_);
    EXPECT_EQ(TakeOrders(),
              (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, float>>{{5, 11, 1, 3.0f}}));
    EXPECT_EQ(order_->priority, 8);
}

TEST_F(TrainingOrderTest, AnOrderAlreadyWaitingIsNotQueuedTwice)
{
    order_->SetParam(15, 50);
    // Matches in NPC, sub-code, caller and point the order Run would post for object 50, so the
    // queue must still hold just one.
    Controller().PostOrder(5, 11, 1, {3.0f, 0, 0});
    Run();
    EXPECT_EQ(TakeOrders().size(), 1u);
}

} // namespace
