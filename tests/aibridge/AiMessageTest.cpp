// Every message class: its type id, what it owns freed with it (or nothing when it holds no
// snapshot), and the crash report that no receiver frees.
#include "aibridge/CAIMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A snapshot that counts its destruction.
class CountedInfo : public GameObjInfo {
public:
    // The counter is held by reference, so the Snapshots it belongs to must outlive this object.
    // No test here reads the values given to the base; only the destruction counts.
    explicit CountedInfo(int& freed) : GameObjInfo(0, 0, 0, Mover(), 29, 0), freed_(freed) { }
    ~CountedInfo() override { ++freed_; }

private:
    int& freed_;
};

// Hands out counted snapshots, or none.
struct Snapshots {
    // Each call makes a new snapshot that reports to the same counter, so a message built from two
    // calls must add 2 to freed when it goes. With withSnapshots off the result is null, which
    // gives a message without a snapshot.
    ObjInfoPtr Next() { return withSnapshots ? std::make_unique<CountedInfo>(freed) : nullptr; }

    bool withSnapshots = true;
    int freed = 0;
};

struct Case {
    std::int32_t type;
    // Snapshots the message owns.
    int owned;
    // A function rather than a finished message, so that one row can be built twice, once with
    // snapshots and once with null pointers.
    std::function<AiMessagePtr(Snapshots&)> make;
};

// One row per message class tried. The owned column must equal the number of s.Next() calls in its
// row: 2 for BlockedMessage, 1 for CreateMessage. Each message gets 10 as its time, because the
// test expects that value whatever the row; a new class is covered only once it has a row here.
std::vector<Case> EveryMessage()
{
    const Vertex3 p{1, 2, 3};
    return {
        {1, 0, [](Snapshots&) { return MakeAiMessage<PlayerVisibleMessage>(10, true, 4, 5); }},
        {6, 0, [p](Snapshots&) { return MakeAiMessage<ArrivedMessage>(10, 4, p); }},
        {7, 2, [](Snapshots& s) { return MakeAiMessage<BlockedMessage>(10, 4, 5, s.Next(), s.Next()); }},
        {8, 0, [](Snapshots&) { return MakeAiMessage<KilledMessage>(10, 4, 5); }},
        {9, 0, [](Snapshots&) { return MakeAiMessage<DamagedMessage>(10, 4, 30, 5); }},
        {11, 1, [](Snapshots& s) { return MakeAiMessage<CreateMessage>(10, -1, 4, s.Next()); }},
        {12, 0, [](Snapshots&) { return MakeAiMessage<DeleteNodesMessage>(10); }},
        {35, 0, [](Snapshots&) { return MakeAiMessage<MissionStartMessage>(10, "Mission"); }},
        {36, 0, [](Snapshots&) { return MakeAiMessage<MissionEndMessage>(10, "Demo.lev"); }},
        {37, 0, [](Snapshots&) { return MakeAiMessage<TimeToggleMessage>(10, false); }},
        {38, 0, [](Snapshots&) { return MakeAiMessage<BrokenMessage>(10, 4, 5); }},
        {39, 0, [](Snapshots&) { return MakeAiMessage<StatusMessage>(10, 4, CharacterInfo()); }},
        {40, 2, [](Snapshots& s) { return MakeAiMessage<TroopContactMessage>(10, 4, 5, s.Next(), s.Next()); }},
        {41, 1, [](Snapshots& s) { return MakeAiMessage<TroopHitInfoMessage>(10, 4, s.Next()); }},
        {42, 2, [](Snapshots& s) { return MakeAiMessage<SightPairMessage>(10, 4, 5, s.Next(), s.Next()); }},
        {145, 0,
         [](Snapshots&) {
             return MakeAiMessage<VoiceMessage>(10, std::vector<VoiceWord>{{"go", "MOVE", 100, 1}}, false, 4);
         }},
        {100, 0, [p](Snapshots&) { return MakeAiMessage<MoveCmdMessage>(10, 4, p, 2); }},
        {103, 0, [](Snapshots&) { return MakeAiMessage<ShootCmdMessage>(10, 4, 5); }},
        {104, 0, [](Snapshots&) { return MakeAiMessage<StanceCmdMessage>(10, 4, 3); }},
        {105, 0, [](Snapshots&) { return MakeAiMessage<FormationCmdMessage>(10, 4, 2); }},
        {106, 0, [p](Snapshots&) { return MakeAiMessage<ObjectPokeMessage>(10, 4, p, 7); }},
        {113, 0, [](Snapshots&) { return MakeAiMessage<RallyCmdMessage>(10, 4, 5); }},
        {117, 0, [](Snapshots&) { return MakeAiMessage<RepairCmdMessage>(10, 4, 5); }},
        {120, 0,
         [](Snapshots&) {
             return MakeAiMessage<RequestCallbackMessage>(10, 20, std::make_unique<AiCallbackRecord>(),
                                                          [](std::unique_ptr<AiCallbackRecord>, std::int32_t) {});
         }},
        {141, 0, [p](Snapshots&) { return MakeAiMessage<CallCmdMessage>(10, 4, 2, 5, p); }},
        {143, 0,
         [](Snapshots&) {
             return MakeAiMessage<CreateCmdMessage>(10, 4, Mover(), "first", 1, "Roster1.ini", 16, 2, 3, "third",
                                                    "fourth", 1);
         }},
        {144, 0, [](Snapshots&) { return MakeAiMessage<GoalTaskCmdMessage>(10, 4, 6, 0); }},
        {146, 0,
         [](Snapshots&) {
             return MakeAiMessage<TalkCmdMessage>(10, "Moving", "moving", Color4(1, 1, 0, 1), 5000, "a.wav", "b.wav");
         }},
        {147, 0, [](Snapshots&) { return MakeAiMessage<DeleteNodesCmdMessage>(10, nullptr); }},
        {148, 0, [](Snapshots&) { return MakeAiMessage<DefendCmdMessage>(10, 4, 5); }},
        {149, 0, [](Snapshots&) { return MakeAiMessage<ChangeTeamMessage>(10, 4, 2, 3); }},
    };
}

} // namespace

