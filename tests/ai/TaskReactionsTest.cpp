// The task reactions over the fake game: what each task does at once with a game message (the
// orders sent to the game, the record fields changed, the message posted or destroyed), the
// support step, the sidestep choice, and an NPC under fire in the demo office.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/MessageReceiver.h"
#include "core/KivRand.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {
// Named, so that its helpers meet no namesake of the other suites built in one unit with it.
namespace reactions {

using Types = std::vector<std::int32_t>;

constexpr std::int32_t ShotAt = CodeOf(NpcMessage::ShotAt);
constexpr std::uint32_t Sees = kFlagInView;

// A state from which RandomUpTo(n) draws the values in turn.
std::uint16_t SeedDrawingInTurn(std::int32_t n, std::initializer_list<std::int32_t> draws)
{
    for (std::uint32_t seed = 1; seed <= 0xffff; ++seed) {
        std::uint16_t state = static_cast<std::uint16_t>(seed);
        bool all = true;
        for (const std::int32_t draw : draws)
            all = all && RandomUpTo(n, state) == draw;
        if (all)
            return static_cast<std::uint16_t>(seed);
    }
    ADD_FAILURE() << "no seed draws the sequence";
    return 0;
}

// A seed of the runtime library's rand whose first value is odd (or even).
std::uint32_t RandSeedWithParity(bool odd)
{
    for (std::uint32_t seed = 1;; ++seed) {
        KivSeedRand(seed);
        if (((KivRand() & 1) != 0) == odd)
            return seed;
    }
}

// Room 1 holds a 3 × 3 grid of nodes 10 apart from the origin. NPC 1 (team 50, control 1, weapon
// range 40) stands on the origin node; enemy NPC 2 (team 100) at (5, 5, 0) is in its sight, 7
// away; teammate NPC 3 stands on the node (0, 10, 0), so the only free neighbour of NPC 1's node
// is (10, 0, 0). The game knows all three troops where they stand. The clock shows 1000.
struct ReactWorld {
    ReactWorld()
    {
        nets.Grid(1, 3);
        NpcRecord& npc = AddNpc(*context, 1, 1, {});
        npc.control = 1;
        npc.weapons.push_back(WeaponEntry{1, 40, 100});
        npc.currentWeapon = 1;
        AddNpc(*context, 2, 1, {5.0f, 5.0f, 0.0f}).teamId = 100;
        AddNpc(*context, 3, 1, {0.0f, 10.0f, 0.0f});
        for (const std::int32_t id : {1, 2, 3})
            game.AddTroop(id, {1, Npc(id).position});
        game.SetVisible(1, 2, true);
        game.SetClock(1000);
    }
    NpcRecord& Npc(std::int32_t id) { return *context->registry.Find(id); }
    MessageReceiver& Receiver() { return context->receiver; }
    // The types waiting in the queue, taken off it.
    Types TakeQueued()
    {
        Types types;
        while (AiMessagePtr message = context->queue.Pop())
            types.push_back(message->GetType());
        return types;
    }
    // NPC 1's own copy of a task of its goal 0, with the parameters from index 0 on.
    TaskRecord& GiveTask(std::int32_t code, std::initializer_list<std::int32_t> params, std::int32_t used = 6)
    {
        auto record = std::make_unique<TaskRecord>(code, 0, used, 6);
        std::int32_t index = 0;
        for (const std::int32_t value : params)
            record->SetParam(index++, value);
        TaskRecord& kept = *record;
        EXPECT_EQ(Npc(1).taskList.Insert(std::move(record)), nullptr);
        return kept;
    }
    void Train(std::int32_t id)
    {
        Npc(id).goal =
            context->goals.CreateGoal(Npc(id).teamId, static_cast<std::uint8_t>(CodeOf(NpcGoal::Training)), 7, 1);
    }
    // A two-point path that ends where NPC 1 stands: it has a path and no next point.
    void PathEndingHere() { Npc(1).SetPath({Vertex3{}, Vertex3{}}); }

