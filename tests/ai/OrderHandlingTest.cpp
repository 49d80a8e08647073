// Orders (141) on the AI thread: the sub-code table, the move to a point over a room's net with
// its temporary nodes, the escape goal, and the advance orders the AI posts for itself.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using T = NpcTask;
using G = NpcGoal;

// What an order left of the subject NPC and around it.
struct Outcome {
    // The defaults describe the subject as OrderWorld sets it up, so a default Outcome means that
    // the order changed nothing. The field order matters as well: the case table fills outcomes by
    // position, as goal, task, param0, flags, priorGoal, arrival, ran, stepped, talks.
    std::int32_t goal = 10;
    std::int32_t task = CodeOf(T::ShootCover);
    // Parameter 0 of its current task's record; 0 without one.
    std::int32_t param0 = 0;
    std::uint32_t flags = 0;
    std::int32_t priorGoal = 0;
    // An arrival of the subject waits on the queue.
    bool arrival = false;
    // A behaviour ran for the subject.
    bool ran = false;
    // The goal step ran for the subject.
    bool stepped = false;
    // Talk orders (146) sent.
    int talks = 0;

    // Defaulted, so a field added later is compared at once; PrintTo has to be extended by hand.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it when a comparison fails. The
// flags are printed in hex, and the stream is set back to decimal because the setting would stick
// to the numbers after it.
void PrintTo(const Outcome& o, std::ostream* out)
{
    *out << "{goal " << o.goal << ", task " << o.task << ", param0 " << o.param0 << ", flags 0x" << std::hex << o.flags
         << std::dec << ", prior " << o.priorGoal << ", arrival " << o.arrival << ", ran " << o.ran << ", stepped "
         << o.stepped << ", talks " << o.talks << "}";
}

// A mission of team 50 in room 1, each NPC a troop the game knows, with every behaviour and the
// goal step recording whom they ran for:
// - goal 10 ATTACK -> 20 (SHOOTCOVER and the four support tasks), 20 DEFEND (PATROL first, and
//   MOVECOVER), 12 ATTACK without a follow-on, 14 ATTACK -> 40 TRAINING (ORDER), 15 ATTACK -> 98,
//   which does not exist (99 is the table's dummy goal);
// - NPC 1, the subject: a medic (class 1) of squad 1 on goal 10, task SHOOTCOVER; NPC 2 a
//   technician (class 2) of squad 1 on goal 10; NPC 5 "Bravo", class 3 of squad 2 on goal 20, the
//   usual caller.
class OrderWorld {
public:
    static constexpr std::int32_t Subject = 1;
    static constexpr std::int32_t Mate = 2;
    static constexpr std::int32_t Caller = 5;
    static constexpr std::int32_t Absent = 77;

    OrderWorld()
    {
        // Goals and their tasks come before the NPCs, because putting an NPC on a goal copies the
        // tasks the goal has at that moment.
        Goal(10, G::Attack, 20, T::ShootCover, {T::ShootCover, T::Rally, T::Repair, T::Recharge, T::Reload});
        Goal(20, G::Defend, 0, T::Patrol, {T::Patrol, T::MoveCover});
        Goal(12, G::Attack, 0, T::ShootCover, {T::ShootCover});
        Goal(14, G::Attack, 40, T::ShootCover, {T::ShootCover});
        Goal(15, G::Attack, 98, T::ShootCover, {T::ShootCover});
        Goal(40, G::Training, 0, T::Order, {T::Order});
        Npc(Subject, 1, 1, 10, T::ShootCover);
        Npc(Mate, 2, 1, 10, T::ShootCover);
        Npc(Caller, 3, 2, 20, T::Patrol).nickname = "Bravo";
        // Every routine is replaced by a recorder, so an order's own effect can be seen without a
        // behaviour changing the NPC afterwards. The recorders hold this object's address, so it
        // has to stay in place while the controller can call them.
        for (std::size_t i = 0; i < RoutineCount; ++i)
            Controller().SetRoutine(static_cast<Routine>(i), [this](NpcRecord& npc, GoalRecord&, TaskRecord& task) {
                ran.emplace_back(npc.characterId, task.code);
            });
        Controller().goalStep = [this](NpcRecord& npc, const CAIMessage*) { stepped.push_back(npc.characterId); };
    }

    AIController& Controller() { return context->controller; }
    NpcRecord& Find(std::int32_t id) { return *context->registry.Find(id); }

