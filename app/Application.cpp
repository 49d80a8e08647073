#include "app/Application.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiOutbox.h"
#include "aibridge/LevelNavigation.h"
#include "aibridge/Roster.h"
#include "app/AppTypes.h"
#include "app/EventRecorder.h"
#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/InputDevice.h"
#include "app/KeyBindings.h"
#include "app/KeyEvent.h"
#include "app/LevelEditor.h"
#include "app/MissionPlayerCheckEvent.h"
#include "app/RecordControlEvent.h"
#include "app/RestartLevelMessage.h"
#include "app/audio/Sound.h"
#include "app/audio/SoundSystem.h"
#include "core/Archive.h"
#include "core/BlockReader.h"
#include "core/Color4.h"
#include "core/CoreTypes.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/PathResolver.h"
#include "core/SystemClock.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"
#include "hud/HudManager.h"
#include "objects/ActiveObject.h"
#include "objects/AddObjectEvent.h"
#include "objects/CharacterDesc.h"
#include "objects/CharacterInfo.h"
#include "objects/Door.h"
#include "objects/ObjectTypes.h"
#include "objects/PlacedObjects.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"
#include "platform/RegistryKey.h"
#include "platform/SharedLibrary.h"
#include "platform/ThreadName.h"
#include "render/KivCamera.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TextureManager.h"
#include "render/TexturePurgeEvent.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/SaveSlots.h"
#include "world/WorldDoor.h"
#include "world/WorldTypes.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <utility>

