// The fake game that the AI suites run against: what its callbacks answer.
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Drives a fake game through its callback table and checks the answers against what the test
// itself set up: queued requests, troops, nodes and visibility. RecordCallback is a free function
// with no object to write to, so it logs into this shared list, which the timed test clears before
// use. Each test builds its own FakeGame, so clock and rooms start afresh.
std::vector<std::int32_t> callbacksRun;

void RecordCallback(std::unique_ptr<AiCallbackRecord> record, std::int32_t timeMs)
{
    // Packs id and time into one number: id 2 at 100 ms gives 20100. The two stay separable while
    // times are below 10000.
    callbacksRun.push_back(record->first * 10000 + timeMs);
}

TEST(FakeGame, RunsTimedCallbacksAsTheClockPassesThem)
{
    callbacksRun.clear();
    FakeGame game;
    const AiCallbackTable& table = FakeGame::Table();
    // Id 1 is requested before id 2 but falls due later, so the log shows due order, not request
    // order.
    for (const auto& [id, callTime] :
         std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 300}, {2, 100}, {3, 900}}) {
        auto record = std::make_unique<AiCallbackRecord>();
        record->first = id;
        table.receiveMessage(
            game.Owner(),
            MakeAiMessage<RequestCallbackMessage>(0, callTime, std::move(record), RecordCallback).release());
    }
    // One jump to 300 runs both due callbacks, the one at exactly 300 included, and each is given
    // its own due time, not the clock's new value.
    game.AdvanceClock(300);
    EXPECT_EQ(callbacksRun, (std::vector<std::int32_t>{20100, 10300}));
    EXPECT_EQ(game.PendingRequests(), 1u);
    game.AdvanceClock(600);
    EXPECT_EQ(callbacksRun.back(), 30900);
    EXPECT_EQ(table.gameClock(game.Owner()), 900);
}

TEST(FakeGame, SnapshotsCountThemselvesAndRoomsHoldNodes)
{
    FakeGame game;
    const AiCallbackTable& table = FakeGame::Table();
    game.AddTroop(7, {2, {1.0f, 2.0f, 3.0f}, GameObjInfo::Kind});
    {
        std::unique_ptr<GameObjInfo> info(table.getCharacterInfo(game.Owner(), 7));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mover.room, 2);
        EXPECT_EQ(info->mover.Translation(), (Vertex3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(game.Snapshots().live, 1);
        EXPECT_EQ(table.getCharacterInfo(game.Owner(), 8), nullptr);
    }
    EXPECT_EQ(game.Snapshots().live, 0);
    // A troop's snapshot carries its character's movement state; every snapshot its velocity.
    CharacterInfo running;
    running.moveCode = CharacterInfo::Run;
    game.AddTroop(9, {1, {}, TroopObjInfo::Kind, running, {0.0f, 2.0f, 0.0f}});
    {
        std::unique_ptr<GameObjInfo> info(table.getCharacterInfo(game.Owner(), 9));
        ASSERT_NE(info, nullptr);
        // Must hold before the downcast below, which is unchecked.
        ASSERT_EQ(info->GetType(), TroopObjInfo::Kind);
        EXPECT_EQ(static_cast<const TroopObjInfo&>(*info).character.moveCode, CharacterInfo::Run);
        EXPECT_EQ(info->mover.velocity, (Vertex3{0.0f, 2.0f, 0.0f}));
    }

    // A room that does not exist is an empty range; a placed node joins the room's list.
    EXPECT_EQ(table.navNodeBegin(game.Owner(), 3), table.navNodeEnd(game.Owner(), 3));
    game.AddNode(3, {0.0f, 0.0f, 0.0f});
    NavNodeIterator placed;
    ASSERT_NE(table.placeNavNode(game.Owner(), 3, placed, {5.0f, 0.0f, 0.0f}, false, nullptr), nullptr);
    int count = 0;
    for (NavNodeIterator at = table.navNodeBegin(game.Owner(), 3); !(at == table.navNodeEnd(game.Owner(), 3)); ++at)
        ++count;
    EXPECT_EQ(count, 2);
    // The point is 1 from the placed node and 4 from the first.
    EXPECT_EQ(table.getNavNode(game.Owner(), 3, {4.0f, 0.0f, 0.0f}), *placed);
    table.deleteNavNodes(game.Owner(), 3, placed);
    // Deletion is only queued here; the flush carries it out.
    EXPECT_EQ(game.QueuedDeletions(), 1u);
    game.FlushDeletions();
    EXPECT_EQ(game.Room(3).nodes.size(), 1u);

    game.SetVisible(7, 9, true);
    EXPECT_TRUE(table.checkVisible(game.Owner(), 7, 9, nullptr, 0, 0));
    // Sight is one-way: 7 seeing 9 does not let 9 see 7.
    EXPECT_FALSE(table.checkVisible(game.Owner(), 9, 7, nullptr, 0, 0));
}

} // namespace