    GoalRecord& Goal(std::int32_t id, G code, std::int32_t linked, T first, std::initializer_list<T> tasks,
                     std::uint8_t team = 50)
    {
        // The tasks go into the mission's shared table under the goal's id, not to any NPC. An
        // empty list makes a goal without tasks. The returned reference stays good after the move,
        // since the record itself does not move.
        auto goal = std::make_unique<GoalRecord>();
        goal->id = id;
        goal->team = team;
        goal->code = static_cast<std::uint8_t>(CodeOf(code));
        goal->linkedGoal = linked;
        goal->firstTask = CodeOf(first);
        GoalRecord& kept = *goal;
        context->goals.Insert(std::move(goal));
        for (const T task : tasks)
            context->tasks.Insert(std::make_unique<TaskRecord>(CodeOf(task), id, 6, 20));
        return kept;
    }
    // A troop the AI drives, standing at (10 id, 0, 0) of the room.
    NpcRecord& Npc(std::int32_t id, std::uint8_t classId, std::uint8_t squad, std::int32_t goal, T task,
                   std::int32_t room = 1)
    {
        // Spreads the NPCs along the x axis: the subject stands at 10, the mate at 20 and the
        // caller at 50.
        return Npc(id, classId, squad, goal, task, room, {10.0f * static_cast<float>(id), 0, 0});
    }
    NpcRecord& Npc(std::int32_t id, std::uint8_t classId, std::uint8_t squad, std::int32_t goal, T task,
                   std::int32_t room, const Vertex3& at)
    {
        NpcRecord& npc = AddNpc(*context, id, room, at);
        npc.control = 1;
        npc.classId = classId;
        npc.squadId = squad;
        // A fixed seed makes the NPC's random draws the same on each run.
        npc.seed = 7;
        // The troop gets the record's room and position, so the game and the registry agree on
        // where the NPC stands.
        game.AddTroop(id, {room, at, TroopObjInfo::Kind});
        OnGoal(npc, goal, task);
        return npc;
    }
    // The NPC's own copies of the goal's tasks, and the task.
    void OnGoal(NpcRecord& npc, std::int32_t goal, T task)
    {
        // The goal is set first because the call below takes the tasks from it. The wanted task is
        // written last, so it holds whatever the call leaves in that field.
        npc.goal = goal;
        npc.task = 0;
        Controller().SetGoalTask(npc, false);
        npc.task = CodeOf(task);
    }
    // The NPC escorts the subject from the room.
    void Escorting(std::int32_t id, std::int32_t room)
    {
        // Parameter 0 of an ESCORT task names the NPC under escort. The task is filed under the
        // escort's current goal, where a search by goal and task finds it. The record alone
        // changes room; the troop stays where it was.
        NpcRecord& escort = Find(id);
        escort.room = room;
        escort.task = CodeOf(T::Escort);
        auto record = std::make_unique<TaskRecord>(CodeOf(T::Escort), escort.goal, 1, 1);
        record->SetParam(0, Subject);
        escort.taskList.Insert(std::move(record));
    }
    // The character ids whose arrival waits on the queue, taken off it.
    std::vector<std::int32_t> TakeArrivals()
    {
        // The whole queue is emptied and other messages are lost, so this and QueuedOrders cannot
        // both look at the same messages.
        std::vector<std::int32_t> ids;
        while (AiMessagePtr message = context->queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                ids.push_back(static_cast<ArrivedMessage&>(*message).characterId);
        }
        return ids;
    }
    // The orders (141) waiting on the queue, taken off it.
    std::vector<AiMessagePtr> QueuedOrders()
    {
        // The messages are moved out and outlive the queue, so a test can inspect an order and
        // then hand it to HandleOrder. Messages of other types are dropped.
        std::vector<AiMessagePtr> orders;
        while (AiMessagePtr message = context->queue.Pop()) {
            if (message->GetType() == CallCmdMessage::Type)
                orders.push_back(std::move(message));
        }
        return orders;
    }
    int Sent(std::int32_t type) const
    {
        // Counts what went to the game since the world was made. Unlike the queue helpers it
        // consumes nothing.
        int count = 0;
        game.ForEachSent([&](const CAIMessage& message) { count += message.GetType() == type ? 1 : 0; });
        return count;
    }
    Outcome OutcomeOf(std::int32_t id)
    {
        // Reading the outcome empties the queue, so a second call would miss the arrival. The
        // lists of runs and steps are never cleared and cover the world's whole life, which is why
        // each table case builds a world of its own.
        const NpcRecord& npc = Find(id);
        // An NPC can be on a task it has no record for, such as task 0 after a reset; parameter 0
        // then reads as 0.
        const TaskRecord* task = npc.taskList.Find(npc.goal, npc.task);
        Outcome o;
        o.goal = npc.goal;
        o.task = npc.task;
        o.param0 = task ? task->GetParam(0) : 0;
        o.flags = npc.flags;
        o.priorGoal = npc.priorGoal;
        for (const std::int32_t arrived : TakeArrivals())
            o.arrival = o.arrival || arrived == id;
        for (const auto& [who, code] : ran)
            o.ran = o.ran || who == id;
        for (const std::int32_t who : stepped)
            o.stepped = o.stepped || who == id;
        o.talks = Sent(TalkCmdMessage::Type);
        return o;
    }

