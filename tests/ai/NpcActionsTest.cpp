// The NPC actions over the fake game: refreshing an NPC and announcing its arrival, the escorts'
// arrivals, move orders, wake-ups, the rooms a squad knows and the take-along order.
#include "ai/AIContext.h"
#include "ai/runtime/MessageReceiver.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Gives each test a fresh fake game and an AI context on top of it. An NPC has two sides here: Npc
// makes the AI's record and Troop makes the game's character. A test that needs the game to know
// an NPC must create both under the same id.
class NpcActions : public ::testing::Test {
protected:
    // Starts the record in squad 1, with control 1 and move state 4, so a test sets just what
    // differs. The result refers to the registry's own record: changes made through it are seen by
    // the receiver, and tests hold it while they add further NPCs.
    NpcRecord& Npc(std::int32_t id, std::int32_t room = 1, const Vertex3& at = {})
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.squadId = 1;
        npc.control = 1;
        npc.moveState = 4;
        return npc;
    }
    void Troop(std::int32_t id, std::int32_t room, const Vertex3& at, std::int32_t moveCode)
    {
        CharacterInfo character;
        character.moveCode = moveCode;
        game_.AddTroop(id, {room, at, TroopObjInfo::Kind, character});
    }
    MessageReceiver& Receiver() { return context_->receiver; }
    // The arrivals waiting, taken off the queue: (character, position).
    std::vector<std::pair<std::int32_t, Vertex3>> TakeArrivals()
    {
        std::vector<std::pair<std::int32_t, Vertex3>> arrivals;
        while (AiMessagePtr message = context_->queue.Pop()) {
            EXPECT_EQ(message->GetType(), ArrivedMessage::Type);
            const auto& arrival = static_cast<const ArrivedMessage&>(*message);
            // An arrival is stamped 100 after the moment it is posted, so it has to be taken
            // before the clock moves on, or this check fails.
            EXPECT_EQ(arrival.time, game_.Clock() + 100);
            arrivals.emplace_back(arrival.characterId, arrival.position);
        }
        return arrivals;
    }

    // Must be declared before the context: members are built in this order and destroyed in
    // reverse, and the context is created from the game's owner.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

using Arrivals = std::vector<std::pair<std::int32_t, Vertex3>>;

TEST_F(NpcActions, ARefreshTakesTheGamesPlaceAndAnnouncesOneArrival)
{
    const Vertex3 there{4.0f, 5.0f, 6.0f};
    struct Case {
        const char* what;
        std::uint8_t control;
        std::int32_t moveCode;
        bool known;
        bool refreshed;
    };
    const Case cases[] = {
        {"standing", 1, 7, true, true},
        {"control 1 still walking", 1, 4, true, false},
        {"control 2 walking", 2, 4, true, true},
        {"unknown to the game", 1, 7, false, false},
    };
    std::int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        NpcRecord& npc = Npc(id);
        npc.control = c.control;
        if (c.known)
            Troop(id, 3, there, c.moveCode);
        game_.SetClock(1000 * id);
        Receiver().RefreshNpcAndPostArrived(npc);
        // The second call at the same instant must not put a second arrival on the queue.
        Receiver().RefreshNpcAndPostArrived(npc);
        EXPECT_EQ(npc.room, c.refreshed ? 3 : 1);
        EXPECT_EQ(npc.position, c.refreshed ? there : Vertex3());
        // A refresh sets the move state to 7 even where the game reports move code 4, as for the
        // walking NPC with control 2. The refused rows keep the 4 they started with.
        EXPECT_EQ(npc.moveState, c.refreshed ? 7 : 4);
        EXPECT_EQ(TakeArrivals(), c.refreshed ? Arrivals({{id, there}}) : Arrivals());
    }
    // Snapshots taken from the game have to be given back on the refused paths too.
    EXPECT_EQ(game_.Snapshots().live, 0);
}

