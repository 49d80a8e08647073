/*
 * Steps an AI context by hand to check how messages are taken, dropped or answered, then compares
 * log lines with fixed text. The fixture's tests push into the queue or hand messages to the
 * receiver, call Tick themselves where one is needed, and read the outcome from the live-message
 * count, the queue, the messages the fake game was sent and the context's signals. Time comes from
 * the fake game's clock, so a test that depends on it sets the clock before the call that reads
 * it.
 */
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A context stepped by the test, with no thread of its own.
class AiStep : public ::testing::Test {
protected:
    AIController& Controller() { return context_->controller; }
    AIMessageQueue& Queue() { return context_->queue; }

    // Declared before context_, whose initialiser uses it: members are built in declaration order
    // and destroyed in reverse, so the game also outlives the context.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    LiveCount messages_;
};

TEST_F(AiStep, EachTickTakesOneMessage)
{
    Queue().Push(Counted(messages_, 10));
    Queue().Push(Counted(messages_, 30));
    // True means a message was taken, not that a handler acted on it: type 10 has no row in the
    // handler table. The third call finds the queue empty and returns false.
    EXPECT_TRUE(Controller().Tick());
    EXPECT_EQ(messages_.live, 1);
    EXPECT_EQ(Queue().Size(), 1u);
    EXPECT_TRUE(Controller().Tick());
    EXPECT_EQ(messages_.live, 0);
    EXPECT_FALSE(Controller().Tick());
}

TEST_F(AiStep, ADisabledControllerTakesNothing)
{
    Controller().SetEnabled(false);
    Queue().Push(Counted(messages_, 10));
    Queue().Push(Counted(messages_, 31));
    // False here does not mean an empty queue: both messages are still waiting, and the first is
    // taken once the controller is enabled again.
    EXPECT_FALSE(Controller().Tick());
    EXPECT_EQ(Queue().Size(), 2u);
    Controller().SetEnabled(true);
    EXPECT_TRUE(Controller().Tick());
    EXPECT_EQ(Queue().Size(), 1u);
}

TEST_F(AiStep, MessagesWithoutAHandlerAreDestroyedAndChangeNothing)
{
    // 2 and 5 have an empty handler; 10, 30, 31 and 34 have no row.
    for (const std::int32_t type : {2, 5, 10, 30, 31, 34}) {
        Queue().Push(Counted(messages_, type));
        EXPECT_TRUE(Controller().Tick()) << type;
        EXPECT_EQ(messages_.live, 0) << type;
    }
    EXPECT_EQ(game_.SentCount(), 0u);
    EXPECT_FALSE(context_->MissionReset().IsSet());
}

TEST_F(AiStep, AMissionEndResetsAndSignalsWithoutAMission)
{
    // Any value but 0 would do: it lets the check after the tick see that the reset cleared the
    // count.
    Controller().pendingNpcs = 3;
    Queue().Push(MakeAiMessage<MissionEndMessage>(0, "Demo.lev"));
    // Queued behind the mission end and never ticked itself: only the reset can bring the live
    // count to 0 after a single Tick.
    Queue().Push(Counted(messages_, 10));
    EXPECT_TRUE(Controller().Tick());
    EXPECT_TRUE(context_->MissionReset().IsSet());
    EXPECT_TRUE(Queue().IsEmpty());
    EXPECT_EQ(messages_.live, 0);
    EXPECT_EQ(Controller().pendingNpcs, 0);
    EXPECT_FALSE(context_->StopRequested());
}

TEST_F(AiStep, ANodeFlushAsksTheGameAndWaitsForItsSignal)
{
    game_.SetClock(1000);
    Queue().Push(MakeAiMessage<DeleteNodesMessage>(990));
    EXPECT_TRUE(Controller().Tick());
    // An ASSERT, because the cast below relies on the one sent message being of this type.
    ASSERT_EQ(game_.SentTypes(), std::vector<std::int32_t>{DeleteNodesCmdMessage::Type});
    game_.ForEachSent([&](const CAIMessage& sent) {
        const auto& order = static_cast<const DeleteNodesCmdMessage&>(sent);
        // The order is due 20 ms after the clock's 1000, while the request was stamped 990.
        EXPECT_EQ(order.time, 1020);
        EXPECT_EQ(order.npcId, 0);
        EXPECT_EQ(order.done, &context_->FlushSignal());
    });
    // The signal was used up by the wait.
    EXPECT_FALSE(context_->FlushSignal().Wait(0));
}

