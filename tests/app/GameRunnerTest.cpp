// The game runner inside a real Application against recording services: each transition from play
// with the screens it opens, the state it leaves, the time scale and the time toggles it sends the
// AI library; pausing with the render token; the loading thread that builds the demo level while
// the game thread shows its loading screen, hands play back and fails without waiting for itself;
// requests that come while a loading thread runs; a close while loading.
#include "tests/app/GameThreadFixture.h"

#include "app/Application.h"
#include "app/GameEntry.h"
#include "app/GameRunner.h"
#include "objects/ActiveObject.h"
#include "world/Level.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class GameRunnerTest : public GameThreadTest {
protected:
    GameRunner& Runner() { return *app_->GetGameRunner(); }

    // The scenario runs on a thread of its own once the first frame is shown, while this thread
    // runs the game; then the window closes.
    void Play(const std::function<void()>& scenario)
    {
        std::thread controller([&] {
            if (log_.WaitFor("frame"))
                scenario();
            PostCommand(GameWindow::CloseCommand, 0);
        });
        app_->Run();
        controller.join();
    }
    // On the game thread, waited for (a minute at most); the log lines it made.
    std::vector<std::string> OnGame(const std::function<void()>& action)
    {
        log_.Take();
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        app_->PostToGameThread([action, done] {
            action();
            done->set_value();
        });
        EXPECT_EQ(finished.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        return log_.Take();
    }
    double TimeScale() { return app_->TimeScale().load(); }
};

struct TransitionCase {
    const char* what;
    std::string level; // Demo.lev's text
    std::function<void(GameRunner&, Application&)> steps;
    std::vector<std::string> lines;
    std::int32_t state;
    double timeScale;
    // More preference lines: with [Sounds] the sound service logs what the runner asks of it.
    const char* preferences = "";
};

class Transitions : public GameRunnerTest, public ::testing::WithParamInterface<TransitionCase> { };

TEST_P(Transitions, OpenTheirScreensAndToggleGameTime)
{
    const TransitionCase& c = GetParam();
    cwd_.Dir().Write("Demo.lev", c.level);
    cwd_.Dir().Write("Brief.hud", "");
    cwd_.Dir().Write("Other.lev", OneRoomLevel("Song=5\n"));
    cwd_.Dir().Write("Other.KAF", "");
    cwd_.Dir().Write("Other.LOB", "");
    Make(std::string("[Misc]\nBriefingHUD=\n") + c.preferences);
    std::vector<std::string> lines;
    std::int32_t state = 0;
    double timeScale = -1.0;
    Play([&] {
        lines = OnGame([&] { c.steps(Runner(), *app_); });
        // The pass that ran them ends with a frame; one more, and it is over.
        EXPECT_TRUE(WaitForFrames(*app_, 2, 60000, false));
        state = Runner().GetState();
        timeScale = TimeScale();
    });
    EXPECT_THAT(lines, ElementsAreArray(c.lines));
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(timeScale, c.timeScale);
    EXPECT_EQ(app_->ExitStatus(), 0);
}

const std::string PlainLevel = OneRoomLevel();
const std::string WithBriefs = OneRoomLevel("WinBrief=Won.hud\nLoseBrief=Lost.hud\n");
const char* const WithSound = "[Sounds]\nEnable=1\nCDTrack=2\n";

