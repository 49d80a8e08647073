// The game thread of a real Application against recording services: the order in which it makes
// its services and frees them again, what a failure at each step leaves, how Stop and Fail end it
// from other threads (before and after the runner exists), and the game thread's message pump.
#include "tests/app/GameThreadFixture.h"

#include "aibridge/AiInterface.h"
#include "app/Application.h"
#include "app/GameRunner.h"
#include "core/Path.h"
#include "objects/SpeakEvent.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::AnyOf;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---- creation and tear-down ----

struct OrderCase {
    // Also the end of the test's name, so without spaces.
    const char* what;
    std::string preferences;
    std::string soundOrTtsFails; // "sound" or "tts": that step throws, and the game goes on
    // The whole log in its exact order, from the pointer made in Init to CloseAI. A line "grammar"
    // stands for the one with the full path, which the test fills in.
    std::vector<std::string> calls;
};

// The fixture is no parameterized test by itself; the second base adds GetParam for TEST_P.
class CreationOrders : public GameThreadTest, public ::testing::WithParamInterface<OrderCase> { };

TEST_P(CreationOrders, AreUndoneInReverse)
{
    const OrderCase& c = GetParam();
    Make(c.preferences);
    // Set after Make, which creates the services and already runs the pointer step in Init. An
    // empty name matches no step, so nothing throws.
    services_->failAt = c.soundOrTtsFails;
    // Without it nothing would end the game, and Run would not return.
    CloseAfterTheFirstFrame();
    app_->Run();
    std::vector<std::string> expected = c.calls;
    // The path depends on the working folder, which is new for each test, so it can't stand in the
    // table.
    for (std::string& line : expected) {
        if (line == "grammar")
            line = "grammar " + Path::MakeCurrentDirectory("cmds.gram");
    }
    EXPECT_THAT(log_.Lines(), ElementsAreArray(expected));
    // A sound or text-to-speech service that fails is no error to the player: the status stays 0
    // and no box is shown.
    EXPECT_EQ(app_->ExitStatus(), 0);
    EXPECT_EQ(Boxes(), "");
    // The application's pointers must be null once the services are gone, or later code could
    // reach a freed one.
    EXPECT_EQ(app_->GetRenderer(), nullptr);
    EXPECT_EQ(app_->Textures(), nullptr);
    EXPECT_EQ(app_->HudScreens(), nullptr);
    EXPECT_NE(app_->GetGameRunner(), nullptr); // the application frees it
    // The entries are cleared after CloseAI, so nothing can call the closed library through them.
    EXPECT_EQ(app_->AiBinding()->Entries().closeAi, nullptr);
}

// Before the first frame the player's troop arrives: its HUD screens open (none of its own), and
// the AI library hears of it ("ai 11"), then that the mission starts ("ai 35").
const std::vector<std::string> Closing = {"ai 37 1", "ai 36 Demo.lev", "~renderer", "CloseAI 0"};

// Takes its first list by value and adds to that copy, so shared lists such as Closing stay as
// they are.
std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Turns on each optional service. Volumes are percentages scaled to 127: 100 gives 127, and 50
// gives 63.5, cut to 63.
const char* const Everything = "[Sounds]\nEnable=1\nVolume=50\nCDVolume=100\nCDTrack=3\nTalking=1\n"
                               "[AI]\nSpeechGrammar=cmds.gram\n";