TEST(AiMessage, EveryClassAnswersItsTypeAndFreesWhatItOwns)
{
    for (const Case& c : EveryMessage()) {
        SCOPED_TRACE(c.type);
        for (const bool withSnapshots : {true, false}) {
            // Declared before the message, so the counter is still alive when a snapshot is
            // destroyed, also if an assertion leaves the loop body early.
            Snapshots snapshots{.withSnapshots = withSnapshots};
            AiMessagePtr message = c.make(snapshots);
            ASSERT_TRUE(message);
            EXPECT_EQ(message->GetType(), c.type);
            EXPECT_EQ(message->time, 10);
            // The message has to be destroyed before the count is read. For type 7 the first pass
            // expects 2 and the second 0, which also shows that the class can be destroyed with
            // null snapshots.
            message.reset();
            EXPECT_EQ(snapshots.freed, withSnapshots ? c.owned : 0);
        }
    }
}

TEST(AiMessage, CommandsCarryTheSourceWordAndTheirNpc)
{
    // Time and source are both 10 here, so this check alone cannot tell them apart; the order
    // below passes 0 as its time and still has source 10.
    const auto move = MakeAiMessage<MoveCmdMessage>(10, 4, Vertex3(1, 2, 3), 2);
    EXPECT_EQ(move->source, 10);
    EXPECT_EQ(move->npcId, 4);
    const auto nodes = MakeAiMessage<DeleteNodesCmdMessage>(10, nullptr);
    EXPECT_EQ(nodes->npcId, 0);
    const auto damaged = MakeAiMessage<DamagedMessage>(10, 4, 30, 5);
    EXPECT_EQ(damaged->reserved, 0);
    EXPECT_EQ(damaged->sourceId, 5);
    // An order's point carries a goal id or a mode as a float, (0, 0, 0) when none is given.
    const auto order = MakeAiMessage<CallCmdMessage>(0, 4, 9, 5, Vertex3(12.0f, 0, 0));
    EXPECT_EQ(order->source, 10);
    EXPECT_EQ(order->subCode, 9);
    EXPECT_EQ(order->callerId, 5);
    EXPECT_EQ(order->point.x, 12.0f);
    const auto plain = MakeAiMessage<CallCmdMessage>(0, 4, 8, 4);
    EXPECT_EQ(plain->point.x, 0.0f);
    EXPECT_EQ(plain->point.y, 0.0f);
    EXPECT_EQ(plain->point.z, 0.0f);
}

