// The game with its real AI library: the library's thread runs beside the game's and takes the
// game's messages, the demo's mission files bring the squad in, and the game's tear-down ends the
// mission and closes it.
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// New game, two seconds of play, F6 (WizardMode) for the player's place and a shot.
constexpr const char* LookAhead = "wait-play 120000\nsleep 2000\ntap F6\nsleep 300\ntap F12\nsleep 500\nquit\n";
constexpr const char* Wizard = "[Edit]\nWizardMode=1\n";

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
    EXPECT_EQ(spawns, 4u) << log;
    for (const char* id : {"-2147483648", "-2147483647", "-2147483646", "-2147483645"})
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

} // namespace
