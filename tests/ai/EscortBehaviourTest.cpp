// The escort behaviour over hand-built nets in the fake game: waiting beside a standing charge
// (and how near counts as beside), following a moving or far charge on a short leg, heading for
// the portal when the charge is in another room, losing a charge, and moving on to the follow-up
// goal when nobody is left to escort. Nodes placed for a step always go back to the game. On the
// demo mission, the squad follows the player from the hall into the corridor.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/MissionFiles.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/SpokenPhrase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace escort {

constexpr std::int32_t Goal = 300;
constexpr std::int32_t EscortId = 1;
constexpr std::int32_t ChargeId = 2;
constexpr std::int32_t ChargeObject = 70;
// Room 5 holds a 6 × 6 grid of nodes 10 apart, (0, 0) to (50, 50).
constexpr std::int32_t GridRoom = 5;

class EscortBehaviourTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        nets_.Grid(GridRoom, 6);
        // Nodes placed on the floor join their neighbours, so walking distances to them count.
        game_.SetFloors(GridRoom, {0.0f}, 10.0f);
        auto goal = std::make_unique<GoalRecord>();
        goal->id = Goal;
        goal->code = static_cast<std::uint8_t>(NpcGoal::Escort);
        goal->team = 50;
        goal_ = goal.get();
        ASSERT_EQ(context_->goals.Insert(std::move(goal)), nullptr);
    }

    AIController& Controller() { return context_->controller; }
    // A character of team 50 standing still where the game has it too.
    NpcRecord& Character(std::int32_t id, std::int32_t room, const Vertex3& at, std::uint8_t control,
                         std::int32_t moveState = 7, std::int32_t stance = 1)
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.control = control;
        npc.lastRoom = room;
        npc.moveState = moveState;
        npc.stance = stance;
        FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
        troop.character.moveCode = moveState;
        troop.character.stance = stance;
        game_.AddTroop(id, troop);
        return npc;
    }
    // The escort at the grid's corner on its ESCORT task (parameter 0: the charge), with the
    // goal's target list naming the charge's object.
    NpcRecord& Escort(std::int32_t charge, std::int32_t room = GridRoom, const Vertex3& at = {0, 0, 0})
    {
        NpcRecord& npc = Character(EscortId, room, at, 1);
        npc.goal = Goal;
        npc.task = static_cast<std::int32_t>(NpcTask::Escort);
        auto escort = std::make_unique<TaskRecord>(static_cast<std::int32_t>(NpcTask::Escort), Goal, 1, 20);
        escort->SetParam(0, charge);
        task_ = escort.get();
        npc.taskList.Insert(std::move(escort));
        auto targets = std::make_unique<TaskRecord>(static_cast<std::int32_t>(NpcTask::Targets), Goal, 1, 20);
        targets->SetParam(0, ChargeObject);
        npc.taskList.Insert(std::move(targets));
        return npc;
    }
    void Run(NpcRecord& npc) { Controller().RunEscortTask(npc, *goal_, *task_); }

    // The delays of the callbacks asked for (the clock stands at 0).
    std::vector<std::int32_t> Callbacks() const
    {
        std::vector<std::int32_t> delays;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == RequestCallbackMessage::Type)
                delays.push_back(static_cast<const RequestCallbackMessage&>(message).callTime);
        });
        return delays;
    }
    struct Move {
        Vertex3 target;
        std::int32_t gait;
    };
    std::vector<Move> Moves() const
    {
        std::vector<Move> moves;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type) {
                const auto& move = static_cast<const MoveCmdMessage&>(message);
                moves.push_back({move.target, move.gait});
            }
        });
        return moves;
    }
    // The characters whose arrivals wait on the AI's queue.
    std::vector<std::int32_t> Arrivals()
    {
        std::vector<std::int32_t> ids;
        while (const AiMessagePtr message = context_->queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                ids.push_back(static_cast<const ArrivedMessage&>(*message).characterId);
        }
        return ids;
    }
    void ExpectNodesHandedBack() const { EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()); }

    GoalRecord* goal_ = nullptr;
    TaskRecord* task_ = nullptr;
};