INSTANTIATE_TEST_SUITE_P(GameRunner, Transitions,
                         ::testing::Values(
                             TransitionCase{"OpenScreen",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.OpenScreen("Menu.hud"); },
                                            {"main Menu.hud", "overlay ", "top ", "ai 37 0"},
                                            GameRunner::MenuScreen,
                                            0.0},
                             // Help with no name of its own opens no screen.
                             TransitionCase{"OpenScreenWithoutAName",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.OpenScreen(""); },
                                            {"overlay ", "top ", "ai 37 0"},
                                            GameRunner::MenuScreen,
                                            0.0},
                             // Back in play the player's screens replace the menu: with no player, none.
                             TransitionCase{
                                 "BackFromAMenu",
                                 PlainLevel,
                                 [](GameRunner& r, Application&) {
                                     r.OpenScreen("Menu.hud");
                                     r.ShowScreen("");
                                 },
                                 {"main Menu.hud", "overlay ", "top ", "ai 37 0", "main ", "overlay ", "ai 37 1"},
                                 GameRunner::Playing,
                                 1.0},
                             TransitionCase{"ANamedScreenKeepsTheState",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.ShowScreen("Sub.hud"); },
                                            {"main Sub.hud"},
                                            GameRunner::Playing,
                                            1.0},
                             TransitionCase{"NoNameInPlayDoesNothing",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.ShowScreen(""); },
                                            {},
                                            GameRunner::Playing,
                                            1.0},
                             TransitionCase{"ABriefingOfItsOwn",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.ShowBriefing("Brief.txt"); },
                                            {"draw loading", "main Brief.hud", "overlay ", "top "},
                                            GameRunner::Briefing,
                                            1.0},
                             TransitionCase{
                                 "BackFromABriefing",
                                 PlainLevel,
                                 [](GameRunner& r, Application&) {
                                     r.ShowBriefing("Brief.txt");
                                     r.ResumePlaying();
                                 },
                                 {"draw loading", "main Brief.hud", "overlay ", "top ", "main ", "overlay ", "ai 37 1"},
                                 GameRunner::Playing,
                                 1.0},
                             TransitionCase{"NoBriefingScreen",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.ShowBriefing("None.txt"); },
                                            {},
                                            GameRunner::Playing,
                                            1.0},
                             TransitionCase{"TheLostBrief",
                                            WithBriefs,
                                            [](GameRunner& r, Application&) { r.EndLevel(); },
                                            {"main Lost.hud", "overlay ", "top ", "ai 37 0"},
                                            GameRunner::AfterBriefing,
                                            0.0},
                             TransitionCase{"TheWonBrief",
                                            WithBriefs,
                                            [](GameRunner& r, Application& app) {
                                                app.CurrentLevel()->won = true;
                                                r.EndLevel();
                                            },
                                            {"main Won.hud", "overlay ", "top ", "ai 37 0"},
                                            GameRunner::AfterBriefing,
                                            0.0},
                             // Time stopped when the menu opened stays stopped on the way back, until a pass in play.
                             TransitionCase{
                                 "AMenuOverStoppedTime",
                                 PlainLevel,
                                 [](GameRunner& r, Application& app) {
                                     app.TimeScale() = 0.0;
                                     r.OpenScreen("Menu.hud");
                                     r.ResumePlaying();
                                     EXPECT_EQ(app.TimeScale().load(), 0.0);
                                 },
                                 {"main Menu.hud", "overlay ", "top ", "ai 37 0", "main ", "overlay ", "ai 37 1"},
                                 GameRunner::Playing,
                                 1.0},
                             // Without a loading screen the restart runs here: the objects and objectives afresh,
                             // and the player's troop again, with its screens.
                             TransitionCase{"ARestartHere",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.RestartLevel(); },
                                            {"draw loading", "main ", "overlay ", "ai 37 0", "ai 36 Demo.lev", "main ",
                                             "overlay ", "ai 11", "ai 35", "ai 37 1"},
                                            GameRunner::Playing,
                                            1.0},
                             TransitionCase{"AnotherLevelHere",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.LoadLevel("Other.lev"); },
                                            {"draw loading", "ai 37 0", "ai 36 Other.lev", "main ", "overlay ", "ai 11",
                                             "ai 35", "ai 37 1"},
                                            GameRunner::Playing,
                                            1.0},
                             // The sounds stop before the load; its description plays the CD track of the
                             // preferences; play asks for the level's song to follow, stops what the load
                             // started and frees the sounds nobody holds.
                             TransitionCase{"AnotherLevelWithSound",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.LoadLevel("Other.lev"); },
                                            {"stop all", "draw loading", "ai 37 0", "ai 36 Other.lev", "cd track 2 0",
                                             "stop all", "purge", "main ", "overlay ", "ai 11", "ai 35", "cd request 5",
                                             "ai 37 1"},
                                            GameRunner::Playing,
                                            1.0,
                                            WithSound},
                             TransitionCase{"ARestartWithSound",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.RestartLevel(); },
                                            {"stop all", "draw loading", "main ", "overlay ", "ai 37 0",
                                             "ai 36 Demo.lev", "cd track 2 0", "stop all", "purge", "main ", "overlay ",
                                             "ai 11", "ai 35", "cd request 3", "ai 37 1"},
                                            GameRunner::Playing,
                                            1.0,
                                            WithSound},
                             TransitionCase{"TheAfterBriefingStopsTheSounds",
                                            WithBriefs,
                                            [](GameRunner& r, Application&) { r.EndLevel(); },
                                            {"stop all", "main Lost.hud", "overlay ", "top ", "ai 37 0"},
                                            GameRunner::AfterBriefing,
                                            0.0,
                                            WithSound},
                             // Play started from the screens stops what they played.
                             TransitionCase{"PlayFromTheStartScreensWithSound",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) {
                                                r.SetState(GameRunner::StartScreens);
                                                r.StartPlaying();
                                            },
                                            {"cd request 3", "stop all", "purge", "ai 37 1"},
                                            GameRunner::Playing,
                                            1.0,
                                            WithSound},
                             // A menu over the game leaves the sounds and the CD alone.
                             TransitionCase{"AMenuWithSound",
                                            PlainLevel,
                                            [](GameRunner& r, Application&) { r.OpenScreen("Menu.hud"); },
                                            {"main Menu.hud", "overlay ", "top ", "ai 37 0"},
                                            GameRunner::MenuScreen,
                                            0.0,
                                            WithSound}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(GameRunnerTest, ALevelWithoutAnAfterBriefingEndsTheGameWithTheText)
{
    Make("");
    services_->onFirstFrame = [this] { app_->PostToGameThread([this] { Runner().EndLevel(); }); };
    app_->Run();
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\tNo after briefing.\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
}

