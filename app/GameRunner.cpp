/*
 * Drives the game thread: each pass of Run stamps the time, pumps messages and real-time events,
 * runs due game-time events in play, then draws or sleeps. The transition methods change state,
 * key table, pointer mode and time scale together. A level with a screen loads on a second thread
 * while this one goes on drawing, and LevelReady and Begin then settle when StartPlaying runs.
 * They share heldScreen_ and screensWait_ for that, while savedTimeScale_ carries the scale across
 * menus, briefings and lost focus.
 */
#include "app/GameRunner.h"

#include "aibridge/AiInterface.h"
#include "app/Application.h"
#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/InputDevice.h"
#include "app/OverlayEvent.h"
#include "app/ResumeAmbientEvent.h"
#include "app/StopSoundsEvent.h"
#include "core/EventQueue.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/Preferences.h"
#include "hud/MousePointer.h"
#include "objects/Troop.h"
#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "render/Renderer.h"
#include "world/Level.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// One copy per thread: StartLoader's lambda sets its own to true and other threads keep false, so
// OnLoaderThread needs no lock and no thread id.
thread_local bool loaderThread = false;

// The level loader's thread: a failure stops the game with its text.
void LevelLoadThread(Application& app)
{
    // An exception that left a thread's function would end the process through std::terminate.
    // Catching it also lets StartLoader's lambda go on to clear loaderRunning_.
    try {
        app.LoadLevel();
    } catch (const std::exception& e) {
        app.Fail(e.what());
    }
}

// The restart's thread: a failure is shown, and the game goes on.
void RestartLevelThread(Application& app)
{
    try {
        app.StartLevel();
    } catch (const std::exception& e) {
        ShowMessageBox(EngineCaption, e.what());
    }
}

void StopSounds(Application& app)
{
    if (SoundService* sound = app.Sound())
        sound->StopAll();
}

} // namespace

// The three tables share one keyInput_, which is declared before them in the class and so is built
// by the time their constructors take it.
GameRunner::GameRunner(Application& app)
    : app_(app), gameCommands_(app, keyInput_), hudCommands_(app, keyInput_), captureCommands_(app, keyInput_)
{
}

GameRunner::~GameRunner()
{
    // Destroying a std::thread that is still joinable calls std::terminate, and the loader uses
    // this object until it ends.
    JoinLoader();
}

void GameRunner::Run()
{
    HudService* hud = app_.HudScreens();
    if (!hud)
        return;
    CheckLevel();
    GameWindow& window = *app_.Window();
    while (GetState() != Quit && app_.GetQuitFlag() == Application::Running) {
        // One reading serves the whole pass: the renderer, the due test for game-time events and
        // the input poll all work with the same time.
        const std::int32_t time = window.GetTime();
        app_.SetFrameTime(time);
        if (Renderer* renderer = app_.GetRenderer())
            renderer->frameTime = time;
        if (SoundService* sound = app_.Sound())
            sound->UpdateCd();
        app_.PumpMessages();
        if (TtsService* tts = app_.Tts())
            tts->Pump();
        PumpEvents();
        if (GetState() == Playing && !Paused()) {
            EventQueue& queue = app_.GameTimeQueue();
            // The state is tested before each event because the one before may have quit the game.
            // Due times are compared with the pass's fixed time, so a slow event does not make
            // further ones due.
            for (std::int32_t ran = 0; ran < GameEventsPerPass && GetState() != Quit; ++ran) {
                std::unique_ptr<Event> event = queue.PopDue(time);
                if (!event)
                    break;
                event->Execute();
                app_.RecordEvent(std::move(event));
            }
            if (GetState() == Playing && TimeScale() == 0.0 && !Held())
                SetTimeScale(1.0);
        }
        // The state is read again here, since the events above may have left or entered play
        // within this pass.
        if (GetState() != Playing && !Paused())
            app_.Input()->Poll(app_, time);
        app_.CountFrame();
        if (Paused())
            std::this_thread::sleep_for(std::chrono::milliseconds(PausedSleepMs));
        else if (FrameDue())
            DrawFrame();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(IdleSliceMs));
    }
    // The tables are members of this runner and die with it, so the window must not keep a pointer
    // to one.
    window.SetCommandTable(nullptr);
}

