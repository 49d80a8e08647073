// The keys of play as a player meets them, each run the real kiv on the demo level with an input
// script: the click that brings the focus back turns nothing, the help lists every default key,
// Pause holds the clock and lets it go, F10 starts the level again, F8 names the mouse mode, and
// push to talk answers only its own key: not a code's letter, not the node editor's, and never
// with the speech engine's own notices on the message lines.
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/SpokenWav.h"

#include "platform/KeyNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a run left.
struct Played {
    Outcome outcome;
    std::string messages; // the message log
    std::vector<Place> places; // F6's lines, in order
    std::vector<std::unique_ptr<Image>> shots; // KivScr1.tga, ... as far as they were written
    std::string keyFile; // GameKeys.dat as the run left it
    std::string help; // the level's help text, as F1 shows it
};

struct KeysRun {
    const char* name;
    // Lines put at the top of preference sections: "Section", then its lines.
    std::vector<std::pair<std::string, std::string>> preferences;
    // The speech engine registered, with "squad follow me" as the microphone.
    bool speech;
    // After play has started.
    std::string script;
    std::function<void(const Played&)> check;
};

void PrintTo(const KeysRun& run, std::ostream* out)
{
    *out << run.name;
}

// Whether the name stands in the text as a word of its own: no letter or digit right before or
// after it where its own first or last character is one ("9" is not in "F9").
bool NamesKey(const std::string& text, const std::string& name)
{
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const bool startFree = at == 0 || !word(name.front()) || !word(text[at - 1]);
        const std::size_t end = at + name.size();
        const bool endFree = end == text.size() || !word(name.back()) || !word(text[end]);
        if (startFree && endFree)
            return true;
    }
    return false;
}

bool SamePlace(const Place& a, const Place& b)
{
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && a.room == b.room;
}

// Frames that show the same: a few pixels may differ by a little.
bool SameFrame(const Image& a, const Image& b)
{
    return DifferingShareIn(a, b, 8, {}) < 0.01;
}

class KivPlayerKeys : public KivProcess, public ::testing::WithParamInterface<KeysRun> {
protected:
    // The demo straight into play, with the run's preference lines.
    void SetPreferences(const KeysRun& run)
    {
        StraightToPlay();
        std::string text = ReadWholeFile(dir_.Path() / "Preferences.ini");
        for (const auto& [section, lines] : run.preferences) {
            const std::string head = "[" + section + "]\n";
            if (const std::size_t at = text.find(head); at != std::string::npos)
                text.insert(at + head.size(), lines);
            else
                text += head + lines;
        }
        dir_.Write("Preferences.ini", text);
    }

    Played Play(const KeysRun& run)
    {
        SetPreferences(run);
        std::vector<std::string> environment = {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt",
                                                "KIV_MESSAGE_LOG=" + Folder() + "/messages.log"};
        if (run.speech) {
            dir_.Write("registry.ini",
                       "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\nDir=" + Folder() +
                           "\n[HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version]\nVersion=4.0\n"
                           "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories]\nBin=" KIV_SMAPI_DIR "\n");
            WriteSpokenWav("squad follow me", Folder() + "/said.wav");
            environment.push_back("KIV_MIC_WAV=" + Folder() + "/said.wav");
        }
        dir_.Write("script.txt", "wait-play 120000\n" + run.script + "quit\nwait-exit 10000\n");
        Played played;
        played.outcome = Run({"Demo.lev"}, "offscreen", environment);
        played.messages = ReadWholeFile(dir_.Path() / "messages.log");
        played.places = PlacesIn(played.messages);
        for (int n = 1; std::filesystem::exists(dir_.Path() / ("KivScr" + std::to_string(n) + ".tga")); ++n)
            played.shots.push_back(Shot(n));
        played.keyFile = ReadWholeFile(dir_.Path() / "GameKeys.dat");
        played.help = ReadWholeFile(dir_.Path() / "Demo.txt");
        return played;
    }
};

TEST_P(KivPlayerKeys, TheKeysDoWhatTheySay)
{
    const KeysRun& run = GetParam();
    const Played played = Play(run);
    EXPECT_EQ(played.outcome.status, 0) << played.outcome.errors;
    // WizardMode's statistics at exit are the one box a run may show.
    const std::string boxes = BoxLog();
    EXPECT_TRUE(boxes.empty() || boxes.starts_with("Kiv Engine v0.08\tGame Stats:\n")) << boxes;
    // The engine's notices are its own business, whatever the run.
    EXPECT_THAT(played.messages, ::testing::Not(::testing::HasSubstr("Got SM_")));
    run.check(played);
}

const std::pair<std::string, std::string> Wizard{"Edit", "WizardMode=1\n"};

// Hold T for two seconds: the microphone hears the phrase.
constexpr const char* Talk = "down T\nsleep 2000\nup T\nsleep 1000\n";