namespace {

// The archive at path, its members hidden by loose files where the open of a name finds one;
// null when it does not open. The line counts the members with a loose file of their name
// anywhere below: which of the two is read depends on the folder the game names.
std::unique_ptr<Archive> OpenArchive(const std::string& path, const DirectoryFileList& looseFiles,
                                     std::ostream& startupLog)
{
    const std::string osPath = ResolveForRead(path);
    std::unique_ptr<Archive> archive;
    try {
        archive = std::make_unique<Archive>(path);
    } catch (const std::exception& e) {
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
    const std::int64_t value = static_cast<std::int64_t>(percent) * 127 / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The player's character in the rosters; its troop stands this far below the start camera.
constexpr const char* PlayerName = "The Newcomer";
constexpr float PlayerBelowCamera = 4.0f;
// The player's arrival: the player's troop, and the AI library is told of it.
constexpr std::int32_t PlayerFlags = 96;

} // namespace

Application::Application(const std::string& registryFile, std::ostream& startupLog,
                         std::unique_ptr<GameServices> services)
    : installDir_("."), registryFile_(registryFile),
      services_(services ? std::move(services) : std::make_unique<GameServices>())
{
    realTimeQueue_.SetOwner(this);
    gameTimeQueue_.SetOwner(this);
    carriedTroop_ = std::make_unique<Troop>();
    recorder_ = std::make_unique<EventRecorder>(*this);

    if (const RegistryKey key(registryFile, InstallKey); key.IsOpen())
        installDir_ = key.Query("Dir").value_or(PresetInstallDir);
    startupLog << "kiv: install directory " << installDir_ << "\n";

    OpenArchives(startupLog);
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
        aiOutbox_ = std::make_unique<AiOutbox>(*aiBinding_, registry_.Lock());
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
    realTimeQueue_.Flush();
    gameTimeQueue_.Flush();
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
    SetQuitFlag(Running);
    {
        const std::lock_guard<std::mutex> hold(gameThreadLock_);
        gameThreadStarted_ = true;
        gameThreadDone_ = false;
    }
    gameThread_ = std::thread([this] { GameThreadStart(); });

    std::exception_ptr failure;
    try {
        for (;;) {
            const WindowEvent event = WaitEvent();
            if (event.kind == WindowEvent::Quit || quitFlag_.load() != Running) {
                break;
            }
            window_->Dispatch(event);
        }
    } catch (...) {
        failure = std::current_exception();
        RequestStop();
    }
    EndGameThread();
    if (failure) {
        std::rethrow_exception(failure);
    }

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
        std::quick_exit(1);
    }
    gameThread_.join();
    // The boxes the game thread raised.
    RunMainThreadWork();
}

bool Application::WaitForGameThread(std::int32_t timeoutMs)
{
    if (OnGameThread()) {
        return false;
    }
    std::unique_lock<std::mutex> hold(gameThreadLock_);
    if (!gameThreadStarted_) {
        return true;
    }
    return gameThreadEnded_.wait_for(hold, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                     [this] { return gameThreadDone_; });
}

bool Application::OnGameThread() const
{
    return std::this_thread::get_id() == gameThreadId_.load();
}

// The main loop looks at the flag only when an event arrives, so every write brings one.
void Application::SetQuitFlag(std::int32_t value)
{
    quitFlag_.store(value);
    PostWake();
}

void Application::RequestStop()
{
    std::int32_t expected = Running;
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
    KeepErrorText(text);
    SetQuitFlag(StoppedByError);
}

bool Application::AiOpen() const
{
    return aiBinding_ && aiBinding_->IsOpen();
}

void Application::GameThreadStart()
{
    gameThreadId_.store(std::this_thread::get_id());
    NameThisThread("kiv-game");
    try {
        GameThreadMain();
    } catch (const std::exception& e) {
        ShowMessageBox(EngineCaption, e.what());
        if (GameRunner* runner = runnerView_.load()) {
            runner->SetState(GameRunner::Quit);
        }
        gameThreadFailed_.store(true);
    }
    {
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
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (tearDownFailure) {
        std::rethrow_exception(tearDownFailure);
    }
}

void Application::CreateServices()
{
    window_->CreateRenderer();
    Renderer& renderer = *window_->GetRenderer();
    if (prefs_.sounds.enable) {
        try {
            sound_ = services_->MakeSound(*this, prefs_.sounds.useWaveOut, prefs_.sounds.maxSounds);
        } catch (const KivError& e) {
            sound_.reset();
            std::cerr << "kiv: " << e.what() << " The game runs without sound." << std::endl;
        }
        if (sound_) {
            sound_->SetCdVolume(Percent127(prefs_.sounds.cdVolume));
            sound_->SetMasterVolume(Percent127(prefs_.sounds.volume));
        }
    }
    textures_ = services_->MakeTextures(renderer);
    texturesView_.store(textures_.get());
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
        if (Path::GetDirectory(grammar).empty()) {
            grammar = Path::MakeCurrentDirectory(grammar);
        }
        speech_ = services_->MakeSpeech(*this);
        if (speech_) {
            speech_->LoadGrammar(grammar);
            window_->SetSpeech(speech_.get());
        }
    }
    if (prefs_.sounds.talking && sound_) {
        try {
            tts_ = services_->MakeTts(*sound_);
        } catch (const KivError&) {
            tts_.reset();
        }
        PumpMessages();
    }
    saveSlots_ = services_->MakeSaveSlots(*this);
    runner_ = std::make_unique<GameRunner>(*this);
    runnerView_.store(runner_.get());
}

std::exception_ptr Application::TearDown()
{
    std::exception_ptr first;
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
    hudView_.store(nullptr);
    hud_.reset();
    texturesView_.store(nullptr);
    textures_.reset();
    sound_.reset();
    step([this] { TellAiTime(true); });
    step([this] { TellAiMissionEnds(); });
    step([this] { window_->DestroyRenderer(); });
    step([this] { aiBinding_->CloseAi(); });
    return first;
}

void Application::TellAiTime(bool running)
{
    SendToAi(MakeAiMessage<TimeToggleMessage>(GameTime(), running));
}

void Application::TellAiMissionEnds()
{
    SendToAi(MakeAiMessage<MissionEndMessage>(GameTime(), levelName_));
}

void Application::PumpMessages()
{
    pumpYield_ = !pumpYield_;
    if (pumpYield_) {
        std::this_thread::yield();
    }
    if (!renderToken_.Wait(0)) {
        return;
    }
    renderToken_.Set();
    while (quitFlag_.load() == Running) {
        std::function<void()> message;
        {
            const std::lock_guard<std::mutex> hold(gameMessagesLock_);
            if (gameMessages_.empty()) {
                return;
            }
            message = std::move(gameMessages_.front());
            gameMessages_.pop_front();
        }
        ++messagesRun_;
        message();
    }
}

void Application::Speak(const std::string& text)
{
    if (!tts_) {
        return;
    }
    tts_->Speak(text);
    PumpMessages();
}

std::unique_ptr<GameObject> Application::CopyPlayerTroop()
{
    const std::scoped_lock hold(registry_.Lock());
    auto* player = dynamic_cast<Troop*>(PlayerObject());
    if (!player)
        return nullptr;
    auto copy = std::make_unique<Troop>();
    copy->CopyFrom(*player);
    return copy;
}

void Application::CarryOver(const GameObject* troop)
{
    carriedTroop_ = std::make_unique<Troop>();
    if (const auto* saved = dynamic_cast<const Troop*>(troop))
        carriedTroop_->CopyFrom(*saved);
}

void Application::LoadLevelFile(const std::string& name)
{
    if (runner_)
        runner_->LoadLevel(name);
}

void Application::PostRecordControl(std::int32_t mode)
{
    realTimeQueue_.Post(SystemTime(), std::make_unique<RecordControlEvent>(mode));
}

void Application::PostScreenshot()
{
    realTimeQueue_.Post(SystemTime(), std::make_unique<ScreenshotEvent>(screenshots_));
}

SaveSlots* Application::Slots() const
{
    return saveSlots_ ? saveSlots_->Slots() : nullptr;
}

void Application::PostToGameThread(std::function<void()> message)
{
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

LevelEditor& Application::Editor()
{
    return *editor_;
}

Renderer* Application::GetRenderer()
{
    return window_ ? window_->GetRenderer() : nullptr;
}

void Application::WindowCreated()
{
}

void Application::CountFrame()
{
    frameCount_.fetch_add(1);
    const GameRunner* runner = runnerView_.load();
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

std::int32_t Application::RunnerState() const
{
    const GameRunner* runner = runnerView_.load();
    return runner ? runner->GetState() : 0;
}

void Application::DrawPointer(Renderer& renderer)
{
    if (PointerService* pointer = window_ ? window_->Pointer() : nullptr) {
        pointer->Draw(renderer);
    }
}

void Application::SetPointerMode(std::int32_t mode)
{
    if (PointerService* pointer = window_ ? window_->Pointer() : nullptr) {
        pointer->SetMode(mode);
    }
}

void Application::TurnPlayer(float turn, float pitch)
{
    if (RunnerState() != GameRunner::Playing) {
        return;
    }
    const std::lock_guard<WorldLock> hold(registry_.Lock());
    ActiveObject* player = PlayerObject();
    if (!player) {
        return;
    }
    if (turn != 0.0f) {
        player->mover.Turn(turn);
    }
    if (pitch != 0.0f) {
        player->mover.Pitch(pitch);
    }
}

std::optional<float> Application::PlayerKills()
{
    const std::lock_guard<WorldLock> hold(registry_.Lock());
    const auto* troop = dynamic_cast<const Troop*>(PlayerObject());
    if (!troop) {
        return std::nullopt;
    }
    return troop->info.kills;
}

std::string Application::CommandKeys(const std::string& command)
{
    GameRunner* runner = runnerView_.load();
    return runner ? runner->PlayKeys().GetKeys(command) : std::string();
}

void Application::BindKey(std::uint8_t key, const std::string& command)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().Bind(key, command);
    }
}

void Application::UnbindCommand(const std::string& command)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().Unbind(command);
    }
}

