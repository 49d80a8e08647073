// The real kiv program, run in a fresh copy of the run folder with the environment of a headless
// run: ended as a player's window manager would end it (SIGTERM, once its game thread is there),
// or driven by an input script that plays the demo level, takes screenshots and quits. The shots
// are read back with the game's own TGA reader and compared with a frame this test draws of the
// demo level from the start room's camera. Waits are generous and nothing is timed.
#include "tests/app/KivProcess.h"
#include "tests/app/StartViewFrame.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/Golden.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/LoaderWorld.h"
#include "tests/support/SpokenWav.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "core/Archive.h"
#include "core/CoreTypes.h"
#include "core/Image.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/TgaFile.h"
#include "core/TypeRegistry.h"
#include "objects/Door.h"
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
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
    // holds seconds of sound; the left channel's sound without its silences (empty when silent).
    std::vector<std::int16_t> Mix(const std::string& preferences, const std::vector<std::string>& extra, int seconds)
    {
        Preferences(preferences);
        const fs::path output = dir_.Path() / "mix.raw";
        std::vector<std::string> environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output.string()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        const auto heard = [&] { return Sounding(Left(output)).size() >= static_cast<std::size_t>(seconds) * Rate; };
        const Outcome outcome = RunAndTerminate({"Demo.lev"}, environment, heard);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        return Sounding(Left(output));
    }
    // The samples without their runs of silence: a busy game thread (a level loading on a loaded
    // machine) can start the next track late, and a gap must not read as a change of pitch.
    static std::vector<std::int16_t> Sounding(const std::vector<std::int16_t>& left)
    {
        constexpr std::size_t Gap = 16;
        std::vector<std::int16_t> sounding;
        for (std::size_t at = 0; at < left.size();) {
            std::size_t zeros = 0;
            while (at + zeros < left.size() && left[at + zeros] == 0)
                ++zeros;
            if (zeros < Gap)
                sounding.insert(sounding.end(), left.begin() + static_cast<std::ptrdiff_t>(at),
                                left.begin() + static_cast<std::ptrdiff_t>(at + zeros));
            at += zeros;
            if (at < left.size())
                sounding.push_back(left[at++]);
        }
        return sounding;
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

    // The demo's main menu with its own preferences and no CD, driven by the script; the whole
    // left channel.
    std::vector<std::int16_t> MenuMix(const std::string& script)
    {
        return ScriptedMix({}, "wait-state 2 120000\nsleep 1500\n" + script + "sleep 1500\nquit\n");
    }
    // kiv with these arguments and no CD, driven by the script to its end; the whole left channel.
    std::vector<std::int16_t> ScriptedMix(const std::vector<std::string>& arguments, const std::string& script)
    {
        fs::remove_all(dir_.Path() / "cdaudio");
        const fs::path output = dir_.Path() / "mix.raw";
        fs::remove(output);
        dir_.Write("script.txt", script);
        const Outcome outcome = Run(arguments, "offscreen",
                                    {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output.string(),
                                     "KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        return Left(output);
    }
    // The stretches of sound parted by a tenth of a second of silence or more.
    static std::vector<std::vector<std::int16_t>> Bursts(const std::vector<std::int16_t>& left)
    {
        std::vector<std::vector<std::int16_t>> bursts;
        std::size_t silent = 0;
        for (const std::int16_t sample : left) {
            if (sample == 0) {
                ++silent;
                continue;
            }
            if (bursts.empty() || silent >= Rate / 10)
                bursts.emplace_back();
            else
                bursts.back().insert(bursts.back().end(), silent, 0);
            bursts.back().push_back(sample);
            silent = 0;
        }
        return bursts;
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

// In the demo's main menu, Down moves the highlight with the menu's select blip (880 Hz).
TEST_F(KivSoundProcess, InTheMainMenuDownBlips)
{
    const std::size_t before = Bursts(MenuMix("")).size();
    const std::vector<std::vector<std::int16_t>> bursts = Bursts(MenuMix("tap Down\n"));
    ASSERT_EQ(bursts.size(), before + 1);
    EXPECT_NEAR(ZeroCrossingHz(bursts.back(), Rate), 880.0, 880.0 * 0.03);
}

// Without a CD the hall's hum plays as the player enters it, and loops.
TEST_F(KivSoundProcess, TheHallHums)
{
    fs::remove_all(dir_.Path() / "cdaudio");
    const std::vector<std::int16_t> left = Mix("[Sounds]\nEnable=1\n", {}, 3);
    EXPECT_NEAR(HzAt(left, 0.5, 1.5), 220.0, 220.0 * 0.03);
    EXPECT_NEAR(HzAt(left, 1.8, 2.8), 220.0, 220.0 * 0.03);
}

// The window's loss of focus stops the hall's hum; its return starts the hum again.
TEST_F(KivSoundProcess, TheHallHumsAgainOnceTheFocusIsBack)
{
    Preferences("[Sounds]\nEnable=1\n");
    const std::vector<std::vector<std::int16_t>> bursts = Bursts(ScriptedMix(
        {"Demo.lev"}, "wait-play 120000\nsleep 1500\nfocus lost\nsleep 1000\nfocus gained\nsleep 2500\nquit\n"));
    ASSERT_GE(bursts.size(), 2u);
    const std::vector<std::int16_t>& before = bursts[bursts.size() - 2];
    const std::vector<std::int16_t>& after = bursts.back();
    EXPECT_NEAR(ZeroCrossingHz(before, Rate), 220.0, 220.0 * 0.03);
    ASSERT_GE(after.size(), static_cast<std::size_t>(Rate));
    EXPECT_NEAR(HzAt(after, 0.0, 1.0), 220.0, 220.0 * 0.03);
}

// The rifle against a crate where the hall's stands, heard in one run with the hum and the music
// left out: each round fired is a burst of sound struck at once (the report, with the round's
// impact and the crate's knock close behind), and the second, which breaks the crate, lasts longer
// by the crack of its boards.
TEST_F(KivSoundProcess, EachShotIsHeardAndSoIsTheCrateBreaking)
{
    QuietDemo();
    dir_.Write("Demo.LOB", std::string("[Room1]\nObjCount=1\nType1=crate.kof\nPos1=30 6.5 0 0\n"));
    // The mouse turns by 640 pixels a radian in a window of 640.
    dir_.Write("Preferences.ini",
               std::string("[Graphics]\nFullScreen=0\nXRes=640\nYRes=480\n[Sounds]\nEnable=1\n[Mouse]\nMouseLook=1\n"));
    constexpr int Shots = 4;
    std::string script = "wait-play 120000\nsleep 1000\nmotion 203 75\nsleep 500\n";
    for (int shot = 0; shot < Shots; ++shot)
        script += "tap 29\nsleep 1000\n";
    const std::vector<std::vector<std::int16_t>> bursts =
        Bursts(ScriptedMix({"Demo.lev"}, script + "sleep 300\nquit\n"));
    ASSERT_EQ(bursts.size(), static_cast<std::size_t>(Shots));
    std::vector<double> seconds;
    for (const std::vector<std::int16_t>& burst : bursts) {
        seconds.push_back(static_cast<double>(burst.size()) / Rate);
        int peak = 0;
        int early = 0;
        for (std::size_t i = 0; i < burst.size(); ++i) {
            const int v = std::abs(static_cast<int>(burst[i]));
            peak = std::max(peak, v);
            if (i < static_cast<std::size_t>(Rate / 50))
                early = std::max(early, v);
        }
        EXPECT_GT(peak, 4000) << "loud";
        EXPECT_GT(early, peak / 2) << "struck at once";
        // The report is noise, not a tone.
        EXPECT_GT(ZeroCrossingHz(std::vector<std::int16_t>(
                                     burst.begin(), burst.begin() + std::min<std::size_t>(burst.size(), Rate / 20)),
                                 Rate),
                  1000.0);
    }
    EXPECT_GT(seconds[1], seconds[0] + 0.15) << "the crate broke under the second round";
    EXPECT_GT(seconds[1], seconds[2] + 0.15);
    EXPECT_GT(seconds[1], seconds[3] + 0.15);
}

} // namespace

// ---- playing the demo level ----

namespace {

// The start view drawn here through the OpenGL renderer, on the window the game's preferences ask.
std::unique_ptr<Image> DrawStartView(const fs::path& folder)
{
    return ::DrawStartView(folder, [](Preferences& prefs, AppContext& app, std::unique_ptr<SdlWindow>& window) {
        setenv("LP_NUM_THREADS", "1", 1);
        WindowSpec spec = StartViewWindowSpec(prefs);
        spec.pixelFormat = GlRenderer::PixelFormatFor(prefs.graphics);
        window = std::make_unique<SdlWindow>(spec);
        auto renderer = std::make_unique<GlRenderer>(*window, app);
        renderer->Resize(spec.width, spec.height);
        return std::unique_ptr<Renderer>(std::move(renderer));
    });
}

// The same over the whole image but the columns left of fromColumn.
double DifferingShare(const Image& a, const Image& b, int tolerance, int fromColumn = 0)
{
    return DifferingShareIn(a, b, tolerance, Region{fromColumn, 0, 0, 0});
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

    // Seen from the player's eyes; the crate at the left edge, the placed crate at the right
    // (beyond PlacedCrateColumn) and the rifle in the player's hands are the view's only objects.
    const std::unique_ptr<Image> expected = DrawStartView(dir_.Path());
    ASSERT_NE(expected, nullptr);
    EXPECT_LT(DifferingShareIn(*first, *expected, 6, Region{CrateColumns, 0, WeaponColumn, 0}), 0.005);
    EXPECT_LT(DifferingShareIn(*first, *expected, 6, Region{WeaponColumn, 0, PlacedCrateColumn, WeaponTop}), 0.005);
    EXPECT_GT(DifferingShareIn(*first, *expected, 6, Region{WeaponColumn, WeaponTop, 0, 0}), 0.2) << "the rifle";
}

TEST_F(KivProcess, AScreenshotAskedForWhileUnfocusedIsTheFirstFrameAfter)
{
    // Asked by the script, as a window without the focus takes no keys.
    const Outcome outcome =
        RunScript("wait-play 120000\nfocus lost\nscreenshot\nsleep 300\nfocus gained\nwait-play 120000\nquit\n");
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
        {"wait-frame 0\nquit\n", "kiv: input script line 1: no frame within 0 ms"},
        {"wait-play 120000\nwait-exit 0\n", "kiv: input script line 2: no exit within 0 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome outcome = RunScript(c.script);
        EXPECT_EQ(outcome.status, 3);
        EXPECT_THAT(outcome.errors, ::testing::HasSubstr(c.told));
    }
}

// The game ends by itself while a wait still waits: its own status and box stand, and the script
// says nothing. The level's description lacks its first room's template.
TEST_F(KivProcess, AWaitCutShortByTheGamesOwnEndKeepsTheGamesStatus)
{
    std::string description = ReadWholeFile(dir_.Path() / "Demo.lev");
    description.erase(description.find("Template="), std::string("Template=Hall.kiv").size());
    dir_.Write("Demo.lev", description);
    for (const char* script : {"wait-play 100000\nquit\n", "wait-state 4 100000\nquit\n"}) {
        SCOPED_TRACE(script);
        fs::remove(dir_.Path() / "boxes.log");
        const Outcome outcome = RunScript(script);
        EXPECT_EQ(outcome.status, 1) << outcome.errors;
        EXPECT_EQ(BoxLog(), "Kiv Engine v0.08\tDemo.lev: Missing template name in level ini.\n");
        EXPECT_THAT(outcome.errors, ::testing::Not(::testing::HasSubstr("kiv: input script")));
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

TEST_F(KivMenus, LeftOnTheVolumeRowWritesIt)
{
    // Down to Settings, Enter opens it on its first row, Volume; Left steps it down by 5.
    const Outcome outcome = Menus("tap Down\ntap Down\ntap Return\nsleep 500\ntap Left\nsleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_THAT(Written(), ::testing::HasSubstr("Volume=95"));
}

TEST_F(KivMenus, NewGameBriefsLoadsAndPlaysOnEnter)
{
    // The briefing waits for Enter once the level has loaded; then play, and a shot of it.
    const Outcome outcome = Menus(std::string(IntoPlay) + "sleep 1500\nscreenshot\nsleep 500\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_THAT(ReadWholeFile(dir_.Path() / "messages.log"), ::testing::HasSubstr("Welcome to the demo level.\n"));
    const std::unique_ptr<Image> shot = Shot(1);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->Width(), 640);
    const auto inked = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    const auto lit = [](int r, int g, int b) { return r + g + b > 60; };
    // The hall in the view; the health bar in its status colour (the element's green), at 100 of
    // the 200 it spans half long, the hall showing in the rest of its frame.
    const auto green = [](int r, int g, int b) { return g > 200 && r < 60 && b < 60; };
    EXPECT_GT(Share(*shot, 100, 120, 540, 380, lit), 0.5);
    EXPECT_GT(Share(*shot, 25, 446, 115, 456, green), 0.9);
    EXPECT_LT(Share(*shot, 125, 446, 215, 456, green), 0.05);
    // The ammunition count and the message lines are inked; the start prompt went with its wait.
    EXPECT_GT(Share(*shot, 560, 425, 630, 460, inked), 0.01);
    EXPECT_GT(Share(*shot, 20, 20, 400, 76, inked), 0.01);
    EXPECT_EQ(Share(*shot, 180, 385, 360, 415, inked), 0.0);
}

// In play, HurtMe (bound to H by the test's key file) takes 10 from the shields: the shield bar
// (20 to 220 across, 42 to 58 up) loses a tenth of its whole length.
TEST_F(KivMenus, HurtMeShortensTheShieldBar)
{
    dir_.Write("GameKeys.dat", "HurtMe=35\r\n");
    const Outcome outcome = Menus(std::string(IntoPlay) +
                                  "sleep 1000\nscreenshot\nsleep 500\ntap H\n"
                                  "sleep 1000\nscreenshot\nsleep 500\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> after = Shot(2);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // The demo's troop starts with shields 50, the bar half long (to 120 across): after the blow
    // it ends at 100, the hall showing where its tenth was, and nothing beyond changes.
    EXPECT_GT(DifferingShareIn(*before, *after, 6, Region{102, 424, 118, 436}), 0.8);
    EXPECT_LT(DifferingShareIn(*before, *after, 6, Region{124, 424, 220, 436}), 0.01);
}

// In play, F1 opens the level's help (the runner's menu state, 5, where F12 takes no shot) and Esc
// goes back to play; F11 then shows the frame statistics in yellow, low in the middle: each figure
// before its label.
TEST_F(KivMenus, HelpAndStatisticsOpenInPlay)
{
    const Outcome outcome = Menus(std::string(IntoPlay) +
                                  "sleep 1000\ntap F1\nwait-state 5 10000\n"
                                  "sleep 500\ntap Escape\nwait-state 4 10000\nsleep 1000\nscreenshot\nsleep 500\n"
                                  "tap F11\nsleep 1500\nscreenshot\nsleep 500\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::unique_ptr<Image> back = Shot(1);
    const std::unique_ptr<Image> stats = Shot(2);
    ASSERT_TRUE(back && stats);
    // The statistics' two lines (360 to 535 across, 10 to 39 up): the figures to 410, the labels
    // from 416, both in yellow. (Red and blue may come either way round from the shot's reader:
    // strong green and one of them.)
    const auto yellow = [](int r, int g, int b) { return g > 200 && std::max(r, b) > 200 && std::min(r, b) < 80; };
    for (const auto& [left, right] : {std::pair{360, 410}, std::pair{416, 535}}) {
        SCOPED_TRACE(left);
        EXPECT_GT(Share(*stats, left, 441, right, 470, yellow) - Share(*back, left, 441, right, 470, yellow), 0.02);
    }
}

// A level that sets a count-down shows its time left in play, right above the ammunition: the
// clock counts down between two shots there while the rear-view mirror over it stays as it was.
TEST_F(KivMenus, TheClockCountsTheLevelsTimeDownClearOfTheMirror)
{
    std::string level = ReadWholeFile(dir_.Path() / "Demo.lev");
    level.replace(level.find("[Level]\n"), 8, "[Level]\nCountDown=125\n");
    dir_.Write("Demo.lev", level);
    const Outcome outcome = Menus(std::string(IntoPlay) +
                                  "sleep 500\nscreenshot\nsleep 2500\nscreenshot\n"
                                  "sleep 500\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> after = Shot(2);
    ASSERT_TRUE(before && after);
    const auto inked = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    // The clock (540 to 620 across, 50 to 68 up) is inked and changed; the mirror (440 to 620
    // across, 400 to 470 up) did not.
    EXPECT_GT(Share(*before, 540, 412, 620, 430, inked), 0.01);
    EXPECT_GT(DifferingShareIn(*before, *after, 6, Region{540, 412, 620, 430}), 0.005);
    EXPECT_LT(DifferingShareIn(*before, *after, 6, Region{440, 10, 620, 80}), 0.005);
}

TEST_F(KivMenus, AKeyRowRebindsAndDefaultKeysRestoresThePlayTable)
{
    // The pointer over Settings lights it and a click opens it; the same for its Keys item. Over
    // the first row, Forward, a click waits for a key: Q is it.
    const std::string toKeys = "move 100 263\nsleep 300\nbutton tap 1\nsleep 500\nmove 100 373\nsleep 300\n"
                               "button tap 1\nsleep 500\n";
    Outcome outcome = Menus(toKeys + "move 100 105\nsleep 300\nbutton tap 1\nsleep 300\ntap Q\nsleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::string rebound = ReadWholeFile(dir_.Path() / "GameKeys.dat");
    EXPECT_THAT(rebound, ::testing::HasSubstr("Forward=72\r\n"));
    EXPECT_THAT(rebound, ::testing::HasSubstr("Forward=16\r\n"));

    // A click on Default keys: the play table's defaults, saved at the end.
    outcome = Menus(toKeys + "move 100 416\nsleep 300\nbutton tap 1\nsleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(
        MatchesGolden(std::string(KIV_FIXTURES) + "/GameKeys.dat", ReadWholeFile(dir_.Path() / "GameKeys.dat")));
}

TEST_F(KivMenus, EscapeOrTheRightButtonGoesBackToTheMenu)
{
    // From Settings back to the main menu, still on Settings: Up and Enter on New game start loading.
    // From Settings' Keys, Esc goes back to Settings and a second Esc to the menu.
    for (const char* back :
         {"tap Escape\n", "button tap 2\n",
          "tap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Return\nsleep 500\ntap Escape\n"
          "sleep 500\ntap Escape\n"}) {
        SCOPED_TRACE(back);
        const Outcome outcome =
            Menus(std::string("tap Down\ntap Down\ntap Return\nsleep 500\n") + back +
                  "sleep 500\ntap Up\ntap Up\ntap Return\nwait-state 3 60000\nwait-loaded 120000\nquit\n");
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
    }
}

TEST_F(KivMenus, QuitEndsTheGameFromTheMenu)
{
    // Down three times to Quit; its action closes the window without a quit from the script.
    const Outcome outcome = Menus("tap Down\ntap Down\ntap Down\ntap Return\nsleep 120000\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
}

// ---- walking the demo level from the keyboard and the mouse ----

namespace {

// The demo with the debug keys, the 3-D view and mouse look, played by a script; positions come
// back from F6 through the message log. Each run has the time-out of every process test, never a
// timing of its own.
class KivWalk : public KivProcess {
protected:
    static constexpr const char* WalkSettings = "[Graphics]\nFullScreen=0\nXRes=640\nYRes=480\nDisplay2D=0\n"
                                                "[Mouse]\nMouseLook=1\n";

    Outcome Walk(const std::string& script, bool wizardMode = true, const std::string& moreSettings = "")
    {
        dir_.Write("Preferences.ini",
                   std::string(WalkSettings) + (wizardMode ? "[Edit]\nWizardMode=1\n" : "") + moreSettings);
        dir_.Write("script.txt", "wait-play 120000\n" + script);
        return Run({"Demo.lev"}, "offscreen",
                   {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    }
    std::vector<Place> Places() const { return PlacesIn(ReadWholeFile(dir_.Path() / "messages.log")); }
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

// How often the message log holds the line.
std::size_t TimesSaid(const std::string& messages, const std::string& line)
{
    std::size_t said = 0;
    for (std::size_t at = messages.find(line); at != std::string::npos; at = messages.find(line, at + 1))
        ++said;
    return said;
}

TEST_F(KivWalk, UpWalksThroughTheHallsDoorwayIntoTheCorridor)
{
    const Outcome outcome =
        Walk("tap F6\nscreenshot\ndown Up\nsleep 6000\nup Up\nsleep 300\ntap F6\nscreenshot\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].room, 1);
    EXPECT_EQ(places[0].name, "Hall");
    EXPECT_EQ(places[1].room, 2);
    EXPECT_EQ(places[1].name, "Corridor");
    EXPECT_THAT(ReadWholeFile(dir_.Path() / "messages.log"), ::testing::HasSubstr(" ID: 2 Corridor Heading: "));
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
    const Outcome outcome =
        Walk("screenshot\nsleep 300\ntap S\nsleep 300\nscreenshot\nsleep 300\ndown A\nsleep 500\nup A\n"
             "sleep 300\nscreenshot\nsleep 300\ntap S\nsleep 300\nscreenshot\nquit\n");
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
    // A motion 100 pixels to the right: a turn to the right.
    const Outcome outcome = Walk("tap F6\nmotion 100 0\nsleep 300\ndown Up\nsleep 2000\nup Up\n"
                                 "sleep 300\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 2u);
    const float dx = places[1].x - places[0].x;
    const float dy = places[1].y - places[0].y;
    EXPECT_GT(dx, 10.0f);
    EXPECT_LT(dy, -0.05f * dx);
}

// Mouse look turns about the world's vertical and tilts only: a motion and its way back give the
// first frame and heading again, across and up alike, and so do twenty motions across that sum to
// nothing (a roll would show in the frame). The view has no HUD (Display2D=0), so no message line
// is drawn over it.
TEST_F(KivWalk, MouseLookMotionsAndTheirWayBackGiveTheSameView)
{
    std::mt19937 random(43);
    std::uniform_int_distribution<int> across(-60, 60);
    std::string wander;
    int sum = 0;
    for (int i = 0; i < 19; ++i) {
        const int dx = across(random);
        sum += dx;
        wander += "motion " + std::to_string(dx) + " 0\n";
    }
    wander += "motion " + std::to_string(-sum) + " 0\n";
    const std::string look = "sleep 300\ntap F6\nscreenshot\nsleep 300\n";
    const Outcome outcome = Walk(look + "motion 20 0\n" + look + "motion -20 0\n" + look + "motion 0 20\n" + look +
                                 "motion 0 -20\n" + look + wander + look + "quit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 6u);
    std::unique_ptr<Image> shots[6];
    for (int n = 0; n < 6; ++n) {
        shots[n] = Shot(n + 1);
        ASSERT_NE(shots[n], nullptr) << n + 1;
        EXPECT_LT(Moved(places[0], places[static_cast<std::size_t>(n)]), 0.01f) << n;
    }
    // 20 pixels of 640 turn by 1/32 radian, 1.8 degrees, to the right.
    EXPECT_NEAR(std::remainder(places[0].heading - places[1].heading, 360.0f), 1.8f, 0.11f);
    EXPECT_GT(DifferingShare(*shots[0], *shots[1], 6), 0.05);
    EXPECT_GT(DifferingShare(*shots[2], *shots[3], 6), 0.05);
    for (const int back : {2, 4, 5}) {
        EXPECT_EQ(places[static_cast<std::size_t>(back)].heading, places[0].heading) << back;
        EXPECT_LT(DifferingShare(*shots[0], *shots[back], 2), 0.005) << back;
    }
    EXPECT_EQ(places[3].heading, places[0].heading);
}

// The click that brings the focus back is no shot: aimed at the crate, which breaks at the second
// round, that click and one more leave it standing, and a third click breaks it.
TEST_F(KivWalk, TheClickThatGivesTheFocusFiresNothing)
{
    const Outcome outcome = Walk("motion 203 75\nsleep 300\nfocus lost\nsleep 300\nfocus gained\nbutton tap 1\n"
                                 "wait-play 120000\nsleep 700\nbutton tap 1\nsleep 1500\ntap F6\nbutton tap 1\n"
                                 "sleep 1500\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    const std::size_t broke = messages.find("The crate breaks.");
    ASSERT_NE(broke, std::string::npos) << messages;
    EXPECT_GT(broke, messages.find("Loc: (")) << messages;
}

TEST_F(KivWalk, WhileUnfocusedUpMovesNothing)
{
    const Outcome outcome = Walk("tap F6\nscreenshot\nsleep 300\nfocus lost\ndown Up\nsleep 1000\nup Up\nsleep 300\n"
                                 "focus gained\nwait-play 120000\nsleep 300\ntap F6\nscreenshot\n"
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
    // The view itself: the in-game display around it ticks its clock and message lines.
    EXPECT_EQ(DifferingShareIn(*before, *after, 0, Region{160, 140, 480, 340}), 0.0);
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

// A recording of the script's walk, made in one run and played in a fresh run in the same folder,
// ends in the same room within 2 units: the tick phase of the two runs is not recorded.
TEST_F(KivWalk, AWalkRecordedInOneRunPlaysBackInTheNext)
{
    const Outcome recorded = Walk("record start\ntap F6\ndown Up\nsleep 2500\ndown Left\nsleep 400\nup Left\n"
                                  "sleep 1000\nup Up\nsleep 500\nrecord stop\ntap F6\nquit\n");
    EXPECT_EQ(recorded.status, 0) << recorded.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> walked = Places();
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_GT(Moved(walked[0], walked[1]), 5.0f);
    ASSERT_TRUE(fs::exists(dir_.Path() / "record.krf"));

    fs::remove(dir_.Path() / "messages.log");
    fs::remove(dir_.Path() / "boxes.log");
    const Outcome played = Walk("record play\nsleep 6000\ntap F6\nquit\n");
    EXPECT_EQ(played.status, 0) << played.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> replayed = Places();
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].room, walked[1].room);
    EXPECT_LT(Moved(walked[1], replayed[0]), 2.0f);
}

TEST_F(KivWalk, PlayingWithoutARecordingEndsTheGameWithItsError)
{
    const Outcome outcome = Walk("record play\nsleep 3000\nquit\n");
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    EXPECT_THAT(BoxLog(), ::testing::HasSubstr("Kiv Engine v0.08\tCan't open file for input: record.krf"));
}

// The rifle against the hall's crate: turned right and looking down at it by the mouse, the player
// fires until it breaks (two shots of 10 on its 20 hits). Its level action says so once, and the
// place where it stood then looks as it does in a hall without it.
TEST_F(KivWalk, TheRifleBreaksTheCrate)
{
    const std::string aim = "motion 203 75\nsleep 300\n";
    std::string fire;
    for (int shot = 0; shot < 4; ++shot)
        fire += "tap 29\nsleep 700\n";
    const Outcome outcome =
        Walk(aim + "screenshot\nsleep 300\n" + fire + "sleep 1000\nscreenshot\nsleep 300\nquit\n", false);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    EXPECT_EQ(TimesSaid(messages, "The crate breaks."), 1u) << messages;
    const std::unique_ptr<Image> standing = Shot(1);
    const std::unique_ptr<Image> gone = Shot(2);
    ASSERT_NE(standing, nullptr);
    ASSERT_NE(gone, nullptr);

    // The same aim in a hall without the crate.
    std::string placements = ReadWholeFile(dir_.Path() / "Demo.LOB");
    const std::string crate = "[Room1]\nObjCount=1\nType1=crate.kof\nAnchor1=2\n";
    ASSERT_NE(placements.find(crate), std::string::npos);
    placements.replace(placements.find(crate), crate.size(), "[Room1]\nObjCount=0\n");
    dir_.Write("Demo.LOB", placements);
    for (const char* name : {"KivScr1.tga", "KivScr2.tga"})
        fs::remove(dir_.Path() / name);
    EXPECT_EQ(Walk(aim + "screenshot\nsleep 300\nquit\n", false).status, 0);
    const std::unique_ptr<Image> empty = Shot(1);
    ASSERT_NE(empty, nullptr);
    // The crate stands in the middle of the view.
    const Region middle{260, 180, 400, 300};
    EXPECT_GT(DifferingShareIn(*standing, *empty, 6, middle), 0.05) << "the crate stood in the middle";
    EXPECT_LT(DifferingShareIn(*gone, *empty, 6, middle), 0.005);
}

// The demo's soldier stood in the hall where the crate is, so the player's first view holds it:
// the rifle's rounds wound it through its shields until it falls, and its level action says so
// once.
TEST_F(KivWalk, TheRifleKillsASoldierAndTheLevelSaysSo)
{
    std::string placements = ReadWholeFile(dir_.Path() / "Demo.LOB");
    const std::string crate = "[Room1]\nObjCount=1\nType1=crate.kof\nAnchor1=2\n";
    ASSERT_NE(placements.find(crate), std::string::npos);
    placements.replace(placements.find(crate), crate.size(),
                       "[Room1]\nObjCount=1\nType1=soldier.kof\nPos1=30 6.5 0 0\nTargetID1=101\n");
    dir_.Write("Demo.LOB", placements);
    // 100 health behind 50 shields takes twenty rounds of 10.
    std::string fire;
    for (int shot = 0; shot < 30; ++shot)
        fire += "tap 29\nsleep 700\n";
    const Outcome outcome = Walk("motion 203 75\nsleep 300\n" + fire + "sleep 1000\nquit\n", false);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    EXPECT_EQ(TimesSaid(messages, "An office soldier is down."), 1u) << messages;
}

// What a spark looks like: a glowing orange-yellow, apart from the white-yellow of the muzzle flash
// and the room's bricks and carpet.
bool IsSparkColoured(int r, int g, int b)
{
    return r > 220 && g > 160 && g < 235 && b < 140;
}

// The fight as a player sees it, in one run of the demo with its display: into the office up to its
// east wall, a quarter turn right to face the south wall and a burst at it, then a turn to the
// office soldier there and fire until it falls. The rifle in view moves and flashes while firing,
// sparks fly where the rounds hit the wall, the soldier goes down and the level says so once.
TEST_F(KivMenus, TheRifleInViewSparksOnAWallAndDownsAnOfficeSoldier)
{
    // The demo's office guards come from the AI, which these runs go without: a soldier of the
    // level's own stands where Echo patrols.
    std::string placements = ReadWholeFile(dir_.Path() / "Demo.LOB");
    const std::string office = "[Room3]\nObjCount=2\n";
    ASSERT_NE(placements.find(office), std::string::npos);
    placements.replace(placements.find(office), office.size(),
                       "[Room3]\nObjCount=3\nType3=soldier.kof\nPos3=95 8 0 90\nTargetID3=101\n");
    dir_.Write("Demo.LOB", placements);
    // Shots: 1 facing the wall, 2 firing at it, 3 facing the soldier, 4 after it fell.
    const Outcome outcome = Menus(std::string(IntoPlay) +
                                  // Within the office door's reach but short of its swing (a
                                  // player pressing on the door as it swings is pushed aside,
                                  // more or less with the timing), a wait while it opens, on
                                  // through.
                                  "down Up\nsleep 7900\nup Up\nsleep 2500\ndown Up\nsleep 8000\nup Up\nsleep 300\n"
                                  "motion 1005 0\nsleep 500\nscreenshot\n"
                                  "button down 1\nsleep 250\nscreenshot\nbutton up 1\nsleep 1000\n"
                                  // The soldier at (95, 8) from the wall at (98.75, 15).
                                  "motion 315 0\nsleep 500\nscreenshot\n"
                                  "button down 1\nsleep 7000\nbutton up 1\nsleep 2500\nscreenshot\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    EXPECT_EQ(TimesSaid(messages, "An office soldier is down."), 1u) << messages;

    const std::unique_ptr<Image> facingWall = Shot(1);
    const std::unique_ptr<Image> firing = Shot(2);
    const std::unique_ptr<Image> facingSoldier = Shot(3);
    const std::unique_ptr<Image> fallen = Shot(4);
    ASSERT_TRUE(facingWall && firing && facingSoldier && fallen);
    // The rifle kicks and flashes: its corner of the view changes (clear of the ammunition count
    // at the bottom right, which changes too).
    const Region weapon{WeaponColumn, WeaponTop, 570, 420};
    EXPECT_GT(DifferingShareIn(*facingWall, *firing, 6, weapon), 0.05);
    // Sparks around the aim point, where none were before.
    EXPECT_EQ(Share(*facingWall, 170, 90, 470, 390, IsSparkColoured), 0.0);
    EXPECT_GT(Share(*firing, 170, 90, 470, 390, IsSparkColoured), 0.0005);
    // The soldier stood in the middle of the view; fallen, it lies below it.
    const Region soldier{270, 100, 370, 380};
    EXPECT_GT(DifferingShareIn(*facingSoldier, *fallen, 6, soldier), 0.2);
}

// ---- the view at the walls ----

// The demo as it is played, its display and mirror on and WizardMode for F6, walked by a route
// against the walls of its rooms; at each wall the player turns a full circle in eighths, with a
// shot after each.
struct WallRoute {
    const char* name;
    const char* script;
    // The room each F6 (one at each wall) finds the player in.
    std::vector<int> rooms;
};

void PrintTo(const WallRoute& route, std::ostream* out)
{
    *out << route.name;
}

class KivWalls : public KivMenus, public ::testing::WithParamInterface<WallRoute> {
protected:
    static constexpr int TurnsPerCircle = 8;
    // A circle in eighths, turned by the mouse (a window's width turns a radian), so that it comes
    // round exactly whatever the load: the keys turn by how long they are held.
    static std::string Circle()
    {
        std::string circle;
        for (int step = 0; step < TurnsPerCircle; ++step)
            circle += std::string(step + 1 < TurnsPerCircle ? "motion -503 0\n" : "motion -500 0\n") +
                "sleep 300\nscreenshot\nsleep 200\n";
        return circle;
    }
    // The route's "circle" lines become circles.
    static std::string Expanded(const std::string& route)
    {
        std::string script;
        std::istringstream in(route);
        for (std::string line; std::getline(in, line);)
            script += line == "circle" ? "sleep 300\ntap F6\n" + Circle() : line + "\n";
        return script;
    }
};

// Black is what lies beyond a clipped wall: the rooms themselves have none.
bool IsBlack(int r, int g, int b)
{
    return r < 8 && g < 8 && b < 8;
}

TEST_P(KivWalls, NoFrameAtAWallShowsWhatLiesBehindIt)
{
    const WallRoute& route = GetParam();
    dir_.Write("Preferences.ini", ReadWholeFile(dir_.Path() / "Preferences.ini") + "[Edit]\nWizardMode=1\n");
    const Outcome outcome = Menus(std::string(IntoPlay) + Expanded(route.script) + "quit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::vector<Place> places = PlacesIn(ReadWholeFile(dir_.Path() / "messages.log"));
    ASSERT_EQ(places.size(), route.rooms.size());
    for (std::size_t wall = 0; wall < places.size(); ++wall)
        EXPECT_EQ(places[wall].room, route.rooms[wall]) << "wall " << wall;

    const int shots = static_cast<int>(route.rooms.size()) * TurnsPerCircle;
    for (int n = 1; n <= shots; ++n) {
        const std::unique_ptr<Image> shot = Shot(n);
        ASSERT_NE(shot, nullptr) << n;
        const Place& at = places[static_cast<std::size_t>((n - 1) / TurnsPerCircle)];
        // The view above the mirror, and the mirror inside its frame.
        EXPECT_LT(Share(*shot, 0, 0, 640, 390, IsBlack), 0.01)
            << "shot " << n << " at (" << at.x << ", " << at.y << ")";
        EXPECT_LT(Share(*shot, 442, 402, 618, 468, IsBlack), 0.01)
            << "mirror of shot " << n << " at (" << at.x << ", " << at.y << ")";
    }
}

// The player starts in the hall at (5, 15) facing east, the corridor's doorway ahead.
INSTANTIATE_TEST_SUITE_P(
    KivProcess, KivWalls,
    ::testing::Values(
        // Backed against the west wall, then the north wall, the south wall and the south-east
        // corner.
        WallRoute{"Hall",
                  "down Down\nsleep 2500\nup Down\ncircle\n"
                  "down Up\nsleep 400\nup Up\nmotion -1005 0\ndown Up\nsleep 3000\nup Up\ncircle\n"
                  "motion -2011 0\ndown Up\nsleep 3500\nup Up\ncircle\n"
                  "motion -1005 0\ndown Up\nsleep 4000\nup Up\ncircle",
                  {1, 1, 1, 1}},
        // In the hall's doorway, then against the corridor's north and south walls and its east and
        // west ends beside their doorways.
        WallRoute{"Corridor",
                  "down Up\nsleep 2900\nup Up\ncircle\n"
                  "down Up\nsleep 1200\nup Up\nmotion -1005 0\ndown Up\nsleep 1000\nup Up\ncircle\n"
                  "motion -2011 0\ndown Up\nsleep 1000\nup Up\ncircle\n"
                  "motion -1005 0\ndown Up\nsleep 3000\nup Up\ncircle\n"
                  "motion -2011 0\ndown Up\nsleep 4000\nup Up\ncircle",
                  {1, 2, 2, 2, 2}}),
    [](const ::testing::TestParamInfo<WallRoute>& info) { return std::string(info.param.name); });

// The demo with the stand-in AI library named in the preferences as the game's data spells it
// ("<dir>\FakeNpcMind.dll"), following a script and writing its log.
class KivAi : public KivProcess {
protected:
    // more: preference lines for the [AI] section and after; environment: more variables.
    Outcome Play(const std::string& aiScript, const std::string& input, const std::string& more = "",
                 std::vector<std::string> environment = {})
    {
        const std::string library = fs::path(KIV_FAKE_NPCMIND).parent_path().string() + "\\FakeNpcMind.dll";
        dir_.Write("Preferences.ini",
                   "[Graphics]\nFullScreen=0\nXRes=160\nYRes=120\nDisplay2D=0\n[AI]\nDLL=" + library + "\n" + more);
        dir_.Write("ai.script", aiScript);
        dir_.Write("script.txt", input);
        environment.push_back("KIV_TEST_SCRIPT=" + Folder() + "/script.txt");
        environment.push_back("FAKE_NPCMIND_SCRIPT=" + Folder() + "/ai.script");
        environment.push_back("FAKE_NPCMIND_LOG=" + Folder() + "/ai.log");
        return Run({"Demo.lev"}, "offscreen", environment);
    }
    std::vector<std::string> AiLog() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadWholeFile(dir_.Path() / "ai.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(KivAi, TheLibrarySpawnsASoldierAndWalksItToWhereItReports)
{
    // The roster's soldier in the hall, then a walk of ten units across it.
    const Outcome outcome =
        Play("on 35 spawn 1 25 12 0 Vance 7 2 1\non 11 move 25 22 0 2\n", "wait-play 120000\nsleep 6000\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::vector<std::string> log = AiLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "init clock 0");
    const auto created =
        std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("receive 11 7 "); });
    ASSERT_NE(created, log.end()) << "the soldier came in";
    const std::string soldier = created->substr(std::string("receive 11 7 ").size());
    EXPECT_THAT(log, ::testing::Contains("receive 6 " + soldier)) << "it arrived";
    // The tear-down: time runs, the mission ends, then the library is closed, last.
    const auto mission = std::find(log.begin(), log.end(), "receive 36");
    ASSERT_NE(mission, log.end());
    EXPECT_NE(std::find(log.begin(), mission, "receive 37"), mission);
    EXPECT_EQ(log.back(), "close");
}

// Push-to-talk on T, the speech engine on, and "squad follow me" said into the microphone: the
// library hears the words with the grammar's tags, from the player.
TEST_F(KivAi, ASpokenOrderReachesTheLibraryWithItsTags)
{
    dir_.Write("registry.ini",
               "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() +
                   "\n[HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version]\nVersion=4.0\n"
                   "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories]\nBin=" KIV_SMAPI_DIR "\n");
    dir_.Write("GameKeys.dat", "PushToTalk=20\r\n");
    WriteSpokenWav("squad follow me", Folder() + "/said.wav");
    const Outcome outcome =
        Play("", "wait-play 120000\ndown 20\nsleep 3000\nup 20\nsleep 4000\nquit\n",
             "SpeechGrammar=squad.gram\n[Misc]\nViewAlways=1\n",
             {"KIV_MIC_WAV=" + Folder() + "/said.wav", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::vector<std::string> log = AiLog();
    const auto player =
        std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.ends_with(" The Newcomer"); });
    ASSERT_NE(player, log.end()) << ::testing::PrintToString(log);
    const std::string playerId = player->substr(6, player->find(' ', 6) - 6);
    std::vector<std::string> heard;
    std::copy_if(log.begin(), log.end(), std::back_inserter(heard),
                 [](const std::string& line) { return line.starts_with("receive 145"); });
    EXPECT_THAT(heard,
                ::testing::ElementsAre("receive 145 " + playerId +
                                       " sure squad:squad_id:0:0 follow:escort_goal:0:0 me:indirect_id:0:0"));
    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    EXPECT_THAT(messages, ::testing::HasSubstr("Microphone on"));
    EXPECT_THAT(messages, ::testing::HasSubstr("Phrase: < squad:squad_id  follow:escort_goal  me:indirect_id >"));
}

// The soldier walks towards the hall's crate at (30, 6.5), so it ends facing it, and fires at it
// once an order until it breaks (two hits of 10 on its 20). The game reports only objects that
// level actions can name, so here the crate gets a number.
TEST_F(KivAi, TheLibrarysSoldierShootsTheCrateUntilTheGameReportsItKilled)
{
    std::string placements = ReadWholeFile(dir_.Path() / "Demo.LOB");
    const std::string placed = "Type1=crate.kof\nAnchor1=2\n";
    ASSERT_NE(placements.find(placed), std::string::npos);
    placements.insert(placements.find(placed) + placed.size(), "TargetID1=21\n");
    dir_.Write("Demo.LOB", placements);
    const Outcome outcome = Play("on 35 spawn 1 30 24 0 Vance 7 2 1\non 11 move 30 16 0 2\non 6 shoot 54 8 700\n",
                                 "wait-play 120000\nsleep 12000\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::vector<std::string> log = AiLog();
    const auto created =
        std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("receive 11 7 "); });
    ASSERT_NE(created, log.end()) << "the soldier came in";
    const std::string soldier = created->substr(std::string("receive 11 7 ").size());
    const auto aimed =
        std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("shoot "); });
    ASSERT_NE(aimed, log.end()) << "the crate was reported and the soldier arrived: " << ::testing::PrintToString(log);
    const std::string crate = aimed->substr(std::string("shoot ").size());
    EXPECT_THAT(
        log,
        ::testing::Contains(::testing::AllOf(::testing::StartsWith("receive 11 "), ::testing::EndsWith(" " + crate))))
        << "the target is an object the game reported";
    const auto killed = std::find(log.begin(), log.end(), "receive 8 " + crate + " " + soldier);
    ASSERT_NE(killed, log.end()) << "killed by the soldier: " << ::testing::PrintToString(log);
    EXPECT_EQ(std::count(killed, log.end(), *killed), 1);
    // Then the tear-down: time runs, the mission ends, the library is closed, last.
    const auto mission = std::find(killed, log.end(), "receive 36");
    ASSERT_NE(mission, log.end());
    EXPECT_NE(std::find(killed, mission, "receive 37"), mission);
    EXPECT_EQ(log.back(), "close");
}

TEST_F(KivAi, ACrashOfTheLibraryEndsTheGameWithItsReport)
{
    // As the level starts: the game may not have played yet, so the script does not wait for play.
    const Outcome outcome = Play("on 35 crash fake failure\n", "sleep 60000\nquit\n");
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    EXPECT_THAT(BoxLog(), ::testing::HasSubstr("AI Crashed: fake failure"));
    EXPECT_EQ(AiLog().back(), "close");
}

} // namespace

namespace {

// The share of the 40 by 40 pixels at the middle of the shot that have the door's wooden colour
// (green above half the red, blue below it), as against the bricks (little green), the mortar
// (grey) and the dark.
double DoorShare(const Image& shot)
{
    int wooden = 0;
    for (int y = shot.Height() / 2 - 20; y < shot.Height() / 2 + 20; ++y) {
        for (int x = shot.Width() / 2 - 20; x < shot.Width() / 2 + 20; ++x) {
            const std::uint32_t p = shot.Pixels().GetPixel(x, y);
            // Red in the low byte, as the TGA reader hands pixels back.
            const int red = static_cast<int>(p & 0xFF);
            const int green = static_cast<int>(p >> 8 & 0xFF);
            const int blue = static_cast<int>(p >> 16 & 0xFF);
            if (red > 60 && green * 2 > red && blue * 2 < red && green < red)
                ++wooden;
        }
    }
    return wooden / 1600.0;
}

// The demo's level objects: the corridor's far door, the office's medkit and plate. The portals
// draw three rooms deep, as the demo's own preferences ask.
class KivDemoObjects : public KivWalk {
protected:
    Outcome Play(const std::string& script) { return Walk(script, true, "[Portals]\nRoomDepth=3\n"); }
    // The lines of the message log, in the order shown.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream log(ReadWholeFile(dir_.Path() / "messages.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    // For each line that says text, how many locations were logged before it.
    std::vector<std::size_t> PlacesBefore(const std::string& text) const
    {
        std::vector<std::size_t> found;
        std::size_t locations = 0;
        for (const std::string& line : Lines()) {
            if (line.starts_with("Loc: ("))
                ++locations;
            else if (line == text)
                found.push_back(locations);
        }
        return found;
    }
};

TEST_F(KivDemoObjects, TheOfficeDoorOpensBeforeThePlayerAndClosesBehind)
{
    // Up to where the door is out of reach, and a look; on within reach, and a look once it has
    // opened; back out of reach, still facing it, and a look once it may have closed: the rest,
    // 550 ms, a sight pass and the closing.
    const Outcome outcome = Play("tap F6\ndown Up\nsleep 7000\nup Up\nsleep 1200\ntap F6\nscreenshot\n"
                                 "down Up\nsleep 700\nup Up\nsleep 1500\ntap F6\nscreenshot\n"
                                 "down Down\nsleep 1400\nup Down\nsleep 300\ntap F6\nsleep 4000\nscreenshot\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 4u);
    for (const Place& place : places)
        EXPECT_NE(place.room, 3) << "the player went through";
    // Reach: the door's 5 and the player's width, from the doorway's middle 4 up.
    const auto reach = [](const Place& p) { return std::hypot(80.0f - p.x, 15.0f - p.y, 4.0f - p.z); };
    EXPECT_GT(reach(places[1]), 7.5f);
    EXPECT_LT(reach(places[2]), 7.5f);
    EXPECT_GT(reach(places[3]), 7.5f);
    // Its action's text, once, when the player came within reach.
    EXPECT_EQ(PlacesBefore("The office door opens."), std::vector<std::size_t>{2});

    const std::unique_ptr<Image> closed = Shot(1);
    const std::unique_ptr<Image> open = Shot(2);
    const std::unique_ptr<Image> closedAgain = Shot(3);
    ASSERT_TRUE(closed && open && closedAgain);
    EXPECT_GT(DoorShare(*closed), 0.9);
    EXPECT_LT(DoorShare(*open), 0.1);
    EXPECT_GT(DoorShare(*closedAgain), 0.9);
    // Through the open doorway the office shows: its lit carpet and walls, not the dark.
    std::int64_t lit = 0;
    for (int y = open->Height() / 2 - 20; y < open->Height() / 2 + 20; ++y)
        for (int x = open->Width() / 2 - 20; x < open->Width() / 2 + 20; ++x)
            lit += (open->Pixels().GetPixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
    EXPECT_GT(lit, 1500);
}

TEST_F(KivDemoObjects, TheMedkitHealsOnceAndThePlateClicksEachTimeItIsSteppedOn)
{
    // Up to the door, within its reach, and a wait while it opens (walked into as it swings, the
    // leaf may push the player aside against the frame); on through it into the office, a look
    // back down the corridor (a half turn by the mouse and its way back), a quarter turn left, over
    // the medkit's place twice, then back onto the plate, off it for longer than its rest, and on
    // again.
    const Outcome outcome =
        Play("down Up\nsleep 7700\nup Up\nsleep 1500\ndown Up\nsleep 1250\nup Up\nsleep 300\ntap F6\n"
             "motion 2011 0\nsleep 300\nscreenshot\nmotion -2011 0\nsleep 300\n"
             "down Left\nsleep 1000\nup Left\nsleep 200\n"
             "down Up\nsleep 900\nup Up\nsleep 300\ntap F6\n"
             "down Down\nsleep 900\nup Down\nsleep 300\ntap F6\n"
             "down Up\nsleep 1200\nup Up\nsleep 300\ntap F6\n"
             "down Down\nsleep 1200\nup Down\nsleep 300\ntap F6\n"
             "down Down\nsleep 700\nup Down\nsleep 1200\ntap F6\n"
             "down Up\nsleep 700\nup Up\nsleep 2500\ntap F6\n"
             "down Down\nsleep 700\nup Down\nsleep 1200\ntap F6\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<Place> places = Places();
    ASSERT_EQ(places.size(), 8u);
    for (const Place& place : places)
        EXPECT_EQ(place.room, 3) << place.x << " " << place.y;
    // Over the medkit at (84, 22) on both passes, away between them. The walks are timed by the
    // script's sleeps, so a loaded machine ends them a foot or more apart: within its reach.
    for (const std::size_t over : {1u, 3u})
        EXPECT_LT(std::hypot(places[over].x - 84.0f, places[over].y - 22.0f), 4.0f) << over;
    EXPECT_EQ(PlacesBefore("The medkit patches you up."), std::vector<std::size_t>{1});
    // On the plate at (84, 8), off out of its reach, and on again.
    EXPECT_LT(std::hypot(places[5].x - 84.0f, places[5].y - 8.0f), 5.0f);
    EXPECT_GT(std::hypot(places[6].x - 84.0f, places[6].y - 8.0f, places[6].z), 5.0f);
    EXPECT_LT(std::hypot(places[7].x - 84.0f, places[7].y - 8.0f), 5.0f);
    EXPECT_EQ(PlacesBefore("The plate clicks underfoot."), (std::vector<std::size_t>{5, 7}));

    // Looking back, the hall's lit west wall fills the corridor's far doorway, above the aim mark:
    // the portals reach it, where a depth short of it leaves the doorway black.
    const std::unique_ptr<Image> back = Shot(1);
    ASSERT_NE(back, nullptr);
    EXPECT_GT(Share(*back, 304, 208, 336, 226, [](int r, int g, int b) { return r + g + b > 60; }), 0.9);
}

} // namespace

namespace {

// The Keys screen from the keyboard, after a run that gave Forward a second key (Q): Enter on
// Settings' Keys item lights Forward, the first row, and starts no capture, so the F4 shot after it
// is taken. Default keys is two steps up (round past Back) and restores the play table; two steps
// down from it wrap round to Forward, whose Enter starts a capture that takes the next key (F4) as
// its only one.
TEST_F(KivMenus, KeysOpenedByEnterWaitForTheRowsOwnEnter)
{
    const std::string defaults = ReadWholeFile(std::string(KIV_FIXTURES) + "/GameKeys.dat");
    std::string rebound = defaults;
    rebound.insert(rebound.find("FWKey=17\r\n"), "Forward=16\r\n");
    const std::string toKeys = "tap Down\ntap Down\ntap Return\nsleep 500\ntap Down\ntap Down\ntap Down\ntap Down\n"
                               "tap Down\ntap Down\ntap Return\nsleep 500\ntap F4\nsleep 500\n";
    struct Case {
        const char* steps;
        // The written file's Forward lines, in file order.
        std::string forward;
        int shots;
    };
    for (const Case& run : {Case{"tap Up\ntap Up\n", "Forward=72\r\n", 2},
                            Case{"tap Up\ntap Up\ntap Down\ntap Down\n", "Forward=62\r\n", 1}}) {
        SCOPED_TRACE(run.steps);
        dir_.Write("GameKeys.dat", rebound);
        fs::remove(dir_.Path() / "KivScr1.tga");
        fs::remove(dir_.Path() / "KivScr2.tga");
        const Outcome outcome =
            Menus(toKeys + run.steps + "sleep 300\ntap Return\nsleep 300\ntap F4\nsleep 500\nquit\n");
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        const std::unique_ptr<Image> opened = Shot(1);
        ASSERT_NE(opened, nullptr);
        // Forward's row (100 to 126 down) in the highlight's blue, Backward's below it dark.
        const auto bar = [](int r, int g, int b) {
            return g > 50 && g < 100 && std::max(r, b) > 100 && std::min(r, b) < 60;
        };
        EXPECT_GT(Share(*opened, 45, 102, 595, 124, bar), 0.5);
        EXPECT_LT(Share(*opened, 45, 132, 595, 154, bar), 0.01);
        EXPECT_EQ(fs::exists(dir_.Path() / "KivScr2.tga"), run.shots == 2);
        std::string written = ReadWholeFile(dir_.Path() / "GameKeys.dat");
        std::string forward;
        for (std::size_t at = written.find("Forward="); at != std::string::npos; at = written.find("Forward=", at + 1))
            forward += written.substr(at, written.find('\n', at) + 1 - at);
        EXPECT_EQ(forward, run.forward);
        if (run.forward == "Forward=72\r\n") {
            EXPECT_EQ(written, defaults);
        }
    }
}

} // namespace

// ---- the level editor, as a designer uses it ----

namespace {

// Editor keys by game code, as a script's digits name codes: Alt 56, L Shift 42, "9" 10, Home 71,
// Enter 28. Alt with 9 (ChangePrevRoom) selects room 3 and links the aimed doorway to its first
// portal; L Shift with Home (NextDoorBank) hangs the palette's door; Alt, L Shift and Enter
// (CompletePortalChange) make the link mutual and write it.
constexpr const char* LinkToTheOffice = "down 56\ntap 10\nup 56\n";
constexpr const char* HangADoor = "down 42\ntap 71\nup 42\n";
constexpr const char* WriteTheLink = "down 56\ndown 42\ntap 28\nup 42\nup 56\n";

// The Hall's doorway, 35 feet ahead of the start: the view's middle.
const Region Doorway{300, 200, 340, 280};

// The demo in wizard mode, with an aim that reaches the Hall's doorway from the start.
class KivEditor : public KivDemoObjects {
protected:
    // located, when given, runs once F6 has logged where the player is, while the game plays on.
    Outcome Edit(const std::string& script, const std::string& level = "Demo.lev",
                 const std::function<void()>& located = {})
    {
        dir_.Write("Preferences.ini", std::string(WalkSettings) + "[Edit]\nWizardMode=1\nEditRange=50\n");
        dir_.Write("script.txt", "wait-play 120000\n" + script);
        std::vector<std::string> environment = {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt",
                                                "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"};
        for (const std::string& entry : Environment("offscreen"))
            environment.push_back(entry);
        const pid_t child = StartKiv(dir_.Path(), {level}, environment, ErrorsFile());
        if (located) {
            const auto deadline = std::chrono::steady_clock::now() + Patience;
            while (ReadWholeFile(dir_.Path() / "messages.log").find("Loc: (") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            located();
        }
        Outcome outcome;
        outcome.status = Finish(child);
        outcome.errors = ReadWholeFile(ErrorsFile());
        return outcome;
    }
    // The lines of the message log that are among these, in the order shown.
    std::vector<std::string> LinesAmong(const std::vector<std::string>& these) const
    {
        std::vector<std::string> lines = Lines();
        std::erase_if(lines, [&](const std::string& line) { return std::ranges::find(these, line) == these.end(); });
        return lines;
    }
    void Replace(std::string& text, const std::string& from, const std::string& to) const
    {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
};

// The Hall's doorway linked to the Office, a door hung there and both ends written into the level
// description; the next run loads the door where it was hung.
TEST_F(KivEditor, ADoorHungAndWrittenIsThereInTheNextRun)
{
    const std::string shipped = ReadWholeFile(dir_.Path() / "Demo.lev");
    const Outcome edited = Edit(std::string("screenshot\nsleep 300\n") + LinkToTheOffice + HangADoor + WriteTheLink +
                                "sleep 300\nscreenshot\nsleep 300\nquit\n");
    EXPECT_EQ(edited.status, 0) << edited.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<std::string> said = {"Connects to portal 1 in Room - ID: 3 Name: Office",
                                           "Bank 1 Name Doors Door 1 Name: door.kof",
                                           "Wrote Changes for portal 1 in room Hall"};
    EXPECT_EQ(LinesAmong(said), said);

    // Eight keys: the present ones in place, the absent ones at the end of their section; the
    // door by its description's name.
    std::string written = shipped;
    Replace(written, "Room1=2\nPortal1=1\n\n[Room2]", "Room1=3\nPortal1=1\nDoorFlip1=0\nDoor1=DOOR.KOF\n\n[Room2]");
    Replace(written, "Name=Office\nRoom1=2\nPortal1=2\nDoor1=door.kof\nDoorFlip1=1\n",
            "Name=Office\nRoom1=1\nPortal1=1\nDoor1=DOOR.KOF\nDoorFlip1=1\n");
    EXPECT_EQ(ReadWholeFile(dir_.Path() / "Demo.lev"), written);

    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> hung = Shot(2);
    ASSERT_TRUE(before && hung);
    EXPECT_LT(DoorShare(*before), 0.1);
    EXPECT_GT(DoorShare(*hung), 0.9);

    // The next start: the door stands in the doorway from the first frame.
    for (const char* name : {"KivScr1.tga", "KivScr2.tga", "messages.log", "boxes.log"})
        fs::remove(dir_.Path() / name);
    const Outcome loaded = Edit("screenshot\nsleep 300\nquit\n");
    EXPECT_EQ(loaded.status, 0) << loaded.errors;
    ExpectOnlyTheStatisticsBox();
    const std::unique_ptr<Image> reloaded = Shot(1);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_GT(DoorShare(*reloaded), 0.9);
    EXPECT_GT(DifferingShareIn(*reloaded, *before, 6, Doorway), 0.5);
    EXPECT_LT(DifferingShareIn(*reloaded, *hung, 6, Doorway), 0.05);
}

// Alt and Ins (82) flip the hung door, Alt, L Shift and Del (83) take it out; the write then gives
// both ends no door, and the aimed end the flip it was given after.
TEST_F(KivEditor, AFlippedAndRemovedDoorIsWrittenAsNone)
{
    const std::string shipped = ReadWholeFile(dir_.Path() / "Demo.lev");
    const std::string flip = "down 56\ntap 82\nup 56\n";
    const std::string remove = "down 56\ndown 42\ntap 83\nup 42\nup 56\n";
    const std::string shot = "sleep 300\nscreenshot\nsleep 300\n";
    const Outcome outcome = Edit(std::string(LinkToTheOffice) + HangADoor + shot + flip + shot + remove + shot + flip +
                                 WriteTheLink + "sleep 300\nquit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    // The editor's lines in the order of the keys.
    const std::vector<std::string> said = {"Connects to portal 1 in Room - ID: 3 Name: Office",
                                           "Bank 1 Name Doors Door 1 Name: door.kof",
                                           "Door 1 Flipped",
                                           "Door 1 Name: door.kof",
                                           "Door 1 Flipped",
                                           "Wrote Changes for portal 1 in room Hall"};
    EXPECT_EQ(LinesAmong(said), said);

    std::string written = shipped;
    Replace(written, "Room1=2\nPortal1=1\n\n[Room2]", "Room1=3\nPortal1=1\nDoorFlip1=1\nDoor1=\n\n[Room2]");
    Replace(written, "Name=Office\nRoom1=2\nPortal1=2\nDoor1=door.kof\nDoorFlip1=1\n",
            "Name=Office\nRoom1=1\nPortal1=1\nDoor1=\nDoorFlip1=0\n");
    EXPECT_EQ(ReadWholeFile(dir_.Path() / "Demo.lev"), written);

    // The demo's door shows from its unflipped side only.
    const std::unique_ptr<Image> hung = Shot(1);
    const std::unique_ptr<Image> flipped = Shot(2);
    const std::unique_ptr<Image> removed = Shot(3);
    ASSERT_TRUE(hung && flipped && removed);
    EXPECT_GT(DoorShare(*hung), 0.9);
    EXPECT_GT(DifferingShareIn(*hung, *flipped, 6, Doorway), 0.5);
    EXPECT_LT(DoorShare(*removed), 0.1);
}

// A level whose description lies elsewhere than the working directory is changed in memory only:
// the failure line, and no file made or changed.
TEST_F(KivEditor, ALevelFromAnotherFolderIsNotWritten)
{
    fs::create_directory(dir_.Path() / "sub");
    for (const char* name : {"Demo.lev", "Demo.KAF", "Demo.LOB", "Demo.txt", "Demo.KAI"})
        fs::rename(dir_.Path() / name, dir_.Path() / "sub" / name);
    const std::string shipped = ReadWholeFile(dir_.Path() / "sub" / "Demo.lev");
    const Outcome outcome = Edit(std::string(LinkToTheOffice) + WriteTheLink + "sleep 300\nquit\n", "sub/Demo.lev");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::vector<std::string> said = {"Connects to portal 1 in Room - ID: 3 Name: Office",
                                           "Can't open file for output: Demo.lev"};
    EXPECT_EQ(LinesAmong(said), said);
    EXPECT_EQ(ReadWholeFile(dir_.Path() / "sub" / "Demo.lev"), shipped);
    // Every file of the level went to sub/: one here named after it, in any case, is a stray of
    // the write or its temporary file.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(name.find("demo"), std::string::npos) << name;
    }
}

// Backspace (code 14) reloads the player's room from its file on disk, as the README tells
// designers to extract it from the archive: without the file the game ends with the loader's
// error; a file changed during play draws, once reloaded, as it does when the level loads with it.
TEST_F(KivEditor, BackspaceReloadsTheRoomFromItsFileOnDisk)
{
    std::string hall;
    {
        Archive archive((dir_.Path() / "KIV.rx").string());
        hall = MemberBytes("Hall.kiv", archive);
    }
    // The Hall's main lamp, (0.9, 0.85, 0.7), turned pure blue.
    std::string blue = hall;
    const auto colour = [](float r, float g, float b) {
        const float rgb[] = {r, g, b};
        return std::string(reinterpret_cast<const char*>(rgb), sizeof rgb);
    };
    const std::size_t lamp = blue.find(colour(0.9f, 0.85f, 0.7f));
    ASSERT_NE(lamp, std::string::npos);
    ASSERT_EQ(blue.find(colour(0.9f, 0.85f, 0.7f), lamp + 1), std::string::npos);
    blue.replace(lamp, 12, colour(0.0f, 0.0f, 1.0f));
    const auto put = [this](const std::string& name, const std::string& bytes) {
        dir_.Write(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    };
    const auto clear = [this] {
        for (const char* name : {"KivScr1.tga", "KivScr2.tga", "messages.log", "boxes.log"})
            fs::remove(dir_.Path() / name);
    };
    const std::string reload = "tap 14\nsleep 500\n";

    const Outcome missing = Edit(reload + "quit\n");
    EXPECT_EQ(missing.status, 1) << missing.errors;
    EXPECT_THAT(BoxLog(), ::testing::StartsWith("Kiv Engine v0.08\tCan't open file for input: Hall.kiv\n"));

    // The level loaded with the blue lamp.
    clear();
    put("HALL.KIV", blue);
    EXPECT_EQ(Edit("screenshot\nsleep 300\nquit\n").status, 0);
    const std::unique_ptr<Image> loadedBlue = Shot(1);
    ASSERT_NE(loadedBlue, nullptr);

    // Loaded as the archive has it, the lamp turned blue on disk once the player is there, then
    // reloaded.
    clear();
    put("HALL.KIV", hall);
    const Outcome changed =
        Edit("screenshot\nsleep 300\ntap F6\nsleep 5000\n" + reload + "screenshot\nsleep 300\nquit\n", "Demo.lev", [&] {
            put("blue.tmp", blue);
            fs::rename(dir_.Path() / "blue.tmp", dir_.Path() / "HALL.KIV");
        });
    EXPECT_EQ(changed.status, 0) << changed.errors;
    ExpectOnlyTheStatisticsBox();
    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> after = Shot(2);
    ASSERT_TRUE(before && after);
    // The room itself: the placed crate at the right and the rifle in hand keep the light they were
    // given until they or the eye move.
    const Region view{160, 140, WeaponColumn, 340};
    EXPECT_GT(DifferingShareIn(*before, *loadedBlue, 6, view), 0.5);
    EXPECT_LT(DifferingShareIn(*after, *loadedBlue, 2, view), 0.001);
}

// With the nets built, the reload and then the typed save of the Hall's net (F W GRISTVAL): the net
// follows the template read again, and the file written is named as the system names it.
TEST_F(KivEditor, AfterTheReloadTheTypedSaveWritesTheHallsNet)
{
    {
        Archive archive((dir_.Path() / "KIV.rx").string());
        const std::string hall = MemberBytes("Hall.kiv", archive);
        dir_.Write("HALL.KIV", std::vector<std::uint8_t>(hall.begin(), hall.end()));
    }
    dir_.Write("Preferences.ini",
               "[Graphics]\nFullScreen=0\nXRes=640\nYRes=480\nDisplay2D=0\nCreateNodes=1\n"
               "[Edit]\nWizardMode=1\n");
    dir_.Write("script.txt",
               "wait-play 120000\ntap 14\nsleep 500\ntap F\ntap W\ntap G\ntap R\ntap I\ntap S\n"
               "tap T\ntap V\ntap A\ntap L\nsleep 500\nquit\n");
    const Outcome outcome =
        Run({"Demo.lev"}, "offscreen",
            {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt", "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    ExpectOnlyTheStatisticsBox();
    const std::string written = Folder() + "/Hall.NDS";
    EXPECT_THAT(Lines(), ::testing::Contains("Wrote: " + written));
    EXPECT_TRUE(fs::is_regular_file(written));
}

} // namespace