    // The game is declared first because the context is created from its Owner(), and members are
    // initialised in order of declaration.
    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
    std::vector<std::pair<std::int32_t, std::int32_t>> ran;
    std::vector<std::int32_t> stepped;
};

const CallCmdMessage& AsOrder(const AiMessagePtr& message)
{
    // The cast is unchecked, so the message must be known to be an order, as those from
    // QueuedOrders are. The reference lives as long as the message it is taken from.
    return static_cast<const CallCmdMessage&>(*message);
}

CallCmdMessage Order(std::int32_t subCode, std::int32_t npcId, std::int32_t callerId, const Vertex3& point = {})
{
    // The message takes the NPC before the sub-code, the helper the sub-code before the NPC. Both
    // are plain integers, so a swap would compile without complaint.
    return CallCmdMessage(0, npcId, subCode, callerId, point);
}

TEST(OrderHandling, EachSubCodeActsOnlyWithItsPreconditionsMet)
{
    constexpr std::int32_t S = OrderWorld::Subject;
    constexpr std::int32_t C = OrderWorld::Caller;
    constexpr std::int32_t X = OrderWorld::Absent;
    // The first goal id free after the dummy goal 99, given to the escape goal when sub-code 10
    // creates it.
    constexpr std::int32_t Escape = 100;
    const Outcome same;
    struct Case {
        const char* what;
        std::int32_t subCode;
        std::int32_t npcId;
        std::int32_t callerId;
        // Sent as the x of the order's point, which is where an order carries its goal id.
        float goal;
        // A plain function pointer is enough because the lambdas below capture nothing; S is a
        // constant expression and can be used in them without a capture.
        void (*tweak)(OrderWorld&);
        Outcome expected;
    };
    // What each case changes of the world first.
    const auto none = [](OrderWorld&) {};
    const auto pinned = [](OrderWorld& w) { w.Find(S).flags = kFlagPinned; };
    const auto berserk = [](OrderWorld& w) { w.Find(S).flags = kFlagBerserk; };
    const auto waiting = [](OrderWorld& w) { w.Find(S).flags = kFlagWaiting; };
    const auto captured = [](OrderWorld& w) { w.Find(S).flags = kFlagCaptured; };
    const auto technician = [](OrderWorld& w) { w.Find(S).classId = 2; };
    // Classes 11 and 12 are the other side's medic and technician. The table expects them to be
    // treated like classes 1 and 2.
    const auto otherMedic = [](OrderWorld& w) { w.Find(S).classId = 11; };
    const auto otherTechnician = [](OrderWorld& w) { w.Find(S).classId = 12; };
    const auto player = [](OrderWorld& w) { w.Find(S).control = 0; };
    const auto firstTask = [](OrderWorld& w) { w.Find(S).task = 0; };
    // Parameter 0 of the RALLY task is still 0 here, which means no one, so a new caller may take
    // the place. The next tweak fills it with 9, and the NPC then stays with 9.
    const auto rallying = [](OrderWorld& w) { w.Find(S).task = 26; };
    const auto rallyingFor9 = [](OrderWorld& w) {
        w.Find(S).task = 26;
        w.Find(S).taskList.Find(10, 26)->SetParam(0, 9);
    };
    // Goes through OnGoal and not a plain assignment, so that the subject also gets the new goal's
    // tasks in place of those of goal 10.
    const auto onGoal12 = [](OrderWorld& w) { w.OnGoal(w.Find(S), 12, T::ShootCover); };
    const auto onGoal14 = [](OrderWorld& w) { w.OnGoal(w.Find(S), 14, T::ShootCover); };
    const auto onGoal15 = [](OrderWorld& w) { w.OnGoal(w.Find(S), 15, T::ShootCover); };
    // Both flags are set so that the release can be seen to clear them together: the case expects
    // flags 0 and task 23.
    const auto waitingForEscort = [](OrderWorld& w) {
        w.Find(S).task = CodeOf(T::WaitEscort);
        w.Find(S).flags = kFlagWaiting | kFlagCaptured;
    };
    const auto escortHere = [](OrderWorld& w) { w.Escorting(OrderWorld::Mate, 1); };
    const auto escortAway = [](OrderWorld& w) { w.Escorting(OrderWorld::Mate, 2); };
    // Fields left out keep their defaults, so {10, 26, 9} also says that no arrival was queued.
    // {10, 26, C, 0, 0, true} reads: still on goal 10, now on task 26 for the caller, no flags, no
    // saved goal, an arrival waiting. {20, 19, 0, 0, 0, false, true} reads: on goal 20 at its
    // first task 19, whose behaviour ran. {20, 2, 0, 0, 10, false, true} is a move under goal 20
    // with goal 10 saved, where the missing path led to a re-plan.
    const Case cases[] = {
        // Support requests: the medic (1) rallies, the technician (2) repairs, recharges, reloads.
        {"1 a medic takes the caller", 1, S, C, 0, none, {10, 26, C, 0, 0, true}},
        {"1 to an absent NPC", 1, X, C, 0, none, same},
        {"1 from an absent caller", 1, S, X, 0, none, same},
        {"1 to a pinned NPC", 1, S, C, 0, pinned, {.flags = kFlagPinned}},
        {"1 to a berserk NPC", 1, S, C, 0, berserk, {.flags = kFlagBerserk}},
        {"1 to a technician", 1, S, C, 0, technician, same},
        {"1 to the other side's medic", 1, S, C, 0, otherMedic, {10, 26, C, 0, 0, true}},
        {"2 to a medic", 2, S, C, 0, none, same},
        {"2 to the other side's technician", 2, S, C, 0, otherTechnician, {10, 27, C, 0, 0, true}},
        {"3 recharge", 3, S, C, 0, technician, {10, 30, C, 0, 0, true}},
        {"4 reload", 4, S, C, 0, technician, {10, 31, C, 0, 0, true}},
        {"1 under a goal without RALLY", 1, S, C, 0, onGoal12, {.goal = 12}},
        {"1 while rallying for another", 1, S, C, 0, rallyingFor9, {10, 26, 9}},
        {"1 while rallying for no one", 1, S, C, 0, rallying, {10, 26, C, 0, 0, true}},

        // Squad advance: the squad on the goal moves to its follow-on goal and runs its first task.
        {"6 onto the follow-on goal", 6, S, S, 20, none, {20, 19, 0, 0, 0, false, true}},
        {"6 with goal 0 advances", 6, S, S, 0, none, {20, 19, 0, 0, 0, false, true}},
        {"6 naming the NPC's own goal", 6, S, S, 10, none, same},
        {"6 to an absent NPC", 6, X, S, 20, none, same},
        {"6 under a goal without a follow-on", 6, S, S, 0, onGoal12, {.goal = 12}},
        {"6 to a missing follow-on goal: reset onto it, nothing runs", 6, S, S, 0, onGoal15, {.goal = 98, .task = 0}},
        {"6 leaves the player's own character", 6, S, S, 0, player, same},

        // Follow-on goal of the caller (the order's NPC id names the goal).
        {"7 onto the follow-on goal", 7, 20, S, 0, none, {20, 19, 0, 0, 0, false, true}},
        {"7 from an absent caller", 7, 20, X, 0, none, same},
        {"7 under a goal without a follow-on", 7, 20, S, 0, onGoal12, {.goal = 12}},
        {"7 onto a training goal runs its goal step", 7, 40, S, 0, onGoal14, {.goal = 40, .task = 0, .stepped = true}},

        // Re-plan.
        {"8 from the first task", 8, S, X, 0, firstTask, {.ran = true}},
        {"8 to an absent NPC", 8, X, S, 0, none, same},

        // Move to a character; with no net there is no path and the NPC re-plans.
        {"9 toward the caller", 9, S, C, 20, none, {20, 2, 0, 0, 10, false, true}},
        {"9 without the caller", 9, S, X, 20, none, {20, 2, 0, 0, 10, false, true}},
        {"9 to an absent NPC", 9, X, C, 20, none, same},

        // The escape.
        {"10 flocks after the caller", 10, S, C, 0, waiting, {Escape, 14, C, kFlagCaptured, 10, false, true}},
        {"10 to a captured NPC", 10, S, C, 0, captured, {.flags = kFlagCaptured}},
        {"10 from an absent caller", 10, S, X, 0, none, same},

        // Release: a waiting NPC goes on; another with an escort at hand says so.
        {"13 lets a waiting NPC go", 13, S, X, 0, waitingForEscort, {10, 23, 0, 0, 0, true}},
        {"13 with the escort in its room", 13, S, X, 0, escortHere, {.talks = 1}},
        {"13 with every escort elsewhere", 13, S, X, 0, escortAway, same},
        {"13 with no escort at all", 13, S, X, 0, none, {.talks = 1}},
        {"13 to an absent NPC", 13, X, S, 0, none, same},

        // Relayed speech.
        {"15 relays the caller's speech", 15, S, C, 0, none, {.talks = 2}},
        {"15 from an absent caller", 15, S, X, 0, none, same},
        {"15 to an absent NPC", 15, X, C, 0, none, same},

        // The controller's own sub-codes, and none.
        {"11", 11, S, C, 20, none, same},
        {"12", 12, S, C, 20, none, same},
        {"14", 14, S, C, 20, none, same},
        {"0", 0, S, C, 20, none, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, since orders change records, queues and goals that a later
        // case would otherwise inherit.
        OrderWorld world;
        c.tweak(world);
        world.Controller().HandleOrder(Order(c.subCode, c.npcId, c.callerId, {c.goal, 0, 0}));
        // The subject is looked at even when the order names an absent NPC: such an order must not
        // fall on anyone else.
        EXPECT_EQ(world.OutcomeOf(S), c.expected);
        // Whatever way the order ended, no snapshot may be left live.
        EXPECT_EQ(world.game.Snapshots().live.load(), 0);
    }
}

TEST(OrderHandling, RelayedSpeechIsTheCallersAnnouncement)
{
    OrderWorld world;
    world.Controller().HandleOrder(Order(15, OrderWorld::Subject, OrderWorld::Caller));
    std::vector<std::string> shown;
    world.game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == TalkCmdMessage::Type)
            shown.push_back(static_cast<const TalkCmdMessage&>(message).displayText);
    });
    // Asserted, not just expected, because the next line indexes into the list. The two leading
    // spaces it checks belong to name places left empty.
    ASSERT_EQ(shown.size(), 2u) << "the announcement, then its follow-up line";
    EXPECT_EQ(shown[0], "  Bravo says");
}

