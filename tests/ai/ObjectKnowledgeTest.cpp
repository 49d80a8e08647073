// How the AI brings NPCs into the game and follows them, over the fake game: the spawn orders of
// a mission's start and of late arrivals, the talk orders, the position refresh of a placed NPC,
// formation cycles and a load that fills the game's node-deletion queue.
#include "ai/AIContext.h"
#include "ai/runtime/MissionFiles.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The members are declared in the order they depend on each other: the working directory, the fake
// game, then the context created over that game. Destruction runs backwards, so the context goes
// while its game still stands.
class Knowledge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings files must lie in the working directory before anything looks for them,
        // because names such as "Objects.ini" are opened relative to it.
        cwd_.Dir().Write("AI.ini", "[General]\nALLOWOVERWATCH=1\n");
        cwd_.Dir().Write("Objects.ini", "[Objects]\nSoldier=soldier.kof\n");
        // Speakers 1 and 3 are "Squad" and "Radio", the words the talk cases expect in front of
        // the spoken text. Responses 20 to 23 form two answer pairs, 20/21 and 22/23. There is no
        // 24, which the acknowledgement test uses as an order without a pair of its own.
        cwd_.Dir().Write("AI.rsp",
                         "[Speakers]\nSPEAKERLIST=S1,S3\n[S1]\nSPEAKERSTRING=Squad\nSPEAKERID=1\n"
                         "[S3]\nSPEAKERSTRING=Radio\nSPEAKERID=3\n"
                         "[CannedResponses]\nAFFIMATIVES=A20,A21,A22,A23\nHPCANNOUNCEMENTS=L100,L101,L102,R120,R124\n"
                         "[A20]\nRESPONSEID=20\nDISPLAYRESPONSE=Roger.\n[A21]\nRESPONSEID=21\n"
                         "DISPLAYRESPONSE=Moving.\n[A22]\nRESPONSEID=22\nDISPLAYRESPONSE=Cover.\n[A23]\nRESPONSEID=23\n"
                         "DISPLAYRESPONSE=Hiding.\n[L100]\nRESPONSEID=100\nSPOKENRESPONSE=all\n"
                         "[L101]\nRESPONSEID=101\nSPOKENRESPONSE=reports\n[L102]\nRESPONSEID=102\n"
                         "SPOKENRESPONSE=says\n[R120]\nRESPONSEID=120\nDISPLAYRESPONSE=Contact.\n"
                         "SPOKENRESPONSE=contact\n[R124]\nRESPONSEID=124\nDISPLAYRESPONSE=In position.\n"
                         "SOUNDRESPONSE=pos.wav\n");
        context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    }
    AIContext& Context() { return *context_; }
    NpcRecord& AddNpc(std::int32_t id, std::uint8_t control = 1, const std::string& nickname = "")
    {
        // The registry takes ownership of the record. The reference is taken before the move and
        // stays good after it, because moving a unique_ptr leaves the record where it is; it lasts
        // as long as the registry keeps the record.
        auto npc = std::make_unique<NpcRecord>();
        npc->characterId = id;
        npc->control = control;
        npc->room = 1;
        npc->position = Vertex3{0, 0, 0};
        npc->nickname = nickname;
        // "Alpha" gives "Alpha.wav", while an NPC without a nickname gets an empty sound name and
        // not a bare ".wav".
        npc->soundNickname = nickname.empty() ? "" : nickname + ".wav";
        NpcRecord& added = *npc;
        context_->registry.Insert(std::move(npc));
        return added;
    }
    void Load(const std::string& text)
    {
        cwd_.Dir().Write("Test.KAI", text);
        context_->controller.missionName = "Test.KAI";
        context_->controller.LoadMission();
    }
    template <class Message> std::vector<const Message*> Sent() const
    {
        // The type code is compared before the cast, so the static_cast meets messages of the
        // right class alone. The result reaches back to the start of the test: to see what one
        // step sent, take the last entry or remember an earlier size.
        std::vector<const Message*> found;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == Message::Type)
                found.push_back(static_cast<const Message*>(&message));
        });
        return found;
    }
    std::size_t Arrivals()
    {
        // Empties the queue and drops whatever is not an arrival, so a second call counts what
        // came in after the first.
        std::size_t count = 0;
        while (AiMessagePtr message = context_->queue.Pop())
            count += message->GetType() == ArrivedMessage::Type ? 1 : 0;
        return count;
    }

    WorkingDirectory cwd_;
    FakeGame game_;
    std::unique_ptr<AIContext> context_;
};

