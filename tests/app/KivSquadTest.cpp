// The game with its real AI library: the library's thread runs beside the game's and takes the
// game's messages, the demo's mission files bring the squad in, and the game's tear-down ends the
// mission and closes it.
#include "core/TextFormat.h"
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/SpokenWav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// New game, two seconds of play, F6 (WizardMode) for the player's place and a shot.
constexpr const char* LookAhead = "wait-play 120000\nsleep 2000\ntap F6\nsleep 300\nscreenshot\nsleep 500\nquit\n";
constexpr const char* Wizard = "[Edit]\nWizardMode=1\n";

// A move the AI sent (out 100) or an arrival the game reported (in 6).
struct SquadStep {
    std::int32_t ms = 0;
    std::int32_t npc = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t gait = 0;
};

// The AI log's lines that the pattern reads (time, npc, x, y, z and, for a move, the gait), from the
// offset from on.
std::vector<SquadStep> SquadStepsIn(const std::string& log, const char* pattern, std::size_t from = 0)
{
    std::vector<SquadStep> steps;
    std::istringstream lines(log.substr(std::min(from, log.size())));
    for (std::string line; std::getline(lines, line);) {
        SquadStep step;
        float z = 0.0f;
        if (std::sscanf(line.c_str(), pattern, &step.ms, &step.npc, &step.x, &step.y, &z, &step.gait) >= 5)
            steps.push_back(step);
    }
    return steps;
}
constexpr const char* MoveLine = "%d out 100 %d %f %f %f %d";
constexpr const char* ArrivalLine = "%d in 6 %d %f %f %f";

// The character ids of the call signs, from their creation (out 143) and the game's report of them
// (in 11).
std::map<std::string, std::int32_t> CharacterIds(const std::string& log, const std::set<std::string_view>& wanted)
{
    std::map<std::int32_t, std::string> callSigns;
    std::map<std::string, std::int32_t> ids;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::int32_t ms = 0;
        std::int32_t aiId = 0;
        std::int32_t second = 0;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        char name[32] = {};
        if (std::sscanf(line.c_str(), "%d out 143 %d %d %f %f %f %31s", &ms, &aiId, &second, &x, &y, &z, name) == 7 &&
            wanted.contains(name))
            callSigns[aiId] = name;
        else if (std::sscanf(line.c_str(), "%d in 11 %d %d", &ms, &aiId, &second) == 3 && callSigns.contains(aiId))
            ids[callSigns[aiId]] = second;
    }
    return ids;
}

// The squad members' character ids by call sign; the lead and the office's guards are left out.
std::map<std::string, std::int32_t> SquadMemberIds(const std::string& log)
{
    return CharacterIds(log, {"alpha", "bravo", "charlie"});
}

// The AI log's "say" lines that start with the text.
std::vector<std::string> SaidLines(const std::string& log, const std::string& start)
{
    std::vector<std::string> said;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t say = line.find(" say ");
            say != std::string::npos && line.compare(say + 5, start.size(), start) == 0)
            said.push_back(line.substr(say + 5));
    }
    return said;
}

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

float DistanceBetween(float x0, float y0, float x1, float y1)
{
    return std::hypot(x1 - x0, y1 - y0);
}

// The hall's doorway into the corridor, whose floor lies east of x = 40.
constexpr float DoorwayX = 40.0f;
constexpr float DoorwayY = 15.0f;
bool AtTheCorridor(const SquadStep& arrival)
{
    return arrival.x > DoorwayX || DistanceBetween(arrival.x, arrival.y, DoorwayX, DoorwayY) <= 10.0f;
}

// The corridor's doorway into the office.
constexpr float OfficeDoorX = 79.5f;

class KivSquadMission : public KivSquad {
protected:
    Outcome PlayMission() { return Play(LookAhead, Wizard, {"KIV_MESSAGE_LOG=" + Folder() + "/messages.log"}); }
    std::string Messages() const { return ReadWholeFile(dir_.Path() / "messages.log"); }
    // With WizardMode the statistics box closes the run; no other box may come.
    void ExpectOnlyTheStatisticsBox() const
    {
        const std::string boxes = BoxLog();
        EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n"));
        EXPECT_EQ(boxes.find("Kiv Engine v0.08", 1), std::string::npos) << boxes;
    }
    // The band across the middle of a shot, where the squad stands.
    static Region MiddleBand(const Image& shot) { return Region{0, shot.Height() / 3, 0, shot.Height() * 2 / 3}; }
};