TEST(OrderHandling, SquadAdvanceMovesTheSquadOnItsGoalOnly)
{
    OrderWorld world;
    NpcRecord& subject = world.Find(OrderWorld::Subject);
    // Sets one flag that survives the reset among several that do not: kFlagAlert alone is left at
    // the end.
    subject.flags = kFlagAlert | kFlagCovering | kFlagOverwatchBound | kFlagBoundingTurn | kFlagBoundingMover | 0x8000u;
    subject.path = {{1, 2, 3}};
    subject.moveProgress = 12;
    subject.room = 3;
    // Each of these NPCs misses the squad's advance for a reason of its own: 3 is in another
    // squad, 4 in another team, 6 disabled, 7 not driven by the AI, 8 already on goal 20 and 9 on
    // goal 12.
    world.Npc(3, 2, 2, 10, T::ShootCover);
    world.Npc(4, 2, 1, 10, T::ShootCover).teamId = 100;
    world.Npc(6, 2, 1, 10, T::ShootCover).flags = kFlagDisabled;
    world.Npc(7, 2, 1, 10, T::ShootCover).control = 0;
    world.Npc(8, 2, 1, 20, T::MoveCover);
    world.Npc(9, 2, 1, 12, T::ShootCover);

    world.Controller().HandleOrder(Order(6, OrderWorld::Subject, OrderWorld::Subject, {20, 0, 0}));
    // Pairs of NPC id and goal after the order. 1 and 2 have gone from 10 to 20, 8 was there
    // before, and the rest keep the goal they had.
    const std::pair<std::int32_t, std::int32_t> expected[] = {{1, 20}, {2, 20}, {3, 10}, {4, 10},
                                                              {6, 10}, {7, 10}, {8, 20}, {9, 12}};
    for (const auto& [id, goal] : expected)
        EXPECT_EQ(world.Find(id).goal, goal) << id;
    // The reset members start at the goal's first task; one already on the goal keeps its own.
    EXPECT_EQ(world.ran, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 19}, {2, 19}, {8, 2}}));
    // The reset: no role marks, no path, no step count, home in its room.
    EXPECT_EQ(subject.flags, kFlagAlert);
    // The path and the step count belong to the old goal and are dropped. The start room becomes
    // 3, the room the subject is in when the order arrives.
    EXPECT_TRUE(subject.path.empty());
    EXPECT_EQ(subject.moveProgress, 0);
    EXPECT_EQ(subject.startRoom, 3);
}

