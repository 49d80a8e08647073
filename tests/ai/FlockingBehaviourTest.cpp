// Flocking: the follower waits only while its leader stands still close by in its room (the
// radius a quarter of the leader's sight), else moves after it with the leader's stance: near it
// in the room, toward its room otherwise, refreshed when no way is found.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "tests/ai/BehaviourScenes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t FollowerId = 1;
constexpr std::int32_t LeaderId = 4;
constexpr std::int32_t FlockGoal = 730;
constexpr std::int32_t FlockClock = 8000;

class FlockingBehaviourTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        game_.SetClock(FlockClock);
        island_ = std::make_unique<IslandNet>(nets_);
    }

    NpcRecord& Follower(std::int32_t room = 1, const Vertex3& at = {0, 0, 0})
    {
        NpcRecord& npc = AddNpc(*context_, FollowerId, room, at);
        npc.control = 1;
        npc.goal = FlockGoal;
        npc.task = CodeOf(NpcTask::Flocking);
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Flocking), FlockGoal, 1, 20);
        task->SetParam(0, LeaderId);
        npc.taskList.Insert(std::move(task));
        game_.AddTroop(FollowerId, StandingTroop(room, at));
        return npc;
    }
    // The leader's record; its troop in the game only when gameAt is given.
    NpcRecord& Leader(std::int32_t room, const Vertex3& at, std::uint8_t observation, std::int32_t moveState,
                      std::optional<std::pair<std::int32_t, Vertex3>> gameAt = std::nullopt)
    {
        NpcRecord& leader = AddNpc(*context_, LeaderId, room, at);
        leader.control = 1;
        leader.observation = observation;
        leader.moveState = moveState;
        leader.stance = 2;
        if (gameAt)
            game_.AddTroop(LeaderId, StandingTroop(gameAt->first, gameAt->second));
        return leader;
    }
    void Run(NpcRecord& npc)
    {
        GoalRecord goal{};
        context_->controller.RunFlocking(npc, goal, *npc.taskList.Find(FlockGoal, CodeOf(NpcTask::Flocking)));
    }
    std::vector<Vertex3> MovesSent() const
    {
        std::vector<Vertex3> moves;
        for (const auto* move : SentSince<MoveCmdMessage>(game_, sentBefore_))
            moves.push_back(move->target);
        return moves;
    }
    std::vector<std::int32_t> StancesSent() const
    {
        std::vector<std::int32_t> stances;
        for (const auto* stance : SentSince<StanceCmdMessage>(game_, sentBefore_))
            stances.push_back(stance->stance);
        return stances;
    }
    std::vector<std::int32_t> CallbackDelays() const
    {
        std::vector<std::int32_t> delays;
        for (const auto* request : SentSince<RequestCallbackMessage>(game_, sentBefore_))
            delays.push_back(request->callTime - FlockClock);
        return delays;
    }
    void Reset()
    {
        context_->registry.Clear();
        context_->queue.Clear();
        sentBefore_ = game_.SentCount();
    }

    std::unique_ptr<IslandNet> island_;
    std::size_t sentBefore_ = 0;
};