TEST_F(KivSquad, TheLibraryRunsThroughAMission)
{
    const Outcome outcome = Play("wait-play 120000\nsleep 1000\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_TRUE(aiThreadSeen_);
    // The mission starts with the level; the tear-down lets time run, ends the mission and waits
    // for the AI thread to have reset.
    const std::string log = AiLog();
    std::size_t at = 0;
    for (const char* line : {" in 35 Demo.lev\n", " in 37 ", " in 36 Demo.lev\n", " run 36 Demo.lev\n"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " after the lines before, in\n" << log;
    }
}

TEST_F(KivSquadMission, NewGameShowsTheSquadAheadOfThePlayer)
{
    const Outcome outcome = PlayMission();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::string log = AiLog();
    std::size_t spawns = 0;
    for (std::size_t at = log.find(" out 143 "); at != std::string::npos; at = log.find(" out 143 ", at + 1))
        ++spawns;
    // The squad and the office's two guards; Golf comes in ten seconds after the last of them.
    EXPECT_EQ(spawns, 6u) << log;
    for (const char* id : {"-2147483648", "-2147483647", "-2147483646", "-2147483645", "-2147483644", "-2147483643"})
        EXPECT_NE(log.find(std::string(" in 11 ") + id + " "), std::string::npos) << id << " in\n" << log;

    const std::string messages = Messages();
    for (const char* said : {"  Alpha says\n", "  Bravo says\n", "  Charlie says\n"}) {
        const std::size_t at = messages.find(said);
        ASSERT_NE(at, std::string::npos) << said << " in\n" << messages;
        EXPECT_EQ(messages.find("In position.\n", at), at + std::string(said).size()) << messages;
    }
    const std::vector<Place> places = PlacesIn(messages);
    ASSERT_EQ(places.size(), 1u) << messages;
    EXPECT_THAT(messages, ::testing::HasSubstr("Loc: (28,15,"));
    EXPECT_EQ(places[0].room, 1);

    // Without the three squad mates the middle of the frame is the bare hall.
    const std::unique_ptr<Image> squad = Shot(1);
    ASSERT_NE(squad, nullptr);
    std::string kai = ReadWholeFile(dir_.Path() / "Demo.KAI");
    const std::string list = "STARTNPCS=Lead,Alpha,Bravo,Charlie";
    kai.replace(kai.find(list), list.size(), "STARTNPCS=Lead");
    dir_.Write("Demo.KAI", kai);
    std::filesystem::copy_file(dir_.Path() / "KivScr1.tga", dir_.Path() / "squad.tga");
    std::filesystem::remove(dir_.Path() / "KivScr1.tga");
    std::filesystem::remove(dir_.Path() / "boxes.log");
    const Outcome alone = PlayMission();
    EXPECT_EQ(alone.status, 0) << alone.errors;
    const std::unique_ptr<Image> hall = Shot(1);
    ASSERT_NE(hall, nullptr);
    EXPECT_GT(DifferingShareIn(*squad, *hall, 12, MiddleBand(*squad)), 0.05);
}

TEST_F(KivSquad, AMissingAiFileEndsTheGameWithTheCrashReport)
{
    const std::pair<const char*, const char*> cases[] = {
        {"AI.ini", "AI Crashed: Can't open file for input: AI.ini"},
        {"Demo.KAI", "AI Crashed: Couldn't load AI file 'Demo.KAI'."},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(file);
        std::filesystem::remove(dir_.Path() / "boxes.log");
        const std::string kept = ReadWholeFile(dir_.Path() / file);
        std::filesystem::remove(dir_.Path() / file);
        const Outcome outcome = Play("wait-play 120000\nsleep 3000\nquit\n");
        EXPECT_EQ(outcome.status, 1) << outcome.errors;
        EXPECT_THAT(BoxLog(), ::testing::HasSubstr(text));
        dir_.Write(file, kept);
    }
}

// The player, once placed, turns left (a quarter turn of the mouse: the window's width is a radian),
// walks east through the doorway and stops in the corridor; the squad comes after him. The run
// ends once every member has arrived again since the stop and stands by the corridor, or 20 s on.
TEST_F(KivSquadMission, TheSquadFollowsThePlayerIntoTheCorridor)
{
    const std::string walk = "wait-play 120000\nsleep 4000\ntap F6\nsleep 200\nmotion -251 0\nsleep 300\n"
                             "down Up\nsleep 2800\nup Up\nsleep 300\ntap F6\nsleep 20000\nquit\n";
    // The AI log's length when each place was shown.
    std::vector<std::size_t> marks;
    const auto settled = [&] {
        const std::size_t shown = PlacesIn(Messages()).size();
        while (marks.size() < shown)
            marks.push_back(AiLog().size());
        if (marks.size() < 2)
            return false;
        const std::string log = AiLog();
        const std::vector<SquadStep> arrivals = SquadStepsIn(log, ArrivalLine, marks[1]);
        for (const auto& [name, id] : SquadMemberIds(log)) {
            const SquadStep* last = nullptr;
            for (const SquadStep& arrival : arrivals)
                last = arrival.npc == id ? &arrival : last;
            if (!last || !AtTheCorridor(*last))
                return false;
        }
        return true;
    };
    const Outcome outcome = Play(walk, std::string(Wizard) + "[Mouse]\nMouseLook=1\n",
                                 {"KIV_MESSAGE_LOG=" + Folder() + "/messages.log"}, settled);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> places = PlacesIn(Messages());
    ASSERT_EQ(places.size(), 2u) << Messages();
    EXPECT_EQ(places[0].room, 1);
    EXPECT_NEAR(places[0].x, 28.0f, 0.01f);
    EXPECT_NEAR(places[0].y, 15.0f, 0.01f);
    EXPECT_EQ(places[1].room, 2);
    EXPECT_GE(places[1].x, DoorwayX + 5.0f);
    EXPECT_LE(places[1].x, DoorwayX + 20.0f);

    const std::string log = AiLog();
    const std::map<std::string, std::int32_t> members = SquadMemberIds(log);
    ASSERT_EQ(members.size(), 3u) << log;
    ASSERT_FALSE(marks.empty());
    // Since the first place, just before the turn and the walk.
    const std::vector<SquadStep> moves = SquadStepsIn(log, MoveLine, marks.front());
    const std::vector<SquadStep> arrivals = SquadStepsIn(log, ArrivalLine, marks.front());
    for (const auto& [name, id] : members) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(
            std::any_of(moves.begin(), moves.end(), [id = id](const SquadStep& move) { return move.npc == id; }));
        const SquadStep* last = nullptr;
        for (const SquadStep& arrival : arrivals)
            last = arrival.npc == id ? &arrival : last;
        ASSERT_NE(last, nullptr) << "no arrival since the walk began in\n" << log;
        EXPECT_TRUE(AtTheCorridor(*last)) << last->x << ", " << last->y << " in\n" << log;
    }
}

// The fight for the office, with the player unhurt ([Physics] NoPCDamage): he turns east, walks the
// corridor to the office door, which opens, and waits there with the squad behind him. The guards
// fire at the squad's side (out 103), the squad fires back, somebody is hit (in 9), and Golf comes
// in. The run ends once all of that is in the AI log, or 40 s on.
TEST_F(KivSquadMission, TheGuardsAndTheSquadFightThroughTheOfficeDoor)
{
    const std::string walk = "wait-play 120000\nsleep 4000\nmotion -251 0\nsleep 300\n"
                             "down Up\nsleep 7700\nup Up\nsleep 40000\nquit\n";
    const std::set<std::string_view> blue{"lead", "alpha", "bravo", "charlie"};
    const std::set<std::string_view> red{"echo", "foxtrot", "golf"};
    struct Fight {
        bool redFired = false;
        bool blueFired = false;
        bool hit = false;
    };
    const auto fightIn = [&](const std::string& log) {
        std::set<std::int32_t> blueIds;
        std::set<std::int32_t> redIds;
        for (const auto& [name, id] : CharacterIds(log, blue))
            blueIds.insert(id);
        for (const auto& [name, id] : CharacterIds(log, red))
            redIds.insert(id);
        Fight fight;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            std::int32_t ms = 0;
            std::int32_t a = 0;
            std::int32_t b = 0;
            if (std::sscanf(line.c_str(), "%d out 103 %d %d", &ms, &a, &b) == 3) {
                fight.redFired = fight.redFired || (redIds.contains(a) && blueIds.contains(b));
                fight.blueFired = fight.blueFired || (blueIds.contains(a) && redIds.contains(b));
            } else if (std::sscanf(line.c_str(), "%d in 9 %d", &ms, &a) == 2) {
                fight.hit = fight.hit || redIds.contains(a) || blueIds.contains(a);
            }
        }
        return fight;
    };
    // How long after the last placement the game reported (in 11) Golf was ordered in (out 143);
    // -1 before. His timer starts once every placement is in.
    const auto golfAfterPlacements = [](const std::string& log) {
        std::int32_t placed = -1;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            std::int32_t ms = 0;
            char name[32] = {};
            if (line.find(" in 11 ") != std::string::npos && std::sscanf(line.c_str(), "%d", &ms) == 1)
                placed = ms;
            else if (std::sscanf(line.c_str(), "%d out 143 %*d %*d %*f %*f %*f %31s", &ms, name) == 2 &&
                     std::string_view(name) == "golf" && placed >= 0)
                return ms - placed;
        }
        return -1;
    };
    const auto fought = [&] {
        const std::string log = AiLog();
        const Fight fight = fightIn(log);
        return fight.redFired && fight.blueFired && fight.hit && golfAfterPlacements(log) >= 0;
    };
    const Outcome outcome = Play(walk, std::string("[Physics]\nNoPCDamage=1\n[Mouse]\nMouseLook=1\n"), {}, fought);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string log = AiLog();
    const Fight fight = fightIn(log);
    EXPECT_TRUE(fight.redFired) << log;
    EXPECT_TRUE(fight.blueFired) << log;
    EXPECT_TRUE(fight.hit) << log;
    // The guards' reinforcement comes in ten seconds after the placements, up to a tenth more, and
    // the half second a loaded machine may take to pass the callback on.
    EXPECT_GE(golfAfterPlacements(log), 10000) << log;
    EXPECT_LE(golfAfterPlacements(log), 11500) << log;
}

