// Searches on two threads over one guarded net while a third flushes node deletions, as the AI
// thread, the receiver's reactions on the game thread and the game's flushes share the nets: each
// holds the nav mutex for its whole work, so none sees another's half-done state (also under
// ThreadSanitizer).
#include "ai/runtime/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(PathSearchThreads, SearchesOfBothSearchersAndFlushesNeverInterleave)
{
    FakeGame game;
    const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
    HandNets nets(game);
    // A 12 x 12 grid 10 apart on a floor at 0; placed nodes link within 12.
    const std::vector<NavNode*> grid = nets.Grid(1, 12);
    game.SetFloors(1, {0}, 12);
    game.GuardNets();

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    const auto ask = [&](bool second) {
        for (int k = 0; k < 150; ++k) {
            // Off the nodes: both ends are placed (unless a node left there waits for its flush),
            // linked, searched and handed back.
            const std::int32_t d = context->receiver.PathDistance(nullptr, {2, 1, 0}, {102, 1, 0}, 1, second);
            if (d != 100)
                ++wrong;
        }
    };
    std::thread flusher([&] {
        while (!done.load()) {
            game.FlushDeletions();
            std::this_thread::yield();
        }
    });
    std::thread aiThread(ask, false);
    std::thread gameThread(ask, true);
    aiThread.join();
    gameThread.join();
    done = true;
    flusher.join();
    game.FlushDeletions();
    EXPECT_EQ(wrong.load(), 0);
    // A node not yet flushed may serve a later question: how many were placed depends on the
    // schedule, but every one was handed back.
    EXPECT_GT(game.PlacedCount(), 0);
    EXPECT_EQ(game.PlacedCount(), game.DeletedCount());
    EXPECT_EQ(game.DoubleDeletions(), 0);
    EXPECT_EQ(game.Room(1).nodes.size(), grid.size());
    EXPECT_TRUE(SlotsAtRest(game.Room(1)));
}

} // namespace
