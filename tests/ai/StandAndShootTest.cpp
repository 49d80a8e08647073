// The stand-and-shoot task, run as the dispatchers run it: a training goal's scripted shots, a
// destroy goal's targets, and the wait under any other goal.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Runs single steps of the stand-and-shoot task and checks the orders, wake-ups and record changes
// they leave behind. The fixture builds a grid in a fake game. A test adds the shooter and, where
// needed, a target, gives the shooter a goal with a matching task, steps the controller, then
// reads the message log, the pending requests and the NPC record. Log, goals and clock live as
// long as the fixture, so a test that loops over cases clears the registry first and removes the
// goal last.
constexpr std::int32_t StandShootGoalId = 10;
constexpr std::int32_t StandShootTargetId = 5;
constexpr std::int32_t StandShootTargetObject = 500;

// Room 1: a 6 × 6 grid, nodes 10 apart from (0, 0) to (50, 50). The NPC (id 1, driven by the AI,
// weapon range 40) kneels at the origin, where it last stopped, known to the game; the target (id 5, object 500, of the other
// side) stands in the room where the test puts it.
class StandAndShoot : public ::testing::Test {
protected:
    StandAndShoot() { grid_ = HandNets(game_).Grid(1, 6); }

    // Enters the NPC both in the AI's registry and, at the same place, as a troop in the game.
    // Tests keep using the returned reference after Target adds a second NPC, so adding one must
    // not move the record.
    NpcRecord& Shooter()
    {
        NpcRecord& npc = AddNpc(*context_, 1, 1, {0, 0, 0});
        npc.control = 1;
        npc.lastRoom = 1;
        npc.currentWeapon = 1;
        npc.weapons.push_back({1, 40, 100});
        npc.stance = CodeOf(NpcStance::Kneel);
        // Replan is handed only the NPC, so goal and task code must match the record that Give
        // inserts.
        npc.goal = StandShootGoalId;
        npc.task = CodeOf(NpcTask::StandShoot);
        game_.AddTroop(1, {1, npc.position, TroopObjInfo::Kind});
        return npc;
    }
    // Visibility is set on each call, for NPC 1 looking at the target. A case can pass room 2 to
    // put the target out of the shooter's room.
    NpcRecord& Target(const Vertex3& at, bool visible, std::int32_t room = 1)
    {
        NpcRecord& target = AddNpc(*context_, StandShootTargetId, room, at);
        target.teamId = 100;
        target.objectNumber = StandShootTargetObject;
        game_.AddTroop(StandShootTargetId, {room, at, TroopObjInfo::Kind});
        game_.SetVisible(1, StandShootTargetId, visible);
        return target;
    }
    // The goal, and the NPC's stand-and-shoot task of it with the priority and parameters.
    TaskRecord& Give(NpcRecord& npc, std::int32_t goalCode, std::int32_t linkedGoal, std::int32_t priority,
                     const std::vector<std::int32_t>& params)
    {
        context_->goals.AddGoal(50, StandShootGoalId, static_cast<std::uint8_t>(goalCode), linkedGoal);
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::StandShoot), StandShootGoalId, 3, 19);
        task->priority = priority;
        for (std::size_t i = 0; i < params.size(); ++i)
            task->SetParam(static_cast<std::int32_t>(i), params[i]);
        // Taken before the move, since task no longer owns the record afterwards. The reference
        // lasts only while the NPC's list keeps the record.
        TaskRecord& kept = *task;
        npc.taskList.Insert(std::move(task));
        return kept;
    }
    void GiveTargets(NpcRecord& npc, const std::vector<std::int32_t>& objects)
    {
        auto targets = std::make_unique<TaskRecord>(CodeOf(NpcTask::Targets), StandShootGoalId,
                                                    static_cast<std::int32_t>(objects.size()), 16);
        for (std::size_t i = 0; i < objects.size(); ++i)
            targets->SetParam(static_cast<std::int32_t>(i), objects[i]);
        npc.taskList.Insert(std::move(targets));
    }
    // Reads the whole log since the fixture was built. A shot yields its target's NPC id and a
    // stance order its stance; for other types the value is just the type itself, so only the
    // number of entries tells anything.
    std::vector<std::int32_t> Sent(std::int32_t type) const
    {
        std::vector<std::int32_t> values;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() != type)
                return;
            if (type == ShootCmdMessage::Type)
                values.push_back(static_cast<const ShootCmdMessage&>(message).targetId);
            else if (type == StanceCmdMessage::Type)
                values.push_back(static_cast<const StanceCmdMessage&>(message).stance);
            else
                values.push_back(type);
        });
        return values;
    }
    // The pending wake-up falls due exactly after ms: not a millisecond before.
    void ExpectWakeUpIn(std::int32_t ms)
    {
        // Exactly one request may be pending, so one left over from an earlier step fails here.
        // ASSERT_EQ leaves only this helper, not the calling test. On success the clock has moved
        // by ms and nothing is pending for the next case.
        ASSERT_EQ(game_.PendingRequests(), 1u);
        game_.AdvanceClock(ms - 1);
        EXPECT_EQ(game_.PendingRequests(), 1u) << "not due before " << ms;
        game_.AdvanceClock(1);
        EXPECT_EQ(game_.PendingRequests(), 0u) << "due at " << ms;
    }
    bool IsNeighbourOf(const Vertex3& node, const Vertex3& at) const
    {
        for (const NavNode* n : grid_) {
            if (n->position != node)
                continue;
            // A link is shared by the nodes at its two ends, so NextFor and OtherEnd must be told
            // from which node the walk comes.
            for (const NavLink* link = n->links; link; link = link->NextFor(*n)) {
                if (link->OtherEnd(*n)->position == at)
                    return true;
            }
        }
        return false;
    }
    // Called after the last case, it covers the searches of all cases at once. Equal counts mean
    // that placed nodes were handed back; they are also equal when none was placed.
    void ExpectAtRest()
    {
        EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    }

    FakeGame game_;
    // The initialiser uses game_, so game_ must be declared first; it is then also the later of
    // the two to be destroyed.
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
};