void GameRunner::PumpEvents()
{
    // This reading is both the limit for due events and the start of the budget. From 1000,
    // another event may begin at 1200 but not at 1201. The budget is tested after an event has
    // run, so a single long one can exceed it.
    const std::int32_t start = app_.SystemTime();
    if (!app_.OnGameThread())
        return;
    EventQueue& queue = app_.RealTimeQueue();
    while (GetState() != Quit) {
        std::unique_ptr<Event> event = queue.PopDue(start);
        if (!event)
            return;
        event->Execute();
        // Destroyed before the clock is read, so the time its destructor takes counts against the
        // budget too.
        event.reset();
        ++eventsRun_;
        if (app_.SystemTime() - start > EventBudgetMs)
            return;
    }
}

bool GameRunner::FrameDue()
{
    HudService* hud = app_.HudScreens();
    const std::int32_t state = GetState();
    const FrameInputs inputs{state, eventsRun_, app_.MessagesRun(), hud ? hud->Changes() : 0};
    const std::int32_t now = app_.SystemTime();
    // shown_ is empty until the first due frame, and an empty optional differs from any inputs, so
    // the first look draws. After a frame noted at 500, unchanged inputs wait until 600. The
    // subtraction is done in 64 bits so that it cannot overflow.
    const bool due = state == Playing || !hud || hud->FrameMoves() || inputs != shown_ ||
        std::int64_t{now} - shownAtMs_ >= IdleFrameMs;
    // The inputs are noted as shown before anything is drawn, so a caller that gets true must
    // draw; otherwise the change goes unseen until the next one or the idle limit.
    if (due) {
        shown_ = inputs;
        shownAtMs_ = now;
    }
    return due;
}

void GameRunner::DrawFrame()
{
    Renderer* renderer = app_.GetRenderer();
    HudService* hud = app_.HudScreens();
    if (!renderer || !hud)
        return;
    hud->Draw(*renderer);
    app_.NoteFramesPresented(renderer->PresentedFrames());
}

void GameRunner::DrawTransitionFrame()
{
    Renderer* renderer = app_.GetRenderer();
    if (!renderer)
        return;
    // The exchange takes the old time and puts -1 in its place in one step; the old time returns
    // after the frame, so later drawing in this pass sees it again.
    const std::int32_t frameTime = renderer->frameTime.exchange(-1);
    DrawFrame();
    renderer->frameTime = frameTime;
}

std::string GameRunner::ScreenFor(const std::string& fileName) const
{
    std::string screen = app_.Prefs().misc.briefingHud;
    // For cave.lev the candidate is cave.hud. Opening the stream is only the test for its
    // presence, and the stream closes at the end of the block. The result is empty when that fails
    // and the preference is empty too, which callers take as having no screen.
    const std::string own = Path::ReplaceExtension(fileName, "hud");
    try {
        const InputFileStream file(own, app_.HudArchive());
        screen = own;
    } catch (const KivError&) {
        // A level without a screen of its own is no error.
    }
    return screen;
}

void GameRunner::ClearOverlays()
{
    HudService& hud = *app_.HudScreens();
    hud.OpenOverlay("");
    hud.OpenTopOverlay("");
}

double GameRunner::TimeScale() const
{
    return app_.TimeScale().load();
}

void GameRunner::SetTimeScale(double scale)
{
    app_.TimeScale().store(scale);
}

void GameRunner::SendTimeToggle(bool running)
{
    // While the Pause key holds play, the AI was told time stopped once, and time does not run.
    if (Held())
        return;
    app_.TellAiTime(running);
}

bool GameRunner::TogglePause()
{
    // Outside play the key changes nothing and the present hold is reported.
    if (GetState() != Playing)
        return Held();
    // held_ is set after the toggle on the way in and cleared before it on the way out, because
    // SendTimeToggle returns early while the hold stands. A scale of 0.5 waits in heldScale_ and
    // comes back on release.
    if (!Held()) {
        heldScale_ = TimeScale();
        SetTimeScale(0.0);
        SendTimeToggle(false);
        held_ = true;
    } else {
        held_ = false;
        SetTimeScale(heldScale_);
        SendTimeToggle(true);
    }
    return Held();
}

void GameRunner::SetPointerMode(std::int32_t mode)
{
    if (PointerService* pointer = app_.Window()->Pointer())
        pointer->SetMode(mode);
}

void GameRunner::PlayPointerMode()
{
    if (app_.Prefs().mouse.mouseLook)
        SetPointerMode(MousePointer::MouseLook);
}