TEST_F(GameRunnerTest, ACountDownBelowZeroRestartsTheLevel)
{
    cwd_.Dir().Write("Demo.lev", OneRoomLevel("CountDown=1\n"));
    Make("");
    bool restarted = false;
    std::int32_t left = 0;
    std::int32_t state = 0;
    Play([&] {
        OnGame([this] { app_->CurrentLevel()->CountDown(2); });
        restarted = log_.WaitFor("ai 37 1");
        EXPECT_TRUE(WaitForFrames(*app_, 2, 60000, true));
        OnGame([&] {
            left = app_->CurrentLevel()->CountDownLeft();
            state = Runner().GetState();
        });
    });
    EXPECT_TRUE(restarted);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(state, GameRunner::Playing);
}

// Each run of the action posts the next at the same time: one pass runs a bounded number of them
// and draws its frame.
TEST_F(GameRunnerTest, AnActionTriggeringItselfWithoutDelayLeavesFramesDrawn)
{
    cwd_.Dir().Write("Demo.KAF", "[Stats]\nActionCount=1\n[1]\nTargetID=7\nAuto=1\nTriggers=1\nTrigger1=7 0 0\n");
    Make("");
    bool framesGoOn = false;
    Play([&] { framesGoOn = WaitForFrames(*app_, 3, 60000, true); });
    EXPECT_TRUE(framesGoOn);
    EXPECT_EQ(app_->ExitStatus(), 0);
}

