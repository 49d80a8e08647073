// The key tables under ThreadSanitizer: the window's thread storms keys while the game thread
// binds, unbinds, reads keys and releases them all, as the HUD's key choices and table switches do.
#include "tests/app/CommandFakes.h"
#include "tests/support/TempDir.h"

#include "app/GameCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

TEST(KeyBindingsThreads, KeyStormsWhileTheGameThreadRebinds)
{
    TempDir dir;
    WorldFixture fixture;
    FakeCommandHost host(fixture.world);
    KeyInput input;
    GameCommands play(host, input, (dir.Path() / "GameKeys.dat").string());
    HudCommands menus(host, input);
    std::atomic<bool> done{false};

    std::thread window([&] {
        // Up, Down, Ctrl, F12, F, W and the letters of a typed code, pressed and let go in turn.
        const std::int32_t keys[] = {72, 80, 29, 88, 33, 17, 25, 18, 38};
        for (int round = 0; round < 300; ++round) {
            KeyBindings& table = round % 3 == 0 ? static_cast<KeyBindings&>(menus) : play;
            for (const std::int32_t key : keys)
                table.KeyDown(key);
            for (const std::int32_t key : keys)
                table.KeyUp(key);
        }
        done = true;
    });
    std::size_t seen = 0;
    while (!done) {
        play.Unbind("Forward");
        play.Bind(72, "Forward");
        play.Bind(80, "Backward");
        seen += play.GetKeys("Forward").size();
        play.ReleaseAll();
        menus.ReleaseAll();
        play.Unbind("Backward");
        // The game thread runs what the keys posted.
        while (std::unique_ptr<Event> event =
                   fixture.world.app.realTime.PopDue(std::numeric_limits<std::int32_t>::max()))
            event.reset();
    }
    window.join();
    play.ReleaseAll();
    for (std::int32_t code = 0; code <= KeyBindings::MaxCode; ++code)
        EXPECT_FALSE(play.IsKeyHeld(code)) << code;
    EXPECT_EQ(play.GetKeys("Forward"), "\x48");
    EXPECT_GT(seen, 0u);
}

} // namespace
