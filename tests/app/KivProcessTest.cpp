// The real kiv program, run in a folder of its own with the environment of a headless run. A game
// that runs is ended as a player's window manager would end it: SIGTERM, once its game thread is
// there. Waits are generous and nothing is timed.
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// A run that takes longer than this is broken, not slow.
constexpr auto Patience = std::chrono::minutes(3);

// Starts kiv with the arguments in folder, its environment this process's with extra entries
// ("NAME=value") put in front, so they win; the standard error goes to errorsFile.
pid_t StartKiv(const fs::path& folder, const std::vector<std::string>& arguments, const std::vector<std::string>& extra,
               const std::string& errorsFile)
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

    const pid_t child = fork();
    if (child == 0) {
        const int errors = open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors < 0 || dup2(errors, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

// Its exit status, or -1 when it did not exit by itself within Patience (it is then killed).
int Finish(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// Whether one of the process's threads is called name; false once it has exited or Patience
// passed.
bool WaitForThread(pid_t child, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    const fs::path tasks = fs::path("/proc") / std::to_string(child) / "task";
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) != 0)
            return false;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(tasks, ec)) {
            std::string comm = ReadWholeFile(task.path() / "comm");
            if (!comm.empty() && comm.back() == '\n')
                comm.pop_back();
            if (comm == name)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class KivProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.Write("Demo.lev", ReadWholeFile(fs::path(KIV_DATA) / "Demo.lev"));
        Preferences("");
        dir_.Write("registry.ini",
                   "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() + "\n");
    }

    // Windowed and small (xRes wide), with more sections after that.
    void Preferences(const std::string& more, const std::string& xRes = "160")
    {
        dir_.Write("Preferences.ini", "[Graphics]\nFullScreen=0\nXRes=" + xRes + "\nYRes=120\n" + more);
    }
    std::string Folder() const { return dir_.Path().string(); }
    std::string BoxLog() const { return ReadWholeFile(dir_.Path() / "boxes.log"); }
    std::vector<std::string> Environment(const std::string& videoDriver) const
    {
        return {"KIV_REGISTRY=" + Folder() + "/registry.ini", "KIV_MSGBOX=log:" + Folder() + "/boxes.log",
                "SDL_VIDEODRIVER=" + videoDriver, "SDL_AUDIODRIVER=dummy", "LP_NUM_THREADS=1"};
    }
    std::string ErrorsFile() const { return (dir_.Path() / "stderr.txt").string(); }

    // A run that ends by itself.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& videoDriver = "offscreen")
    {
        Outcome outcome;
        outcome.status = Finish(StartKiv(dir_.Path(), arguments, Environment(videoDriver), ErrorsFile()));
        outcome.errors = ReadWholeFile(ErrorsFile());
        return outcome;
    }
    // A run ended by SIGTERM once its game thread is there.
    Outcome RunAndTerminate(const std::vector<std::string>& arguments)
    {
        const pid_t child = StartKiv(dir_.Path(), arguments, Environment("offscreen"), ErrorsFile());
        EXPECT_TRUE(WaitForThread(child, "kiv-game"));
        kill(child, SIGTERM);
        Outcome outcome;
        outcome.status = Finish(child);
        outcome.errors = ReadWholeFile(ErrorsFile());
        return outcome;
    }

    TempDir dir_;
};

TEST_F(KivProcess, SigtermOnceTheGameThreadRunsEndsWithStatus0)
{
    const Outcome outcome = RunAndTerminate({"Demo.lev"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string install = Folder();
    std::string expected = "kiv: install directory " + install + "\n";
    for (const char* archive : {"KIV.rx", "KOF.rx", "HUD.rx", "Txt.rx"})
        expected += "kiv: archive " + install + "/" + archive + ": missing\n";
    expected += "kiv: preferences " + install + "/Preferences.ini: read\n";
    EXPECT_THAT(outcome.errors, ::testing::StartsWith(expected));
}

TEST_F(KivProcess, WizardModeShowsTheStatisticsAtExit)
{
    Preferences("[Edit]\nWizardMode=1\n");
    const Outcome outcome = RunAndTerminate({"\"Demo.lev\""});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(BoxLog(), ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n total frames: "));
}

TEST_F(KivProcess, MissingLevelShowsItsBoxAndExits1)
{
    const Outcome outcome = Run({"nosuch.lev"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(BoxLog(), "Kiv Engine v0.08\tCan't open file for input: nosuch.lev\n");
}

TEST_F(KivProcess, AFailedStartShowsItsBoxAndExits1)
{
    const struct {
        const char* videoDriver;
        const char* xRes;
        const char* box;
    } cases[] = {
        // A window without OpenGL: the renderer finds no pixel format on the game thread.
        {"dummy", "160", "Kiv Engine v0.08\tUnable to find valid pixel format.\n"},
        {"nosuchdriver", "160", "Kiv Engine v0.08\tCan't register window class.\n"},
        {"offscreen", "0", "Kiv Engine v0.08\tCan't create window.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.videoDriver);
        Preferences("", c.xRes);
        fs::remove(dir_.Path() / "boxes.log");
        EXPECT_EQ(Run({"Demo.lev"}, c.videoDriver).status, 1);
        EXPECT_EQ(BoxLog(), c.box);
    }
}

TEST_F(KivProcess, CommandLineRules)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string box;
    } cases[] = {
        {{"\""}, "Kiv Engine v0.08\tCan't open file for input: \n"},
        {{}, "Kiv Engine v0.08\tCan't open file for input: default.lev\n"},
        {{"Demo", "x.lev"}, "Kiv Engine v0.08\tCan't open file for input: Demo x.lev\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        fs::remove(dir_.Path() / "boxes.log");
        EXPECT_EQ(Run(c.arguments).status, 1);
        EXPECT_EQ(BoxLog(), c.box);
    }
}

} // namespace