TEST(OrderHandling, MoveToACharacterHeadsForItsNodeOrTheDoorwayTowardIt)
{
    // Room 1: H0 (0, 0) - H1 (10, 0) - H2 (20, 0) and the doorway P12 (25, 0) into room 2. The
    // subject stands on H1.
    struct Case {
        const char* what;
        std::int32_t callerRoom;
        Vertex3 callerAt;
        Vertex3 destination;
    };
    // The caller at (21, 2) is nearest to H2, which has its two links in H1 and the doorway. From
    // room 2 the caller's own position does not matter, and the subject heads for P12.
    const Case cases[] = {
        {"in its room: the nearest node with two links", 1, {21, 2, 0}, {20, 0, 0}},
        {"in another room: the doorway on the way", 2, {40, 0, 0}, {25, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrderWorld world;
        const ThreeRooms rooms(world.game);
        world.game.GuardNets();
        NpcRecord& subject = world.Find(OrderWorld::Subject);
        NpcRecord& caller = world.Find(OrderWorld::Caller);
        // The caller is moved in its record, which is where the order is expected to look for it.
        caller.room = c.callerRoom;
        caller.position = c.callerAt;

        // The goal id is read from x with the fraction dropped: 20.7 gives goal 20, where rounding
        // would give 21.
        world.Controller().HandleOrder(Order(9, OrderWorld::Subject, OrderWorld::Caller, {20.7f, 0, 0}));
        EXPECT_EQ(subject.goal, 20);
        EXPECT_EQ(subject.task, CodeOf(T::MoveCover));
        EXPECT_EQ(subject.priorGoal, 10);
        ExpectVertexNear(c.destination, subject.destination);
        EXPECT_TRUE(world.ran.empty()) << "a path: no re-plan";
        std::vector<std::int32_t> gaits;
        world.game.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type)
                gaits.push_back(static_cast<const MoveCmdMessage&>(message).gait);
        });
        // Exactly one move order goes out, and it is at a run.
        EXPECT_EQ(gaits, (std::vector<std::int32_t>{CharacterInfo::Run}));

        // A second order keeps the goal it saved first.
        world.Controller().HandleOrder(Order(9, OrderWorld::Subject, OrderWorld::Caller, {12, 0, 0}));
        // The new goal is taken over from x = 12 while the saved one stays 10, so the way back
        // still leads to the goal held before the first order.
        EXPECT_EQ(subject.goal, 12);
        EXPECT_EQ(subject.priorGoal, 10);
        // Searching for a path may put temporary nodes into a net. Afterwards the slots must be at
        // rest again and as many nodes given back as were placed.
        for (std::int32_t room = 1; room <= 4; ++room)
            EXPECT_TRUE(SlotsAtRest(world.game.Room(room))) << "room " << room;
        EXPECT_EQ(world.game.PlacedCount(), world.game.DeletedCount());
    }
}

// Sub-code 5 over the demo hall: a grid of nodes 7 apart from (3.5, 3.5) to (38.5, 24.5).
class MoveToPoint : public ::testing::Test {
protected:
    static constexpr std::int32_t Hall = DemoNets::Hall;

    // Without floors, the game places a node anywhere and links it to nothing.
    void SetUp() override { nets_.LendTo(world_.game); }
    NpcRecord& Subject(const Vertex3& at)
    {
        // Record and troop are put on the same spot, so the start of the path does not depend on
        // which of the two is asked.
        NpcRecord& npc = world_.Find(OrderWorld::Subject);
        npc.position = at;
        world_.game.AddTroop(npc.characterId, {Hall, at, TroopObjInfo::Kind});
        return npc;
    }
    void Move(const Vertex3& point)
    {
        world_.Controller().HandleOrder(Order(5, OrderWorld::Subject, OrderWorld::Caller, point));
    }
    void ExpectCleanNets()
    {
        // Equal numbers of placed and deleted nodes could hide one node deleted twice and another
        // left behind, so double deletions are checked on their own. The last check makes sure
        // that no snapshot stays live.
        EXPECT_TRUE(SlotsAtRest(nets_.Net(Hall)));
        EXPECT_EQ(world_.game.PlacedCount(), world_.game.DeletedCount());
        EXPECT_EQ(world_.game.DoubleDeletions(), 0);
        EXPECT_EQ(world_.game.Snapshots().live.load(), 0);
    }