TEST_F(FlockingBehaviourTest, ItWaitsOnlyWhileTheLeaderStandsStillWithinAQuarterOfItsSight)
{
    struct Case {
        std::string name;
        Vertex3 leaderAt;
        std::uint8_t observation;
        std::int32_t moveState;
        bool waits;
    };
    const Case cases[] = {
        {"still, inside the radius", {9.5f, 0, 0}, 40, CharacterInfo::Still, true},
        {"still, at the radius exactly", {10, 0, 0}, 40, CharacterInfo::Still, false},
        {"moving, close by", {5, 0, 0}, 40, CharacterInfo::Run, false},
        {"sight below 4: radius 0", {0.5f, 0, 0}, 3, CharacterInfo::Still, false},
        {"still, in the next room", {30, 0, 0}, 255, CharacterInfo::Still, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        NpcRecord& npc = Follower();
        const std::int32_t room = k.leaderAt.x >= 30 ? 2 : 1;
        Leader(room, k.leaderAt, k.observation, k.moveState);
        Run(npc);
        if (k.waits) {
            EXPECT_EQ(CallbackDelays(), std::vector<std::int32_t>{5});
            EXPECT_TRUE(MovesSent().empty());
            EXPECT_EQ(npc.moveState, CharacterInfo::Still);
        } else {
            EXPECT_TRUE(CallbackDelays().empty());
            ASSERT_EQ(MovesSent().size(), 1u);
            // The leader's stance, sent with the move.
            EXPECT_EQ(StancesSent(), std::vector<std::int32_t>{2});
            EXPECT_FALSE(npc.path.empty());
        }
    }
    ExpectCleanEnd(game_, *context_, 5);
}

TEST_F(FlockingBehaviourTest, TheGameSaysWhereTheLeaderIsWhenItCan)
{
    struct Case {
        std::string name;
        std::optional<std::pair<std::int32_t, Vertex3>> gameAt;
        // Where the leader is then recorded and whether the follower heads for another room.
        std::int32_t room;
        Vertex3 at;
    };
    const Case cases[] = {
        {"no answer: the last recorded place", std::nullopt, 1, {20, 0, 0}},
        {"the game's place", std::make_pair(2, Vertex3{40, 0, 0}), 2, {40, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        NpcRecord& npc = Follower();
        const NpcRecord& leader = Leader(1, {20, 0, 0}, 40, CharacterInfo::Run, k.gameAt);
        Run(npc);
        EXPECT_EQ(leader.room, k.room);
        EXPECT_EQ(leader.position, k.at);
        ASSERT_EQ(MovesSent().size(), 1u);
        // In another room the way leads through the door; in the room, to a spot near the leader.
        if (k.room != 1) {
            EXPECT_EQ(npc.destination, (Vertex3{25, 0, 0}));
        } else {
            EXPECT_NE(npc.destination, (Vertex3{0, 0, 0}));
        }
    }
}

TEST_F(FlockingBehaviourTest, NoLeaderOrNoWay)
{
    // No leader record: nothing at all.
    {
        NpcRecord& npc = Follower();
        Run(npc);
        EXPECT_EQ(game_.SentCount(), 0u);
        EXPECT_TRUE(context_->queue.IsEmpty());
    }
    // A disabled leader counts as none.
    Reset();
    {
        NpcRecord& npc = Follower();
        Leader(1, {20, 0, 0}, 40, CharacterInfo::Run).flags = kFlagDisabled;
        Run(npc);
        EXPECT_TRUE(MovesSent().empty());
        EXPECT_TRUE(context_->queue.IsEmpty());
    }
    // Room 6 has one node, linked to none, and the leader stands off it: no way at all, the
    // follower is refreshed for another look.
    Reset();
    nets_.Node(6, {0, 0, 0});
    {
        NpcRecord& npc = Follower(6, {0, 0, 0});
        Leader(6, {100, 0, 0}, 40, CharacterInfo::Run);
        Run(npc);
        EXPECT_TRUE(MovesSent().empty());
        EXPECT_TRUE(context_->queue.HasEquivalent(ArrivedMessage(0, FollowerId, {})));
    }
    ExpectCleanEnd(game_, *context_, 6);
}

// On the demo level a follower in the hall goes after its leader standing in the office, through
// the corridor, and settles to waiting close by, well within a cap of steps.
TEST(FlockingOnTheDemoLevel, TheFollowerCrossesTwoRoomsAndWaitsByItsLeader)
{
    DemoWalk demo(FlockClock);
    AIContext* context = demo.context.get();
    FakeGame& game = demo.game;
    DemoNets& nets = demo.nets;

    const Vertex3 start = nets.Net(DemoNets::Hall).nodes.front()->position;
    const Vertex3 leaderAt = nets.Net(DemoNets::Office).nodes.back()->position;
    NpcRecord& npc = AddNpc(*context, FollowerId, DemoNets::Hall, start);
    npc.control = 1;
    auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Flocking), FlockGoal, 1, 20);
    task->SetParam(0, LeaderId);
    TaskRecord& flocking = *task;
    npc.taskList.Insert(std::move(task));
    game.AddTroop(FollowerId, StandingTroop(DemoNets::Hall, start));
    NpcRecord& leader = AddNpc(*context, LeaderId, DemoNets::Office, leaderAt);
    leader.control = 1;
    leader.observation = 120;
    game.AddTroop(LeaderId, StandingTroop(DemoNets::Office, leaderAt));

    constexpr int StepCap = 100;
    GoalRecord goal{};
    bool waits = false;
    for (int step = 0; step < StepCap && !waits; ++step) {
        const std::size_t before = game.SentCount();
        context->controller.RunFlocking(npc, goal, flocking);
        waits = game.SentCount() == before + 1 && game.SentTypes().back() == RequestCallbackMessage::Type;
        demo.WalkOn(FollowerId);
    }
    ASSERT_TRUE(waits);
    const NpcRegistry::Place at = context->registry.PlaceOf(npc);
    EXPECT_EQ(at.room, DemoNets::Office);
    EXPECT_LT(Distance(at.position, leaderAt), 30.0f);
    ExpectCleanEnd(game, *context, DemoNets::Rooms);
}

} // namespace
