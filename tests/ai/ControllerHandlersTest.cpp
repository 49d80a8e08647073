// The controller's message handlers over a registry, with the goal step recorded: the morale
// roll, recovery, support requests, deaths, damage, orders and arrivals.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Fixture over the three-room net. The controller's goal step is replaced by a recorder, so these
// tests check what a handler changes in the records, what it queues and whether it passes the NPC
// on to the goal step, without the step's own decisions mixing in.
class ControllerHandlersTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        // Must be in place before the first tick. A step taken without a message is recorded as
        // type 0, so it can be told from one that a message caused.
        Controller().goalStep = [this](NpcRecord& npc, const CAIMessage* message) {
            stepped_.emplace_back(npc.characterId, message ? message->GetType() : 0);
        };
    }
    AIController& Controller() { return context_->controller; }
    // An AI-driven NPC of the team, known to the game with that morale.
    NpcRecord& Npc(std::int32_t id, std::uint8_t team = 50, std::uint8_t morale = 50)
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, rooms_.h1->position);
        npc.control = 1;
        npc.teamId = team;
        npc.squadId = 1;
        npc.morale = morale;
        // The record and the game's troop start with the same morale and place, so a handler finds
        // the same values whichever of the two it reads.
        FakeGame::Troop troop(1, rooms_.h1->position, TroopObjInfo::Kind);
        troop.character.morale = morale;
        game_.AddTroop(id, troop);
        return npc;
    }
    // Runs the message through one tick of the controller; what it queues stays queued.
    void Run(AiMessagePtr message)
    {
        // ASSERT_TRUE returns from this helper only: after a failed tick the test itself goes on
        // to its own expectations.
        context_->queue.Push(std::move(message));
        ASSERT_TRUE(Controller().Tick());
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Queued() { return TakeQueuedOrders(*context_); }

    // (character, message type) of every goal step.
    std::vector<std::pair<std::int32_t, std::int32_t>> stepped_;
};

TEST_F(ControllerHandlersTest, MoraleBoundsNarrowForLowMorale)
{
    struct Case {
        std::int32_t morale;
        std::int32_t low;
        std::int32_t high;
    };
    // At 19 the bounds are still those of full morale, 5 and 85. Below that the low one rises and
    // the high one falls, not always by equal amounts: 15 gives 7 (up 2) and 82 (down 3), and 0
    // gives 10 and 80.
    const Case cases[] = {{19, 5, 85}, {15, 7, 82}, {0, 10, 80}, {100, 5, 85}};
    for (const Case& k : cases)
        EXPECT_EQ(Controller().MoraleBounds(k.morale), std::make_pair(k.low, k.high)) << "morale " << k.morale;
}

TEST_F(ControllerHandlersTest, TheMoraleRollSetsOneFlagAndStepsTheNpc)
{
    // The draws sit on both sides of each bound: 10 is still berserk and 11 is pinned, 80 is still
    // pinned and 81 panics. A new flag is added to those already set, so a pinned NPC that draws
    // 81 ends with both.
    struct Case {
        std::int32_t draw;
        std::uint32_t before;
        std::uint32_t after;
        bool stepped;
    };
    // Morale 0: berserk up to 10, panic above 80.
    const Case cases[] = {
        {10, 0, kFlagBerserk, true},
        {11, 0, kFlagPinned, true},
        {80, 0, kFlagPinned, true},
        {81, 0, kFlagPanic, true},
        {81, kFlagPinned, kFlagPinned | kFlagPanic, true},
        // Already panicking or berserk: nothing, no step.
        {50, kFlagPanic, kFlagPanic, false},
        {50, kFlagBerserk, kFlagBerserk, false},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        stepped_.clear();
        NpcRecord& npc = Npc(1, 50, 0);
        npc.flags = k.before;
        // Not zero, so that the reset shows. The wake time is cleared in the last two cases as
        // well, where the flags stay as they are and no step follows.
        npc.wakeTime = 500;
        // Seeded after the NPC is set up and right before the tick, so that the roll, out of 100,
        // is the first draw to use this state.
        context_->RandomState() = SeedDrawing(100, k.draw);
        Run(MakeAiMessage<BrokenMessage>(0, 1, 0));
        EXPECT_EQ(npc.flags, k.after) << "draw " << k.draw;
        EXPECT_EQ(npc.wakeTime, 0) << "draw " << k.draw;
        EXPECT_EQ(stepped_.size(), k.stepped ? 1u : 0u) << "draw " << k.draw;
    }
}