    // The nets are built from the directory and lent to the world's game, so the world is declared
    // last: it is destroyed first and never outlives what it borrowed.
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    OrderWorld world_;
};

TEST_F(MoveToPoint, WalksItsPathAtARunStanding)
{
    // Nodes lie at 3.5, 10.5, 17.5 and so on, which puts (7, 7) in the middle between four of
    // them. The target (35, 21) is such a middle too, so each end needs a node of its own.
    NpcRecord& npc = Subject({7, 7, 0});
    npc.stance = CodeOf(NpcStance::Kneel);
    // An earlier destination, set so that the test can see it move into farTarget when the new one
    // replaces it.
    npc.destination = {1, 2, 3};
    // Spots off the nodes join the net as the game's placed nodes do.
    world_.game.SetFloors(Hall, {0.0f}, 12.0f);
    Move({35, 21, 0});

    EXPECT_EQ(world_.game.PlacedCount(), 2) << "both ends lie off the nodes";
    // Asserted because the path is indexed below.
    ASSERT_FALSE(npc.path.empty());
    EXPECT_EQ(npc.flags, kFlagWaiting);
    ExpectVertexNear({35, 21, 0}, npc.destination);
    EXPECT_EQ(npc.destinationRoom, Hall);
    ExpectVertexNear({1, 2, 3}, npc.farTarget);
    EXPECT_EQ(npc.replanPoint, kUnsetPoint);
    EXPECT_EQ(npc.moveState, CharacterInfo::Run);
    // pathIndex already points one past the waypoint being walked to, hence the minus one.
    ExpectVertexNear(npc.path[static_cast<std::size_t>(npc.pathIndex - 1)], npc.waypoint);
    // The first leg must lead somewhere: a waypoint on the NPC's own position would give a facing
    // of zero length.
    EXPECT_NE(npc.waypoint, npc.position);
    ExpectVertexNear({7, 7, 0}, npc.legStart);
    // The facing is the plain difference from the start of the leg to the waypoint, not scaled to
    // length one.
    ExpectVertexNear(npc.waypoint - Vertex3{7, 7, 0}, npc.facing);
    EXPECT_EQ(npc.moveProgress, 0);
    EXPECT_EQ(npc.stance, CodeOf(NpcStance::Stand));
    // The kneeling NPC is told to stand before it is told to move, and nothing else is sent.
    EXPECT_EQ(world_.game.SentTypes(), (std::vector<std::int32_t>{StanceCmdMessage::Type, MoveCmdMessage::Type}));
    world_.game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == MoveCmdMessage::Type) {
            const auto& move = static_cast<const MoveCmdMessage&>(message);
            ExpectVertexNear(npc.waypoint, move.target);
            EXPECT_EQ(move.gait, CharacterInfo::Run);
        }
    });
    ExpectCleanNets();

    // While it waits, a second order is turned away.
    Move({3.5f, 3.5f, 0});
    ExpectVertexNear({35, 21, 0}, npc.destination);
    // Still the two messages of the first order: the refused one sent nothing and left the
    // destination alone.
    EXPECT_EQ(world_.game.SentCount(), 2u);
}

TEST_F(MoveToPoint, APointInANodesBoxPlacesNoTargetNode)
{
    // Both ends are exact grid nodes, the first and the last of the hall, so the net can be used
    // as it is and no node is placed.
    NpcRecord& npc = Subject({3.5f, 3.5f, 0});
    Move({38.5f, 24.5f, 0});
    EXPECT_EQ(world_.game.PlacedCount(), 0);
    ExpectVertexNear({38.5f, 24.5f, 0}, npc.destination);
    // The NPC is standing already, so no stance order comes before the move.
    EXPECT_EQ(world_.game.SentTypes(), (std::vector<std::int32_t>{MoveCmdMessage::Type}));
    ExpectCleanNets();
}

TEST_F(MoveToPoint, NoPathLeavesTheNpcWaitingAndTheCallerTriesAgain)
{
    NpcRecord& npc = Subject({3.5f, 3.5f, 0});
    NpcRecord& caller = world_.Find(OrderWorld::Caller);
    // Kept to compare with later, because a random draw changes the seed of the NPC it is made
    // for.
    const std::uint16_t seed = caller.seed;
    // The grid ends at y = 24.5, so y = 40 lies beyond it. No floors are set here, so the node
    // placed there gets no links and no path can reach it. The start is on a node and needs none.
    Move({20, 40, 0});

    EXPECT_EQ(world_.game.PlacedCount(), 1) << "the target's node, linked to nothing";
    EXPECT_EQ(npc.flags, kFlagWaiting);
    EXPECT_TRUE(npc.path.empty());
    // No move goes out, just the request for a later callback.
    EXPECT_EQ(world_.game.SentTypes(), (std::vector<std::int32_t>{RequestCallbackMessage::Type}));
    EXPECT_NE(caller.seed, seed) << "the delay is the caller's draw";
    // Long enough for the drawn delay to run out. The arrival is the caller's, not the subject's,
    // so it is the caller that acts again.
    world_.game.AdvanceClock(1000);
    EXPECT_EQ(world_.TakeArrivals(), (std::vector<std::int32_t>{OrderWorld::Caller}));
    ExpectCleanNets();
}

