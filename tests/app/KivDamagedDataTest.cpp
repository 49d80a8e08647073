// Damaged data given to the real kiv: the level's description, placements and objectives, a HUD
// screen, an object file and a room file, each cut in half, emptied, with a huge count or replaced
// by binary garbage, loose in a fresh copy of the run folder (a loose file hides an archive's
// member of its name). The demo level is then started and played to its first frame: each case
// ends in a box that says what is wrong and status 1, or in the documented fallback (the game
// plays, no box, status 0); never in a crash, a hang or a sanitizer report.
#include "tests/app/KivProcess.h"

#include "app/MissionPlayerCheckEvent.h"

#include "core/Archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

enum class Damage { Cut, Emptied, HugeCount, Garbage };

struct DamageCase {
    const char* name;
    // The damaged file's name in the run folder.
    const char* file;
    // Where it comes from when it is not loose there: the archive holding it.
    const char* archive;
    Damage damage;
    // HugeCount: the key (an ini file's "Key=") whose number becomes 2147483647, or, with no key,
    // the vertex count of a room file's first mesh.
    const char* key;
    std::int32_t status;
    // What the one box says (the whole of its text or the part that names the file and the fault);
    // null for the fallback, where the level plays and there is no box.
    const char* box;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::int32_t Huge = 2147483647;

// The file with every number of key set to Huge.
std::string WithHugeCount(std::string text, const std::string& key)
{
    const std::string hugeText = std::to_string(Huge);
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (at != 0 && text[at - 1] != '\n')
            continue;
        const std::size_t value = at + key.size();
        text.replace(value, text.find_first_of("\r\n", value) - value, hugeText);
    }
    return text;
}

// A room file with its first mesh's vertex count (the first field of the first TriMesh block,
// type 3 version 2) set to Huge.
std::string WithHugeVertexCount(std::string bytes)
{
    const std::string header("\x03\0\0\0\x02\0\0\0", 8);
    const std::size_t at = bytes.find(header);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        bytes.replace(at + header.size(), 4, "\xFF\xFF\xFF\x7F");
    return bytes;
}