// A step that posts its NPC's arrival again at the same instant (nothing has changed) would be
// stepped again at once, without end: that arrival comes when it is due.
TEST_F(NpcActions, AnArrivalPostedAgainAtTheSameInstantComesWhenItIsDue)
{
    NpcRecord& npc = Npc(1);
    Troop(1, 2, {1.0f, 1.0f, 1.0f}, 7);
    game_.SetClock(1000);
    Receiver().RefreshNpcAndPostArrived(npc);
    EXPECT_EQ(TakeArrivals(), (Arrivals{{1, {1.0f, 1.0f, 1.0f}}}));
    // However many steps post it again (squadmates refreshing one another), one comes.
    const auto callbacksAsked = [this] {
        int asked = 0;
        game_.ForEachSent(
            [&](const CAIMessage& message) { asked += message.GetType() == RequestCallbackMessage::Type; });
        return asked;
    };
    // The arrival at 1000 is out already, so these three posts wait together behind one callback,
    // due at 1100. After 99 nothing has come; one more brings it.
    for (int i = 0; i < 3; ++i)
        Receiver().RefreshNpcAndPostArrived(npc);
    EXPECT_EQ(callbacksAsked(), 1);
    EXPECT_TRUE(TakeArrivals().empty());
    game_.AdvanceClock(99);
    EXPECT_TRUE(TakeArrivals().empty());
    game_.AdvanceClock(1);
    EXPECT_EQ(TakeArrivals(), (Arrivals{{1, {1.0f, 1.0f, 1.0f}}}));
    // A moment later the arrival is posted at once again.
    game_.AdvanceClock(1);
    // The last arrival was posted at 1100 and the clock is now at 1101, so this is a new instant
    // and needs no callback.
    Receiver().RefreshNpcAndPostArrived(npc);
    EXPECT_EQ(TakeArrivals(), (Arrivals{{1, {1.0f, 1.0f, 1.0f}}}));
}

TEST_F(NpcActions, TheNpcStepRefreshesOnTheGamesThreadUnlessDisabledOrStopping)
{
    Npc(1);
    Npc(2).flags = kFlagDisabled;
    Troop(1, 2, {1.0f, 1.0f, 1.0f}, 7);
    Troop(2, 2, {1.0f, 1.0f, 1.0f}, 7);
    // Both steps are asked for alike and both troops stand in room 2. NPC 2 is held back by its
    // disabled flag alone, so its record stays in room 1.
    for (const std::int32_t id : {1, 2}) {
        auto record = std::make_unique<AiCallbackRecord>();
        record->context = context_.get();
        record->first = id;
        context_->RequestCallbackAt(50, std::move(record), NpcStepThunk);
    }
    game_.AdvanceClock(50);
    EXPECT_EQ(TakeArrivals(), (Arrivals{{1, {1.0f, 1.0f, 1.0f}}}));
    EXPECT_EQ(context_->registry.Find(2)->room, 1);

    auto record = std::make_unique<AiCallbackRecord>();
    record->context = context_.get();
    record->first = 1;
    // Asked for before the stop, so the step is already waiting for time 100 when the stop comes
    // and must do nothing if it still runs.
    context_->RequestCallbackAt(100, std::move(record), NpcStepThunk);
    context_->RequestStop();
    game_.AdvanceClock(50);
    EXPECT_TRUE(TakeArrivals().empty());
}

