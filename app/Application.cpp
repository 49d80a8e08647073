// The program's central object as AppContext and WindowHost: what it builds at start, the main
// loop, the game thread with its services from creation to tear-down, the quit flag and error
// text, the game thread's messages, the frame statistics and the preference writes.
#include "app/Application.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiOutbox.h"
#include "app/AppTypes.h"
#include "app/EventRecorder.h"
#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/InputDevice.h"
#include "app/LevelEditor.h"
#include "core/Archive.h"
#include "core/CoreTypes.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/PathResolver.h"
#include "core/SystemClock.h"
#include "core/TypeRegistry.h"
#include "hud/HudManager.h"
#include "objects/ObjectTypes.h"
#include "objects/Troop.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"
#include "platform/RegistryKey.h"
#include "platform/SharedLibrary.h"
#include "platform/ThreadName.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TextureManager.h"
#include "world/Level.h"
#include "world/WorldTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace {

// The archive at path, its members hidden by loose files where the open of a name finds one;
// null when it does not open. The line counts the members with a loose file of their name
// anywhere below: which of the two is read depends on the folder the game names.
std::unique_ptr<Archive> OpenArchive(const std::string& path, const DirectoryFileList& looseFiles,
                                     std::ostream& startupLog)
{
    // Only the existence test and the log lines use the resolved path; Archive is given the path
    // as it came in.
    const std::string osPath = ResolveForRead(path);
    std::unique_ptr<Archive> archive;
    try {
        archive = std::make_unique<Archive>(path);
    } catch (const std::exception& e) {
        // The open has already failed here; the test only tells a file that is there but
        // unreadable from one that is absent. Both give null, so the start goes on without the
        // archive.
        if (std::filesystem::exists(osPath))
            startupLog << "kiv: archive " << osPath << ": not opened (" << e.what() << ")\n";
        else
            startupLog << "kiv: archive " << osPath << ": missing\n";
        return nullptr;
    }
    archive->HideFilesOnDisk();
    std::size_t members = 0;
    std::size_t loose = 0;
    for (const ArchiveEntry& entry : archive->Entries()) {
        // Version entries count in neither number, so the loose count cannot exceed the members.
        members += entry.versionEntry ? 0 : 1;
        loose += !entry.versionEntry && looseFiles.Contains(entry.name) ? 1 : 0;
    }
    startupLog << "kiv: archive " << osPath << ": opened, " << members << " members, " << loose
               << " with a loose file of the same name\n";
    return archive;
}

