// The game with its real AI library: the library's thread runs beside the game's and takes the
// game's messages, and the game's tear-down ends the mission and closes it.
#include "tests/app/KivProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

} // namespace