void GameRunner::UseKeyTable(HudKeyTable table)
{
    // The cast to the common base gives both arms of the conditional one pointer type.
    app_.Window()->SetCommandTable(table == HudKeyTable::Capture ? static_cast<KeyBindings*>(&captureCommands_)
                                                                 : &hudCommands_);
}

void GameRunner::ReleaseKeys()
{
    GameWindow& window = *app_.Window();
    if (CommandTable* table = window.GetCommandTable())
        table->ReleaseAll(window);
}

void GameRunner::CheckLevel()
{
    SetPointerMode(MousePointer::Menu);
    // Noted before any screen or level opens, so StartPlaying has a scale to put back.
    savedTimeScale_ = static_cast<float>(TimeScale());
    if (MainMenuLevel(app_.LevelName())) {
        ShowStartScreens();
        return;
    }
    LoadLevel(app_.LevelName());
}

bool GameRunner::MainMenuLevel(const std::string& name) const
{
    return name == "default.lev" && !app_.Prefs().misc.mainMenuHud.empty();
}

void GameRunner::ShowStartScreens()
{
    SetState(StartScreens);
    heldScreen_.clear();
    screensWait_ = false;
    app_.MakeView();
    app_.Window()->SetCommandTable(&hudCommands_);
    app_.HudScreens()->OpenMainScreen(app_.Prefs().misc.mainMenuHud);
    ClearOverlays();
}

void GameRunner::NoteLoadingScreen(const std::string& screen)
{
    // Asks the HUD about the screen now open, so OpenMainScreen has to come first. A screen that
    // takes no input leaves heldScreen_ empty, and LevelReady then does not wait on it.
    heldScreen_ = app_.HudScreens()->MainScreenTakesInput() ? screen : std::string();
    screensWait_ = false;
}

void GameRunner::StartLoader(void (*routine)(Application& app))
{
    // Assigning to a std::thread that is still joinable calls std::terminate, even when its
    // routine has finished.
    JoinLoader();
    // Set before the thread exists: set afterwards, it could overwrite the false of a routine that
    // finished quickly, and later loads would be ignored for good.
    loaderRunning_ = true;
    loader_ = std::thread([this, routine] {
        loaderThread = true;
        NameThisThread("kiv-loader");
        routine(app_);
        loaderRunning_ = false;
    });
}

void GameRunner::JoinLoader()
{
    if (loader_.joinable())
        loader_.join();
}

bool GameRunner::OnLoaderThread()
{
    return loaderThread;
}

void GameRunner::LoadLevel(const std::string& name)
{
    if (loaderRunning_)
        return;
    // loaderRunning_ turns false just before the thread ends, so a finished loader may still need
    // joining.
    JoinLoader();
    StopSounds(app_);
    if (MainMenuLevel(name)) {
        // Back to the main menu: the level in play goes.
        SetPointerMode(MousePointer::Menu);
        app_.ClearWorld();
        app_.SetLevelName(name);
        ShowStartScreens();
        return;
    }
    HudService& hud = *app_.HudScreens();
    if (Renderer* renderer = app_.GetRenderer())
        hud.DrawLoading(*renderer);
    app_.SetLevelName(name);
    const std::string screen = ScreenFor(name);
    heldScreen_.clear();
    screensWait_ = false;
    if (screen.empty()) {
        // Loading here too: play starts again with the new level's view.
        SetState(Loading);
        // Without a screen the load blocks the game thread, and an exception goes to the caller
        // instead of through LevelLoadThread to Fail.
        app_.LoadLevel();
        StartPlaying();
        return;
    }
    // The world the loader replaces goes here, on the thread that draws it.
    app_.ClearWorld();
    app_.MakeView();
    app_.Window()->SetCommandTable(&hudCommands_);
    // Set before the loader starts, so that a state set by the loader's failure comes later and is
    // not overwritten by Loading.
    SetState(Loading);
    StartLoader(&LevelLoadThread);
    hud.OpenMainScreen(screen);
    // Noting the screen after the loader has started is in time: LevelReady runs on the game
    // thread, which is still busy in this method.
    NoteLoadingScreen(screen);
    ClearOverlays();
    DrawTransitionFrame();
}