void Application::MarkKeysChanged()
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().MarkChanged();
    }
}

std::string Application::KeyName(std::uint8_t key)
{
    const char* name = KeyBindings::ScanCodeName(key);
    return name ? name : "";
}

char Application::KeyCharacter(std::uint8_t key)
{
    return KeyBindings::ScanCodeToChar(key);
}

void Application::UseKeyTable(HudKeyTable table)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->UseKeyTable(table);
    }
}

void Application::PostClose()
{
    ::PostClose();
}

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

std::string Application::MainScreenName()
{
    HudManager* hud = Hud();
    return hud ? hud->GetScreenName() : std::string();
}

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
    if (!runner || runner->GetState() != GameRunner::Playing) {
        return;
    }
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

std::int32_t Application::SystemTime() const
{
    return SystemMilliseconds();
}

std::int32_t Application::GameTime() const
{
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
    const double widened = value;
    prefs_.Store(section, key, widened);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << widened;
    WritePreferenceString(section, key, text.str());
}

void Application::WritePreferenceText(std::string_view section, std::string_view key, const std::string& value)
{
    prefs_.Store(section, key, value);
    WritePreferenceString(section, key, value);
}

// ---- the world ----

NavMutex* Application::NavLock()
{
    return aiBinding_ ? &aiBinding_->NavLock() : nullptr;
}

bool Application::AiBound() const
{
    return aiBinding_ && aiBinding_->IsOpen();
}