TEST_F(ControllerHandlersTest, ARallyThatRestoresMoraleClearsTheMoraleFlags)
{
    // The two values lie on either side of the threshold: at 19 all three flags stay and nothing
    // steps, at 20 all three go at once and the NPC steps once.
    for (const std::uint8_t morale : {19, 20}) {
        context_->registry.Clear();
        stepped_.clear();
        NpcRecord& npc = Npc(1, 50, morale);
        npc.flags = kFlagPanic | kFlagPinned | kFlagBerserk;
        // The message carries a default CharacterInfo; the morale being tested is the one that Npc
        // gave to the record and the troop.
        Run(MakeAiMessage<StatusMessage>(0, 1, CharacterInfo()));
        const bool recovered = morale >= 20;
        EXPECT_EQ(npc.flags, recovered ? 0u : kFlagPanic | kFlagPinned | kFlagBerserk) << int(morale);
        EXPECT_EQ(stepped_.size(), recovered ? 1u : 0u) << int(morale);
    }
}

TEST_F(ControllerHandlersTest, DamageAsksOneSupporterAndStepsTheNpc)
{
    Npc(1);
    // Two equally fitting supporters, both with control 0, so that the test can show that only one
    // of them is asked.
    for (const std::int32_t id : {2, 3}) {
        NpcRecord& medic = Npc(id);
        medic.control = 0;
        medic.classId = 2;
        medic.task = static_cast<std::int32_t>(NpcTask::Repair);
    }
    // Same class and task as the two above, but it keeps control 1; no order may go to it.
    NpcRecord& other = Npc(4);
    other.classId = 2;
    other.task = static_cast<std::int32_t>(NpcTask::Repair);
    Run(MakeAiMessage<DamagedMessage>(0, 1, 10, 9));
    // One order only, to character 2, though 3 fits as well. It stays in the queue, so the
    // supporter does not step in this tick and the recorder holds the damaged NPC alone.
    EXPECT_EQ(Queued(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 15}}));
    EXPECT_EQ(stepped_, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, DamagedMessage::Type}}));
}

TEST_F(ControllerHandlersTest, ADeathReleasesThoseEngagedWithTheDeadOnly)
{
    Npc(1);
    Npc(2);
    // The dead is of team 50 and this one of team 100 with the dead as its target: the one
    // combination whose target is cleared.
    NpcRecord& engaged = Npc(3, 100);
    engaged.target = 1;
    NpcRecord& elsewhere = Npc(4, 100);
    elsewhere.target = 2;
    // Targets the dead too, but is of the same team, and so keeps its target.
    NpcRecord& teammate = Npc(5);
    teammate.target = 1;
    Run(MakeAiMessage<KilledMessage>(0, 1, 3));
    EXPECT_EQ(engaged.target, 0);
    EXPECT_EQ(elsewhere.target, 2);
    EXPECT_EQ(teammate.target, 1);
}

