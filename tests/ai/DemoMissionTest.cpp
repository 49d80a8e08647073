// The demo's mission files (data/) on the demo level's nets as the game's grid builder makes them:
// the mission start creates the squad, orders its spawns and gives the squad mates their escort;
// the placements make them report in, and a late NPC arrives after its delay.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/MissionFiles.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The game's ids of the placed troops: this plus the order of their spawn orders.
constexpr std::int32_t FirstObject = 100;

class DemoMission : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        for (const char* file : {"AI.ini", "Objects.ini", "Demo.KAI", "AI.rsp"})
            std::filesystem::copy_file(std::filesystem::path(KIV_DATA) / file, cwd_.Dir().Path() / file);
    }
    void Start()
    {
        context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
        game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
        context_->receiver.Receive(MakeAiMessage<MissionStartMessage>(game_.Clock(), "Demo.lev"));
        while (context_->controller.Tick()) { }
    }
    std::vector<const CreateCmdMessage*> Spawns() const
    {
        std::vector<const CreateCmdMessage*> spawns;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == CreateCmdMessage::Type)
                spawns.push_back(static_cast<const CreateCmdMessage*>(&message));
        });
        return spawns;
    }
    // The game places each ordered troop where it was ordered and tells the AI.
    void PlaceAll()
    {
        std::int32_t object = FirstObject;
        for (const CreateCmdMessage* spawn : Spawns()) {
            FakeGame::Troop troop;
            troop.kind = TroopObjInfo::Kind;
            troop.room = spawn->placement.room;
            troop.position = spawn->placement.Translation();
            troop.weaponRange = 60.7f;
            game_.AddTroop(object, troop);
            ObjInfoPtr info(FakeGame::Table().getCharacterInfo(game_.Owner(), object));
            context_->receiver.Receive(
                MakeAiMessage<CreateMessage>(game_.Clock(), spawn->npcId, object, std::move(info)));
            ++object;
            while (context_->controller.Tick()) { }
        }
    }

    WorkingDirectory cwd_;
    DemoNets nets_{cwd_.Dir().Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_;
};

TEST_F(DemoMission, TheSquadIsOrderedInAndGetsItsEscort)
{
    Start();
    AIContext& context = *context_;
    const auto walk = context.registry.Walk();
    // The squad, then the office's guards; their reinforcement Golf is ordered in later.
    ASSERT_EQ(walk.size(), 7u);
    const char* names[] = {"Lead", "Alpha", "Bravo", "Charlie", "Echo", "Foxtrot"};
    const Vertex3 places[] = {{28, 15, 0}, {21, 8, 0}, {28, 8, 0}, {35, 8, 0}, {90, 8, 0}, {90, 22, 0}};
    const auto spawns = Spawns();
    ASSERT_EQ(spawns.size(), 6u);
    for (std::size_t i = 0; i < spawns.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(walk[i].first, FirstMissionNpcId + static_cast<std::int32_t>(i));
        EXPECT_EQ(walk[i].second->sectionName, names[i]);
        const CreateCmdMessage& spawn = *spawns[i];
        EXPECT_EQ(spawn.npcId, walk[i].first);
        EXPECT_EQ(spawn.insertionFlags, i == 0 ? 64 : 16);
        EXPECT_EQ(spawn.placement.room, i < 4 ? 1 : 3);
        const Vertex3 at = spawn.placement.Translation();
        // Snapped to a node of the room's grid within the 5 by 5 box round the place.
        EXPECT_LE(std::fabs(at.x - places[i].x), 2.5f) << at;
        EXPECT_LE(std::fabs(at.y - places[i].y), 2.5f) << at;
        EXPECT_EQ(spawn.rosterName, walk[i].second->callsign);
    }
    EXPECT_EQ(walk[6].second->sectionName, "Golf");
    EXPECT_EQ(context.controller.pendingNpcs, 6);
    EXPECT_TRUE(context.controller.acknowledgements);
    EXPECT_EQ(context.receiver.outsideRoom, 1);

    // The three squad mates escort the lead's object 901.
    const std::int32_t escort = walk[1].second->goal;
    ASSERT_NE(escort, 0);
    EXPECT_EQ(walk[0].second->goal, 0);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(walk[i].second->goal, escort);
        EXPECT_EQ(walk[i].second->task, 0);
    }
    ASSERT_NE(context.goals.Find(escort), nullptr);
    EXPECT_EQ(context.goals.Find(escort)->code, 205);
    bool targetsLead = false;
    for (const auto& [key, task] : context.tasks.All())
        targetsLead = targetsLead || (key.first == escort && task->GetParam(0) == 901);
    EXPECT_TRUE(targetsLead);
    // The squad's objective on the lead and the guards' hold of the office.
    ASSERT_EQ(context.objectives.Size(), 2u);
    EXPECT_EQ(context.objectives.All()[1]->parameters[0], 901);
}