int Application::LoadLevel()
{
    const std::string name = levelName_;
    std::unique_ptr<Level> level;
    try {
        if (level_ && OnGameThread()) {
            ClearWorld();
        }
        loadStatus_.store(StatusLoading);
        const TypeRegistry& registry = TypeRegistry::Instance();
        const std::string extension = Path::GetExtension(name);
        std::string placement;
        if (extension == "kiv" || extension == "KIV") {
            InputFileStream file(name);
            BlockReader reader(file, registry);
            std::unique_ptr<GameObject> object = reader.ReadObject();
            auto* roomTemplate = dynamic_cast<RoomTemplate*>(object.get());
            if (!roomTemplate || roomTemplate->TypeId() != RoomTemplate::BlockTypeId) {
                throw KivError(name + ": Not a room file.");
            }
            object.release();
            std::unique_ptr<RoomTemplate> owned(roomTemplate);
            owned->fileName = name;
            owned->EnsureFloorRegions(prefs_.floorCos);
            owned->BuildTriangleTrees();
            level = std::make_unique<Level>(*this, std::move(owned), name);
        } else if (extension == "lev" || extension == "LEV") {
            InputFileStream file(name);
            level = Level::Load(file, *this, registry, name, name);
            placement = Path::ReplaceExtension(name, "LOB");
        } else if (extension == "3dh" || extension == "3DH") {
            // The world was cleared before (here, or by the runner before this loader started):
            // only an archive a failed load left stands, and it goes.
            levelArchiveView_.store(nullptr);
            levelArchive_ = std::make_unique<Archive>(name);
            levelArchive_->SetNext(mainArchive_.get());
            levelArchiveView_.store(levelArchive_.get());
            objectFiles_.levelArchive = levelArchive_.get();
            const std::optional<std::string> member = levelArchive_->FindByExtension("LEV");
            if (!member) {
                throw KivError(name + ": Couldn't find LEV file in 3dh.");
            }
            const std::string description = Path::ReplaceExtension(*member, "LEV");
            InputFileStream file(description, levelArchive_.get());
            // The statistics file is named after the archive.
            level = Level::Load(file, *this, registry, description, name);
            placement = Path::ReplaceExtension(description, "LOB");
        } else {
            throw KivError("Unknown file extension.");
        }
        forceJpg_.store(level->forceJpg);
        if (!placement.empty()) {
            PlaceLevelObjects(*level, placement);
        }
        placementName_ = placement;
        BuildLevelNavigation(*level, *this, aiBinding_->NavLock());
        if (Renderer* renderer = GetRenderer()) {
            level->UploadTemplates(*renderer);
        }
        PlacePlayer(*level);
        HandOver(std::move(level));
        realTimeQueue_.Post(SystemTime(), std::make_unique<TexturePurgeEvent>());
        return 1;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        {
            const std::lock_guard<std::mutex> hold(loadedLevelLock_);
            placedArrivals_.clear();
        }
        level.reset();
        loadStatus_.store(StatusNoLevel);
        Fail(text);
        throw KivError(text);
    }
}

void Application::PlaceLevelObjects(Level& level, const std::string& placementName)
{
    InputFileStream stream(placementName);
    const IniFile placements(stream, "");
    level.PlaceObjects(placements, placementName, level.NumRooms());
}

void Application::PlacePlayer(Level& level)
{
    if (AiBound() && !prefs_.misc.viewAlways) {
        return;
    }
    // The box names the level's file; SpawnPlayer's own check has no file to name.
    if (!level.StartRoom()) {
        throw KivError(level.fileName + ": The level has no start room for the player.");
    }
    std::unique_ptr<AddObjectEvent> arrival = SpawnPlayer(level.StartRoom());
    const std::lock_guard<std::mutex> hold(loadedLevelLock_);
    placedArrivals_.push_back(std::move(arrival));
}

std::unique_ptr<AddObjectEvent> Application::SpawnPlayer(Room* start)
{
    if (!start) {
        throw KivError("The level has no start room for the player.");
    }
    // Turned so that the troop's eye, which looks along its -y, sees what the camera sees.
    const KivCamera* camera = start->GetTemplate().camera.get();
    const Matrix34 view = camera ? camera->GetMatrix() : Matrix34();
    Matrix34 frame = view;
    frame.SetTranslationColumn({0.0f, 0.0f, 0.0f});
    frame.RotateAxis({frame.m[0], frame.m[4], frame.m[8]}, -Pi / 2.0f);
    frame.RotateAxis(frame.GetZAxis(), -Pi);
    frame.SetTranslationColumn(Vertex3{view.m[3], view.m[7], view.m[11] - PlayerBelowCamera});
    const std::int32_t now = GameTime();
    Mover mover;
    mover.room = start->Index();
    mover.SetTransform(frame, now);

    CharacterInfo info;
    info.SetName(PlayerName);
    const bool listed = Roster::Load(installDir_, PlayerName, info);
    if (!listed) {
        info.typeFile = Roster::DefaultType;
    }
    auto* description = dynamic_cast<CharacterDesc*>(LoadObjectFile(info.typeFile));
    if (!description) {
        throw KivError(info.typeFile + ": the player's type file describes no character.");
    }
    auto troop = std::make_unique<Troop>(*description, listed ? &info : nullptr, mover, *this, now);
    // The roster finds the character by its own name; the player may have chosen another.
    if (!prefs_.misc.playerName.empty()) {
        troop->info.SetName(prefs_.misc.playerName);
    }
    return std::make_unique<AddObjectEvent>(*this, std::move(troop), mover.room, PlayerFlags, 0,
                                            AddObjectEvent::NoRemoval);
}

void Application::PlaceObject(const std::string& objectFile, const Mover& placement, const KivAnchor* anchor,
                              std::int32_t targetId)
{
    std::unique_ptr<AddObjectEvent> arrival = CreateObject(*this, objectFile, placement, anchor, targetId);
    if (arrival) {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        placedArrivals_.push_back(std::move(arrival));
    }
}

