// The game thread of a real Application against recording services: the order in which it makes
// its services and frees them again, what a failure at each step leaves, how Stop and Fail end it
// from other threads (before and after the runner exists), and the game thread's message pump.
#include "tests/app/AppFakes.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/TempDir.h"

#include "aibridge/AiInterface.h"
#include "app/Application.h"
#include "app/GameRunner.h"
#include "core/Path.h"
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

// A renderer that says when it goes, and tells of the first frame shown.
class LoggedRenderer : public RecordingRenderer {
public:
    LoggedRenderer(AppContext& app, CallLog& log, std::function<void()> firstFrame)
        : RecordingRenderer(app), log_(log), firstFrame_(std::move(firstFrame))
    {
    }
    ~LoggedRenderer() override { log_.Add("~renderer"); }
    void Present() override
    {
        if (frames_++ == 0) {
            log_.Add("frame");
            if (firstFrame_)
                firstFrame_();
        }
    }

private:
    CallLog& log_;
    std::function<void()> firstFrame_;
    int frames_ = 0;
};

class LoggedSound : public SoundService {
public:
    LoggedSound(CallLog& log, AppContext& app) : log_(log), app_(app) { }
    ~LoggedSound() override { log_.Add(app_.Textures() ? "~sound with textures" : "~sound"); }
    void SetCdVolume(std::int32_t volume) override { log_.Add(FormatText("cd volume %d", volume)); }
    void SetMasterVolume(std::int32_t volume) override { log_.Add(FormatText("volume %d", volume)); }
    void PlayCdTrack(std::int32_t track, std::int32_t flags) override
    {
        log_.Add(FormatText("cd track %d %d", track, flags));
    }

private:
    CallLog& log_;
    AppContext& app_;
};

struct Logged : TtsService, SaveSlotsService {
    Logged(CallLog& log, std::string name, std::function<void()> onGoing = {})
        : log_(log), name_(std::move(name)), onGoing_(std::move(onGoing))
    {
    }
    ~Logged() override
    {
        log_.Add("~" + name_);
        if (onGoing_)
            onGoing_();
    }
    CallLog& log_;
    std::string name_;
    std::function<void()> onGoing_;
};

// Every service logs its making; the step named failAt throws instead of going on.
class RecordingServices : public GameServices {
public:
    explicit RecordingServices(CallLog& log) : log_(log) { }

    std::unique_ptr<Renderer> MakeRenderer(SdlWindow&, AppContext& app) override
    {
        Step("renderer");
        return std::make_unique<LoggedRenderer>(app, log_, onFirstFrame);
    }
    std::unique_ptr<TextureManager> MakeTextures(Renderer& renderer) override
    {
        Step("textures");
        return std::make_unique<TextureManager>(renderer);
    }
    std::unique_ptr<SoundService> MakeSound(AppContext& app, bool, std::int32_t) override
    {
        Step("sound");
        return std::make_unique<LoggedSound>(log_, app);
    }
    std::unique_ptr<HudService> MakeHud(AppContext& app, const std::string&, const std::string&) override
    {
        Step("hud");
        auto hud = std::make_unique<FailingHud>(*this, app);
        hud->onDrawLoading = onDrawLoading;
        return hud;
    }
    std::unique_ptr<PointerService> MakePointer(GameWindow&) override
    {
        Step("pointer");
        return std::make_unique<FailingPointer>(*this);
    }
    void MakeView(AppContext&) override { Step("view"); }
    std::unique_ptr<SpeechService> MakeSpeech(AppContext&) override
    {
        Step("speech");
        return std::make_unique<FailingSpeech>(*this);
    }
    std::unique_ptr<TtsService> MakeTts(SoundService&) override
    {
        Step("tts");
        return std::make_unique<Logged>(log_, "tts");
    }
    std::unique_ptr<SaveSlotsService> MakeSaveSlots(AppContext&) override
    {
        Step("save slots");
        return std::make_unique<Logged>(log_, "save slots", onTearDown);
    }