TEST(AiMessage, NamesAreCutTo255Bytes)
{
    const std::string longName(300, 'L');
    const auto end = MakeAiMessage<MissionEndMessage>(10, longName);
    EXPECT_EQ(end->Name(), std::string(255, 'L'));
    const auto start = MakeAiMessage<MissionStartMessage>(10, "Mission1");
    EXPECT_EQ(start->Name(), "Mission1");
}

TEST(AiMessage, VoiceWordCountIsTheWordsHeld)
{
    const auto voice = MakeAiMessage<VoiceMessage>(
        10, std::vector<VoiceWord>{{"squad", "", 0, 0}, {"go", "MOVE", 100, 1}, {"north", "DIR", 1, 2}}, true, 4);
    EXPECT_EQ(voice->WordCount(), 3);
    EXPECT_EQ(voice->words[1].annotation, "MOVE");
    EXPECT_TRUE(voice->doubtful);
}

// The receiver's deleter leaves the sender's static report alone, however often it comes.
TEST(AiMessage, TheCrashReportIsNeverFreed)
{
    // Static, so the report outlives each pointer that is wrapped round it below.
    static AiCrashMessage report;
    // The prefix is 12 bytes, so the text of 312 is cut to 255 and the prefix survives the cut.
    report.SetText("AI Crashed: " + std::string(300, 'x'));
    EXPECT_EQ(report.Text().size(), 255u);
    EXPECT_EQ(report.time, 0);
    // At the end of each round the pointer runs its deleter on the same object. The next round's
    // GetType and the text read after the loop would touch a destroyed object if the deleter acted
    // on it.
    for (int i = 0; i < 3; ++i) {
        AiMessagePtr received(&report);
        EXPECT_EQ(received->GetType(), 200);
    }
    EXPECT_EQ(report.Text().substr(0, 12), "AI Crashed: ");
}

TEST(AiMessage, TheCallbackRecordPassesToTheFunction)
{
    static std::int32_t calledWith = 0;
    auto request = MakeAiMessage<RequestCallbackMessage>(
        10, 250, std::make_unique<AiCallbackRecord>(AiCallbackRecord{nullptr, 7, 0}),
        [](std::unique_ptr<AiCallbackRecord> record, std::int32_t timeMs) { calledWith = record->first + timeMs; });
    // Moving the argument out hands the record to the function, which frees it on return, and
    // leaves null in the message, so the message does not free it again. The sum is 7 + 250 = 257.
    request->function(std::move(request->argument), request->callTime);
    EXPECT_EQ(calledWith, 257);
    EXPECT_EQ(request->argument, nullptr);
}

TEST(AiSignalThreads, TheWaitingSideWakesWhenTheOtherSets)
{
    AiSignal signal;
    EXPECT_FALSE(signal.Wait(0));
    std::thread game([&] { signal.Set(); });
    // The thread may call Set before or after this wait begins. Both orders must succeed, so a set
    // signal has to stay set until a wait takes it. The 10000 only bounds a failing run.
    EXPECT_TRUE(signal.Wait(10000));
    // Joined before the signal goes out of scope, as the thread holds a reference to it.
    game.join();
    // A successful wait takes the signal.
    EXPECT_FALSE(signal.Wait(1));
}
