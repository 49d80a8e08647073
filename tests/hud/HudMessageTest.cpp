// The four message lines under a clock the test sets, as scripts of additions and expiries; and
// lines added from the main thread while the game thread draws and expires them.
#include "tests/support/FakeHudHost.h"
#include "tests/support/RecordingRenderer.h"

#include "hud/HudManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The latest time the clock can hold, where expiries stop.
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

// One line of a script: set the clock to now, do op, then compare the lines. An "expire" step
// ignores text and timeMs.
struct Step {
    std::int32_t now;
    // "add" with text and time, or "expire".
    const char* op;
    const char* text;
    std::int32_t timeMs;
    // The lines shown afterwards, oldest first, joined by '|'.
    const char* shown;
};

struct MessageCase {
    const char* name;
    std::vector<Step> steps;
};

// A line goes once the clock is past its time added plus its duration. B, added at 0 for 10 ms, is
// gone at 11, and A and C close the gap. Added at -100 for 50 ms, a line expires at -50 and is
// gone at -49. At Max - 10 with 100 ms the sum would pass Max, so the expiry stays at Max and the
// line still shows then.
const MessageCase MessageCases[] = {
    {"a fifth line pushes the oldest out",
     {{0, "add", "A", 100, "A"},
      {0, "add", "B", 100, "A|B"},
      {0, "add", "C", 100, "A|B|C"},
      {0, "add", "D", 100, "A|B|C|D"},
      {0, "add", "E", 100, "B|C|D|E"}}},
    {"time 0 lasts until the clock moves on",
     {{100, "add", "A", 0, "A"}, {100, "expire", "", 0, "A"}, {101, "expire", "", 0, ""}}},
    {"a line lasts up to and including its expiry",
     {{0, "add", "A", 50, "A"}, {50, "expire", "", 0, "A"}, {51, "expire", "", 0, ""}}},
    {"a middle line expires and the later ones move up",
     {{0, "add", "A", 1000, "A"},
      {0, "add", "B", 10, "A|B"},
      {0, "add", "C", 1000, "A|B|C"},
      {11, "expire", "", 0, "A|C"},
      {11, "add", "D", 1000, "A|C|D"}}},
    {"neighbouring lines expire together",
     {{0, "add", "A", 10, "A"}, {0, "add", "B", 10, "A|B"}, {0, "add", "C", 20, "A|B|C"}, {11, "expire", "", 0, "C"}}},
    {"a negative time is the message time (500 ms here)",
     {{0, "add", "A", -1, "A"}, {500, "expire", "", 0, "A"}, {501, "expire", "", 0, ""}}},
    {"the expiry saturates instead of wrapping", {{Max - 10, "add", "A", 100, "A"}, {Max, "expire", "", 0, "A"}}},
    {"a time before the clock's start still expires", {{-100, "add", "A", 50, "A"}, {-49, "expire", "", 0, ""}}},
};

class HudMessageTest : public ::testing::TestWithParam<MessageCase> {
protected:
    HudMessageTest()
    {
        // Read when the manager is made.
        host.app.prefs.graphics.messageTime = 500;
        hud = std::make_unique<HudManager>(host, "", "");
    }

    // Lines are numbered from 1. Empty ones are skipped, so a gap would not show here; the test
    // looks at the unused lines separately.
    std::string Shown() const
    {
        std::string shown;
        for (std::int32_t line = 1; line <= HudManager::MessageLines; ++line) {
            const std::string text = hud->GetMessage(line);
            if (!text.empty())
                shown += (shown.empty() ? "" : "|") + text;
        }
        return shown;
    }

    // Declared before the manager, which uses it and so has to be destroyed first.
    FakeHudHost host;
    std::unique_ptr<HudManager> hud;
};