    // A KivError with "fail at " and the step's name.
    std::string failAt;
    std::function<void()> onFirstFrame;
    std::function<void()> onDrawLoading;
    // The tear-down's first step.
    std::function<void()> onTearDown;

private:
    struct FailingHud : FakeHud {
        FailingHud(RecordingServices& services, AppContext& app) : FakeHud(services.log_, app), services_(services) { }
        void DrawLoading(Renderer& renderer) override
        {
            FakeHud::DrawLoading(renderer);
            services_.Fail("draw loading");
        }
        RecordingServices& services_;
    };
    struct FailingPointer : FakePointer {
        explicit FailingPointer(RecordingServices& services) : FakePointer(services.log_), services_(services) { }
        void LoadCursorHud(const std::string& name) override
        {
            FakePointer::LoadCursorHud(name);
            services_.Fail("cursor");
        }
        RecordingServices& services_;
    };
    struct FailingSpeech : FakeSpeech {
        explicit FailingSpeech(RecordingServices& services) : FakeSpeech(services.log_), services_(services) { }
        void LoadGrammar(const std::string& path) override
        {
            FakeSpeech::LoadGrammar(path);
            services_.Fail("grammar");
        }
        RecordingServices& services_;
    };

    void Step(const std::string& name)
    {
        log_.Add(name);
        Fail(name);
    }
    void Fail(const std::string& name)
    {
        if (name == failAt)
            throw KivError("fail at " + name);
    }

    CallLog& log_;
};

// The AI library's entries: the messages it gets (freed as its receiver would) and its close.
void* RecordMessage(void* context, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    CallLog& log = *static_cast<CallLog*>(context);
    if (message->GetType() == TimeToggleMessage::Type)
        log.Add(FormatText("ai 37 %d", static_cast<const TimeToggleMessage*>(message)->running));
    else if (message->GetType() == MissionEndMessage::Type)
        log.Add("ai 36 " + std::string(static_cast<const MissionEndMessage*>(message)->Name()));
    else
        log.Add(FormatText("ai %d", message->GetType()));
    return context;
}

void RecordCloseAi(void* context, std::int32_t reserved)
{
    static_cast<CallLog*>(context)->Add(FormatText("CloseAI %d", reserved));
}

class GameThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessVideo();
        StartPlatform();
        WindowEvent stale;
        while (PollEvent(stale)) { }
        SetMessageBoxLog((cwd_.Dir().Path() / "boxes.log").string());
        cwd_.Dir().Write("Demo.lev", "[Level]\nNumRooms=0\n");
    }
    void TearDown() override
    {
        app_.reset();
        SetMessageBoxLog("");
    }

    // The application with these preference lines after a small windowed [Graphics], its window
    // made, its AI messages and CloseAI logged.
    void Make(const std::string& preferences, const std::string& level = "Demo.lev")
    {
        cwd_.Dir().Write("Preferences.ini", "[Graphics]\nFullScreen=0\nXRes=64\nYRes=48\n" + preferences);
        auto services = std::make_unique<RecordingServices>(log_);
        services_ = services.get();
        app_ = std::make_unique<Application>("", startup_, std::move(services));
        app_->AiBinding()->SetEntries({&RecordMessage, &RecordCloseAi, &log_});
        ASSERT_TRUE(app_->Init(level));
    }
    // Closes the window once the first frame is shown, as the player would.
    void CloseAfterTheFirstFrame()
    {
        services_->onFirstFrame = [] { PostCommand(GameWindow::CloseCommand, 0); };
    }
    std::string Boxes() const { return ReadWholeFile(cwd_.Dir().Path() / "boxes.log"); }

    WorkingDirectory cwd_;
    CallLog log_;
    std::ostringstream startup_;
    RecordingServices* services_ = nullptr;
    std::unique_ptr<Application> app_;
};