TEST_F(Knowledge, TalkOrdersCarryTheirTexts)
{
    AIController& ai = Context().controller;
    const NpcRecord& alpha = AddNpc(5, 1, "Alpha");
    struct Case {
        const char* name;
        std::function<void()> say;
        const char* display;
        const char* spoken;
        const char* nameSound;
        const char* sound;
    };
    // An empty part still leaves its separating space. With no name to show, "Alpha says" is
    // displayed behind two spaces and spoken behind "Radio", three spaces and "reports"; naming
    // Alpha as the second NPC fills one of those places. Announce speaks as "Radio" for an NPC and
    // as "Squad" without one, while the AnnounceResponse cases pass speaker 1 themselves.
    const Case cases[] = {
        {"a response", [&] { ai.Speak(124); }, "In position.", "", "", "pos.wav"},
        {"a response no table holds", [&] { ai.Speak(999); }, "", "", "", ""},
        {"an NPC's announcement", [&] { ai.Announce(&alpha, nullptr, "Alpha says", 0); }, "  Alpha says",
         "Radio   reports Alpha says", "", ""},
        {"an announcement naming an NPC", [&] { ai.Announce(nullptr, &alpha, "x", 124); }, " Alpha x",
         "Squad  Alpha reports x", "Alpha.wav", "pos.wav"},
        {"a response announced", [&] { ai.AnnounceResponse(nullptr, nullptr, 120, 1); }, " Contact.",
         "Squad all  contact", "", ""},
        {"a response announced for an NPC", [&] { ai.AnnounceResponse(&alpha, &alpha, 120, 1); }, "Alpha Contact.",
         "Squad says Alpha contact", "Alpha.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the clock back for each case lets all of them expect the same time: 1000 plus a
        // lead of 20 gives 1020.
        game_.SetClock(1000);
        const std::size_t before = game_.SentCount();
        c.say();
        const auto talks = Sent<TalkCmdMessage>();
        // One call makes one message, even for response 999, which goes out with empty texts. The
        // check also ensures that talks.back() is this case's order and not the previous one's.
        ASSERT_EQ(game_.SentCount(), before + 1);
        const TalkCmdMessage& talk = *talks.back();
        EXPECT_EQ(talk.time, 1020);
        EXPECT_EQ(talk.displayText, c.display);
        EXPECT_EQ(talk.spokenText, c.spoken);
        EXPECT_EQ(talk.firstSound, c.nameSound);
        EXPECT_EQ(talk.secondSound, c.sound);
        EXPECT_EQ(talk.colour.r + talk.colour.g + talk.colour.b, 0.0f);
        EXPECT_EQ(talk.colour.a, -1.0f);
        EXPECT_EQ(talk.displayTimeMs, -1);
    }
}

// An order's own pair of answers, or the plain pair when the file has none for it.
TEST_F(Knowledge, AcknowledgementsTakeBothLinesOfTheOrdersPairForKnownNpcsOnly)
{
    AddNpc(5);
    // No record has the id 6, so nothing is sent.
    Context().controller.Acknowledge(6, 1);
    EXPECT_EQ(game_.SentCount(), 0u);
    const struct {
        std::int32_t firstId;
        std::set<std::string> lines;
    } cases[] = {{20, {"Roger.", "Moving."}}, {22, {"Cover.", "Hiding."}}, {24, {"Roger.", "Moving."}}};
    // 20 and 22 each start a pair in the file. 24 has no entry, so it falls back to the pair at
    // 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstId);
        const std::size_t before = Sent<TalkCmdMessage>().size();
        // Each call picks one line of the pair, so the order is repeated 40 times to let both turn
        // up. The set then compares which lines were said, not how often or in what order.
        for (int i = 0; i < 40; ++i)
            Context().controller.Acknowledge(5, 1, c.firstId);
        std::set<std::string> said;
        const auto talks = Sent<TalkCmdMessage>();
        for (std::size_t i = before; i < talks.size(); ++i)
            said.insert(talks[i]->displayText);
        EXPECT_EQ(said, c.lines);
    }
}

