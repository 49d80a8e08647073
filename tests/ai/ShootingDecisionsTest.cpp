// The two shooting decisions over the fake game: when a shot at a given target is worth firing,
// and whom the shoot reaction picks for a message and whether it fires.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/MessageReceiver.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {
// Named, so that its helpers meet no namesake of the other suites built in one unit with it.
namespace shooting {

// NPC 1 of team 50 at the origin of room 1 with weapon 1 of range 40; NPC 2 of team 100 and NPC 3
// of team 50, both 30 away, in room 1. The clock stands at 1000.
struct ShootWorld {
    ShootWorld()
    {
        NpcRecord& shooter = AddNpc(*context, 1, 1, {});
        shooter.control = 1;
        shooter.weapons.push_back(WeaponEntry{1, 40, 100});
        shooter.currentWeapon = 1;
        AddNpc(*context, 2, 1, {30.0f, 0.0f, 0.0f}).teamId = 100;
        AddNpc(*context, 3, 1, {0.0f, 30.0f, 0.0f});
        game.SetClock(1000);
    }
    NpcRecord& Npc(std::int32_t id) { return *context->registry.Find(id); }
    MessageReceiver& Receiver() { return context->receiver; }
    // Gives NPC 1 a goal of the training code.
    void Train()
    {
        Npc(1).goal = context->goals.CreateGoal(50, static_cast<std::uint8_t>(CodeOf(NpcGoal::Training)), 7, 1);
    }
    void SetRange(std::int32_t range) { Npc(1).weapons[0].range = range; }
    // The shots sent, as (shooter, target); each at clock + 50. A shooter also asks to look
    // again for its next shot.
    std::vector<std::pair<std::int32_t, std::int32_t>> Shots() const
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> shots;
        game.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == RequestCallbackMessage::Type)
                return;
            EXPECT_EQ(message.GetType(), ShootCmdMessage::Type);
            if (message.GetType() != ShootCmdMessage::Type)
                return;
            const auto& shot = static_cast<const ShootCmdMessage&>(message);
            EXPECT_EQ(shot.time, 1050);
            EXPECT_EQ(shot.source, AiCommandMessage::AiSource);
            shots.emplace_back(shot.npcId, shot.targetId);
        });
        return shots;
    }

    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};

