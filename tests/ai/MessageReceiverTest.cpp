// The receiver over the fake game, without an AI thread: what each game message does to the NPC
// records, whether it is queued or destroyed, and what goes to the game.
#include "ai/runtime/MessageReceiver.h"
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "core/KivRand.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A context over the fake game with three NPCs in room 1: 1 and 3 of team 50, squad 1; 2 of team
// 100. The game knows troops 1 and 2. Their task is a stealth move without a path, whose reaction
// passes every message handed to it on to the AI thread (a blocking only once).
struct ReceiverWorld {
    // Each NPC starts 10 units from the next along x: 1 at (0,0,0), 2 at (10,0,0), 3 at (20,0,0).
    // A move state of 4 counts as still walking in the arrival test, where 7 is the state after
    // the stop.
    ReceiverWorld()
    {
        for (const std::int32_t id : {1, 2, 3}) {
            NpcRecord& npc = AddNpc(*context, id, 1, {static_cast<float>(10 * (id - 1)), 0.0f, 0.0f});
            npc.squadId = 1;
            npc.control = 1;
            npc.moveState = 4;
            npc.task = CodeOf(NpcTask::MoveStealth);
        }
        Npc(2).teamId = 100;
        // The game's points for troops 1 and 2 differ on purpose from the records' own. A check
        // can then tell a position taken from the game, such as (1,2,3) for NPC 1, from one that
        // was left alone or came with the message.
        game.AddTroop(1, {1, {1.0f, 2.0f, 3.0f}});
        game.AddTroop(2, {1, {20.0f, 0.0f, 0.0f}});
    }
    // The id must be in the registry, because the result of Find is dereferenced unchecked. Rows
    // that expect a record to be gone or re-keyed ask the registry itself.
    NpcRecord& Npc(std::int32_t id) { return *context->registry.Find(id); }
    MessageReceiver& Receiver() { return context->receiver; }
    // Ownership passes to the receiver, which either queues the message or destroys it. The
    // counters below show which messages are still alive.
    void Receive(AiMessagePtr message) { context->receiver.Receive(std::move(message)); }
    // A troop of the game whose snapshot is a TroopObjInfo with that character.
    void AddTroop(std::int32_t id, std::int32_t room, const Vertex3& at, const CharacterInfo& character)
    {
        game.AddTroop(id, {room, at, TroopObjInfo::Kind, character});
    }
    ObjInfoPtr Snapshot(const Vertex3& at)
    {
        // The snapshot is of the plain kind, so it carries a room and a point but no health,
        // stance or team. It is counted in snapshots, which lets a test see that whoever took it
        // has also freed it.
        Mover mover;
        mover.room = 1;
        mover.SetTranslation(at);
        return std::make_unique<CountedObjInfo>(snapshots, GameObjInfo::Kind, 0, mover, 31, 0);
    }
    // The types waiting in the queue, taken off it.
    std::vector<std::int32_t> TakeQueued()
    {
        // Popping until null empties the queue and destroys each message at the end of its turn of
        // the loop. The types come out in queue order, so a row that expects {6, 41} also tests
        // which one was put in first.
        std::vector<std::int32_t> types;
        while (AiMessagePtr message = context->queue.Pop())
            types.push_back(message->GetType());
        return types;
    }

    // The order of these members matters. The context is made from the game and has to be declared
    // after it. Members are destroyed in reverse, so the context and whatever still waits in its
    // queue go first, while the counters they report to still exist.
    FakeGame game;
    LiveCount snapshots;
    LiveCount messages;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};

// Sets just the fields that the receiver is tested to copy into a record. The health is a float
// here and a whole number in the record, so rows can pass values such as 40.5 or -5 to test the
// conversion.
CharacterInfo Character(float health, float morale, std::int32_t stance, std::int32_t moveCode, std::int32_t team)
{
    CharacterInfo character;
    character.SetHealth(health, 0);
    character.morale = morale;
    character.stance = stance;
    character.moveCode = moveCode;
    character.team = team;
    return character;
}