TEST_F(GameRunnerTest, APauseInPlayStopsTimeAndHoldsTheRenderToken)
{
    Make("");
    std::vector<std::string> paused;
    std::vector<std::string> resumed;
    bool tokenFreeWhilePaused = true;
    bool tokenFreeAfter = false;
    double scaleWhilePaused = -1.0;
    Play([&] {
        log_.Take();
        app_->PauseGame();
        paused = log_.Take();
        scaleWhilePaused = TimeScale();
        tokenFreeWhilePaused = app_->RenderToken().Wait(0);
        if (tokenFreeWhilePaused)
            app_->RenderToken().Set();
        app_->PauseGame();
        app_->ResumeGame();
        resumed = log_.Take();
        tokenFreeAfter = app_->RenderToken().Wait(60000);
        if (tokenFreeAfter)
            app_->RenderToken().Set();
    });
    EXPECT_THAT(paused, ElementsAreArray({"ai 37 0"}));
    EXPECT_EQ(scaleWhilePaused, 0.0);
    EXPECT_FALSE(tokenFreeWhilePaused);
    EXPECT_THAT(resumed, ElementsAreArray({"ai 37 1"}));
    EXPECT_TRUE(tokenFreeAfter);
    EXPECT_EQ(TimeScale(), 1.0);
}

// The window's loss of focus pauses on the main thread; the voices stop on the game thread, which
// runs its real-time events while the pause holds the render token. The two threads' lines may
// come in either order.
TEST_F(GameRunnerTest, APauseStopsTheSoundsOnTheGameThread)
{
    Make("[Sounds]\nEnable=1\n");
    bool stopped = false;
    std::vector<std::string> paused;
    Play([&] {
        log_.Take();
        app_->PauseGame();
        stopped = log_.WaitFor("stop all");
        paused = log_.Take();
        app_->ResumeGame();
    });
    EXPECT_TRUE(stopped);
    EXPECT_THAT(paused, UnorderedElementsAreArray({"ai 37 0", "stop all"}));
}

// Mouse look turns the player only in play: a restart rebuilds the world on the loading thread.
TEST_F(GameRunnerTest, MouseLookTurnsThePlayerOnlyWhilePlaying)
{
    cwd_.Dir().Write("Demo.lev", OneRoomLevel());
    Make("[Misc]\nBriefingHUD=\n");
    std::vector<float> headings;
    Play([&] {
        OnGame([&] {
            ActiveObject* player = app_->PlayerObject();
            ASSERT_NE(player, nullptr);
            headings.push_back(player->mover.GetHeading());
            app_->TurnPlayer(0.5f, 0.0f);
            headings.push_back(player->mover.GetHeading());
            Runner().SetState(GameRunner::Loading);
            app_->TurnPlayer(0.5f, 0.0f);
            headings.push_back(player->mover.GetHeading());
            Runner().SetState(GameRunner::Playing);
        });
    });
    ASSERT_EQ(headings.size(), 3u);
    EXPECT_NEAR(headings[1] - headings[0], 0.5f, 1e-4f);
    EXPECT_EQ(headings[2], headings[1]);
}

TEST_F(GameRunnerTest, APauseOverAMenuSendsNothing)
{
    Make("");
    std::vector<std::string> lines;
    Play([&] {
        OnGame([this] { Runner().OpenScreen("Menu.hud"); });
        app_->PauseGame();
        EXPECT_TRUE(Runner().Paused());
        app_->ResumeGame();
        EXPECT_FALSE(Runner().Paused());
        lines = log_.Take();
    });
    EXPECT_THAT(lines, IsEmpty());
}

// ---- the loading thread ----