using Shots = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(ShootingDecisions, TryShootAtFiresOnlyAtAVisibleTargetWithinReach)
{
    using W = ShootWorld;
    struct Row {
        const char* what;
        std::function<void(W&)> prepare;
        bool answer;
        bool fires;
    };
    const Row rows[] = {
        {"half the range or nearer: no draw",
         [](W& w) {
             w.Npc(2).position = {20.0f, 0.0f, 0.0f};
         },
         true, true},
        {"range 40 at 30, a draw of 10", [](W& w) { w.Npc(1).seed = SeedDrawing(40, 10); }, true, true},
        {"range 40 at 30, a draw of 11", [](W& w) { w.Npc(1).seed = SeedDrawing(40, 11); }, false, false},
        {"40.9 away: a whole distance of 40",
         [](W& w) {
             w.Npc(2).position = {40.9f, 0.0f, 0.0f};
         },
         true, true},
        {"beyond the range by a whole unit",
         [](W& w) {
             w.Npc(2).position = {41.0f, 0.0f, 0.0f};
         },
         false, false},
        {"close range at its limit: no draw",
         [](W& w) {
             w.SetRange(12);
             w.Npc(2).position = {12.0f, 0.0f, 0.0f};
             w.Npc(1).seed = SeedDrawing(12, 12);
         },
         true, true},
        {"close range beyond it",
         [](W& w) {
             w.SetRange(12);
             w.Npc(2).position = {13.0f, 0.0f, 0.0f};
         },
         false, false},
        {"not visible", [](W& w) { w.game.SetVisible(1, 2, false); }, false, false},
        {"another room", [](W& w) { w.Npc(2).room = 2; }, false, false},
        {"class 9 never fires", [](W& w) { w.Npc(1).classId = 9; }, false, false},
        {"class 19 never fires", [](W& w) { w.Npc(1).classId = 19; }, false, false},
        {"no current weapon", [](W& w) { w.Npc(1).currentWeapon = 2; }, false, false},
        {"training, a target of class 9",
         [](W& w) {
             w.Train();
             w.Npc(2).classId = 9;
         },
         false, false},
        {"training, a target of class 19",
         [](W& w) {
             w.Train();
             w.Npc(2).classId = 19;
         },
         false, false},
        {"training, a target of another class",
         [](W& w) {
             w.Train();
             w.Npc(2).classId = 5;
             w.Npc(2).position = {10.0f, 0.0f, 0.0f};
         },
         true, true},
        {"the player's character: true, nothing fired",
         [](W& w) {
             w.Npc(1).control = 0;
             w.Npc(1).classId = 9;
         },
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ShootWorld world;
        world.Npc(1).seed = SeedDrawing(40, 0);
        world.game.SetVisible(1, 2, true);
        row.prepare(world);
        EXPECT_EQ(world.Receiver().TryShootAt(world.Npc(1), world.Npc(2)), row.answer);
        EXPECT_EQ(world.Shots(), (row.fires ? Shots{{1, 2}} : Shots{}));
        EXPECT_EQ(world.Npc(1).target, row.fires ? 2 : 0);
        EXPECT_EQ(world.Npc(1).flags, row.fires ? kFlagSpotted : 0u);
    }
}

// A troop whose last shot the game has booked after now gets no further order (the game would
// book it a firing later, or drop it): it looks again when that shot is due, once however often
// it is asked meanwhile, and then fires at the enemy it sees. A shot ordered asks for one look
// too, for the next.
TEST(ShootingDecisions, AShotWaitsWhileTheGameHasOneBookedForTheTroop)
{
    const struct {
        std::int32_t shotTime;
        bool sent;
    } rows[] = {{1200, false}, {1001, false}, {1000, true}, {0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shotTime);
        ShootWorld world;
        world.game.SetVisible(1, 2, true);
        world.Npc(2).position = {20.0f, 0.0f, 0.0f};
        CharacterInfo character;
        character.shotTime = row.shotTime;
        world.game.AddTroop(1, FakeGame::Troop(1, {}, TroopObjInfo::Kind, character));
        for (int ask = 0; ask < 3; ++ask)
            EXPECT_TRUE(world.Receiver().TryShootAt(world.Npc(1), world.Npc(2)));
        EXPECT_EQ(world.Npc(1).target, 2);
        std::vector<std::int32_t> sent;
        std::vector<std::int32_t> looks;
        world.game.ForEachSent([&](const CAIMessage& message) {
            sent.push_back(message.GetType());
            if (message.GetType() == RequestCallbackMessage::Type)
                looks.push_back(static_cast<const RequestCallbackMessage&>(message).callTime);
        });
        if (row.sent) {
            EXPECT_EQ(sent,
                      (std::vector<std::int32_t>{ShootCmdMessage::Type, RequestCallbackMessage::Type,
                                                 ShootCmdMessage::Type, ShootCmdMessage::Type}));
            continue;
        }
        EXPECT_EQ(looks, std::vector<std::int32_t>{row.shotTime});
        EXPECT_EQ(sent.size(), 1u);
        // The booked shot is due: the NPC looks again and fires at the enemy in sight.
        world.game.AdvanceClock(row.shotTime - 1000);
        std::size_t shots = 0;
        world.game.ForEachSent([&](const CAIMessage& message) { shots += message.GetType() == ShootCmdMessage::Type; });
        EXPECT_EQ(shots, 1u);
        // And it looks again after that one.
        EXPECT_TRUE(world.Npc(1).shotRetryPending);
    }
}

TEST(ShootingDecisions, ReactShootPicksItsTargetByTheMessage)
{
    using W = ShootWorld;
    struct Row {
        const char* what;
        std::function<void(W&)> prepare;
        std::function<AiMessagePtr()> message;
        // The NPC's target afterwards; the answer is it when fired, else 0.
        std::int32_t target;
        bool fires;
    };
    const auto none = [] { return AiMessagePtr(); };
    const auto damagedBy = [](std::int32_t attacker) {
        return [attacker] { return AiMessagePtr(MakeAiMessage<DamagedMessage>(0, 1, 10, attacker)); };
    };
    const Row rows[] = {
        {"no message: the nearest enemy in sight", [](W& w) { w.game.SetVisible(1, 2, true); }, none, 2, true},
        {"no message, no enemy in sight", nullptr, none, 0, false},
        {"damaged by an enemy: it, unseen", nullptr, damagedBy(2), 2, true},
        {"damaged by a teammate: the nearest enemy in sight", [](W& w) { w.game.SetVisible(1, 2, true); }, damagedBy(3),
         2, true},
        {"damaged by no NPC, none in sight", nullptr, damagedBy(99), 0, false},
        {"a contact: the other troop", nullptr,
         [] { return AiMessagePtr(MakeAiMessage<TroopContactMessage>(0, 1, 2, nullptr, nullptr)); }, 2, true},
        {"a contact with no NPC: kept as the target, nothing fired", nullptr,
         [] { return AiMessagePtr(MakeAiMessage<TroopContactMessage>(0, 1, 99, nullptr, nullptr)); }, 99, false},
        {"range 40 at 30, a draw of 10", [](W& w) { w.Npc(1).seed = SeedDrawing(40, 10); }, damagedBy(2), 2, true},
        {"range 40 at 30, a draw of 11", [](W& w) { w.Npc(1).seed = SeedDrawing(40, 11); }, damagedBy(2), 2, false},
        {"beyond the range",
         [](W& w) {
             w.Npc(2).position = {41.0f, 0.0f, 0.0f};
         },
         damagedBy(2), 2, false},
        {"a class-20 target at any distance",
         [](W& w) {
             w.Npc(2).classId = 20;
             w.Npc(2).position = {500.0f, 0.0f, 0.0f};
         },
         damagedBy(2), 2, true},
        // A body half-width of 2 reaches 6.
        {"close range within three half-widths",
         [](W& w) {
             w.SetRange(12);
             w.Npc(2).position = {5.9f, 0.0f, 0.0f};
         },
         damagedBy(2), 2, true},
        {"close range at three half-widths",
         [](W& w) {
             w.SetRange(12);
             w.Npc(2).position = {6.0f, 0.0f, 0.0f};
         },
         damagedBy(2), 2, false},
        {"training, a target of class 19",
         [](W& w) {
             w.Train();
             w.Npc(2).classId = 19;
             w.Npc(2).position = {10.0f, 0.0f, 0.0f};
         },
         damagedBy(2), 2, false},
        {"the player's character", [](W& w) { w.Npc(1).control = 0; }, damagedBy(2), 7, false},
        {"class 9", [](W& w) { w.Npc(1).classId = 9; }, damagedBy(2), 7, false},
        {"no current weapon", [](W& w) { w.Npc(1).weapons.clear(); }, damagedBy(2), 7, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ShootWorld world;
        world.Npc(1).seed = SeedDrawing(40, 0);
        world.Npc(1).target = 7;
        if (row.prepare)
            row.prepare(world);
        const AiMessagePtr message = row.message();
        EXPECT_EQ(world.Receiver().ReactShoot(&world.Npc(1), message.get()), row.fires ? row.target : 0);
        EXPECT_EQ(world.Npc(1).target, row.target);
        EXPECT_EQ(world.Shots(), (row.fires ? Shots{{1, row.target}} : Shots{}));
        EXPECT_EQ(world.Npc(1).flags, row.fires ? kFlagSpotted : 0u);
    }
}

TEST(ShootingDecisions, ReactShootWithoutAnNpcDoesNothing)
{
    ShootWorld world;
    EXPECT_EQ(world.Receiver().ReactShoot(nullptr, nullptr), 0);
    EXPECT_TRUE(world.game.SentTypes().empty());
}

} // namespace shooting
} // namespace