TEST_F(EscortBehaviourTest, BesideAStandingChargeTheEscortWaitsAndLooksAgainSoon)
{
    struct Case {
        std::string name;
        float chargeX;
        std::uint8_t control;
        bool outside;
        // The callback's delay and whose it is; 0 for a move instead.
        std::int32_t delay;
        std::int32_t wakes;
    };
    const Case cases[] = {
        {"the player within 15", 10, 0, false, 200, EscortId},
        {"the player at 15", 15, 0, false, 200, EscortId},
        {"the player beyond 15", 20, 0, false, 0, 0},
        {"the player within 25 outside", 20, 0, true, 200, EscortId},
        {"the player beyond 25 outside", 30, 0, true, 0, 0},
        {"an AI-driven charge within 15", 10, 1, false, 200, EscortId},
        // Within half the escort's half-width (1 unit away): the charge is woken, a second later.
        {"an AI-driven charge on the escort", 1.5f, 1, false, 1000, ChargeId},
        {"the player on the escort", 0.5f, 0, false, 200, EscortId},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        game_.FlushDeletions();
        context_->receiver.outsideRoom = k.outside ? GridRoom : 0;
        const std::size_t sentBefore = game_.SentCount();
        Character(ChargeId, GridRoom, {k.chargeX, 0, 0}, k.control);
        NpcRecord& npc = Escort(ChargeId);
        Run(npc);
        std::vector<std::int32_t> delays;
        std::size_t index = 0;
        bool moved = false;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (index++ < sentBefore)
                return;
            if (message.GetType() == RequestCallbackMessage::Type)
                delays.push_back(static_cast<const RequestCallbackMessage&>(message).callTime - game_.Clock());
            moved = moved || message.GetType() == MoveCmdMessage::Type;
        });
        EXPECT_EQ(moved, k.delay == 0);
        EXPECT_EQ(delays, k.delay == 0 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{k.delay});
        if (k.delay != 0) {
            // The callback refreshes the one it names, whose arrival then waits on the queue.
            Arrivals();
            game_.AdvanceClock(k.delay);
            EXPECT_EQ(Arrivals(), std::vector<std::int32_t>{k.wakes});
        }
        EXPECT_EQ(task_->GetParam(0), ChargeId);
        EXPECT_NE(context_->registry.Find(ChargeId)->flags & kFlagEscorted, 0u);
        ExpectNodesHandedBack();
    }
}

TEST_F(EscortBehaviourTest, AWayToAChargeThePlayerMovesIsCutToThreePoints)
{
    struct Case {
        std::string name;
        std::uint8_t control;
        std::int32_t chargeMoveState;
        bool cut;
        std::int32_t gait;
    };
    const Case cases[] = {
        {"the player walking", 0, 2, true, 4},
        {"the player standing far off", 0, 7, true, 4},
        // An AI-driven charge is followed all the way, at its own gait.
        {"an AI-driven charge walking", 1, 2, false, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        game_.FlushDeletions();
        const std::size_t movesBefore = Moves().size();
        Character(ChargeId, GridRoom, {50, 50, 0}, k.control, k.chargeMoveState, 2);
        NpcRecord& npc = Escort(ChargeId);
        Run(npc);
        if (k.cut)
            EXPECT_EQ(npc.path.size(), 3u);
        else
            EXPECT_GT(npc.path.size(), 3u);
        // The escort heads for a spot by the charge, kneeling as the charge does.
        EXPECT_GT(npc.destination.x + npc.destination.y, 60.0f);
        EXPECT_EQ(npc.stance, 2);
        const std::vector<Move> moves = Moves();
        ASSERT_EQ(moves.size(), movesBefore + 1);
        EXPECT_EQ(moves.back().target, npc.waypoint);
        EXPECT_EQ(moves.back().gait, k.gait);
        ExpectNodesHandedBack();
    }
}

TEST_F(EscortBehaviourTest, AChargeInAnotherRoomIsFollowedThroughThePortal)
{
    Character(ChargeId, 2, rooms_.c1->position, 0);
    NpcRecord& npc = Escort(ChargeId, 1, rooms_.h0->position);
    Run(npc);
    EXPECT_EQ(npc.destination, rooms_.p12->position);
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves().front().target, rooms_.h1->position);
    ExpectNodesHandedBack();
}

