#include "TextureTestSupport.h"
#include "tests/support/ImageTestSupport.h"

#include "core/Image.h"
#include "core/TgaFile.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <gtest/gtest.h>

#include <atomic>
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
                shared[static_cast<std::size_t>(i)] = manager.Get("t" + std::to_string(i), false);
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

} // namespace