// Each row runs in a world of its own: prepare changes the records, message builds what the game
// sends, and the receiver takes it. Then the records are checked, the queue is compared, and
// nothing may be sent to the game or left alive.
TEST(MessageReceiver, TakesEachGameMessageAsItsTypeSays)
{
    using W = ReceiverWorld;
    using Types = std::vector<std::int32_t>;
    struct Row {
        // The label starts with the number of the message type. It is printed with a failure
        // through SCOPED_TRACE.
        const char* what;
        // May be null when the records can stay as the constructor left them.
        std::function<void(W&)> prepare;
        // Takes the world because counted messages and snapshots have to register with that
        // world's own counters.
        std::function<AiMessagePtr(W&)> message;
        // What waits in the queue afterwards, by type.
        Types queued;
        // Runs before the queue is emptied, and may be null where the queue alone tells the
        // result.
        std::function<void(W&)> check;
    };
    // In PlayerVisibleMessage the seen character comes before the seer: (0, true, 2, 1) says that
    // NPC 1 now sees NPC 2. Flags change on the seer, while the target is set on the one that is
    // seen.
    const Row rows[] = {
        {"1 first sight of an enemy", nullptr, [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1); },
         Types{1},
         [](W& w) {
             // NPC 1 had no flags and gets both. NPC 2 had no target, so the one who sees it
             // becomes its target.
             EXPECT_EQ(w.Npc(1).flags, kFlagInView | kFlagAlert);
             EXPECT_EQ(w.Npc(2).target, 1);
         }},
        {"1 seen again", [](W& w) { w.Npc(1).flags = kFlagInView; },
         [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1); }, Types{},
         [](W& w) {
             // The seer was in view contact already, so the alert flag is added but there is no
             // news for the AI thread. The target of NPC 2 stays 0, since it is set on a first
             // sight only.
             EXPECT_EQ(w.Npc(1).flags, kFlagInView | kFlagAlert);
             EXPECT_EQ(w.Npc(2).target, 0);
         }},
        {"1 lost from sight", [](W& w) { w.Npc(1).flags = kFlagInView | kFlagAlert; },
         [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, false, 2, 1); }, Types{1},
         [](W& w) { EXPECT_EQ(w.Npc(1).flags, kFlagAlert); }},
        {"1 lost, never seen", nullptr, [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, false, 2, 1); }, Types{},
         [](W& w) { EXPECT_EQ(w.Npc(1).flags, 0u); }},
        {"1 a seer that has a target keeps the seen one's", [](W& w) { w.Npc(1).target = 7; },
         [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1); }, Types{1},
         [](W& w) { EXPECT_EQ(w.Npc(2).target, 0); }},
        {"1 a seer that is no NPC", nullptr, [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 99); },
         Types{}, [](W& w) { EXPECT_EQ(w.game.Snapshots().made, 0); }},
        {"1 an unknown seen one", nullptr, [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 99, 1); },
         Types{}, [](W& w) { EXPECT_EQ(w.Npc(1).flags, 0u); }},
        {"1 a teammate", nullptr, [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 3, 1); }, Types{},
         [](W& w) { EXPECT_EQ(w.Npc(1).flags, 0u); }},
        {"1 class 20", [](W& w) { w.Npc(2).classId = 20; },
         [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1); }, Types{},
         [](W& w) { EXPECT_EQ(w.Npc(1).flags, 0u); }},
        {"1 a captured seen one", [](W& w) { w.Npc(2).flags = kFlagCaptured; },
         [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1); }, Types{},
         [](W& w) { EXPECT_EQ(w.Npc(1).flags, 0u); }},
        {"1 a waiting seer", [](W& w) { w.Npc(1).flags = kFlagWaiting; },
         [](W&) { return MakeAiMessage<PlayerVisibleMessage>(0, true, 2, 1); }, Types{},
         [](W& w) { EXPECT_EQ(w.Npc(1).flags, kFlagWaiting); }},
        {"2 to 5: no message of the game carries them", nullptr, [](W& w) { return Counted(w.messages, 2); }, Types{},
         nullptr},
        {"3 shot at", nullptr, [](W&) { return MakeAiMessage<ShotAtMessage>(0, 1, 2); }, Types{}, nullptr},
        {"4 spotted: the observer's task reacts", nullptr, [](W&) { return MakeAiMessage<SpottedMessage>(0, 2, 1); },
         Types{4}, nullptr},
        {"4 spotted by no NPC", nullptr, [](W&) { return MakeAiMessage<SpottedMessage>(0, 2, 99); }, Types{}, nullptr},
        {"5", nullptr, [](W& w) { return Counted(w.messages, 5); }, Types{}, nullptr},
        {"7 blocked", nullptr, [](W&) { return MakeAiMessage<BlockedMessage>(0, 1, 2, nullptr, nullptr); }, Types{7},
         nullptr},
        {"7 a task without a reaction", [](W& w) { w.Npc(1).task = CodeOf(NpcTask::Search); },
         [](W&) { return MakeAiMessage<BlockedMessage>(0, 1, 2, nullptr, nullptr); }, Types{}, nullptr},
        {"7 the ignored character", [](W& w) { w.Receiver().ignoredCharacter = 1; },
         [](W&) { return MakeAiMessage<BlockedMessage>(0, 1, 2, nullptr, nullptr); }, Types{}, nullptr},
        {"7 no NPC", nullptr, [](W&) { return MakeAiMessage<BlockedMessage>(0, 99, 2, nullptr, nullptr); }, Types{},
         nullptr},
        {"8 killed", nullptr, [](W&) { return MakeAiMessage<KilledMessage>(0, 2, 1); }, Types{8},
         [](W& w) { EXPECT_EQ(w.Npc(2).flags, kFlagDisabled); }},
        {"8 killed, team 0", [](W& w) { w.Npc(2).teamId = 0; },
         [](W&) { return MakeAiMessage<KilledMessage>(0, 2, 1); }, Types{},
         [](W& w) { EXPECT_EQ(w.Npc(2).flags, kFlagDisabled); }},
        {"8 killed again", [](W& w) { w.Npc(2).flags = kFlagDisabled; },
         [](W&) { return MakeAiMessage<KilledMessage>(0, 2, 1); }, Types{}, nullptr},
        {"9 damaged: a dead troop's health is 0, not wrapped",
         [](W& w) { w.AddTroop(1, 1, {}, Character(-5.0f, 300.0f, 3, 4, 50)); },
         [](W&) { return MakeAiMessage<DamagedMessage>(0, 1, 30, 2); }, Types{9},
         [](W& w) {
             // The health of -5 is clamped to 0. A bare conversion to a byte would give 251 and
             // make the dead troop look healthy. Morale is held at the other end, with 300
             // becoming 255.
             EXPECT_EQ(w.Npc(1).health, 0);
             EXPECT_EQ(w.Npc(1).morale, 255);
             EXPECT_EQ(w.Npc(1).stance, 3);
             EXPECT_EQ(w.Npc(1).moveState, 4);
         }},
        {"9 damaged, a plain snapshot", nullptr, [](W&) { return MakeAiMessage<DamagedMessage>(0, 1, 30, 2); },
         Types{9}, [](W& w) { EXPECT_EQ(w.Npc(1).health, 100); }},
        {"9 no NPC", nullptr, [](W&) { return MakeAiMessage<DamagedMessage>(0, 99, 30, 2); }, Types{}, nullptr},
        {"11 placed: re-keyed", [](W& w) { w.context->registry.Insert(w.context->registry.Erase(3)); },
         [](W&) { return MakeAiMessage<CreateMessage>(0, 3, 40, nullptr); }, Types{11},
         [](W& w) {
             // The record must leave its old key and its characterId must follow the new one, or
             // lookups and the record would disagree about who it is.
             EXPECT_EQ(w.context->registry.Find(3), nullptr);
             ASSERT_NE(w.context->registry.Find(40), nullptr);
             EXPECT_EQ(w.context->registry.Find(40)->characterId, 40);
         }},
        {"11 placed onto a present id: kept under its own", nullptr,
         [](W&) { return MakeAiMessage<CreateMessage>(0, 3, 2, nullptr); }, Types{11},
         [](W& w) {
             // Id 2 is taken, so both records stay as they were: 3 keeps its id, and team 100
             // shows that 2 was not overwritten. The size of 3 shows that no record was lost. The
             // message is queued all the same.
             EXPECT_EQ(w.Npc(3).characterId, 3);
             EXPECT_EQ(w.Npc(2).teamId, 100);
             EXPECT_EQ(w.context->registry.Size(), 3u);
         }},
        {"11 not the AI's", nullptr, [](W&) { return MakeAiMessage<CreateMessage>(0, -1, 41, nullptr); }, Types{11},
         nullptr},
        {"12", nullptr, [](W&) { return MakeAiMessage<DeleteNodesMessage>(0); }, Types{12}, nullptr},
        {"35", nullptr, [](W&) { return MakeAiMessage<MissionStartMessage>(0, "Demo.lev"); }, Types{35}, nullptr},
        {"37", nullptr, [](W&) { return MakeAiMessage<TimeToggleMessage>(0, false); }, Types{},
         [](W& w) { EXPECT_FALSE(w.context->controller.enabled); }},
        {"38", nullptr, [](W&) { return MakeAiMessage<BrokenMessage>(0, 1, 2); }, Types{38}, nullptr},
        {"38 no NPC", nullptr, [](W&) { return MakeAiMessage<BrokenMessage>(0, 99, 2); }, Types{}, nullptr},
        {"39", nullptr, [](W&) { return MakeAiMessage<StatusMessage>(0, 2, CharacterInfo()); }, Types{39}, nullptr},
        {"39 a disabled NPC", [](W& w) { w.Npc(2).flags = kFlagDisabled; },
         [](W&) { return MakeAiMessage<StatusMessage>(0, 2, CharacterInfo()); }, Types{}, nullptr},
        {"40 contact: each from its own snapshot", nullptr,
         [](W& w) {
             // The snapshots stand in the same order as the ids, the first for NPC 1 and the
             // second for NPC 2. The two points differ in every coordinate, so a mix-up would
             // show.
             return MakeAiMessage<TroopContactMessage>(0, 1, 2, w.Snapshot({5.0f, 6.0f, 7.0f}),
                                                       w.Snapshot({8.0f, 9.0f, 1.0f}));
         },
         Types{40},
         [](W& w) {
             EXPECT_EQ(w.Npc(1).position, (Vertex3{5.0f, 6.0f, 7.0f}));
             EXPECT_EQ(w.Npc(2).position, (Vertex3{8.0f, 9.0f, 1.0f}));
         }},
        {"40 the other's snapshot missing", nullptr,
         [](W& w) {
             return MakeAiMessage<TroopContactMessage>(0, 1, 2, w.Snapshot({5.0f, 6.0f, 7.0f}), nullptr);
         },
         Types{40},
         [](W& w) {
             EXPECT_EQ(w.Npc(1).position, (Vertex3{5.0f, 6.0f, 7.0f}));
             // The point from the constructor remains. The game has troop 2 at (20,0,0), so this
             // also shows that the game's point is not used in place of the missing snapshot.
             EXPECT_EQ(w.Npc(2).position, (Vertex3{10.0f, 0.0f, 0.0f}));
         }},
        {"40 the ignored character", [](W& w) { w.Receiver().ignoredCharacter = 1; },
         [](W& w) {
             return MakeAiMessage<TroopContactMessage>(0, 1, 2, w.Snapshot({5.0f, 6.0f, 7.0f}), nullptr);
         },
         Types{},
         [](W& w) {
             // Being ignored stops the message from reaching the queue, but the position is still
             // brought up to date first.
             EXPECT_EQ(w.Npc(1).position, (Vertex3{5.0f, 6.0f, 7.0f}));
         }},
        {"40 no NPC: the other is placed still", nullptr,
         [](W& w) {
             return MakeAiMessage<TroopContactMessage>(0, 99, 2, nullptr, w.Snapshot({8.0f, 9.0f, 1.0f}));
         },
         Types{},
         [](W& w) {
             // 99 has no record and the message is dropped, yet the snapshot of NPC 2 is used
             // before that happens.
             EXPECT_EQ(w.Npc(2).position, (Vertex3{8.0f, 9.0f, 1.0f}));
         }},
        {"41 hit: state and team from the snapshot, then an arrival", nullptr,
         [](W&) {
             // The mover gets a room but no translation, so the point expected below can't have
             // come from this snapshot.
             Mover mover;
             mover.room = 1;
             return MakeAiMessage<TroopHitInfoMessage>(
                 0, 1,
                 std::make_unique<TroopObjInfo>(0, 1.0f, 2.0f, mover, 31, 0, Character(40.5f, 12.0f, 2, 7, 100),
                                                WeaponSummary()));
         },
         Types{6, 41},
         [](W& w) {
             // 40.5 loses its fraction; it is not rounded up to 41.
             EXPECT_EQ(w.Npc(1).health, 40);
             EXPECT_EQ(w.Npc(1).morale, 12);
             // NPC 1 began in team 50, so the 100 comes from the snapshot's character.
             EXPECT_EQ(w.Npc(1).teamId, 100);
             EXPECT_EQ(w.Npc(1).stance, 2);
             // This is where the game has troop 1. The arrival that the hit sets off, queued as
             // the 6 ahead of the 41, takes its point from there.
             EXPECT_EQ(w.Npc(1).position, (Vertex3{1.0f, 2.0f, 3.0f}));
             // 7 is the move code in the snapshot and also the state an arrival leaves behind, so
             // the value is the same whichever of the two is written last.
             EXPECT_EQ(w.Npc(1).moveState, 7);
         }},
        {"41 no NPC", nullptr, [](W&) { return MakeAiMessage<TroopHitInfoMessage>(0, 99, nullptr); }, Types{}, nullptr},
        {"42 a sight pair clears the path",
         [](W& w) {
             // The world's NPCs start without a path, so one has to be set for the clearing to be
             // visible.
             w.Npc(1).SetPath({Vertex3{1.0f, 1.0f, 1.0f}});
         },
         [](W&) { return MakeAiMessage<SightPairMessage>(0, 1, 2, nullptr, nullptr); }, Types{42},
         [](W& w) { EXPECT_TRUE(w.Npc(1).path.empty()); }},
        {"145 a known speaker", nullptr,
         [](W&) { return MakeAiMessage<VoiceMessage>(0, std::vector<VoiceWord>{}, false, 1); }, Types{145}, nullptr},
        {"145 an unknown speaker", nullptr,
         [](W&) { return MakeAiMessage<VoiceMessage>(0, std::vector<VoiceWord>{}, false, 99); }, Types{}, nullptr},
        {"10 and every other", nullptr, [](W& w) { return Counted(w.messages, 10); }, Types{}, nullptr},
        {"30", nullptr, [](W& w) { return Counted(w.messages, 30); }, Types{}, nullptr},
    };
    // A new world for each row keeps flags, targets and queued messages of one row out of the
    // next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReceiverWorld world;
        if (row.prepare)
            row.prepare(world);
        world.Receive(row.message(world));
        if (row.check)
            row.check(world);
        // This has to come before the counts below, because it destroys the queued messages. What
        // is still alive after it is neither queued nor destroyed, which means it leaked.
        EXPECT_EQ(world.TakeQueued(), row.queued);
        // None of these rows may cause a command. The tests further down cover the messages and
        // calls that do send one.
        EXPECT_TRUE(world.game.SentTypes().empty());
        EXPECT_EQ(world.messages.live, 0);
        // A contact message owns the snapshots it carries, so they must be gone once it has been
        // dropped or taken off the queue.
        EXPECT_EQ(world.snapshots.live, 0);
        // Counts the snapshots that the fake game handed out on request, as opposed to those that
        // came inside a message.
        EXPECT_EQ(world.game.Snapshots().live, 0);
    }
}