// ---- creation and tear-down ----

struct OrderCase {
    const char* what;
    std::string preferences;
    std::string soundOrTtsFails; // "sound" or "tts": that step throws, and the game goes on
    std::vector<std::string> calls;
};

class CreationOrders : public GameThreadTest, public ::testing::WithParamInterface<OrderCase> { };

TEST_P(CreationOrders, AreUndoneInReverse)
{
    const OrderCase& c = GetParam();
    Make(c.preferences);
    services_->failAt = c.soundOrTtsFails;
    CloseAfterTheFirstFrame();
    app_->Run();
    std::vector<std::string> expected = c.calls;
    for (std::string& line : expected) {
        if (line == "grammar")
            line = "grammar " + Path::MakeCurrentDirectory("cmds.gram");
    }
    EXPECT_THAT(log_.Lines(), ElementsAreArray(expected));
    EXPECT_EQ(app_->ExitStatus(), 0);
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(app_->GetRenderer(), nullptr);
    EXPECT_EQ(app_->Textures(), nullptr);
    EXPECT_EQ(app_->HudScreens(), nullptr);
    EXPECT_NE(app_->Runner(), nullptr); // the application frees it
    EXPECT_EQ(app_->AiBinding()->Entries().closeAi, nullptr);
}

const std::vector<std::string> Closing = {"ai 37 1", "ai 36 Demo.lev", "~renderer", "CloseAI 0"};

std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

const char* const Everything = "[Sounds]\nEnable=1\nVolume=50\nCDVolume=100\nCDTrack=3\nTalking=1\n"
                               "[AI]\nSpeechGrammar=cmds.gram\n";

INSTANTIATE_TEST_SUITE_P(
    GameThread, CreationOrders,
    ::testing::Values(
        OrderCase{"Defaults", "", "",
                  Then({"pointer", "renderer", "textures", "hud", "cursor ", "view", "draw loading", "save slots",
                        "frame", "~save slots", "~hud with textures"},
                       Closing)},
        OrderCase{"Everything", Everything, "",
                  Then({"pointer",      "renderer",     "sound",   "cd volume 127", "volume 63",
                        "textures",     "cd track 3 0", "hud",     "cursor ",       "view",
                        "draw loading", "speech",       "grammar", "tts",           "save slots",
                        "frame",        "~save slots",  "~speech", "~tts",          "~hud with textures",
                        "~sound"},
                       Closing)},
        OrderCase{"TalkingWithoutSound", "[Sounds]\nTalking=1\nCDTrack=3\n", "",
                  Then({"pointer", "renderer", "textures", "hud", "cursor ", "view", "draw loading", "save slots",
                        "frame", "~save slots", "~hud with textures"},
                       Closing)},
        OrderCase{"SoundFailsAndTheGameGoesOn", Everything, "sound",
                  Then({"pointer", "renderer", "sound", "textures", "hud", "cursor ", "view", "draw loading", "speech",
                        "grammar", "save slots", "frame", "~save slots", "~speech", "~hud with textures"},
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
                        "view",
                        "draw loading",
                        "speech",
                        "grammar",
                        "tts",
                        "save slots",
                        "frame",
                        "~save slots",
                        "~speech",
                        "~hud with textures",
                        "~sound"},
                       Closing)},
        OrderCase{"NoCdTrackAndWholeVolumes", "[Sounds]\nEnable=1\nVolume=-250\nCDVolume=3\n", "",
                  Then({"pointer", "renderer", "sound", "cd volume 3", "volume -317", "textures", "hud", "cursor ",
                        "view", "draw loading", "save slots", "frame", "~save slots", "~hud with textures", "~sound"},
                       Closing)}),
    [](const auto& info) { return std::string(info.param.what); });

struct FailureCase {
    const char* step;
    std::vector<std::string> calls;
};