// The squad's own assault: the demo's mission without the guards, the cover-me default off and
// Blue given an attack on the corridor and the office (goal 214). The player stands in the hall,
// unhurt; the squad bounds from the hall through the corridor, one member at a time while the
// others lie or kneel. The run ends once a Blue member was ordered low (its last stance order 2 or
// 3) while another had a move under way, and a Blue member has arrived at the office's doorway
// (x = 80), or 60 s on.
TEST_F(KivSquadMission, TheSquadBoundsThroughTheCorridorToTheOfficeDoor)
{
    std::string kai = ReadWholeFile(dir_.Path() / "Demo.KAI");
    const auto replace = [&kai](const std::string& from, const std::string& to) {
        const std::size_t at = kai.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        kai.replace(at, from.size(), to);
    };
    replace("DEFAULTCOVERME=T", "DEFAULTCOVERME=F");
    replace("TEAMS=Blue,Red", "TEAMS=Blue");
    replace("TEAMID=50\nSTARTNPCS=", "TEAMID=50\nMISSIONOBJECTIVES=BlueAssault\nSTARTNPCS=");
    kai += "\n[BlueAssault]\nTYPE=214\nOBJECTIVEID=2\nROOM=2,3\nPRIORITY=10\n";
    dir_.Write("Demo.KAI", kai);

    struct Assault {
        bool coveredAMove = false;
        bool atTheOffice = false;
    };
    const auto assaultIn = [](const std::string& log) {
        std::set<std::int32_t> blue;
        for (const auto& [name, id] : CharacterIds(log, {"lead", "alpha", "bravo", "charlie"}))
            blue.insert(id);
        Assault assault;
        // The members' last ordered stances, and those with a move under way.
        std::map<std::int32_t, std::int32_t> stances;
        std::set<std::int32_t> moving;
        const auto coveredBy = [&](std::int32_t mover, std::int32_t other) {
            return other != mover && moving.contains(mover) && (stances[other] == 2 || stances[other] == 3);
        };
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            std::int32_t ms = 0;
            std::int32_t npc = 0;
            std::int32_t stance = 0;
            float x = 0.0f;
            if (std::sscanf(line.c_str(), "%d out 100 %d", &ms, &npc) == 2 && blue.contains(npc)) {
                moving.insert(npc);
            } else if (std::sscanf(line.c_str(), "%d in 6 %d %f", &ms, &npc, &x) == 3 && blue.contains(npc)) {
                moving.erase(npc);
                assault.atTheOffice = assault.atTheOffice || x >= OfficeDoorX;
                continue;
            } else if (std::sscanf(line.c_str(), "%d out 104 %d %d", &ms, &npc, &stance) == 3 && blue.contains(npc)) {
                stances[npc] = stance;
            } else {
                continue;
            }
            for (const std::int32_t mover : moving)
                for (const std::int32_t other : blue)
                    assault.coveredAMove = assault.coveredAMove || coveredBy(mover, other);
        }
        return assault;
    };
    const auto done = [&] {
        const Assault assault = assaultIn(AiLog());
        return assault.coveredAMove && assault.atTheOffice;
    };
    const Outcome outcome = Play("wait-play 120000\nsleep 60000\nquit\n", "[Physics]\nNoPCDamage=1\n", {}, done);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string log = AiLog();
    const Assault assault = assaultIn(log);
    EXPECT_TRUE(assault.coveredAMove) << log;
    EXPECT_TRUE(assault.atTheOffice) << log;
}