void Application::HandOver(std::unique_ptr<Level> level)
{
    std::vector<std::unique_ptr<Event>> arrivals;
    {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        arrivals = std::exchange(placedArrivals_, {});
    }
    if (OnGameThread()) {
        InstallLevel(std::move(level), std::move(arrivals));
        return;
    }
    std::int32_t world = 0;
    {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        loadedLevel_ = std::move(level);
        loadedArrivals_ = std::move(arrivals);
        world = worldGeneration_;
    }
    // A restart hands over no level: the one there stays. A world cleared meanwhile takes none.
    PostToGameThread([this, world] {
        std::unique_ptr<Level> loaded;
        std::vector<std::unique_ptr<Event>> arrivals;
        {
            const std::lock_guard<std::mutex> hold(loadedLevelLock_);
            if (world != worldGeneration_) {
                return;
            }
            loaded = std::move(loadedLevel_);
            arrivals = std::move(loadedArrivals_);
        }
        InstallLevel(std::move(loaded), std::move(arrivals));
    });
}

void Application::InstallLevel(std::unique_ptr<Level> level, std::vector<std::unique_ptr<Event>> arrivals)
{
    const bool restart = !level;
    if (level) {
        const std::lock_guard<WorldLock> hold(registry_.Lock());
        level_ = std::move(level);
    } else {
        // A restart: the objects of the run before go, here on the thread that draws them.
        registry_.Clear();
        if (view_) {
            view_->SetObject(nullptr);
        }
    }
    // Play starts with the arrivals: what the load left playing stops and the sounds nobody
    // holds go before them, so the player's room sound plays on.
    if (sound_) {
        sound_->StopAll();
        sound_->PurgeUnused();
    }
    // The placed objects enter their rooms now, in file order, before anything sees the level.
    const std::int32_t now = GameTime();
    for (std::unique_ptr<Event>& arrival : arrivals) {
        arrival->time = now;
        arrival->owner = this;
        arrival->Execute();
    }
    arrivals.clear();
    registry_.SightTick(now);
    SendToAi(MakeAiMessage<MissionStartMessage>(now, levelName_));
    if (AiBound() && !prefs_.misc.viewAlways) {
        missionPlayerArrived_.store(false);
        gameTimeQueue_.Post(
            now,
            std::make_unique<MissionPlayerCheckEvent>(missionPlayerArrived_, Path::GetBaseName(levelName_) + ".KAI"));
    }
    loadStatus_.store(StatusLoaded);
    GameRunner* runner = runnerView_.load();
    if (!runner) {
        return;
    }
    // Play starts with the level's pictures in place: the uploads the load queued run now, then
    // the picture uploads they queue in turn, each due once the system timer has moved on.
    for (int round = 0; round < SettleRounds && !realTimeQueue_.Empty(); ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        runner->PumpEvents();
    }
    runner->LevelReady(restart);
}

void Application::StartLevel()
{
    // Nothing draws the world while it is put back as it started.
    loadStatus_.store(StatusLoading);
    TellAiTime(false);
    TellAiMissionEnds();
    gameTimeQueue_.Flush();
    aiBinding_->FlushPending(nullptr);
    if (!level_) {
        throw KivError("No level to restart.");
    }
    level_->won = false;
    level_->ResetDoors();
    level_->ReloadObjectives();
    level_->ResetCountDown();
    if (!placementName_.empty()) {
        try {
            PlaceLevelObjects(*level_, placementName_);
            PlacePlayer(*level_);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(loadedLevelLock_);
            placedArrivals_.clear();
            throw;
        }
    }
    if (prefs_.sounds.cdTrack != 0) {
        PlayCdTrack(prefs_.sounds.cdTrack);
    }
    if (GameRunner* runner = runnerView_.load()) {
        runner->SetState(GameRunner::Loading);
    }
    HandOver(nullptr);
}

void Application::ClearWorld()
{
    if (AiBound()) {
        TellAiTime(false);
        TellAiMissionEnds();
    }
    gameTimeQueue_.Flush();
    if (AiBound()) {
        aiBinding_->FlushPending(nullptr);
    }
    ReleaseWorld();
}

void Application::ReleaseWorld()
{
    view_.reset();
    {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        loadedLevel_.reset();
        loadedArrivals_.clear();
        placedArrivals_.clear();
        ++worldGeneration_;
    }
    // The objects before the rooms that list them.
    registry_.Clear();
    if (level_) {
        if (Renderer* renderer = GetRenderer()) {
            level_->ReleaseTemplates(*renderer);
        }
        // The rooms' nets go with the level: not while the AI thread walks one.
        std::unique_lock<NavMutex> navHold;
        if (aiBinding_) {
            navHold = std::unique_lock<NavMutex>(aiBinding_->NavLock());
            // Queued deletions name nodes of these nets.
            aiBinding_->DropPending();
        }
        const std::lock_guard<WorldLock> hold(registry_.Lock());
        level_.reset();
    }
    levelArchiveView_.store(nullptr);
    objectFiles_.levelArchive = nullptr;
    levelArchive_.reset();
    forceJpg_.store(false);
    loadStatus_.store(StatusNoLevel);
}