TEST(MessageReceiver, ARefusedReKeyIsLogged)
{
    // Declared before the world, so that the context with its open log is destroyed before the
    // directory that holds the file.
    TempDir dir;
    ReceiverWorld world;
    world.context->Log().Open((dir.Path() / "ai.log").string());
    // The clock gives both lines their leading 90; the message itself carries time 0.
    world.game.SetClock(90);
    world.Receive(MakeAiMessage<CreateMessage>(0, 3, 2, nullptr));
    // The file is read while the log is still open, so lines must have reached the disk by the
    // time Receive returns. The "in" line comes first: a message is logged as it arrives, before
    // its effects.
    EXPECT_EQ(ReadWholeFile(dir.Path() / "ai.log"), "90 in 11 3 2 0\n90 note NPC 3 not re-keyed: id 2 is taken\n");
}

// The AI thread sends the 12 from inside its node deletions, holding the nav mutex: it must get
// through while another thread holds the entry lock (and may wait for that mutex).
TEST(MessageReceiver, ANodeFlushRequestTakesNoEntryLock)
{
    ReceiverWorld world;
    // Held until the end of the test, so the lock is taken during the whole of the other thread's
    // Receive.
    const std::scoped_lock entry(world.context->EntryLock());
    // The sender has to be a thread other than the holder of the lock, as in the game, or the test
    // would not show any waiting.
    std::thread aiThread([&] { world.Receive(MakeAiMessage<DeleteNodesMessage>(0)); });
    // If Receive took the entry lock, this join would never return, so a failure here shows as a
    // hang and not as a failed check.
    aiThread.join();
    EXPECT_EQ(world.TakeQueued(), std::vector<std::int32_t>{DeleteNodesMessage::Type});
}