TEST_F(Knowledge, SpawnOrdersCarryTheRecordAndThePlayerFlag)
{
    game_.Room(2);
    game_.SetClock(500);
    // Neither NPC has an ETA, so both are ordered into the game during the load. They differ in
    // CONTROL, which decides the insertion flags: 16 for A with 1, 64 for P with 0.
    Load("[CurrentMission]\nTHISMISSION=M\nTEAMS=T\n[M]\nT=Team\n[Team]\nTYPE=1\nSTARTNPCS=A,P\n"
         "[A]\nROOM=2\nLOCATION=4,5,6\nCONTROL=1\nCALLSIGN=alpha\nTEAMID=50\nSQUADID=3\nSQUADNAME=sq\n"
         "TARGETID=12\nKIVOBJECT=Soldier\n[P]\nROOM=2\nLOCATION=7,8,9\nCONTROL=0\nCALLSIGN=lead\n");
    const auto spawns = Sent<CreateCmdMessage>();
    ASSERT_EQ(spawns.size(), 2u);
    const CreateCmdMessage& a = *spawns[0];
    // The order is dated 100 after the load: 500 + 100 = 600.
    EXPECT_EQ(a.time, 600);
    // Ids are handed out in the order of STARTNPCS, beginning at FirstMissionNpcId.
    EXPECT_EQ(a.npcId, FirstMissionNpcId);
    EXPECT_EQ(a.placement.room, 2);
    EXPECT_EQ(a.placement.Translation(), (Vertex3{4, 5, 6}));
    // The object name stays empty here although the section has a KIVOBJECT; the late arrivals of
    // the next test do carry one.
    EXPECT_EQ(a.firstName, "");
    EXPECT_EQ(a.firstValue, 1);
    EXPECT_EQ(a.rosterName, "alpha");
    EXPECT_EQ(a.insertionFlags, 16);
    EXPECT_EQ(a.team, 50);
    EXPECT_EQ(a.squad, 3);
    // The team goes by its entry in TEAMS, "T", and not by the section "Team" that the entry
    // points to.
    EXPECT_EQ(a.thirdName, "T");
    EXPECT_EQ(a.fourthName, "sq");
    EXPECT_EQ(a.controlValue, 12);
    EXPECT_EQ(spawns[1]->insertionFlags, 64);
    EXPECT_EQ(spawns[1]->rosterName, "lead");
    EXPECT_EQ(Context().controller.pendingNpcs, 2);
}