void Application::MakeView()
{
    view_ = std::make_unique<View>(this, level_.get());
    view_->focal = static_cast<float>(prefs_.graphics.focal);
    view_->nearDistance = static_cast<float>(prefs_.graphics.nearPlane);
    view_->farDistance = static_cast<float>(prefs_.graphics.farPlane);
    view_->SetObject(registry_.Followed());
}

void Application::StartWorldTicks()
{
    registry_.StartPlay(GameTime());
    if (!loadedLine_.empty()) {
        ShowMessage(std::exchange(loadedLine_, {}), ElementMessageColour, -1);
    }
}

Archive* Application::Archives()
{
    Archive* level = levelArchiveView_.load();
    return level ? level : mainArchive_.get();
}

HudManager* Application::Hud()
{
    HudService* hud = hudView_.load();
    return hud ? hud->Manager() : nullptr;
}

ValueGetter Application::FindValue(const std::string& name)
{
    HudManager* hud = Hud();
    const HudValueFunc value = hud ? hud->Bindings().FindValue(name) : nullptr;
    if (!value)
        return {};
    return [this, value] { return value(*this, 0); };
}

std::unique_ptr<WorldDoor> Application::MakeDoor(const std::string& objectFile)
{
    return Door::FromFile(*this, objectFile);
}

void Application::SendToAi(AiMessagePtr message)
{
    aiOutbox_->Send(std::move(message));
}

void Application::ShowMessage(const std::string& text, const Color4& colour, std::int32_t timeMs)
{
    if (HudService* hud = hudView_.load()) {
        hud->AddMessage(text, colour, timeMs);
    }
}

void Application::OpenOverlay(const std::string& name)
{
    if (HudService* hud = hudView_.load()) {
        hud->OpenOverlay(name);
    }
}

void Application::OpenTopOverlay(const std::string& name)
{
    if (HudService* hud = hudView_.load()) {
        hud->OpenTopOverlay(name);
    }
}

void Application::EndLevel()
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->EndLevel();
    }
}

void Application::RestartLevel()
{
    realTimeQueue_.Post(SystemTime(), std::make_unique<RestartLevelMessage>(*this));
}

IniFile Application::OpenHudFile(const std::string& nameString)
{
    return IniFile(nameString, hudArchive_.get());
}

void Application::PumpEvents()
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PumpEvents();
    }
}

bool Application::LevelLoading() const
{
    // A level that is ready and waits for the player to begin is drawn.
    const GameRunner* runner = runnerView_.load();
    return runner && runner->GetState() == GameRunner::Loading && loadStatus_.load() != StatusLoaded;
}

Room* Application::GetRoom(std::int32_t index)
{
    return level_ ? level_->GetRoom(index) : nullptr;
}

void Application::PollInput(std::int32_t timeMs)
{
    if (input_) {
        input_->Poll(*this, timeMs);
    }
}

// ---- the sound seams ----

::Sound* Application::GetSound(const std::string& name)
{
    return GetSound(name, 1);
}

::Sound* Application::GetSound(const std::string& name, std::int32_t slots)
{
    // The loading thread starts after the sound system exists and ends before it goes.
    return sound_ ? sound_->GetSound(name, slots) : nullptr;
}

void Application::PlaySound(::Sound& sound, std::int32_t flags)
{
    PlaySound(&sound, flags);
}

std::int32_t Application::SoundLengthMs(::Sound* sound) const
{
    return sound ? sound->LengthMs() : 0;
}

void Application::ReleaseSound(::Sound& sound)
{
    ReleaseSound(&sound);
}

void Application::SetMasterVolume(std::int32_t volume)
{
    if (sound_) {
        sound_->SetMasterVolume(volume);
    }
}

void Application::SetCdVolume(std::int32_t volume)
{
    if (sound_) {
        sound_->SetCdVolume(volume);
    }
}

void Application::SetVoiceLimit(std::int32_t limit)
{
    if (sound_) {
        sound_->SetVoiceLimit(limit);
    }
}

void Application::PlayCdTrack(std::int32_t track)
{
    if (sound_) {
        sound_->PlayCdTrack(track, 0);
    }
}

void Application::PlaySound(::Sound* sound, std::int32_t flags)
{
    if (sound_ && sound) {
        sound->Play(flags);
    }
}

void Application::PlaySoundAt(::Sound* sound, const Vertex3& point, std::int32_t flags, float range)
{
    if (sound_ && sound) {
        sound->PlayAt(point, flags, range);
    }
}