TEST_F(EscortBehaviourTest, AnEscortAtTheDoorwayWalksStraightThroughIt)
{
    // A foot from the portal (25, 0, 0) a move there would end at once and never be reported: the
    // escort runs on, straight over the doorway, to the first node beyond it.
    Character(ChargeId, 2, rooms_.c2->position, 0);
    NpcRecord& npc = Escort(ChargeId, 1, {24, 0, 0});
    Run(npc);
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves().front().target, rooms_.c0->position);
    EXPECT_EQ(Moves().front().gait, CharacterInfo::Run);
    EXPECT_EQ(npc.path, std::vector<Vertex3>{rooms_.c0->position});
    ExpectNodesHandedBack();
}

// Another NPC (of either side) standing in the doorway: the escort takes the free spot beside it
// on its own side rather than crowd in, and once there waits for the doorway to clear.
TEST_F(EscortBehaviourTest, AnEscortWaitsBesideADoorwayAnotherStandsIn)
{
    struct Case {
        const char* name;
        Vertex3 from;
        bool waits;
    };
    for (const Case& k : {Case{"on the way", rooms_.h0->position, false}, Case{"beside it", {20, 0.5f, 0}, true}}) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        Character(ChargeId, 2, rooms_.c1->position, 0);
        NpcRecord& other = Character(3, 1, rooms_.p12->position, 1);
        other.teamId = 100;
        NpcRecord& npc = Escort(ChargeId, 1, k.from);
        const std::size_t moves = Moves().size();
        const std::size_t callbacks = Callbacks().size();
        Run(npc);
        if (k.waits) {
            EXPECT_EQ(Moves().size(), moves);
            ASSERT_EQ(Callbacks().size(), callbacks + 1);
            EXPECT_EQ(Callbacks().back(), 200);
        } else {
            EXPECT_EQ(npc.destination, rooms_.h2->position);
            ASSERT_EQ(Moves().size(), moves + 1);
            EXPECT_EQ(Moves().back().target, rooms_.h1->position);
        }
        ExpectNodesHandedBack();
    }
}

TEST_F(EscortBehaviourTest, TheEscortPicksItsChargeFromTheGoalsTargets)
{
    NpcRecord& charge = Character(ChargeId, GridRoom, {10, 0, 0}, 0);
    charge.objectNumber = ChargeObject;
    NpcRecord& npc = Escort(0);
    Run(npc);
    EXPECT_EQ(task_->GetParam(0), ChargeId);
    EXPECT_NE(charge.flags & kFlagEscorted, 0u);
    EXPECT_EQ(Callbacks().size(), 1u);
}

