#include "TextureTestSupport.h"
#include "tests/support/ImageTestSupport.h"

#include "core/Image.h"
#include "core/TextFormat.h"
#include "core/TgaFile.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The render thread's loop: runs due uploads and moves the system timer on, so that retries come
// due, until the other threads are done and nothing is queued.
void DrainUntil(RenderContext& render, const std::atomic<bool>& done)
{
    while (!done.load() || !render.app.realTime.Empty()) {
        render.app.systemTime += 50;
        render.RunDue(render.app.systemTime.load());
        std::this_thread::yield();
    }
}

// A frame drawer that takes the token now and then, so that some uploads find it busy.
class FrameDrawer {
public:
    explicit FrameDrawer(AutoResetEvent& token)
        : thread_([this, &token] {
              while (!stop_.load()) {
                  if (token.Wait(20)) {
                      std::this_thread::yield();
                      token.Set();
                  }
                  std::this_thread::yield();
              }
          })
    {
    }
    ~FrameDrawer()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(TextureThreadTest, LoaderMakesAndDropsTexturesWhileTheRenderThreadUploads)
{
    WorkingDirectory cwd;
    Image picture(2, 2, 24);
    std::ostringstream tga;
    WriteTga(tga, picture);
    constexpr int names = 20;
    for (int i = 0; i < names; ++i)
        cwd.Dir().Write("tga/T" + std::to_string(i) + ".TGA", tga.str());

    RenderContext render;
    TextureManager manager(render.renderer);
    std::vector<Texture*> shared(names);
    std::atomic<bool> done{false};
    {
        FrameDrawer drawer(render.app.renderToken);
        std::thread loader([&] {
            for (int i = 0; i < names; ++i) {
                shared[static_cast<std::size_t>(i)] = manager.Get(FormatText("t%d", i), false);
                // A room's run-time lightmaps, built and dropped again before their uploads ran.
                auto lightmap = std::make_unique<LightmapTexture>(4, 4);
                lightmap->GetImage().Pixels().SetPixel(1, 1, 7);
                lightmap->RequestUpload(render.renderer);
            }
            done = true;
        });
        DrainUntil(render, done);
        loader.join();
    }

    for (Texture* texture : shared)
        EXPECT_GT(texture->Handle(), 0);
    // The render token came back after every upload.
    EXPECT_TRUE(render.app.renderToken.Wait(0));
}

// The application with a latch in texture loading: every load asks for the archives first, and
// the one armed call waits there until released.
class GatedLoadApp : public TestAppContext {
public:
    Archive* Archives() override
    {
        if (armed.exchange(false)) {
            entered.count_down();
            release.wait();
        }
        return nullptr;
    }

    std::atomic<bool> armed{false};
    std::latch entered{1};
    std::latch release{1};
};

TEST(TextureThreadTest, ALoadDoesNotHoldUpLookupsOfOtherNames)
{
    WorkingDirectory cwd;
    std::ostringstream tga;
    WriteTga(tga, Image(2, 2, 24));
    cwd.Dir().Write("tga/CACHED.TGA", tga.str());
    cwd.Dir().Write("tga/SLOW.TGA", tga.str());

    GatedLoadApp app;
    RecordingRenderer renderer{app};
    TextureManager manager(renderer);
    Texture* cached = manager.Get("cached", false);

    app.armed = true;
    Texture* slow = nullptr;
    std::thread loader([&] { slow = manager.Get("slow", false); });
    app.entered.wait();
    // The loader is inside the load of "slow": a manager locked through it would wait here forever.
    EXPECT_EQ(manager.Get("cached", false), cached);
    EXPECT_EQ(manager.Find("slow"), nullptr);

    // A second caller for the name being loaded ends with the same texture, however the two meet.
    Texture* again = nullptr;
    std::thread second([&] { again = manager.Get("slow", false); });
    app.release.count_down();
    loader.join();
    second.join();
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(again, slow);
    EXPECT_EQ(slow->ReferenceCount(), 2);
    EXPECT_EQ(cached->ReferenceCount(), 2);
    EXPECT_EQ(manager.Count(), 2u);
    // One load of each name, so one upload each.
    EXPECT_EQ(app.realTime.Size(), 2u);
}

} // namespace