// Parameter 0 is the object to fire at and parameter 1 the shots left: 3 becomes 2, 1 and 0 over
// three steps, and the fourth step finds 0 and calls the linked goal 11. The task names object
// 500, but the shots carry 5, the id of the NPC with that object.
TEST_F(StandAndShoot, ATrainingTaskFiresItsShotsOneAStepThenHandsOver)
{
    NpcRecord& npc = Shooter();
    Target({10, 0, 0}, true);
    TaskRecord& task = Give(npc, CodeOf(NpcGoal::Training), 11, 9, {StandShootTargetObject, 3});
    for (const std::int32_t left : {2, 1, 0}) {
        SCOPED_TRACE(left);
        context_->controller.Replan(npc);
        EXPECT_EQ(task.GetParam(1), left);
        EXPECT_EQ(npc.moveState, CharacterInfo::Still);
        EXPECT_EQ(game_.PendingRequests(), 1u) << "a wake-up after each shot";
        // Lets the wake-up fall due, so that the count of 1 in the next step, or 0 after the last
        // shot, belongs to that step alone.
        game_.AdvanceClock(1000);
    }
    EXPECT_EQ(Sent(ShootCmdMessage::Type), std::vector<std::int32_t>(3, StandShootTargetId));
    // No shot left: no shot and no wake-up; the linked goal takes over.
    context_->controller.Replan(npc);
    EXPECT_EQ(Sent(ShootCmdMessage::Type).size(), 3u);
    EXPECT_EQ(game_.PendingRequests(), 0u);
    EXPECT_EQ(task.GetParam(1), 0);
    bool handed = false;
    // Goes through the whole queue, since other messages may stand before the call. Here npcId
    // carries the id of the linked goal.
    while (AiMessagePtr message = context_->queue.Pop()) {
        handed = handed ||
            (message->GetType() == CallCmdMessage::Type && static_cast<const CallCmdMessage&>(*message).npcId == 11);
    }
    EXPECT_TRUE(handed);
}

// From lowest + 1 the first step counts down to lowest and the second must leave it there, as one
// more subtraction would overflow a signed integer, which is undefined in C++. Both steps still
// fire: a count below 0 does not end the shots.
TEST_F(StandAndShoot, ANegativeShotCountKeepsFiringWithoutWrapping)
{
    NpcRecord& npc = Shooter();
    Target({10, 0, 0}, true);
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    TaskRecord& task = Give(npc, CodeOf(NpcGoal::Training), 0, 9, {StandShootTargetObject, lowest + 1});
    for (int step = 0; step < 2; ++step)
        context_->controller.StandAndShootTask(npc, *context_->goals.Find(StandShootGoalId), task);
    EXPECT_EQ(task.GetParam(1), lowest);
    EXPECT_EQ(Sent(ShootCmdMessage::Type).size(), 2u);
}