// A percentage of the preferences as 0..127, truncated toward zero.
std::int32_t Percent127(std::int32_t percent)
{
    // The product is taken in 64 bits, where no 32-bit percentage can overflow it: 50 gives 6350 /
    // 100 = 63, and 100 gives 127. The clamp only fits the result back into 32 bits.
    const std::int64_t value = static_cast<std::int64_t>(percent) * 127 / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The order matters: the archives need the install directory, the object loader and the editor
// need the archives, and the AI binding and the input device need the preferences that were read.
Application::Application(const std::string& registryFile, std::ostream& startupLog,
                         std::unique_ptr<GameServices> services)
    : installDir_("."), registryFile_(registryFile),
      services_(services ? std::move(services) : std::make_unique<GameServices>())
{
    realTimeQueue_.SetOwner(this);
    gameTimeQueue_.SetOwner(this);
    carriedTroop_ = std::make_unique<Troop>();
    recorder_ = std::make_unique<EventRecorder>(*this);

    // Two fallbacks differ: when the key does not open, the directory stays "."; when it opens but
    // holds no "Dir" value, the preset directory is taken.
    if (const RegistryKey key(registryFile, InstallKey); key.IsOpen())
        installDir_ = key.Query("Dir").value_or(PresetInstallDir);
    startupLog << "kiv: install directory " << installDir_ << "\n";

    OpenArchives(startupLog);
    // These are borrowed pointers, set after OpenArchives so that they point at the opened
    // archives; either is null when its archive did not open.
    objectFiles_.objectArchive = objectArchive_.get();
    objectFiles_.mainArchive = mainArchive_.get();
    objectLoader_ = std::make_unique<ObjectFileLoader>(*this, objectFiles_, TypeRegistry::Instance());
    editor_ = std::make_unique<LevelEditor>(mainArchive_.get());
    editor_->palette.Load();
    ResetPreferences();

    TypeRegistry& registry = TypeRegistry::Instance();
    try {
        RegisterBlockTypes(registry);
        ReadPreferences(startupLog);
        aiBinding_ = std::make_unique<AiInterface>();
        // The outbox is built on the binding, so it is made after it and reset before it, both in
        // the handler below and in the destructor.
        aiOutbox_ = std::make_unique<AiOutbox>(*aiBinding_, registry_.Lock());
        // The library's name comes from the preferences, so this cannot move above
        // ReadPreferences.
        aiBinding_->Bind(prefs_.ai.dll, *this, OpenModuleSymbols);
        input_ = std::make_unique<InputDevice>(prefs_.misc.input);
        input_->Open();
    } catch (...) {
        // No destructor runs for a half-built object; the registry must not keep our factories.
        input_.reset();
        aiOutbox_.reset();
        aiBinding_.reset();
        registry.Clear();
        throw;
    }
}

Application::~Application()
{
    // The queues are flushed first, while the world, the window and the AI binding that their
    // events may refer to still stand.
    realTimeQueue_.Flush();
    gameTimeQueue_.Flush();
    // The shared pointer goes null before the runner is freed, so that a later load finds no
    // runner instead of a freed one.
    runnerView_.store(nullptr);
    runner_.reset();
    // Without a game thread (or after a failed one) the world may still stand.
    ReleaseWorld();
    aiOutbox_.reset();
    aiBinding_.reset();
    input_.reset();
    window_.reset();
    TypeRegistry::Instance().Clear();
}

void Application::OpenArchives(std::ostream& startupLog)
{
    const DirectoryFileList looseFiles(".");
    // The other three paths are derived from this one by exchanging the base name, so all four
    // archives are looked for in the install directory.
    const std::string mainPath = Path::ReplaceDirectory("KIV.rx", installDir_);
    mainArchive_ = OpenArchive(mainPath, looseFiles, startupLog);
    objectArchive_ = OpenArchive(Path::ReplaceBaseName(mainPath, "KOF"), looseFiles, startupLog);
    hudArchive_ = OpenArchive(Path::ReplaceBaseName(mainPath, "HUD"), looseFiles, startupLog);
    textArchive_ = OpenArchive(Path::ReplaceBaseName(mainPath, "Txt"), looseFiles, startupLog);
}

void Application::ReadPreferences(std::ostream& startupLog)
{
    // A plain name: an install directory with blanks is still one file name.
    const std::string path = Path::ReplaceDirectory("Preferences.ini", installDir_);
    // A missing file is no error: the preferences are read from the unloaded file all the same,
    // and the log line says that defaults apply.
    const IniFile file(path, true);
    prefs_.Read(file);
    startupLog << "kiv: preferences " << ResolveForRead(path) << (file.IsLoaded() ? ": read" : ": not found, defaults")
               << "\n";
}

void Application::RegisterBlockTypes(TypeRegistry& registry)
{
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    RegisterWorldTypes(registry);
    RegisterObjectTypes(registry);
    RegisterAppTypes(registry);
}

bool Application::Init(const std::string& levelName)
{
    levelName_ = levelName;
    try {
        window_ = std::make_unique<GameWindow>(*this);
        window_->CreateMainWindow();
        return true;
    } catch (const std::exception& e) {
        ShowMessageBox(EngineCaption, e.what());
        return false;
    }
}

void Application::Run()
{
    // Set before the thread starts; set afterwards, it could overwrite a stop or an error the game
    // thread had already raised.
    SetQuitFlag(Running);
    {
        // Marked as started before the thread exists, so that WaitForGameThread waits for it from
        // the first moment instead of reporting that there is nothing to wait for.
        const std::lock_guard<std::mutex> hold(gameThreadLock_);
        gameThreadStarted_ = true;
        gameThreadDone_ = false;
    }
    gameThread_ = std::thread([this] { GameThreadStart(); });

    std::exception_ptr failure;
    try {
        for (;;) {
            const WindowEvent event = WaitEvent();
            // The flag is tested after each wait, so the event that brings the news of a stop is
            // itself not dispatched.
            if (event.kind == WindowEvent::Quit || quitFlag_.load() != Running) {
                break;
            }
            window_->Dispatch(event);
        }
    } catch (...) {
        // Held back until the game thread has ended: leaving now would unwind while that thread
        // still runs, and destroying a joinable std::thread terminates the process.
        failure = std::current_exception();
        RequestStop();
    }
    EndGameThread();
    if (failure) {
        std::rethrow_exception(failure);
    }

    // Taken before the flag is overwritten with StopRequested below, which would lose the
    // StoppedByError that the exit status depends on.
    failed_ = gameThreadFailed_.load() || quitFlag_.load() == StoppedByError;
    if (quitFlag_.load() == StoppedByError) {
        ShowMessageBox(EngineCaption, ErrorText());
    }
    SetQuitFlag(StopRequested);
    if (prefs_.edit.wizardMode) {
        ShowGameStats();
    }
}

void Application::EndGameThread()
{
    if (!WaitForGameThread(timeouts_.runEndMs)) {
        // The game thread still uses what the application owns: nothing may be destroyed under it.
        RunMainThreadWork();
        if (quitFlag_.load() == StoppedByError) {
            ShowMessageBox(EngineCaption, ErrorText());
        }
        // Unlike a return or std::exit, quick_exit runs no destructors, so nothing is freed while
        // the game thread still uses it.
        std::quick_exit(1);
    }
    gameThread_.join();
    // The boxes the game thread raised.
    RunMainThreadWork();
}

bool Application::WaitForGameThread(std::int32_t timeoutMs)
{
    // The game thread sets the done mark itself after its work, so waiting for it here could only
    // run into the timeout.
    if (OnGameThread()) {
        return false;
    }
    std::unique_lock<std::mutex> hold(gameThreadLock_);
    // A thread that was never started counts as ended, so a stop or failure before Run returns
    // without delay.
    if (!gameThreadStarted_) {
        return true;
    }
    // The predicate covers a thread that ended before the wait began as well as spurious wake-ups.
    // A negative timeout becomes 0, which merely looks at the mark.
    return gameThreadEnded_.wait_for(hold, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                     [this] { return gameThreadDone_; });
}

bool Application::OnGameThread() const
{
    // Until the game thread stores its id the member holds the default id, which equals that of no
    // running thread, so the answer is false.
    return std::this_thread::get_id() == gameThreadId_.load();
}

// The main loop looks at the flag only when an event arrives, so every write brings one.
void Application::SetQuitFlag(std::int32_t value)
{
    // Stored before the wake, so the loop that wakes finds the new value.
    quitFlag_.store(value);
    PostWake();
}

void Application::RequestStop()
{
    std::int32_t expected = Running;
    // The exchange succeeds only from 0: a flag at 2 stays 2 and the error is not lost. The wake
    // below is sent either way.
    quitFlag_.compare_exchange_strong(expected, StopRequested);
    PostWake();
}

void Application::KeepErrorText(const std::string& text)
{
    const std::lock_guard<std::mutex> hold(errorLock_);
    errorText_ = text.substr(0, MaxErrorText);
}

std::string Application::ErrorText() const
{
    const std::lock_guard<std::mutex> hold(errorLock_);
    return errorText_;
}

void Application::Stop()
{
    // There is no runner until CreateServices has made everything else; until then the quit flag
    // alone carries the request.
    if (GameRunner* runner = runnerView_.load()) {
        runner->SetState(GameRunner::Quit);
    }
    RequestStop();
    WaitForGameThread(timeouts_.stopMs);
}

void Application::Fail(const std::string& text)
{
    FailAtOnce(text);
    // The game thread may be joining the loader that calls this.
    if (!GameRunner::OnLoaderThread())
        WaitForGameThread(timeouts_.failMs);
}

void Application::FailAtOnce(const std::string& text)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->SetState(GameRunner::Quit);
    }
    // The text goes in before the flag, so that whoever sees StoppedByError finds its text already
    // there.
    KeepErrorText(text);
    SetQuitFlag(StoppedByError);
}