TEST_F(DemoMission, PlacedSquadMatesReportInAndTheLateOneArrivesAfterItsDelay)
{
    // Golf, the guards' reinforcement, is ten seconds late.
    game_.SetClock(5000);
    Start();
    ASSERT_EQ(Spawns().size(), 6u);
    PlaceAll();
    AIContext& context = *context_;
    EXPECT_EQ(context.controller.pendingNpcs, 0);

    std::vector<std::string> shown;
    game_.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == TalkCmdMessage::Type)
            shown.push_back(static_cast<const TalkCmdMessage&>(message).displayText);
    });
    EXPECT_EQ(shown,
              (std::vector<std::string>{"  Alpha says", "In position.", "  Bravo says", "In position.",
                                        "  Charlie says", "In position."}));
    const NpcRecord& alpha = *context.registry.Find(FirstObject + 1);
    EXPECT_EQ(alpha.rangeValue, 60);
    ASSERT_EQ(alpha.weapons.size(), 1u);
    EXPECT_EQ(alpha.weapons[0].range, 60);
    EXPECT_EQ(alpha.lastReported, alpha.position);

    // The late one: 10000 ms after the last placement and up to a tenth more.
    game_.AdvanceClock(9999);
    EXPECT_EQ(Spawns().size(), 6u);
    game_.AdvanceClock(1001);
    const auto spawns = Spawns();
    ASSERT_EQ(spawns.size(), 7u);
    EXPECT_EQ(spawns[6]->npcId, FirstMissionNpcId + 6);
    EXPECT_EQ(spawns[6]->firstName, "soldier.kof");
    EXPECT_EQ(spawns[6]->insertionFlags, 16);
    EXPECT_EQ(spawns[6]->placement.room, 3);
}

TEST_F(DemoMission, ThePlanPutsTheSquadOnEscortAndTheGuardsOnPatrol)
{
    // Two guards of the other side hold the office (room 3).
    Start();
    AIContext& context = *context_;
    std::vector<std::pair<std::int32_t, Routine>> ran;
    for (std::size_t i = 0; i < RoutineCount; ++i) {
        context.controller.SetRoutine(static_cast<Routine>(i), [&ran, i](NpcRecord& npc, GoalRecord&, TaskRecord&) {
            ran.emplace_back(npc.characterId, static_cast<Routine>(i));
        });
    }
    // The last placement plans the mission.
    PlaceAll();
    ASSERT_EQ(context.controller.pendingNpcs, 0);

    std::map<std::string, const NpcRecord*> byName;
    for (const auto& [id, npc] : context.registry.Walk())
        byName[npc->nickname] = npc;
    // Golf, still waiting for its time to come in, keeps its record.
    ASSERT_EQ(byName.size(), 7u);
    const GoalRecord* escort = context.goals.Find(byName["Alpha"]->goal);
    const GoalRecord* defend = context.goals.Find(byName["Echo"]->goal);
    ASSERT_TRUE(escort && defend);
    EXPECT_EQ(escort->code, CodeOf(NpcGoal::Escort));
    EXPECT_EQ(defend->code, CodeOf(NpcGoal::Defend));
    std::vector<std::pair<std::int32_t, Routine>> expected;
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Echo", "Foxtrot"}) {
        SCOPED_TRACE(name);
        const NpcRecord& npc = *byName[name];
        const bool guard = npc.teamId == 100;
        EXPECT_EQ(npc.goal, guard ? defend->id : escort->id);
        EXPECT_EQ(npc.task, CodeOf(guard ? NpcTask::Patrol : NpcTask::Escort));
        EXPECT_NE(npc.taskList.Find(npc.goal, npc.task), nullptr);
        expected.emplace_back(npc.characterId, guard ? Routine::Patrol : Routine::Escort);
    }
    // The lead, the player's, has no goal and runs nothing; the others run their task's behaviour once.
    EXPECT_EQ(byName["Lead"]->goal, 0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ran, expected);
}

} // namespace
