// Searches on two threads over one guarded net while a third flushes node deletions, as the AI
// thread, the receiver's reactions on the game thread and the game's flushes share the nets: each
// holds the nav mutex for its whole work, so none sees another's half-done state (also under
// ThreadSanitizer). Path planning likewise, each thread with its own searcher.
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A 12 x 12 grid 10 apart in room 1 on a floor at 0 (placed nodes link within 12), under the
// game's nav mutex.
struct GuardedGrid {
    GuardedGrid()
    {
        game.SetFloors(1, {0}, 12);
        game.GuardNets();
    }
    // Runs the two on threads of their own (the AI thread's and the game thread's) while a third
    // flushes the game's deletions; then flushes the last ones and checks that every node placed
    // was handed back once and the net is as built, its search slots at rest.
    void RunWithFlusher(const std::function<void()>& ai, const std::function<void()>& gameSide)
    {
        std::atomic<bool> done{false};
        std::thread flusher([&] {
            while (!done.load()) {
                game.FlushDeletions();
                std::this_thread::yield();
            }
        });
        std::thread aiThread(ai);
        std::thread gameThread(gameSide);
        aiThread.join();
        gameThread.join();
        done = true;
        flusher.join();
        game.FlushDeletions();
        EXPECT_EQ(game.PlacedCount(), game.DeletedCount());
        EXPECT_EQ(game.DoubleDeletions(), 0);
        EXPECT_EQ(game.Room(1).nodes.size(), grid.size());
        EXPECT_TRUE(SlotsAtRest(game.Room(1)));
    }

    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid = HandNets(game).Grid(1, 12);
};

TEST(PathSearchThreads, SearchesOfBothSearchersAndFlushesNeverInterleave)
{
    GuardedGrid net;
    std::atomic<int> wrong{0};
    const auto ask = [&](bool second) {
        for (int k = 0; k < 150; ++k) {
            // Off the nodes: both ends are placed (unless a node left there waits for its flush),
            // linked, searched and handed back.
            const std::int32_t d = net.context->receiver.PathDistance(nullptr, {2, 1, 0}, {102, 1, 0}, 1, second);
            if (d != 100)
                ++wrong;
        }
    };
    // A node not yet flushed may serve a later question: how many were placed depends on the
    // schedule, but every one was handed back.
    net.RunWithFlusher([&] { ask(false); }, [&] { ask(true); });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(net.game.PlacedCount(), 0);
}

TEST(PathSearchThreads, PathPlanningOnBothThreadsWithTheirOwnSearchers)
{
    GuardedGrid net;
    NpcRecord& walker = AddNpc(*net.context, 1, 1, {2, 1, 0});
    NpcRecord& runner = AddNpc(*net.context, 2, 1, {2, 3, 0});
    std::atomic<int> wrong{0};
    // Off the nodes at both ends: placed, linked, planned over and handed back; the path ends on
    // the destination's node.
    const auto plan = [&](NpcRecord& npc, int searcher) {
        for (int k = 0; k < 100; ++k) {
            npc.destination = {102, npc.position.y, 0};
            net.context->receiver.PlanPath(npc, searcher);
            if (npc.path.empty() || !(npc.path.back() == npc.destination))
                ++wrong;
        }
    };
    net.RunWithFlusher([&] { plan(walker, 0); }, [&] { plan(runner, 1); });
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
