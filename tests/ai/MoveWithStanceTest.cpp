// Move-with-stance and hit-and-run: the stance of each move, the target room worked out, the
// arrival, the training waits, and the hit-and-run's firing phases, dashes and fallbacks, over
// hand-built nets with the fake game.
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
#include <memory>
#include <optional>
#include <vector>

namespace {

// Drives an AI controller over a small hand-built net and reads back what it sends: stance and
// move orders and callback requests from the fake game, arrivals from the context's queue. Each
// test gives an NPC its objective area and current task, runs that task once or more through the
// controller's runner, then compares messages and record fields. Goal, area and task are tied
// together by this one id, because the runner helper looks up the goal by it and the task by it
// plus the NPC's current task code. Sent messages accumulate for a whole test, so table-driven
// cases count from a starting size.
constexpr std::int32_t StanceGoalId = 40;

// Room 1: a 4 × 4 grid, nodes 10 apart from (0, 0) to (30, 30); room 2 a chain beyond a portal of
// room 1's corner (30, 30). The NPCs are driven by the AI and known to the game.
class StanceMoves : public ::testing::Test {
protected:
    // The grid is built in the initializer because the body needs its last node, the corner (30,
    // 30), to hang the portal on.
    StanceMoves() : grid_(HandNets(game_).Grid(1, 4))
    {
        HandNets nets(game_);
        NavNode& beyond = nets.Node(2, {40, 40, 0});
        nets.Link(beyond, nets.Node(2, {50, 40, 0}));
        // The passage is two portals at the same point, one per room, each linked to its own
        // room's node and then paired with the other.
        HandNets::Partners(nets.Portal(1, {35, 35, 0}, grid_.back()), nets.Portal(2, {35, 35, 0}, &beyond));
        context_->goals.AddGoal(50, StanceGoalId, CodeOf(NpcGoal::Attack), 0);
    }
    AIController& Controller() { return context_->controller; }
    GoalRecord& Goal() { return *context_->goals.Find(StanceGoalId); }
    // Registers the same id twice, as an AI record and as a troop in the fake game, at the same
    // room and point. The NPC still has no task, so one must be given before running it.
    NpcRecord& Driven(std::int32_t id, const Vertex3& at, std::int32_t room = 1)
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.control = 1;
        npc.goal = StanceGoalId;
        npc.lastRoom = room;
        game_.AddTroop(id, {room, at, TroopObjInfo::Kind});
        return npc;
    }
    // Makes the given task the NPC's current one, so the last call decides what runs. The returned
    // reference stays usable after the insert because it was taken from the object before its
    // owner moved into the list, which lets callers fill in parameters afterwards.
    TaskRecord& GiveTask(NpcRecord& npc, std::int32_t code, std::int32_t priority = 5)
    {
        auto task = std::make_unique<TaskRecord>(code, StanceGoalId, 19, 19);
        task->priority = priority;
        TaskRecord& kept = *task;
        npc.taskList.Insert(std::move(task));
        npc.task = code;
        return kept;
    }
    // The goal's objective area: a point area (a body box round the point), or the whole room.
    void GiveArea(NpcRecord& npc, const Vertex3& point, std::int32_t room, bool wholeRoom = false)
    {
        // Parameters 0 to 2 hold the point cut to whole numbers, 8 the whole-room flag and 18 the
        // room. The NPC's current task is left alone, so the area may be added before or after it.
        auto area = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), StanceGoalId, 19, 19);
        area->SetParam(0, static_cast<std::int32_t>(point.x));
        area->SetParam(1, static_cast<std::int32_t>(point.y));
        area->SetParam(2, static_cast<std::int32_t>(point.z));
        area->SetParam(8, wholeRoom ? 1 : 0);
        area->SetParam(18, room);
        npc.taskList.Insert(std::move(area));
    }
    // Runs the NPC's task as the runner does.
    void Run(NpcRecord& npc) { Controller().RunTask(npc, Goal(), *npc.taskList.Find(StanceGoalId, npc.task)); }

    // Covers the whole test so far, not just the last run; callers compare sizes before and after
    // a run, or look at the back.
    std::vector<const MoveCmdMessage*> Moves() const { return Sent<MoveCmdMessage>(); }
    std::vector<std::int32_t> Stances() const
    {
        std::vector<std::int32_t> stances;
        for (const StanceCmdMessage* stance : Sent<StanceCmdMessage>())
            stances.push_back(stance->stance);
        return stances;
    }
    // The cast rests on the type tag alone, so Message must be the class its Type constant belongs
    // to. The pointers refer to the game's own messages and are not owned here.
    template <class Message> std::vector<const Message*> Sent() const
    {
        std::vector<const Message*> found;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == Message::Type)
                found.push_back(static_cast<const Message*>(&message));
        });
        return found;
    }
    // The ids whose arrival waits on the queue, taken off it.
    std::vector<std::int32_t> Arrivals()
    {
        std::vector<std::int32_t> ids;
        // Messages of other types are popped and dropped as well, so a call also leaves the queue
        // empty for the next step.
        while (AiMessagePtr message = context_->queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                ids.push_back(static_cast<ArrivedMessage&>(*message).characterId);
        }
        return ids;
    }
    // The leading :: is needed: inside the class the plain name would find this member and hide
    // the free function with its three arguments.
    void ExpectCleanEnd() { ::ExpectCleanEnd(game_, *context_, 2); }

    // Declared before the context and the grid since both are built from it; being first, it is
    // also destroyed last.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
};

