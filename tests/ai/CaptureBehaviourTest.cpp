// Capture: the choice of target (kept in parameter 1 while it can still be captured, else the
// list walk), the capture itself when close enough, the walk up to the target, the fall-backs
// with no path, and what happens with no target left (cover, next room, training's order).
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/GoalTable.h"
#include "tests/ai/BehaviourScenes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the capture step against hand-made nets and a fake game, and reads the outcome from three
// places: the orders left in the context's queue, the messages the game received, and the captor's
// own record and task parameters. A case first builds the captor, which sets up the goal and its
// two task records, then adds targets to the list in the second of them, then runs one step. The
// game and context last through all cases of a test, so the loops clear the registry and, where it
// matters, the queue and the mark for sent messages. The last test leaves the fixture and repeats
// the step on the demo level while the game walks the captor.
constexpr std::int32_t CaptorGoal = 720;
constexpr std::int32_t CaptorNextGoal = 721;
constexpr std::int32_t CaptorId = 1;
// Callback delays are worked out as call time less this start, which holds because the fixture's
// tests never advance the clock.
constexpr std::int32_t ClockStart = 5000;

class CaptureBehaviourTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        game_.SetClock(ClockStart);
        // Room 5: the chain A-B-C and an island D with K and M, no portals.
        island_ = std::make_unique<IslandNet>(nets_);
    }

    AIController& Controller() { return context_->controller; }

    NpcRecord& Captor(std::int32_t room = 1, const Vertex3& at = {0, 0, 0},
                      std::int32_t goalCode = CodeOf(NpcGoal::Capture), bool linked = false)
    {
        // The goal is replaced on every call, so each case of a loop can choose its own goal code
        // and follow-on.
        context_->goals.Remove(CaptorGoal);
        context_->goals.AddGoal(50, CaptorGoal, static_cast<std::uint8_t>(goalCode), linked ? CaptorNextGoal : 0);
        NpcRecord& npc = AddNpc(*context_, CaptorId, room, at);
        npc.control = 1;
        npc.observation = 100;
        npc.goal = CaptorGoal;
        npc.task = CodeOf(NpcTask::Capture);
        npc.lastRoom = room;
        npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Capture), CaptorGoal, 0, 20));
        // The target list starts with a used count of 0 and grows as targets are added, so the
        // captor has to be built before any target.
        npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Targets), CaptorGoal, 0, 20));
        // The game's troop stands where the record says, so the two agree when the step begins.
        game_.AddTroop(CaptorId, StandingTroop(room, at));
        return npc;
    }
    TaskRecord& CaptureTask(NpcRecord& npc) { return *npc.taskList.Find(CaptorGoal, CodeOf(NpcTask::Capture)); }
    // A character of the other side, listed as a target under object number id * 10.
    NpcRecord& Target(NpcRecord& npc, std::int32_t id, std::int32_t room, const Vertex3& at)
    {
        // Only a record is made here: the game gets no troop for a target, so what a test expects
        // of targets rests on the registry.
        NpcRecord& target = AddNpc(*context_, id, room, at);
        target.teamId = 100;
        target.control = 1;
        target.objectNumber = id * 10;
        TaskRecord& targets = *npc.taskList.Find(CaptorGoal, CodeOf(NpcTask::Targets));
        // The old count is the index written and the count then goes up by one, so targets are
        // listed from parameter 0 in the order they are added.
        targets.SetParam(targets.usedCount++, target.objectNumber);
        return target;
    }
    void Run(NpcRecord& npc) { Controller().RunCapture(npc, *context_->goals.Find(CaptorGoal), CaptureTask(npc)); }
    // The delays of the callbacks asked for since the case began.
    std::vector<std::int32_t> CallbackDelays() const
    {
        std::vector<std::int32_t> delays;
        for (const auto* request : SentSince<RequestCallbackMessage>(game_, sentBefore_))
            delays.push_back(request->callTime - ClockStart);
        return delays;
    }
    std::vector<Vertex3> MovesSent() const
    {
        std::vector<Vertex3> moves;
        for (const auto* move : SentSince<MoveCmdMessage>(game_, sentBefore_))
            moves.push_back(move->target);
        return moves;
    }
    template <class Message> std::size_t Sent() const { return SentSince<Message>(game_, sentBefore_).size(); }
    bool ArrivalQueued() const { return context_->queue.HasEquivalent(ArrivedMessage(0, CaptorId, {})); }

    std::unique_ptr<IslandNet> island_;
    // The number of messages already sent when a case began; the game keeps them all, so a loop
    // that counts messages must set this anew for each case.
    std::size_t sentBefore_ = 0;
};