TEST_F(NpcActions, EscortsStandingInsideTheirBodyBoxArrive)
{
    // With no other NPC registered there is nobody to announce, not even the NPC asked about.
    Receiver().CheckEscortArrivals(Npc(1));
    EXPECT_TRUE(TakeArrivals().empty());

    struct Escort {
        std::int32_t id;
        Vertex3 recorded;
        std::int32_t task;
        std::uint8_t team;
        bool arrives;
    };
    // The game has each at (10, 10, 10); its snapshot's box is 1 across and 2 up.
    const Escort escorts[] = {
        {2, {10.5f, 9.0f, 12.0f}, 24, 50, true},
        {3, {11.5f, 10.0f, 10.0f}, 24, 50, false},
        {4, {10.0f, 10.0f, 10.0f}, 23, 50, false},
        {5, {10.0f, 10.0f, 10.0f}, 24, 100, false},
    };
    for (const Escort& e : escorts) {
        NpcRecord& npc = Npc(e.id, 1, e.recorded);
        npc.task = e.task;
        npc.teamId = e.team;
        npc.moveState = 7;
        Troop(e.id, 1, {10.0f, 10.0f, 10.0f}, 7);
    }
    Receiver().CheckEscortArrivals(*context_->registry.Find(1));
    // The arrival carries the game's position, not the recorded (10.5, 9, 12) that was tested
    // against the box.
    EXPECT_EQ(TakeArrivals(), (Arrivals{{2, {10.0f, 10.0f, 10.0f}}}));
}

TEST_F(NpcActions, MoveOrdersGoToNpcsTheGameKnowsAndTheAiDrives)
{
    game_.SetClock(300);
    NpcRecord& driven = Npc(1);
    // This value comes back as the order's gait; the fixture's default would be 4.
    driven.moveState = 2;
    NpcRecord& player = Npc(2);
    player.control = 0;
    NpcRecord& unknown = Npc(3);
    Troop(1, 1, {}, 7);
    Troop(2, 1, {}, 7);
    for (NpcRecord* npc : {&driven, &player, &unknown})
        Receiver().SendMoveCommand(*npc, {7.0f, 8.0f, 9.0f});
    std::size_t sent = 0;
    // A failed ASSERT leaves just this lambda, not the test, and with no message sent nothing in
    // it would run. The count checked afterwards covers both cases.
    game_.ForEachSent([&](const CAIMessage& message) {
        ASSERT_EQ(message.GetType(), MoveCmdMessage::Type);
        const auto& move = static_cast<const MoveCmdMessage&>(message);
        EXPECT_EQ(move.time, 400);
        EXPECT_EQ(move.npcId, 1);
        EXPECT_EQ(move.target, (Vertex3{7.0f, 8.0f, 9.0f}));
        EXPECT_EQ(move.gait, 2);
        ++sent;
    });
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(game_.Snapshots().live, 0);
}