TEST_F(MoveToPoint, NothingHappensUnlessBothAreThereAndTheNpcIsFree)
{
    struct Case {
        const char* what;
        void (*tweak)(OrderWorld&);
        std::int32_t npcId;
        std::int32_t callerId;
        std::uint32_t flags;
    };
    constexpr std::int32_t S = OrderWorld::Subject;
    constexpr std::int32_t C = OrderWorld::Caller;
    // Most cases are refused before anything changes. The dead NPC gets further: it is marked as
    // waiting, but has no path, sends nothing and asks for no callback that would end the wait.
    const Case cases[] = {
        {"an absent NPC", [](OrderWorld&) {}, OrderWorld::Absent, C, 0},
        {"an absent caller", [](OrderWorld&) {}, S, OrderWorld::Absent, 0},
        {"a disabled NPC", [](OrderWorld& w) { w.Find(S).flags = kFlagDisabled; }, S, C, kFlagDisabled},
        {"the player's character", [](OrderWorld& w) { w.Find(S).control = 0; }, S, C, 0},
        {"a disabled caller", [](OrderWorld& w) { w.Find(C).flags = kFlagDisabled; }, S, C, 0},
        {"a waiting NPC", [](OrderWorld& w) { w.Find(S).flags = kFlagWaiting; }, S, C, kFlagWaiting},
        {"a dead NPC keeps waiting for good", [](OrderWorld& w) { w.Find(S).health = 0; }, S, C, kFlagWaiting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcRecord& npc = Subject({3.5f, 3.5f, 0});
        // One world serves all the cases, so whatever a tweak may have changed is put back before
        // the next one is applied.
        npc.flags = 0;
        npc.control = 1;
        npc.health = 100;
        world_.Find(C).flags = 0;
        c.tweak(world_);
        world_.Controller().HandleOrder(Order(5, c.npcId, c.callerId, {38.5f, 24.5f, 0}));
        EXPECT_EQ(npc.flags, c.flags);
        EXPECT_TRUE(npc.path.empty());
        // The count runs over all the cases so far, which works because none of them may send
        // anything.
        EXPECT_EQ(world_.game.SentCount(), 0u);
        EXPECT_EQ(world_.game.PlacedCount(), 0);
    }
}

TEST(OrderHandling, TheEscapeGoalIsMadeOncePerTeam)
{
    OrderWorld world;
    AIController& controller = world.Controller();
    // Team 50 has no escape goal yet, so one is made.
    const std::int32_t made = controller.CreateEscapeGoal(50);
    ASSERT_EQ(made, 100) << "the next free id, after the dummy goal 99";
    const GoalRecord& goal = *world.context->goals.Find(made);
    EXPECT_EQ(goal.team, 50);
    EXPECT_EQ(goal.code, CodeOf(G::Escape));
    EXPECT_EQ(goal.rank, 10000);
    EXPECT_EQ(goal.firstTask, CodeOf(T::Flocking));
    EXPECT_EQ(goal.linkedGoal, 0);
    // The escape list, without a parameter task or the support tasks.
    std::vector<std::int32_t> codes;
    for (const auto& [key, task] : world.context->tasks.All()) {
        if (task->goalId == made)
            codes.push_back(task->code);
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{13, 14, 17, 23, 30, 31, 35, 36, 37}));

    // Asking again finds the goal made above and creates no second one.
    EXPECT_EQ(controller.CreateEscapeGoal(50), made);
    // A goal of code ESCAPE that a mission brings along counts as the team's own: team 100 gets 5
    // back. Team 60 has none, so it gets a new goal under the next free id, 101.
    world.Goal(5, G::Escape, 0, T::WaitEscort, {}, 100);
    EXPECT_EQ(controller.CreateEscapeGoal(100), 5) << "the team's own";
    EXPECT_EQ(controller.CreateEscapeGoal(60), 101);
}

