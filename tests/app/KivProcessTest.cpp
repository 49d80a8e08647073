// The real kiv program, run in a fresh copy of the run folder with the environment of a headless
// run: ended as a player's window manager would end it (SIGTERM, once its game thread is there),
// or driven by an input script that plays the demo level, takes screenshots and quits. The shots
// are read back with the game's own TGA reader and compared with a frame this test draws of the
// demo level from the start room's camera. Waits are generous and nothing is timed.
#include "tests/support/FakeWorld.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "core/Archive.h"
#include "core/CoreTypes.h"
#include "core/Image.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/TgaFile.h"
#include "core/TypeRegistry.h"
#include "platform/SdlWindow.h"
#include "render/RenderTypes.h"
#include "render/TextureManager.h"
#include "render/opengl/GlRenderer.h"
#include "world/Level.h"
#include "world/View.h"
#include "world/WorldTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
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
        fs::copy(KIV_RUN_DIR, dir_.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        dir_.Write("registry.ini",
                   "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() + "\n");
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
        std::vector<std::string> environment = Environment(videoDriver);
        environment.insert(environment.end(), more.begin(), more.end());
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
        while (ready && !ready() && std::chrono::steady_clock::now() < deadline &&
               waitpid(child, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    Preferences("");
    const Outcome outcome = RunAndTerminate({"Demo.lev"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string install = Folder();
    EXPECT_THAT(
        outcome.errors,
        ::testing::StartsWith("kiv: install directory " + install + "\nkiv: archive " + install + "/KIV.rx: opened, "));
    EXPECT_THAT(outcome.errors, ::testing::HasSubstr("kiv: archive " + install + "/HUD.rx: opened, "));
    EXPECT_THAT(outcome.errors, ::testing::HasSubstr("kiv: preferences " + install + "/Preferences.ini: read\n"));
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
    // Without a main menu named, "default.lev" is a level like any other.
    Preferences("");
    struct Case {
        std::vector<std::string> arguments;
        std::string box;
    } cases[] = {
        {{"\""}, "Kiv Engine v0.08\tUnknown file extension.\n"},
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

TEST_F(KivProcess, WithoutASoundDeviceTheGameRunsSilent)
{
    Preferences("[Sounds]\nEnable=1\nCDTrack=2\n");
    const Outcome outcome = RunAndTerminate({"Demo.lev"}, {"SDL_AUDIODRIVER=nosuch"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
}

// Text-to-speech starts with the game (its engine's thread runs) and ends with it; the main loop
// pumps its output every pass, which with nothing spoken yet says so on the debugger output.
TEST_F(KivProcess, TalkingStartsTheSpeechOutputAndQuitsCleanly)
{
    Preferences("[Sounds]\nEnable=1\nTalking=1\n");
    std::vector<std::string> environment = Environment("offscreen");
    environment.push_back("KIV_DEBUG_OUTPUT=1");
    const pid_t child = StartKiv(dir_.Path(), {"Demo.lev"}, environment, ErrorsFile());
    EXPECT_TRUE(WaitForThread(child, "kiv-tts"));
    const std::string pumped = "**TryToSendBufOut: no data.\n";
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (ReadWholeFile(ErrorsFile()).find(pumped) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(child, SIGTERM);
    EXPECT_EQ(Finish(child), 0);
    EXPECT_EQ(BoxLog(), "");
    EXPECT_THAT(ReadWholeFile(ErrorsFile()), ::testing::HasSubstr(pumped));
}

// SDL's disk driver writes the mix to a file (16-bit stereo at 22050 Hz) as a device would play
// it.
class KivSoundProcess : public KivProcess {
protected:
    static constexpr int Rate = 22050;

    // The demo level with these preferences and extra environment entries, ended once the mix
    // holds seconds of sound; the left channel from its first sound on (empty when silent).
    std::vector<std::int16_t> Mix(const std::string& preferences, const std::vector<std::string>& extra, int seconds)
    {
        Preferences(preferences);
        const fs::path output = dir_.Path() / "mix.raw";
        std::vector<std::string> environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output.string()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        const auto heard = [&] {
            const std::vector<std::int16_t> left = Left(output);
            const auto first = std::find_if(left.begin(), left.end(), [](std::int16_t v) { return v != 0; });
            return left.end() - first >= static_cast<std::ptrdiff_t>(seconds) * Rate;
        };
        const Outcome outcome = RunAndTerminate({"Demo.lev"}, environment, heard);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        std::vector<std::int16_t> left = Left(output);
        const auto first = std::find_if(left.begin(), left.end(), [](std::int16_t v) { return v != 0; });
        return std::vector<std::int16_t>(first, left.end());
    }
    // The demo level names no room sound; its song is track 3 unless given.
    void QuietDemo(const std::string& song = "")
    {
        fs::remove(dir_.Path() / "wav" / "Hum.wav");
        if (!song.empty()) {
            std::string level = ReadWholeFile(dir_.Path() / "Demo.lev");
            level.replace(level.find("[Level]\n"), 8, "[Level]\nSong=" + song + "\n");
            dir_.Write("Demo.lev", level);
        }
    }
    // Two tracks of one second: 440 Hz and 660 Hz.
    std::string Disc()
    {
        dir_.Write("disc/track02.wav", Tone16(Rate, 440.0, Rate));
        dir_.Write("disc/track03.wav", Tone16(Rate, 660.0, Rate));
        return "KIV_CD_DIR=" + (dir_.Path() / "disc").string();
    }
    static double HzAt(const std::vector<std::int16_t>& left, double fromSeconds, double toSeconds)
    {
        const auto from = static_cast<std::ptrdiff_t>(fromSeconds * Rate);
        const auto to = static_cast<std::ptrdiff_t>(toSeconds * Rate);
        if (to > static_cast<std::ptrdiff_t>(left.size()))
            return 0.0;
        return ZeroCrossingHz(std::vector<std::int16_t>(left.begin() + from, left.begin() + to), Rate);
    }

private:
    static std::vector<std::int16_t> Left(const fs::path& output)
    {
        const std::string bytes = ReadWholeFile(output);
        std::vector<std::int16_t> left;
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
            left.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                     (static_cast<std::uint8_t>(bytes[at + 1]) << 8)));
        return left;
    }
};

// The CD track of the preferences plays from the CD folder, and plays again when it ends while
// the level's song is that same track.
TEST_F(KivSoundProcess, TheCdTrackOfThePreferencesPlaysAndRepeats)
{
    const std::string disc = Disc();
    QuietDemo("2");
    const std::vector<std::int16_t> left = Mix("[Sounds]\nEnable=1\nCDTrack=2\n", {disc}, 2);
    EXPECT_NEAR(HzAt(left, 0.0, 0.5), 440.0, 440.0 * 0.03);
    EXPECT_NEAR(HzAt(left, 1.2, 1.7), 440.0, 440.0 * 0.03);
}

// The level's song, asked for when play starts, follows the track of the preferences.
TEST_F(KivSoundProcess, TheLevelsSongFollowsTheCdTrackOfThePreferences)
{
    const std::string disc = Disc();
    QuietDemo();
    const std::vector<std::int16_t> left = Mix("[Sounds]\nEnable=1\nCDTrack=2\n", {disc}, 2);
    EXPECT_NEAR(HzAt(left, 0.0, 0.5), 440.0, 440.0 * 0.03);
    EXPECT_NEAR(HzAt(left, 1.2, 1.7), 660.0, 660.0 * 0.03);
}

// Without a CD the hall's hum plays as the player enters it, and loops.
TEST_F(KivSoundProcess, TheHallHums)
{
    fs::remove_all(dir_.Path() / "cdaudio");
    const std::vector<std::int16_t> left = Mix("[Sounds]\nEnable=1\n", {}, 3);
    EXPECT_NEAR(HzAt(left, 0.5, 1.5), 220.0, 220.0 * 0.03);
    EXPECT_NEAR(HzAt(left, 1.8, 2.8), 220.0, 220.0 * 0.03);
}

} // namespace

// ---- playing the demo level ----

namespace {

constexpr float PlayerEyeAboveCamera = 1.25f;
// The crate placed in the start room stands in these columns at the left of the player's view.
constexpr int CrateColumns = 64;

class StaticViewWindow : public ViewWindow {
public:
    explicit StaticViewWindow(Renderer& renderer) : renderer_(renderer) { }
    Renderer* GetRenderer() override { return &renderer_; }

private:
    Renderer& renderer_;
};

// The demo level of the run folder drawn here as the game draws it from the player's eyes, without
// the objects: its preferences, its archive, the start room's camera raised to the eye (the troop
// stands 4 below the camera, its eye 5.25 above its feet), read back before the frame is shown.
std::unique_ptr<Image> DrawStartView(const fs::path& folder)
{
    FakeWorld world;
    Preferences& prefs = world.app.prefs;
    prefs.Read(IniFile((folder / "Preferences.ini").string(), true));
    Archive archive((folder / "KIV.rx").string());
    world.app.archive = &archive;
    TypeRegistry registry;
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    RegisterWorldTypes(registry);

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "1", 1);
    WindowSpec spec;
    spec.title = "Kiv test";
    spec.width = prefs.graphics.xRes;
    spec.height = prefs.graphics.yRes;
    spec.pixelFormat = GlRenderer::PixelFormatFor(prefs.graphics);
    SdlWindow window(spec);
    GlRenderer renderer(window, world.app);
    renderer.Resize(spec.width, spec.height);
    world.app.renderer = &renderer;
    TextureManager textures(renderer);
    world.app.textures = &textures;
    const auto runUploads = [&] {
        while (std::unique_ptr<Event> event = world.app.realTime.PopDue(world.app.systemTime + 1))
            event->Execute();
    };

    InputFileStream description((folder / "Demo.lev").string());
    std::unique_ptr<Level> level =
        Level::Load(description, world, registry, "Demo.lev", (folder / "Demo.lev").string());
    level->UploadTemplates(renderer);
    runUploads();

    StaticViewWindow viewWindow(renderer);
    View view(&viewWindow, level.get());
    view.matrix.m[11] += PlayerEyeAboveCamera;
    view.focal = static_cast<float>(prefs.graphics.focal);
    view.nearDistance = static_cast<float>(prefs.graphics.nearPlane);
    view.farDistance = static_cast<float>(prefs.graphics.farPlane);
    renderer.BeginFrame();
    renderer.Clear(true, true);
    renderer.SetViewport(BBox2({0.0f, 0.0f}, {1.0f, 1.0f}));
    view.Draw();
    renderer.Flush();
    std::unique_ptr<Image> frame = renderer.ReadPixels(0, 0, 0, 0);

    level->ReleaseTemplates(renderer);
    runUploads();
    level.reset();
    world.app.textures = nullptr;
    world.app.renderer = nullptr;
    return frame;
}

// The share of pixels whose colour differs from the other image's by more than tolerance in any
// channel, leaving out the columns left of fromColumn; 1 when the sizes differ.
double DifferingShare(const Image& a, const Image& b, int tolerance, int fromColumn = 0)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 1.0;
    std::int64_t differing = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = fromColumn; x < a.Width(); ++x) {
            const std::uint32_t p = a.Pixels().GetPixel(x, y);
            const std::uint32_t q = b.Pixels().GetPixel(x, y);
            for (int shift : {0, 8, 16}) {
                if (std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(q >> shift & 0xFF)) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(a.Width() - fromColumn) * a.Height());
}

} // namespace

TEST_F(KivProcess, TheDemoPlaysShowsItsHallAndQuits)
{
    const Outcome outcome = RunScript("wait-play 120000\ntap F12\nsleep 300\ntap F12\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::unique_ptr<Image> first = Shot(1);
    const std::unique_ptr<Image> second = Shot(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Width(), 640);
    EXPECT_EQ(first->Height(), 480);
    EXPECT_EQ(DifferingShare(*first, *second, 0), 0.0);
    EXPECT_FALSE(fs::exists(dir_.Path() / "KivScr3.tga"));

    // Seen from the player's eyes; the crate at the left edge is the view's only object.
    const std::unique_ptr<Image> expected = DrawStartView(dir_.Path());
    ASSERT_NE(expected, nullptr);
    EXPECT_LT(DifferingShare(*first, *expected, 6, CrateColumns), 0.005);
}

TEST_F(KivProcess, AScreenshotAskedForWhileUnfocusedIsTheFirstFrameAfter)
{
    const Outcome outcome =
        RunScript("wait-play 120000\nfocus lost\ntap 88\nsleep 300\nfocus gained\nwait-play 120000\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::unique_ptr<Image> shot = Shot(1);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->Width(), 640);
}

TEST_F(KivProcess, TheDemoWithoutItsStatisticsFileFailsToLoad)
{
    fs::remove(dir_.Path() / "Demo.KAF");
    EXPECT_EQ(Run({"Demo.lev"}).status, 1);
    EXPECT_EQ(BoxLog(), "Kiv Engine v0.08\tCan't open file for input: Demo.KAF\n");
}

TEST_F(KivProcess, TheDemoReadsItsPlacementFileAsItLoads)
{
    const struct {
        const char* placements; // null: no file
        const char* box;
    } cases[] = {
        {nullptr, "Kiv Engine v0.08\tCan't open file for input: Demo.LOB\n"},
        {"[Room3]\nObjCount=5000\n", "Kiv Engine v0.08\tDemo.LOB: ObjCount 5000 of Room3 is more than 4096.\n"},
        {"[Room1]\nObjCount=1\nType1=nosuch.kof\nPos1=20 15 0 0\n",
         "Kiv Engine v0.08\tCan't open file for input: NOSUCH.KOF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        fs::remove(dir_.Path() / "boxes.log");
        fs::remove(dir_.Path() / "Demo.LOB");
        if (c.placements)
            dir_.Write("Demo.LOB", c.placements);
        EXPECT_EQ(Run({"Demo.lev"}).status, 1);
        EXPECT_EQ(BoxLog(), c.box);
    }
}

TEST_F(KivProcess, ABadScriptLineOrAFailedWaitExits3)
{
    const struct {
        const char* script;
        const char* told;
    } cases[] = {
        {"sleep 10\njump 3\n", "kiv: input script "},
        {"wait-play 0\nquit\n", "kiv: input script line 1: no frame of play within 0 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome outcome = RunScript(c.script);
        EXPECT_EQ(outcome.status, 3);
        EXPECT_THAT(outcome.errors, ::testing::HasSubstr(c.told));
    }
}

// The demo's grammar goes to the speech engine's module, which the engine's registry keys name.
TEST_F(KivProcess, TheDemoLoadsItsSpeechGrammarThroughTheEngine)
{
    dir_.Write("registry.ini",
               "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() +
                   "\n[HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version]\nVersion=4.0\n"
                   "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories]\nBin=" KIV_SMAPI_DIR "\n");
    StraightToPlay();
    dir_.Write("script.txt", "wait-play 120000\nquit\n");
    const Outcome outcome =
        Run({"Demo.lev"}, "offscreen",
            {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_THAT(ReadWholeFile(dir_.Path() / "messages.log"), ::testing::HasSubstr("Speech grammar squad loaded.\n"));
}

// Without the engine's keys the game runs on and reports each failing call on the HUD.
TEST_F(KivProcess, WithoutTheSpeechEngineTheGameRunsAndSaysSo)
{
    StraightToPlay();
    dir_.Write("script.txt", "wait-play 120000\nquit\n");
    const Outcome outcome =
        Run({"Demo.lev"}, "offscreen",
            {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    EXPECT_THAT(messages, ::testing::HasSubstr("Error on SmQueryVocabs: rc=999: IBM VoiceType not installed\n"));
    EXPECT_THAT(messages, ::testing::Not(::testing::HasSubstr("loaded.")));
}

// ---- the demo's screens: the main menu, settings, keys and the briefing ----

class KivMenus : public KivProcess {
protected:
    // kiv with no level (the main menu), the demo's preferences, windowed.
    Outcome Menus(const std::string& script)
    {
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        preferences.replace(preferences.find("FullScreen=0"), 12, "FullScreen=0\nXRes=640\nYRes=480");
        dir_.Write("Preferences.ini", preferences);
        // The runner is in state 2 from its making; the menu opens just after.
        dir_.Write("script.txt", "wait-state 2 120000\nsleep 1000\n" + script);
        return Run({}, "offscreen",
                   {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    }
    // The settings are written into the preferences file there is, whatever the case of its name.
    std::string Written() const { return ReadWholeFile(dir_.Path() / "Preferences.ini"); }
};

TEST_F(KivMenus, LeftOnTheVolumeRowWritesIt)
{
    // Down to Settings, Enter opens it on its first row, Volume; Left steps it down by 5.
    const Outcome outcome = Menus("tap Down\ntap Return\nsleep 500\ntap Left\nsleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_THAT(Written(), ::testing::HasSubstr("Volume=95"));
}

// The share of the pixels of a frame's box (pixels, from the top left) that the test holds.
double Share(const Image& image, int left, int top, int right, int bottom, bool (*test)(int r, int g, int b))
{
    std::int64_t held = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = image.Pixels().GetPixel(x, y);
            held += test(static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF));
        }
    }
    return static_cast<double>(held) / (static_cast<double>(right - left) * (bottom - top));
}

TEST_F(KivMenus, NewGameBriefsLoadsAndPlaysOnEnter)
{
    // The briefing waits for Enter once the level has loaded; then play, shot by F12.
    const Outcome outcome = Menus("tap Return\nwait-state 3 120000\nwait-loaded 120000\nsleep 1500\ntap Return\n"
                                  "wait-state 4 120000\nwait-play 120000\nsleep 1500\ntap F12\nsleep 500\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_THAT(ReadWholeFile(dir_.Path() / "messages.log"), ::testing::HasSubstr("Welcome to the demo level.\n"));
    const std::unique_ptr<Image> shot = Shot(1);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->Width(), 640);
    const auto inked = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    const auto lit = [](int r, int g, int b) { return r + g + b > 60; };
    // The hall in the view; the full health bar in its status colour (the element's green).
    EXPECT_GT(Share(*shot, 100, 120, 540, 380, lit), 0.5);
    EXPECT_GT(Share(*shot, 25, 446, 210, 456, [](int r, int g, int b) { return g > 200 && r < 60 && b < 60; }), 0.9);
    // The ammunition count and the message lines are inked; the start prompt went with its wait.
    EXPECT_GT(Share(*shot, 560, 425, 630, 460, inked), 0.01);
    EXPECT_GT(Share(*shot, 20, 20, 400, 76, inked), 0.01);
    EXPECT_EQ(Share(*shot, 180, 385, 360, 415, inked), 0.0);
}

TEST_F(KivMenus, AKeyRowRebindsAndDefaultKeysRestoresThePlayTable)
{
    // The pointer over Settings lights it and a click opens it; the same for its Keys item. Over
    // the first row, Forward, a click waits for a key: Q is it.
    const std::string toKeys = "move 100 213\nsleep 300\nbutton tap 1\nsleep 500\nmove 100 293\nsleep 300\n"
                               "button tap 1\nsleep 500\n";
    Outcome outcome = Menus(toKeys + "move 100 105\nsleep 300\nbutton tap 1\nsleep 300\ntap Q\nsleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::string rebound = ReadWholeFile(dir_.Path() / "GameKeys.dat");
    EXPECT_THAT(rebound, ::testing::HasSubstr("Forward=72\r\n"));
    EXPECT_THAT(rebound, ::testing::HasSubstr("Forward=16\r\n"));

    // A click on Default keys: the play table's defaults, saved at the end.
    outcome = Menus(toKeys + "move 100 403\nsleep 300\nbutton tap 1\nsleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(
        MatchesGolden(std::string(KIV_FIXTURES) + "/GameKeys.dat", ReadWholeFile(dir_.Path() / "GameKeys.dat")));
}

TEST_F(KivMenus, EscapeOrTheRightButtonGoesBackToTheMenu)
{
    // From Settings back to the main menu, still on Settings: Up and Enter on New game start loading.
    for (const char* back : {"tap Escape", "button tap 2"}) {
        SCOPED_TRACE(back);
        const Outcome outcome =
            Menus(std::string("tap Down\ntap Return\nsleep 500\n") + back +
                  "\nsleep 500\ntap Up\ntap Return\nwait-state 3 60000\nwait-loaded 120000\nquit\n");
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
    }
}

TEST_F(KivMenus, QuitEndsTheGameFromTheMenu)
{
    // Down twice to Quit; its action closes the window without a quit from the script.
    const Outcome outcome = Menus("tap Down\ntap Down\ntap Return\nsleep 120000\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
}

// ---- walking the demo level from the keyboard and the mouse ----

namespace {

// Where F6 (Location) said the player was.
struct Place {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int room = 0;
    std::string name;
};

// The demo with the debug keys, the 3-D view and mouse look, played by a script; positions come
// back from F6 through the message log. Each run has the time-out of every process test, never a
// timing of its own.
class KivWalk : public KivProcess {
protected:
    static constexpr const char* WalkSettings = "[Graphics]\nFullScreen=0\nXRes=640\nYRes=480\nDisplay2D=0\n"
                                                "[Mouse]\nMouseLook=1\n";

    Outcome Walk(const std::string& script, bool wizardMode = true)
    {
        dir_.Write("Preferences.ini", std::string(WalkSettings) + (wizardMode ? "[Edit]\nWizardMode=1\n" : ""));
        dir_.Write("script.txt", "wait-play 120000\n" + script);
        return Run({"Demo.lev"}, "offscreen",
                   {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    }
    std::vector<Place> Places() const
    {
        std::vector<Place> places;
        const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
        for (std::size_t at = messages.find("Loc: ("); at != std::string::npos; at = messages.find("Loc: (", at + 1)) {
            const std::string line = messages.substr(at, messages.find('\n', at) - at);
            Place place;
            char name[64] = {};
            if (std::sscanf(line.c_str(), "Loc: (%f,%f,%f) ID: %d %63[^\n]", &place.x, &place.y, &place.z, &place.room,
                            name) >= 4) {
                place.name = name;
                places.push_back(place);
            }
        }
        return places;
    }
    // With WizardMode the statistics box closes the run; no other box may come.
    void ExpectOnlyTheStatisticsBox() const
    {
        const std::string boxes = BoxLog();
        EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n"));
        EXPECT_EQ(boxes.find("Kiv Engine v0.08", 1), std::string::npos) << boxes;
    }
};

float Moved(const Place& from, const Place& to)
{
    return std::hypot(to.x - from.x, to.y - from.y);
}

TEST_F(KivWalk, UpWalksThroughTheHallsDoorwayIntoTheCorridor)
{
    const Outcome outcome = Walk("tap F6\ntap F12\ndown Up\nsleep 6000\nup Up\nsleep 300\ntap F6\ntap F12\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].room, 1);
    EXPECT_EQ(places[0].name, "Hall");
    EXPECT_EQ(places[1].room, 2);
    EXPECT_EQ(places[1].name, "Corridor");
    EXPECT_THAT(ReadWholeFile(dir_.Path() / "messages.log"), ::testing::HasSubstr(" ID: 2 Corridor\n"));
    EXPECT_GT(places[1].x, 40.0f);
    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> after = Shot(2);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(DifferingShare(*before, *after, 6), 0.2);
}

TEST_F(KivWalk, TheHallsBackWallStopsThePlayer)
{
    const Outcome outcome = Walk("down Down\nsleep 3000\nup Down\nsleep 300\ntap F6\nsleep 500\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].room, 1);
    // Backed up 36 units from x = 5, it stands with its side at the wall at x = 0, and stays.
    EXPECT_GT(places[0].x, 0.0f);
    EXPECT_LT(places[0].x, 2.0f);
    EXPECT_EQ(places[1].x, places[0].x);
    EXPECT_EQ(places[1].y, places[0].y);
}

TEST_F(KivWalk, TurnLeftForASecondWalksAQuarterTurnLeft)
{
    const Outcome outcome = Walk("tap F6\ndown Left\nsleep 1000\nup Left\nsleep 200\ntap F6\n"
                                 "down Up\nsleep 1000\nup Up\nsleep 300\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 3u);
    EXPECT_LT(Moved(places[0], places[1]), 0.01f);
    // Facing +x at the start, a quarter turn left faces +y.
    const float dx = places[2].x - places[1].x;
    const float dy = places[2].y - places[1].y;
    EXPECT_GT(dy, 5.0f);
    EXPECT_LT(std::fabs(dx), 0.4f * dy);
}

// The player starts looking where the start camera looks, a little down: S alone levels the view,
// and A (looking up) then S gives that picture again.
TEST_F(KivWalk, LookLevelUndoesLookingUp)
{
    const Outcome outcome = Walk("tap F12\nsleep 300\ntap S\nsleep 300\ntap F12\nsleep 300\ndown A\nsleep 500\nup A\n"
                                 "sleep 300\ntap F12\nsleep 300\ntap S\nsleep 300\ntap F12\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    std::unique_ptr<Image> shots[4];
    for (int n = 0; n < 4; ++n) {
        shots[n] = Shot(n + 1);
        ASSERT_NE(shots[n], nullptr) << n + 1;
    }
    EXPECT_GT(DifferingShare(*shots[0], *shots[1], 6), 0.05);
    EXPECT_GT(DifferingShare(*shots[1], *shots[2], 6), 0.2);
    EXPECT_LT(DifferingShare(*shots[1], *shots[3], 2), 0.005);
}

TEST_F(KivWalk, MouseMotionTurnsTheWalk)
{
    // The first motion puts the script's pointer where mouse look holds it; the second is 100
    // pixels to the right of it: a turn to the right.
    const Outcome outcome = Walk("tap F6\nmotion 320 240\nmotion 100 0\nsleep 300\ndown Up\nsleep 2000\nup Up\n"
                                 "sleep 300\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 2u);
    const float dx = places[1].x - places[0].x;
    const float dy = places[1].y - places[0].y;
    EXPECT_GT(dx, 10.0f);
    EXPECT_LT(dy, -0.05f * dx);
}

TEST_F(KivWalk, WhileUnfocusedUpMovesNothing)
{
    const Outcome outcome = Walk("tap F6\ntap F12\nsleep 300\nfocus lost\ndown Up\nsleep 1000\nup Up\nsleep 300\n"
                                 "focus gained\nwait-play 120000\nsleep 300\ntap F6\ntap F12\n"
                                 "down Up\nsleep 1000\nup Up\nsleep 300\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 3u);
    EXPECT_LT(Moved(places[0], places[1]), 0.01f);
    EXPECT_GT(Moved(places[1], places[2]), 5.0f);
    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> after = Shot(2);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(DifferingShare(*before, *after, 0), 0.0);
}

TEST_F(KivWalk, WithoutAKeyFileTheDefaultsAreWritten)
{
    ASSERT_FALSE(fs::exists(dir_.Path() / "GameKeys.dat"));
    const Outcome outcome = Walk("quit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(
        MatchesGolden(std::string(KIV_FIXTURES) + "/GameKeys.dat", ReadWholeFile(dir_.Path() / "GameKeys.dat")));
}

TEST_F(KivWalk, TheKeyFileRebindsAndIsLeftAlone)
{
    dir_.Write("GameKeys.dat", "Forward=17\r\nLocation=64\r\n");
    const Outcome outcome = Walk("tap F6\ndown Up\nsleep 1500\nup Up\nsleep 300\ntap F6\n"
                                 "down W\nsleep 1500\nup W\nsleep 300\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 3u);
    EXPECT_LT(Moved(places[0], places[1]), 0.01f);
    EXPECT_GT(Moved(places[1], places[2]), 5.0f);
    EXPECT_EQ(ReadWholeFile(dir_.Path() / "GameKeys.dat"), "Forward=17\r\nLocation=64\r\n");
}

TEST_F(KivWalk, TheTypedCloseEndsTheGame)
{
    const Outcome outcome = Walk("tap F\ntap W\ntap V\ntap E\ntap L\ntap D\n", false);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
}

TEST_F(KivWalk, WithoutAGameMenuEscapeLeavesThePlayerWalking)
{
    const Outcome outcome =
        Walk("tap F6\ntap Escape\nsleep 300\ndown Up\nsleep 1000\nup Up\nsleep 300\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_GT(Moved(places[0], places[1]), 5.0f);
}

} // namespace