using Orders = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST_F(CaptureBehaviourTest, CloseEnoughItCapturesElseItWalksUp)
{
    struct Case {
        std::string name;
        Vertex3 targetAt;
        std::uint8_t observation;
        // None: captured; else where the walk leads.
        std::optional<Vertex3> walkTo;
    };
    const Case cases[] = {
        {"the next node", {10, 0, 0}, 100, std::nullopt},
        {"the next node, just in sight", {10, 0, 0}, 10, std::nullopt},
        {"the next node, out of sight", {10, 0, 0}, 9, Vertex3{10, 0, 0}},
        // No path leads from a node to itself: the retry from the nearby cover node measures.
        {"at its own point", {0, 0, 0}, 100, std::nullopt},
        {"at its own point, no sight at all", {0, 0, 0}, 0, Vertex3{10, 0, 0}},
        {"two nodes on", {20, 0, 0}, 100, Vertex3{20, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        context_->queue.Clear();
        sentBefore_ = game_.SentCount();
        NpcRecord& npc = Captor();
        // Sight is measured against the way to the target: at 10 units, an observation of 10
        // captures and 9 walks. It is not enough alone, since a target two nodes on is walked to
        // even with 100.
        npc.observation = k.observation;
        npc.stance = 2;
        NpcRecord& target = Target(npc, 9, 1, k.targetAt);
        Run(npc);

        if (!k.walkTo) {
            EXPECT_EQ(TakeQueuedOrders(*context_), (Orders{{target.characterId, 10}}));
            EXPECT_EQ(Sent<TalkCmdMessage>(), 1u);
            // The choice is cleared once the capture is called, so the next run does not hold on
            // to a target already dealt with.
            EXPECT_EQ(CaptureTask(npc).GetParam(1), 0);
            EXPECT_EQ(npc.moveState, CharacterInfo::Still);
            EXPECT_TRUE(npc.path.empty());
            ASSERT_EQ(CallbackDelays().size(), 1u);
            // The delay is not one fixed number, so only its range, from half a second to a
            // second, is checked.
            EXPECT_GE(CallbackDelays()[0], 500);
            EXPECT_LE(CallbackDelays()[0], 1000);
            EXPECT_TRUE(MovesSent().empty());
        } else {
            EXPECT_TRUE(TakeQueuedOrders(*context_).empty());
            EXPECT_EQ(Sent<TalkCmdMessage>(), 0u);
            // The target stays chosen for the next run.
            EXPECT_EQ(CaptureTask(npc).GetParam(1), target.objectNumber);
            EXPECT_EQ(npc.destination, *k.walkTo);
            ASSERT_EQ(MovesSent().size(), 1u);
            // The order sent names the next waypoint, while the destination holds the end of the
            // whole walk.
            EXPECT_EQ(MovesSent()[0], npc.waypoint);
            EXPECT_EQ(Sent<StanceCmdMessage>(), 1u);
            EXPECT_TRUE(CallbackDelays().empty());
        }
    }
    ExpectCleanEnd(game_, *context_, 5);
}

TEST_F(CaptureBehaviourTest, AKeptTargetStaysOnlyWhileItCanBeCaptured)
{
    struct Case {
        std::string name;
        std::uint8_t health;
        std::uint32_t flags;
        // The kept one (else the nearer listed one) is walked to.
        bool kept;
    };
    const Case cases[] = {
        {"fit", 100, 0, true},
        {"health 1", 1, 0, false},
        {"disabled", 100, kFlagDisabled, false},
        {"captured", 100, kFlagCaptured, false},
        {"panicking", 100, kFlagPanic, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        NpcRecord& npc = Captor();
        // Less than the 10 units to the nearer target, so neither can be captured on the spot and
        // the destination shows which one was picked.
        npc.observation = 5;
        const NpcRecord& nearer = Target(npc, 8, 1, {10, 0, 0});
        NpcRecord& kept = Target(npc, 9, 1, {20, 0, 0});
        kept.health = k.health;
        kept.flags = k.flags;
        // The choice is planted as if by an earlier run; without it the list walk would decide
        // every case.
        CaptureTask(npc).SetParam(1, kept.objectNumber);
        Run(npc);
        EXPECT_EQ(npc.destination, k.kept ? kept.position : nearer.position);
        // A number already kept is not replaced.
        EXPECT_EQ(CaptureTask(npc).GetParam(1), kept.objectNumber);
    }
}

TEST_F(CaptureBehaviourTest, TheListWalkSkipsGoneTargetsAndPrefersItsOwnRoom)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::int32_t, Vertex3>> targets;
        std::vector<std::uint32_t> flags;
        // The object number chosen.
        std::int32_t chosen;
    };
    const Case cases[] = {
        {"the nearer of two in the room", {{1, {20, 0, 0}}, {1, {10, 0, 0}}}, {0, 0}, 90},
        {"a captured one skipped", {{1, {10, 0, 0}}, {1, {20, 0, 0}}}, {kFlagCaptured, 0}, 90},
        {"the room before one further on", {{2, {40, 0, 0}}, {1, {20, 0, 0}}}, {0, 0}, 90},
        {"one further on when alone", {{2, {40, 0, 0}}}, {0}, 80},
        // Once one in the room was reachable, a route found after it starts the best afresh.
        {"one further on after the room's", {{1, {20, 0, 0}}, {2, {40, 0, 0}}}, {0, 0}, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        NpcRecord& npc = Captor();
        // A captor with control 1 would hand the move into another room to its overwatch; with 0
        // the step walks there itself.
        npc.control = 0;
        // Too short for a capture, which would set the chosen number in parameter 1 back to 0
        // before it could be checked.
        npc.observation = 5;
        for (std::size_t i = 0; i < k.targets.size(); ++i) {
            // Ids run from 8 in list order, so the first target is object 80 and the second 90.
            // List order matters to the result: in both cases with one target in each room, the
            // one listed second is chosen.
            NpcRecord& target = Target(npc, 8 + static_cast<std::int32_t>(i), k.targets[i].first, k.targets[i].second);
            target.flags = k.flags[i];
        }
        // A number that no record has is passed over.
        TaskRecord& targets = *npc.taskList.Find(CaptorGoal, CodeOf(NpcTask::Targets));
        targets.SetParam(targets.usedCount++, 12345);
        Run(npc);
        EXPECT_EQ(CaptureTask(npc).GetParam(1), k.chosen);
    }
}

TEST_F(CaptureBehaviourTest, WithNoTargetLeftItCoversOrMovesOn)
{
    struct Case {
        std::string name;
        std::int32_t goalCode;
        bool linked;
        Orders orders;
        bool covers;
    };
    const Case cases[] = {
        {"no follow-on: shoot from cover", CodeOf(NpcGoal::Capture), false, {}, true},
        {"a follow-on: advance", CodeOf(NpcGoal::Capture), true, {{CaptorNextGoal, 7}}, false},
        {"training: the trainer is told first", CodeOf(NpcGoal::Training), true, {{7, 12}, {CaptorNextGoal, 7}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        context_->queue.Clear();
        sentBefore_ = game_.SentCount();
        NpcRecord& npc = Captor(1, {0, 0, 0}, k.goalCode, k.linked);
        // Above the 8 at which a training captor only waits, so the training case gets as far as
        // its orders.
        CaptureTask(npc).priority = 9;
        CaptureTask(npc).mode = 3;
        // This number and the mode above come back in the order to the trainer, as x and z of its
        // point: (44, 0, 3).
        CaptureTask(npc).SetParam(13, 44);
        NpcRecord& trainer = AddNpc(*context_, 7, 1, {20, 0, 0});
        trainer.objectNumber = 70;
        // The trainer is named by object number, 70, but the order reaches it under its character
        // id, 7. The other two cases set it as well and must send it nothing.
        CaptureTask(npc).SetParam(15, trainer.objectNumber);
        NpcRecord& gone = Target(npc, 9, 1, {10, 0, 0});
        // The list is not empty; its single entry can no longer be captured, which has to count as
        // no target left.
        gone.flags = kFlagCaptured;
        Run(npc);

        Orders orders;
        // The queue is emptied by hand because the caller and point of the trainer's order are
        // checked too, and the order of the calls is part of the result.
        while (!context_->queue.IsEmpty()) {
            const AiMessagePtr message = context_->queue.Pop();
            if (message->GetType() != CallCmdMessage::Type)
                continue;
            const auto& order = static_cast<const CallCmdMessage&>(*message);
            orders.emplace_back(order.npcId, order.subCode);
            if (order.subCode == 12) {
                EXPECT_EQ(order.callerId, CaptorId);
                EXPECT_EQ(order.point, (Vertex3{44, 0, 3}));
            }
        }
        // In the advance, sub-code 7, the first number is the follow-on goal, 721, and not a
        // character.
        EXPECT_EQ(orders, k.orders);
        EXPECT_EQ(npc.task, k.covers ? CodeOf(NpcTask::ShootCover) : CodeOf(NpcTask::Capture));
        EXPECT_EQ(CallbackDelays(), k.covers ? std::vector<std::int32_t>{1000} : std::vector<std::int32_t>{});
        EXPECT_TRUE(MovesSent().empty());
    }
}

TEST_F(CaptureBehaviourTest, UnderTrainingALowPriorityOnlyWaits)
{
    NpcRecord& npc = Captor(1, {0, 0, 0}, CodeOf(NpcGoal::Training), true);
    CaptureTask(npc).priority = 8;
    // At the captor's own point with an observation of 100 this target would be captured under a
    // capture goal, so the wait comes from the training goal and its priority.
    Target(npc, 9, 1, {0, 0, 0});
    Run(npc);
    EXPECT_EQ(CallbackDelays(), std::vector<std::int32_t>{1000});
    EXPECT_TRUE(context_->queue.IsEmpty());
    EXPECT_EQ(Sent<TalkCmdMessage>(), 0u);
}

TEST_F(CaptureBehaviourTest, WithNoWayToTheTargetItIsRefreshedInstead)
{
    // Room 5's island cannot be walked to, and the room has no portal. The list walk passes over
    // a target out of reach; one already chosen is walked to.
    NpcRecord& npc = Captor(5, {0, 0, 0});
    CaptureTask(npc).SetParam(1, Target(npc, 9, 5, {44, 0, 0}).objectNumber);
    Run(npc);
    EXPECT_TRUE(MovesSent().empty());
    // The captor's own arrival is queued in place of a move, so it is not left without a next
    // step.
    EXPECT_TRUE(ArrivalQueued());
    EXPECT_TRUE(npc.path.empty());
    ExpectCleanEnd(game_, *context_, 5);
}

TEST_F(CaptureBehaviourTest, ATargetInAnotherRoomIsHeadedForThroughItsDoor)
{
    // The player's character walks; an NPC of the AI hands the move to its overwatch.
    int overwatched = 0;
    Controller().SetRoutine(Routine::Overwatch, [&](NpcRecord&, GoalRecord&, TaskRecord&) { ++overwatched; });
    // The counter is not reset between the passes, so 0 must come first: the count is 0 after the
    // player's pass and 1 after the other.
    for (const std::uint8_t control : {0, 1}) {
        SCOPED_TRACE(control);
        context_->registry.Clear();
        sentBefore_ = game_.SentCount();
        NpcRecord& npc = Captor();
        npc.control = control;
        Target(npc, 9, 2, {40, 0, 0});
        Run(npc);
        EXPECT_EQ(overwatched, control);
        // Both head for the same door point, but the player's destination room is still its own,
        // 1, while the other's is already the target's, 2.
        EXPECT_EQ(npc.destinationRoom, control != 0 ? 2 : 1);
        // The door's side in the NPC's room.
        EXPECT_EQ(npc.destination, (Vertex3{25, 0, 0}));
        EXPECT_EQ(npc.path.empty(), control != 0);
    }
}

// On the demo level's hall, the captor walks step by step (the game walking it) up to a target
// across the room and captures it there, well within a cap of steps.
TEST(CaptureOnTheDemoLevel, TheCaptorApproachesAnnouncesAndCallsTheCapture)
{
    DemoWalk demo(ClockStart);
    AIContext* context = demo.context.get();
    DemoNets& nets = demo.nets;
    context->goals.AddGoal(50, CaptorGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Capture)), 0);

    const auto& hall = nets.Net(DemoNets::Hall).nodes;
    const Vertex3 start = hall.front()->position;
    // The target at the hall's node farthest from the captor.
    Vertex3 targetAt = start;
    // Only a strictly greater distance replaces the choice, so the first of several equally far
    // nodes is kept.
    for (const auto& node : hall) {
        if (Distance(node->position, start) > Distance(targetAt, start))
            targetAt = node->position;
    }
    NpcRecord& npc = AddNpc(*context, CaptorId, DemoNets::Hall, start);
    npc.control = 1;
    npc.observation = 30;
    npc.goal = CaptorGoal;
    npc.task = CodeOf(NpcTask::Capture);
    npc.lastRoom = DemoNets::Hall;
    npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Capture), CaptorGoal, 0, 20));
    auto targets = std::make_unique<TaskRecord>(CodeOf(NpcTask::Targets), CaptorGoal, 1, 20);
    targets->SetParam(0, 90);
    npc.taskList.Insert(std::move(targets));
    // The captor needs a troop because each walk takes its record's room and place from the game;
    // the target never moves and has a record only.
    demo.game.AddTroop(CaptorId, StandingTroop(DemoNets::Hall, start));
    NpcRecord& target = AddNpc(*context, 9, DemoNets::Hall, targetAt);
    target.teamId = 100;
    target.control = 1;
    target.objectNumber = 90;

    constexpr int StepCap = 200;
    Orders orders;
    int steps = 0;
    for (; steps < StepCap && orders.empty(); ++steps) {
        context->controller.RunCapture(npc, *context->goals.Find(CaptorGoal),
                                       *npc.taskList.Find(CaptorGoal, CodeOf(NpcTask::Capture)));
        // The orders must be taken before the walk, which clears the queue.
        orders = TakeQueuedOrders(*context);
        demo.WalkOn(CaptorId);
    }
    // Reaching the cap leaves the orders empty, so a captor that never gets there fails here and
    // not in an endless loop.
    ASSERT_EQ(orders, (Orders{{target.characterId, 10}})) << steps << " steps";
    // The run that captures is counted too, so more than one means that at least one run went by
    // before it without a capture.
    EXPECT_GT(steps, 1);
    EXPECT_EQ(SentSince<TalkCmdMessage>(demo.game, 0).size(), 1u);
    // The loop body runs to its end after the capture, so this place is the one taken from the
    // game a second later.
    const NpcRegistry::Place at = context->registry.PlaceOf(npc);
    EXPECT_LE(Distance(at.position, targetAt), 40.0f);
    ExpectCleanEnd(demo.game, *context, DemoNets::Rooms);
}

} // namespace
