// Bounding: the group holds low (prone in the outside room, kneeling elsewhere), one member at a
// time carries the bounding flag and moves, the flag passes on once the bounder has stopped, and
// the objective area ends the bounds.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t BoundGoal = 830;
constexpr std::int32_t BoundNextGoal = 831;

FakeGame::Troop StillBounder(std::int32_t room, const Vertex3& at)
{
    FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
    troop.character.stance = 2;
    troop.character.moveCode = CharacterInfo::Still;
    return troop;
}

class BoundingBehaviourTest : public ThreeRoomsTest {
protected:
    void SetUp() override { SetGoal(false); }

    void SetGoal(bool linked)
    {
        context_->goals.Remove(BoundGoal);
        context_->goals.AddGoal(50, BoundGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Attack)),
                                linked ? BoundNextGoal : 0);
    }

    // A member in room 1 at the point, its objective the whole of the area room, or the area's
    // point when given.
    NpcRecord& Member(std::int32_t id, const Vertex3& at, std::int32_t areaRoom = 2,
                      std::optional<Vertex3> areaPoint = std::nullopt)
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, at);
        npc.control = 1;
        npc.goal = BoundGoal;
        npc.task = CodeOf(NpcTask::Bounding);
        npc.lastRoom = 1;
        npc.stance = 2;
        npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Bounding), BoundGoal, 0, 20));
        auto area = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), BoundGoal, areaPoint ? 2 : 1, 20);
        if (areaPoint) {
            area->SetParam(0, static_cast<std::int32_t>(areaPoint->x));
            area->SetParam(1, static_cast<std::int32_t>(areaPoint->y));
            area->SetParam(2, static_cast<std::int32_t>(areaPoint->z));
        } else {
            area->SetParam(8, 1);
        }
        area->SetParam(18, areaRoom);
        npc.taskList.Insert(std::move(area));
        game_.AddTroop(id, StillBounder(1, at));
        return npc;
    }

    void Run(NpcRecord& npc)
    {
        context_->controller.RunBounding(npc, *context_->goals.Find(BoundGoal),
                                         *npc.taskList.Find(BoundGoal, CodeOf(NpcTask::Bounding)));
    }

    std::vector<std::int32_t> Flagged() const
    {
        std::vector<std::int32_t> ids;
        for (const auto& [id, npc] : context_->registry.Walk()) {
            if ((npc->flags & kFlagBoundingMover) != 0)
                ids.push_back(id);
        }
        return ids;
    }

    // (character, stance) of every stance order sent.
    std::vector<std::pair<std::int32_t, std::int32_t>> StancesSent() const
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> stances;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == StanceCmdMessage::Type) {
                const auto& order = static_cast<const StanceCmdMessage&>(message);
                stances.emplace_back(order.npcId, order.stance);
            }
        });
        return stances;
    }

    std::vector<std::int32_t> MovedIds() const
    {
        std::vector<std::int32_t> ids;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type)
                ids.push_back(static_cast<const MoveCmdMessage&>(message).npcId);
        });
        return ids;
    }

    bool ArrivalQueued(std::int32_t id) const { return context_->queue.HasEquivalent(ArrivedMessage(0, id, {})); }
};