TEST(MessageReceiver, APausedControllerLeavesMessagesQueued)
{
    // The mission start reads its files from the working directory; this mission loads nothing.
    const WorkingDirectory cwd;
    // Both files may be empty but must exist, because a file that can't be opened is an error. The
    // level name Demo.lev leads to Demo.KAI.
    cwd.Dir().Write("AI.ini", "");
    cwd.Dir().Write("Demo.KAI", "");
    ReceiverWorld world;
    // The toggle acts at once and is never queued. If it had to wait in the queue, a paused
    // controller could not be started again.
    world.Receive(MakeAiMessage<TimeToggleMessage>(0, false));
    // Receiving goes on during the pause: this message and the next one are queued, which gives
    // the 2 expected below.
    world.Receive(MakeAiMessage<MissionStartMessage>(0, "Demo.lev"));
    world.Receive(MakeAiMessage<BrokenMessage>(0, 1, 2));
    // A paused tick returns false and leaves the queue as it is.
    EXPECT_FALSE(world.context->controller.Tick());
    EXPECT_EQ(world.context->queue.Size(), 2u);
    world.Receive(MakeAiMessage<TimeToggleMessage>(0, true));
    // The two ticks are enough for the two waiting messages, and each reports true.
    EXPECT_TRUE(world.context->controller.Tick());
    EXPECT_TRUE(world.context->controller.Tick());
    EXPECT_TRUE(world.context->queue.IsEmpty());
}