// Bytes that are no file at all: the same every run.
std::string Garbage()
{
    std::mt19937 random(46);
    std::string bytes(4096, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The run's status, its one box (whose text holds box) or none when box is null, and no report of a
// sanitizer.
void ExpectEnd(const Outcome& outcome, const std::string& boxes, std::int32_t status, const char* box)
{
    EXPECT_EQ(outcome.status, status) << outcome.errors;
    if (box) {
        EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\t"));
        EXPECT_THAT(boxes, ::testing::HasSubstr(box));
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\t'), 1) << boxes;
    } else {
        EXPECT_EQ(boxes, "");
    }
    EXPECT_THAT(outcome.errors, ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_THAT(outcome.errors, ::testing::Not(::testing::HasSubstr("runtime error")));
}

class KivDamagedData : public KivProcess, public ::testing::WithParamInterface<DamageCase> {
protected:
    // The file as the run folder has it, loose or in its archive.
    std::string Original(const DamageCase& c) const
    {
        if (!c.archive)
            return ReadWholeFile(dir_.Path() / c.file);
        Archive archive((dir_.Path() / c.archive).string());
        return MemberBytes(c.file, archive);
    }
    std::string Damaged(const DamageCase& c) const
    {
        const std::string original = Original(c);
        switch (c.damage) {
        case Damage::Cut:
            return original.substr(0, original.size() / 2);
        case Damage::Emptied:
            return {};
        case Damage::HugeCount:
            return c.key ? WithHugeCount(original, c.key) : WithHugeVertexCount(original);
        case Damage::Garbage:
            return Garbage();
        }
        return original;
    }
};

TEST_P(KivDamagedData, BoxesAndExits1OrPlays)
{
    const DamageCase& c = GetParam();
    dir_.Write(c.file, Damaged(c));
    // Past the briefing into play; a wait the game's own end cuts short leaves its status.
    dir_.Write("script.txt", "wait-loaded 120000\nsleep 1500\ntap Return\nwait-play 120000\nquit\nwait-exit 10000\n");
    const Outcome outcome = Run({"Demo.lev"}, "offscreen", {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
    ExpectEnd(outcome, BoxLog(), c.status, c.box);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EachFile, KivDamagedData, ::testing::Values(
    // The level description: what is missing first is said.
    DamageCase{"LevelCut", "Demo.lev", nullptr, Damage::Cut, nullptr, 1, "Missing template name"},
    DamageCase{"LevelEmptied", "Demo.lev", nullptr, Damage::Emptied, nullptr, 1, "no start room"},
    DamageCase{"LevelHugeRoomCount", "Demo.lev", nullptr, Damage::HugeCount, "NumRooms=", 1, "Missing template name"},
    DamageCase{"LevelGarbage", "Demo.lev", nullptr, Damage::Garbage, nullptr, 1, "no start room"},
    // Placements and objectives: an ini file that lost its entries places and triggers fewer.
    DamageCase{"PlacementsCut", "Demo.LOB", nullptr, Damage::Cut, nullptr, 0, nullptr},
    DamageCase{"PlacementsEmptied", "Demo.LOB", nullptr, Damage::Emptied, nullptr, 0, nullptr},
    DamageCase{"PlacementsHugeCount", "Demo.LOB", nullptr, Damage::HugeCount, "ObjCount=", 1,
               "Demo.LOB: ObjCount 2147483647 of Room1 is more than 4096."},
    DamageCase{"PlacementsGarbage", "Demo.LOB", nullptr, Damage::Garbage, nullptr, 0, nullptr},
    DamageCase{"ObjectivesCut", "Demo.KAF", nullptr, Damage::Cut, nullptr, 0, nullptr},
    DamageCase{"ObjectivesEmptied", "Demo.KAF", nullptr, Damage::Emptied, nullptr, 0, nullptr},
    DamageCase{"ObjectivesHugeActionCount", "Demo.KAF", nullptr, Damage::HugeCount, "ActionCount=", 1,
               "Demo.KAF: ActionCount 2147483647 is more than 4096."},
    DamageCase{"ObjectivesHugeTriggerCount", "Demo.KAF", nullptr, Damage::HugeCount, "Triggers=", 1,
               "Demo.KAF: Triggers 2147483647 is more than 4096."},
    DamageCase{"ObjectivesGarbage", "Demo.KAF", nullptr, Damage::Garbage, nullptr, 0, nullptr},
    // The briefing's screen.
    DamageCase{"HudCut", "Briefing.hud", "HUD.rx", Damage::Cut, nullptr, 1,
               "Can't find section DownArrow in HUD file Briefing.hud"},
    DamageCase{"HudEmptied", "Briefing.hud", "HUD.rx", Damage::Emptied, nullptr, 1,
               "Can't find section Briefing in HUD file Briefing.hud"},
    DamageCase{"HudHugeCount", "Briefing.hud", "HUD.rx", Damage::HugeCount, "Num=", 1,
               "Num 2147483647 above 1024 in section Briefing of HUD file Briefing.hud"},
    DamageCase{"HudGarbage", "Briefing.hud", "HUD.rx", Damage::Garbage, nullptr, 1,
               "Can't find section Briefing in HUD file Briefing.hud"},
    // The hall's crate: an object file that lost its entries makes a plainer object.
    DamageCase{"ObjectCut", "crate.kof", "KOF.rx", Damage::Cut, nullptr, 0, nullptr},
    DamageCase{"ObjectEmptied", "crate.kof", "KOF.rx", Damage::Emptied, nullptr, 1, "CRATE.KOF"},
    DamageCase{"ObjectHugeAnimCount", "crate.kof", "KOF.rx", Damage::HugeCount, "NumAnims=", 1,
               "CRATE.KOF: NumAnims 2147483647 is outside 0..1024"},
    DamageCase{"ObjectHugeRoomCount", "crate.kof", "KOF.rx", Damage::HugeCount, "NumRooms=", 1,
               "CRATE.KOF: NumRooms 2147483647 is outside 0..1024"},
    DamageCase{"ObjectGarbage", "crate.kof", "KOF.rx", Damage::Garbage, nullptr, 0, nullptr},
    // The hall's room file.
    DamageCase{"RoomCut", "Hall.kiv", "KIV.rx", Damage::Cut, nullptr, 1,
               "Hall.kiv: mesh triangle count "},
    DamageCase{"RoomEmptied", "Hall.kiv", "KIV.rx", Damage::Emptied, nullptr, 1, "Hall.kiv: unexpected end of data"},
    DamageCase{"RoomHugeVertexCount", "Hall.kiv", "KIV.rx", Damage::HugeCount, nullptr, 1,
               "Hall.kiv: mesh vertex count 2147483647 does not fit"},
    DamageCase{"RoomGarbage", "Hall.kiv", "KIV.rx", Damage::Garbage, nullptr, 1, "Hall.kiv: Unknown block ID."}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });
// clang-format on

// Mission files a designer got wrong, given to the real kiv with the real AI library, which places
// the player (ViewAlways=0). Where the mission cannot be played the game ends with a box that names
// the file and what it lacks, status 1; where the AI plays on past a fault it says so on stderr
// (file, section, key, what it made of the value), status 0, and there is no box.
struct MissionCase {
    const char* name;
    const char* file;
    // The edit of the file's text.
    std::string (*edit)(std::string);
    std::int32_t status;
    // Part of the one box's text; null where the game plays on.
    const char* box;
    // Part of an "NpcMind: " line on stderr; null where there is none.
    const char* line;
};

void PrintTo(const MissionCase& c, std::ostream* out)
{
    *out << c.name;
}

// The text with the first from after the section's header replaced by to.
std::string InSection(std::string text, const std::string& section, const std::string& from, const std::string& to)
{
    const std::size_t header = text.find("[" + section + "]");
    const std::size_t at = header == std::string::npos ? header : text.find(from, header);
    EXPECT_NE(at, std::string::npos) << section << " " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The blue team's list with names of no section after its four, to 600 characters.
std::string LongStartList(std::string text)
{
    std::string list = "Lead,Alpha,Bravo,Charlie";
    for (int i = 0; list.size() < 600; ++i)
        list += ",Extra" + std::to_string(1000 + i);
    return InSection(std::move(text), "BlueTeam", "Lead,Alpha,Bravo,Charlie", list);
}

class KivMissionWithAi : public KivProcess {
protected:
    // The demo's preferences as they are, with the AI library they name.
    void SetUp() override
    {
        KivProcess::SetUp();
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        const std::string none = "DLL=NoAi.dll";
        if (const std::size_t at = preferences.find(none); at != std::string::npos)
            dir_.Write("Preferences.ini", preferences.replace(at, none.size(), "DLL=NpcMind.dll"));
    }
};

class KivDamagedMission : public KivMissionWithAi, public ::testing::WithParamInterface<MissionCase> { };

// The game clock runs on while the briefing is read, and the AI library starts the mission only
// when play does: a player who reads longer than the check's delay still gets his character.
TEST_F(KivMissionWithAi, ABriefingReadLongerThanThePlayerCheckWaitsStillPlays)
{
    const std::string readMs = std::to_string(MissionPlayerCheckEvent::DelayMs + 2500);
    dir_.Write("script.txt",
               "wait-loaded 120000\nsleep " + readMs +
                   "\ntap Return\nwait-play 120000\nsleep 3000\nquit\nwait-exit 10000\n");
    const Outcome outcome = Run({"Demo.lev"}, "offscreen", {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
    ExpectEnd(outcome, BoxLog(), 0, nullptr);
    EXPECT_THAT(outcome.errors, ::testing::Not(::testing::HasSubstr("is on no navigation net")));
}

TEST_P(KivDamagedMission, BoxesOrPlaysOnWithALine)
{
    const MissionCase& c = GetParam();
    dir_.Write(c.file, c.edit(ReadWholeFile(dir_.Path() / c.file)));
    // Long enough into play for the mission's player to be missed (a box ends the game first) and
    // its mates to arrive.
    const std::string playMs = std::to_string(c.status == 0 ? 4000 : MissionPlayerCheckEvent::DelayMs + 2000);
    dir_.Write("script.txt",
               "wait-loaded 120000\nsleep 1500\ntap Return\nwait-play 120000\nsleep " + playMs +
                   "\nquit\nwait-exit 10000\n");
    const Outcome outcome = Run({"Demo.lev"}, "offscreen", {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
    ExpectEnd(outcome, BoxLog(), c.status, c.box);
    if (c.line) {
        EXPECT_THAT(outcome.errors, ::testing::HasSubstr(std::string("NpcMind: ") + c.line));
    }
}

constexpr const char* NoPlayer = "Demo.KAI places no player character: one NPC of a team in [CurrentMission] TEAMS "
                                 "needs CONTROL=0 and a LOCATION on its ROOM's navigation net";

// clang-format off
INSTANTIATE_TEST_SUITE_P(EachFault, KivDamagedMission, ::testing::Values(
    // No player character: the mission cannot be played.
    MissionCase{"KaiEmptied", "Demo.KAI", [](std::string) { return std::string(); }, 1, NoPlayer,
                "Demo.KAI [CurrentMission] THISMISSION is empty or missing: no team and no NPC is read"},
    MissionCase{"KaiGarbage", "Demo.KAI", [](std::string) { return Garbage(); }, 1, NoPlayer,
                "Demo.KAI [CurrentMission] THISMISSION is empty or missing"},
    MissionCase{"KaiWithoutCurrentMission", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "CurrentMission", "[CurrentMission]", "[Mission]"); },
                1, NoPlayer, "Demo.KAI [CurrentMission] THISMISSION is empty or missing"},
    MissionCase{"PlayerInARoomOutOfRange", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "Lead", "ROOM=1", "ROOM=99"); }, 1, NoPlayer,
                "Demo.KAI [Lead] LOCATION=28,15,0 is on no navigation net of ROOM 99: the NPC is left out"},
    MissionCase{"PlayerControlOutOfRange", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "Lead", "CONTROL=0", "CONTROL=-1"); }, 1, NoPlayer,
                "Demo.KAI [Lead] CONTROL=-1 is outside 0..255: only its low byte is kept, 255"},
    MissionCase{"PlayerLeftOutOfTheList", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "BlueTeam", "Lead,Alpha", "Alpha"); }, 1, NoPlayer,
                nullptr},
    // A second player-controlled character whose object file has no HUD screen.
    MissionCase{"SecondPlayerWithoutHud", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "Alpha", "CONTROL=1", "CONTROL=0"); }, 1,
                " has no [HUD] Main, so it cannot be the player's character (CONTROL=0 in the mission file): "
                "Couldn't open HUD file: Main.rsc", nullptr},
    // Byte fields that wrap: the game plays on, and the line says what the value became.
    MissionCase{"TeamIdWraps", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "Echo", "TEAMID=100", "TEAMID=306"); }, 0, nullptr,
                "Demo.KAI [Echo] TEAMID=306 is outside 0..255: only its low byte is kept, 50"},
    MissionCase{"HealthWraps", "Demo.KAI",
                [](std::string t) { return InSection(std::move(t), "Foxtrot", "TARGETID=202", "TARGETID=202\nHEALTH=300"); },
                0, nullptr, "Demo.KAI [Foxtrot] HEALTH=300 is outside 0..255: only its low byte is kept, 44"},
    // A list longer than a value holds.
    MissionCase{"StartListOf600Characters", "Demo.KAI", LongStartList, 0, nullptr,
                "Demo.KAI [BlueTeam] STARTNPCS: the value is 60"},
    // The AI's other files read as empty.
    MissionCase{"ResponsesEmptied", "AI.rsp", [](std::string) { return std::string(); }, 0, nullptr,
                "AI.rsp [Speakers] SPEAKERLIST is empty or missing: no response is read, so no NPC answers"},
    MissionCase{"ResponsesGarbage", "AI.rsp", [](std::string) { return Garbage(); }, 0, nullptr,
                "AI.rsp [Speakers] SPEAKERLIST is empty or missing"},
    MissionCase{"SettingsGarbage", "AI.ini", [](std::string) { return Garbage(); }, 0, nullptr,
                "AI.ini has no [Morale] section: BERSERKTHRESHHOLD 5 and PANICTHRESHHOLD 85"},
    MissionCase{"ObjectsEmptied", "Objects.ini", [](std::string) { return std::string(); }, 0, nullptr,
                "Objects.ini has no [Objects] section: every late arrival's object is Unknown"},
    MissionCase{"ObjectsGarbage", "Objects.ini", [](std::string) { return Garbage(); }, 0, nullptr,
                "Objects.ini has no [Objects] section"}),
    [](const ::testing::TestParamInfo<MissionCase>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