class CreationFailures : public GameThreadTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(CreationFailures, UndoExactlyWhatExists)
{
    Make("[AI]\nSpeechGrammar=cmds.gram\n");
    services_->failAt = GetParam().step;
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
    EXPECT_EQ(app_->Runner(), nullptr);
}

const std::vector<std::string> Made = {"pointer", "renderer",     "textures", "hud",     "cursor ",
                                       "view",    "draw loading", "speech",   "grammar", "save slots"};

// What was made up to and including the step, then the undoing.
std::vector<std::string> UpTo(const std::string& step, const std::vector<std::string>& undone)
{
    std::vector<std::string> lines;
    for (const std::string& line : Made) {
        lines.push_back(line);
        if (line == step)
            break;
    }
    return Then(Then(lines, undone),
                step == "renderer" ? std::vector<std::string>{"ai 37 1", "ai 36 Demo.lev", "CloseAI 0"} : Closing);
}

INSTANTIATE_TEST_SUITE_P(
    GameThread, CreationFailures,
    ::testing::Values(FailureCase{"renderer", UpTo("renderer", {})}, FailureCase{"textures", UpTo("textures", {})},
                      FailureCase{"hud", UpTo("hud", {})},
                      FailureCase{"cursor", UpTo("cursor ", {"~hud with textures"})},
                      FailureCase{"view", UpTo("view", {"~hud with textures"})},
                      FailureCase{"draw loading", UpTo("draw loading", {"~hud with textures"})},
                      FailureCase{"speech", UpTo("speech", {"~hud with textures"})},
                      FailureCase{"grammar", UpTo("grammar", {"~speech", "~hud with textures"})},
                      FailureCase{"save slots", UpTo("save slots", {"~speech", "~hud with textures"})}),
    [](const auto& info) {
        std::string name = info.param.step;
        std::erase(name, ' ');
        return name;
    });

TEST_F(GameThreadTest, AnErrorInTheMainLoopIsShownAfterTheTearDown)
{
    Make("", "nosuch.lev");
    app_->Run();
    EXPECT_THAT(log_.Lines(),
                ElementsAreArray({"pointer", "renderer", "textures", "hud", "cursor ", "view", "draw loading",
                                  "save slots", "~save slots", "~hud with textures", "ai 37 1", "ai 36 nosuch.lev",
                                  "~renderer", "CloseAI 0"}));
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\tCan't open file for input: nosuch.lev\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
    EXPECT_EQ(app_->GetQuitFlag(), Application::StopRequested);
}

TEST_F(GameThreadTest, TheMissionEndCarriesTheLevelNameCutTo255Bytes)
{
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
    const std::string boxes = Boxes();
    EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n total frames: "));
    EXPECT_GE(app_->Stats().frameCount, 1);
}

// ---- ending the game from other threads ----

