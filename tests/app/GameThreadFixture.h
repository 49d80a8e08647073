#pragma once
// The game thread of a real Application against recording services: every service logs its making
// and going (the step named failAt throws instead), the renderer logs the first frame it shows,
// the AI library's entries log the messages and CloseAI, and the fixture makes the application in
// a fresh working folder with a small window over a level of one room (Demo.lev), where the
// player's troop of the default kind starts.
#include "tests/app/AppFakes.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TroopKinds.h"

#include "aibridge/AiInterface.h"
#include "app/Application.h"
#include "app/GameRunner.h"
#include "hud/HudHost.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

// A level of one room (Hall.kiv), its [Level] keys after NumRooms.
inline std::string OneRoomLevel(const std::string& keys = "")
{
    return "[Level]\nNumRooms=1\nStartRoom=1\n" + keys + "[Room1]\nTemplate=Hall.kiv\n";
}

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
        FramePresenting();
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
    void RequestCdTrack(std::int32_t track) override { log_.Add(FormatText("cd request %d", track)); }
    ::Sound* GetSound(const std::string& name, std::int32_t slots) override
    {
        log_.Add(FormatText("get sound %s %d", name.c_str(), slots));
        return nullptr;
    }
    void StopAll() override { log_.Add("stop all"); }
    void PurgeUnused() override { log_.Add("purge"); }
    void SetVoiceLimit(std::int32_t limit) override { log_.Add(FormatText("voice limit %d", limit)); }

private:
    CallLog& log_;
    AppContext& app_;
};

// Lines spoken are logged; pumps, once a main-loop pass, only counted.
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
    void Speak(const std::string& text) override { log_.Add("speak " + text); }
    void Pump() override { pumps.fetch_add(1); }
    std::atomic<int> pumps{0};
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
    std::unique_ptr<SoundService> MakeSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds) override
    {
        Step("sound");
        if (makeSound)
            return makeSound(app, useWaveOut, maxSounds);
        return std::make_unique<LoggedSound>(log_, app);
    }
    std::unique_ptr<HudService> MakeHud(HudHost& host, const std::string&, const std::string&) override
    {
        Step("hud");
        auto hud = std::make_unique<FailingHud>(*this, host.App());
        hud->onDrawLoading = onDrawLoading;
        return hud;
    }
    std::unique_ptr<PointerService> MakePointer(GameWindow&) override
    {
        Step("pointer");
        return std::make_unique<FailingPointer>(*this);
    }
    std::unique_ptr<SpeechService> MakeSpeech(AppContext&) override
    {
        Step("speech");
        return std::make_unique<FailingSpeech>(*this);
    }
    std::unique_ptr<TtsService> MakeTts(SoundService&) override
    {
        Step("tts");
        auto tts = std::make_unique<Logged>(log_, "tts");
        ttsMade = tts.get();
        return tts;
    }
    std::unique_ptr<SaveSlotsService> MakeSaveSlots(AppContext&) override
    {
        Step("save slots");
        return std::make_unique<Logged>(log_, "save slots", onTearDown);
    }

    // A KivError with "fail at " and the step's name.
    std::string failAt;
    // When set, the sound service in place of the logged one.
    std::function<std::unique_ptr<SoundService>(AppContext&, bool, std::int32_t)> makeSound;
    std::function<void()> onFirstFrame;
    std::function<void()> onDrawLoading;
    // The tear-down's first step.
    std::function<void()> onTearDown;
    // The text-to-speech service while it exists.
    Logged* ttsMade = nullptr;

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
inline long RecordMessage(AIContext* context, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    CallLog& log = *reinterpret_cast<CallLog*>(context);
    if (message->GetType() == TimeToggleMessage::Type)
        log.Add(FormatText("ai 37 %d", static_cast<const TimeToggleMessage*>(message)->running));
    else if (message->GetType() == MissionEndMessage::Type)
        log.Add("ai 36 " + std::string(static_cast<const MissionEndMessage*>(message)->Name()));
    else
        log.Add(FormatText("ai %d", message->GetType()));
    return 0;
}

inline void RecordCloseAi(AIContext* context, std::int32_t reserved)
{
    reinterpret_cast<CallLog*>(context)->Add(FormatText("CloseAI %d", reserved));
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
        cwd_.Dir().Write("Hall.kiv", WrittenBytes(*TemplateA()));
        cwd_.Dir().Write(DefaultPlayerFile, DefaultPlayerKind);
        cwd_.Dir().Write("Demo.lev", OneRoomLevel());
        cwd_.Dir().Write("Demo.LOB", "");
        cwd_.Dir().Write("Demo.KAF", "");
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
        app_->AiBinding()->SetEntries({&RecordMessage, &RecordCloseAi, reinterpret_cast<AIContext*>(&log_)});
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
