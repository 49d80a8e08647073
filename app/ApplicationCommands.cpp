// The Application as the commands' CommandHost: what the key commands do to the window, the
// HUD, the runner and the world, and the level editor they drive.
#include "app/Application.h"

#include "aibridge/AiInterface.h"
#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/KeyEvent.h"
#include "app/LevelEditor.h"
#include "core/Color4.h"
#include "hud/HudManager.h"
#include "platform/EventPump.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>

LevelEditor& Application::Editor()
{
    return *editor_;
}

void Application::PostClose()
{
    ::PostClose();
}

// The next mode comes from the window's pointer service. With no window, or a window without a
// pointer, nothing is advanced and the result is 0.
std::int32_t Application::NextPointerMode()
{
    PointerService* pointer = window_ ? window_->Pointer() : nullptr;
    if (!pointer) {
        return 0;
    }
    return pointer->NextMode();
}

void Application::PushToTalk(bool pressed)
{
    if (window_) {
        window_->PushToTalk(pressed);
    }
}

// An empty name stands for no HUD, so callers need no null test.
std::string Application::MainScreenName()
{
    HudManager* hud = Hud();
    return hud ? hud->GetScreenName() : std::string();
}

// The key is not handled here: it is wrapped in a KeyEvent and queued on the real-time queue under
// the caller's timeMs. Without HUD screens it is dropped, not kept for later.
void Application::PostHudKey(std::uint8_t code, std::int32_t timeMs)
{
    if (HudScreens()) {
        realTimeQueue_.Post(timeMs, std::make_unique<KeyEvent>(*this, code));
    }
}

void Application::OpenScreen(const std::string& name)
{
    // The runner, the HUD and the world belong to the game thread.
    assert(OnGameThread());
    // Loaded once into a local, so the null test and the call use the same runner even if
    // runnerView_ changes in between.
    if (GameRunner* runner = runnerView_.load()) {
        runner->OpenScreen(name);
    }
}

void Application::ShowBriefing()
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->ShowBriefing(levelName_);
    }
}

void Application::ShowScreen(const std::string& name)
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->ShowScreen(name);
    }
}

void Application::TogglePause()
{
    assert(OnGameThread());
    GameRunner* runner = runnerView_.load();
    // Outside the Playing state the key does nothing and shows no message. A paused game must
    // still report Playing here, or a second press could not resume it.
    if (!runner || runner->GetState() != GameRunner::Playing) {
        return;
    }
    // The toggle runs while the argument is built, and its result picks the text: true shows the
    // paused line, false the other.
    ShowMessage(runner->TogglePause() ? "Paused: P goes on." : "Going on.", ElementMessageColour, -1);
}

void Application::ToggleStats()
{
    assert(OnGameThread());
    if (HudManager* hud = Hud()) {
        hud->ToggleStats();
    }
}

void Application::PlayBackSound()
{
    if (HudService* hud = HudScreens()) {
        hud->PlayBackSound();
    }
}

void Application::NextTroopIndex()
{
    assert(OnGameThread());
    registry_.NextTroopIndex();
}

// Null means there is no AI binding, so a caller must test the pointer before locking.
NavMutex* Application::NavLock()
{
    return aiBinding_ ? &aiBinding_->NavLock() : nullptr;
}