TEST_F(GameThreadTest, ACloseBeforeTheRunnerExistsStillEndsTheGame)
{
    Make("");
    services_->onDrawLoading = [this] {
        PostClose();
        // The main thread's close handler now waits for this thread to end.
        while (app_->GetQuitFlag() == Application::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    app_->Run();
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
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    services_->onDrawLoading = [&] {
        log_.Add("blocked");
        released.wait();
    };
    std::thread controller([&] {
        ASSERT_TRUE(log_.WaitFor("blocked"));
        std::thread a([&] { app_->Stop(); });
        std::thread b([&] { app_->Fail("first"); });
        std::thread c([&] { app_->Fail("second"); });
        a.join();
        b.join();
        c.join();
        release.set_value();
    });
    app_->Run();
    controller.join();
    EXPECT_FALSE(log_.Has("frame"));
    EXPECT_TRUE(log_.Has("CloseAI 0"));
    EXPECT_THAT(app_->ErrorText(), AnyOf("first", "second"));
    EXPECT_EQ(Boxes(), "Kiv Engine v0.08\t" + app_->ErrorText() + "\n");
    EXPECT_EQ(app_->ExitStatus(), 1);
}

TEST_F(GameThreadTest, StopAndFailFromThreeThreadsWhileTheRunnerRuns)
{
    Make("");
    // The game ends once a Fail is in: whichever caller comes first, the error is shown.
    services_->onTearDown = [this] {
        while (app_->GetQuitFlag() != Application::StoppedByError)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread controller([&] {
        ASSERT_TRUE(log_.WaitFor("frame"));
        std::thread a([&] { app_->Fail("first"); });
        std::thread b([&] { app_->Stop(); });
        std::thread c([&] { app_->Fail("second"); });
        a.join();
        b.join();
        c.join();
        log_.Add("callers back");
    });
    app_->Run();
    controller.join();
    EXPECT_THAT(app_->ErrorText(), AnyOf("first", "second"));
    // One box, with the text there was when the game thread had ended; a caller may write its
    // own after that.
    EXPECT_THAT(Boxes(), AnyOf("Kiv Engine v0.08\tfirst\n", "Kiv Engine v0.08\tsecond\n"));
    EXPECT_EQ(app_->ExitStatus(), 1);
    EXPECT_EQ(app_->Runner()->GetState(), GameRunner::Quit);
    // The callers waited for the tear-down.
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_LT(std::find(lines.begin(), lines.end(), "CloseAI 0"),
              std::find(lines.begin(), lines.end(), "callers back"));
}

// The application owns what the game thread uses, so it may not go while that thread runs: when
// the thread has not ended soon after the main loop, the process ends.
TEST_F(GameThreadTest, AGameThreadThatDoesNotEndEndsTheProcessWithStatus1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Make("");
            app_->SetTimeouts({50, 50, 50});
            std::promise<void> never;
            std::shared_future<void> stuck = never.get_future().share();
            services_->onDrawLoading = [stuck] { stuck.wait(); };
            std::thread closer([this] {
                log_.WaitFor("draw loading");
                app_->Stop();
            });
            closer.detach();
            app_->Run();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(GameThreadTest, FailOnTheGameThreadDoesNotWaitForItself)
{
    Make("");
    // A wait for itself would last this long.
    app_->SetTimeouts({600000, 600000, 600000});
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
    Make("");
    app_->SetTimeouts({600000, 600000, 600000});
    app_->Fail(std::string(600, 'e'));
    EXPECT_EQ(app_->ErrorText(), std::string(Application::MaxErrorText, 'e'));
    EXPECT_EQ(app_->GetQuitFlag(), Application::StoppedByError);
    app_->Stop();
    // A stop request never hides the error.
    EXPECT_EQ(app_->GetQuitFlag(), Application::StoppedByError);
}

// ---- the game thread's own messages ----

TEST_F(GameThreadTest, MessagesAreNotRunWhileTheRenderTokenIsHeld)
{
    Make("");
    std::promise<void> taken;
    std::promise<void> giveBack;
    std::thread holder([&] {
        ASSERT_TRUE(app_->RenderToken().Wait(0));
        taken.set_value();
        giveBack.get_future().wait();
        app_->RenderToken().Set();
    });
    taken.get_future().wait();
    app_->PostToGameThread([&] { log_.Add("first"); });
    app_->PostToGameThread([&] { log_.Add("second"); });
    app_->PumpMessages();
    app_->PumpMessages();
    EXPECT_FALSE(log_.Has("first"));
    giveBack.set_value();
    holder.join();
    app_->PumpMessages();
    EXPECT_THAT(log_.Take(), ElementsAreArray({"pointer", "first", "second"}));
    // Pumping handed the token back.
    EXPECT_TRUE(app_->RenderToken().Wait(0));
    app_->RenderToken().Set();

    // Nor once the game is stopping.
    app_->Stop();
    app_->PostToGameThread([&] { log_.Add("third"); });
    app_->PumpMessages();
    EXPECT_THAT(log_.Take(), IsEmpty());
}

} // namespace
