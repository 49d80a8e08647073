#pragma once
// The real kiv program in a fresh copy of the run folder, with the environment of a headless run:
// started, waited for, ended as a window manager would end it, or driven by an input script; its
// screenshots read back with the game's own TGA reader. KivMenus starts it at the demo's main menu.
#include "tests/support/TempDir.h"

#include "core/Archive.h"
#include "core/Image.h"
#include "core/InputFileStream.h"
#include "core/TgaFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct Outcome {
    int status = -1;
    std::string errors; // the standard error
};

// A run that takes longer than this is broken, not slow.
constexpr auto Patience = std::chrono::minutes(3);

// Runs load no AI library unless their test names one: preferences in folder that name no "DLL"
// get "[AI] DLL=NoAi.dll", a library that does not exist (the game then runs without AI).
inline void NoAiUnlessNamed(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "Preferences.ini";
    std::string text = ReadWholeFile(file);
    if (text.find("\nDLL=") != std::string::npos || text.rfind("DLL=", 0) == 0)
        return;
    // The first [AI] section is the one the game reads.
    if (const std::size_t section = text.find("[AI]\n"); section != std::string::npos)
        text.insert(section + 5, "DLL=NoAi.dll\n");
    else
        text = "[AI]\nDLL=NoAi.dll\n" + text;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Starts kiv with the arguments in folder, its environment this process's with extra entries
// ("NAME=value") put in front, so they win; the standard error goes to errorsFile.
inline pid_t StartKiv(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extra, const std::string& errorsFile)
{
    NoAiUnlessNamed(folder);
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
inline int Finish(pid_t child)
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

// Whether the child has ended, looked at without reaping it, so Finish still gets its status.
inline bool HasExited(pid_t child)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Whether one of the process's threads is called name; false once it has exited or Patience
// passed.
inline bool WaitForThread(pid_t child, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(child) / "task";
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) != 0)
            return false;
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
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

// The whole of an archive's member.
inline std::string MemberBytes(const std::string& name, Archive& archive)
{
    InputFileStream member(name, &archive);
    std::string bytes;
    char chunk[4096];
    for (std::size_t got; (got = member.Read(chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, got);
    return bytes;
}

// Where F6 (Location, with WizardMode) said the player was.
struct Place {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int room = 0;
    std::string name;
    // Degrees, 0 up to 360.
    float heading = 0.0f;
};

// The places of a message log, in order.
inline std::vector<Place> PlacesIn(const std::string& messages)
{
    std::vector<Place> places;
    for (std::size_t at = messages.find("Loc: ("); at != std::string::npos; at = messages.find("Loc: (", at + 1)) {
        std::string line = messages.substr(at, messages.find('\n', at) - at);
        Place place;
        // The room's name may hold spaces: the heading is read off the end first.
        if (const std::size_t heading = line.rfind(" Heading: "); heading != std::string::npos) {
            std::sscanf(line.c_str() + heading, " Heading: %f", &place.heading);
            line.erase(heading);
        }
        char name[64] = {};
        if (std::sscanf(line.c_str(), "Loc: (%f,%f,%f) ID: %d %63[^\n]", &place.x, &place.y, &place.z, &place.room,
                        name) >= 4) {
            place.name = name;
            places.push_back(place);
        }
    }
    return places;
}

class KivProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy(KIV_RUN_DIR, dir_.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        dir_.Write("registry.ini",
                   "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() + "\n");
        // The demo names the AI library; its runs here go without unless their test names one.
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        if (const std::size_t dll = preferences.find("DLL=NpcMind.dll"); dll != std::string::npos)
            dir_.Write("Preferences.ini", preferences.replace(dll, 15, "DLL=NoAi.dll"));
    }

    // Windowed and small (xRes wide), with more sections after that, in place of the demo's.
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
    Outcome Run(const std::vector<std::string>& arguments, const std::string& videoDriver = "offscreen",
                const std::vector<std::string>& more = {})
    {
        // The first of equal names counts: the extra entries win over the usual ones.
        std::vector<std::string> environment = more;
        for (const std::string& entry : Environment(videoDriver))
            environment.push_back(entry);
        Outcome outcome;
        outcome.status = Finish(StartKiv(dir_.Path(), arguments, environment, ErrorsFile()));
        outcome.errors = ReadWholeFile(ErrorsFile());
        return outcome;
    }
    // The demo's preferences without its screens and with the 3-D view alone, so the level plays
    // as soon as it has loaded.
    void StraightToPlay()
    {
        std::istringstream demo(ReadWholeFile(dir_.Path() / "Preferences.ini"));
        std::string kept;
        for (std::string line; std::getline(demo, line);) {
            if (line.find("HUD=") == std::string::npos)
                kept += line + "\n";
            if (line == "[Graphics]")
                kept += "Display2D=0\n";
        }
        dir_.Write("Preferences.ini", kept);
    }
    // The demo level played by an input script.
    Outcome RunScript(const std::string& script)
    {
        StraightToPlay();
        dir_.Write("script.txt", script);
        return Run({"Demo.lev"}, "offscreen", {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
    }
    std::unique_ptr<Image> Shot(int n) const
    {
        InputFileStream file((dir_.Path() / ("KivScr" + std::to_string(n) + ".tga")).string());
        return ReadTGA(file, "shot");
    }
    // A run ended by SIGTERM once its game thread is there, and once ready() says so when given;
    // extra environment entries win over the usual ones.
    Outcome RunAndTerminate(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {},
                            const std::function<bool()>& ready = {})
    {
        std::vector<std::string> environment = extra;
        for (const std::string& entry : Environment("offscreen"))
            environment.push_back(entry);
        const pid_t child = StartKiv(dir_.Path(), arguments, environment, ErrorsFile());
        EXPECT_TRUE(WaitForThread(child, "kiv-game"));
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (ready && !ready() && std::chrono::steady_clock::now() < deadline && !HasExited(child))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!HasExited(child))
            kill(child, SIGTERM);
        Outcome outcome;
        outcome.status = Finish(child);
        outcome.errors = ReadWholeFile(ErrorsFile());
        return outcome;
    }

    TempDir dir_;
};

// From the main menu into play: New game, the briefing's Enter once the level has loaded, and the
// wait for play.
inline constexpr const char* IntoPlay = "tap Return\nwait-state 3 120000\nwait-loaded 120000\nsleep 1500\n"
                                        "tap Return\nwait-state 4 120000\nwait-play 120000\n";

class KivMenus : public KivProcess {
protected:
    // kiv with no level (the main menu), the demo's preferences, windowed at 640 by 480 unless
    // graphics gives other [Graphics] lines in place of theirs; more environment entries win over
    // the usual ones.
    Outcome Menus(const std::string& script, const std::vector<std::string>& more = {},
                  const std::string& graphics = "FullScreen=0\nXRes=640\nYRes=480")
    {
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        preferences.replace(preferences.find("FullScreen=0"), 12, graphics);
        dir_.Write("Preferences.ini", preferences);
        // The runner is in state 2 from its making; the menu opens just after.
        dir_.Write("script.txt", "wait-state 2 120000\nsleep 1000\n" + script);
        std::vector<std::string> environment = more;
        environment.push_back("KIV_TEST_SCRIPT=" + Folder() + "/script.txt");
        environment.push_back("KIV_MESSAGE_LOG=" + Folder() + "/messages.log");
        return Run({}, "offscreen", environment);
    }
    // The settings are written into the preferences file there is, whatever the case of its name.
    std::string Written() const { return ReadWholeFile(dir_.Path() / "Preferences.ini"); }
};

// The mean of red, green and blue over a frame's box (pixels, from the top left).
inline double MeanBrightness(const Image& image, int left, int top, int right, int bottom)
{
    double sum = 0.0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = image.Pixels().GetPixel(x, y);
            sum += static_cast<double>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
        }
    }
    return sum / (static_cast<double>(right - left) * (bottom - top));
}

// The share of the pixels of a frame's box (pixels, from the top left) that the test holds.
inline double Share(const Image& image, int left, int top, int right, int bottom, bool (*test)(int r, int g, int b))
{
    std::int64_t held = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            // Red in the low byte, as the TGA reader hands pixels back.
            const std::uint32_t p = image.Pixels().GetPixel(x, y);
            held += test(static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p >> 16 & 0xFF));
        }
    }
    return static_cast<double>(held) / (static_cast<double>(right - left) * (bottom - top));
}

