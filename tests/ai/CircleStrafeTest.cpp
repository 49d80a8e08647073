// Circle-strafing: the enemy chosen once, the engage steps when it is gone with the stance toggle,
// the strafing spot in the enemy's room, the way toward another room, and the two shots round a
// move to an enemy the game no longer shows, over hand-built nets with the fake game.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t StrafeGoalId = 40;
constexpr std::int32_t StraferId = 1;
constexpr std::int32_t EnemyId = 7;

enum class Weapon { None, Ready, NotReady };

// What one run sent.
struct StrafeOutput {
    std::vector<Vertex3> moves;
    std::vector<std::int32_t> stances;
    std::vector<std::int32_t> shotsAt;
    std::vector<std::int32_t> arrivals;
};

// Room 1: a 4 × 4 grid, nodes 10 apart from (0, 0) to (30, 30), with a portal by (30, 30) into room
// 2 (a chain). The strafer (team 50) defends and is driven by the AI; the enemy is of team 100.
class Strafes : public ::testing::Test {
protected:
    Strafes() : grid_(HandNets(game_).Grid(1, 4))
    {
        HandNets nets(game_);
        NavNode& beyond = nets.Node(2, {40, 40, 0});
        nets.Link(beyond, nets.Node(2, {50, 40, 0}));
        HandNets::Partners(nets.Portal(1, {35, 35, 0}, grid_.back()), nets.Portal(2, {35, 35, 0}, &beyond));
        context_->goals.AddGoal(50, StrafeGoalId, CodeOf(NpcGoal::Defend), 0);
    }

    NpcRecord& Strafer(const Vertex3& at, Weapon weapon, std::int32_t stance = 1)
    {
        NpcRecord& npc = AddNpc(*context_, StraferId, 1, at);
        npc.control = 1;
        npc.goal = StrafeGoalId;
        npc.task = CodeOf(NpcTask::CircleStrafe);
        if (weapon != Weapon::None) {
            // Ready below 13; a longer range still lets the NPC close in.
            npc.weapons = {{1, weapon == Weapon::Ready ? 12 : 13, 100}};
            npc.currentWeapon = 1;
        }
        CharacterInfo character;
        character.stance = stance;
        game_.AddTroop(StraferId, {1, at, TroopObjInfo::Kind, character});
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::CircleStrafe), StrafeGoalId, 19, 19);
        task_ = task.get();
        npc.taskList.Insert(std::move(task));
        return npc;
    }
    // An enemy record; the game shows it (a snapshot) only when inGame.
    NpcRecord& Enemy(const Vertex3& at, std::int32_t room, bool inGame, bool alerted)
    {
        NpcRecord& enemy = AddNpc(*context_, EnemyId, room, at);
        enemy.teamId = 100;
        if (alerted)
            enemy.flags |= kFlagAlert;
        if (inGame)
            game_.AddTroop(EnemyId, {room, at, TroopObjInfo::Kind});
        return enemy;
    }

    // Runs the strafer's task once as the runner does.
    StrafeOutput Run(NpcRecord& npc)
    {
        const std::size_t before = game_.SentCount();
        context_->controller.RunTask(npc, *context_->goals.Find(StrafeGoalId), *task_);
        StrafeOutput out;
        std::size_t seen = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (seen++ < before)
                return;
            if (message.GetType() == MoveCmdMessage::Type)
                out.moves.push_back(static_cast<const MoveCmdMessage&>(message).target);
            if (message.GetType() == StanceCmdMessage::Type)
                out.stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
            if (message.GetType() == ShootCmdMessage::Type)
                out.shotsAt.push_back(static_cast<const ShootCmdMessage&>(message).targetId);
        });
        while (AiMessagePtr message = context_->queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                out.arrivals.push_back(static_cast<ArrivedMessage&>(*message).characterId);
        }
        return out;
    }
    void ExpectCleanEnd() { ::ExpectCleanEnd(game_, *context_, 2); }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
    TaskRecord* task_ = nullptr;
};