TEST_P(HudMessageTest, LinesComeAndGoAsScripted)
{
    const MessageCase& c = GetParam();
    const Color4 red(1.0f, 0.0f, 0.0f, 1.0f);
    for (const Step& step : c.steps) {
        // The clock is set before the operation, since a new line's expiry is worked out from it.
        host.app.systemTime = step.now;
        if (std::string(step.op) == "add")
            hud->AddMessage(step.text, red, step.timeMs);
        else
            hud->ExpireMessages();
        EXPECT_EQ(Shown(), step.shown) << c.name << " at " << step.now;
        // The lines in use are the first ones; those after them are empty.
        const auto lines = hud->Messages();
        // Messages counts from 0 and GetMessage from 1, hence i + 1.
        for (std::size_t i = lines.size(); i < HudManager::MessageLines; ++i)
            EXPECT_EQ(hud->GetMessage(static_cast<std::int32_t>(i + 1)), "") << c.name;
    }
}

// Tests are named by index because GoogleTest does not accept the spaces in the case names.
INSTANTIATE_TEST_SUITE_P(Cases, HudMessageTest, ::testing::ValuesIn(MessageCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HudMessages, LinesKeepTheirColourAndExpiryAndClearingForgetsThem)
{
    FakeHudHost host;
    HudManager hud(host, "", "");
    host.app.systemTime = 1000;
    hud.AddMessage("A", Color4(0.25f, 0.5f, 0.75f, 1.0f), 200);
    // 1000 + Max does not fit, so the expiry is held at Max. The negative alpha marks a line with
    // no colour of its own.
    hud.AddMessage("B", Color4(0.0f, 0.0f, 0.0f, -1.0f), Max);
    const auto lines = hud.Messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].expiry, 1200);
    EXPECT_EQ(lines[0].colour.b, 0.75f);
    EXPECT_EQ(lines[1].expiry, Max);
    EXPECT_EQ(lines[1].colour.a, -1.0f);
    // Only a shown line with a colour of its own gives one.
    ASSERT_TRUE(hud.MessageColour(1).has_value());
    EXPECT_EQ(hud.MessageColour(1)->g, 0.5f);
    for (std::int32_t line : {0, 2, 3, 4, 5})
        EXPECT_FALSE(hud.MessageColour(line).has_value()) << line;

    hud.ClearMessages();
    EXPECT_TRUE(hud.Messages().empty());
    for (std::int32_t line : {0, 1, 2, 3, 4, 5}) {
        EXPECT_EQ(hud.GetMessage(line), "");
        EXPECT_FALSE(hud.MessageColour(line).has_value()) << line;
    }
}

TEST(HudMessages, TheMainThreadAddsLinesWhileTheGameThreadDrawsThem)
{
    FakeHudHost host;
    RecordingRenderer renderer(host.app);
    HudManager hud(host, "", "");
    std::atomic<bool> done{false};

    // The main thread: status lines, and the name of the open screen.
    std::thread main([&] {
        for (int i = 0; i < 2000; ++i) {
            // Times of 0, 1 and 2 ms, so that lines run out while others are still being added.
            hud.AddMessage("line " + std::to_string(i), Color4(1.0f, 1.0f, 1.0f, 1.0f), i % 3);
            (void)hud.GetScreenName();
        }
        done = true;
    });
    // The game thread: frames expire lines while the clock runs.
    std::int32_t frames = 0;
    while (!done.load()) {
        // The clock runs from 0 to 49 and starts again, so expiry keeps happening however many
        // frames the loop gets through.
        host.app.systemTime = ++frames % 50;
        hud.Draw(renderer);
        // Keeps the log from growing with each frame.
        renderer.calls.clear();
        const auto lines = hud.Messages();
        ASSERT_LE(lines.size(), 4u);
        // Each text must begin with "line ", so one seen half written or already emptied would
        // fail here.
        for (const auto& line : lines)
            ASSERT_EQ(line.text.rfind("line ", 0), 0u);
    }
    // The thread uses hud, so it has to end before hud is destroyed.
    main.join();
    EXPECT_LE(hud.Messages().size(), 4u);
}

} // namespace