void Application::PlaySoundOnObject(::Sound* sound, std::int32_t objectId, std::int32_t timeMs, std::int32_t flags,
                                    float range)
{
    if (sound_ && sound) {
        sound->PlayAtObject(objectId, timeMs, flags, range);
    }
}

void Application::StopSound(::Sound* sound)
{
    if (sound_ && sound) {
        sound->StopAll();
    }
}

std::int32_t Application::StartVoice(::Sound* sound, std::int32_t flags)
{
    if (!sound_ || !sound) {
        return 0;
    }
    // Game thread only, so the play is not posted and the voice it answers is the one that plays;
    // its sample handle names this play alone.
    const std::int32_t voice = sound->Play(flags);
    return voice < 0 ? 0 : sound->Owner().Voice(voice).sample;
}

void Application::StopVoice(::Sound* sound, std::int32_t voice)
{
    if (sound_ && sound) {
        sound->Owner().StopPlay(voice);
    }
}

void Application::ReleaseSound(::Sound* sound)
{
    if (sound_ && sound) {
        sound->Release();
    }
}

void Application::SetListener(const Vertex3& position, const Vertex3& facing, std::int32_t roomIndex,
                              std::int32_t timeMs)
{
    if (sound_) {
        sound_->UpdateListener(position, facing, roomIndex, timeMs);
    }
}

// ---- the objects ----

ActiveObject* Application::FindObject(std::int32_t objectId)
{
    // Only active objects enter the registry here.
    return static_cast<ActiveObject*>(registry_.FindObject(objectId));
}

ObjDesc* Application::LoadObjectFile(const std::string& name)
{
    return objectLoader_->LoadObjectFile(name);
}

RoomTemplate* Application::LoadRoomTemplate(const std::string& name)
{
    return objectLoader_->LoadRoomTemplate(name);
}

std::int32_t Application::AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object)
{
    return registry_.AddObject(room, std::move(object));
}

bool Application::RemoveObject(std::int32_t objectId)
{
    const WorldObject* object = registry_.FindObject(objectId);
    if (view_ && object && view_->GetObject() == object) {
        view_->SetObject(nullptr);
    }
    return registry_.RemoveObject(objectId);
}

std::int32_t Application::ViewRoom() const
{
    return view_ && view_->room ? view_->room->Index() : 0;
}

ActiveObject* Application::PlayerObject()
{
    return static_cast<ActiveObject*>(registry_.Player());
}

void Application::TakeOverPlayer(ActiveObject& object)
{
    missionPlayerArrived_.store(true);
    registry_.SetPlayer(&object);
    registry_.SetFollowed(&object);
    if (view_) {
        view_->SetObject(&object);
    }
    if (auto* troop = object.TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(&object) : nullptr) {
        troop->TakeOver(*carriedTroop_, GameTime());
    }
}

void Application::OpenMainScreen(const std::string& name)
{
    if (HudService* hud = hudView_.load()) {
        hud->OpenMainScreen(name);
    }
}

std::int32_t Application::GameTimeAt(std::int32_t systemMs)
{
    return window_ ? window_->GetTimeAt(systemMs) : GameTime();
}

CharacterEye Application::EyeOf(Troop& troop)
{
    const std::int32_t now = GameTime();
    CharacterEye eye;
    eye.orientation = troop.mover.TransformAt(now);
    eye.position = troop.GetPosition(now);
    eye.stanceOffset = troop.GetStanceOffset();
    eye.horizontalVelocity = Vertex2{troop.mover.velocity.x, troop.mover.velocity.y};
    eye.condition = troop.info.condition;
    eye.conditionTime = troop.info.animTime;
    eye.roomIndex = troop.RoomIndex();
    eye.object = &troop;
    return eye;
}

std::optional<CharacterEye> Application::PlayerEye()
{
    ActiveObject* player = PlayerObject();
    auto* troop = player && player->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(player) : nullptr;
    if (!troop) {
        return std::nullopt;
    }
    return EyeOf(*troop);
}

std::optional<CharacterEye> Application::FollowedTroopEye()
{
    // Troops may have gone since the index was set: an index past the list shows nothing.
    const std::vector<WorldObject*>& troops = registry_.Troops();
    const std::int32_t index = registry_.FollowedTroopIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= troops.size()) {
        return std::nullopt;
    }
    auto* troop = troops[static_cast<std::size_t>(index)]->TypeId() == BlockType::Troop
        ? dynamic_cast<Troop*>(troops[static_cast<std::size_t>(index)])
        : nullptr;
    return troop ? std::optional<CharacterEye>(EyeOf(*troop)) : std::nullopt;
}

Troop* Application::CharacterTroop(std::int32_t number)
{
    ActiveObject* player = PlayerObject();
    auto* troop = player && player->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(player) : nullptr;
    if (!troop || number == 0) {
        return troop;
    }
    WorldObject* other = registry_.FindTroop(troop->info.squad, troop->info.team, number);
    return other && other->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(other) : nullptr;
}

