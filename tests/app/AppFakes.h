#pragma once
// Fakes of the services the game thread and the window use, each writing what it is asked into one
// call log that several threads share, and a window host for tests of the window alone.
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/WindowHost.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Lines from any thread, in the order they came.
class CallLog {
public:
    void Add(const std::string& line)
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
        }
        changed_.notify_all();
    }
    std::vector<std::string> Lines() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    std::vector<std::string> Take()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(lines_, {});
    }
    bool Has(const std::string& line) const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    // Waits until the line is there (a minute at most, so a broken run fails instead of hanging).
    bool WaitFor(const std::string& line) const
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::minutes(1),
                                 [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class FakePointer : public PointerService {
public:
    explicit FakePointer(CallLog& log) : log_(log) { }
    void OnMove(float x, float y) override { log_.Add(FormatText("move %g %g", x, y)); }
    void OnMotion(float dx, float dy) override { log_.Add(FormatText("motion %g %g", dx, dy)); }
    void OnButton(std::int32_t code, bool pressed) override { log_.Add(FormatText("button %d %d", code, pressed)); }
    void LoadCursorHud(const std::string& name) override { log_.Add("cursor " + name); }

private:
    CallLog& log_;
};

class FakeCommandTable : public CommandTable {
public:
    explicit FakeCommandTable(CallLog& log) : log_(log) { }
    void KeyDown(std::int32_t value, GameWindow&) override
    {
        log_.Add(FormatText("down %#x", value));
        held_.insert(value & 0xFF);
    }
    void KeyUp(std::int32_t value, GameWindow&) override
    {
        log_.Add(FormatText("up %#x", value));
        held_.erase(value & 0xFF);
    }
    void ReleaseAll(GameWindow&) override
    {
        log_.Add("release all");
        held_.clear();
    }
    bool IsKeyHeld(std::int32_t code) override { return held_.count(code) != 0; }

private:
    CallLog& log_;
    std::set<std::int32_t> held_;
};

class FakeSpeech : public SpeechService {
public:
    explicit FakeSpeech(CallLog& log) : log_(log) { }
    ~FakeSpeech() override { log_.Add("~speech"); }
    void OnMessage(std::int64_t param) override { log_.Add(FormatText("speech %lld", static_cast<long long>(param))); }
    void LoadGrammar(const std::string& path) override { log_.Add("grammar " + path); }

private:
    CallLog& log_;
};

// A frame it draws is only presented; the screens it opens and the lines it shows are logged.
class FakeHud : public HudService {
public:
    FakeHud(CallLog& log, AppContext& app) : log_(log), app_(app) { }
    // Whether the textures still exist when the HUD goes tells the order of the two.
    ~FakeHud() override { log_.Add(app_.Textures() ? "~hud with textures" : "~hud"); }
    void OnKey(std::uint8_t code) override { log_.Add(FormatText("hud key %d", code)); }
    void RefreshAll() override { log_.Add("hud refresh"); }
    void DrawLoading(Renderer&) override
    {
        log_.Add("draw loading");
        if (onDrawLoading)
            onDrawLoading();
    }
    void Draw(Renderer& renderer) override { renderer.Present(); }
    void OpenMainScreen(const std::string& name) override { log_.Add("main " + name); }
    void OpenOverlay(const std::string& name) override { log_.Add("overlay " + name); }
    void OpenTopOverlay(const std::string& name) override { log_.Add("top " + name); }
    void AddMessage(const std::string& text, const Color4&, std::int32_t timeMs) override
    {
        log_.Add(FormatText("message %s %d", text.c_str(), timeMs));
    }

    std::function<void()> onDrawLoading;

private:
    CallLog& log_;
    AppContext& app_;
};

class FakeMover : public SteeredMover {
public:
    void SetYawRate(float rate) override { yawRate = rate; }
    void SetVelocity(const Vertex3& v) override { velocity = v; }
    float GaitSpeed() const override { return gaitSpeed; }

    float yawRate = -1.0f;
    Vertex3 velocity{-1.0f, -1.0f, -1.0f};
    float gaitSpeed = 2.0f;
};

// The window's services for window tests: the real renderer, a logging pointer, pause and resume
// logged, and a mover when one is set.
class WindowTestServices : public GameServices {
public:
    explicit WindowTestServices(CallLog& log) : log_(log) { }
    std::unique_ptr<PointerService> MakePointer(GameWindow&) override
    {
        log_.Add("pointer");
        return std::make_unique<FakePointer>(log_);
    }
    void PauseRunner(GameRunner&) override { log_.Add("pause runner"); }
    void ResumeRunner(GameRunner&) override { log_.Add("resume runner"); }
    SteeredMover* ControlledMover() override { return mover; }

    SteeredMover* mover = nullptr;

private:
    CallLog& log_;
};

// The application as the window and the input device see it.
class FakeHost : public WindowHost {
public:
    FakeHost() : services(log)
    {
        app.prefs.graphics.fullScreen = false;
        app.prefs.graphics.xRes = 64;
        app.prefs.graphics.yRes = 48;
    }

    AppContext& Context() override { return app; }
    GameServices& Services() override { return services; }
    void WindowCreated() override { log.Add("window created"); }
    void StopGame() override { log.Add(window && window->Window() ? "stop with window" : "stop"); }
    void PauseGame() override { log.Add("pause"); }
    void ResumeGame() override { log.Add("resume"); }
    HudService* HudScreens() override { return hud; }
    std::int32_t RunnerState() const override { return runnerState; }
    CommandHost* Commands() override { return commands; }

    CallLog log;
    TestAppContext app;
    WindowTestServices services;
    HudService* hud = nullptr;
    std::int32_t runnerState = 0;
    CommandHost* commands = nullptr;
    // Set by tests that want StopGame to tell whether the SDL window still exists.
    GameWindow* window = nullptr;
};