TEST_F(Knowledge, LateNpcsArriveAfterTheirDelayWithTheirObject)
{
    game_.Room(1);
    game_.SetClock(1000);
    // The ETAs count in seconds from ScheduleReinforcements. A is due after 5000 ms, B after 7000
    // and C after 9000; the clock steps below stop at 4999, 5500, 8200 and 10200.
    Load("[CurrentMission]\nTHISMISSION=M\nTEAMS=T\n[M]\nT=Team\n[Team]\nTYPE=1\nSTARTNPCS=A,B,C\n"
         "[A]\nROOM=1\nLOCATION=1,1,0\nETA=5\nKIVOBJECT=Soldier\nSEED=3\n"
         "[B]\nROOM=1\nLOCATION=2,1,0\nETA=7\nKIVOBJECT=Other\n[C]\nROOM=1\nLOCATION=3,1,0\nETA=9\n");
    EXPECT_TRUE(Sent<CreateCmdMessage>().empty());
    Context().receiver.ScheduleReinforcements();
    game_.AdvanceClock(4999);
    EXPECT_TRUE(Sent<CreateCmdMessage>().empty());
    game_.AdvanceClock(501);
    auto spawns = Sent<CreateCmdMessage>();
    ASSERT_EQ(spawns.size(), 1u);
    // "Soldier" is looked up in "Objects.ini" when the NPC arrives, and the found file name
    // replaces the object name in the record too.
    EXPECT_EQ(spawns[0]->firstName, "soldier.kof");
    EXPECT_EQ(spawns[0]->insertionFlags, 16);
    EXPECT_EQ(spawns[0]->placement.Translation(), (Vertex3{1, 1, 0}));
    const NpcRecord& a = *Context().registry.Find(FirstMissionNpcId);
    EXPECT_EQ(a.objectName, "soldier.kof");
    EXPECT_EQ(a.wakeTime, 0);
    game_.AdvanceClock(2700);
    spawns = Sent<CreateCmdMessage>();
    ASSERT_EQ(spawns.size(), 2u);
    // "Other" has no entry in "Objects.ini": the order says "Unknown" while the record keeps the
    // name from the mission.
    EXPECT_EQ(spawns[1]->firstName, "Unknown");
    EXPECT_EQ(Context().registry.Find(FirstMissionNpcId + 1)->objectName, "Other");
    // Without "Objects.ini" the arrival fails on the game's thread.
    std::filesystem::remove(cwd_.Dir().Path() / "Objects.ini");
    EXPECT_EQ(KivErrorText([&] { game_.AdvanceClock(2000); }), "Can't open file for input: Objects.ini");
}

TEST_F(Knowledge, APlacedNpcIsReportedArrivedOncePerNewStop)
{
    NpcRecord& npc = AddNpc(5);
    FakeGame::Troop troop;
    troop.kind = TroopObjInfo::Kind;
    troop.position = Vertex3{10, 0, 0};
    game_.AddTroop(5, troop);
    AIContext& context = Context();
    // The first placement counts as a stop and also asks for the next refresh, which is the one
    // request left pending.
    context.receiver.OnPlacedCallback(5);
    EXPECT_EQ(Arrivals(), 1u);
    EXPECT_EQ(npc.lastReported, (Vertex3{10, 0, 0}));
    EXPECT_EQ(npc.moveState, 7);
    EXPECT_EQ(game_.PendingRequests(), 1u);

    struct Step {
        Vertex3 position;
        Vertex3 velocity;
        std::size_t arrivals;
        std::int32_t moveState;
    };
    // Standing on the reported spot is no news, and neither is a drift of half a unit at speed
    // 0.001. At (20, 0, 0) the NPC is first seen moving, which reports nothing; the stop there is
    // reported once, and the last step finds it already known.
    const Step steps[] = {
        {{10, 0, 0}, {}, 0, 7},        {{10.5f, 0.5f, 0}, {0.001f, 0, 0}, 0, 7},
        {{20, 0, 0}, {1, 0, 0}, 0, 4}, {{20, 0, 0}, {}, 1, 7},
        {{20, 0, 0}, {}, 0, 7},
    };
    for (const Step& step : steps) {
        troop.position = step.position;
        troop.velocity = step.velocity;
        // Putting troop 5 in again gives the game its new place and speed before the clock brings
        // the next refresh.
        game_.AddTroop(5, troop);
        game_.AdvanceClock(1000);
        EXPECT_EQ(Arrivals(), step.arrivals) << step.position;
        EXPECT_EQ(npc.moveState, step.moveState) << step.position;
        EXPECT_EQ(npc.position, step.position);
        // Each refresh asks for exactly one successor, so requests neither pile up nor run out.
        EXPECT_EQ(game_.PendingRequests(), 1u);
    }
    // The heading is the way it moved over the ground; settling on the floor turns it nowhere.
    EXPECT_EQ(npc.facing, (Vertex3{9.5f, -0.5f, 0}));
    troop.position = Vertex3{20, 0, 0.0001f};
    game_.AddTroop(5, troop);
    game_.AdvanceClock(1000);
    EXPECT_EQ(npc.facing, (Vertex3{9.5f, -0.5f, 0}));
    // A disabled record ends its refresh.
    npc.flags |= kFlagDisabled;
    game_.AdvanceClock(1000);
    EXPECT_EQ(game_.PendingRequests(), 0u);
}