// The demo's rooms in plan (x0, y0, x1, y1), by index.
struct RoomPlan {
    std::int32_t index;
    float x0, y0, x1, y1;
};
constexpr RoomPlan DemoRooms[] = {{1, 0, 0, 40, 30}, {2, 40, 12.5f, 80, 17.5f}, {3, 80, 5, 100, 25}};
// A troop crossing a doorway stands this far beyond its room's wall at most.
constexpr float DoorwayReach = 1.0f;

bool InRoomPlan(const RoomPlan& room, float x, float y)
{
    return x >= room.x0 - DoorwayReach && x <= room.x1 + DoorwayReach && y >= room.y0 - DoorwayReach &&
        y <= room.y1 + DoorwayReach;
}
bool InSomeRoom(float x, float y)
{
    return std::any_of(std::begin(DemoRooms), std::end(DemoRooms),
                       [&](const RoomPlan& room) { return InRoomPlan(room, x, y); });
}

// The fight at the office door, played at ten timings, two games at a time: the player (unhurt)
// walks east for longer each time, so that he stops short of the doorway, in it or just beyond,
// and waits while the squad comes up behind him and the guards come out at him (the office taken
// does not end the level here); then he walks on into the office, stepping a little to each side
// on the way as a player does when jostled off the doorway's line. Every troop stays in its
// room throughout: each F6 place lies in its room and on the floor (not on top of others), every
// arrival the game reports to the AI lies in a room, the sanitizer build's own check after every
// world tick reports no troop outside its room, and the walk in takes the player on to the
// doorway or through it.
TEST_F(KivSquadMission, TheDoorFightKeepsEveryTroopInItsRoom)
{
    constexpr int Games = 10;
    constexpr int AtOnce = 2;
    std::string fight;
    for (int i = 0; i < 12; ++i)
        fight += "tap F6\nsleep 1000\n";
    const auto folderOf = [this](int game) { return dir_.Path() / ("fight" + std::to_string(game)); };
    const auto start = [&](int game) {
        const std::filesystem::path folder = folderOf(game);
        std::filesystem::copy(KIV_RUN_DIR, folder, std::filesystem::copy_options::recursive);
        WriteWholeFile(folder / "registry.ini",
                       "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + folder.string() + "\n");
        // The office taken says so but goes on, so the walk in comes after whatever the fight left.
        std::string actions = ReadWholeFile(folder / "Demo.KAF");
        const std::string won = "Triggers=3\nTrigger1=9010 0 0 The office is taken. You won!\nTrigger2=9000 0 0\n"
                                "Trigger3=9999 0 3\n";
        const std::size_t at = actions.find(won);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            actions.replace(at, won.size(), "Triggers=1\nTrigger1=9010 0 0 The office is taken. You won!\n");
        WriteWholeFile(folder / "Demo.KAF", actions);
        // Guards that fall to a few hits, so the door is clear for the walk in at the end.
        std::string roster = ReadWholeFile(folder / "Roster1.ini");
        for (std::size_t at = roster.find("Health=99"); at != std::string::npos; at = roster.find("Health=99", at))
            roster.replace(at, 9, "Health=30");
        WriteWholeFile(folder / "Roster1.ini", roster);
        const int walkMs = 5400 + 200 * game;
        const std::string script = "wait-play 120000\nsleep 4000\nmotion -251 0\nsleep 300\ndown Up\nsleep " +
            std::to_string(walkMs) + "\nup Up\n" + fight +
            "down Up\nsleep 1000\ndown End\nsleep 150\nup End\nsleep 400\ndown PageDown\nsleep 300\nup PageDown\n"
            "sleep 400\ndown End\nsleep 150\nup End\nsleep 1500\nup Up\nsleep 300\ntap F6\nsleep 500\nquit\n";
        return StartPlay(folder, script, std::string(Wizard) + "[Physics]\nNoPCDamage=1\n[Mouse]\nMouseLook=1\n",
                         {"KIV_MESSAGE_LOG=" + folder.string() + "/messages.log"});
    };
    std::vector<int> statuses(Games, -2);
    for (int first = 0; first < Games; first += AtOnce) {
        std::vector<pid_t> running;
        for (int game = first; game < std::min(Games, first + AtOnce); ++game)
            running.push_back(start(game));
        for (std::size_t k = 0; k < running.size(); ++k)
            statuses[first + static_cast<int>(k)] = Finish(running[k]);
    }

    int walksOn = 0;
    for (int game = 0; game < Games; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        const std::filesystem::path folder = folderOf(game);
        const std::string errors = ReadWholeFile(folder / "stderr.txt");
        EXPECT_EQ(statuses[game], 0) << errors;
        EXPECT_EQ(errors.find("stands outside its room"), std::string::npos) << errors;
        const std::string boxes = ReadWholeFile(folder / "boxes.log");
        EXPECT_EQ(boxes.find("Kiv Engine v0.08", 1), std::string::npos) << boxes;

        const std::vector<Place> places = PlacesIn(ReadWholeFile(folder / "messages.log"));
        ASSERT_GE(places.size(), 13u);
        for (const Place& place : places) {
            ASSERT_TRUE(place.room >= 1 && place.room <= 3) << place.room;
            EXPECT_TRUE(InRoomPlan(DemoRooms[place.room - 1], place.x, place.y))
                << place.x << ", " << place.y << " in room " << place.room;
            EXPECT_LT(place.z, 0.5f) << place.x << ", " << place.y;
        }
        // The walk in moves him on, and through the doorway unless the jostling left him off its
        // line, against the jamb beside it, or a fighter still stands in his way (a troop firing
        // halts at every shot).
        const Place& before = places[places.size() - 2];
        const Place& after = places.back();
        const bool walkedOn = after.room == 3 || (after.x >= before.x + 1.0f && after.x >= 78.0f);
        walksOn += walkedOn ? 1 : 0;
        if (!walkedOn)
            std::cerr << "game " << game << ": the walk in took him from " << before.x << " to " << after.x << "\n";

        const std::string log = ReadWholeFile(folder / "ai.log");
        const std::vector<SquadStep> arrivals = SquadStepsIn(log, ArrivalLine);
        EXPECT_FALSE(arrivals.empty());
        for (const SquadStep& arrival : arrivals)
            EXPECT_TRUE(InSomeRoom(arrival.x, arrival.y))
                << "npc " << arrival.npc << " at " << arrival.x << ", " << arrival.y;
    }
    EXPECT_GE(walksOn, Games - 2);
}

// The demo played with damage on, several games side by side, each in a folder of its own with
// its mission seed and its input script, and read back as a fight: who fired when, who was hit,
// who fell to whom, what the guards did, and how the level ended.
class KivFight : public KivSquadMission {
protected:
    struct Game {
        std::uint32_t seed = 0;
        // The squad left out of the mission: the player goes alone.
        bool alone = false;
        std::string script;
    };
    struct Fight {
        std::int32_t firstShot = -1;
        std::int32_t lastShot = -1;
        std::map<std::string, int> hitsOn;
        // (victim, killer) by call sign, in order.
        std::vector<std::pair<std::string, std::string>> kills;
        // The tasks the guards switched to, and their moves, from the first shot on.
        std::set<std::int32_t> guardTasks;
        int guardMoves = 0;
        bool won = false;
        bool lost = false;
        std::string errors;
        int status = -2;
    };

    std::vector<Fight> PlayFights(const std::vector<Game>& games, int atOnce)
    {
        std::vector<Fight> fights(games.size());
        const auto folderOf = [this](std::size_t game) { return dir_.Path() / ("game" + std::to_string(game)); };
        const auto start = [&](std::size_t game) {
            const std::filesystem::path folder = folderOf(game);
            std::filesystem::copy(KIV_RUN_DIR, folder, std::filesystem::copy_options::recursive);
            WriteWholeFile(folder / "registry.ini",
                           "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + folder.string() + "\n");
            std::string kai = ReadWholeFile(folder / "Demo.KAI");
            const auto replace = [&kai](const std::string& from, const std::string& to) {
                const std::size_t at = kai.find(from);
                EXPECT_NE(at, std::string::npos) << from;
                if (at != std::string::npos)
                    kai.replace(at, from.size(), to);
            };
            replace("SEED=1234", "SEED=" + std::to_string(games[game].seed));
            if (games[game].alone)
                replace("STARTNPCS=Lead,Alpha,Bravo,Charlie", "STARTNPCS=Lead");
            WriteWholeFile(folder / "Demo.KAI", kai);
            return StartPlay(folder, games[game].script, std::string(Wizard) + "[Mouse]\nMouseLook=1\n",
                             {"KIV_MESSAGE_LOG=" + folder.string() + "/messages.log"});
        };
        for (std::size_t first = 0; first < games.size(); first += atOnce) {
            std::vector<pid_t> running;
            for (std::size_t game = first; game < std::min(games.size(), first + atOnce); ++game)
                running.push_back(start(game));
            for (std::size_t k = 0; k < running.size(); ++k)
                fights[first + k].status = Finish(running[k]);
        }
        for (std::size_t game = 0; game < games.size(); ++game) {
            const std::filesystem::path folder = folderOf(game);
            const int status = fights[game].status;
            fights[game] = ReadFight(ReadWholeFile(folder / "ai.log"), ReadWholeFile(folder / "messages.log"));
            fights[game].status = status;
            fights[game].errors = ReadWholeFile(folder / "stderr.txt");
        }
        return fights;
    }

    static Fight ReadFight(const std::string& log, const std::string& messages)
    {
        std::map<std::int32_t, std::string> names;
        for (const auto& [name, id] :
             CharacterIds(log, {"lead", "alpha", "bravo", "charlie", "echo", "foxtrot", "golf"}))
            names[id] = name;
        const auto isGuard = [&names](std::int32_t id) {
            const auto name = names.find(id);
            return name != names.end() &&
                (name->second == "echo" || name->second == "foxtrot" || name->second == "golf");
        };
        Fight fight;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            std::int32_t ms = 0;
            std::int32_t a = 0;
            std::int32_t b = 0;
            if (std::sscanf(line.c_str(), "%d out 103 %d %d", &ms, &a, &b) == 3) {
                if (fight.firstShot < 0)
                    fight.firstShot = ms;
                fight.lastShot = ms;
            } else if (std::sscanf(line.c_str(), "%d in 9 %d", &ms, &a) == 2) {
                ++fight.hitsOn[names[a]];
            } else if (std::sscanf(line.c_str(), "%d in 8 %d %d", &ms, &a, &b) == 3) {
                fight.kills.emplace_back(names[a], names[b]);
            } else if (std::sscanf(line.c_str(), "%d task %d %d", &ms, &a, &b) == 3) {
                if (fight.firstShot >= 0 && isGuard(a))
                    fight.guardTasks.insert(b);
            } else if (std::sscanf(line.c_str(), "%d out 100 %d", &ms, &a) == 2) {
                fight.guardMoves += fight.firstShot >= 0 && isGuard(a) ? 1 : 0;
            }
        }
        fight.won = messages.find("The office is taken. You won!\n") != std::string::npos;
        fight.lost = messages.find("You are down. The office holds.\n") != std::string::npos;
        return fight;
    }
    static std::string Describe(const Fight& fight)
    {
        std::string text = "shots " + std::to_string(fight.firstShot) + " to " + std::to_string(fight.lastShot) +
            (fight.won ? ", won" : "") + (fight.lost ? ", lost" : "") + "; kills:";
        for (const auto& [victim, killer] : fight.kills)
            text += " " + victim + " by " + killer;
        text += "; guard moves " + std::to_string(fight.guardMoves) + ", tasks:";
        for (const std::int32_t task : fight.guardTasks)
            text += FormatText(" %d", task);
        return text;
    }
};

// The player opens the office door, steps back into the corridor and waits there with the squad:
// the guards fight from cover (they move, and switch to moving to cover, shooting from cover,
// circling or pursuing), and the shooting goes on for 15 s and more. Once the guards in cover and
// the squad lose sight of one another a fight may die down early (about one in seven ended within
// 10 s, more on a loaded machine), so the lengths are judged over four games: none over within
// 4 s (the squad once took the office within 3 s), half of them 10 s or more, one 15 s. A squad
// that takes the office while the player waits has fought for 15 s.
TEST_F(KivFight, TheGuardsFightFromCoverWhileThePlayerWaitsInTheCorridor)
{
    const std::string wait = "wait-play 120000\nsleep 4000\nmotion -251 0\nsleep 300\ndown Up\nsleep 6300\nup Up\n"
                             "down Down\nsleep 2500\nup Down\nsleep 25000\nquit\n";
    const std::vector<Fight> fights =
        PlayFights({{1, false, wait}, {2, false, wait}, {3, false, wait}, {4, false, wait}}, 2);
    constexpr std::int32_t CoverTasks[] = {2, 3, 8, 16};
    std::int32_t longest = 0;
    int tenSeconds = 0;
    for (const Fight& fight : fights) {
        SCOPED_TRACE(Describe(fight));
        EXPECT_EQ(fight.status, 0) << fight.errors;
        ASSERT_GE(fight.firstShot, 0);
        const std::int32_t length = fight.lastShot - fight.firstShot;
        EXPECT_GE(length, 4000);
        tenSeconds += length >= 10000 ? 1 : 0;
        longest = std::max(longest, length);
        EXPECT_GT(fight.guardMoves, 0);
        EXPECT_TRUE(std::any_of(std::begin(CoverTasks), std::end(CoverTasks),
                                [&](std::int32_t task) { return fight.guardTasks.contains(task); }));
        if (fight.won) {
            EXPECT_GE(length, 15000);
        }
    }
    EXPECT_GE(tenSeconds, static_cast<int>(fights.size()) / 2);
    EXPECT_GE(longest, 15000);
}

// The player alone walks into the middle of the office and fires ahead: the guards hit him in
// every game and bring him down in most.
TEST_F(KivFight, AChargeAloneIsHitAndMostlyLost)
{
    const std::string charge = "wait-play 120000\nsleep 4000\nmotion -251 0\nsleep 300\ndown Up\nsleep 7700\nup Up\n"
                               "button down 1\nsleep 40000\nbutton up 1\nquit\n";
    std::vector<Game> games;
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
        games.push_back({seed, true, charge});
    const std::vector<Fight> fights = PlayFights(games, 2);
    int lost = 0;
    for (const Fight& fight : fights) {
        SCOPED_TRACE(Describe(fight));
        EXPECT_EQ(fight.status, 0) << fight.errors;
        EXPECT_GT(fight.hitsOn.count("lead") ? fight.hitsOn.at("lead") : 0, 0);
        lost += fight.lost ? 1 : 0;
    }
    EXPECT_GE(lost, 3);
}

// F6 for the player's place 3 s into play, once he stands, then a phrase said into the microphone
// (a WAV file) while PushToTalk (T) is held; the run ends once heard() holds for the AI log, or
// 15 s after the steps then.
class KivSquadOrders : public KivSquadMission {
protected:
    Outcome Say(const std::string& phrase, const std::function<bool(const std::string& log)>& heard,
                const std::string& then = "")
    {
        dir_.Write("registry.ini",
                   "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() +
                       "\n[HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version]\nVersion=4.0\n"
                       "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories]\nBin=" KIV_SMAPI_DIR "\n");
        // The key file binds only what it names: the walk forward with the talk and place keys.
        dir_.Write("GameKeys.dat", "PushToTalk=20\r\nLocation=64\r\nForward=72\r\n");
        WriteSpokenWav(phrase, Folder() + "/said.wav");
        return Play("wait-play 120000\nsleep 3000\ntap F6\ndown 20\nsleep 3000\nup 20\n" + then + "sleep 15000\nquit\n",
                    "SpeechGrammar=squad.gram\n" + std::string(Wizard) + "[Mouse]\nMouseLook=1\n",
                    {"KIV_MIC_WAV=" + Folder() + "/said.wav", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"},
                    [this, heard] { return heard(AiLog()); });
    }
    // The AI log from the line of the spoken order (in 145) on; empty before it.
    static std::string SinceTheOrder(const std::string& log)
    {
        const std::size_t order = log.find(" in 145 ");
        return order == std::string::npos ? std::string() : log.substr(order);
    }
    // The members' first moves after the offset from, one per member.
    static std::map<std::int32_t, SquadStep> FirstMoves(const std::string& log, std::size_t from)
    {
        std::map<std::int32_t, SquadStep> first;
        for (const SquadStep& move : SquadStepsIn(log, MoveLine, from))
            first.emplace(move.npc, move);
        return first;
    }
    void ExpectHeardSurely(const std::string& log) const
    {
        const std::string order = SinceTheOrder(log);
        EXPECT_THAT(order.substr(0, order.find('\n')), ::testing::HasSubstr(" sure squad:squad_id:")) << log;
    }
};

TEST_F(KivSquadOrders, SquadFollowMeIsAcknowledgedOnceAndGivesEveryMemberOneGoal)
{
    const auto heard = [this](const std::string& log) {
        return SaidLines(log, "NPC_GOALTASK_CMD").size() >= 3 &&
            (Messages().find("Roger, on you.") != std::string::npos ||
             Messages().find("Moving with you.") != std::string::npos);
    };
    const Outcome outcome = Say("squad follow me", heard);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::string log = AiLog();
    ExpectHeardSurely(log);
    const std::string messages = Messages();
    EXPECT_EQ(CountOf(messages, "Roger, on you.\n") + CountOf(messages, "Moving with you.\n"), 1u) << messages;
    const std::vector<std::string> orders = SaidLines(log, "NPC_GOALTASK_CMD");
    ASSERT_EQ(orders.size(), 3u) << log;
    std::set<std::int32_t> npcs;
    std::set<std::int32_t> goals;
    for (const std::string& order : orders) {
        std::int32_t npc = 0;
        std::int32_t goal = 0;
        std::int32_t task = 0;
        ASSERT_EQ(std::sscanf(order.c_str(), "NPC_GOALTASK_CMD NPCid=%d new goal=%d task=%d", &npc, &goal, &task), 3)
            << order;
        npcs.insert(npc);
        goals.insert(goal);
    }
    EXPECT_EQ(npcs.size(), 3u) << log;
    EXPECT_EQ(goals.size(), 1u) << log;
}

// Wedge at a spacing of 10 puts the members 14.1 and 20 feet from the leader. The player's height
// settles after his placement; his heading must stay on the ground, or every slot falls on his own
// point.
TEST_F(KivSquadOrders, SquadWedgeFormsAWedgeOnThePlayer)
{
    const auto formed = [](const std::string& log) {
        const std::size_t last = log.rfind(" say NPC_FORMATION_CMD ");
        return SaidLines(log, "NPC_FORMATION_CMD").size() >= 3 && FirstMoves(log, last).size() >= 3;
    };
    const Outcome outcome = Say("squad wedge", formed);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::string log = AiLog();
    ExpectHeardSurely(log);
    const std::vector<std::string> orders = SaidLines(log, "NPC_FORMATION_CMD");
    ASSERT_EQ(orders.size(), 3u) << log;
    for (const std::string& order : orders)
        EXPECT_THAT(order, ::testing::EndsWith(" new formation=5")) << log;
    const std::vector<Place> places = PlacesIn(Messages());
    ASSERT_EQ(places.size(), 1u) << Messages();
    const std::map<std::int32_t, SquadStep> moves = FirstMoves(log, log.rfind(" say NPC_FORMATION_CMD "));
    ASSERT_EQ(moves.size(), 3u) << log;
    std::set<std::pair<float, float>> points;
    for (const auto& [npc, move] : moves) {
        SCOPED_TRACE(npc);
        const float distance = DistanceBetween(move.x, move.y, places[0].x, places[0].y);
        EXPECT_GE(distance, 10.0f) << log;
        EXPECT_LE(distance, 21.0f) << log;
        points.emplace(move.x, move.y);
    }
    EXPECT_EQ(points.size(), 3u) << log;
}

// "squad get cover": its own answer, every member off to cover at a run, and there it stays while
// the player walks off east into the corridor (the order holds until the next one).
TEST_F(KivSquadOrders, SquadGetCoverSendsEveryMemberToCoverAtARunAndHoldsItThere)
{
    const Outcome outcome = Say(
        "squad get cover", [](const std::string&) { return false; },
        "sleep 2000\nmotion -251 0\nsleep 300\ndown Up\nsleep 3000\nup Up\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::string log = AiLog();
    ExpectHeardSurely(log);
    const std::string messages = Messages();
    EXPECT_EQ(CountOf(messages, "Taking cover.\n") + CountOf(messages, "Going to cover.\n"), 1u) << messages;
    const std::string order = SinceTheOrder(log);
    const std::map<std::int32_t, SquadStep> anyMoves = FirstMoves(order, 0);
    std::map<std::int32_t, SquadStep> moves;
    for (const auto& [callSign, id] : SquadMemberIds(log))
        if (const auto move = anyMoves.find(id); move != anyMoves.end())
            moves.insert(*move);
    ASSERT_EQ(moves.size(), 3u) << log;
    const std::vector<SquadStep> arrivals = SquadStepsIn(order, ArrivalLine);
    const std::vector<SquadStep> allMoves = SquadStepsIn(order, MoveLine);
    // The game time of the log's last line.
    std::int32_t lastMs = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        std::sscanf(line.c_str(), "%d", &lastMs);
    for (const auto& [npc, move] : moves) {
        SCOPED_TRACE(npc);
        EXPECT_EQ(move.gait, 4) << log;
        // Its last move is to the spot it reached and then held for ten seconds.
        SquadStep last = move;
        for (const SquadStep& later : allMoves)
            if (later.npc == npc)
                last = later;
        const auto reached = std::find_if(arrivals.begin(), arrivals.end(), [&, npc = npc](const SquadStep& arrival) {
            return arrival.npc == npc && arrival.ms >= last.ms &&
                DistanceBetween(arrival.x, arrival.y, last.x, last.y) < 1.0f;
        });
        ASSERT_NE(reached, arrivals.end()) << log;
        EXPECT_GE(lastMs - reached->ms, 10000) << log;
    }
}

} // namespace
