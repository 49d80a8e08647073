// What a player meets of saved games, the briefing and the start-up lines, played with the real
// kiv and held against the README: a save made in the corridor loads at the level's start; the
// briefing's map arrow and its text agree with where play starts; the README's sample start-up
// lines are the game's own.
#include "tests/app/KivProcess.h"

#include "tools/DemoRooms.h"
#include "tools/RoomMap.h"

#include "core/IniFile.h"
#include "world/KivAnchor.h"
#include "world/RoomTemplate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The README at the top of the source tree, its lines run together, as a sentence may break
// anywhere.
std::string ReadmeText()
{
    const fs::path readme = fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::string text = ReadWholeFile(readme);
    std::ranges::replace(text, '\n', ' ');
    return text;
}

// The first lines of text that begin with prefix, in order, up to count of them.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix, std::size_t count)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; lines.size() < count && std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// The way a troop faces on the ground, from F6's heading: its own -y, the heading axis turned back
// a quarter.
Vertex2 Facing(const Place& place)
{
    const float heading = place.heading * Pi / 180.0f;
    return {std::sin(heading), -std::cos(heading)};
}

// The green arrow of the briefing's map: the middle of its pixels, and the way from there to its
// farthest pixel, the tip. Rows grow downwards.
struct Arrow {
    Vertex2 middle;
    Vertex2 tip;
    std::size_t pixels = 0;
};

Arrow FindArrow(const Image& map)
{
    Arrow arrow;
    std::vector<Vertex2> found;
    for (int y = 0; y < map.Height(); ++y) {
        for (int x = 0; x < map.Width(); ++x) {
            if ((map.Pixels().GetPixel(x, y) & 0xFFFFFF) == StartMark)
                found.emplace_back(static_cast<float>(x), static_cast<float>(y));
        }
    }
    arrow.pixels = found.size();
    if (found.empty())
        return arrow;
    for (const Vertex2& p : found) {
        arrow.middle.x += p.x / static_cast<float>(found.size());
        arrow.middle.y += p.y / static_cast<float>(found.size());
    }
    float farthest = -1.0f;
    for (const Vertex2& p : found) {
        const float d = std::hypot(p.x - arrow.middle.x, p.y - arrow.middle.y);
        if (d > farthest) {
            farthest = d;
            arrow.tip = {(p.x - arrow.middle.x) / d, (p.y - arrow.middle.y) / d};
        }
    }
    return arrow;
}

// The demo's saves and briefing, run by the real kiv in the fixture's copy of the run folder.
class KivSaveReport : public KivProcess {
protected:
    // The demo straight into play with the game menu, mouse look at 320 by 240 (a motion of 503
    // turns a quarter), WizardMode for F6, the player unhurt, and the AI library or none; the
    // script plays it; the run ends by SIGTERM once done holds.
    Outcome Play(bool squad, const std::string& script, const std::function<bool()>& done)
    {
        for (const char* old : {"messages.log", "boxes.log", "ai.log", "info1.sav"})
            fs::remove(dir_.Path() / old);
        dir_.Write("Preferences.ini",
                   std::string("[Graphics]\nFullScreen=0\nXRes=320\nYRes=240\nCreateNodes=1\n"
                               "CreateTopLinks=1\n[Portals]\nRoomDepth=3\n[Misc]\nViewAlways=0\n"
                               "GameMenuHUD=GameMenu.hud\n[Mouse]\nMouseLook=1\n[Edit]\n"
                               "WizardMode=1\n[Physics]\nNoPCDamage=1\n[AI]\nDLL=") +
                       (squad ? "NpcMind.dll" : "NoAi.dll") + "\n");
        dir_.Write("script.txt", script);
        return RunAndTerminate({"Demo.lev"},
                               {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_AI_LOG=" + Folder() + "/ai.log",
                                "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"},
                               done);
    }
    std::string Messages() const { return ReadWholeFile(dir_.Path() / "messages.log"); }
    // With WizardMode the statistics box may close the run; no other box may come.
    void ExpectNoBoxButTheStatistics() const
    {
        const std::string boxes = BoxLog();
        if (!boxes.empty()) {
            EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n"));
            EXPECT_EQ(boxes.find("Kiv Engine v0.08", 1), std::string::npos) << boxes;
        }
    }