TEST_F(ControllerHandlersTest, ADeathWakesThoseItsRoleConcerned)
{
    struct Case {
        std::string name;
        NpcTask deadTask;
        std::uint32_t deadFlags;
        // What the dead's escort task names (its charge), and what the others do.
        std::int32_t deadCharge;
        // Characters 2 and 3 both get this task and charge. A charge of 0 names nobody.
        NpcTask othersTask;
        std::int32_t othersCharge;
        std::vector<std::int32_t> woken;
    };
    // For the last escort, the dead guarded 2 while 2 and 3 only patrol: nobody is left to guard
    // 2, so 2 alone is woken. In the case after it, the dead, 2 and 3 all guard 4, which still has
    // two escorts, so nobody is woken.
    const Case cases[] = {
        {"an escorted charge: its escorts", NpcTask::Patrol, kFlagEscorted, 0, NpcTask::Escort, 1, {2, 3}},
        {"the last escort: its charge", NpcTask::Escort, 0, 2, NpcTask::Patrol, 0, {2}},
        {"an escort among others: nobody", NpcTask::Escort, 0, 4, NpcTask::Escort, 4, {}},
        {"a formation's leader: its members", NpcTask::Formation, kFlagFormationLead, 0, NpcTask::Formation, 0, {2, 3}},
        {"a bounding one: its squadmates", NpcTask::Bounding, 0, 0, NpcTask::Bounding, 0, {2, 3}},
        {"an ordinary death: nobody", NpcTask::Patrol, 0, 0, NpcTask::Patrol, 0, {}},
    };
    // Each NPC gets an escort record in its list, even when its current task is another one.
    // Parameter 0 of that record is the charge, so the cases differ in the current task, the flags
    // and the charge, not in whether a record exists.
    const auto escortTask = [](NpcRecord& npc, std::int32_t charge) {
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Escort), npc.goal, 1, 4);
        task->SetParam(0, charge);
        npc.taskList.Insert(std::move(task));
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        context_->queue.Clear();
        NpcRecord& dead = Npc(1);
        // The dead and characters 2 and 3 share one goal; in each case only their tasks, flags and
        // charges decide who is concerned.
        dead.goal = 300;
        dead.task = CodeOf(k.deadTask);
        // The receiver disables the dead before the controller hears of it.
        dead.flags = k.deadFlags | kFlagDisabled;
        escortTask(dead, k.deadCharge);
        for (const std::int32_t id : {2, 3}) {
            NpcRecord& other = Npc(id);
            other.goal = 300;
            other.task = CodeOf(k.othersTask);
            escortTask(other, k.othersCharge);
        }
        // One of the other team, without the goal or an escort record. It also serves as the
        // charge in the case where others still escort it.
        Npc(4, 100);
        Run(MakeAiMessage<KilledMessage>(0, 1, 4));
        std::vector<std::int32_t> woken;
        // Being woken shows as a queued arrival for that character. Other message types are taken
        // off and passed over, and the order counts: 2 has to come before 3.
        while (!context_->queue.IsEmpty()) {
            const AiMessagePtr message = context_->queue.Pop();
            if (message->GetType() == ArrivedMessage::Type)
                woken.push_back(static_cast<const ArrivedMessage&>(*message).characterId);
        }
        EXPECT_EQ(woken, k.woken) << k.name;
    }
}

TEST_F(ControllerHandlersTest, OrdersGoToTheirHandlersOrTheGoalStep)
{
    Npc(1);
    // Five sub-codes but three steps: two of the orders are dealt with by handlers of their own
    // and never reach the goal step. The recorder keeps the message type, not the sub-code, so the
    // three entries look alike.
    for (const std::int32_t subCode : {11, 12, 14, 16, 0})
        Run(MakeAiMessage<CallCmdMessage>(0, 1, subCode, 1));
    EXPECT_EQ(stepped_,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{
                  {1, CallCmdMessage::Type}, {1, CallCmdMessage::Type}, {1, CallCmdMessage::Type}}));
}

TEST_F(ControllerHandlersTest, AGoalTaskOrderFromTheQueueChangesTheGoalAndAsksForARePlan)
{
    constexpr std::int32_t Defend = 300;
    constexpr std::int32_t Attack = 301;
    // The first tasks differ from each other, so the task an NPC ends with shows which goal it was
    // taken from.
    for (const auto& [id, first] : {std::pair{Defend, NpcTask::Patrol}, std::pair{Attack, NpcTask::Search}}) {
        auto goal = std::make_unique<GoalRecord>();
        goal->id = id;
        goal->team = 50;
        goal->firstTask = CodeOf(first);
        context_->goals.Insert(std::move(goal));
    }
    using Orders = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        std::string name;
        std::int32_t orderedNpc;
        std::int32_t orderedGoal;
        std::uint32_t flags;
        std::int32_t goal;
        std::int32_t priorGoal;
        std::int32_t task;
        // An order that is obeyed queues one re-plan for the NPC; one that is refused queues
        // nothing and leaves goal, previous goal and task alone.
        Orders queued;
    };
    // The NPC defends, with the attack as its previous goal.
    const Case cases[] = {
        {"a new goal and its first task", 1, Attack, 0, Attack, Attack, CodeOf(NpcTask::Search), {{1, 8}}},
        {"goal 0 goes back to the previous goal", 1, 0, 0, Attack, 0, CodeOf(NpcTask::Search), {{1, 8}}},
        {"a goal not in the table", 1, 999, 0, Defend, Attack, CodeOf(NpcTask::Patrol), {}},
        {"an unknown character", 2, Attack, 0, Defend, Attack, CodeOf(NpcTask::Patrol), {}},
        {"a panicking NPC does not obey", 1, Attack, kFlagPanic, Defend, Attack, CodeOf(NpcTask::Patrol), {}},
    };
    // With goal 0 the NPC takes its previous goal, 301, and the previous goal becomes 0. With 301
    // ordered outright the goal becomes 301 as well, but the previous goal stays 301 and does not
    // become the 300 just left.
    for (const Case& k : cases) {
        context_->registry.Clear();
        stepped_.clear();
        NpcRecord& npc = Npc(1);
        npc.goal = Defend;
        npc.priorGoal = Attack;
        npc.task = CodeOf(NpcTask::Patrol);
        npc.flags = k.flags;
        // A path to lose: it must be dropped exactly when the order is obeyed, since it led where
        // the old goal wanted, and kept when the order is refused.
        npc.SetPath({rooms_.h2->position});
        Run(MakeAiMessage<GoalTaskCmdMessage>(0, k.orderedNpc, k.orderedGoal, 0));
        EXPECT_EQ(npc.goal, k.goal) << k.name;
        EXPECT_EQ(npc.priorGoal, k.priorGoal) << k.name;
        EXPECT_EQ(npc.task, k.task) << k.name;
        EXPECT_EQ(npc.path.empty(), !k.queued.empty()) << k.name;
        EXPECT_EQ(Queued(), k.queued) << k.name;
        // The re-plan order takes the NPC's next step, not this message.
        EXPECT_TRUE(stepped_.empty()) << k.name;
    }
}