void GameRunner::RestartLevel()
{
    if (loaderRunning_)
        return;
    JoinLoader();
    StopSounds(app_);
    HudService& hud = *app_.HudScreens();
    if (Renderer* renderer = app_.GetRenderer())
        hud.DrawLoading(*renderer);
    app_.Window()->SetCommandTable(&hudCommands_);
    const std::string screen = ScreenFor(app_.LevelName());
    heldScreen_.clear();
    screensWait_ = false;
    if (screen.empty()) {
        hud.OpenMainScreen("");
        hud.OpenOverlay("");
        // Play starts anew, from play too: left in state 4, StartPlaying would keep the menu keys.
        SetState(Loading);
        app_.StartLevel();
        StartPlaying();
        return;
    }
    app_.MakeView();
    SetState(Loading);
    // Here too the state is set first and the screen is noted afterwards, for the same reasons as
    // in LoadLevel.
    StartLoader(&RestartLevelThread);
    hud.OpenMainScreen(screen);
    NoteLoadingScreen(screen);
    ClearOverlays();
    DrawTransitionFrame();
}

void GameRunner::StartPlaying()
{
    // Kept because SetState overwrites it below, while the sound and screen steps depend on where
    // play was entered from.
    const std::int32_t before = GetState();
    if (before == Playing)
        return;
    SoundService* sound = app_.Sound();
    // The level's song follows the track that plays now.
    if (const Level* level = app_.CurrentLevel(); sound && level)
        sound->RequestCdTrack(level->song);
    PlayPointerMode();
    SetState(Playing);
    app_.MakeView();
    app_.Window()->SetCommandTable(&gameCommands_);
    // What played before, and the sounds nobody holds; a level that just loaded had this done
    // before its objects arrived, whose sounds play on.
    if (sound && before != Loading) {
        sound->StopAll();
        sound->PurgeUnused();
    }
    // Play's own screens replace the loading screen or the start prompt that waited for it.
    if (before == Loading && screensWait_)
        ShowPlayerScreens();
    heldScreen_.clear();
    screensWait_ = false;
    app_.StartWorldTicks();
    // A level starting plays: the Pause key's hold ends with the level it held.
    held_ = false;
    // held_ is already false here, so the toggle that follows reaches the AI.
    SetTimeScale(savedTimeScale_.load());
    SendTimeToggle(true);
    if (Level* level = app_.CurrentLevel())
        level->StartObjectives(app_.Window()->GetTime());
}

void GameRunner::OpenScreen(const std::string& name)
{
    SetPointerMode(MousePointer::Menu);
    SetState(MenuScreen);
    app_.Window()->SetCommandTable(&hudCommands_);
    // An empty name keeps the main screen that is open; overlays close and time stops all the
    // same.
    if (!name.empty())
        app_.HudScreens()->OpenMainScreen(name);
    ClearOverlays();
    savedTimeScale_ = static_cast<float>(TimeScale());
    SetTimeScale(0.0);
    SendTimeToggle(false);
}

void GameRunner::ShowBriefing(const std::string& name)
{
    const std::string screen = ScreenFor(name);
    app_.Window()->SetCommandTable(&hudCommands_);
    if (screen.empty())
        return;
    HudService& hud = *app_.HudScreens();
    if (Renderer* renderer = app_.GetRenderer())
        hud.DrawLoading(*renderer);
    hud.OpenMainScreen(screen);
    ClearOverlays();
    SetState(Briefing);
    SetPointerMode(MousePointer::Menu);
}

void GameRunner::ResumePlaying()
{
    PlayPointerMode();
    SetState(Playing);
    app_.Window()->SetCommandTable(&gameCommands_);
    ShowPlayerScreens();
    // Back to a game the Pause key holds: it stays stopped.
    SetTimeScale(Held() ? 0.0 : savedTimeScale_.load());
    // Does nothing while the Pause key holds play; the AI hears that time runs when TogglePause
    // releases the hold.
    SendTimeToggle(true);
}

void GameRunner::EndLevel()
{
    StopSounds(app_);
    SetPointerMode(MousePointer::Menu);
    SetState(AfterBriefing);
    app_.Window()->SetCommandTable(&hudCommands_);
    const Level* level = app_.CurrentLevel();
    const std::string brief = level ? level->GetAfterBrief() : std::string();
    // Without a briefing there is no screen to leave this state by, so the error is raised before
    // the time scale is saved or changed.
    if (brief.empty())
        throw KivError("No after briefing.");
    app_.HudScreens()->OpenMainScreen(brief);
    ClearOverlays();
    savedTimeScale_ = static_cast<float>(TimeScale());
    SetTimeScale(0.0);
    SendTimeToggle(false);
}

