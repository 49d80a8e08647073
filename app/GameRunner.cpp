#include "app/GameRunner.h"

#include "app/Application.h"
#include "app/GameWindow.h"
#include "app/InputDevice.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/InputFileStream.h"
#include "render/Renderer.h"

void GameRunner::Run()
{
    // The level loader starts from here; until it does, the level file must at least open.
    {
        const InputFileStream level(app_.LevelName());
    }
    GameWindow& window = *app_.Window();
    while (GetState() != Quit && app_.GetQuitFlag() == Application::Running) {
        const std::int32_t time = window.GetTime();
        app_.SetFrameTime(time);
        if (Renderer* renderer = app_.GetRenderer()) {
            renderer->frameTime = time;
        }
        app_.PumpMessages();
        PumpEvents();
        if (GetState() != Playing) {
            app_.Input()->Poll(app_, time);
        }
        app_.CountFrame();
        DrawFrame();
    }
    window.SetCommandTable(nullptr);
}

void GameRunner::PumpEvents()
{
    const std::int32_t start = app_.SystemTime();
    if (!app_.OnGameThread()) {
        return;
    }
    EventQueue& queue = app_.RealTimeQueue();
    while (GetState() != Quit) {
        std::unique_ptr<Event> event = queue.PopDue(start);
        if (!event) {
            return;
        }
        event->Execute();
        event.reset();
        if (app_.SystemTime() - start > EventBudgetMs) {
            return;
        }
    }
}

void GameRunner::DrawFrame()
{
    Renderer* renderer = app_.GetRenderer();
    AutoResetEvent& token = app_.RenderToken();
    if (!renderer || !token.Wait(FrameTokenWaitMs)) {
        return;
    }
    struct GiveBack {
        AutoResetEvent& token;
        ~GiveBack() { token.Set(); }
    } giveBack{token};
    renderer->BeginFrame();
    renderer->Clear(true, true);
    renderer->Present();
}
