// The AI's own data files read into a context over the fake game, each in a scratch working
// directory: the token lists, "AI.ini", mission files (.KAI) with their records, "AI.rsp" and the
// lines a mission adds.
#include "ai/runtime/MissionFiles.h"
#include "ai/AIContext.h"
#include "ai/runtime/AiTokens.h"
#include "ai/runtime/CannedResponses.h"
#include "core/KivError.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A context made in a scratch working directory that holds the files the test writes.
class AiFiles : public ::testing::Test {
public:
    void Write(const std::string& name, const std::string& text) { cwd_.Dir().Write(name, text); }
    AIContext& Make()
    {
        // Making a context already reads "AI.rsp", so a test of the responses has to write that
        // file first. An earlier context lives until the new one is complete, unless the test
        // resets it beforehand.
        context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
        return *context_;
    }
    // The mission file's text as Test.KAI, loaded.
    void Load(const std::string& text)
    {
        // Needs a context from Make. It calls the loader directly, without a mission start message
        // or a tick, so errors reach the caller and no thread is involved.
        Write("Test.KAI", text);
        context_->controller.missionName = "Test.KAI";
        context_->controller.LoadMission();
    }
    std::vector<std::int32_t> Ids() const
    {
        // Keeps the order of the registry's walk, so a comparison covers the order as well as the
        // ids.
        std::vector<std::int32_t> ids;
        for (const auto& [id, npc] : context_->registry.Walk())
            ids.push_back(id);
        return ids;
    }
    // The pointers lead into messages that the fake game owns, so they are for use while it keeps
    // them.
    std::vector<const CreateCmdMessage*> Spawns() const
    {
        std::vector<const CreateCmdMessage*> spawns;
        std::size_t index = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            // The index has to go up for each message, whatever its type, because sentFrom_ counts
            // all sent messages. That is why the increment stands before the type check in the
            // condition.
            if (index++ >= sentFrom_ && message.GetType() == CreateCmdMessage::Type)
                spawns.push_back(static_cast<const CreateCmdMessage*>(&message));
        });
        return spawns;
    }

protected:
    // The working directory comes first so that it is destroyed last, after the context that reads
    // files from it. The game likewise outlives the context made from it.
    WorkingDirectory cwd_;
    FakeGame game_;
    std::unique_ptr<AIContext> context_;
    // Messages sent before this one belong to an earlier case.
    std::size_t sentFrom_ = 0;
};