TEST_F(AiStep, SendToGameMovesAPastTimeTenMillisecondsAhead)
{
    struct Case {
        std::int32_t clockMs;
        std::int32_t timeMs;
        std::int32_t sentMs;
    };
    // Past or not is the sign of the wrapped 32-bit difference between time and clock. Clock 1000
    // with time 999 is past, so it is sent at 1010, while an equal time is kept. For clock
    // INT32_MIN and time INT32_MAX - 15 the difference wraps to -16, so the time is past; for
    // clock INT32_MAX and time INT32_MIN + 5 it is +6, so it is kept.
    const Case cases[] = {
        {1000, 1000, 1000},
        {1000, 999, 1010},
        {1000, 1500, 1500},
        {-50, -60, -40},
        {-50, 5, 5},
        {0, 0, 0},
        // Across the sign boundary (the clock past 2^31 ms): a time just before it is past, one just
        // after it is not, and now + 10 wraps.
        {INT32_MIN, INT32_MAX - 15, INT32_MIN + 10},
        {INT32_MIN + 3, INT32_MIN + 5, INT32_MIN + 5},
        {INT32_MAX - 5, INT32_MAX - 6, INT32_MIN + 4},
        {INT32_MAX, INT32_MIN + 5, INT32_MIN + 5},
    };
    for (const Case& c : cases) {
        game_.SetClock(c.clockMs);
        context_->SendToGame(MakeAiMessage<StanceCmdMessage>(c.timeMs, 7, 2));
    }
    std::vector<std::int32_t> sent;
    game_.ForEachSent([&](const CAIMessage& message) { sent.push_back(message.time); });
    // The loop below pairs sent messages with cases by index, so the counts must match first.
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], cases[i].sentMs) << "clock " << cases[i].clockMs << ", time " << cases[i].timeMs;
}

TEST_F(AiStep, TheReceiverQueuesTogglesAndResetsWithoutAThread)
{
    // A toggle acts on receipt: the flag changes without a Tick and nothing is queued. The mission
    // start below is queued instead, which makes two with the 30.
    context_->receiver.Receive(MakeAiMessage<TimeToggleMessage>(0, false));
    EXPECT_FALSE(Controller().enabled);
    EXPECT_TRUE(Queue().IsEmpty());
    context_->receiver.Receive(MakeAiMessage<MissionStartMessage>(0, "Demo.lev"));
    Queue().Push(Counted(messages_, 30));
    EXPECT_EQ(Queue().Size(), 2u);
    context_->receiver.Receive(MakeAiMessage<TimeToggleMessage>(0, true));
    EXPECT_TRUE(Controller().enabled);

    // No thread to take a mission end: the reset runs at once.
    Controller().pendingNpcs = 2;
    context_->receiver.Receive(MakeAiMessage<MissionEndMessage>(0, "Demo.lev"));
    EXPECT_TRUE(Queue().IsEmpty());
    EXPECT_EQ(messages_.live, 0);
    EXPECT_EQ(Controller().pendingNpcs, 0);
    EXPECT_TRUE(Controller().enabled);
    EXPECT_FALSE(context_->StopRequested());
}

TEST_F(AiStep, TheLogWritesOneLinePerEvent)
{
    TempDir dir;
    const std::string file = (dir.Path() / "ai.log").string();
    context_->Log().Open(file);
    // The mission start reads its files from the working directory; a mission file without a
    // mission loads nothing.
    const WorkingDirectory cwd;
    // Both files exist but are empty, which is what produces the three "data" lines expected
    // below.
    cwd.Dir().Write("AI.ini", "");
    cwd.Dir().Write("Demo.KAI", "");
    game_.SetClock(250);
    context_->receiver.Receive(MakeAiMessage<MissionStartMessage>(0, "Demo.lev"));
    context_->receiver.Receive(MakeAiMessage<TimeToggleMessage>(0, true));
    // One tick is enough: the toggle already acted on receipt, so the log has an "in 37" line but
    // no "run 37".
    EXPECT_TRUE(Controller().Tick());
    game_.SetClock(300);
    // The log line starts with the clock, 300, not the message's time, 400. Coordinates show one
    // decimal: 1.25 is an exact tie and prints as 1.2, and 3.04 prints as 3.0.
    context_->SendToGame(MakeAiMessage<MoveCmdMessage>(400, 7, Vertex3{1.25f, -2.0f, 3.04f}, 2));
    EXPECT_EQ(ReadWholeFile(file),
              "250 in 35 Demo.lev\n"
              "250 in 37 1\n"
              "250 run 35 Demo.lev\n"
              "250 data AI.ini has no [Morale] section: BERSERKTHRESHHOLD 5 and PANICTHRESHHOLD 85\n"
              "250 data AI.ini has no [General] section: ALLOWOVERWATCH stays as it was\n"
              "250 data Demo.KAI [CurrentMission] THISMISSION is empty or missing: no team and no NPC is read\n"
              "300 out 100 7 1.2 -2.0 3.0 2\n");
}