TEST_F(EscortBehaviourTest, ALostChargeIsForgottenAndWithNobodyLeftTheFollowUpGoalComes)
{
    struct Case {
        std::string name;
        // The charge's record is gone, or disabled.
        bool disabled;
        std::int32_t followUp;
    };
    const Case cases[] = {
        {"gone, a follow-up goal", false, 420},
        {"disabled, no follow-up goal", true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        goal_->linkedGoal = 7;
        if (k.disabled)
            Character(ChargeId, GridRoom, {40, 0, 0}, 0).flags |= kFlagDisabled;
        NpcRecord& npc = Escort(ChargeId);
        npc.savedLinkedGoal = k.followUp;
        const std::size_t sentBefore = game_.SentCount();
        Run(npc);
        EXPECT_EQ(task_->GetParam(0), 0);
        EXPECT_EQ(goal_->linkedGoal, k.followUp != 0 ? k.followUp : 7);
        EXPECT_EQ(npc.savedLinkedGoal, 0);
        EXPECT_EQ(game_.SentCount(), sentBefore);
        ExpectNodesHandedBack();
    }
}

TEST_F(EscortBehaviourTest, WithoutTargetsAMarkedEarlierChargeIsStillFollowed)
{
    NpcRecord& charge = Character(ChargeId, GridRoom, {50, 0, 0}, 0);
    charge.flags |= kFlagEscorted;
    NpcRecord& npc = Escort(ChargeId);
    npc.taskList.Remove(Goal, static_cast<std::int32_t>(NpcTask::Targets));
    npc.savedLinkedGoal = 420;
    Run(npc);
    EXPECT_EQ(npc.savedLinkedGoal, 420);
    EXPECT_EQ(Moves().size(), 1u);
    EXPECT_GT(npc.destination.x, 30.0f);
    // Unmarked, it no longer counts: the escort moves on.
    charge.flags &= ~kFlagEscorted;
    Run(npc);
    EXPECT_EQ(goal_->linkedGoal, 420);
    EXPECT_EQ(Moves().size(), 1u);
    ExpectNodesHandedBack();
}

TEST_F(EscortBehaviourTest, OnlyAnEscortGoalsNpcThatIsEnabledSteps)
{
    Character(ChargeId, GridRoom, {50, 50, 0}, 0);
    NpcRecord& npc = Escort(ChargeId);
    goal_->code = static_cast<std::uint8_t>(NpcGoal::Defend);
    Run(npc);
    goal_->code = static_cast<std::uint8_t>(NpcGoal::Escort);
    npc.flags |= kFlagDisabled;
    Run(npc);
    EXPECT_EQ(game_.SentCount(), 0u);
    EXPECT_EQ(context_->registry.Find(ChargeId)->flags & kFlagEscorted, 0u);
}

// The demo mission: the squad escorts the player, who walks from the hall into the corridor.
class EscortDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        // The game places a node on the floor (z 0) linked to the nodes around it.
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game_.SetFloors(room, {0}, 12);
        for (const char* file : {"AI.ini", "Objects.ini", "Demo.KAI", "AI.rsp"})
            std::filesystem::copy_file(std::filesystem::path(KIV_DATA) / file, cwd_.Dir().Path() / file);
        context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
        game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
        context_->receiver.Receive(MakeAiMessage<MissionStartMessage>(game_.Clock(), "Demo.lev"));
        while (context_->controller.Tick()) { }
        // The game places every ordered troop where it was ordered.
        std::vector<std::pair<std::int32_t, Mover>> spawns;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == CreateCmdMessage::Type) {
                const auto& spawn = static_cast<const CreateCmdMessage&>(message);
                spawns.emplace_back(spawn.npcId, spawn.placement);
            }
        });
        std::int32_t object = FirstObject;
        for (const auto& [id, placement] : spawns) {
            FakeGame::Troop troop(placement.room, placement.Translation(), TroopObjInfo::Kind);
            troop.character.moveCode = 7;
            troop.character.stance = 1;
            game_.AddTroop(object, troop);
            ObjInfoPtr info(FakeGame::Table().getCharacterInfo(game_.Owner(), object));
            context_->receiver.Receive(MakeAiMessage<CreateMessage>(game_.Clock(), id, object, std::move(info)));
            ++object;
            while (context_->controller.Tick()) { }
        }
    }
    // What the controller does with an arrival: the NPC's place from the game and, once it
    // stands, its goal step.
    void Arrive(const ArrivedMessage& arrival)
    {
        AIController& controller = context_->controller;
        NpcRecord* npc = context_->registry.Find(arrival.characterId, true);
        if (!npc)
            return;
        const ObjInfoPtr info = context_->receiver.CharacterSnapshot(npc->characterId);
        if (!info)
            return;
        {
            const std::scoped_lock world(context_->registry.WorldLock());
            npc->room = info->mover.room;
            npc->position = MessageReceiver::SnapshotPosition(*info);
            npc->moveState = static_cast<const TroopObjInfo&>(*info).character.moveCode;
        }
        if (npc->moveState != 7)
            return;
        controller.StepGoal(*npc, &arrival);
        controller.PostStep(*npc);
    }

    // The lead's phrase carried out by the controller; what the squad answered.
    std::string Say(const char* phrase)
    {
        const std::size_t before = game_.SentCount();
        context_->queue.Push(MakeAiMessage<VoiceMessage>(0, PhraseWords(phrase), false, FirstObject));
        EXPECT_TRUE(context_->controller.Tick());
        std::string said;
        std::size_t index = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (index++ >= before && message.GetType() == TalkCmdMessage::Type)
                said += static_cast<const TalkCmdMessage&>(message).displayText;
        });
        return said;
    }
    // The player stops at the point; the game plays on for so many tenths of a second.
    void PlayerWalksTo(const Vertex3& at, std::int32_t room, int ticks)
    {
        FakeGame::Troop player(room, at, TroopObjInfo::Kind);
        player.character.moveCode = 7;
        player.character.stance = 1;
        game_.AddTroop(FirstObject, player);
        for (int tick = 0; tick < ticks; ++tick) {
            game_.AdvanceClock(100);
            game_.FlushDeletions();
            while (context_->controller.Tick()) { }
        }
    }

    static constexpr std::int32_t FirstObject = 100;
    WorkingDirectory cwd_;
    DemoNets nets_{cwd_.Dir().Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_;
};