TEST_F(BoundingBehaviourTest, MembersHoldProneOutsideAndKneelingIndoors)
{
    struct Case {
        std::string name;
        std::int32_t outsideRoom;
        std::int32_t stance;
        // The stance order expected, none when the member already holds it.
        std::int32_t sent;
    };
    const Case cases[] = {
        {"outside, standing", 1, 1, 3}, {"outside, kneeling", 1, 2, 3}, {"outside, prone", 1, 3, 0},
        {"indoors, standing", 7, 1, 2}, {"indoors, prone", 7, 3, 2},    {"indoors, kneeling", 7, 2, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        context_->queue.Clear();
        context_->receiver.outsideRoom = k.outsideRoom;
        NpcRecord& npc = Member(1, {0, 0, 0});
        npc.stance = k.stance;
        // Someone else is bounding and still on its way: the step ends after the stance.
        NpcRecord& other = Member(2, {20, 0, 0});
        other.flags |= kFlagBoundingMover;
        other.moveState = 4;
        const std::size_t before = StancesSent().size();
        Run(npc);
        const auto stances = StancesSent();
        if (k.sent == 0) {
            EXPECT_EQ(stances.size(), before);
        } else {
            ASSERT_EQ(stances.size(), before + 1);
            EXPECT_EQ(stances.back(), std::make_pair(1, k.sent));
        }
    }
}

TEST_F(BoundingBehaviourTest, OneMemberAtATimeBoundsAndHandsOverOnceStopped)
{
    // Their area is the far end of the room: from the middle member's bound the group is not all
    // within 20 of it, so the farthest member goes next.
    const Vertex3 area{20, 0, 0};
    NpcRecord& a = Member(1, {0, 0, 0}, 1, area);
    NpcRecord& b = Member(2, {10, 0, 0}, 1, area);
    NpcRecord& c = Member(3, {5, 8, 0}, 1, area);

    // Nobody bounds yet: the member that steps first goes.
    Run(b);
    EXPECT_EQ(Flagged(), std::vector<std::int32_t>{2});
    EXPECT_EQ(b.moveState, 4);
    ASSERT_FALSE(MovedIds().empty());
    EXPECT_EQ(MovedIds().back(), 2);

    // The others wait while it is on its way.
    const std::size_t moves = MovedIds().size();
    Run(a);
    Run(c);
    EXPECT_EQ(Flagged(), std::vector<std::int32_t>{2});
    EXPECT_EQ(MovedIds().size(), moves);

    // Our record says it has stopped; the game still has it walking: nothing yet.
    b.moveState = CharacterInfo::Still;
    FakeGame::Troop walking = StillBounder(1, {12, 0, 0});
    walking.character.moveCode = 3;
    game_.AddTroop(2, walking);
    Run(a);
    EXPECT_FALSE(ArrivalQueued(2));
    EXPECT_NE(b.moveState, CharacterInfo::Still);

    // It has stopped short of the area, as the game sees it too: a squadmate's step posts its
    // arrival.
    b.moveState = CharacterInfo::Still;
    game_.AddTroop(2, StillBounder(1, {15, 0, 0}));
    Run(a);
    EXPECT_TRUE(ArrivalQueued(2));
    EXPECT_EQ(Flagged(), std::vector<std::int32_t>{2});

    // Its own step hands over to the member farthest from the area.
    context_->queue.Clear();
    Run(b);
    EXPECT_EQ(Flagged(), std::vector<std::int32_t>{1});
    EXPECT_EQ(MovedIds().back(), 1);
    EXPECT_TRUE(b.path.empty());
    EXPECT_EQ(a.moveState, 4);
}

TEST_F(BoundingBehaviourTest, AShortBoundIsMadeProneALongOneStanding)
{
    struct Case {
        std::string name;
        float halfHeight;
        std::int32_t stance;
    };
    // The first point of the way from (0, 0, 0) lies 10 on.
    const Case cases[] = {
        {"twice the height beyond the bound", 6.0f, 3},
        {"twice the height short of it", 4.0f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        NpcRecord& npc = Member(1, {0, 0, 0});
        npc.halfHeight = k.halfHeight;
        Run(npc);
        ASSERT_EQ(Flagged(), std::vector<std::int32_t>{1});
        ASSERT_FALSE(npc.path.empty());
        const auto stances = StancesSent();
        ASSERT_FALSE(stances.empty());
        EXPECT_EQ(stances.back(), std::make_pair(1, k.stance));
    }
}

TEST_F(BoundingBehaviourTest, TheAreaEndsTheBoundsOnlyWhenTheWholeGroupIsThere)
{
    struct Case {
        std::string name;
        bool linked;
        // The other member's area: its own room (there too) or the next one.
        std::int32_t otherArea;
        std::int32_t task;
        bool advances;
    };
    const Case cases[] = {
        {"all there, no follow-on: the task ends", false, 1, 0, false},
        {"all there, a follow-on: the goal advances", true, 1, CodeOf(NpcTask::Bounding), true},
        {"not all there: the task goes on", false, 2, CodeOf(NpcTask::Bounding), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        context_->queue.Clear();
        SetGoal(k.linked);
        NpcRecord& npc = Member(1, {0, 0, 0}, 1);
        npc.flags |= kFlagBoundingMover | kFlagBoundingTurn;
        Member(2, {20, 0, 0}, k.otherArea);
        const std::size_t moves = MovedIds().size();
        Run(npc);
        EXPECT_EQ(npc.flags & (kFlagBoundingMover | kFlagBoundingTurn), 0u);
        EXPECT_EQ(npc.task, k.task);
        EXPECT_EQ(MovedIds().size(), moves);
        bool advanced = false;
        for (const auto& [id, subCode] : TakeQueuedOrders(*context_))
            advanced = advanced || subCode == 7;
        EXPECT_EQ(advanced, k.advances);
    }
}

TEST_F(BoundingBehaviourTest, ABoundWithNowhereToGoEndsAndTheTaskIsChosenAgain)
{
    // Room 6 has no nodes: no way, no portal, no cover.
    NpcRecord& npc = Member(1, {0, 0, 0}, 6, Vertex3{20, 0, 0});
    {
        const std::scoped_lock world(context_->registry.WorldLock());
        npc.room = 6;
        npc.lastRoom = 6;
    }
    game_.AddTroop(1, StillBounder(6, {0, 0, 0}));
    Run(npc);
    EXPECT_TRUE(Flagged().empty());
    EXPECT_EQ(npc.task, 0);
    EXPECT_EQ(npc.moveState, CharacterInfo::Still);
    EXPECT_TRUE(MovedIds().empty());
}

TEST_F(BoundingBehaviourTest, UnderADestroyGoalTheTargetsGiveTheBound)
{
    struct Case {
        std::string name;
        bool linked;
        // The target's room; none: no live target left.
        std::optional<std::int32_t> targetRoom;
        bool bounds;
        bool advances;
    };
    const Case cases[] = {
        {"a target in the next room: bound toward it", false, 2, true, false},
        {"no target left, a follow-on: advance", true, std::nullopt, false, true},
        {"no target left, no follow-on: hold", false, std::nullopt, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        context_->queue.Clear();
        context_->goals.Remove(BoundGoal);
        context_->goals.AddGoal(50, BoundGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Destroy)),
                                k.linked ? BoundNextGoal : 0);
        NpcRecord& npc = Member(1, {0, 0, 0});
        auto targets = std::make_unique<TaskRecord>(CodeOf(NpcTask::Targets), BoundGoal, 16, 20);
        targets->SetParam(0, 77);
        npc.taskList.Insert(std::move(targets));
        if (k.targetRoom) {
            NpcRecord& target = AddNpc(*context_, 9, *k.targetRoom, {40, 0, 0});
            target.teamId = 100;
            target.objectNumber = 77;
            game_.AddTroop(9, StillBounder(*k.targetRoom, {40, 0, 0}));
        }
        const std::size_t moves = MovedIds().size();
        Run(npc);
        EXPECT_EQ(Flagged().size(), k.bounds ? 1u : 0u);
        EXPECT_EQ(MovedIds().size(), moves + (k.bounds ? 1 : 0));
        bool advanced = false;
        for (const auto& [id, subCode] : TakeQueuedOrders(*context_))
            advanced = advanced || subCode == 7;
        EXPECT_EQ(advanced, k.advances);
    }
}

TEST_F(BoundingBehaviourTest, AGroupBoundsIntoTheNextRoomOneAtATime)
{
    // Three members walk from room 1 into room 2, each step run on its own arrival or wake-up,
    // the game walking every move: at no moment do two members bound.
    NpcRecord* members[] = {&Member(1, {0, 0, 0}), &Member(2, {10, 0, 0}), &Member(3, {20, 0, 0})};
    game_.SetAutopilot(40.0f);
    game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
    GoalRecord& goal = *context_->goals.Find(BoundGoal);
    for (NpcRecord* member : members)
        context_->receiver.RefreshNpcAndPostArrived(*member);
    std::vector<std::int32_t> bounders;
    bool arrived = false;
    // A step cap that only a livelock reaches.
    for (int step = 0; step < 2000 && !arrived; ++step) {
        while (!context_->queue.IsEmpty()) {
            const AiMessagePtr message = context_->queue.Pop();
            if (message->GetType() != ArrivedMessage::Type)
                continue;
            NpcRecord* npc = context_->registry.Find(static_cast<const ArrivedMessage&>(*message).characterId);
            if (!npc || npc->task != CodeOf(NpcTask::Bounding))
                continue;
            context_->controller.RunTask(*npc, goal, *npc->taskList.Find(BoundGoal, CodeOf(NpcTask::Bounding)));
            const std::vector<std::int32_t> flagged = Flagged();
            ASSERT_LE(flagged.size(), 1u);
            if (!flagged.empty() && (bounders.empty() || bounders.back() != flagged.front()))
                bounders.push_back(flagged.front());
        }
        game_.AdvanceClock(50);
        for (NpcRecord* member : members)
            arrived = arrived || game_.TroopState(member->characterId).room == 2;
    }
    game_.SetAiReceiver(nullptr);
    EXPECT_TRUE(arrived);
    // The flag passed on at least once.
    EXPECT_GE(bounders.size(), 2u);
}

TEST_F(BoundingBehaviourTest, APlayerWhoBoundsIsLookedAtAgainOnItsOwn)
{
    // The game moves the player: no arrival of ours ends its bound, so its own step comes back.
    NpcRecord& player = Member(1, {0, 0, 0});
    player.control = 0;
    Member(2, {10, 0, 0});
    Run(player);
    EXPECT_EQ(Flagged(), std::vector<std::int32_t>{1});
    EXPECT_TRUE(MovedIds().empty());
    std::vector<std::int32_t> callbacks;
    game_.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == RequestCallbackMessage::Type)
            callbacks.push_back(static_cast<const RequestCallbackMessage&>(message).callTime - game_.Clock());
    });
    EXPECT_EQ(callbacks, std::vector<std::int32_t>{1000});
}

TEST_F(BoundingBehaviourTest, AMemberAtTheDoorwayBoundsThroughIt)
{
    // Within the game's stopping reach of the portal (25, 0, 0) a move there would never end: the
    // bound goes on to the first free floor node beyond it, past one a squadmate holds.
    struct Case {
        std::string name;
        bool firstHeld;
        Vertex3 expected;
    };
    const Case cases[] = {
        {"the node beyond the doorway", false, {30, 0, 0}},
        {"the next one when a squadmate stands there", true, {40, 0, 0}},
        {"no doorway into that room", false, {25, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        NpcRecord& npc = Member(1, {24, 0, 0});
        if (k.firstHeld) {
            NpcRecord& mate = Member(2, {30, 0, 0});
            const std::scoped_lock world(context_->registry.WorldLock());
            mate.room = 2;
        }
        Vertex3 spot{25, 0, 0};
        context_->controller.SpotBeyondDoorway(npc, k.expected == spot ? 3 : 2, spot);
        EXPECT_EQ(spot, k.expected);
    }
}

} // namespace