TEST_F(Knowledge, FiveFormationOrdersForOnePairLeaveOneCycle)
{
    NpcRecord& leader = AddNpc(1);
    NpcRecord& member = AddNpc(2);
    leader.goal = 7;
    // The record is task 25 of goal 7, the leader's own goal. Its parameter 1 names the member, so
    // clearing it later takes NPC 2 out of the formation.
    auto task = std::make_unique<TaskRecord>(25, 7, 4, 4);
    task->SetParam(0, 5);
    task->SetParam(1, 2);
    leader.taskList.Insert(std::move(task));
    member.moveState = 2;
    FakeGame::Troop lead;
    lead.velocity = Vertex3{1, 0, 0};
    game_.AddTroop(1, lead);
    FakeGame::Troop follow;
    follow.position = Vertex3{50, 50, 0};
    game_.AddTroop(2, follow);

    for (int i = 0; i < 5; ++i)
        Context().receiver.RequestFormationCallback(1, 2);
    EXPECT_EQ(game_.PendingRequests(), 5u);
    game_.AdvanceClock(250);
    // Five requests fell due together and one was renewed. The two steps counted below, one for
    // each 250 ms, show that the surplus requests did not move the member either.
    EXPECT_EQ(game_.PendingRequests(), 1u);
    game_.AdvanceClock(250);
    EXPECT_EQ(game_.PendingRequests(), 1u);
    const auto steps = Sent<ObjectPokeMessage>();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]->npcId, 2);
    // The leader is faster: the member's gear goes up, to 4 at most.
    EXPECT_EQ(steps[0]->value, 3);
    EXPECT_EQ(steps[1]->value, 4);
    EXPECT_EQ(member.facing, steps[1]->point);
    // The member leaves the formation: the cycle ends.
    leader.taskList.Find(7, 25)->SetParam(1, 0);
    game_.AdvanceClock(250);
    EXPECT_EQ(game_.PendingRequests(), 0u);
}

TEST_F(Knowledge, ALoadThatFillsTheDeletionQueueGoesOn)
{
    // The load itself makes the game call for a flush, so the way from the game to the receiver
    // must be open before Load.
    game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
    game_.Room(1);
    std::string npcs;
    std::string sections;
    // Each NPC's place takes a node of its own, handed back at once.
    for (int i = 1; i <= 50; ++i) {
        const std::string name = FormatText("N%d", i);
        npcs += (i > 1 ? "," : "") + name;
        sections += "[" + name + "]\nROOM=1\nLOCATION=" + std::to_string(i * 10) + ",0,0\n";
    }
    Load("[CurrentMission]\nTHISMISSION=M\nTEAMS=T\n[M]\nT=Team\n[Team]\nTYPE=1\nSTARTNPCS=" + npcs + "\n" + sections);
    EXPECT_EQ(Sent<CreateCmdMessage>().size(), 50u);
    EXPECT_EQ(Context().controller.pendingNpcs, 50);
    // The fifty places lie 10 apart, from 10 to 500, and each gave back the one node it took.
    EXPECT_EQ(game_.DeletedCount(), 50);
    // The game's call for a flush waits in the queue; its turn lets the game flush.
    EXPECT_TRUE(Context().controller.Tick());
    EXPECT_EQ(Sent<DeleteNodesCmdMessage>().size(), 1u);
}

} // namespace