// NPC 1 walks from (0,0,0) in room 1 towards (5,0,0); the game reports it there, in room 2.
TEST(MessageReceiver, AnArrivalIsAppliedUnlessAlreadyKnown)
{
    // Runs each combination against one walking NPC. With exactArrival set, an arrival is applied
    // each time; without it, one is skipped when the record already stands at its destination.
    // Whether another arrival waits makes no difference in these cases.
    const Vertex3 there{5.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        // Copied to the receiver's exactArrival.
        bool exact;
        // The game has the troop (at there, room 2).
        bool snapshot;
        // The record already stands there, still, with there as its destination.
        bool standing;
        // An arrival of the NPC waits already.
        bool queued;
        // True if the arrival is expected to change the record's leg and to be queued.
        bool applied;
    };
    const Case cases[] = {
        {"exact", true, true, false, false, true},
        {"exact, standing there already", true, true, true, false, true},
        {"exact, a second arrival", true, true, false, true, true},
        {"not exact, walking", false, true, false, false, true},
        {"not exact, standing at its destination", false, true, true, false, false},
        {"not exact, standing, another arrival queued", false, true, true, true, false},
        {"exact, no snapshot: the message's point", true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiverWorld world;
        world.Receiver().exactArrival = c.exact;
        // The game has no troop 3.
        const std::int32_t id = c.snapshot ? 1 : 3;
        // The other member of team 50 and squad 1, used to see whether knowledge of a room is
        // shared.
        const std::int32_t squadmate = c.snapshot ? 3 : 1;
        // Takes the place of the troop 1 from the constructor, which was in room 1, so that the
        // arrival also means a change of room.
        world.game.AddTroop(1, {2, there});
        NpcRecord& npc = world.Npc(id);
        npc.room = 1;
        npc.destination = there;
        // A route of one null entry is enough here: the test only asks whether the route is empty
        // afterwards.
        npc.SetRoute({nullptr});
        if (c.standing) {
            // With the position equal to the destination and the move state at 7, there is nothing
            // left for the arrival to change in the leg.
            npc.position = there;
            npc.moveState = 7;
        }
        // Put straight into the queue, past the receiver, so that the record is not touched before
        // the arrival under test.
        if (c.queued)
            world.context->queue.Push(MakeAiMessage<ArrivedMessage>(0, id, there));
        // Copied now because the arrival overwrites the position, and the old one has to turn up
        // as the start of the leg.
        const Vertex3 before = npc.position;
        // With a snapshot the message says (4,0,0), one short of where the game has the troop. The
        // check for (5,0,0) then proves that the snapshot wins over the message's point, which is
        // used only when there is no snapshot.
        world.Receive(MakeAiMessage<ArrivedMessage>(7, id, c.snapshot ? Vertex3{4.0f, 0.0f, 0.0f} : there));

        const std::size_t waiting = world.context->queue.Size();
        // A second arrival under exact gives 1 + 1 = 2. One that is not applied leaves just the
        // waiting one, 1 + 0 = 1.
        EXPECT_EQ(waiting, (c.queued ? 1u : 0u) + (c.applied ? 1u : 0u));
        EXPECT_EQ(npc.position, there);
        EXPECT_EQ(npc.moveState, 7);
        // Holds for skipped arrivals too: the record began in room 1, so its room is brought up to
        // date from the snapshot even when the rest is not applied.
        EXPECT_EQ(npc.room, c.snapshot ? 2 : 1);
        if (c.applied) {
            // For an NPC that stood there already the leg starts and ends at the same point.
            EXPECT_EQ(npc.legStart, before);
            EXPECT_EQ(npc.destination, there);
            EXPECT_EQ(npc.lastRoom, 1);
            // A new room is known to the squad, and the route through portals is spent.
            const bool moved = c.snapshot;
            EXPECT_EQ(npc.route.empty(), moved);
            EXPECT_EQ(world.Npc(squadmate).knownRooms.contains(2), moved);
            if (moved) {
                // The squad learns that the room exists, and the one who arrived also has it
                // marked as visited and as having nodes.
                EXPECT_EQ(npc.knownRooms.at(2), kRoomHasNodes | kRoomVisited);
            }
        } else {
            // The room has changed to 2 here as well, yet a skipped arrival does not spend the
            // route.
            EXPECT_FALSE(npc.route.empty());
        }
        EXPECT_EQ(world.game.Snapshots().live, 0);
    }
}

// NPC 1 arrives with enemy 2 in sight 10 away: within a range of 10 the game is told to defend
// (7 draws in 8), beyond it nothing.
TEST(MessageReceiver, AnArrivalInRangeOfASeenEnemyDefends)
{
    struct Case {
        std::int32_t range;
        bool visible;
        // Decides the one draw that the answer depends on.
        std::uint32_t seed;
        bool defends;
    };
    // Seeds whose first draw has its low three bits below 7, and one whose draw has them at 7.
    std::uint32_t drawsBelow = 0;
    std::uint32_t drawsSeven = 0;
    // Searches for seeds instead of fixing them, so the test doesn't depend on the exact numbers
    // of the generator. It starts at 1 because 0 means not found yet. A later seed may replace an
    // earlier one of the same kind, which does no harm.
    for (std::uint32_t seed = 1; drawsBelow == 0 || drawsSeven == 0; ++seed) {
        KivSeedRand(seed);
        ((KivRand() & 7) < 7 ? drawsBelow : drawsSeven) = seed;
    }
    // The first row defends. Each of the others changes one thing from it, in turn the draw, the
    // range and the visibility, and each change alone is enough to stop the order.
    const Case cases[] = {
        {10, true, drawsBelow, true},
        {10, true, drawsSeven, false},
        {9, true, drawsBelow, false},
        {10, false, drawsBelow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " visible " << c.visible << " seed " << c.seed);
        ReceiverWorld world;
        world.Npc(1).rangeValue = c.range;
        world.game.SetVisible(1, 2, c.visible);
        world.game.SetClock(5);
        // Seeded right before the arrival, after the world is built, so that the draw it makes is
        // the one the search looked at.
        KivSeedRand(c.seed);
        world.Receive(MakeAiMessage<ArrivedMessage>(40, 1, Vertex3{}));
        std::vector<std::int32_t> sent;
        world.game.ForEachSent([&](const CAIMessage& message) {
            // The cast below relies on this check. A failed ASSERT leaves only the lambda, but
            // that is enough to keep another type from being cast.
            ASSERT_EQ(message.GetType(), DefendCmdMessage::Type);
            const auto& defend = static_cast<const DefendCmdMessage&>(message);
            // One less than the arrival's time of 40. The clock stands at 5, so the time is seen
            // to follow the message and not the clock.
            EXPECT_EQ(defend.time, 39);
            EXPECT_EQ(defend.npcId, 1);
            EXPECT_EQ(defend.attackerId, 2);
            sent.push_back(defend.attackerId);
        });
        EXPECT_EQ(sent.size(), c.defends ? 1u : 0u);
        // The arrival is applied all the same.
        EXPECT_EQ(world.context->queue.Size(), 1u);
    }
}

TEST(MessageReceiver, SendsStancesForNpcsItDrives)
{
    struct Case {
        std::uint8_t control;
        bool sendAll;
        std::int32_t stance;
        bool sent;
    };
    // An order needs a control other than 0 and a stance from 1 to 4. Without sendAll, stance 1
    // still goes out but 3 does not.
    const Case cases[] = {
        {1, true, 2, true}, {1, false, 1, true}, {1, false, 3, false}, {0, true, 1, false},
        {1, true, 4, true}, {1, true, 0, false}, {1, true, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int{c.control} << " all " << c.sendAll << " stance "
                                        << c.stance);
        ReceiverWorld world;
        world.game.SetClock(100);
        NpcRecord& npc = world.Npc(1);
        npc.control = c.control;
        world.Receiver().sendAllStances = c.sendAll;
        world.Receiver().SendStance(npc, c.stance);
        std::size_t sent = 0;
        world.game.ForEachSent([&](const CAIMessage& message) {
            ASSERT_EQ(message.GetType(), StanceCmdMessage::Type);
            const auto& order = static_cast<const StanceCmdMessage&>(message);
            // The order is dated 50 after the clock's 100.
            EXPECT_EQ(order.time, 150);
            EXPECT_EQ(order.npcId, 1);
            EXPECT_EQ(order.stance, c.stance);
            ++sent;
        });
        EXPECT_EQ(sent, c.sent ? 1u : 0u);
        // The record takes the new stance only along with an order. Otherwise it keeps the 1 it
        // started with, so it never claims a stance that the game was not asked for.
        EXPECT_EQ(npc.stance, c.sent ? c.stance : 1);
    }
}

// The snapshots report the old stance until the game has taken an order, so a step may ask for
// the same stance again at once: it is ordered once, and again only half a second on.
TEST(MessageReceiver, OrdersAStanceOncePerChange)
{
    ReceiverWorld world;
    world.Receiver().sendAllStances = true;
    NpcRecord& npc = world.Npc(1);
    npc.control = 1;
    // Collects the stances of all orders so far, in the order they were sent, and passes over
    // messages of other types.
    const auto orders = [&world] {
        std::vector<std::int32_t> stances;
        world.game.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == StanceCmdMessage::Type)
                stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        });
        return stances;
    };
    struct Step {
        std::int32_t clock;
        std::int32_t stance;
    };
    // Prone, asked again while the game still reports standing; then kneel and back to prone;
    // then prone once more after the pause.
    for (const Step& step :
         {Step{100, 3}, Step{140, 3}, Step{180, 3}, Step{220, 2}, Step{260, 3}, Step{300, 3}, Step{800, 3}}) {
        world.game.SetClock(step.clock);
        world.Receiver().SendStance(npc, step.stance);
        // Holds for repeats that send nothing as well: the record shows the wanted stance either
        // way.
        EXPECT_EQ(npc.stance, step.stance);
        // With the record put back each time, the receiver can't tell a repeat from the record's
        // stance. It has to remember what it ordered last and when.
        npc.stance = 1; // the snapshot before the game took it
    }
    EXPECT_EQ(orders(), (std::vector<std::int32_t>{3, 2, 3, 3}));
}