    // The briefing's map, as the game reads it from its archive.
    std::unique_ptr<Image> Map() const
    {
        Archive archive((dir_.Path() / "KIV.rx").string());
        InputFileStream file("MAP.TGA", &archive);
        return ReadTGA(file, "MAP.TGA");
    }
    // Where the placement file stands the hall's crate: at an anchor of the hall's room file.
    Vertex2 Crate() const
    {
        const IniFile placements((dir_.Path() / "Demo.LOB").string(), true);
        EXPECT_EQ(placements.GetString("Room1", "Type1"), "crate.kof");
        const std::int32_t anchor = placements.GetInt("Room1", "Anchor1", 0);
        for (const DemoRoom& room : BuildDemoRooms()) {
            if (room.fileName != "Hall.kiv")
                continue;
            if (const KivAnchor* found = room.room->FindAnchor(anchor))
                return {found->frame.m[3], found->frame.m[7]};
        }
        ADD_FAILURE() << "the hall has no anchor " << anchor;
        return {};
    }
    // The briefing's arrow stands where the place is and points the way it faces; its text puts
    // the crate on the side of the player it is on.
    void ExpectTheBriefingShows(const Place& start) const
    {
        const std::unique_ptr<Image> map = Map();
        ASSERT_NE(map, nullptr);
        const std::vector<DemoRoom> rooms = BuildDemoRooms();
        std::vector<const RoomTemplate*> level;
        for (const DemoRoom& room : rooms)
            level.push_back(room.room.get());
        const Vertex2 expected = RoomMap(level, map->Width()).PixelOf({start.x, start.y});
        const Arrow arrow = FindArrow(*map);
        ASSERT_GT(arrow.pixels, 10u);
        // The arrow's middle lies a pixel behind its place; a foot is more than two pixels.
        EXPECT_LT(std::hypot(arrow.middle.x - expected.x, arrow.middle.y - expected.y), 3.0f)
            << "arrow at " << arrow.middle.x << ", " << arrow.middle.y << "; start at " << expected.x << ", "
            << expected.y;
        const Vertex2 facing = Facing(start);
        EXPECT_GT(arrow.tip.x * facing.x - arrow.tip.y * facing.y, std::cos(20.0f * Pi / 180.0f))
            << "the arrow points " << arrow.tip.x << ", " << arrow.tip.y << "; the player faces " << facing.x << ", "
            << facing.y;

        const Vertex2 crate = Crate();
        const Vertex2 to{crate.x - start.x, crate.y - start.y};
        ASSERT_GT(to.x * facing.x + to.y * facing.y, 0.0f) << "the crate is not ahead";
        const bool left = facing.x * to.y - facing.y * to.x > 0.0f;
        std::string brief = ReadWholeFile(dir_.Path() / "brief.txt");
        std::ranges::replace(brief, '\n', ' ');
        EXPECT_THAT(brief,
                    ::testing::HasSubstr(std::string("A crate stands ahead on your ") + (left ? "left" : "right")));
    }
};

// Into the game menu, Save (the pointer on it, wherever the highlight was left), slot 1 with the
// description "COR", saved; then the game menu again, Load and slot 1. The menu's items stand at
// these places of the 320 by 240 window.
constexpr const char* SaveAndLoad =
    "tap Escape\nwait-state 5 10000\nsleep 500\nmove 80 58\nsleep 300\ntap Return\nsleep 500\ntap Return\n"
    "tap Backspace\ntap Backspace\ntap Backspace\ntap Backspace\ntap Backspace\ntap C\ntap O\ntap R\n"
    "tap Return\nwait-state 4 10000\nsleep 1000\n"
    "tap Escape\nwait-state 5 10000\nsleep 500\nmove 80 78\nsleep 300\ntap Return\nsleep 500\ntap Return\n";

