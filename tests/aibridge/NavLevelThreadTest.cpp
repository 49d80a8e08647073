// The load's navigation pass holds the nav mutex: a thread that walks the nets as the AI library
// does, taking the mutex through a position of each list, runs beside passes that rebuild them.
#include "tests/aibridge/DemoNavLevel.h"

#include "aibridge/LevelNavigation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(NavLevelThreadTest, AWalkerHoldingTheMutexSeesWholeNetsWhileThePassRebuildsThem)
{
    NavWorld world;
    Preferences& prefs = world.navApp.prefs;
    prefs.graphics.createNodes = true;
    prefs.graphics.createTopLinks = true;
    prefs.graphics.showNodes = true;
    prefs.nodes.edgeNodes = true;
    prefs.Derive();
    const std::unique_ptr<Level> level = DemoLevel(world);
    NavMutex mutex;
    // As the loader leaves them: the nets carry the mutex before anyone else can reach them.
    for (std::int32_t i = 1; i <= level->NumRooms(); ++i)
        level->GetRoom(i)->GetNavNet().SetMutex(&mutex);

    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    std::thread walker([&] {
        while (!stop.load()) {
            float sum = 0.0f;
            for (std::int32_t i = 1; i <= level->NumRooms(); ++i) {
                NavNet& net = level->GetRoom(i)->GetNavNet();
                for (NavNodeList* list : {&net.nodes, &net.portalNodes}) {
                    const auto held = NavNodeIterator::End(*list).Lock();
                    for (NavNodeIterator at = NavNodeIterator::Begin(*list); at != NavNodeIterator::End(*list); ++at) {
                        for (const NavLink* link = (*at)->links; link; link = link->NextFor(**at))
                            sum += link->OtherEnd(**at)->position.x + link->width;
                    }
                }
            }
            EXPECT_GE(sum, 0.0f);
            walks.fetch_add(1);
        }
    });
    for (int pass = 0; pass < 3 || walks.load() < 2; ++pass)
        BuildLevelNavigation(*level, world.navApp, mutex);
    stop.store(true);
    walker.join();
    EXPECT_FALSE(level->GetRoom(1)->GetNavNet().nodes.empty());
}

} // namespace