TEST_F(StanceMoves, EachTaskMovesInItsStance)
{
    struct Case {
        NpcTask task;
        // The stance order sent; none for the standing NPC that stays standing.
        std::optional<std::int32_t> stance;
    };
    const Case cases[] = {
        {NpcTask::MoveRun, std::nullopt},
        {NpcTask::MoveCrawl, 3},
        {NpcTask::MoveCrouch, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CodeOf(c.task));
        // Each case adds id 1 again, so the record left by the previous case has to go first.
        context_->registry.Clear();
        NpcRecord& npc = Driven(1, {0, 0, 0});
        TaskRecord& task = GiveTask(npc, CodeOf(c.task));
        // Parameter 0 is the target's x and 18 its room. With y and z left unset the NPC is
        // expected to head for (20, 0, 0), two links along the grid's edge.
        task.SetParam(0, 20);
        task.SetParam(18, 1);
        const std::size_t sentBefore = game_.SentCount();
        Run(npc);
        std::vector<std::int32_t> stances;
        std::vector<const MoveCmdMessage*> moves;
        // Skips what earlier cases sent: with three messages already there, indexes 0 to 2 are
        // passed over and index 3 is the first one looked at.
        game_.ForEachSent([&, seen = std::size_t{0}](const CAIMessage& message) mutable {
            if (seen++ < sentBefore)
                return;
            if (message.GetType() == StanceCmdMessage::Type)
                stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
            if (message.GetType() == MoveCmdMessage::Type)
                moves.push_back(static_cast<const MoveCmdMessage*>(&message));
        });
        EXPECT_EQ(stances, c.stance ? std::vector<std::int32_t>{*c.stance} : std::vector<std::int32_t>{});
        // Asserted rather than expected, because the lines below index the first move.
        ASSERT_EQ(moves.size(), 1u);
        // Along the path: its first point, running.
        ExpectVertexNear({10, 0, 0}, moves[0]->target);
        EXPECT_EQ(moves[0]->gait, 4);
        ExpectVertexNear({20, 0, 0}, npc.destination);
    }
    ExpectCleanEnd();
}