class LoadingThreadTest : public GameRunnerTest {
protected:
    void SetUp() override
    {
        GameRunnerTest::SetUp();
        fs::copy(KIV_RUN_DIR, cwd_.Dir().Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // As these runs were written for: the level's own empty loading screen, and no screens
        // named, so play starts as soon as the level has loaded.
        cwd_.Dir().Write("Demo.hud", "[Demo]\nType=List\nNum=0\n");
        std::istringstream demo(ReadWholeFile(cwd_.Dir().Path() / "Preferences.ini"));
        std::string kept;
        for (std::string line; std::getline(demo, line);) {
            if (line.find("HUD=") == std::string::npos)
                kept += line + "\n";
        }
        cwd_.Dir().Write("Preferences.ini", kept);
    }
};

TEST_F(LoadingThreadTest, TheDemoLoadsBesideItsLoadingScreenAndWelcomesThePlayer)
{
    Make("");
    // The loading screen's frame is drawn with the frame time -1, then the time is back.
    std::int32_t loadingFrameTime = 0;
    services_->onFirstFrame = [&] { loadingFrameTime = app_->GetRenderer()->frameTime; };
    bool welcomed = false;
    std::int32_t rooms = 0;
    std::int32_t status = 0;
    Play([&] {
        welcomed = log_.WaitFor("message Welcome to the demo level. 10000");
        OnGame([&] {
            rooms = app_->CurrentLevel() ? app_->CurrentLevel()->NumRooms() : -1;
            status = app_->LevelLoadStatus();
        });
    });
    EXPECT_TRUE(welcomed);
    EXPECT_EQ(loadingFrameTime, -1);
    EXPECT_EQ(rooms, 3);
    EXPECT_EQ(status, Application::StatusLoaded);
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(app_->ExitStatus(), 0);
}

TEST_F(LoadingThreadTest, AFailedLoadStopsTheGameWithItsText)
{
    fs::remove(cwd_.Dir().Path() / "Demo.KAF");
    // Waits for the game thread would take this long.
    Make("");
    app_->SetTimeouts({600000, 600000, 600000});
    app_->Run();
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\tCan't open file for input: Demo.KAF\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
    EXPECT_TRUE(log_.Has("main Demo.hud"));
}

// The AI library's receiver, which holds the restart's thread at its mission end until released.
struct HeldReceiver {
    explicit HeldReceiver(CallLog& log) : log(&log) { }
    CallLog* log;
    std::atomic<bool> hold{false};
    std::promise<void> held;
    std::shared_future<void> release;
};

long HoldAtMissionEnd(AIContext* context, CAIMessage* message)
{
    auto& receiver = *reinterpret_cast<HeldReceiver*>(context);
    const bool missionEnd = message->GetType() == MissionEndMessage::Type;
    RecordMessage(reinterpret_cast<AIContext*>(receiver.log), message);
    if (missionEnd && receiver.hold.exchange(false)) {
        receiver.held.set_value();
        receiver.release.wait();
    }
    return 0;
}

void HeldReceiverClose(AIContext* context, std::int32_t reserved)
{
    RecordCloseAi(reinterpret_cast<AIContext*>(reinterpret_cast<HeldReceiver*>(context)->log), reserved);
}

TEST_F(LoadingThreadTest, LoadsAndRestartsAskedForWhileALoadingThreadRunsAreIgnored)
{
    Make("");
    std::promise<void> release;
    HeldReceiver receiver(log_);
    receiver.release = release.get_future().share();
    app_->AiBinding()->SetEntries({&HoldAtMissionEnd, &HeldReceiverClose, reinterpret_cast<AIContext*>(&receiver)});
    std::vector<std::string> whileHeld;
    bool playsAgain = false;
    Play([&] {
        ASSERT_TRUE(log_.WaitFor("ai 37 1"));
        receiver.hold = true;
        std::future<void> held = receiver.held.get_future();
        // The restart's thread starts, and stops in the AI library's receiver.
        OnGame([this] { Runner().RestartLevel(); });
        ASSERT_EQ(held.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        whileHeld = OnGame([this] {
            Runner().RestartLevel();
            Runner().LoadLevel("Demo.lev");
            EXPECT_EQ(Runner().GetState(), GameRunner::Loading);
        });
        release.set_value();
        playsAgain = log_.WaitFor("ai 37 1");
    });
    EXPECT_THAT(whileHeld, IsEmpty());
    EXPECT_TRUE(playsAgain);
    EXPECT_EQ(app_->ExitStatus(), 0);
}

TEST_F(LoadingThreadTest, ACloseWhileLoadingEndsTheGame)
{
    Make("");
    services_->onFirstFrame = [] { PostCommand(GameWindow::CloseCommand, 0); };
    // The first frame is the loading screen's, drawn as the loader starts.
    app_->Run();
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(app_->ExitStatus(), 0);
    EXPECT_TRUE(log_.Has("CloseAI 0"));
}

} // namespace
