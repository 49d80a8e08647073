// The demo mission played through with the real AI library: the squad takes the office and the
// level is won; the player alone falls and the level is lost, and Restart brings the squad back; a
// save made in the corridor loads into a fresh start with the squad around the player.
#include "core/Archive.h"
#include "tests/app/KivProcess.h"
#include "tests/support/SpokenWav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The window is a radian wide in mouse look: this motion turns the player a quarter left, to face
// the corridor east of the hall.
constexpr const char* FaceTheCorridor = "motion -503 0\nsleep 300\n";
// From the hall's start, once the squad is in place, up the corridor and through the office door
// into the middle of the office.
const std::string IntoTheOffice =
    std::string("wait-play 120000\nsleep 4000\n") + FaceTheCorridor + "down Up\nsleep 7700\nup Up\n";
// Eight turns on the spot firing all the while, a sixteenth of a turn every quarter second; from
// the fifth second on, for three seconds, "squad get cover" is said (the microphone's file) with
// PushToTalk (T) held.
std::string SweepingFireOrderingCover()
{
    constexpr int Steps = 8 * 34;
    constexpr int OrderFrom = 20;
    constexpr int OrderUntil = OrderFrom + 12;
    std::string sweep = "button down 1\n";
    for (int step = 0; step < Steps; ++step) {
        if (step == OrderFrom)
            sweep += "down 20\n";
        else if (step == OrderUntil)
            sweep += "up 20\n";
        sweep += "motion 60 0\nsleep 250\n";
    }
    return sweep + "button up 1\n";
}
// The after-level briefing up and shot.
constexpr const char* ShotOfTheBriefing = "wait-state 6 150000\nsleep 500\nscreenshot\n";

// A spawn the AI ordered (out 143): where and for whom.
struct Spawn {
    std::int32_t room = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::string callSign;
};

// The spawns of the AI log from the offset from on.
std::vector<Spawn> SpawnsIn(const std::string& log, std::size_t from = 0)
{
    std::vector<Spawn> spawns;
    constexpr std::string_view Order = " out 143 ";
    for (std::size_t at = log.find(Order, from); at != std::string::npos; at = log.find(Order, at + 1)) {
        Spawn spawn;
        char name[32] = {};
        // The AI's id, the room, x, y and z, then the call sign.
        if (std::sscanf(log.c_str() + at + Order.size(), "%*d %d %f %f %*f %31s", &spawn.room, &spawn.x, &spawn.y,
                        name) == 4) {
            spawn.callSign = name;
            spawns.push_back(spawn);
        }
    }
    return spawns;
}

// The kills (in 8) of the character with the call sign, from its spawn (out 143) and the game's
// report of it (in 11).
int KillsBy(const std::string& log, const std::string& callSign)
{
    std::int32_t aiId = 0;
    std::int32_t id = 0;
    bool spawned = false;
    int kills = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::int32_t ms = 0;
        std::int32_t a = 0;
        std::int32_t b = 0;
        char name[32] = {};
        if (std::sscanf(line.c_str(), "%d out 143 %d %*d %*f %*f %*f %31s", &ms, &a, name) == 3 && callSign == name) {
            aiId = a;
            spawned = true;
        } else if (spawned && std::sscanf(line.c_str(), "%d in 11 %d %d", &ms, &a, &b) == 3 && a == aiId) {
            id = b;
        } else if (id != 0 && std::sscanf(line.c_str(), "%d in 8 %d %d", &ms, &a, &b) == 3 && b == id) {
            ++kills;
        }
    }
    return kills;
}

// Where the last mission start (in 35) begins in the AI log, npos before the first.
std::size_t LastMissionStart(const std::string& log)
{
    return log.rfind(" in 35 ");
}

std::size_t MissionStarts(const std::string& log)
{
    std::size_t count = 0;
    for (std::size_t at = log.find(" in 35 "); at != std::string::npos; at = log.find(" in 35 ", at + 1))
        ++count;
    return count;
}

bool IsTitleGold(int r, int g, int b)
{
    return r > 200 && g > 150 && b < 130;
}
bool IsTitleRed(int r, int g, int b)
{
    return r > 200 && g < 130 && b < 130;
}

class KivDemoMission : public KivProcess {
protected:
    void SetUp() override
    {
        KivProcess::SetUp();
        dir_.Write("registry.ini",
                   "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() +
                       "\n[HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version]\nVersion=4.0\n"
                       "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories]\nBin=" KIV_SMAPI_DIR "\n");
        fullKai_ = ReadWholeFile(dir_.Path() / "Demo.KAI");
    }