TEST_F(ControllerHandlersTest, AnArrivalStillWalkingWaitsAndOneThatStoppedSteps)
{
    NpcRecord& npc = Npc(1);
    npc.moveState = 4;
    // The record was made in room 1 and the game now has the character in room 2. The record must
    // take over the new room and position even though the NPC is still moving and gets no step.
    FakeGame::Troop walking(2, rooms_.c1->position, TroopObjInfo::Kind);
    walking.character.moveCode = 4;
    game_.AddTroop(1, walking);
    Run(MakeAiMessage<ArrivedMessage>(0, 1, rooms_.c1->position));
    EXPECT_EQ(npc.room, 2);
    EXPECT_EQ(npc.position, rooms_.c1->position);
    EXPECT_TRUE(stepped_.empty());

    // The same arrival with move code 7 in place of 4: now the record takes the code and the goal
    // step runs, once.
    walking.character.moveCode = 7;
    game_.AddTroop(1, walking);
    Run(MakeAiMessage<ArrivedMessage>(0, 1, rooms_.c1->position));
    EXPECT_EQ(npc.moveState, 7);
    EXPECT_EQ(stepped_, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, ArrivedMessage::Type}}));
}

TEST_F(ControllerHandlersTest, SightOfAnEnemyAlertsTheDefendersOfItsGoal)
{
    auto defend = [this](std::int32_t id) {
        auto goal = std::make_unique<GoalRecord>();
        goal->id = id;
        goal->code = static_cast<std::uint8_t>(NpcGoal::Defend);
        goal->team = 100;
        context_->goals.Insert(std::move(goal));
    };
    defend(300);
    defend(301);
    Npc(1);
    NpcRecord& seen = Npc(2, 100);
    seen.goal = 300;
    Npc(3, 100).goal = 301;
    Npc(4, 100).goal = 300;
    Run(MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1));
    EXPECT_NE(context_->registry.Find(1)->flags & kFlagInView, 0u);
    EXPECT_EQ(Queued(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 9}}));
    // Seen again while in view: no new alert.
    Run(MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1));
    EXPECT_TRUE(Queued().empty());
    // Losing sight clears the flag that held back a second alert.
    Run(MakeAiMessage<PlayerVisibleMessage>(0, false, 2, 1));
    EXPECT_EQ(context_->registry.Find(1)->flags & kFlagInView, 0u);
    // All three messages reached the goal step: the first sight, the repeated one that raised no
    // alert, and the loss of sight.
    EXPECT_EQ(stepped_.size(), 3u);
}

} // namespace