// Each case starts with 3 shots. Waiting and a missing object must leave the 3 untouched, while an
// object number that no NPC has sets the count to 0, so the task has no shots left.
TEST_F(StandAndShoot, TrainingStepsThatDoNotShoot)
{
    struct Case {
        const char* what;
        std::int32_t priority;
        std::int32_t object;
        std::int32_t shotsAfter;
        // The wake-up asked for, 0 for none.
        std::int32_t wakeUpMs;
    };
    const Case cases[] = {
        {"priority 8 only waits 1000 ms", 8, StandShootTargetObject, 3, 1000},
        {"no object to fire at", 9, 0, 3, 0},
        {"an object no NPC drives ends the shots", 9, 777, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = Shooter();
        Target({10, 0, 0}, true);
        TaskRecord& task = Give(npc, CodeOf(NpcGoal::Training), 0, c.priority, {c.object, 3});
        context_->controller.StandAndShootTask(npc, *context_->goals.Find(StandShootGoalId), task);
        EXPECT_EQ(task.GetParam(1), c.shotsAfter);
        EXPECT_TRUE(Sent(ShootCmdMessage::Type).empty());
        if (c.wakeUpMs != 0)
            ExpectWakeUpIn(c.wakeUpMs);
        // Holds for both kinds of case: ExpectWakeUpIn has let its request fall due, and a case
        // with wakeUpMs 0 must not have asked for one.
        EXPECT_EQ(game_.PendingRequests(), 0u);
        context_->goals.Remove(StandShootGoalId);
    }
}

// The wait is 200 ms plus a draw from 0 to 800. The three draws give 200, 999 and 1000 ms, so both
// ends of the range are met.
TEST_F(StandAndShoot, UnderAnyOtherGoalTheNpcStandsAndWakesIn200To1000Ms)
{
    for (const std::int32_t draw : {0, 799, 800}) {
        SCOPED_TRACE(draw);
        context_->registry.Clear();
        NpcRecord& npc = Shooter();
        npc.moveState = CharacterInfo::Run;
        TaskRecord& task = Give(npc, CodeOf(NpcGoal::Defend), 0, 9, {});
        context_->RandomState() = SeedDrawing(800, draw);
        context_->controller.StandAndShootTask(npc, *context_->goals.Find(StandShootGoalId), task);
        EXPECT_EQ(npc.moveState, CharacterInfo::Still);
        ExpectWakeUpIn(200 + draw);
        context_->goals.Remove(StandShootGoalId);
    }
    EXPECT_TRUE(Sent(MoveCmdMessage::Type).empty());
    EXPECT_TRUE(Sent(StanceCmdMessage::Type).empty());
}

TEST_F(StandAndShoot, ADestroyGoalFiresAtATargetInTheRoomElseMovesUp)
{
    struct Case {
        const char* what;
        Vertex3 targetAt;
        std::int32_t targetRoom;
        bool visible;
        std::int32_t outsideRoom;
        bool fires;
        // Where the NPC walks when it does not fire: the node halfway to the target, a neighbour
        // of the target's node (outside), or a neighbour of its own node (no target in the room).
        Vertex3 toward;
        bool neighbour;
    };
    // The NPC is at x = 0 and the hidden target at x = 40, so the halfway point, x = 20, is itself
    // a grid node. An outsideRoom of 1 makes the shooter's own room the outside one; 0 matches no
    // room used here.
    const Case cases[] = {
        {"a target in sight is fired at", {10, 0, 0}, 1, true, 0, true, {}, false},
        {"a target out of sight: the node halfway", {40, 0, 0}, 1, false, 0, false, {20, 0, 0}, false},
        {"outside: a cover node by the target", {40, 0, 0}, 1, false, 1, false, {40, 0, 0}, true},
        {"no target in the room: a cover node round the NPC", {10, 0, 0}, 2, true, 0, false, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        context_->receiver.outsideRoom = c.outsideRoom;
        const std::size_t stancesBefore = Sent(StanceCmdMessage::Type).size();
        const std::size_t shotsBefore = Sent(ShootCmdMessage::Type).size();
        // The firing case leaves two requests behind and the clock is never advanced here, so the
        // later cases start from 2 and not from 0.
        const std::size_t wakeUpsBefore = game_.PendingRequests();
        NpcRecord& npc = Shooter();
        npc.stance = CodeOf(NpcStance::Stand);
        Target(c.targetAt, c.visible, c.targetRoom);
        TaskRecord& task = Give(npc, CodeOf(NpcGoal::Destroy), 0, 9, {});
        // The list begins with a 0, which is not the target's object number, so the step has to
        // read on to the second entry to find it.
        GiveTargets(npc, {0, StandShootTargetObject});
        context_->controller.StandAndShootTask(npc, *context_->goals.Find(StandShootGoalId), task);
        const std::vector<std::int32_t> stances = Sent(StanceCmdMessage::Type);
        EXPECT_EQ(Sent(ShootCmdMessage::Type).size() - shotsBefore, c.fires ? 1u : 0u);
        if (c.fires) {
            EXPECT_EQ(std::vector<std::int32_t>(stances.begin() + stancesBefore, stances.end()),
                      std::vector<std::int32_t>{CodeOf(NpcStance::Kneel)});
            EXPECT_EQ(npc.moveState, CharacterInfo::Still);
            // Its wake-up, and its look for the next shot.
            EXPECT_EQ(game_.PendingRequests(), wakeUpsBefore + 2);
        } else {
            // It kneels to fire, then stands up to walk.
            EXPECT_EQ(std::vector<std::int32_t>(stances.begin() + stancesBefore, stances.end()),
                      (std::vector<std::int32_t>{CodeOf(NpcStance::Kneel), CodeOf(NpcStance::Stand)}));
            EXPECT_EQ(npc.moveState, CharacterInfo::Run);
            EXPECT_FALSE(npc.path.empty());
            EXPECT_EQ(game_.PendingRequests(), wakeUpsBefore);
            if (c.neighbour)
                EXPECT_TRUE(IsNeighbourOf(c.toward, npc.destination)) << npc.destination;
            else
                ExpectVertexNear(c.toward, npc.destination);
        }
        context_->goals.Remove(StandShootGoalId);
    }
    ExpectAtRest();
}

// Only lastRoom decides: 2 differs from the NPC's room 1 and sends it to cover, 1 lets it go for
// the target. Both values are run with the outside room equal to 1 and to 2, so a dependence on
// that room would show.
TEST_F(StandAndShoot, ADestroyGoalsFighterNewToItsRoomTakesCoverFirst)
{
    // Spots off the nodes are linked to the nodes round them, so the NPC can walk to one.
    game_.SetFloors(1, {0.0f}, 12.0f);
    struct Case {
        const char* what;
        std::int32_t lastRoom;
        // The room the mission calls outside: it has no say here.
        std::int32_t outsideRoom;
        bool takesCover;
    };
    const Case cases[] = {
        {"it last stopped in another room: cover first", 2, 2, true},
        {"it last stopped in another room, the outside one", 2, 1, true},
        {"it last stopped here, indoors: it walks up to the target", 1, 2, false},
        {"it last stopped here, outside: it walks up to the target", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        context_->receiver.outsideRoom = c.outsideRoom;
        const std::size_t stancesBefore = Sent(StanceCmdMessage::Type).size();
        NpcRecord& npc = Shooter();
        npc.lastRoom = c.lastRoom;
        npc.stance = CodeOf(NpcStance::Stand);
        // In the room but out of sight.
        Target({40, 0, 0}, false);
        TaskRecord& task = Give(npc, CodeOf(NpcGoal::Destroy), 0, 9, {});
        GiveTargets(npc, {StandShootTargetObject});
        context_->RandomState() = SeedDrawing(2, 0);
        context_->controller.StandAndShootTask(npc, *context_->goals.Find(StandShootGoalId), task);
        const std::vector<std::int32_t> stances = Sent(StanceCmdMessage::Type);
        EXPECT_FALSE(npc.path.empty());
        EXPECT_EQ(npc.moveState, CharacterInfo::Run);
        EXPECT_EQ(game_.PendingRequests(), 0u);
        if (c.takesCover) {
            EXPECT_EQ(stances.size(), stancesBefore) << "it does not kneel";
            // A spot within reach of its own node, not on the way to the target.
            EXPECT_LT(Distance(npc.destination, npc.position), 10.0f) << npc.destination;
        } else {
            // It kneels to fire, then stands up to walk toward the target.
            EXPECT_EQ(std::vector<std::int32_t>(stances.begin() + stancesBefore, stances.end()),
                      (std::vector<std::int32_t>{CodeOf(NpcStance::Kneel), CodeOf(NpcStance::Stand)}));
            EXPECT_GT(npc.destination.x, 10.0f) << npc.destination;
        }
        context_->goals.Remove(StandShootGoalId);
    }
    ExpectAtRest();
}

} // namespace