// A save made in the corridor, loaded from the game menu, starts the level again at its start,
// facing as at the start, with or without the AI library placing the player; with it, the start is
// the one the briefing shows.
TEST_F(KivSaveReport, ASaveMadeInTheCorridorLoadsAtTheStartTheBriefingShows)
{
    const struct {
        const char* what;
        bool squad;
        // From the start into the corridor, east of the hall.
        const char* toTheCorridor;
    } runs[] = {
        {"the game's own start, by the hall's west wall facing east", false, "down Up\nsleep 6000\nup Up\n"},
        {"the mission's start, with the squad", true, "motion -503 0\nsleep 300\ndown Up\nsleep 3500\nup Up\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const std::string script = std::string("wait-play 120000\nsleep 4000\ntap F6\n") + run.toTheCorridor +
            "sleep 500\ntap F6\n" + SaveAndLoad + "wait-play 120000\nsleep 3000\ntap F6\nsleep 60000\nquit\n";
        const auto loadedAndSeen = [&] {
            const std::string messages = Messages();
            const std::size_t loaded = messages.find("Loaded slot 1: COR\n");
            return loaded != std::string::npos && !PlacesIn(messages.substr(loaded)).empty();
        };
        const Outcome outcome = Play(run.squad, script, loadedAndSeen);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        ExpectNoBoxButTheStatistics();
        const std::string messages = Messages();
        EXPECT_THAT(messages, ::testing::HasSubstr("Game saved in slot 1.\n"));
        const std::size_t loaded = messages.find("Loaded slot 1: COR\n");
        ASSERT_NE(loaded, std::string::npos) << messages;
        const std::vector<Place> before = PlacesIn(messages.substr(0, loaded));
        const std::vector<Place> after = PlacesIn(messages.substr(loaded));
        ASSERT_EQ(before.size(), 2u) << messages;
        ASSERT_FALSE(after.empty()) << messages;
        const Place& start = before[0];
        EXPECT_EQ(start.room, 1) << messages;
        EXPECT_EQ(before[1].room, 2) << "the save was not made in the corridor:\n" << messages;
        EXPECT_EQ(after[0].room, start.room) << messages;
        EXPECT_LT(std::hypot(after[0].x - start.x, after[0].y - start.y), 0.5f) << messages;
        EXPECT_NEAR(after[0].heading, start.heading, 1.0f) << messages;
        if (run.squad)
            ExpectTheBriefingShows(start);
    }
    // The README says the same in both its places.
    const std::string readme = ReadmeText();
    EXPECT_THAT(readme, ::testing::HasSubstr("with that troop carried over, at the level's start"));
    EXPECT_THAT(readme, ::testing::HasSubstr("loading it starts the mission afresh at the start in the hall"));
}

// The README's sample start-up lines are what the game says on the demo's run folder, the folder's
// place aside.
TEST_F(KivSaveReport, TheReadmesStartUpLinesAreTheGamesOwn)
{
    std::string sample = ReadmeText();
    const std::string command = "$ KIV_REGISTRY=$PWD/registry.ini kiv Demo.lev ";
    const std::size_t from = sample.find(command);
    ASSERT_NE(from, std::string::npos);
    sample = sample.substr(from + command.size(), sample.find("```", from) - from - command.size());
    // Lines again: each begins with "kiv: ".
    std::vector<std::string> expected;
    for (std::size_t at = sample.find("kiv: "); at != std::string::npos;) {
        const std::size_t next = sample.find(" kiv: ", at);
        std::string line = sample.substr(at, next == std::string::npos ? std::string::npos : next - at);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        for (std::size_t home; (home = line.find("/home/me/kiv/run")) != std::string::npos;)
            line.replace(home, 16, Folder());
        expected.push_back(line);
        at = next == std::string::npos ? next : next + 1;
    }
    ASSERT_EQ(expected.size(), 6u) << sample;

    const auto started = [&] { return ReadWholeFile(ErrorsFile()).find("kiv: preferences ") != std::string::npos; };
    const Outcome outcome = RunAndTerminate({"Demo.lev"}, {}, started);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(LinesStarting(outcome.errors, "kiv: ", expected.size()), expected) << outcome.errors;
}

} // namespace
