// The render token around a frame: a frame waits for it at most 20 ms and then skips, and gives it
// back on every way out. The holder here is another thread, as the message pump, a pause or a
// texture upload would be.
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingRenderer.h"

#include "core/AutoResetEvent.h"
#include "hud/HudManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// The files are there before the manager loads its loading screen.
struct TokenTestHost {
    TokenTestHost()
    {
        host.files["Loading.hud"] = "[Loading]\nType=Probe\nName=Loading\n";
        host.files["Main.hud"] = "[Main]\nType=Probe\nName=Main\n";
        host.files["Broken.hud"] = "[Broken]\nType=Probe\nName=Broken\nThrow=1\n";
    }

    FakeHudHost host;
};

class HudTokenTest : public ::testing::Test, protected TokenTestHost {
protected:
    HudTokenTest() { host.log = &renderer.calls; }

    // The frame runs on a thread of its own, the game thread.
    template <class F> void OnGameThread(F&& frame)
    {
        std::thread game([&] {
            host.app.renderThread = std::this_thread::get_id();
            frame();
        });
        game.join();
        host.app.renderThread = std::this_thread::get_id();
    }
    long Presents() const { return std::count(renderer.calls.begin(), renderer.calls.end(), "Present()"); }

    RecordingRenderer renderer{host.app};
    HudManager hud{host, "Loading.hud", "", HudProbe::Creators(host)};
    AutoResetEvent& token = host.app.RenderToken();
};

TEST_F(HudTokenTest, AFrameWaitsForTheTokenAndGivesItBack)
{
    struct Case {
        const char* name;
        bool held;
        bool loading;
        long presents;
    };
    const Case cases[] = {
        {"a held token skips the frame", true, false, 0},
        {"a free token draws it", false, false, 1},
        {"a held token skips the loading screen", true, true, 0},
        {"a free token draws the loading screen", false, true, 1},
    };
    for (const Case& c : cases) {
        if (c.held) {
            ASSERT_TRUE(token.Wait(0)) << c.name;
        }
        renderer.calls.clear();
        host.pumps = 0;
        OnGameThread([&] { c.loading ? hud.DrawLoading(renderer) : hud.Draw(renderer); });
        EXPECT_EQ(Presents(), c.presents) << c.name;
        if (c.held) {
            EXPECT_TRUE(renderer.calls.empty()) << c.name;
        }
        // The loading screen runs the due events even when it skips.
        EXPECT_EQ(host.pumps, c.loading ? 1 : 0) << c.name;
        // Free afterwards either way: taken here, given back for the next case.
        if (c.held)
            token.Set();
        EXPECT_TRUE(token.Wait(0)) << c.name;
        token.Set();
    }
}

TEST_F(HudTokenTest, AScreenThatThrowsLeavesTheTokenFree)
{
    hud.OpenMainScreen("Broken.hud");
    std::string error;
    OnGameThread([&] { error = KivErrorText([&] { hud.Draw(renderer); }); });
    EXPECT_EQ(error, "probe Broken failed to draw");
    EXPECT_EQ(Presents(), 0);
    EXPECT_TRUE(token.Wait(0));
    token.Set();

    host.files["BrokenLoading.hud"] = "[BrokenLoading]\nType=Probe\nName=BrokenLoading\nThrow=1\n";
    HudManager loading(host, "BrokenLoading.hud", "", HudProbe::Creators(host));
    OnGameThread([&] { error = KivErrorText([&] { loading.DrawLoading(renderer); }); });
    EXPECT_EQ(error, "probe BrokenLoading failed to draw");
    EXPECT_TRUE(token.Wait(0));
    token.Set();
}

TEST_F(HudTokenTest, FramesTakeTurnsWithAnotherHolder)
{
    hud.OpenMainScreen("Main.hud");
    renderer.calls.clear();
    std::thread game([&] {
        // This thread draws from now on.
        host.app.renderThread = std::this_thread::get_id();
        for (int i = 0; i < 50; ++i)
            hud.Draw(renderer);
    });
    // Another holder: takes the token when it is free and gives it back at once.
    for (int i = 0; i < 50; ++i) {
        if (token.Wait(20))
            token.Set();
    }
    game.join();
    // Every frame either drew whole or not at all.
    EXPECT_EQ(std::count(renderer.calls.begin(), renderer.calls.end(), "Main.Draw(0,0)"), Presents());
    EXPECT_GT(Presents(), 0);
    EXPECT_TRUE(token.Wait(0));
}

} // namespace