    FakeGame game;
    LiveCount messages;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
    HandNets nets{game};
};

using W = ReactWorld;
using MessageMaker = std::function<AiMessagePtr(W&)>;

MessageMaker CountedOf(std::int32_t type)
{
    return [type](W& w) { return Counted(w.messages, type); };
}
AiMessagePtr DamagedBy2(W&)
{
    return MakeAiMessage<DamagedMessage>(0, 1, 10, 2);
}
AiMessagePtr Blocked(W&)
{
    return MakeAiMessage<BlockedMessage>(0, 1, 0, nullptr, nullptr);
}
AiMessagePtr Arrived(W&)
{
    return MakeAiMessage<ArrivedMessage>(0, 1, Vertex3{});
}
AiMessagePtr ContactWith2(W&)
{
    return MakeAiMessage<TroopContactMessage>(2000, 1, 2, nullptr, nullptr);
}
// A blocking of NPC 1 waits already.
void BlockingWaits(W& w)
{
    w.context->queue.Push(MakeAiMessage<BlockedMessage>(0, 1, 0, nullptr, nullptr));
}
void PathTo10(W& w)
{
    w.Npc(1).SetPath({Vertex3{10.0f, 0.0f, 0.0f}});
    w.Npc(1).destination = {10.0f, 0.0f, 0.0f};
}
// NPC 1 set off toward (10, 0, 0).
void SetOff(W& w)
{
    EXPECT_EQ(w.Npc(1).waypoint, (Vertex3{10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(w.Npc(1).legStart, Vertex3{});
    EXPECT_EQ(w.Npc(1).facing, (Vertex3{10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(w.Npc(1).moveState, 4);
}
void Dodged(W& w)
{
    EXPECT_EQ(w.Npc(1).stance, 3);
    EXPECT_EQ(w.Npc(1).waypoint, (Vertex3{10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(w.Npc(1).legStart, Vertex3{});
    EXPECT_EQ(w.Npc(1).moveState, 4);
}

// NPC 1's task and state before the reaction.
struct Given {
    std::int32_t task;
    std::uint32_t flags;
    // A wake-up time (900, before now) is kept.
    bool wakeUp;
    // The receiver's handled flag.
    bool handled;
};
struct Expected {
    // Sent to the game, in order.
    Types sent;
    // Waiting for the AI thread afterwards.
    Types queued;
    std::function<void(W&)> check;
};
struct Row {
    const char* what;
    Given given;
    // Null: the wake-up, without a message.
    MessageMaker message;
    std::function<void(W&)> prepare;
    Expected expected;
};

void RunRow(const Row& row)
{
    SCOPED_TRACE(testing::Message() << row.what << " (task " << row.given.task << ")");
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.task = row.given.task;
    npc.flags = row.given.flags;
    npc.wakeTime = row.given.wakeUp ? 900 : 0;
    if (row.prepare)
        row.prepare(world);
    if (row.message) {
        world.Receiver().handled = row.given.handled;
        world.Receiver().ReactToMessage(npc, row.message(world));
    } else {
        world.Receiver().OnCallback(1, world.game.Clock());
    }
    EXPECT_EQ(world.game.SentTypes(), row.expected.sent);
    EXPECT_EQ(world.TakeQueued(), row.expected.queued);
    if (row.expected.check)
        row.expected.check(world);
    EXPECT_EQ(world.messages.live, 0);
    EXPECT_EQ(world.game.Snapshots().live, 0);
    EXPECT_EQ(world.game.PlacedCount(), world.game.DeletedCount());
}

TEST(TaskReactions, TasksWithoutAReactionDestroyTheMessage)
{
    const auto noTarget = [](W& w) { EXPECT_EQ(w.Npc(1).target, 0); };
    for (const std::int32_t task : {0, 1, 12, 18, 20, 21, 22, 23, 32, 33, 34, 39})
        RunRow({"no reaction", {task, Sees, false, false}, CountedOf(ShotAt), nullptr, {Types{}, Types{}, noTarget}});
    const auto killed = [](W&) { return AiMessagePtr(MakeAiMessage<KilledMessage>(0, 1, 2)); };
    // clang-format off
    const Row rows[] = {
        {"the dummy task posts a death", {9999, Sees, false, false}, killed, nullptr, {Types{}, Types{8}, nullptr}},
        {"the dummy task destroys the rest", {9999, Sees, false, false}, CountedOf(ShotAt), nullptr,
         {Types{}, Types{}, nullptr}},
    };
    // clang-format on
    for (const Row& row : rows)
        RunRow(row);
}

// Panic, berserk and the tasks of the general reaction: an enemy in sight is shot at (not while
// running away, flocking or avoiding), a blocking is passed on.
TEST(TaskReactions, TheGeneralReactionShootsAndPassesOn)
{
    for (const std::int32_t task : {24, 25, 29, 35, 36, 37, 38})
        RunRow({"general", {task, Sees, false, false}, Blocked, nullptr, {Types{103, 120}, Types{7}, nullptr}});
    for (const std::int32_t task : {13, 14, 17})
        RunRow({"general, no shooting", {task, Sees, false, false}, Blocked, nullptr, {Types{}, Types{7}, nullptr}});
    // clang-format off
    const Row rows[] = {
        {"panic overrides a cover task", {3, Sees | kFlagPanic, false, false}, Blocked, nullptr,
         {Types{103, 120}, Types{7}, nullptr}},
        {"berserk overrides a task without a reaction", {12, Sees | kFlagBerserk, false, false}, Blocked, nullptr,
         {Types{103, 120}, Types{7}, nullptr}},
        {"a training goal does not shoot", {24, Sees, false, false}, Blocked, [](W& w) { w.Train(1); },
         {Types{}, Types{7}, nullptr}},
    };
    // clang-format on
    for (const Row& row : rows)
        RunRow(row);
}

TEST(TaskReactions, ReactionTable)
{
    const auto stance = [](std::int32_t expected) {
        return [expected](W& w) { EXPECT_EQ(w.Npc(1).stance, expected); };
    };
    const auto evenDraw = [](W& w) { w.context->RandomState() = SeedDrawing(32767, 0); };
    const auto oddDraw = [](W& w) { w.context->RandomState() = SeedDrawing(32767, 1); };
    // clang-format off
    const Row rows[] = {
        // Cover and shoot.
        {"3 sees: kneels, shoots, keeps a wake-up", {3, Sees, false, false}, CountedOf(ShotAt), nullptr,
         {Types{104, 103, 120, 120}, Types{}, [](W& w) {
             EXPECT_EQ(w.Npc(1).stance, 2);
             EXPECT_GE(w.Npc(1).wakeTime, 1500);
             EXPECT_LE(w.Npc(1).wakeTime, 2000);
             // The wake-up and the look for the next shot.
             EXPECT_EQ(w.game.PendingRequests(), 2u);
         }}},
        {"3 pinned: no shot", {3, Sees | kFlagPinned, false, false}, CountedOf(ShotAt), nullptr,
         {Types{104, 120}, Types{}, nullptr}},
        {"3 sees, a wake-up kept: prone, the sight change posted", {3, Sees, true, true}, CountedOf(1), nullptr,
         {Types{104, 103, 120, 104}, Types{1}, stance(3)}},
        {"3 sees, a sight message that changed nothing", {3, Sees, true, false}, CountedOf(1), nullptr,
         {Types{104, 103, 120, 104}, Types{}, nullptr}},
        {"3 sees, a sight change before its wake-up is due", {3, Sees, true, true}, CountedOf(1),
         [](W& w) { w.Npc(1).wakeTime = 1000; }, {Types{104, 103, 120, 104}, Types{}, nullptr}},
        {"3 sees, a blocking passed on even when one waits", {3, Sees, true, false}, Blocked, BlockingWaits,
         {Types{104, 103, 120, 104}, Types{7, 7}, nullptr}},
        {"3 shot at standing, an even draw: kneels", {3, 0, false, false}, CountedOf(ShotAt), evenDraw,
         {Types{104, 120}, Types{}, stance(2)}},
        {"3 shot at standing, an odd draw: prone", {3, 0, false, false}, CountedOf(ShotAt), oddDraw,
         {Types{104, 120}, Types{}, stance(3)}},
        {"3 shot at kneeling: stays", {3, 0, false, false}, CountedOf(ShotAt), [](W& w) { w.Npc(1).stance = 2; },
         {Types{120}, Types{}, stance(2)}},
        {"3 a blocking while one waits", {3, 0, true, false}, Blocked, BlockingWaits, {Types{}, Types{7}, nullptr}},
        {"3 a blocking", {3, 0, true, false}, Blocked, nullptr, {Types{}, Types{7}, nullptr}},
        {"3 the wake-up: refreshed, its arrival posted", {3, Sees, true, false}, nullptr, nullptr,
         {Types{104, 103, 120, 104}, Types{6}, [](W& w) { EXPECT_EQ(w.Npc(1).wakeTime, 0); }}},
        {"3 the wake-up without a wake-up time keeps one", {3, 0, false, false}, nullptr, nullptr,
         {Types{120}, Types{}, nullptr}},
        {"4", {4, Sees, false, false}, CountedOf(ShotAt), nullptr, {Types{}, Types{}, nullptr}},
        {"5", {5, Sees, false, false}, CountedOf(ShotAt), nullptr, {Types{}, Types{}, nullptr}},
        {"6", {6, Sees, false, false}, CountedOf(ShotAt), nullptr, {Types{}, Types{}, nullptr}},
        {"10 the wake-up", {10, Sees, true, false}, nullptr, nullptr,
         {Types{}, Types{6}, [](W& w) { EXPECT_EQ(w.Npc(1).wakeTime, 0); }}},
        {"2 the wake-up: nothing", {2, Sees, true, false}, nullptr, nullptr,
         {Types{}, Types{}, [](W& w) { EXPECT_EQ(w.Npc(1).wakeTime, 1000); }}},
        // Stand and shoot: the shot of its own, then the general reaction's.
        {"7 damaged: three shots and a dodge", {7, Sees, false, false}, DamagedBy2, nullptr,
         {Types{103, 120, 103, 103, 104, 100}, Types{9}, Dodged}},
        // Strafing.
        {"8 a contact, an odd rand: defends, destroyed", {8, Sees, false, false}, ContactWith2,
         [](W&) { KivSeedRand(RandSeedWithParity(true)); }, {Types{148}, Types{}, [](W& w) {
             w.game.ForEachSent([](const CAIMessage& message) {
                 const auto& defend = static_cast<const DefendCmdMessage&>(message);
                 EXPECT_EQ(defend.time, 2100);
                 EXPECT_EQ(defend.npcId, 1);
                 EXPECT_EQ(defend.attackerId, 2);
             });
         }}},
        {"8 a contact, an even rand, no task: shoots the other troop", {8, 0, false, false}, ContactWith2,
         [](W&) { KivSeedRand(RandSeedWithParity(false)); }, {Types{103, 120}, Types{40}, nullptr}},
        {"8 an arrival with a path: shoots the task's target, steps on", {8, 0, false, false}, Arrived, [](W& w) {
             w.GiveTask(8, {2});
             PathTo10(w);
         }, {Types{103, 120, 100}, Types{}, SetOff}},
        {"8 a sight message that changed nothing", {8, Sees, false, false}, CountedOf(1),
         [](W& w) { w.GiveTask(8, {2}); }, {Types{103, 120}, Types{}, nullptr}},
        {"8 pinned: holds fire", {8, Sees | kFlagPinned, false, true}, CountedOf(1), [](W& w) { w.GiveTask(8, {2}); },
         {Types{}, Types{1}, nullptr}},
        // Stealth.
        {"9 an arrival with a path: stands and steps on", {9, 0, false, false}, Arrived, [](W& w) {
             PathTo10(w);
             w.Npc(1).stance = 2;
         }, {Types{104, 100}, Types{}, SetOff}},
        {"9 an arrival without a path", {9, 0, false, false}, Arrived, nullptr, {Types{}, Types{6}, nullptr}},
        {"9 a blocking while one waits", {9, 0, false, false}, Blocked, BlockingWaits, {Types{}, Types{7}, nullptr}},
        // Hit and run.
        {"10 a strike: prone, shoots, keeps a wake-up", {10, Sees, false, false}, CountedOf(ShotAt),
         [](W& w) { w.GiveTask(10, {2}); },
         {Types{104, 103, 120, 120}, Types{}, [](W& w) { EXPECT_EQ(w.Npc(1).taskList.Find(0, 10)->GetParam(0), 1); }}},
        {"10 a strike with a wake-up kept", {10, Sees, true, true}, CountedOf(1), [](W& w) { w.GiveTask(10, {2}); },
         {Types{104, 103, 120}, Types{1}, nullptr}},
        {"10 no strikes left", {10, Sees, true, false}, Blocked, [](W& w) { w.GiveTask(10, {0}); },
         {Types{103, 120}, Types{7}, [](W& w) {
             EXPECT_EQ(w.Npc(1).wakeTime, 0);
             EXPECT_EQ(w.Npc(1).taskList.Find(0, 10)->GetParam(0), 0);
         }}},
        {"10 without its task", {10, Sees, false, false}, Blocked, nullptr, {Types{}, Types{}, nullptr}},
        // Ambush.
        {"11 sees: prone and shoots", {11, Sees, false, true}, CountedOf(1), nullptr,
         {Types{104, 103, 120}, Types{1}, stance(3)}},
        {"11 a sight message that changed nothing", {11, Sees, false, false}, CountedOf(1), nullptr,
         {Types{104, 103, 120}, Types{}, nullptr}},
        {"11 sees nothing", {11, 0, false, false}, CountedOf(ShotAt), nullptr, {Types{}, Types{ShotAt}, nullptr}},
        // Overwatch.
        {"15 damaged: fires at the attacker and dodges", {15, 0, false, false}, DamagedBy2, nullptr,
         {Types{103, 120, 104, 100}, Types{}, Dodged}},
        {"15 damaged while pinned: only dodges", {15, kFlagPinned, false, false}, DamagedBy2, nullptr,
         {Types{104, 100}, Types{}, Dodged}},
        {"15 kneels while a squadmate shares the task", {15, Sees | kFlagCovering, false, true}, CountedOf(1),
         [](W& w) { w.Npc(3).task = 15; }, {Types{103, 120, 104, 103}, Types{1}, stance(2)}},
        {"15 alone: the overwatch stance ends", {15, Sees | kFlagCovering, false, false}, Blocked,
         [](W& w) { w.Npc(1).stance = 2; }, {Types{103, 120, 104}, Types{7}, [](W& w) {
             EXPECT_EQ(w.Npc(1).flags, Sees | kFlagSpotted);
             EXPECT_EQ(w.Npc(1).stance, 1);
         }}},
        {"15 a training goal holds fire", {15, Sees, false, false}, Blocked, [](W& w) { w.Train(1); },
         {Types{}, Types{7}, nullptr}},
        // Pursuit.
        {"16 shot at: dodges and shoots", {16, Sees, false, false}, CountedOf(ShotAt), nullptr,
         {Types{104, 100, 103, 120}, Types{ShotAt}, Dodged}},
        {"16 a blocking while one waits", {16, 0, false, false}, Blocked, BlockingWaits, {Types{}, Types{7}, nullptr}},
        // Patrol.
        {"19 damaged: fires at the attacker, dodges, passes it on", {19, 0, false, false}, DamagedBy2, nullptr,
         {Types{103, 120, 104, 100}, Types{9}, Dodged}},
        {"19 an arrival while waiting", {19, Sees | kFlagWaiting, false, false}, Arrived, PathTo10,
         {Types{}, Types{}, nullptr}},
        {"19 an arrival with a path: shoots and steps on", {19, Sees, false, false}, Arrived, PathTo10,
         {Types{103, 120, 100}, Types{6}, SetOff}},
        {"19 an arrival at the path's end", {19, Sees, false, false}, Arrived, [](W& w) { w.PathEndingHere(); },
         {Types{103, 120}, Types{6}, nullptr}},
        // Move to cover.
        {"2 sees, no path: shoots, passes it on", {2, Sees, false, false}, Blocked, nullptr,
         {Types{103, 120}, Types{7}, nullptr}},
        {"2 class 19 does not shoot", {2, Sees, false, false}, Blocked, [](W& w) { w.Npc(1).classId = 19; },
         {Types{}, Types{7}, nullptr}},
        {"2 a path to an unseen spot: steps on", {2, Sees, false, false}, CountedOf(ShotAt), PathTo10,
         {Types{103, 120, 100}, Types{}, SetOff}},
        {"2 a path to a spot the enemy sees", {2, Sees, false, false}, CountedOf(ShotAt), [](W& w) {
             PathTo10(w);
             w.game.SetVisible(2, 1, true);
         }, {Types{103, 120}, Types{ShotAt}, nullptr}},
        // Formations and bounding.
        {"25 shot at, the player's character: nothing", {25, Sees, false, false}, CountedOf(ShotAt),
         [](W& w) { w.Npc(1).control = 0; }, {Types{}, Types{}, nullptr}},
        {"25 damaged: prone, shoots back, moves to cover", {25, Sees, false, false}, DamagedBy2, nullptr,
         {Types{104, 103, 120, 103}, Types{9}, stance(3)}},
        {"25 an arrival is passed on", {25, Sees, false, false}, Arrived, nullptr, {Types{}, Types{6}, nullptr}},
        {"38 at the path's end outdoors: prone", {38, Sees, false, false}, Arrived, [](W& w) {
             w.PathEndingHere();
             w.Receiver().outsideRoom = 1;
         }, {Types{103, 120, 104}, Types{6}, stance(3)}},
        {"38 stepping on indoors: stands, then kneels", {38, Sees, false, false}, Arrived, [](W& w) {
             PathTo10(w);
             w.Npc(1).path.insert(w.Npc(1).path.begin(), Vertex3{});
         }, {Types{103, 120, 104, 100, 103}, Types{}, stance(2)}},
        {"24 stepping on keeps its stance", {24, Sees, false, false}, Arrived, [](W& w) {
             PathTo10(w);
             w.Npc(1).stance = 3;
         }, {Types{103, 120, 100, 103}, Types{}, SetOff}},
        {"17 an arrival away from the position", {17, Sees, false, false}, [](W&) {
             return AiMessagePtr(MakeAiMessage<ArrivedMessage>(0, 1, Vertex3{1.0f, 0.0f, 0.0f}));
         }, PathTo10, {Types{}, Types{6}, nullptr}},
    };
    // clang-format on
    for (const Row& row : rows)
        RunRow(row);
}

TEST(TaskReactions, MoveToCoverForASupportTaskKneelsBeforeAnEnemy)
{
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.task = CodeOf(NpcTask::Support);
    npc.flags = Sees;
    PathTo10(world);
    world.Receiver().ReactMoveCover(npc, Blocked(world));
    EXPECT_EQ(world.game.SentTypes(), (Types{104}));
    EXPECT_EQ(npc.stance, 2);
    EXPECT_EQ(world.TakeQueued(), (Types{7}));
    // Without an enemy it walks on.
    npc.flags = 0;
    world.Receiver().ReactMoveCover(npc, Blocked(world));
    EXPECT_EQ(world.game.SentTypes(), (Types{104, 104, 100}));
    EXPECT_TRUE(world.TakeQueued().empty());
}

// NPC 1 (radius 2.5) supports NPC 3 (radius 2.5) at the task's point, the origin, where NPC 1
// stands: the reach is 5 × 5 = 25.
using IdPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
struct SupportCase {
    const char* what;
    std::int32_t task;
    // Where the game has NPC 3.
    float distance;
    bool training;
    Types sent;
    Types queued;
    // The re-supply orders queued, as (NPC, NPC whose goal step runs).
    IdPairs repairs;
    bool supported;
};

TEST(TaskReactions, SupportWithinFiveBodyWidths)
{
    const SupportCase cases[] = {
        {"rally at 25.9, truncated to 25", 26, 25.9f, false, {113}, {6, 6}, {}, true},
        {"rally at 26: too far", 26, 26.0f, false, {}, {6}, {}, false},
        {"repair", 27, 10.0f, false, {}, {117, 6, 6}, {{1, 3}}, true},
        {"support", 28, 10.0f, false, {}, {6, 6}, {}, true},
        {"recharge", 30, 10.0f, false, {}, {117, 6, 6}, {{1, 1}}, true},
        {"reload of a trainee", 31, 10.0f, true, {}, {117, 117, 6, 6}, {{3, 3}, {1, 1}}, true},
    };
    for (const SupportCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReactWorld world;
        NpcRecord& npc = world.Npc(1);
        NpcRecord& supported = world.Npc(3);
        npc.task = c.task;
        npc.radius = 2.5f;
        supported.radius = 2.5f;
        supported.health = 100;
        supported.flags = kFlagPinned | kFlagPanic | kFlagBerserk | kFlagWaiting;
        if (c.training)
            world.Train(3);
        world.game.AddTroop(3, {1, {c.distance, 0.0f, 0.0f}});
        TaskRecord& task = world.GiveTask(c.task, {3, 0, 0, 0, 0, 0});
        world.Receiver().ReactToMessage(npc, Arrived(world));

        EXPECT_EQ(world.game.SentTypes(), c.sent);
        world.game.ForEachSent([](const CAIMessage& message) {
            const auto& rally = static_cast<const RallyCmdMessage&>(message);
            EXPECT_EQ(rally.time, 1100);
            EXPECT_EQ(rally.npcId, 1);
            EXPECT_EQ(rally.ralliedId, 3);
        });
        IdPairs repairs;
        Types queued;
        while (AiMessagePtr message = world.context->queue.Pop()) {
            queued.push_back(message->GetType());
            if (message->GetType() == RepairCmdMessage::Type) {
                const auto& repair = static_cast<const RepairCmdMessage&>(*message);
                EXPECT_EQ(repair.time, c.task == 27 ? 1100 : 0);
                repairs.emplace_back(repair.npcId, repair.goalStepId);
            }
        }
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(repairs, c.repairs);

        const bool rallied = c.supported && c.task == 26;
        EXPECT_EQ(supported.health, c.supported && c.task == 27 ? 99 : 100);
        EXPECT_EQ(supported.wakeTime, rallied ? 1000 : 0);
        std::uint32_t flags = c.supported ? 0u : kFlagWaiting;
        if (!rallied)
            flags |= kFlagPinned | kFlagPanic | kFlagBerserk;
        EXPECT_EQ(supported.flags, flags);
        EXPECT_EQ(task.GetParam(0), c.supported ? 0 : 3);
        EXPECT_EQ(world.game.Snapshots().live, 0);
    }
}

TEST(TaskReactions, ASupportTaskWalksToItsPointAndThenStops)
{
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.task = CodeOf(NpcTask::Repair);
    TaskRecord& task = world.GiveTask(27, {3, 0, 0, 20, 0, 0});
    // Away from the point (20, 0, 0): a path is planned and the first step taken.
    world.Receiver().ReactToMessage(npc, Arrived(world));
    EXPECT_EQ(world.game.SentTypes(), (Types{100}));
    EXPECT_EQ(npc.destination, (Vertex3{20.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(npc.path.empty());
    EXPECT_NE(npc.waypoint, Vertex3{});
    EXPECT_EQ(npc.moveState, 4);
    EXPECT_TRUE(world.TakeQueued().empty());

    // There: NPC 3, 20 away within the reach of 5 × (2 + 2), is repaired and the point cleared.
    npc.ClearPath();
    npc.position = {20.0f, 0.0f, 0.0f};
    world.game.AddTroop(3, {1, {20.0f, 20.0f, 0.0f}});
    world.Npc(3).health = 150;
    world.Receiver().ReactToMessage(npc, Arrived(world));
    EXPECT_EQ(world.Npc(3).health, 99);
    EXPECT_EQ(world.TakeQueued(), (Types{117, 6, 6}));
    for (const std::int32_t param : {0, 3, 4, 5})
        EXPECT_EQ(task.GetParam(param), 0);

    // A later arrival elsewhere: the point is now (0, 0, 0), the origin is not walked to.
    npc.position = {10.0f, 0.0f, 0.0f};
    npc.SetPath({Vertex3{10.0f, 0.0f, 0.0f}});
    world.Receiver().ReactToMessage(npc, Arrived(world));
    EXPECT_TRUE(npc.path.empty());
    EXPECT_EQ(npc.destination, Vertex3{});
    EXPECT_EQ(world.game.SentTypes(), (Types{100}));
    EXPECT_EQ(world.TakeQueued(), (Types{6}));
}

TEST(TaskReactions, ASupportTaskWithoutAPointPassesArrivalsOn)
{
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.task = CodeOf(NpcTask::Rally);
    world.GiveTask(26, {3, 0, 0, 20, 0}, 4);
    world.Receiver().ReactToMessage(npc, Arrived(world));
    // Shot at: prone, passed on.
    world.Receiver().ReactToMessage(npc, CountedOf(ShotAt)(world));
    EXPECT_EQ(world.game.SentTypes(), (Types{104}));
    EXPECT_EQ(npc.stance, 3);
    EXPECT_EQ(world.TakeQueued(), (Types{6, ShotAt}));
    EXPECT_EQ(world.messages.live, 0);
}

// The receiver's entries run the reactions: a game message through Receive, the wake-up the game
// calls back, an arrival near a seen enemy, and the covering squad's shots.
TEST(TaskReactions, TheReceiverRunsTheReactions)
{
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.task = CodeOf(NpcTask::ShootCover);
    npc.flags = Sees;
    world.Receiver().Receive(MakeAiMessage<DamagedMessage>(1000, 1, 10, 2));
    EXPECT_EQ(world.game.SentTypes(), (Types{104, 103, 120, 120}));
    EXPECT_TRUE(world.TakeQueued().empty());
    // Its look for the next shot fires again; then the wake-up comes: still kneeling it shoots,
    // goes prone, and its arrival is posted for the AI thread; no wake-up is left.
    world.game.AdvanceClock(1000);
    EXPECT_EQ(world.game.SentTypes(), (Types{104, 103, 120, 120, 103, 120, 103, 104}));
    EXPECT_EQ(npc.stance, 3);
    EXPECT_EQ(npc.wakeTime, 0);
    EXPECT_EQ(world.TakeQueued(), (Types{6}));
}

TEST(TaskReactions, AnArrivalShootsAtTheEnemyInReach)
{
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.rangeValue = 10;
    world.Receiver().Receive(MakeAiMessage<ArrivedMessage>(2000, 1, Vertex3{}));
    std::vector<std::int32_t> shotsAt;
    world.game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == ShootCmdMessage::Type)
            shotsAt.push_back(static_cast<const ShootCmdMessage&>(message).targetId);
    });
    EXPECT_EQ(shotsAt, (std::vector<std::int32_t>{2}));
}

TEST(TaskReactions, ACoveringNpcShootsOncePerSquadmate)
{
    ReactWorld world;
    NpcRecord& npc = world.Npc(1);
    npc.flags = Sees | kFlagCovering;
    // NPC 3 is on another task.
    world.Npc(3).task = CodeOf(NpcTask::Overwatch);
    world.Receiver().ReactShootPerSquadmate(npc);
    EXPECT_TRUE(world.game.SentTypes().empty());
    npc.task = CodeOf(NpcTask::Overwatch);
    world.Receiver().ReactShootPerSquadmate(npc);
    EXPECT_EQ(world.game.SentTypes(), (Types{103, 120}));
}

// Room 4 for sidesteps: NPC 1 (radius 2: steps of 3) at the origin. Direction 2 leads to an
// ordinary node, 4 to a portal node, 3 onto NPC 5; the others to bare floor, where the game places
// a node unless told to refuse.
class Sidestep : public ::testing::Test {
protected:
    Sidestep()
    {
        nets_.Node(4, {3.0f, 0.0f, 0.0f});
        nets_.Portal(4, {0.0f, 3.0f, 0.0f}, nullptr);
        AddNpc(*context_, 1, 4, {});
        AddNpc(*context_, 5, 4, {3.0f, 3.0f, 0.0f});
    }
    NpcRecord& Npc() { return *context_->registry.Find(1); }
    Vertex3 Pick(std::uint16_t seed)
    {
        Npc().seed = seed;
        Vertex3 out = kUnsetPoint;
        context_->receiver.PickSidestepPoint(Npc(), Vertex3{}, out);
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        return out;
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    HandNets nets_{game_};
};

TEST_F(Sidestep, ADrawOfEightGivesUp)
{
    EXPECT_EQ(Pick(SeedDrawing(8, 8)), kUnsetPoint);
    EXPECT_EQ(game_.PlacedCount(), 0);
}

TEST_F(Sidestep, OccupiedSpotsAndPortalNodesCostATry)
{
    EXPECT_EQ(Pick(SeedDrawingInTurn(8, {3, 4, 2})), (Vertex3{3.0f, 0.0f, 0.0f}));
    EXPECT_EQ(game_.PlacedCount(), 0);
}

TEST_F(Sidestep, ANodePlacedForASpotIsHandedBack)
{
    EXPECT_EQ(Pick(SeedDrawingInTurn(8, {4, 7})), (Vertex3{-3.0f, -3.0f, 0.0f}));
    EXPECT_EQ(game_.PlacedCount(), 1);
}

TEST_F(Sidestep, BareFloorWithoutANodeCostsATry)
{
    game_.SetFloors(4, {}, 0.0f);
    EXPECT_EQ(Pick(SeedDrawingInTurn(8, {0, 6, 2})), (Vertex3{3.0f, 0.0f, 0.0f}));
    EXPECT_EQ(game_.PlacedCount(), 0);
}

TEST_F(Sidestep, NineTriesAtMost)
{
    game_.SetFloors(4, {}, 0.0f);
    // A seed whose first nine draws miss direction 2 and never give 8.
    std::uint16_t seed = 0;
    for (std::uint32_t s = 1; s <= 0xffff && seed == 0; ++s) {
        std::uint16_t state = static_cast<std::uint16_t>(s);
        bool fits = true;
        for (int i = 0; i < 9; ++i) {
            const std::int32_t draw = RandomUpTo(8, state);
            fits = fits && draw != 2 && draw != 8;
        }
        // The tenth would find the node.
        if (fits && RandomUpTo(8, state) == 2)
            seed = static_cast<std::uint16_t>(s);
    }
    ASSERT_NE(seed, 0);
    std::uint16_t after = seed;
    for (int i = 0; i < 9; ++i)
        RandomUpTo(8, after);
    EXPECT_EQ(Pick(seed), kUnsetPoint);
    EXPECT_EQ(Npc().seed, after);
}

TEST_F(Sidestep, TheDodgeOutdoorsSidesteps)
{
    context_->receiver.outsideRoom = 4;
    NpcRecord& npc = Npc();
    npc.control = 1;
    game_.AddTroop(1, {4, {}});
    npc.seed = SeedDrawing(8, 2);
    context_->receiver.Dodge(npc);
    EXPECT_EQ(game_.SentTypes(), (Types{104, 100}));
    EXPECT_EQ(npc.waypoint, (Vertex3{3.0f, 0.0f, 0.0f}));
    EXPECT_EQ(npc.moveState, 4);
    // With no spot to go to, nothing happens.
    npc.seed = SeedDrawing(8, 8);
    context_->receiver.Dodge(npc);
    EXPECT_EQ(game_.SentTypes().size(), 2u);
}

// NPC 1 on overwatch in the demo office with a squadmate on the same task sees NPC 2 of the other
// team come in, then is hit by it.
TEST(TaskReactionsDemo, AnNpcShotAtInTheOfficeKneelsFiresBackAndDodges)
{
    TempDir dir;
    DemoNets nets(dir.Path().string());
    FakeGame game;
    nets.LendTo(game);
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
    const std::int32_t office = DemoNets::Office;
    const NavNode* own = context->NearestNode({90.5f, 15.5f, 0.0f}, office);
    ASSERT_NE(own, nullptr);
    const auto isNeighbour = [own](const Vertex3& at) {
        for (const NavLink* link = own->links; link; link = link->NextFor(*own)) {
            if (link->OtherEnd(*own)->position == at)
                return true;
        }
        return false;
    };
    // NPC 1 stands on the middle node of the office's 7-unit grid, the attacker and the squadmate
    // between nodes, clear of every node.
    NpcRecord& npc = AddNpc(*context, 1, office, own->position);
    npc.control = 1;
    // Reaches the whole office without a draw.
    npc.weapons.push_back(WeaponEntry{1, 1000, 100});
    npc.currentWeapon = 1;
    npc.task = CodeOf(NpcTask::Overwatch);
    npc.flags = kFlagCovering;
    AddNpc(*context, 2, office, own->position + Vertex3{-3.5f, -3.5f, 0.0f}).teamId = 100;
    AddNpc(*context, 3, office, own->position + Vertex3{3.5f, 3.5f, 0.0f}).task = CodeOf(NpcTask::Overwatch);
    for (const std::int32_t id : {1, 2, 3})
        game.AddTroop(id, {office, context->registry.Find(id)->position});
    game.SetVisible(1, 2, true);
    game.SetClock(5000);
    // Neighbour nodes to dodge to, and a draw that takes the first of them.
    std::int32_t neighbours = 0;
    for (const NavLink* link = own->links; link; link = link->NextFor(*own))
        neighbours += link->OtherEnd(*own)->IsPortal() ? 0 : 1;
    ASSERT_GT(neighbours, 0);
    context->RandomState() = SeedDrawing(neighbours, 0);

    context->receiver.Receive(MakeAiMessage<PlayerVisibleMessage>(5000, true, 2, 1));
    context->receiver.Receive(MakeAiMessage<DamagedMessage>(5010, 1, 20, 2));

    std::vector<std::int32_t> shotsAt;
    std::vector<std::int32_t> stances;
    std::vector<Vertex3> moves;
    game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == ShootCmdMessage::Type)
            shotsAt.push_back(static_cast<const ShootCmdMessage&>(message).targetId);
        if (message.GetType() == StanceCmdMessage::Type)
            stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        if (message.GetType() == MoveCmdMessage::Type)
            moves.push_back(static_cast<const MoveCmdMessage&>(message).target);
    });
    EXPECT_EQ(shotsAt, (std::vector<std::int32_t>{2, 2, 2}));
    // Kneels while it watches, prone as it dodges.
    EXPECT_EQ(stances, (std::vector<std::int32_t>{2, 3}));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(isNeighbour(moves[0])) << moves[0];
    EXPECT_EQ(npc.waypoint, moves[0]);
    EXPECT_EQ(npc.moveState, 4);
    // The sight change waits for the AI thread; the damage was answered here.
    Types queued;
    while (AiMessagePtr message = context->queue.Pop())
        queued.push_back(message->GetType());
    EXPECT_EQ(queued, (Types{1}));
    EXPECT_EQ(game.PlacedCount(), game.DeletedCount());
    EXPECT_EQ(game.Snapshots().live, 0);
}

} // namespace reactions
} // namespace