TEST_F(Strafes, WithoutAnEnemyRecordTheEngageSteps)
{
    struct Case {
        const char* what;
        Weapon weapon;
        std::int32_t stance;
        // An alerted enemy the NPC does not see, to engage or close on.
        bool alertedEnemy;
        // The chosen enemy (parameter 0) whose record is disabled; 0 for none chosen.
        std::int32_t goneTarget;
        std::vector<std::int32_t> stances;
        bool moves;
        bool arrival;
    };
    const Case cases[] = {
        {"nothing in sight, nothing to engage: looked at again", Weapon::Ready, 1, false, 0, {}, false, true},
        {"a ready weapon engages the alerted enemy", Weapon::Ready, 1, true, 0, {}, true, false},
        {"the chosen enemy gone: engages too", Weapon::Ready, 1, true, 9, {}, true, false},
        {"closing in kneeling: prone", Weapon::NotReady, 2, true, 0, {3}, true, false},
        {"closing in standing: kneels", Weapon::NotReady, 1, true, 0, {2}, true, false},
        {"closing in prone: kneels", Weapon::NotReady, 3, true, 0, {2}, true, false},
        {"nothing to close on: looked at again", Weapon::NotReady, 2, false, 0, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = Strafer({10, 10, 0}, c.weapon, c.stance);
        if (c.alertedEnemy)
            Enemy({30, 10, 0}, 1, false, true);
        if (c.goneTarget != 0) {
            NpcRecord& gone = AddNpc(*context_, c.goneTarget, 1, {0, 30, 0});
            gone.teamId = 100;
            gone.flags |= kFlagDisabled;
            task_->SetParam(0, c.goneTarget);
        }
        const StrafeOutput out = Run(npc);
        EXPECT_EQ(task_->GetParam(0), c.goneTarget);
        EXPECT_EQ(out.stances, c.stances);
        EXPECT_EQ(!out.moves.empty(), c.moves);
        EXPECT_EQ(out.arrivals, c.arrival ? std::vector<std::int32_t>{StraferId} : std::vector<std::int32_t>{});
        // Running, unless it was looked at again (standing still then).
        EXPECT_EQ(npc.moveState, c.arrival ? 7 : 4);
    }
    ExpectCleanEnd();
}

TEST_F(Strafes, TheEnemyIsChosenOnceAndCircled)
{
    struct Case {
        const char* what;
        Vertex3 strafer;
        Vertex3 enemy;
        std::int32_t enemyRoom;
        // Where the move may lead.
        std::vector<Vertex3> destinations;
    };
    const Case cases[] = {
        // Next to the enemy's node, not the strafer's own: a strafing spot.
        {"beside the enemy in its room", {20, 20, 0}, {30, 20, 0}, 1, {{30, 10, 0}, {30, 30, 0}}},
        {"in another room: toward its portal", {20, 20, 0}, {50, 40, 0}, 2, {{35, 35, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = Strafer(c.strafer, Weapon::None);
        Enemy(c.enemy, c.enemyRoom, true, false);
        game_.SetVisible(StraferId, EnemyId, true);
        Run(npc);
        EXPECT_EQ(task_->GetParam(0), EnemyId);
        bool listed = false;
        for (const Vertex3& d : c.destinations)
            listed = listed || d == npc.destination;
        EXPECT_TRUE(listed) << npc.destination;

        // Another enemy in sight later: the first stays chosen.
        NpcRecord& other = AddNpc(*context_, 8, 1, {0, 0, 0});
        other.teamId = 100;
        game_.SetVisible(StraferId, EnemyId, false);
        game_.SetVisible(StraferId, 8, true);
        Run(npc);
        EXPECT_EQ(task_->GetParam(0), EnemyId);
        game_.SetVisible(StraferId, 8, false);
    }
    ExpectCleanEnd();
}

TEST_F(Strafes, AnEnemyTheGameNoLongerShowsIsApproachedAndShotTwice)
{
    NpcRecord& npc = Strafer({10, 10, 0}, Weapon::Ready);
    Enemy({20, 10, 0}, 1, false, false);
    task_->SetParam(0, EnemyId);
    game_.SetVisible(StraferId, EnemyId, true);
    const StrafeOutput out = Run(npc);
    // To where its record last put it, standing.
    ExpectVertexNear({20, 10, 0}, npc.destination);
    EXPECT_EQ(out.moves.size(), 1u);
    EXPECT_EQ(out.shotsAt, (std::vector<std::int32_t>{EnemyId, EnemyId}));
    ExpectCleanEnd();
}

} // namespace