TEST(AiTokens, SplitAtCommasOnlyAndCutAtFiftyCharacters)
{
    // Exactly as long as a token may be, so one more character goes over the limit.
    const std::string fifty(50, 'a');
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // An empty text gives no token, but a comma at either end gives an empty one, and blanks are
    // kept. After 50 characters the token is closed and the next character is swallowed. If that
    // is a comma nothing is missed; if it is a letter it is gone, as the b in the rows below.
    const Case cases[] = {
        {"", {}},
        {"7", {"7"}},
        {"1,2,3", {"1", "2", "3"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"1, 2\t", {"1", " 2\t"}},
        {fifty, {fifty}},
        // The 51st character is lost; the end still gives its (empty) last token.
        {fifty + "b", {fifty, ""}},
        {fifty + "bcdefghijk", {fifty, "cdefghijk"}},
        {fifty + ",c", {fifty, "c"}},
    };
    for (const Case& c : cases) {
        // Starts with an entry to show that the tokens are appended and that what was in the list
        // stays.
        TokenList list{"kept"};
        SplitTokens(c.text, list);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(list, expected) << c.text;
    }
}

TEST(AiTokens, NumbersFromTokensConsumeTheList)
{
    struct Case {
        TokenList tokens;
        std::int32_t count;
        std::vector<std::int32_t> values;
    };
    // The count alone sets the size of the result: missing tokens give 0 and surplus ones are
    // ignored, while a count of 0 or less gives nothing. A number may follow a blank and ends at
    // the first other character, so 12abc is 12 and x is 0. Values too large for 32 bits stop at
    // the nearest limit.
    const Case cases[] = {
        {{"5", " 6", "x"}, 4, {5, 6, 0, 0}},
        {{"5", " 6", "x"}, 2, {5, 6}},
        {{"+7", "-8", "12abc", ""}, 4, {7, -8, 12, 0}},
        {{"99999999999", "-99999999999", "2147483648"}, 3, {2147483647, -2147483647 - 1, 2147483647}},
        {{"1"}, 0, {}},
        {{"1"}, -3, {}},
    };
    for (const Case& c : cases) {
        // A copy, because the call empties its list and the original is still needed for the
        // failure text.
        TokenList list = c.tokens;
        EXPECT_EQ(TokensToInts(list, c.count), c.values) << ::testing::PrintToString(c.tokens);
        // The list is emptied even if the count asked for fewer numbers than it held, so no
        // leftover token reaches the next use.
        EXPECT_TRUE(list.empty());
    }
}

TEST(AiTokens, CutExtensionKeepsTheBareName)
{
    // A backslash, a slash and a colon all end the directory part, and only the last dot after it
    // counts, so c.d.lev gives c.d. A name without an extension gives an empty string and not the
    // name itself; a dot in a directory, as in x.y, does not help.
    const std::pair<const char*, const char*> cases[] = {
        {"levels\\alpha.lev", "alpha"}, {"c:beta.lev", "beta"}, {"Demo.lev", "Demo"},  {"noext", ""},
        {"a/b/c.d.lev", "c.d"},         {"x.y\\plain", ""},     {"d:\\m\\e.LEV", "e"},
    };
    for (const auto& [name, cut] : cases)
        EXPECT_EQ(CutExtension(name), cut) << name;
}

TEST_F(AiFiles, AiIniSetsTheThresholdsAndSwitchesOverwatchOffForGood)
{
    struct Case {
        const char* text;
        std::int32_t berserk;
        std::int32_t panic;
        bool overwatch;
    };
    // A key that is missing gives its threshold the default, 5 or 85, even after an earlier read
    // had set 7 and 70. A value that is no number gives 0 and not the default. For overwatch only
    // a zero has an effect, so 2 counts as allowed.
    const Case cases[] = {
        {"[Morale]\r\nBERSERKTHRESHHOLD=7\r\nPANICTHRESHHOLD=70\r\n[General]\r\nALLOWOVERWATCH=1\r\n", 7, 70, true},
        {"[General]\nALLOWOVERWATCH=2\n", 5, 85, true},
        {"[Morale]\nBERSERKTHRESHHOLD=x\n", 0, 85, true},
        {"[General]\nALLOWOVERWATCH= 0\n", 5, 85, false},
        // Off stays off.
        {"[General]\nALLOWOVERWATCH=1\n", 5, 85, false},
    };
    // One context for all rows, since the last row depends on the switch-off in the row before it.
    // The rows can't be reordered freely.
    AIContext& context = Make();
    for (const Case& c : cases) {
        Write("AI.ini", c.text);
        context.controller.ReadSettings();
        EXPECT_EQ(context.controller.berserkThreshold, c.berserk) << c.text;
        EXPECT_EQ(context.controller.panicThreshold, c.panic) << c.text;
        EXPECT_EQ(context.receiver.allowOverwatch, c.overwatch) << c.text;
    }
}

TEST_F(AiFiles, MissingFilesNameThemselves)
{
    AIContext& context = Make();
    // A value that is neither the default nor in a file, to show that a failed read changes
    // nothing.
    context.controller.berserkThreshold = 9;
    EXPECT_EQ(KivErrorText([&] { context.controller.ReadSettings(); }), "Can't open file for input: AI.ini");
    // The file is opened before the defaults are set, so the old threshold survives the error.
    EXPECT_EQ(context.controller.berserkThreshold, 9);
    context.controller.missionName = "Gone.KAI";
    EXPECT_EQ(KivErrorText([&] { context.controller.LoadMission(); }), "Couldn't load AI file 'Gone.KAI'.");
    // With NPCs to place, the spawn orders need "Objects.ini"; the records stay.
    game_.Room(1);
    // The team and its NPC are read first and the spawn orders come after that, which is where the
    // missing file stops the load.
    EXPECT_EQ(KivErrorText([&] {
                  Load("[CurrentMission]\nTHISMISSION=M\nTEAMS=T\n[M]\nT=Team\n[Team]\nTYPE=1\nSTARTNPCS=A\n"
                       "[A]\nROOM=1\nLOCATION=1,2,0\n");
              }),
              "Can't open file for input: Objects.ini");
    // The load is not undone: the record read before the error stays in the registry.
    EXPECT_EQ(context.registry.Size(), 1u);
    // The error comes before the first order, so the game is not told of the NPC.
    EXPECT_EQ(game_.SentCount(), 0u);
}

// A mission of one goal team whose NPC sections follow; each NPC of room 1 at a placeable point.
std::string OneTeam(const std::string& npcs, const std::string& team = "", const std::string& more = "")
{
    // The text in team follows directly on STARTNPCS and so begins inside [Team]. A caller can add
    // keys of the team there before opening sections of its own, such as the NPCs named in the
    // list.
    return "[CurrentMission]\nTHISMISSION=M\nTEAMS=T\n" + more +
        "[M]\nT=Team\n[Team]\nTYPE=1\nTEAMID=50\nSTARTNPCS=" + npcs + "\n" + team;
}

// Each row loads one mission file into a new context and looks at the result. The game is shared
// between the rows, so spawns are counted from where the row began.
TEST_F(AiFiles, MissionFilesFillTheContext)
{
    struct Case {
        const char* name;
        std::string text;
        std::function<void(AiFiles&, AIContext&)> check;
    };
    // B asks for room 9, which has no net, so it gets no record. E and F are listed as
    // reinforcements instead of starting NPCs, and still take their ids in the same run.
    const std::string twoTeams =
        "[CurrentMission]\nTHISMISSION=M\nTEAMS=T1,T2\n[M]\nT1=Red\nT2=Blue\n"
        "[Red]\nTYPE=1\nSTARTNPCS=A,B,C\n[Blue]\nTYPE=14\nSTARTNPCS=D\nREINFORCEMENTS=E,F\n"
        "[A]\nROOM=1\nLOCATION=1,1,0\n[B]\nROOM=9\nLOCATION=1,1,0\n[C]\nROOM=1\nLOCATION=2,1,0\n"
        "[D]\nROOM=1\nLOCATION=3,1,0\n[E]\nROOM=1\nLOCATION=4,1,0\n[F]\nROOM=1\n"
        "LOCATION=5,1,0\n";
    const Case cases[] = {
        {"an empty mission name reads acknowledgements only",
         "[Speech]\nACKNOWLEDGEMENTS=T\n[CurrentMission]\nSEED=7\nOUTSIDEROOM=4\nTEAMS=T\n",
         [](AiFiles&, AIContext& c) {
             // The file has no THISMISSION. Speech settings are read before that matters, while
             // the seed, the outside room and the teams are not read, which leaves the outside
             // room at 0.
             EXPECT_TRUE(c.controller.acknowledgements);
             EXPECT_EQ(c.receiver.outsideRoom, 0);
             EXPECT_EQ(c.registry.Size(), 0u);
         }},
        {"yes is no true word", "[Speech]\nACKNOWLEDGEMENTS=yes\n",
         [](AiFiles&, AIContext& c) { EXPECT_FALSE(c.controller.acknowledgements); }},
        {"a seed keeps its low 16 bits", "[CurrentMission]\nTHISMISSION=M\nSEED=70000\nOUTSIDEROOM=4\n",
         [](AiFiles&, AIContext& c) {
             // 70000 - 65536 = 4464.
             EXPECT_EQ(c.RandomState(), 4464);
             EXPECT_EQ(c.receiver.outsideRoom, 4);
         }},
        {"seed 0 takes the clock", "[CurrentMission]\nTHISMISSION=M\nSEED=0\n",
         [](AiFiles&, AIContext& c) { EXPECT_EQ(c.RandomState(), 70001 % 65535); }},
        {"ids run over both teams in listing order, placed or not", twoTeams,
         [](AiFiles& f, AIContext& c) {
             // A to F take offsets 0 to 5. B is left out, but its number 1 is used up and not
             // given to C, so the ids of the others don't depend on whether it could be placed.
             EXPECT_EQ(f.Ids(),
                       (std::vector<std::int32_t>{FirstMissionNpcId, FirstMissionNpcId + 2, FirstMissionNpcId + 3,
                                                  FirstMissionNpcId + 4, FirstMissionNpcId + 5}));
             // The team's name is the key from the TEAMS list, T2, and not the section Blue that
             // it points to.
             EXPECT_EQ(c.registry.Find(FirstMissionNpcId + 3)->teamName, "T2");
             // One for each record, reinforcements included.
             EXPECT_EQ(f.Spawns().size(), 5u);
         }},
        {"npc keys",
         OneTeam("N",
                 "[N]\nROOM=1\nLOCATION=3,4,0\nCONTROL=2\nTARGETID=77\nSEED=70000\nCALLSIGN=n1\n"
                 "NICKNAME=Nick\nSOUNDNICK=nick.wav\nRANK=Sgt\nCLASSID=259\nTEAMID=50\nSQUADID=2\n"
                 "SQUADNAME=sq\nFIRETEAMID=3\nGOALID=12\nTASKID=5\nLEADERSHIP=9\nKIVOBJECT=Soldier\n"),
         [](AiFiles&, AIContext& c) {
             const NpcRecord& n = *c.registry.Find(FirstMissionNpcId);
             EXPECT_EQ(n.sectionName, "N");
             EXPECT_EQ(n.position, (Vertex3{3, 4, 0}));
             EXPECT_EQ(n.room, 1);
             EXPECT_EQ(n.startRoom, 1);
             EXPECT_EQ(n.control, 2);
             EXPECT_EQ(n.objectNumber, 77);
             // Cut to 16 bits like the mission's seed: 70000 becomes 4464.
             EXPECT_EQ(n.seed, 4464);
             // Joined so that one check covers four fields; a swap of two would change the text.
             EXPECT_EQ(n.callsign + n.nickname + n.soundNickname + n.rank, "n1Nicknick.wavSgt");
             // CLASSID=259 keeps its low byte: 259 - 256 = 3.
             EXPECT_EQ(n.classId, 3);
             EXPECT_EQ(n.teamId, 50);
             EXPECT_EQ(n.teamName, "T");
             EXPECT_EQ(n.squadId, 2);
             EXPECT_EQ(n.squadName, "sq");
             EXPECT_EQ(n.fireTeamId, 3);
             EXPECT_EQ(n.goal, 12);
             EXPECT_EQ(n.task, 5);
             EXPECT_EQ(n.leadership, 9);
             // The section gives neither observation nor health, so this 80 and the 99 below are
             // the defaults.
             EXPECT_EQ(n.observation, 80);
             EXPECT_EQ(n.health, 99);
             EXPECT_EQ(n.objectName, "Soldier");
             // No weapon is named in the section either. An NPC that is not captured gets this one
             // by default.
             ASSERT_EQ(n.weapons.size(), 1u);
             EXPECT_EQ(n.weapons[0].weaponId, 1);
             EXPECT_EQ(n.weapons[0].range, 32767);
             EXPECT_EQ(n.weapons[0].third, 100);
         }},
        {"late, captured and unplaced NPCs",
         OneTeam("Late,Huge,Caught,Nowhere,Object",
                 "[Late]\nROOM=1\nLOCATION=1,1,0\nETA=30\n[Huge]\nROOM=1\nLOCATION=2,1,0\nETA=3000000\n"
                 "[Caught]\nROOM=1\nLOCATION=3,1,0\nCAPTURED=1\n[Nowhere]\nROOM=1\n[Object]\nROOM=1\n"
                 "LOCATION=5,1,0\nCLASSID=20\n"),
         [](AiFiles& f, AIContext& c) {
             const NpcRecord& late = *c.registry.Find(FirstMissionNpcId);
             // ETA is in seconds and the wake time in thousandths, so 30 becomes 30000. Until then
             // the NPC is marked as not in the game.
             EXPECT_EQ(late.wakeTime, 30000);
             EXPECT_NE(late.flags & kFlagNotInGame, 0u);
             // 3000000 * 1000 would not fit in 32 bits. It stops at the largest value, because a
             // wrapped negative time would already lie in the past.
             EXPECT_EQ(c.registry.Find(FirstMissionNpcId + 1)->wakeTime, std::numeric_limits<std::int32_t>::max());
             const NpcRecord& caught = *c.registry.Find(FirstMissionNpcId + 2);
             EXPECT_NE(caught.flags & kFlagCaptured, 0u);
             // A captured NPC doesn't get the default weapon that the row above shows.
             EXPECT_TRUE(caught.weapons.empty());
             // Without a LOCATION the NPC still has a record, at the origin, but it is not
             // spawned.
             EXPECT_EQ(c.registry.Find(FirstMissionNpcId + 3)->position, (Vertex3{0, 0, 0}));
             // Only the captured one is spawned.
             ASSERT_EQ(f.Spawns().size(), 1u);
             EXPECT_EQ(f.Spawns()[0]->npcId, FirstMissionNpcId + 2);
             EXPECT_EQ(c.controller.pendingNpcs, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old context goes before the next one is made, so two of them never share the game.
        context_.reset();
        // The row with seed 0 works from this clock: 70001 % 65535 = 4466. The divisor is 65535
        // and not 65536, so this is a remainder and not a cut to 16 bits.
        game_.SetClock(70001);
        // Spawning needs this file, as MissingFilesNameThemselves shows, so it must exist before
        // the load.
        Write("Objects.ini", "[Objects]\nSoldier=soldier.kof\n");
        game_.Room(1);
        // The fake game keeps the messages of earlier rows, so Spawns has to skip them.
        sentFrom_ = game_.SentCount();
        AIContext& context = Make();
        Load(c.text);
        c.check(*this, context);
    }
}

TEST_F(AiFiles, GoalsTasksRoutesAndLocationsFillTheirSlots)
{
    AIContext& context = Make();
    // The lists are longer or shorter than their counts say, in order to reach the limits. G1
    // gives nine targets, nine rooms and two patrol points; G3 gives 18 route values for a count
    // of nine points; G3 and G4 have negative counts.
    Load("[CurrentMission]\nTHISMISSION=M\nLOCATIONS=L1,L2\nTEAMS=T,O\n[M]\nT=Goals\nO=Objs\n"
         "[L1]\nNAME=Gate\nROOM=3\nAREA=10,20,0,0,0,5\n[L2]\nNAME=Hill\nROOM=2\nLOCATION=4,5,6\n"
         "[Goals]\nTYPE=1\nTEAMID=50\nMISSIONOBJECTIVES=G1,G2\nSTARTAREAS=G3\nENTERAREAS=G4\n"
         "[G1]\nTYPE=458\nOBJECTIVEID=1\nROOM=4,5,6,7,8,9,10,11,12\nPRIORITY=3\nLINKEDTO=2\nGOALID=11\n"
         "NEWTEAM=2\nNEWSQUAD=0\nTARGETS=9\nTARGETIDS=1,2,3,4,5,6,7,8,9\nPATROLPTS=2\nROUTE=1,2,3,4,5,6\n"
         "[G2]\nTYPE=201\nOBJECTIVEID=2\nNEWTEAM=3\nNEWSQUAD=4\nTARGETS=2\nTARGETIDS=8,9\n"
         "[G3]\nTYPE=212\nOBJECTIVEID=3\nAREA=1,2,3,4,5,6\nTARGETS=-4\nTARGETIDS=7\nPATROLPTS=9\n"
         "ROUTE=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\n"
         "[G4]\nTYPE=216\nOBJECTIVEID=4\nPATROLPTS=-1\n"
         "[Objs]\nTYPE=14\nTEAMID=100\nMISSIONOBJECTIVES=Ob\n"
         "[Ob]\nOBJECTIVEID=5\nTYPE=201\nGOALID=40\nLINKEDTO=41\nTASKS=Say,Go\n"
         "[Say]\nOBJECTIVEID=6\nACTION=NPC_TASK_ORDER\nMESSAGE=Hold the gate.\nSOUNDFILE=hold.wav\n"
         "ACTIONPARAM=NPC_TASK_PATROL\nCOMPLETION=NPC_ARRIVED\nHPC=1\nNOTIFY=2\nTASKTRIGGER=3\n"
         "[Go]\nOBJECTIVEID=7\nACTION=NPC_TASK_PATROL\nACTIONPARAM=NPC_TASK_ESCORT\nCOUNT=4\nROOM=2\n"
         "TARGETS=1\nTARGETIDS=33\n");

    std::int32_t room = 0;
    Vertex3 at;
    ASSERT_TRUE(context.locations.FindByName("Gate", room, at));
    EXPECT_EQ(room, 3);
    EXPECT_EQ(at, (Vertex3{3, 1e8f, 1e8f}));
    // AREA holds two corners, (10,20,0) and (0,0,5). They are sorted axis by axis into a lowest
    // and a highest corner, so a file may name them in either order.
    EXPECT_TRUE(context.locations.All()[0]->area.Equals(BBox({0, 0, 0}, {10, 20, 5})));
    ASSERT_TRUE(context.locations.FindByName("Hill", room, at));
    EXPECT_EQ(at, (Vertex3{4, 5, 6}));
    // Names are matched by case.
    EXPECT_FALSE(context.locations.FindByName("hill", room, at));

    using Slots = std::array<std::int32_t, 15>;
    // One record as the loader should leave it. Slots that a row doesn't list are zero, so the
    // short rows also check that the rest was left empty.
    struct Expected {
        std::uint8_t id, team, kind;
        std::int32_t code, room, rank, linked, goal;
        Slots slots;
    };
    // Kind 4 is a goal, 7 its route and 8 a task. TYPE=458 keeps its low byte, 202. Of nine
    // targets six are read. ROOM gives 4 as the room and also fills the last eight slots with 4 to
    // 11, so 12 is dropped. A route takes three slots a point, at most 5 * 3 = 15, and has the
    // objective's id as its goal. A task takes its goal, 40, from the objective that lists it.
    const Expected expected[] = {
        // A goal whose new team lacks its squad reads targets (six at most) and its route.
        {1, 50, 4, 202, 4, 3, 2, 11, {1, 2, 3, 4, 5, 6, 0, 4, 5, 6, 7, 8, 9, 10, 11}},
        {1, 50, 7, 202, 4, 0, 0, 1, {1, 2, 3, 4, 5, 6}},
        {2, 50, 4, 201, 0, 0, 0, 0, {3, 4}},
        // Negative targets read none; patrol points stop at five.
        {3, 50, 4, 212, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6}},
        {3, 50, 7, 212, 0, 0, 0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, 50, 4, 216, 0, 0, 0, 0, {}},
        {5, 100, 4, 201, 0, 0, 41, 40, {}},
        {6, 100, 8, 32, 0, 0, 0, 40, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1000, 3, 6, 1, 1}},
        {7, 100, 8, 19, 2, 0, 0, 40, {33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 4, 0}},
    };
    // The order counts: a route follows directly on its goal, and tasks follow the objective that
    // lists them.
    const auto& records = context.objectives.All();
    // Has to stop the test on a difference, because the loop indexes both lists together. It also
    // shows that G2 and G4 gave no route.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const MissionObjective& r = *records[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r.objectiveId, e.id);
        EXPECT_EQ(r.team, e.team);
        EXPECT_EQ(r.kind, e.kind);
        EXPECT_EQ(r.code, e.code);
        EXPECT_EQ(r.room, e.room);
        EXPECT_EQ(r.rank, e.rank);
        EXPECT_EQ(r.linkedTo, e.linked);
        EXPECT_EQ(r.goalId, e.goal);
        // In the first task slot 10 holds 1000, the number its MESSAGE was stored under, where the
        // second has 24 from ACTIONPARAM. Slot 13 is COUNT, which is 1 if the file gives none. The
        // 6 in slot 12 is from COMPLETION.
        EXPECT_EQ(r.parameters, e.slots);
    }
    // One MESSAGE serves as both the shown and the spoken text. Its sound file goes under the same
    // number, so the single number in the task finds all three.
    EXPECT_EQ(context.Keywords(KeywordTableId::DisplayResponses).Lookup(1000), "Hold the gate.");
    EXPECT_EQ(context.Keywords(KeywordTableId::SpokenResponses).Lookup(1000), "Hold the gate.");
    EXPECT_EQ(context.Keywords(KeywordTableId::SoundResponses).Lookup(1000), "hold.wav");
}

TEST_F(AiFiles, ARepeatedLoadFreesTheRecordsTheRegistryRefuses)
{
    AIContext& context = Make();
    Write("Objects.ini", "[Objects]\n");
    game_.Room(1);
    const std::string text = OneTeam("A", "[A]\nROOM=1\nLOCATION=1,1,0\nNICKNAME=First\n");
    Load(text);
    // Loaded again without a reset in between. The ids start over from FirstMissionNpcId, so the
    // new record meets one that is already there, and the registry keeps the one it has.
    Load(text + "NICKNAME=Second\n");
    ASSERT_EQ(context.registry.Size(), 1u);
    EXPECT_EQ(context.registry.Find(FirstMissionNpcId)->nickname, "First");
}

TEST_F(AiFiles, ResponseFilesFillTheTables)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::int32_t, const char*>> display, spoken, sound, speakers;
    };
    // R2 and R3 share number 20, and R4 has number 0. R5 has no texts at all, and R2 has a sound
    // key without a value. AFFIMATIVES is the spelling the reader looks for: R2 is listed nowhere
    // else, and its text is expected below.
    const std::string responses =
        "[CannedResponses]\nHUHRESPONSES=R1\nAFFIMATIVES=R2,R3\nHPCEXCUSEME=R4\n"
        "HPCOVERWATCH=R5\nHPCANNOUNCEMENTS=R6\n[Controls]\nPAUSELIST=R7\n"
        "[R1]\nRESPONSEID=1\nDISPLAYRESPONSE=Huh?\nSPOKENRESPONSE=huh\nSOUNDRESPONSE=huh.wav\n"
        "[R2]\nRESPONSEID=20\nDISPLAYRESPONSE=Yes\nSOUNDRESPONSE=\n"
        "[R3]\nRESPONSEID=20\nDISPLAYRESPONSE=Again\n[R4]\nRESPONSEID=0\n"
        "DISPLAYRESPONSE=Never\n[R5]\nRESPONSEID=5\n[R6]\nRESPONSEID=6\nSPOKENRESPONSE=six\n"
        "[R7]\nRESPONSEID=7\nDISPLAYRESPONSE=Paused\n";
    // Without a speaker list none of the responses is read. With one, the first entry for a number
    // wins, so 20 is Yes and speaker 3 is Radio, and entries numbered 0 or without a number are
    // left out. Missing texts are stored as empty ones, but an empty sound is not stored, which
    // leaves a single sound.
    const Case cases[] = {
        {"no speakers, no responses", responses, {}, {}, {}, {}},
        {"speakers and responses",
         "[Speakers]\nSPEAKERLIST=S1,S0,S3,S4\n[S1]\nSPEAKERSTRING=Squad\nSPEAKERID=1\n[S0]\nSPEAKERSTRING=None\n"
         "[S3]\nSPEAKERSTRING=Radio\nSPEAKERID=3\n[S4]\nSPEAKERSTRING=Again\nSPEAKERID=3\n" +
             responses,
         {{1, "Huh?"}, {5, ""}, {6, ""}, {7, "Paused"}, {20, "Yes"}},
         {{1, "huh"}, {5, ""}, {6, "six"}, {7, ""}, {20, ""}},
         {{1, "huh.wav"}},
         {{1, "Squad"}, {3, "Radio"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before Make, because the tables are filled while the context is being made.
        Write("AI.rsp", c.text);
        AIContext& context = Make();
        const auto table = [&](KeywordTableId id, const std::vector<std::pair<std::int32_t, const char*>>& rows) {
            const KeywordTable& t = context.Keywords(id);
            // The size catches entries that should have been refused, which the lookups below
            // would not notice.
            EXPECT_EQ(t.Size(), rows.size());
            for (const auto& [number, text] : rows)
                EXPECT_EQ(t.Lookup(number), text) << number;
        };
        table(KeywordTableId::DisplayResponses, c.display);
        table(KeywordTableId::SpokenResponses, c.spoken);
        table(KeywordTableId::SoundResponses, c.sound);
        table(KeywordTableId::Speakers, c.speakers);
    }
}

TEST_F(AiFiles, MissionLinesTakeTheFirstFreeNumberFromAThousand)
{
    AIContext& context = Make();
    KeywordTable& display = context.Keywords(KeywordTableId::DisplayResponses);
    display.Insert(5, "five");
    // Leaves a gap at 1000 and blocks the number after it. The 5 lies below the range and plays no
    // part.
    display.Insert(1001, "taken");
    EXPECT_EQ(AddTextResponse(context, "a"), 1000);
    // 1001 is in use and is passed over, so the text already there is kept.
    EXPECT_EQ(AddTextResponse(context, "b"), 1002);
    EXPECT_EQ(AddTextResponse(context, "c"), 1003);
    EXPECT_EQ(context.Keywords(KeywordTableId::SpokenResponses).Lookup(1003), "c");
    // The sound takes the number that the text was given, instead of looking for a free one
    // itself.
    AddSoundResponse(context, 1003, "c.wav");
    EXPECT_EQ(context.Keywords(KeywordTableId::SoundResponses).Lookup(1003), "c.wav");
}

// The "data" lines of the log file, each without its time.
std::vector<std::string> DataLines(const std::filesystem::path& log)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(log));
    for (std::string line; std::getline(in, line);) {
        // " data " is six characters long, so the text begins six past the match.
        if (const std::size_t at = line.find(" data "); at != std::string::npos)
            lines.push_back(line.substr(at + 6));
    }
    return lines;
}