INSTANTIATE_TEST_SUITE_P(
    Demo, KivPlayerKeys,
    ::testing::Values(
        // Away to another window, the pointer crossing the game's on its way, and back with a
        // click: mouse look turns by nothing of that, and the click fires nothing.
        KeysRun{"FocusRegainedWithAClick",
                {},
                false,
                "sleep 1000\nscreenshot\nfocus lost\nmotion 200 150\nmotion -90 60\nsleep 300\nfocus gained\n"
                "button tap 1\nsleep 1000\nscreenshot\n",
                [](const Played& played) {
                    ASSERT_EQ(played.shots.size(), 2u);
                    ASSERT_TRUE(played.shots[0] && played.shots[1]);
                    EXPECT_TRUE(SameFrame(*played.shots[0], *played.shots[1]));
                }},
        // No key file: the run writes the default table at its end. Every key of it but the
        // hidden typed-code sequence stands in the help F1 opens.
        KeysRun{"HelpListsEveryDefaultKey",
                {{"Misc", "HelpHUD=Help.hud\n"}},
                false,
                "tap F1\nwait-state 5 10000\nsleep 500\n",
                [](const Played& played) {
                    ASSERT_THAT(played.keyFile, ::testing::HasSubstr("Help=59"));
                    std::istringstream lines(played.keyFile);
                    for (std::string line; std::getline(lines, line);) {
                        const std::string command = line.substr(0, line.find('='));
                        if (command == "FWKey")
                            continue;
                        const char* key = ScanCodeName(std::stoi(line.substr(line.find('=') + 1)));
                        ASSERT_NE(key, nullptr) << line;
                        EXPECT_TRUE(NamesKey(played.help, key)) << key << " (" << command << ") is not in the help";
                    }
                }},
        // Walking when P is pressed: the player stands still while play is held, for all the
        // walking key, and walks on once P lets it go.
        KeysRun{"PauseHoldsTheClockAndLetsItGo",
                {Wizard},
                false,
                "down Up\nsleep 500\ntap P\nsleep 500\ntap F6\nsleep 1000\ntap F6\ntap P\nsleep 500\nup Up\n"
                "tap F6\n",
                [](const Played& played) {
                    ASSERT_EQ(played.places.size(), 3u) << played.messages;
                    EXPECT_TRUE(SamePlace(played.places[0], played.places[1]));
                    EXPECT_FALSE(SamePlace(played.places[1], played.places[2]));
                    EXPECT_THAT(played.messages, ::testing::HasSubstr("Paused: P goes on.\n"));
                    EXPECT_THAT(played.messages, ::testing::HasSubstr("Going on.\n"));
                }},
        // A walk, then F10: the player stands where the level starts again, and the level's start
        // greets him again.
        KeysRun{"F10StartsTheLevelAgain",
                {Wizard},
                false,
                "tap F6\ndown Up\nsleep 1500\nup Up\ntap F6\ntap F10\nsleep 2000\ntap F6\n",
                [](const Played& played) {
                    ASSERT_EQ(played.places.size(), 3u) << played.messages;
                    EXPECT_FALSE(SamePlace(played.places[0], played.places[1]));
                    EXPECT_TRUE(SamePlace(played.places[0], played.places[2]));
                    const std::string welcome = "Welcome to the demo level.";
                    const std::size_t first = played.messages.find(welcome);
                    ASSERT_NE(first, std::string::npos);
                    EXPECT_NE(played.messages.find(welcome, first + 1), std::string::npos);
                }},
        KeysRun{"F8NamesTheMouseMode",
                {},
                false,
                "tap F8\ntap F8\ntap F8\nsleep 500\n",
                [](const Played& played) {
                    EXPECT_THAT(played.messages,
                                ::testing::HasSubstr("Mouse mode 1: buttons as keys\nMouse mode 2: menu pointer\n"
                                                     "Mouse mode 3: mouse look\n"));
                }},
        // T alone: the microphone goes on, and the engine's notices stay off the lines.
        KeysRun{"PushToTalk",
                {},
                true,
                Talk,
                [](const Played& played) { EXPECT_THAT(played.messages, ::testing::HasSubstr("Microphone on")); }},
        // F, W, then the code that writes the net: its T and S talk and look nowhere.
        KeysRun{"TypingACodeLeavesTheMicrophoneOff",
                {},
                true,
                "tap F\ntap W\ntap G\ntap R\ntap I\ntap S\ntap T\nsleep 300\ntap V\ntap A\ntap L\nsleep 1500\n",
                [](const Played& played) {
                    EXPECT_THAT(played.messages, ::testing::HasSubstr("Wrote: "));
                    EXPECT_THAT(played.messages, ::testing::Not(::testing::HasSubstr("Microphone on")));
                }},
        // N held, T shows the net's markers and P places a node: neither talks nor pauses.
        KeysRun{"TheNodeEditorsKeys",
                {},
                true,
                "sleep 500\nscreenshot\ndown N\ntap T\nup N\nsleep 1000\nscreenshot\ndown N\ntap P\nup N\nsleep 1000\n",
                [](const Played& played) {
                    ASSERT_EQ(played.shots.size(), 2u);
                    ASSERT_TRUE(played.shots[0] && played.shots[1]);
                    EXPECT_FALSE(SameFrame(*played.shots[0], *played.shots[1])) << "the markers show";
                    EXPECT_THAT(played.messages, ::testing::Not(::testing::HasSubstr("Microphone on")));
                    EXPECT_THAT(played.messages, ::testing::Not(::testing::HasSubstr("Paused")));
                }}),
    [](const ::testing::TestParamInfo<KeysRun>& info) { return std::string(info.param.name); });

} // namespace