bool Application::AiOpen() const
{
    return aiBinding_ && aiBinding_->IsOpen();
}

void Application::GameThreadStart()
{
    // Stored before any other work, since OnGameThread and RenderThread answer from it and a wait
    // on this thread must be recognised as such.
    gameThreadId_.store(std::this_thread::get_id());
    NameThisThread("kiv-game");
    try {
        GameThreadMain();
    } catch (const std::exception& e) {
        // Errors from creating or tearing down the services arrive here. A std::exception from the
        // runner does not: GameThreadMain turns it into the error text and StoppedByError.
        ShowMessageBox(EngineCaption, e.what());
        if (GameRunner* runner = runnerView_.load()) {
            runner->SetState(GameRunner::Quit);
        }
        gameThreadFailed_.store(true);
    }
    {
        // The mark changes under the lock the waiter holds while testing it; otherwise the
        // notification could fall between its test and its sleep and be missed.
        const std::lock_guard<std::mutex> hold(gameThreadLock_);
        gameThreadDone_ = true;
    }
    gameThreadEnded_.notify_all();
    // A game that ended by itself ends the main loop too.
    RequestStop();
}

void Application::GameThreadMain()
{
    // COM and the thread's priority have no counterpart here.
    frameTime_.store(window_->GetTime());
    // A failed start is kept, not passed on at once, so that TearDown still frees the services
    // made before it.
    std::exception_ptr failure;
    try {
        CreateServices();
        try {
            runner_->Run();
        } catch (const std::exception& e) {
            KeepErrorText(e.what());
            SetQuitFlag(StoppedByError);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const std::exception_ptr tearDownFailure = TearDown();
    // When both the start and the tear-down failed, the start's error is the one reported.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (tearDownFailure) {
        std::rethrow_exception(tearDownFailure);
    }
}

void Application::CreateServices()
{
    // The renderer comes first because the textures, the loading screen and the view below are
    // made or drawn with it.
    window_->CreateRenderer();
    Renderer& renderer = *window_->GetRenderer();
    if (prefs_.sounds.enable) {
        try {
            sound_ = services_->MakeSound(*this, prefs_.sounds.useWaveOut, prefs_.sounds.maxSounds);
        } catch (const KivError& e) {
            // Only a KivError is tolerated here; another exception ends the start. The sound
            // service may therefore be null from here on, and later uses test for it.
            sound_.reset();
            std::cerr << "kiv: " << e.what() << " The game runs without sound." << std::endl;
        }
        if (sound_) {
            sound_->SetCdVolume(Percent127(prefs_.sounds.cdVolume));
            sound_->SetMasterVolume(Percent127(prefs_.sounds.volume));
        }
    }
    textures_ = services_->MakeTextures(renderer);
    // Published only once the object is complete, as other threads read this pointer; the HUD and
    // the runner follow the same order.
    texturesView_.store(textures_.get());
    // Track 0 means that no CD track is started.
    if (sound_ && prefs_.sounds.cdTrack != 0) {
        sound_->PlayCdTrack(prefs_.sounds.cdTrack, 0);
    }
    hud_ = services_->MakeHud(*this, prefs_.misc.loadingHud, prefs_.misc.statsHud);
    hudView_.store(hud_.get());
    if (PointerService* pointer = window_->Pointer()) {
        pointer->LoadCursorHud(prefs_.misc.cursorHud);
    }
    renderer.frameTime = window_->GetTime();
    MakeView();
    if (hud_) {
        hud_->DrawLoading(renderer);
    }
    if (!prefs_.ai.speechGrammar.empty()) {
        std::string grammar = prefs_.ai.speechGrammar;
        // A bare file name is placed in the current directory; a name that brings its own
        // directory is kept as it stands.
        if (Path::GetDirectory(grammar).empty()) {
            grammar = Path::MakeCurrentDirectory(grammar);
        }
        speech_ = services_->MakeSpeech(*this);
        if (speech_) {
            speech_->LoadGrammar(grammar);
            // The window borrows the service, so TearDown takes the pointer back before freeing
            // it.
            window_->SetSpeech(speech_.get());
        }
    }
    // The engine is made on the sound service, so there is no speech output without sound. A
    // KivError leaves it out without a message.
    if (prefs_.sounds.talking && sound_) {
        try {
            tts_ = services_->MakeTts(*sound_);
        } catch (const KivError&) {
            tts_.reset();
        }
        PumpMessages();
    }
    saveSlots_ = services_->MakeSaveSlots(*this);
    // Made last, so a non-null runner means that the steps above have all been passed.
    runner_ = std::make_unique<GameRunner>(*this);
    runnerView_.store(runner_.get());
}

std::exception_ptr Application::TearDown()
{
    std::exception_ptr first;
    // Each step's exception is caught here, so a failing step does not keep the later ones from
    // running.
    const auto step = [&first](auto&& action) {
        try {
            action();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    // The loader builds with the services below: it ends before they go, and so does the world.
    if (runner_) {
        step([this] { runner_->JoinLoader(); });
    }
    step([this] {
        gameTimeQueue_.Flush();
        ReleaseWorld();
    });
    // Null when the renderer was not made, in which case there are no room resources to release
    // through it.
    if (Renderer* renderer = GetRenderer()) {
        step([&] { objectLoader_->ReleaseRoomResources(*renderer); });
    }
    saveSlots_.reset();
    if (speech_) {
        window_->SetSpeech(nullptr);
        speech_.reset();
    }
    if (tts_) {
        tts_.reset();
        step([this] { PumpMessages(); });
    }
    // The shared pointers are cleared before their objects go, here and for the textures. The
    // runner stays, since other threads may still set its state through its pointer.
    hudView_.store(nullptr);
    hud_.reset();
    texturesView_.store(nullptr);
    textures_.reset();
    sound_.reset();
    step([this] { TellAiTime(true); });
    step([this] { TellAiMissionEnds(); });
    // After the HUD and the textures, which were made to work with this renderer.
    step([this] { window_->DestroyRenderer(); });
    // Comes after the two notices above, which the library could not receive once closed.
    step([this] { aiBinding_->CloseAi(); });
    return first;
}

void Application::PumpMessages()
{
    // The toggle makes every second call give up its time slice: the first call yields, the second
    // does not, the third does again.
    pumpYield_ = !pumpYield_;
    if (pumpYield_) {
        std::this_thread::yield();
    }
    // A wait of 0 only tries the token. When someone else holds it, the messages stay queued for a
    // later call.
    if (!renderToken_.Wait(0)) {
        return;
    }
    renderToken_.Set();
    // Tested again before each message, so one that stops the game leaves those behind it unrun.
    while (quitFlag_.load() == Running) {
        std::function<void()> message;
        {
            const std::lock_guard<std::mutex> hold(gameMessagesLock_);
            if (gameMessages_.empty()) {
                return;
            }
            // The message is moved out and the lock released before it runs: a message may post
            // another one, and locking this non-recursive mutex twice on one thread would hang.
            message = std::move(gameMessages_.front());
            gameMessages_.pop_front();
        }
        ++messagesRun_;
        message();
    }
}

void Application::PostToGameThread(std::function<void()> message)
{
    // Posting only queues: nothing wakes the game thread, and the message runs when that thread
    // next pumps.
    const std::lock_guard<std::mutex> hold(gameMessagesLock_);
    gameMessages_.push_back(std::move(message));
}

GameStats Application::Stats() const
{
    GameStats stats;
    ReadProgramCounters(stats);
    stats.frameCount = frameCount_.load();
    stats.playFrames = playFrames_.Frames();
    stats.playTimeMs = playFrames_.TimeMs();
    return stats;
}

void Application::ShowGameStats()
{
    ShowMessageBox(EngineCaption, GameStatsText(Stats()));
}

void Application::WindowCreated()
{
}

void Application::CountFrame()
{
    frameCount_.fetch_add(1);
    const GameRunner* runner = runnerView_.load();
    // Called on every pass, also outside play, with the flag telling which passes count. Without a
    // runner the flag is false.
    playFrames_.Count(runner && runner->GetState() == GameRunner::Playing && !runner->Paused(), SystemTime());
}

void Application::PauseGame()
{
    if (GameRunner* runner = runnerView_.load()) {
        services_->PauseRunner(*runner);
    }
}

void Application::ResumeGame()
{
    if (GameRunner* runner = runnerView_.load()) {
        services_->ResumeRunner(*runner);
    }
}

std::int32_t Application::SystemTime() const
{
    return SystemMilliseconds();
}

std::int32_t Application::GameTime() const
{
    // Without a window there is no game clock, and the time reads 0.
    return window_ ? window_->GetTime() : 0;
}

void Application::WritePreferenceBool(std::string_view section, std::string_view key, bool value)
{
    prefs_.Store(section, key, value);
    WritePreferenceString(section, key, value ? "true" : "false");
}

void Application::WritePreferenceInt(std::string_view section, std::string_view key, std::int32_t value)
{
    prefs_.Store(section, key, value);
    WritePreferenceString(section, key, std::to_string(value));
}

void Application::WritePreferenceDouble(std::string_view section, std::string_view key, float value)
{
    // The kept value and the text can differ: 0.1f widens to about 0.100000001, but the stream's
    // six significant digits write "0.1". A value of 1000000 is written as "1e+06".
    const double widened = value;
    prefs_.Store(section, key, widened);
    std::ostringstream text;
    // The classic locale keeps the decimal point a full stop and the digits ungrouped, whatever
    // the global locale is.
    text.imbue(std::locale::classic());
    text << widened;
    WritePreferenceString(section, key, text.str());
}

void Application::WritePreferenceText(std::string_view section, std::string_view key, const std::string& value)
{
    prefs_.Store(section, key, value);
    WritePreferenceString(section, key, value);
}

Archive* Application::Archives()
{
    // Loaded once, so that the test and the result use the same pointer even if another thread
    // changes the member in between.
    Archive* level = levelArchiveView_.load();
    return level ? level : mainArchive_.get();
}

HudManager* Application::Hud()
{
    HudService* hud = hudView_.load();
    return hud ? hud->Manager() : nullptr;
}