TEST(OrderHandling, PostAdvanceOrderNamesTheFollowOnGoal)
{
    struct Case {
        const char* what;
        std::int32_t goal;
        std::int32_t npcId;
        // The goal the order names; 0 for no order.
        float named;
    };
    // Goal 10 leads on to 20. Goal 12 leads nowhere and names itself. Goal 15 points to 98, which
    // does not exist, so no order is posted.
    const Case cases[] = {
        {"its follow-on goal", 10, OrderWorld::Subject, 20},
        {"its own goal when it has no follow-on", 12, OrderWorld::Subject, 12},
        {"none when the follow-on goal is missing", 15, OrderWorld::Subject, 0},
        {"none for an absent NPC", 10, OrderWorld::Absent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrderWorld world;
        world.OnGoal(world.Find(OrderWorld::Subject), c.goal, T::ShootCover);
        world.Controller().PostAdvanceOrder(c.npcId);
        // Posted twice on purpose: while the first order waits in the queue, an equal one is not
        // added.
        world.Controller().PostAdvanceOrder(c.npcId);
        const std::vector<AiMessagePtr> orders = world.QueuedOrders();
        if (c.named == 0) {
            EXPECT_TRUE(orders.empty());
            continue;
        }
        ASSERT_EQ(orders.size(), 1u) << "the second waits behind the first";
        // The NPC is both the receiver and the caller of its order; the goal travels in the x of
        // the point.
        EXPECT_EQ(AsOrder(orders[0]).npcId, c.npcId);
        EXPECT_EQ(AsOrder(orders[0]).subCode, 6);
        EXPECT_EQ(AsOrder(orders[0]).callerId, c.npcId);
        EXPECT_EQ(AsOrder(orders[0]).source, 10);
        ExpectVertexNear({c.named, 0, 0}, AsOrder(orders[0]).point);
    }
}

TEST(OrderHandling, NextRoomOrAdvanceWalksTheRoomList)
{
    struct Case {
        const char* what;
        G code;
        std::vector<std::int32_t> rooms;
        std::int32_t current;
        std::int32_t next;
        bool advances;
    };
    // With rooms 3 and 5, a defender in 5 starts over at 3, while an attacker in 5 is done and
    // advances. A defender in room 7, which is not on the list, ends up with the last room, 5, and
    // advances as well. An empty list leaves the current room as it was.
    const Case cases[] = {
        {"defended rooms wrap", G::DefendRooms, {3, 5}, 5, 3, false},
        {"defended rooms go on", G::DefendRooms, {3, 5}, 3, 5, false},
        {"a defended room off the list", G::DefendRooms, {3, 5}, 7, 5, true},
        {"attacked rooms go on", G::AttackRooms, {3, 5, 6}, 5, 6, false},
        {"after the last attacked room", G::AttackRooms, {3, 5}, 5, 5, true},
        {"entered rooms go on", G::EnterRooms, {3, 5}, 3, 5, false},
        {"after the last entered room", G::EnterRooms, {3, 5}, 5, 5, true},
        {"an empty list", G::DefendRooms, {}, 5, 5, true},
        {"a goal of no rooms", G::Attack, {3, 5}, 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrderWorld world;
        world.Goal(30, c.code, 20, T::Patrol, {T::Patrol});
        auto objectives = std::make_unique<TaskRecord>(CodeOf(T::Objectives), 30, 0, 20);
        // The rooms fill the parameters from 8 upward and the current room is in 18, so there is
        // space for ten rooms before the list would run into it.
        for (std::size_t i = 0; i < c.rooms.size(); ++i)
            objectives->SetParam(8 + static_cast<std::int32_t>(i), c.rooms[i]);
        objectives->SetParam(18, c.current);
        world.context->tasks.Insert(std::move(objectives));
        NpcRecord& npc = world.Find(OrderWorld::Subject);
        // Comes after the OBJECTIVES task is in the shared table, because the NPC's own copies are
        // made here.
        world.OnGoal(npc, 30, T::Patrol);

        // The NPC's own copy, not the shared task: this is the one in which the current room moves
        // on.
        TaskRecord& own = *npc.taskList.Find(30, CodeOf(T::Objectives));
        world.Controller().NextRoomOrAdvance(npc);
        EXPECT_EQ(own.GetParam(18), c.next);
        if (c.advances) {
            // Reached again before the first order is handled: the same order, dropped.
            own.SetParam(18, c.current);
            world.Controller().NextRoomOrAdvance(npc);
        }
        const std::vector<AiMessagePtr> orders = world.QueuedOrders();
        if (!c.advances) {
            EXPECT_TRUE(orders.empty());
            continue;
        }
        ASSERT_EQ(orders.size(), 1u) << "the second waits behind the first";
        // Sub-code 7 carries the follow-on goal's id in the place of an NPC id and finds the NPC
        // through the caller. The point is not needed and stays zero.
        EXPECT_EQ(AsOrder(orders[0]).npcId, 20) << "keyed on the follow-on goal";
        EXPECT_EQ(AsOrder(orders[0]).subCode, 7);
        EXPECT_EQ(AsOrder(orders[0]).callerId, OrderWorld::Subject);
        EXPECT_EQ(AsOrder(orders[0]).point, (Vertex3{}));
        // The order moves the NPC on.
        world.Controller().HandleOrder(AsOrder(orders[0]));
        // Handling the order puts the NPC on goal 20 at its first task.
        EXPECT_EQ(npc.goal, 20);
        EXPECT_EQ(npc.task, CodeOf(T::Patrol));
    }
}

TEST(OrderHandling, NextRoomOrAdvanceNeedsAFollowOnGoal)
{
    OrderWorld world;
    NpcRecord& npc = world.Find(OrderWorld::Subject);
    world.OnGoal(npc, 12, T::ShootCover);
    world.Controller().NextRoomOrAdvance(npc);
    // The goal is written directly because 98 does not exist and has no tasks to copy. Goal 12,
    // tried before, exists but leads nowhere; neither call may post an order.
    npc.goal = 98;
    world.Controller().NextRoomOrAdvance(npc);
    EXPECT_TRUE(world.QueuedOrders().empty());
    // Without an OBJECTIVES task the goal advances.
    world.OnGoal(npc, 10, T::ShootCover);
    world.Controller().NextRoomOrAdvance(npc);
    // The check above emptied the queue, so this one order comes from the last call.
    EXPECT_EQ(world.QueuedOrders().size(), 1u);
}

} // namespace