TEST_F(EscortDemo, TheSquadFollowsThePlayerIntoTheCorridor)
{
    AIContext& context = *context_;
    ASSERT_EQ(context.controller.pendingNpcs, 0);
    // The game deletes the nodes the AI handed back, as its thread does now and then.
    game_.FlushDeletions();
    game_.SetAutopilot(15.0f);
    context.controller.PlanMission();
    // The player walks through the doorway at (40, 15) and stops ten feet into the corridor.
    FakeGame::Troop player(DemoNets::Corridor, {50, 15, 0}, TroopObjInfo::Kind);
    player.character.moveCode = 7;
    player.character.stance = 1;
    game_.AddTroop(FirstObject, player);
    for (int tick = 0; tick < 200; ++tick) {
        game_.AdvanceClock(100);
        game_.FlushDeletions();
        while (const AiMessagePtr message = context.queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                Arrive(static_cast<const ArrivedMessage&>(*message));
        }
    }
    for (std::int32_t object = FirstObject + 1; object < FirstObject + 4; ++object) {
        const FakeGame::Troop mate = game_.TroopState(object);
        const Vertex3 fromDoor = mate.position - Vertex3{40, 15, 0};
        SCOPED_TRACE(object);
        EXPECT_TRUE((mate.room == DemoNets::Corridor && mate.position.x > 40.0f) ||
                    std::sqrt(fromDoor.LengthSquared()) <= 10.0f)
            << mate.room << " " << mate.position;
    }
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

// "get cover" is answered with its own line and holds each member at its spot while the player
// walks off; the next order sends them after him again.
TEST_F(EscortDemo, GetCoverHoldsTheSquadUntilTheNextOrder)
{
    AIContext& context = *context_;
    game_.FlushDeletions();
    game_.SetAutopilot(15.0f);
    context.controller.PlanMission();
    const std::string answer = Say("squad:squad_id get cover:moveto_command");
    EXPECT_TRUE(answer == "Taking cover." || answer == "Going to cover.") << answer;
    PlayerWalksTo({50, 15, 0}, DemoNets::Corridor, 200);
    for (std::int32_t object = FirstObject + 1; object < FirstObject + 4; ++object) {
        SCOPED_TRACE(object);
        const FakeGame::Troop mate = game_.TroopState(object);
        EXPECT_EQ(mate.room, DemoNets::Hall) << mate.position;
        const NpcRecord* npc = context.registry.Find(object, true);
        ASSERT_NE(npc, nullptr);
        EXPECT_TRUE(npc->holdsCover);
        EXPECT_EQ(npc->task, CodeOf(NpcTask::MoveCover));
        EXPECT_TRUE(npc->path.empty() || npc->pathIndex >= static_cast<std::int32_t>(npc->path.size()));
        EXPECT_LT(std::sqrt((mate.position - npc->destination).LengthSquared()), 1.0f)
            << mate.position << " bound for " << npc->destination;
    }

    const std::string followed = Say("squad:squad_id follow:escort_goal me:indirect_id");
    EXPECT_TRUE(followed == "Roger, on you." || followed == "Moving with you.") << followed;
    PlayerWalksTo({50, 15, 0}, DemoNets::Corridor, 200);
    for (std::int32_t object = FirstObject + 1; object < FirstObject + 4; ++object) {
        SCOPED_TRACE(object);
        EXPECT_FALSE(context.registry.Find(object, true)->holdsCover);
        const FakeGame::Troop mate = game_.TroopState(object);
        const Vertex3 fromDoor = mate.position - Vertex3{40, 15, 0};
        EXPECT_TRUE((mate.room == DemoNets::Corridor && mate.position.x > 40.0f) ||
                    std::sqrt(fromDoor.LengthSquared()) <= 10.0f)
            << mate.room << " " << mate.position;
    }
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

} // namespace escort