// The demo with the real AI library beside kiv ("NpcMind.dll"), its traffic logged to ai.log
// (KIV_AI_LOG), straight into play, with the demo's navigation nets; the mission's files place the
// player (ViewAlways=0), so a mission the library cannot load has none.
class KivSquad : public KivProcess {
protected:
    // The demo level played by the input script; more: further preference lines after the [AI]
    // section's library, environment: more variables; done, when given, ends the run by SIGTERM as
    // soon as it holds (polled), else the script ends it. Notes whether the AI thread ran.
    Outcome Play(const std::string& input, const std::string& more = "", std::vector<std::string> environment = {},
                 const std::function<bool()>& done = {})
    {
        const pid_t child = StartPlay(dir_.Path(), input, more, std::move(environment));
        aiThreadSeen_ = WaitForThread(child, "kiv-ai");
        if (done) {
            const auto deadline = std::chrono::steady_clock::now() + Patience;
            while (!HasExited(child) && !done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!HasExited(child))
                kill(child, SIGTERM);
        }
        Outcome outcome;
        outcome.status = Finish(child);
        outcome.errors = ReadWholeFile(ErrorsFile());
        return outcome;
    }
    std::string AiLog() const { return ReadWholeFile(dir_.Path() / "ai.log"); }

    // Play's start in a folder of the demo's files, which may be another than the fixture's own
    // (games played side by side); its standard error goes to stderr.txt there.
    pid_t StartPlay(const std::filesystem::path& folder, const std::string& input, const std::string& more,
                    std::vector<std::string> environment) const
    {
        const std::string at = folder.string();
        WriteWholeFile(folder / "Preferences.ini",
                       "[Graphics]\nFullScreen=0\nXRes=160\nYRes=120\nDisplay2D=0\nCreateNodes=1\nCreateTopLinks=1\n"
                       "[Misc]\n"
                       "ViewAlways=0\n[AI]\nDLL=NpcMind.dll\n" +
                           more);
        WriteWholeFile(folder / "script.txt", input);
        environment.push_back("KIV_TEST_SCRIPT=" + at + "/script.txt");
        environment.push_back("KIV_AI_LOG=" + at + "/ai.log");
        environment.push_back("KIV_REGISTRY=" + at + "/registry.ini");
        environment.push_back("KIV_MSGBOX=log:" + at + "/boxes.log");
        for (const std::string& entry : Environment("offscreen"))
            environment.push_back(entry);
        return StartKiv(folder, {"Demo.lev"}, environment, (folder / "stderr.txt").string());
    }

    bool aiThreadSeen_ = false;
};