    // The demo level with the AI library and the squad's grammar, the in-game display and the game
    // menu, straight into play (no briefing), at 320 by 240; more: further preference sections.
    // The script plays it; the run ends by SIGTERM once done holds.
    Outcome Mission(const std::string& script, const std::string& more, const std::function<bool()>& done)
    {
        dir_.Write("Preferences.ini",
                   "[Graphics]\nFullScreen=0\nXRes=320\nYRes=240\nCreateNodes=1\nCreateTopLinks=1\n"
                   "[Portals]\nRoomDepth=3\n[Misc]\nViewAlways=0\nGameMenuHUD=GameMenu.hud\n"
                   "[Mouse]\nMouseLook=1\n[AI]\nDLL=NpcMind.dll\nSpeechGrammar=squad.gram\n" +
                       more);
        dir_.Write("script.txt", script);
        return RunAndTerminate({"Demo.lev"},
                               {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_AI_LOG=" + Folder() + "/ai.log",
                                "KIV_MESSAGE_LOG=" + Folder() + "/messages.log",
                                "KIV_MIC_WAV=" + Folder() + "/said.wav"},
                               done);
    }
    std::string AiLog() const { return ReadWholeFile(dir_.Path() / "ai.log"); }
    std::string Messages() const { return ReadWholeFile(dir_.Path() / "messages.log"); }
    bool Said(const std::string& line) const { return Messages().find(line + "\n") != std::string::npos; }
    // The first shot written whole: the game writes it in place, so it may be seen half written.
    bool Shot1Taken() const
    {
        try {
            return std::filesystem::exists(dir_.Path() / "KivScr1.tga") && Shot(1) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    }
    // The Blue team's four spawns since the offset from, all in the hall.
    static bool SquadSpawnedInTheHall(const std::string& log, std::size_t from)
    {
        std::size_t blue = 0;
        for (const Spawn& spawn : SpawnsIn(log, from)) {
            for (const char* name : {"lead", "alpha", "bravo", "charlie"})
                blue += spawn.callSign == name && spawn.room == 1;
        }
        return blue == 4;
    }
    // The after-level briefing's title (its panel at the top left) holds ink of that colour.
    void ExpectTitleInk(const Image& shot, bool (*colour)(int, int, int), bool (*other)(int, int, int)) const
    {
        const int left = shot.Width() * 40 / 640;
        const int right = shot.Width() * 400 / 640;
        const int top = shot.Height() - shot.Height() * 465 / 480;
        const int bottom = shot.Height() - shot.Height() * 425 / 480;
        EXPECT_GT(Share(shot, left, top, right, bottom, colour), 0.02);
        EXPECT_LT(Share(shot, left, top, right, bottom, other), 0.002);
    }

    std::string fullKai_;
};

// The player, unhurt, leads the squad into the office and turns on the spot firing; 5 s in, as the
// squad comes up, he orders it to cover (ordered sooner, it takes cover back in the hall, out of the
// fight). The squad and he fight the guards until all three are down, some by his own hand, and the
// level is won. He fires from the moment he is in: a squad that comes up quickly may otherwise
// bring every guard down before his first shot.
TEST_F(KivDemoMission, TheSquadTakesTheOfficeAndTheLevelIsWon)
{
    WriteSpokenWav("squad get cover", Folder() + "/said.wav");
    // The player's rifle carries rounds for under half the sweep; a guard left standing beside the
    // unhurt player after that would never fall. A loose player.kof, which the game reads in place
    // of its archive's, gives him rounds for the whole of it.
    std::string player = [&] {
        Archive objects((dir_.Path() / "KOF.rx").string());
        return MemberBytes("player.kof", objects);
    }();
    const std::string rounds = "AmmoDef1=120\n";
    ASSERT_NE(player.find(rounds), std::string::npos) << player;
    dir_.Write("player.kof", player.replace(player.find(rounds), rounds.size(), "AmmoDef1=900\n"));
    const char* const downs[] = {"Echo is down.", "Foxtrot is down.", "Golf is down."};
    const auto won = [&] { return Shot1Taken() && Said("The office is taken. You won!"); };
    const Outcome outcome =
        Mission(IntoTheOffice + SweepingFireOrderingCover() + ShotOfTheBriefing + "sleep 60000\nquit\n",
                "[Physics]\nNoPCDamage=1\n", won);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    // Each guard's line comes before the win's.
    const std::string messages = Messages();
    const std::size_t win = messages.find("The office is taken. You won!\n");
    ASSERT_NE(win, std::string::npos) << messages;
    for (const char* down : downs)
        EXPECT_LT(messages.find(std::string(down) + "\n"), win) << down << " in\n" << messages;
    EXPECT_NE(AiLog().find(" in 145 "), std::string::npos) << "the order was not heard";
    // The guards hold out long enough for him to bring some down himself.
    EXPECT_GE(KillsBy(AiLog(), "lead"), 1) << AiLog();
    const std::unique_ptr<Image> briefing = Shot(1);
    ASSERT_NE(briefing, nullptr);
    ExpectTitleInk(*briefing, &IsTitleGold, &IsTitleRed);
}

// The player alone walks into the office with damage on: the guards bring him down, the lose
// briefing shows, and its Restart starts the level again with the squad in the hall.
TEST_F(KivDemoMission, ThePlayerAloneFallsAndRestartBringsTheSquadBack)
{
    std::string alone = fullKai_;
    const std::string list = "STARTNPCS=Lead,Alpha,Bravo,Charlie";
    ASSERT_NE(alone.find(list), std::string::npos);
    dir_.Write("Demo.KAI", alone.replace(alone.find(list), list.size(), "STARTNPCS=Lead"));
    // The library reads its mission file as the level starts: the restart reads the whole demo's.
    bool restored = false;
    const auto restarted = [&] {
        const std::string log = AiLog();
        if (!restored && log.find(" out 143 ") != std::string::npos) {
            dir_.Write("Demo.KAI", fullKai_);
            restored = true;
        }
        return MissionStarts(log) >= 2 && SquadSpawnedInTheHall(log, LastMissionStart(log));
    };
    const Outcome outcome =
        Mission(IntoTheOffice + ShotOfTheBriefing + "sleep 1000\ntap Return\nsleep 60000\nquit\n", "", restarted);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_TRUE(Said("You are down. The office holds.")) << Messages();
    const std::string log = AiLog();
    const std::size_t first = log.find(" in 35 ");
    ASSERT_NE(first, std::string::npos) << log;
    const std::size_t second = LastMissionStart(log);
    ASSERT_GT(second, first) << log;
    // The first start had no squad, the restart the whole of it.
    EXPECT_FALSE(SquadSpawnedInTheHall(log.substr(0, second), first)) << log;
    EXPECT_TRUE(SquadSpawnedInTheHall(log, second)) << log;
    const std::unique_ptr<Image> briefing = Shot(1);
    ASSERT_NE(briefing, nullptr);
    ExpectTitleInk(*briefing, &IsTitleRed, &IsTitleGold);
}

// A save made in the corridor with the squad after the player, then loaded from the game menu: the
// level starts afresh with the saved troop, and the squad spawns around the player again.
TEST_F(KivDemoMission, ASaveInTheCorridorLoadsIntoAFreshStartWithTheSquad)
{
    const std::string script = std::string("wait-play 120000\nsleep 4000\n") + FaceTheCorridor +
        "down Up\nsleep 2800\nup Up\nsleep 4000\n"
        // The game menu, Save, slot 1 and its description; Enter saves and plays on.
        "tap Escape\nwait-state 5 10000\nsleep 500\ntap Down\ntap Return\nsleep 500\ntap Return\n"
        "tap Backspace\ntap Backspace\ntap Backspace\ntap Backspace\ntap Backspace\ntap C\ntap O\ntap R\n"
        "tap Return\nwait-state 4 10000\nsleep 1000\n"
        // The game menu again, the pointer on Load (at this place of the 320 by 240 window,
        // wherever the highlight was left): Load, slot 1.
        "tap Escape\nwait-state 5 10000\nsleep 500\nmove 80 78\nsleep 300\ntap Return\nsleep 500\ntap Return\n"
        "wait-play 120000\nsleep 60000\nquit\n";
    const auto loaded = [&] {
        const std::string log = AiLog();
        return Said("Loaded slot 1: COR") && MissionStarts(log) >= 2 &&
            SquadSpawnedInTheHall(log, LastMissionStart(log));
    };
    const Outcome outcome = Mission(script, "", loaded);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string messages = Messages();
    EXPECT_TRUE(Said("Game saved in slot 1.")) << messages;
    EXPECT_TRUE(Said("Loaded slot 1: COR")) << messages;
    const std::string log = AiLog();
    const std::vector<Spawn> spawns = SpawnsIn(log, LastMissionStart(log));
    const auto lead = std::find_if(spawns.begin(), spawns.end(), [](const Spawn& s) { return s.callSign == "lead"; });
    ASSERT_NE(lead, spawns.end()) << log;
    for (const Spawn& spawn : spawns) {
        if (spawn.callSign == "alpha" || spawn.callSign == "bravo" || spawn.callSign == "charlie") {
            EXPECT_LE(std::hypot(spawn.x - lead->x, spawn.y - lead->y), 12.0f) << spawn.callSign << " in\n" << log;
        }
    }
}

} // namespace