// A move 15 feet long, ordered at 1000, is due by 14000: 3 s and a crawl's 10 s. A troop still
// walking after that is taken for blocked on the way, once.
TEST_F(NpcActions, AMoveStillUnfinishedWhenDueIsReportedAsBlocked)
{
    using Prepare = std::function<void(NpcRecord&)>;
    // The first two rows lie on either side of the limit: at 14000 the move is due but not
    // overdue, at 14001 it is late. A row's prepare step runs after the order is given and before
    // the clock is set to the row's time.
    const struct {
        const char* what;
        std::int32_t clock;
        Prepare prepare;
        bool blocked;
    } rows[] = {
        {"walking on past its time", 14001, nullptr, true},
        {"walking on, not yet due", 14000, nullptr, false},
        {"the troop stands", 14001, [this](NpcRecord&) { Troop(1, 1, {}, CharacterInfo::Still); }, false},
        {"a newer move", 14001,
         [this](NpcRecord& npc) {
             // Ordered again at 10000, the same 15 feet are due by 23000, so at 14001 the move is
             // not late. The newer order has to replace the older one's due time.
             game_.SetClock(10000);
             Receiver().SendMoveCommand(npc, {15.0f, 0.0f, 0.0f});
         },
         false},
        {"the AI saw it arrive", 14001, [](NpcRecord& npc) { npc.moveState = CharacterInfo::Still; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one context, so the record and messages of the row before must go before
        // the clock is set back to 1000.
        context_->registry.Clear();
        context_->queue.Clear();
        game_.SetClock(1000);
        NpcRecord& npc = Npc(1);
        Troop(1, 1, {}, CharacterInfo::Walk);
        Receiver().SendMoveCommand(npc, {15.0f, 0.0f, 0.0f});
        if (row.prepare)
            row.prepare(npc);
        game_.SetClock(row.clock);
        Receiver().ReportOverdueMoves();
        std::vector<std::int32_t> blocked;
        // Empties the queue whatever the messages are, so that the size check after the second
        // look counts new ones alone.
        while (AiMessagePtr message = context_->queue.Pop()) {
            if (message->GetType() == BlockedMessage::Type)
                blocked.push_back(static_cast<const BlockedMessage&>(*message).id);
        }
        EXPECT_EQ(blocked, (row.blocked ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{}));
        // Reported once: the next look, later on, finds nothing more.
        if (row.blocked) {
            game_.SetClock(row.clock + 1000);
            Receiver().ReportOverdueMoves();
            EXPECT_EQ(context_->queue.Size(), 0u);
        }
    }
    EXPECT_EQ(game_.Snapshots().live, 0);
}

TEST_F(NpcActions, AWakeUpIsAskedForAtTheWakeTimeAndKeepsAnUnsetOne)
{
    NpcRecord& npc = Npc(1);
    npc.wakeTime = 500;
    Receiver().RequestCallback(npc, 120);
    std::size_t sent = 0;
    game_.ForEachSent([&](const CAIMessage& message) {
        ASSERT_EQ(message.GetType(), RequestCallbackMessage::Type);
        const auto& request = static_cast<const RequestCallbackMessage&>(message);
        EXPECT_EQ(request.time, 120);
        EXPECT_EQ(request.callTime, 500);
        EXPECT_EQ(request.function, &WakeUpThunk);
        ++sent;
    });
    EXPECT_EQ(sent, 1u);
    // Changed after the request went out, to show that the callback writes the time it was asked
    // for, 500, over whatever the record holds.
    npc.wakeTime = 450;
    game_.AdvanceClock(500);
    EXPECT_EQ(npc.wakeTime, 500);

    struct Case {
        std::int32_t wakeTime;
        std::uint32_t flags;
        std::int32_t after;
    };
    // A wake time of 0 means none is set and must survive the callback, and a disabled NPC keeps
    // its old one. Otherwise the callback's time, 900, is taken over.
    const Case cases[] = {{300, 0, 900}, {0, 0, 0}, {300, kFlagDisabled, 300}};
    for (const Case& c : cases) {
        npc.wakeTime = c.wakeTime;
        npc.flags = c.flags;
        Receiver().OnCallback(1, 900);
        EXPECT_EQ(npc.wakeTime, c.after) << c.wakeTime << " " << c.flags;
    }
    npc.flags = 0;
    npc.wakeTime = 300;
    context_->RequestStop();
    Receiver().OnCallback(1, 900);
    Receiver().RequestCallback(npc, 120);
    EXPECT_EQ(npc.wakeTime, 300);
    // Still the one request from the beginning: after the stop neither the callback changes the
    // record nor a new request goes out.
    EXPECT_EQ(game_.SentCount(), 1u);
}

TEST_F(NpcActions, ARoomBecomesKnownToTheWholeSquad)
{
    NpcRecord& npc = Npc(1, 4);
    NpcRecord& mate = Npc(2);
    // The mate knows the room has nodes but has not visited it. Marking must add the visited bit
    // without losing this one, and the NPC ends up with both bits as well.
    mate.knownRooms[4] = kRoomHasNodes;
    NpcRecord& otherSquad = Npc(3);
    otherSquad.squadId = 2;
    // Keeps squad 1, which shows that squad numbers count within a team: the same number in team
    // 100 is a different squad.
    NpcRecord& otherTeam = Npc(4);
    otherTeam.teamId = 100;
    NpcRecord& late = Npc(5);
    late.flags = kFlagNotInGame;
    Receiver().MarkRoomKnownBySquad(npc);
    const std::map<std::int32_t, std::uint32_t> known{{4, kRoomHasNodes | kRoomVisited}};
    EXPECT_EQ(npc.knownRooms, known);
    EXPECT_EQ(mate.knownRooms, known);
    for (const NpcRecord* other : {&otherSquad, &otherTeam, &late})
        EXPECT_TRUE(other->knownRooms.empty()) << other->characterId;
}

TEST_F(NpcActions, KnownRoomsAreTheRoomsWithNodesUpTo99)
{
    game_.AddNode(1, {});
    // Room 2 is touched but gets no node, so it must not become known.
    game_.Room(2);
    game_.AddNode(5, {});
    game_.AddNode(99, {});
    game_.AddNode(100, {});
    NpcRecord& npc = Npc(1);
    // A bit set beforehand has to survive: room 5 ends with both, since the nodes bit is added to
    // what is there.
    npc.knownRooms[5] = kRoomVisited;
    context_->controller.InitKnownRooms(npc);
    EXPECT_EQ(npc.knownRooms,
              (std::map<std::int32_t, std::uint32_t>{
                  {1, kRoomHasNodes}, {5, kRoomHasNodes | kRoomVisited}, {99, kRoomHasNodes}}));
}

TEST_F(NpcActions, ASquadmateAttackingUnderALinkedGoalIsAskedToTakeTheNpcAlong)
{
    struct Case {
        const char* what;
        std::uint8_t code;
        std::int32_t linked;
        std::int32_t priorGoal;
        std::uint8_t squad;
        std::int32_t goal;
        bool asked;
    };
    // Each refused row changes one value of the first row: the goal's code, its linked goal, the
    // mate's prior goal, its squad or its goal. With goal 20 the mate already shares the NPC's
    // goal.
    const Case cases[] = {
        {"attack", 202, 31, 0, 1, 30, true},
        {"attack rooms", 214, 31, 0, 1, 30, true},
        {"enter area", 212, 31, 0, 1, 30, true},
        {"enter rooms", 216, 31, 0, 1, 30, true},
        {"defend", 201, 31, 0, 1, 30, false},
        {"no linked goal", 202, 0, 0, 1, 30, false},
        {"a prior goal", 202, 31, 7, 1, 30, false},
        {"another squad", 202, 31, 0, 2, 30, false},
        {"the NPC's own goal", 202, 31, 0, 1, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own game and context, so no goal or waiting order from an earlier row
        // can affect the answer.
        FakeGame game;
        const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
        NpcRecord& npc = AddNpc(*context, 1, 1, {});
        npc.squadId = 1;
        npc.goal = 20;
        NpcRecord& mate = AddNpc(*context, 2, 1, {});
        mate.squadId = c.squad;
        mate.goal = c.goal;
        mate.priorGoal = c.priorGoal;
        context->goals.AddGoal(50, c.goal, c.code, c.linked);
        EXPECT_EQ(context->receiver.AskSquadmateToTakeAlong(npc), c.asked);
        // Asked once: the order waits already.
        EXPECT_FALSE(context->receiver.AskSquadmateToTakeAlong(npc));
        ASSERT_EQ(context->queue.Size(), c.asked ? 1u : 0u);
        if (c.asked) {
            const AiMessagePtr message = context->queue.Pop();
            ASSERT_EQ(message->GetType(), CallCmdMessage::Type);
            const auto& order = static_cast<const CallCmdMessage&>(*message);
            EXPECT_EQ(order.time, 0);
            EXPECT_EQ(order.npcId, 1);
            EXPECT_EQ(order.subCode, 9);
            EXPECT_EQ(order.callerId, 2);
            // The mate's goal number, 30, travels in the point's x coordinate.
            EXPECT_EQ(order.point, (Vertex3{30.0f, 0.0f, 0.0f}));
        }
    }
}

} // namespace