TEST_F(AiFiles, FaultsPlayGoesOnPastAreLoggedWithFileSectionKeyAndOutcome)
{
    // No "AI.rsp" when the context is made: its fault is the first line.
    const TempDir logDir;
    // The log lies in a directory of its own, apart from the working directory that the data files
    // are written to.
    const std::filesystem::path log = logDir.Path() / "ai.log";
    // The log's path is passed to Create because opening the log afterwards would miss the fault
    // found while the context is made.
    context_ = AIContext::Create(game_.Owner(), FakeGame::Table(), log.string());
    AIContext& context = *context_;
    EXPECT_EQ(DataLines(log), std::vector<std::string>{"AI.rsp can't be read: no response is read, so no NPC answers"});
    game_.Room(1);
    Write("Objects.ini", "[Objects]\nSoldier=Vance\n");
    // Lists of names of no section: one of the most characters read, one three past them, whose
    // last name is cut to "Ex".
    std::string names;
    // Each turn adds six characters, 510 in all. With "A" in front the list is 511 long, the most
    // that is read; with "AAAA" it is 514, so the last three characters are lost and Extra becomes
    // Ex.
    for (int i = 0; i < 85; ++i)
        names += ",Extra";
    const std::string fullList = "A" + names;
    const std::string longList = "AAAA" + names;

    struct Case {
        const char* name;
        std::function<void()> step;
        std::vector<std::string> lines;
    };
    // The rows run in order in one directory, and a file stays until a later row writes it again.
    // The good settings show that a section without keys is no fault, only a missing section is.
    const Case cases[] = {
        {"good settings", [&] { Write("AI.ini", "[Morale]\n[General]\n"), context.controller.ReadSettings(); }, {}},
        {"empty settings",
         [&] { Write("AI.ini", ""), context.controller.ReadSettings(); },
         {"AI.ini has no [Morale] section: BERSERKTHRESHHOLD 5 and PANICTHRESHHOLD 85",
          "AI.ini has no [General] section: ALLOWOVERWATCH stays as it was"}},
        {"a speaker list that holds no name",
         [&] { Write("AI.rsp", "[Speakers]\nSPEAKERLIST=\n"), LoadCannedResponses(context); },
         {"AI.rsp [Speakers] SPEAKERLIST is empty or missing: no response is read, so no NPC answers"}},
        {"no mission section",
         [&] { Load("[Speech]\nACKNOWLEDGEMENTS=T\n"); },
         {"Test.KAI [CurrentMission] THISMISSION is empty or missing: no team and no NPC is read"}},
        {"byte fields out of range keep their low byte",
         [&] {
             // 306 - 256 = 50, -1 becomes 255, and 300 - 256 = 44. OBSERVATION=255 is the highest
             // value that fits and so gives no line.
             Load(OneTeam("A", "[A]\nROOM=1\nLOCATION=1,1,0\nTEAMID=306\nSQUADID=-1\nHEALTH=300\nOBSERVATION=255\n"));
             const NpcRecord* npc = context.registry.Find(FirstMissionNpcId);
             ASSERT_NE(npc, nullptr);
             EXPECT_EQ(npc->teamId, 50);
             EXPECT_EQ(npc->squadId, 255);
             EXPECT_EQ(npc->health, 44);
         },
         {"Test.KAI [A] TEAMID=306 is outside 0..255: only its low byte is kept, 50",
          "Test.KAI [A] SQUADID=-1 is outside 0..255: only its low byte is kept, 255",
          "Test.KAI [A] HEALTH=300 is outside 0..255: only its low byte is kept, 44"}},
        {"a goal type above a byte",
         [&] { Load(OneTeam("", "MISSIONOBJECTIVES=G\n[G]\nTYPE=458\nOBJECTIVEID=1\n")); },
         {"Test.KAI [G] TYPE=458 is outside 0..255: only its low byte is kept, 202"}},
        {"an NPC on no net",
         [&] { Load(OneTeam("A", "[A]\nROOM=9\nLOCATION=1,1,0\n")); },
         {"Test.KAI [A] LOCATION=1,1,0 is on no navigation net of ROOM 9: the NPC is left out"}},
        {"a list of the most characters read", [&] { Load(OneTeam(fullList, "")); }, {}},
        {"a list past them",
         [&] {
             Load(OneTeam(longList, ""));
             // One name in front and 85 after it. Names without a section still get a record, and
             // so does the cut one.
             EXPECT_EQ(context.registry.Size(), 86u);
         },
         {"Test.KAI [Team] STARTNPCS: the value is 514 characters long, more than the 511 read; it is cut after "
          "\"Ex\""}},
        {"an object file without its section",
         [&] {
             // The key is there but no [Objects] stands above it, so it belongs to no section.
             Write("Objects.ini", "Soldier=Vance\n");
             Load(OneTeam("A", "[A]\nROOM=1\nLOCATION=1,1,0\n"));
         },
         {"Objects.ini has no [Objects] section: every late arrival's object is Unknown"}},
        {"a late arrival whose object has no key",
         [&] {
             // Puts back the section that the row before took away, so that only the key Tank is
             // missing.
             Write("Objects.ini", "[Objects]\nSoldier=Vance\n");
             Load(OneTeam("A", "[A]\nROOM=1\nLOCATION=1,1,0\nKIVOBJECT=Tank\nETA=5\n"));
             // The ETA keeps the NPC from being spawned by the load, so its spawn is asked for
             // here by id.
             LoadObjectsIni(context, FirstMissionNpcId);
             // Guards the call to back() below, which needs at least one spawn.
             ASSERT_FALSE(Spawns().empty());
             EXPECT_EQ(Spawns().back()->firstName, "Unknown");
         },
         {"Objects.ini [Objects] has no key Tank (the KIVOBJECT of A): its object is Unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The context is kept, because the log belongs to it and stays open. The reset clears the
        // records, so each load can use the same ids again.
        context.Reset();
        // Counted after the reset, so that only lines written by the step are compared.
        const std::size_t before = DataLines(log).size();
        c.step();
        const std::vector<std::string> lines = DataLines(log);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.lines);
    }
}

} // namespace