TEST(MessageReceiver, TracesCommandsAsSayLines)
{
    struct Case {
        AiMessagePtr message;
        const char* text;
    };
    // Coordinates are cut toward zero, 1.9 to 1 and -2.7 to -2. CallCmdMessage takes the type
    // before the caller, so (9, 5) reads as Caller=5 Type=9. The shoot command has no text of its
    // own and gets the general one.
    Case cases[] = {
        {MakeAiMessage<MoveCmdMessage>(0, 4, Vertex3{1.9f, -2.7f, 3.0f}, 2), "NPC_MOVE_CMD NPCid=4 location=1,-2,3"},
        {MakeAiMessage<StanceCmdMessage>(0, 4, 3), "NPC_STANCE_CMD NPCid=4 new stance=3"},
        {MakeAiMessage<FormationCmdMessage>(0, 4, 6), "NPC_FORMATION_CMD NPCid=4 new formation=6"},
        {MakeAiMessage<CallCmdMessage>(0, 4, 9, 5), "NPC_CALL_CMD NPCid=4 Caller=5 Type=9"},
        {MakeAiMessage<GoalTaskCmdMessage>(0, 4, 201, 21), "NPC_GOALTASK_CMD NPCid=4 new goal=201 task=21"},
        {MakeAiMessage<ShootCmdMessage>(0, 4, 5), "unknown command"},
    };
    TempDir dir;
    ReceiverWorld world;
    world.context->Log().Open((dir.Path() / "ai.log").string());
    world.game.SetClock(12);
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(MessageReceiver::FormatCommandText(*c.message), c.text);
        world.Receiver().TraceCommand(*c.message);
        // Builds up the whole file, one line for each command, so an extra line in the log would
        // also fail the comparison at the end.
        expected += std::string("12 say ") + c.text + "\n";
    }
    EXPECT_EQ(ReadWholeFile(dir.Path() / "ai.log"), expected);
}

} // namespace
