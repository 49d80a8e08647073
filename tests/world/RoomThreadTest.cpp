// Rooms uploaded, released and deleted by a loading thread while the render thread runs the
// queue: everything the renderer made is released in the end, and nothing queued touches a room
// that went.
#include "RoomTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST_F(RoomDrawingTest, ALoaderThreadsUploadsAndReleasesAllEndOnTheRenderThread)
{
    app.prefs.graphics.shadowMaps = true;
    app.prefs.graphics.shadows = true;
    constexpr int Rooms = 20;
    std::atomic<bool> loaderDone{false};
    std::thread loader([&] {
        // The fixture's room stays until the end, so at least one upload surely runs; the others
        // may go before theirs do.
        room->UploadResources(renderer);
        for (int i = 0; i < Rooms; ++i) {
            auto loaded = SlabRoom();
            loaded->UploadResources(renderer);
            // Every other room lets go at once, whether or not its upload has run.
            if (i % 2 == 0)
                std::this_thread::yield();
            loaded->ReleaseResources(renderer);
            // A second upload may still be queued, or running, when the room goes.
            loaded->UploadResources(renderer);
        }
        loaderDone = true;
    });
    while (!loaderDone || !app.realTime.Empty()) {
        RunQueue();
        std::this_thread::yield();
    }
    loader.join();
    RunQueue();
    room->ReleaseResources(renderer);
    RunQueue();

    // The uses the rooms took are all given back; the purge deletes the picture's texture too.
    ASSERT_NE(manager.Find("Floor.tga"), nullptr);
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 0);
    manager.Purge();
    const auto made =
        std::ranges::count_if(renderer.calls, [](const std::string& c) { return c.starts_with("Create"); });
    const auto deleted =
        std::ranges::count_if(renderer.calls, [](const std::string& c) { return c.starts_with("DeleteTexture"); });
    EXPECT_GT(made, 0);
    EXPECT_EQ(made, deleted);
}

} // namespace
