// The real kiv program, run in a folder of its own with the environment of a headless run.
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string errors; // the standard error
};

// Runs kiv with the arguments in folder, its environment this process's with extra entries
// ("NAME=value") put in front, so they win.
Outcome RunKiv(const fs::path& folder, const std::vector<std::string>& arguments, const std::vector<std::string>& extra)
{
    std::vector<std::string> environment = extra;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {KIV_BINARY};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string errorsFile = (folder / "stderr.txt").string();

    const pid_t child = fork();
    if (child == 0) {
        const int errors = open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors < 0 || dup2(errors, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.errors = ReadWholeFile(errorsFile);
    fs::remove(errorsFile);
    return outcome;
}

class KivProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.Write("Demo.lev", ReadWholeFile(fs::path(KIV_DATA) / "Demo.lev"));
        dir_.Write("Preferences.ini", ReadWholeFile(fs::path(KIV_DATA) / "Preferences.ini"));
        dir_.Write("registry.ini",
                   "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() + "\n");
    }

    std::string Folder() const { return dir_.Path().string(); }
    std::string BoxLog() const { return ReadWholeFile(dir_.Path() / "boxes.log"); }
    Outcome Run(const std::vector<std::string>& arguments)
    {
        return RunKiv(dir_.Path(), arguments,
                      {"KIV_REGISTRY=" + Folder() + "/registry.ini", "KIV_MSGBOX=log:" + Folder() + "/boxes.log",
                       "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    }

    TempDir dir_;
};

TEST_F(KivProcess, MissingLevelShowsItsBoxAndExits1)
{
    const Outcome outcome = Run({"nosuch.lev"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(BoxLog(), "Kiv Engine v0.08\tCan't open file for input: nosuch.lev\n");
}

TEST_F(KivProcess, DemoLevelStartsAndExits0)
{
    const Outcome outcome = Run({"Demo.lev"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(BoxLog(), "");
    const std::string install = Folder();
    std::string expected = "kiv: install directory " + install + "\n";
    for (const char* archive : {"KIV.rx", "KOF.rx", "HUD.rx", "Txt.rx"})
        expected += "kiv: archive " + install + "/" + archive + ": missing\n";
    expected += "kiv: preferences " + install + "/Preferences.ini: read\n";
    EXPECT_EQ(outcome.errors, expected);
}

TEST_F(KivProcess, CommandLineRules)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string box;
    } cases[] = {
        {{"\"Demo.lev\""}, 0, ""},
        {{"\""}, 1, "Kiv Engine v0.08\tCan't open file for input: \n"},
        {{}, 1, "Kiv Engine v0.08\tCan't open file for input: default.lev\n"},
        {{"Demo", "x.lev"}, 1, "Kiv Engine v0.08\tCan't open file for input: Demo x.lev\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        fs::remove(dir_.Path() / "boxes.log");
        EXPECT_EQ(Run(c.arguments).status, c.status);
        EXPECT_EQ(BoxLog(), c.box);
    }
}

} // namespace