// "~hud with textures" and the plain "~sound" together pin the textures between them: they outlive
// the HUD and go before the sound. Talking without sound gives the same list as the defaults,
// because the speech output needs the sound service. A step that throws still logs its name but
// has no "~" line later. In the last row -250 gives -317.5, cut toward zero to -317, so volumes
// are not held to a range; no "cd track" line comes there, yet the request for track 3 does.
INSTANTIATE_TEST_SUITE_P(
    GameThread, CreationOrders,
    ::testing::Values(
        OrderCase{
            "Defaults", "", "",
            Then({"pointer", "renderer", "textures", "hud", "cursor ", "draw loading", "save slots", "draw loading",
                  "main ", "overlay ", "ai 11", "ai 35", "ai 37 1", "frame", "~save slots", "~hud with textures"},
                 Closing)},
        OrderCase{
            "Everything", Everything, "",
            // The level's load plays the CD track again from its start; play
            // asks for the level's song to follow it.
            Then({"pointer",      "renderer",   "sound",       "cd volume 127", "volume 63",    "textures",
                  "cd track 3 0", "hud",        "cursor ",     "draw loading",  "speech",       "grammar",
                  "tts",          "save slots", "stop all",    "draw loading",  "cd track 3 0", "stop all",
                  "purge",        "main ",      "overlay ",    "ai 11",         "ai 35",        "cd request 3",
                  "ai 37 1",      "frame",      "~save slots", "~speech",       "~tts",         "~hud with textures",
                  "~sound"},
                 Closing)},
        OrderCase{
            "TalkingWithoutSound", "[Sounds]\nTalking=1\nCDTrack=3\n", "",
            Then({"pointer", "renderer", "textures", "hud", "cursor ", "draw loading", "save slots", "draw loading",
                  "main ", "overlay ", "ai 11", "ai 35", "ai 37 1", "frame", "~save slots", "~hud with textures"},
                 Closing)},
        OrderCase{
            "SoundFailsAndTheGameGoesOn", Everything, "sound",
            Then({"pointer", "renderer", "sound",      "textures",     "hud",     "cursor ",           "draw loading",
                  "speech",  "grammar",  "save slots", "draw loading", "main ",   "overlay ",          "ai 11",
                  "ai 35",   "ai 37 1",  "frame",      "~save slots",  "~speech", "~hud with textures"},
                 Closing)},
        OrderCase{"SpeechOutputFailsAndTheGameGoesOn", Everything, "tts",
                  Then({"pointer",
                        "renderer",
                        "sound",
                        "cd volume 127",
                        "volume 63",
                        "textures",
                        "cd track 3 0",
                        "hud",
                        "cursor ",
                        "draw loading",
                        "speech",
                        "grammar",
                        "tts",
                        "save slots",
                        "stop all",
                        "draw loading",
                        "cd track 3 0",
                        "stop all",
                        "purge",
                        "main ",
                        "overlay ",
                        "ai 11",
                        "ai 35",
                        "cd request 3",
                        "ai 37 1",
                        "frame",
                        "~save slots",
                        "~speech",
                        "~hud with textures",
                        "~sound"},
                       Closing)},
        OrderCase{
            "NoCdTrackAndWholeVolumes", "[Sounds]\nEnable=1\nVolume=-250\nCDVolume=3\n", "",
            Then({"pointer",     "renderer",           "sound",      "cd volume 3", "volume -317",  "textures", "hud",
                  "cursor ",     "draw loading",       "save slots", "stop all",    "draw loading", "stop all", "purge",
                  "main ",       "overlay ",           "ai 11",      "ai 35",       "cd request 3", "ai 37 1",  "frame",
                  "~save slots", "~hud with textures", "~sound"},
                 Closing)}),
    [](const auto& info) { return std::string(info.param.what); });

// The step is the name that the recording services compare with failAt; calls is the whole log
// expected when it throws.
struct FailureCase {
    const char* step;
    std::vector<std::string> calls;
};

class CreationFailures : public GameThreadTest, public ::testing::WithParamInterface<FailureCase> { };