void GameRunner::ShowScreen(const std::string& name)
{
    if (!name.empty()) {
        app_.HudScreens()->OpenMainScreen(name);
        return;
    }
    const std::int32_t state = GetState();
    // In other states an empty name does nothing, so the after-level briefing is not left this
    // way.
    if (state == MenuScreen || state == Briefing)
        ResumePlaying();
}

void GameRunner::ShowPlayerScreens()
{
    // The cast gives null both for a missing player and for a player object that is no Troop;
    // either way the main screen and overlay close.
    if (auto* troop = dynamic_cast<Troop*>(app_.PlayerObject())) {
        troop->ShowHud();
    } else {
        app_.HudScreens()->OpenMainScreen("");
        app_.HudScreens()->OpenOverlay("");
    }
}

void GameRunner::LevelReady(bool restart)
{
    // The loading screen comes before the start prompt. When both exist, only the screen goes up
    // here and Begin posts the prompt later.
    if (!heldScreen_.empty()) {
        // The objects' arrival opened the player's screens: the loading screen goes back on top
        // until the player begins.
        screensWait_ = true;
        app_.HudScreens()->OpenMainScreen(heldScreen_);
        ClearOverlays();
        return;
    }
    if (const std::string& prompt = app_.Prefs().misc.startGameHud; !prompt.empty()) {
        screensWait_ = true;
        PostOverlay(prompt);
        return;
    }
    if (restart) {
        // A restart plays again from the start, with no key held.
        ReleaseKeys();
        // StartPlaying returns at once when the state is Playing, so a restart from play has to
        // leave that state first. Coming from Loading also spares the new sounds its stop and
        // purge.
        SetState(Loading);
    }
    StartPlaying();
}

void GameRunner::Begin()
{
    if (!heldScreen_.empty()) {
        // Cleared first, so the next Begin skips this block. With a held screen and a prompt, the
        // first Begin shows the prompt and the second starts play; without a prompt, the first one
        // starts it.
        heldScreen_.clear();
        if (const std::string& prompt = app_.Prefs().misc.startGameHud; !prompt.empty()) {
            // Posted: the key that chose the item must not reach the prompt as well.
            ShowPlayerScreens();
            PostOverlay(prompt);
            return;
        }
    }
    StartPlaying();
}

void GameRunner::PostOverlay(const std::string& name)
{
    // Due at the present time, so the game thread opens it when PumpEvents reaches it.
    app_.RealTimeQueue().Post(app_.SystemTime(), std::make_unique<OverlayEvent>(app_, name));
}

void GameRunner::Pause()
{
    // The exchange lets only the first of several focus losses through; a second pass would save
    // the stopped scale of 0 over the real one.
    if (paused_.exchange(true))
        return;
    if (Renderer* renderer = app_.GetRenderer())
        renderer->SetActive(false);
    if (app_.GetRenderer() && app_.HudScreens()) {
        app_.RenderToken().Wait(PauseTokenWaitMs);
        pauseStopMs_ = app_.SystemTime();
        // Posted because the voices are stopped on the game thread. Run still calls PumpEvents
        // while paused, so the event does not wait for the focus to return.
        app_.RealTimeQueue().Post(pauseStopMs_, std::make_unique<StopSoundsEvent>(app_));
    }
    // Behind a menu the scale is already 0 and the real one is in savedTimeScale_, so saving again
    // would lose it.
    if (GetState() == Playing) {
        savedTimeScale_ = static_cast<float>(TimeScale());
        SetTimeScale(0.0);
        SendTimeToggle(false);
    }
}

void GameRunner::Resume()
{
    if (Renderer* renderer = app_.GetRenderer())
        renderer->SetActive(true);
    if (!paused_.exchange(false))
        return;
    // If the Pause key held play when focus was lost, the saved scale is 0: time stays stopped and
    // the toggle is swallowed.
    if (GetState() == Playing) {
        SetTimeScale(savedTimeScale_.load());
        SendTimeToggle(true);
    }
    if (app_.HudScreens())
        app_.RenderToken().Set();
    // The room's hum comes back after the pause's stop: posted later than the stop, so it runs
    // after it even within the same millisecond.
    if (app_.GetRenderer() && app_.HudScreens()) {
        // With the stop posted at 5000 and the focus back in the same millisecond, this gives
        // 5001.
        const std::int32_t now = std::max(app_.SystemTime(), pauseStopMs_ + 1);
        app_.RealTimeQueue().Post(now, std::make_unique<ResumeAmbientEvent>(app_));
    }
}