TEST_F(StanceMoves, AnUnknownTargetRoomIsWorkedOutBeforeTheMove)
{
    // The goal's area is the whole of room 2; the task's own room is not known yet.
    NpcRecord& npc = Driven(1, {0, 0, 0});
    GiveArea(npc, {0, 0, 0}, 2, true);
    // Parameter 18 is left unset on purpose; the run has to fill it with the area's room, 2,
    // before it can choose a way.
    TaskRecord& task = GiveTask(npc, CodeOf(NpcTask::MoveRun));
    Run(npc);
    EXPECT_EQ(task.GetParam(18), 2);
    // Toward room 2: through the portal at the far corner.
    ExpectVertexNear({35, 35, 0}, npc.destination);
    // One move and no arrival show that the NPC set off, and was not taken as already being in its
    // area.
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_TRUE(Arrivals().empty());
    ExpectCleanEnd();
}

TEST_F(StanceMoves, ArrivalAndTrainingWaits)
{
    struct Case {
        const char* what;
        bool training;
        std::int32_t priority;
        bool inArea;
        // A squadmate on the same task outside the area.
        bool squadmateOutside;
        std::int32_t linkedGoal;
        bool arrival;
        bool callback;
        bool move;
    };
    // The last two rows differ from each other only in priority, 8 against 9, which pins the limit
    // at which a training NPC moves instead of waiting. The fourth and fifth differ only in the
    // squadmate, which turns an arrival into a wait.
    const Case cases[] = {
        {"in the area: arrived", false, 5, true, false, 0, true, false, false},
        {"in the area of a linked goal: the goal's next step instead", false, 5, true, false, 77, false, false, false},
        {"on the way", false, 5, false, false, 0, false, false, true},
        {"training, the group in the area: arrived", true, 9, true, false, 0, true, false, false},
        {"training, in the area without the group: waits", true, 9, true, true, 0, false, true, false},
        {"training below priority 9: waits", true, 8, false, false, 0, false, true, false},
        {"training at priority 9: moves", true, 9, false, false, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        // The goal outlives the registry's clearing, so both fields are written for each case, or
        // the linked goal 77 would carry over into the next row.
        Goal().code = static_cast<std::uint8_t>(c.training ? CodeOf(NpcGoal::Training) : CodeOf(NpcGoal::Attack));
        Goal().linkedGoal = c.linkedGoal;
        const Vertex3 start{0, 0, 0};
        const Vertex3 areaPoint = c.inArea ? start : Vertex3{20, 0, 0};
        NpcRecord& npc = Driven(1, start);
        GiveArea(npc, areaPoint, 1);
        TaskRecord& task = GiveTask(npc, CodeOf(NpcTask::MoveCrouch), c.priority);
        task.SetParam(0, 20);
        task.SetParam(18, 1);
        if (c.squadmateOutside) {
            // The mate is never run; its position and task are what count. At (30, 30) it is well
            // away from the area, which lies round (0, 0) in the row that uses it.
            NpcRecord& mate = Driven(2, {30, 30, 0});
            GiveArea(mate, areaPoint, 1);
            GiveTask(mate, CodeOf(NpcTask::MoveCrouch), c.priority);
        }
        // Moves and callbacks are counted as differences because the game keeps those of earlier
        // rows. Arrivals need no such baseline, as reading them empties the queue.
        const std::size_t moves = Moves().size();
        const std::size_t callbacks = Sent<RequestCallbackMessage>().size();
        Run(npc);
        EXPECT_EQ(Arrivals(), c.arrival ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
        EXPECT_EQ(Sent<RequestCallbackMessage>().size() - callbacks, c.callback ? 1u : 0u);
        EXPECT_EQ(Moves().size() - moves, c.move ? 1u : 0u);
    }
    // Puts the shared goal back to an unlinked attack before the closing check.
    Goal().code = CodeOf(NpcGoal::Attack);
    Goal().linkedGoal = 0;
    ExpectCleanEnd();
}

// The NPC A at (0, 0) and its squadmate B at (20, 20) on a hit-and-run task, the area round (30, 30).
class HitAndRun : public StanceMoves {
protected:
    NpcRecord& Runner(std::int32_t id, const Vertex3& at, const Vertex3& area, NpcTask code = NpcTask::HitRun)
    {
        NpcRecord& npc = Driven(id, at);
        GiveArea(npc, area, 1);
        GiveTask(npc, CodeOf(code));
        return npc;
    }
    // For hit-and-run, parameter 0 counts the firing steps left, whereas the plain moves above use
    // it for the target's x. The current task must be in the list, as the lookup's result is used
    // unchecked.
    std::int32_t FiringSteps(NpcRecord& npc) { return npc.taskList.Find(StanceGoalId, npc.task)->GetParam(0); }
};

TEST_F(HitAndRun, FiringStepsAlternateWithDashesToTheSquadmateNearestTheArea)
{
    const Vertex3 area{30, 30, 0};
    NpcRecord& npc = Runner(1, {0, 0, 0}, area);
    Runner(2, {20, 20, 0}, area);
    // Each firing step shoots from cover: counted here, so the firing phase shows alone.
    std::int32_t shotFromCover = 0;
    // Replaces the controller's own routine, so a firing step adds to the counter instead of
    // sending orders that would blur the move counts.
    Controller().SetRoutine(Routine::ShootFromCover,
                            [&shotFromCover](NpcRecord&, GoalRecord&, TaskRecord&) { ++shotFromCover; });
    // The phase drawn at a dash lasts that many firing steps; a draw of 0 dashes again at once.
    for (const std::int32_t drawn : {2, 0, 6}) {
        SCOPED_TRACE(drawn);
        // The previous round ended with the enemy in sight; clearing the flag lets the next run
        // start out unseen, with no firing steps left, which is when a dash is expected.
        npc.flags &= ~kFlagInView;
        // Sets the random state so that the run's draw comes out as the wanted phase length,
        // making the count checked below exact.
        context_->RandomState() = SeedDrawing(6, drawn);
        const std::size_t moves = Moves().size();
        Run(npc);
        ASSERT_EQ(Moves().size(), moves + 1) << "a dash";
        const MoveCmdMessage& dash = *Moves().back();
        EXPECT_EQ(dash.gait, 2);
        // Toward B: the first two hops of the path, the first one walked to now.
        EXPECT_NEAR(Distance(dash.target, {0, 0, 0}), 10.0f, 1e-3f);
        // The way to B has equally short routes, so the sum is checked instead of a point: (20,
        // 0), (10, 10) and (0, 20) all pass. The NPC's record stays at (0, 0) between rounds, so
        // each dash is measured from there.
        EXPECT_EQ(npc.destination.x + npc.destination.y, 20.0f) << "two grid links away";
        EXPECT_EQ(npc.path.size(), 2u);
        EXPECT_EQ(npc.stance, 1);
        EXPECT_EQ(FiringSteps(npc), drawn);
        // Throws away whatever the dash queued, so that the first firing step's arrivals are
        // checked alone.
        Arrivals();

        // With the enemy in sight, each step fires and counts down, and wakes the squad; the steps
        // come a moment apart.
        npc.flags |= kFlagInView;
        // With 2 drawn, the steps left go to 1 and then 0, and the next round dashes. With 0 drawn
        // the loop is skipped and the next run dashes straight away.
        for (std::int32_t left = drawn; left > 0; --left) {
            game_.SetClock(game_.Clock() + 500);
            Run(npc);
            EXPECT_EQ(FiringSteps(npc), left - 1);
            EXPECT_EQ(Arrivals(), std::vector<std::int32_t>{2}) << "B is refreshed";
        }
        EXPECT_EQ(Moves().size(), moves + 1) << "no move while firing";
        EXPECT_EQ(shotFromCover, drawn);
        shotFromCover = 0;
    }
    EXPECT_EQ(npc.task, CodeOf(NpcTask::HitRun));
    ExpectCleanEnd();
}

TEST_F(HitAndRun, UnseenInAFiringPhaseTheReactionSpendsAStrikeAndWaits)
{
    NpcRecord& npc = Runner(1, {0, 0, 0}, {30, 30, 0});
    Runner(2, {20, 20, 0}, {30, 30, 0});
    // Starts in the middle of a phase with three steps left, so the run takes the firing branch
    // without a dash; one step is spent, leaving 2.
    npc.taskList.Find(StanceGoalId, npc.task)->SetParam(0, 3);
    Run(npc);
    EXPECT_EQ(FiringSteps(npc), 2);
    EXPECT_NE(npc.wakeTime, 0);
    EXPECT_EQ(Sent<RequestCallbackMessage>().size(), 1u);
    EXPECT_TRUE(Moves().empty());
    EXPECT_TRUE(Arrivals().empty()) << "the squad is left alone";
    ExpectCleanEnd();
}

TEST_F(HitAndRun, WithNoOneToRunToTheNpcShootsFromCover)
{
    // The area lies on a node nothing leads to: no member reaches it.
    HandNets(game_).Node(1, {100, 100, 0});
    for (const NpcTask code : {NpcTask::HitRun, NpcTask::Ambush}) {
        SCOPED_TRACE(CodeOf(code));
        context_->registry.Clear();
        NpcRecord& npc = Runner(1, {0, 0, 0}, {100, 100, 0}, code);
        Runner(2, {20, 20, 0}, {100, 100, 0}, code);
        // A value other than zero, so that the reset checked below can be seen.
        npc.stepCounter = 5;
        Run(npc);
        EXPECT_EQ(npc.task, CodeOf(NpcTask::ShootCover));
        EXPECT_EQ(npc.stepCounter, 0);
        EXPECT_EQ(Arrivals(), std::vector<std::int32_t>{1});
        EXPECT_TRUE(Moves().empty());
    }
    ExpectCleanEnd();
}

TEST_F(HitAndRun, TheNpcNearestTheAreaWaitsOrFightsFromCover)
{
    struct Case {
        const char* what;
        bool enemyInSight;
        std::int32_t linkedGoal;
        bool inArea;
        std::int32_t task;
        std::optional<std::int32_t> wakeIn;
        std::int32_t stepCounter;
        std::vector<std::int32_t> arrivals;
    };
    // No squadmate is added in any row, so the NPC is itself the member nearest the area. The step
    // counter starts at 5: the waiting row expects it reset to 0, the others expect it untouched.
    const Case cases[] = {
        {"alone and unseen: waits 1000 ms and a draw", false, 0, false, CodeOf(NpcTask::HitRun), 1250, 0, {}},
        {"alone, an enemy in sight: no dash to make, shoots from cover",
         true,
         0,
         false,
         CodeOf(NpcTask::ShootCover),
         std::nullopt,
         5,
         {1}},
        {"in the area: shoots from cover", false, 0, true, CodeOf(NpcTask::ShootCover), std::nullopt, 5, {1}},
        {"in the area of a linked goal: the goal's next step",
         false,
         77,
         true,
         CodeOf(NpcTask::HitRun),
         std::nullopt,
         5,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        Goal().linkedGoal = c.linkedGoal;
        NpcRecord& npc = Runner(1, {0, 0, 0}, c.inArea ? Vertex3{0, 0, 0} : Vertex3{30, 30, 0});
        npc.stepCounter = 5;
        if (c.enemyInSight)
            npc.flags |= kFlagInView;
        const std::size_t callbacks = Sent<RequestCallbackMessage>().size();
        // Fixes the draw at 250, so the waiting row's wake-up falls at 1000 + 250 = 1250 ms after
        // the game's clock.
        context_->RandomState() = SeedDrawing(1000, 250);
        Run(npc);
        EXPECT_EQ(npc.task, c.task);
        EXPECT_EQ(npc.stepCounter, c.stepCounter);
        EXPECT_EQ(Arrivals(), c.arrivals);
        const auto requests = Sent<RequestCallbackMessage>();
        ASSERT_EQ(requests.size() - callbacks, c.wakeIn ? 1u : 0u);
        if (c.wakeIn) {
            EXPECT_EQ(requests.back()->callTime, game_.Clock() + *c.wakeIn);
        }
        // No row is meant to move, so the total for the whole test can be checked without a
        // baseline.
        EXPECT_TRUE(Moves().empty());
    }
    Goal().linkedGoal = 0;
    ExpectCleanEnd();
}

} // namespace