namespace {

// A blocked NPC at H1 walking east toward H2, with a node to its north and another NPC on H0:
// a side-step 10 away leads east (H2), north, or nowhere (H0 is taken, and the hall has no floor
// where the game would place a node).
class BlockedMoveTest : public ControllerHandlersTest {
protected:
    void SetUp() override
    {
        // First, because it installs the recorder; without it a blocking would run the real goal
        // step.
        ControllerHandlersTest::SetUp();
        north_ = &nets_.Node(1, {10, 10, 0});
        // Without the link the new node would stand in the room but have no connection to H1.
        nets_.Link(*rooms_.h1, *north_);
        game_.SetFloors(1, {}, 0.0f);
    }
    // The point of the move the NPC is sent on after a blocking with its seed; unset when none.
    Vertex3 MoveAfterBlocking(std::uint16_t seed)
    {
        // Starts afresh, since this runs hundreds of times within one test and always uses
        // characters 1 and 2.
        context_->registry.Clear();
        context_->queue.Clear();
        NpcRecord& npc = Npc(1);
        npc.radius = 20.0f / 3.0f;
        // The side-step's draws come from the NPC's own seed, so the same seed gives the same
        // picks.
        npc.seed = seed;
        // Sets the way the NPC is walking, east, which is the way a side-step is not meant to take
        // if another pick can be had.
        npc.waypoint = rooms_.h2->position;
        npc.moveState = CharacterInfo::Run;
        Npc(2).position = rooms_.h0->position;
        // The fake game keeps everything sent since the start of the test, so earlier messages
        // have to be told from this run's.
        const std::size_t before = game_.SentCount();
        Run(MakeAiMessage<BlockedMessage>(0, 1, 0, nullptr, nullptr));
        EXPECT_EQ(context_->receiver.ignoredCharacter.load(), 0);
        Vertex3 moved = kUnsetPoint;
        std::size_t index = 0;
        // The index is counted in the first operand, so it advances for every message; after the
        // type check it would count moves only and no longer match the earlier total. Should
        // several moves be sent, the last one is returned.
        game_.ForEachSent([&](const CAIMessage& message) {
            if (index++ >= before && message.GetType() == MoveCmdMessage::Type)
                moved = static_cast<const MoveCmdMessage&>(message).target;
        });
        // Carries out deletions still waiting, so that a caller can compare the placed and deleted
        // counts.
        game_.FlushDeletions();
        return moved;
    }

    // Points to a node made through the nets in SetUp; the fixture does not own it.
    NavNode* north_ = nullptr;
};

TEST_F(BlockedMoveTest, ASideStepTheWayTheNpcWalksIsPickedAgainUpToEightTimes)
{
    // Over many seeds both outcomes occur: north whenever one of the eight picks leads there, east
    // only when all eight lead east (or nowhere).
    bool east = false;
    bool north = false;
    // Stops as soon as both outcomes have been seen; 599 seeds are the limit, so a missing outcome
    // fails the test rather than looping on.
    for (std::uint16_t seed = 1; seed < 600 && !(east && north); ++seed) {
        const Vertex3 moved = MoveAfterBlocking(seed);
        east = east || moved == rooms_.h2->position;
        north = north || moved == north_->position;
    }
    EXPECT_TRUE(east);
    EXPECT_TRUE(north);
    // Whatever was placed while trying side-steps, over all the seeds, has been deleted again.
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

TEST_F(BlockedMoveTest, ADrawOfEightEndsTheSideStepAndTheNpcTakesACoverNode)
{
    const std::size_t pending = game_.PendingRequests();
    // The seed makes the draw come out as 8, the top value itself, which ends the picking at once
    // instead of giving a direction.
    const Vertex3 moved = MoveAfterBlocking(SeedDrawing(8, 8));
    // Any of the three nodes round H1 will do, as the choice among them is not the point here;
    // what matters is that the NPC is sent to a node.
    EXPECT_TRUE(moved == rooms_.h2->position || moved == north_->position || moved == rooms_.h0->position) << moved;
    // Looked at again within a second.
    EXPECT_EQ(game_.PendingRequests(), pending + 1);
}

TEST_F(BlockedMoveTest, ABlockingCharacterIsNotAnswered)
{
    Npc(1);
    const std::size_t before = game_.SentCount();
    // The third argument is the blocking character, here 2, where MoveAfterBlocking passes 0 for
    // none. With one named, nothing at all is sent, so the NPC gets no side-step.
    Run(MakeAiMessage<BlockedMessage>(0, 1, 2, nullptr, nullptr));
    EXPECT_EQ(game_.SentCount(), before);
    EXPECT_EQ(context_->receiver.ignoredCharacter.load(), 0);
}

} // namespace