TEST(AiLogLine, ShowsEachTypesFields)
{
    Mover placement;
    placement.room = 4;
    placement.SetTranslation({10.0f, 20.5f, -1.0f});
    std::vector<VoiceWord> words{{"alpha", "npc", 3, 1}, {"move", "cmd", 100, 2}};
    struct Case {
        AiMessagePtr message;
        const char* text;
    };
    // The text starts with the type number, and flags print as 1 or 0. Not every argument is
    // shown: the create order leaves out "a", the 0 after it, "c" and "d", and the talk order
    // leaves out its colour and the 3000. A voice message gives its last argument, then "doubtful"
    // or "sure", then the four parts of each word joined by colons.
    Case cases[] = {
        {MakeAiMessage<PlayerVisibleMessage>(0, true, 5, 6), "1 1 5 6"},
        {MakeAiMessage<ArrivedMessage>(0, 7, Vertex3{1.0f, 2.25f, 3.0f}), "6 7 1.0 2.2 3.0"},
        {MakeAiMessage<BlockedMessage>(0, 7, 8, nullptr, nullptr), "7 7 8"},
        {MakeAiMessage<TroopContactMessage>(0, 7, 9, nullptr, nullptr), "40 7 9"},
        {MakeAiMessage<SightPairMessage>(0, 3, 4, nullptr, nullptr), "42 3 4"},
        {MakeAiMessage<KilledMessage>(0, 7, 1), "8 7 1"},
        {MakeAiMessage<DamagedMessage>(0, 7, 25, 1), "9 7 25 1"},
        {MakeAiMessage<CreateMessage>(0, -1, 12, nullptr), "11 -1 12 0"},
        {MakeAiMessage<DeleteNodesMessage>(0), "12"},
        {MakeAiMessage<MissionEndMessage>(0, "Demo.lev"), "36 Demo.lev"},
        {MakeAiMessage<TimeToggleMessage>(0, false), "37 0"},
        {MakeAiMessage<BrokenMessage>(0, 7, 2), "38 7"},
        {MakeAiMessage<StatusMessage>(0, 7, CharacterInfo()), "39 7"},
        {MakeAiMessage<TroopHitInfoMessage>(0, 7, nullptr), "41 7"},
        {MakeAiMessage<VoiceMessage>(0, words, true, 1), "145 1 doubtful alpha:npc:3:1 move:cmd:100:2"},
        {MakeAiMessage<VoiceMessage>(0, std::vector<VoiceWord>{}, false, 1), "145 1 sure"},
        {MakeAiMessage<ShootCmdMessage>(0, 7, 8), "103 7 8"},
        {MakeAiMessage<StanceCmdMessage>(0, 7, 3), "104 7 3"},
        {MakeAiMessage<FormationCmdMessage>(0, 7, 5), "105 7 5"},
        {MakeAiMessage<ObjectPokeMessage>(0, 7, Vertex3{0.0f, 0.5f, 1.0f}, 4), "106 7 0.0 0.5 1.0 4"},
        {MakeAiMessage<RallyCmdMessage>(0, 7, 7), "113 7 7"},
        {MakeAiMessage<RepairCmdMessage>(0, 7, 9), "117 7 9"},
        {MakeAiMessage<RequestCallbackMessage>(0, 1500, nullptr, nullptr), "120 1500"},
        {MakeAiMessage<CallCmdMessage>(0, 7, 12, 3), "141 7 12 3"},
        {MakeAiMessage<CreateCmdMessage>(0, -5, placement, "a", 0, "Roster1.ini", 2, 50, 1, "c", "d", 9),
         "143 -5 4 10.0 20.5 -1.0 Roster1.ini 2 50 1 9"},
        {MakeAiMessage<GoalTaskCmdMessage>(0, 7, 201, 19), "144 7 201 19"},
        {MakeAiMessage<TalkCmdMessage>(0, "Moving.", "moving", Color4(1.0f, 1.0f, 1.0f, 1.0f), 3000, "", ""),
         "146 Moving.|moving"},
        {MakeAiMessage<DeleteNodesCmdMessage>(0, nullptr), "147"},
        {MakeAiMessage<DefendCmdMessage>(0, 7, 8), "148 7 8"},
        {MakeAiMessage<ChangeTeamMessage>(0, 7, 100, 2), "149 7 100 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AiLog::Describe(*c.message), c.text);
}

} // namespace