// Unlike the sound and the text-to-speech, each of these steps is required. Its failure ends the
// game with one box and status 1, and only what had been made is freed.
TEST_P(CreationFailures, UndoExactlyWhatExists)
{
    // A grammar but no sound, so the speech input is made while neither the sound nor the speech
    // output appears in the lists.
    Make("[AI]\nSpeechGrammar=cmds.gram\n");
    services_->failAt = GetParam().step;
    // Should the step not throw, the game would reach its first frame and close there, so the test
    // fails instead of running on.
    CloseAfterTheFirstFrame();
    app_->Run();
    std::vector<std::string> expected = GetParam().calls;
    for (std::string& line : expected) {
        if (line == "grammar")
            line = "grammar " + Path::MakeCurrentDirectory("cmds.gram");
    }
    EXPECT_THAT(log_.Lines(), ElementsAreArray(expected));
    EXPECT_EQ(Boxes(), std::string("Kiv Engine v0.08\tfail at ") + GetParam().step + "\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
    // The runner comes after all these steps, so even a failure at the last one leaves none.
    EXPECT_EQ(app_->GetGameRunner(), nullptr);
}

// The lines as logged, in order. "cursor " ends in a space where the step's name does not, so UpTo
// must be given the logged form.
const std::vector<std::string> Made = {"pointer",      "renderer", "textures", "hud",       "cursor ",
                                       "draw loading", "speech",   "grammar",  "save slots"};

// What was made up to and including the step, then the undoing.
std::vector<std::string> UpTo(const std::string& step, const std::vector<std::string>& undone)
{
    // The failing step's own line is kept, as it is logged before the throw. A step that is not in
    // Made would bring the whole list.
    std::vector<std::string> lines;
    for (const std::string& line : Made) {
        lines.push_back(line);
        if (line == step)
            break;
    }
    // When the renderer's own step fails there is no renderer to free, so its line is left out of
    // the closing ones.
    return Then(Then(lines, undone),
                step == "renderer" ? std::vector<std::string>{"ai 37 1", "ai 36 Demo.lev", "CloseAI 0"} : Closing);
}

// A service whose making throws is not freed, but one that fails at a later call is: "speech" has
// no "~speech", while "grammar", thrown from the finished speech service, has it. The same holds
// for "hud" against "cursor" and "draw loading".
INSTANTIATE_TEST_SUITE_P(
    GameThread, CreationFailures,
    ::testing::Values(FailureCase{"renderer", UpTo("renderer", {})}, FailureCase{"textures", UpTo("textures", {})},
                      FailureCase{"hud", UpTo("hud", {})},
                      FailureCase{"cursor", UpTo("cursor ", {"~hud with textures"})},
                      FailureCase{"draw loading", UpTo("draw loading", {"~hud with textures"})},
                      FailureCase{"speech", UpTo("speech", {"~hud with textures"})},
                      FailureCase{"grammar", UpTo("grammar", {"~speech", "~hud with textures"})},
                      FailureCase{"save slots", UpTo("save slots", {"~speech", "~hud with textures"})}),
    [](const auto& info) {
        // Test names may not hold spaces, so "draw loading" becomes "drawloading".
        std::string name = info.param.step;
        std::erase(name, ' ');
        return name;
    });

TEST_F(GameThreadTest, AnErrorInTheMainLoopIsShownAfterTheTearDown)
{
    // All services are made before the level is opened, so the failure comes after the second
    // "draw loading" and must undo the full set.
    Make("", "nosuch.lev");
    app_->Run();
    EXPECT_THAT(log_.Lines(),
                ElementsAreArray({"pointer", "renderer", "textures", "hud", "cursor ", "draw loading", "save slots",
                                  "draw loading", "~save slots", "~hud with textures", "ai 37 1", "ai 36 nosuch.lev",
                                  "~renderer", "CloseAI 0"}));
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\tCan't open file for input: nosuch.lev\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
    // The error left the main loop as an exception and not through Fail, so the flag shows a plain
    // stop although the status is 1.
    EXPECT_EQ(app_->GetQuitFlag(), Application::StopRequested);
}

TEST_F(GameThreadTest, TheMissionEndCarriesTheLevelNameCutTo255Bytes)
{
    // 304 bytes, of which the message carries the first 255, all of them L. The error box still
    // shows the whole name. No such level exists, so Run ends without a close.
    const std::string level = std::string(300, 'L') + ".lev";
    Make("", level);
    app_->Run();
    EXPECT_TRUE(log_.Has("ai 36 " + level.substr(0, 255)));
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\tCan't open file for input: " + level + "\n");
}

TEST_F(GameThreadTest, WizardModeShowsTheStatisticsAtExit)
{
    Make("[Edit]\nWizardMode=1\n");
    CloseAfterTheFirstFrame();
    app_->Run();
    EXPECT_EQ(app_->ExitStatus(), 0);
    // Only the start is compared, since the number of passes before the close takes effect differs
    // from run to run.
    const std::string boxes = Boxes();
    EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n total frames: "));
    EXPECT_GE(app_->Stats().frameCount, 1);
}

// ---- ending the game from other threads ----

TEST_F(GameThreadTest, ACloseBeforeTheRunnerExistsStillEndsTheGame)
{
    Make("");
    // DrawLoading runs on the game thread before the runner exists. Holding it here until the quit
    // flag changes makes sure that the close is seen during loading; otherwise the game could
    // reach a frame first.
    services_->onDrawLoading = [this] {
        PostClose();
        // The main thread's close handler now waits for this thread to end.
        while (app_->GetQuitFlag() == Application::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    app_->Run();
    // The stop noted during loading must keep the main loop from showing anything, while the
    // tear-down still runs through to CloseAI.
    EXPECT_FALSE(log_.Has("frame"));
    EXPECT_TRUE(log_.Has("CloseAI 0"));
    EXPECT_EQ(app_->ExitStatus(), 0);
    EXPECT_EQ(Boxes(), "");
}

TEST_F(GameThreadTest, StopAndFailFromThreeThreadsBeforeTheRunnerExists)
{
    Make("");
    // Short waits: each caller gives up on the blocked game thread and returns.
    app_->SetTimeouts({50, 50, 60000});
    // Keeps the game thread inside its first DrawLoading until the three callers are back. Once
    // set, the future stays ready, so a later wait on it would return at once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    services_->onDrawLoading = [&] {
        log_.Add("blocked");
        released.wait();
    };
    // The calls come from threads of their own because Run keeps the test's thread busy.
    std::thread controller([&] {
        ASSERT_TRUE(log_.WaitFor("blocked"));
        std::thread a([&] { app_->Stop(); });
        std::thread b([&] { app_->Fail("first"); });
        std::thread c([&] { app_->Fail("second"); });
        a.join();
        b.join();
        c.join();
        // Let go only after the three joins, so each call has returned while the game thread was
        // still blocked.
        release.set_value();
    });
    app_->Run();
    controller.join();
    EXPECT_FALSE(log_.Has("frame"));
    EXPECT_TRUE(log_.Has("CloseAI 0"));
    // Either Fail may come first, so both texts are allowed, but the box must show the one that
    // was kept.
    EXPECT_THAT(app_->ErrorText(), AnyOf("first", "second"));
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\t" + app_->ErrorText() + "\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
}

TEST_F(GameThreadTest, StopAndFailFromThreeThreadsWhileTheRunnerRuns)
{
    Make("");
    // The game ends once a Fail is in: whichever caller comes first, the error is shown.
    services_->onTearDown = [this] {
        // Holds the game thread in the first step of its tear-down. Were Stop the first to arrive,
        // the thread could otherwise end before any error was noted, and Run would return with
        // status 0.
        while (app_->GetQuitFlag() != Application::StoppedByError)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread controller([&] {
        // The line is logged from Present, so by then the runner exists and is in its loop.
        ASSERT_TRUE(log_.WaitFor("frame"));
        std::thread a([&] { app_->Fail("first"); });
        std::thread b([&] { app_->Stop(); });
        std::thread c([&] { app_->Fail("second"); });
        a.join();
        b.join();
        c.join();
        // Logged after the joins, so its place in the log tells when the last caller returned.
        log_.Add("callers back");
    });
    app_->Run();
    controller.join();
    EXPECT_THAT(app_->ErrorText(), AnyOf("first", "second"));
    // One box, with the text there was when the game thread had ended; a caller may write its
    // own after that.
    EXPECT_THAT(Boxes(), AnyOf("Kiv Engine v0.08\tfirst\n", "Kiv Engine v0.08\tsecond\n"));
    EXPECT_EQ(app_->ExitStatus(), 1);
    // After a game that got as far as running, the runner stays with the application and can still
    // be asked for its state.
    EXPECT_EQ(app_->GetGameRunner()->GetState(), GameRunner::Quit);
    // The callers waited for the tear-down.
    const std::vector<std::string> lines = log_.Lines();
    // The timeouts are left as they were here, so the callers do wait: CloseAI must be logged
    // before the last of them is back.
    EXPECT_LT(std::find(lines.begin(), lines.end(), "CloseAI 0"),
              std::find(lines.begin(), lines.end(), "callers back"));
}

// The application owns what the game thread uses, so it may not go while that thread runs: when
// the thread has not ended soon after the main loop, the process ends.
TEST_F(GameThreadTest, AGameThreadThatDoesNotEndEndsTheProcessWithStatus1)
{
    // The style "threadsafe" starts the test program anew for the child process instead of only
    // forking it, which matters where threads are in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Make("");
            app_->SetTimeouts({50, 50, 50});
            std::promise<void> never;
            std::shared_future<void> stuck = never.get_future().share();
            services_->onDrawLoading = [stuck] { stuck.wait(); };
            std::thread closer([this] {
                // Stop must come when the game thread is already in its endless wait. The promise
                // is never set, so that thread can't end, and after the short timeouts Run has to
                // end the process itself.
                log_.WaitFor("draw loading");
                app_->Stop();
            });
            closer.detach();
            app_->Run();
        },
        ::testing::ExitedWithCode(1), "");
}

// Fail waits for the game thread to end when another thread calls it. On the game thread itself
// that wait could not succeed, so it must note the error and return.
TEST_F(GameThreadTest, FailOnTheGameThreadDoesNotWaitForItself)
{
    Make("");
    // A wait for itself would last this long.
    app_->SetTimeouts({600000, 600000, 600000});
    // Posting the call makes it run from the game thread's message pump, as a message does in
    // play. The timeouts are ten minutes, so a wait for itself would show as a test that hangs.
    services_->onFirstFrame = [&] {
        app_->PostToGameThread([&] {
            app_->Fail("loaded here");
            log_.Add("fail returned");
        });
    };
    app_->Run();
    EXPECT_TRUE(log_.Has("fail returned"));
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\tloaded here\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
}

TEST_F(GameThreadTest, FailAndStopWithoutAGameThreadDoNotWait)
{
    // Make only runs Init. Without Run there is no game thread, so neither call has anything to
    // wait for.
    Make("");
    app_->SetTimeouts({600000, 600000, 600000});
    // Longer than the error text may be, so the text kept is the first MaxErrorText bytes.
    app_->Fail(std::string(600, 'e'));
    EXPECT_EQ(app_->ErrorText(), std::string(Application::MaxErrorText, 'e'));
    EXPECT_EQ(app_->GetQuitFlag(), Application::StoppedByError);
    app_->Stop();
    // A stop request never hides the error.
    EXPECT_EQ(app_->GetQuitFlag(), Application::StoppedByError);
}

// ---- spoken lines ----

TEST_F(GameThreadTest, ASpeakEventGoesToTheSpeechOutputAndThenTheGameThreadsMessagesRun)
{
    // Talking alone makes no speech output; it needs the sound service as well.
    Make("[Sounds]\nEnable=1\nTalking=1\n");
    std::vector<std::string> afterSpeak;
    // Stays -1 if no frame is ever shown, which fails the last check.
    int pumpsBefore = -1;
    services_->onFirstFrame = [&] {
        // Read during the game, as the service is freed in the tear-down and the pointer would
        // then lead nowhere.
        pumpsBefore = services_->ttsMade->pumps.load();
        // Posted before the event runs, yet expected after the spoken line: Execute speaks first
        // and then runs the waiting messages.
        app_->PostToGameThread([&] { log_.Add("posted"); });
        SpeakEvent line(*app_, "squad move forward");
        line.Execute();
        // Copied as soon as Execute returns, so "posted" can be in it only if Execute itself ran
        // the message, and not a later pass of the main loop.
        afterSpeak = log_.Lines();
        PostCommand(GameWindow::CloseCommand, 0);
    };
    app_->Run();
    // Stops the test here if there are fewer lines, as end() - 2 would then lie before the
    // beginning.
    ASSERT_GE(afterSpeak.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(afterSpeak.end() - 2, afterSpeak.end()),
                ElementsAreArray({"speak squad move forward", "posted"}));
    // Each main-loop pass pumped the output before drawing its frame.
    EXPECT_GE(pumpsBefore, 1);
}

// ---- the game thread's own messages ----

TEST_F(GameThreadTest, MessagesAreNotRunWhileTheRenderTokenIsHeld)
{
    // Without Run no other thread pumps, so the test calls PumpMessages itself and decides when
    // messages may run.
    Make("");
    std::promise<void> taken;
    std::promise<void> giveBack;
    std::thread holder([&] {
        // A wait of 0 takes the token if it is free and fails at once if not.
        ASSERT_TRUE(app_->RenderToken().Wait(0));
        taken.set_value();
        giveBack.get_future().wait();
        app_->RenderToken().Set();
    });
    // Goes on only when the token is really taken; otherwise the first pump could find it free and
    // run the messages.
    taken.get_future().wait();
    app_->PostToGameThread([&] { log_.Add("first"); });
    app_->PostToGameThread([&] { log_.Add("second"); });
    app_->PumpMessages();
    app_->PumpMessages();
    // A pump that can't get the token runs nothing but keeps the messages, which come later in the
    // order they were posted.
    EXPECT_FALSE(log_.Has("first"));
    giveBack.set_value();
    // Once the holder has ended, the token is surely back before the next pump.
    holder.join();
    app_->PumpMessages();
    // The first line comes from Make, whose Init makes the pointer. Take also empties the log, so
    // the last check sees only what follows.
    EXPECT_THAT(log_.Take(), ElementsAreArray({"pointer", "first", "second"}));
    // Pumping handed the token back.
    EXPECT_TRUE(app_->RenderToken().Wait(0));
    // The check above took the token, so it is put back; otherwise the last pump would run nothing
    // for that reason and not because of the stop.
    app_->RenderToken().Set();

    // Nor once the game is stopping.
    app_->Stop();
    app_->PostToGameThread([&] { log_.Add("third"); });
    app_->PumpMessages();
    EXPECT_THAT(log_.Take(), IsEmpty());
}

} // namespace