std::optional<HudCharacter> Application::Character(std::int32_t number)
{
    const Troop* troop = CharacterTroop(number);
    if (!troop) {
        return std::nullopt;
    }
    return HudCharacter{troop->info.Health(), troop->info.shields, troop->info.morale, troop->info.Name()};
}

void Application::SetCharacterName(std::int32_t number, const std::string& name)
{
    if (Troop* troop = CharacterTroop(number)) {
        troop->info.SetName(name);
    }
}

std::optional<std::int32_t> Application::PlayerWeaponState()
{
    Troop* troop = CharacterTroop(0);
    const WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr;
    return weapon ? std::optional<std::int32_t>(weapon->state) : std::nullopt;
}

std::optional<float> Application::PlayerAmmo()
{
    Troop* troop = CharacterTroop(0);
    const WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr;
    const float* amount = weapon ? troop->AmmoAmount(weapon->GetAmmoType()) : nullptr;
    return amount ? std::optional<float>(*amount) : std::nullopt;
}

std::optional<std::int32_t> Application::CountDownSeconds()
{
    return level_ && level_->HasCountDown() ? std::optional<std::int32_t>(level_->CountDownLeft()) : std::nullopt;
}

void Application::StartPlaying()
{
    assert(OnGameThread());
    GameRunner* runner = runnerView_.load();
    if (!runner) {
        return;
    }
    runner->Begin();
}

void Application::ResumePlaying()
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->ResumePlaying();
    }
}

void Application::LoadLevel(const std::string& name)
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->LoadLevel(name);
    }
}

void Application::KeepPlayerTroop()
{
    if (Troop* troop = CharacterTroop(0)) {
        carriedTroop_->CopyFrom(*troop);
        carriedTroop_->info.kills = 0.0f;
    }
}

void Application::ForgetKeptTroop()
{
    carriedTroop_->targetPoint.y = Troop::NothingCarried;
}

void Application::InstallDefaultPlayKeys()
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().InstallDefaultBindings();
    }
}

std::optional<HudSaveInfo> Application::SaveSlotInfo(std::int32_t number)
{
    SaveSlots* slots = Slots();
    if (!slots) {
        return std::nullopt;
    }
    // An empty slot shows what its record says ("--", "Empty"), and so does one of strings alone.
    const SaveInfo& info = slots->GetInfo(number);
    return HudSaveInfo{info.levelFile, info.levelName, info.description};
}

void Application::LoadSlot(std::int32_t number)
{
    SaveSlots* slots = Slots();
    if (!slots) {
        return;
    }
    // Made first: a level without a loading screen starts playing inside Load.
    loadedLine_ = FormatText("Loaded slot %d: %s", number, slots->GetInfo(number).description.c_str());
    if (!slots->Load(number)) {
        loadedLine_.clear();
    }
}

void Application::SaveSlot(std::int32_t number, const std::string& description)
{
    SaveSlots* slots = Slots();
    if (!slots || number < 0 || number > SaveSlots::MaxSlot) {
        return;
    }
    // A save that writes nothing leaves the slot as it was.
    SaveInfo& info = slots->GetInfo(number);
    std::string kept = std::exchange(info.description, description);
    if (!slots->Save(number)) {
        info.description = std::move(kept);
    }
}

void Application::DrawPlayerWeapon(View& view, Renderer& renderer)
{
    ActiveObject* player = PlayerObject();
    auto* troop = player && player->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(player) : nullptr;
    if (WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr) {
        weapon->DrawFirstPerson(view, renderer);
    }
}

RoomTemplate* Application::LoadSceneTemplate(const std::string& name)
{
    // Opened first, so a missing file is told apart from one that holds no room.
    objectFiles_.OpenRoomFile(name);
    try {
        return objectLoader_->LoadRoomTemplate(name);
    } catch (const KivError&) {
        return nullptr;
    }
}

void Application::DrawFollowedWeapon(View& view, Renderer& renderer)
{
    WorldObject* followed = view.GetObject();
    auto* troop = followed && followed->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(followed) : nullptr;
    // Lying down, the weapon is out of the eye's frame; a dead troop holds none.
    if (!troop || troop->info.stance == CharacterInfo::Prone || troop->Condition() == CharacterInfo::Dead) {
        return;
    }
    if (WeaponHandler* weapon = troop->CurrentWeapon()) {
        weapon->DrawFirstPerson(view, renderer);
    }
}

void Application::ObjectAdded(std::int32_t objectId, std::int32_t timeMs)
{
    if (addObjectHook_) {
        addObjectHook_(objectId, timeMs);
    }
}

void Application::FlushNavDeletions(AiSignal* done)
{
    aiBinding_->FlushPending(done);
}
