// The Application as the world's WorldContext and the objects' GameWorld: the level's load, hand-over,
// restart and release, the player's arrival, the objects by id, the AI library's messages and the
// sound seams.
#include "app/Application.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiOutbox.h"
#include "aibridge/LevelNavigation.h"
#include "aibridge/RoomNetLock.h"
#include "aibridge/Roster.h"
#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/InputDevice.h"
#include "app/MissionPlayerCheckEvent.h"
#include "app/RestartLevelMessage.h"
#include "app/audio/Sound.h"
#include "app/audio/SoundSystem.h"
#include "core/Archive.h"
#include "core/BlockReader.h"
#include "core/Color4.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/TypeRegistry.h"
#include "hud/HudManager.h"
#include "objects/ActiveObject.h"
#include "objects/AddObjectEvent.h"
#include "objects/CharacterDesc.h"
#include "objects/CharacterInfo.h"
#include "objects/Door.h"
#include "objects/PlacedObjects.h"
#include "objects/Troop.h"
#include "render/KivCamera.h"
#include "render/Renderer.h"
#include "render/TexturePurgeEvent.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldDoor.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The player's character in the rosters; its troop stands this far below the start camera.
constexpr const char* PlayerName = "The Newcomer";
// Subtracted from the camera's z in SpawnPlayer: a camera at z 10 puts the troop at z 6.
constexpr float PlayerBelowCamera = 4.0f;
// The player's arrival: the player's troop, and the AI library is told of it.
constexpr std::int32_t PlayerFlags = 96;

} // namespace

// The message carries the current game time. ClearWorld and StartLevel send it with false before
// the mission's end is announced.
void Application::TellAiTime(bool running)
{
    SendToAi(MakeAiMessage<TimeToggleMessage>(GameTime(), running));
}

void Application::TellAiMissionEnds()
{
    SendToAi(MakeAiMessage<MissionEndMessage>(GameTime(), levelName_));
}

// The pending messages are pumped right after the speech is handed over; without a speech object
// nothing is spoken and nothing is pumped.
void Application::Speak(const std::string& text)
{
    if (!tts_) {
        return;
    }
    tts_->Speak(text);
    PumpMessages();
}

// The binding object can exist while its library is not open, so both are tested.
bool Application::AiBound() const
{
    return aiBinding_ && aiBinding_->IsOpen();
}

// Runs on the game thread or on a loader thread. The extension picks the reader; then the objects
// are placed, the navigation is built, the templates are uploaded, the player is queued and
// HandOver passes the level on. It answers 1 or throws: every standard exception on the way is
// reported through Fail and leaves as a KivError, with the status back at StatusNoLevel.
int Application::LoadLevel()
{
    const std::string name = levelName_;
    // Declared outside the try so that the handler can free a half-built level before it reports
    // the failure.
    std::unique_ptr<Level> level;
    try {
        if (level_ && OnGameThread()) {
            ClearWorld();
        }
        // Stored after ClearWorld, which ends by setting StatusNoLevel and would otherwise
        // overwrite it.
        loadStatus_.store(StatusLoading);
        const TypeRegistry& registry = TypeRegistry::Instance();
        const std::string extension = Path::GetExtension(name);
        // Stays empty for a single room file, which has no placement file; the empty name is what
        // skips PlaceLevelObjects below.
        std::string placement;
        if (extension == "kiv" || extension == "KIV") {
            InputFileStream file(name);
            BlockReader reader(file, registry);
            std::unique_ptr<GameObject> object = reader.ReadObject();
            auto* roomTemplate = dynamic_cast<RoomTemplate*>(object.get());
            // The cast alone would also accept a type derived from RoomTemplate, so the type id
            // must match exactly. A file that yields no object fails here too, since casting null
            // gives null.
            if (!roomTemplate || roomTemplate->TypeId() != RoomTemplate::BlockTypeId) {
                throw KivError(name + ": Not a room file.");
            }
            // Ownership passes from the GameObject pointer to a RoomTemplate one. Up to here a
            // throw frees the object through the first pointer, and from the next line on through
            // the second.
            object.release();
            std::unique_ptr<RoomTemplate> owned(roomTemplate);
            owned->fileName = name;
            owned->EnsureFloorRegions(prefs_.floorCos);
            owned->BuildTriangleTrees();
            level = std::make_unique<Level>(*this, std::move(owned), name);
        } else if (extension == "lev" || extension == "LEV") {
            InputFileStream file(name);
            level = Level::Load(file, *this, registry, name, name);
            // The placement file lies beside the level under the same name: town.LEV is placed
            // from town.LOB.
            placement = Path::ReplaceExtension(name, "LOB");
        } else if (extension == "3dh" || extension == "3DH") {
            // The world was cleared before (here, or by the runner before this loader started):
            // only an archive a failed load left stands, and it goes.
            levelArchiveView_.store(nullptr);
            // The shared view was emptied first, so no thread can pick up the old archive from it
            // while this assignment destroys that archive.
            levelArchive_ = std::make_unique<Archive>(name);
            levelArchive_->SetNext(mainArchive_.get());
            // Published only once the main archive is chained behind it, so whoever loads the
            // pointer gets a finished archive.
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
        // Kept for StartLevel, which reads the same file again to put the objects back.
        placementName_ = placement;
        // The navigation lock comes from the binding, so aiBinding_ must exist here even when its
        // library is not open.
        BuildLevelNavigation(*level, *this, aiBinding_->NavLock());
        if (Renderer* renderer = GetRenderer()) {
            level->UploadTemplates(*renderer);
        }
        // The level is passed along because level_ does not take it before InstallLevel runs.
        PlacePlayer(*level);
        HandOver(std::move(level));
        realTimeQueue_.Post(SystemTime(), std::make_unique<TexturePurgeEvent>());
        return 1;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        {
            // A load that fails halfway may have queued arrivals already. Left in the list, they
            // would join the next level's hand-over.
            const std::lock_guard<std::mutex> hold(loadedLevelLock_);
            placedArrivals_.clear();
        }
        level.reset();
        loadStatus_.store(StatusNoLevel);
        Fail(text);
        throw KivError(text);
    }
}

// Takes the level as a parameter because a load fills one that level_ does not hold yet, while a
// restart passes the one that is already there.
void Application::PlaceLevelObjects(Level& level, const std::string& placementName)
{
    InputFileStream stream(placementName);
    const IniFile placements(stream, "");
    level.PlaceObjects(placements, placementName, level.NumRooms());
}

// With the AI library bound and viewAlways off, no player is queued. InstallLevel tests the same
// condition and posts a check for the player's arrival instead, so the two tests must stay alike.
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
    // Queued behind the arrivals already in the list, so the player enters after them.
    placedArrivals_.push_back(std::move(arrival));
}

// Builds the player's troop at the start room's camera but does not add it to the world: the
// returned event does that when it is executed. It throws when there is no start room or when the
// type file describes no character.
std::unique_ptr<AddObjectEvent> Application::SpawnPlayer(Room* start)
{
    if (!start) {
        throw KivError("The level has no start room for the player.");
    }
    // Turned so that the troop's eye, which looks along its -y, sees what the camera sees.
    const KivCamera* camera = start->GetTemplate().camera.get();
    const Matrix34 view = camera ? camera->GetMatrix() : Matrix34();
    Matrix34 frame = view;
    // The position is taken out so that the two turns act on the orientation alone; the camera's
    // point, lowered, goes back in at the end.
    frame.SetTranslationColumn({0.0f, 0.0f, 0.0f});
    // A quarter turn about the frame's own x column, then a half turn about its z axis. The second
    // axis is read from the frame already turned, so the two steps cannot change places.
    frame.RotateAxis({frame.m[0], frame.m[4], frame.m[8]}, -Pi / 2.0f);
    frame.RotateAxis(frame.GetZAxis(), -Pi);
    frame.SetTranslationColumn(Vertex3{view.m[3], view.m[7], view.m[11] - PlayerBelowCamera});
    const std::int32_t now = GameTime();
    Mover mover;
    mover.room = start->Index();
    mover.SetTransform(frame, now);

    CharacterInfo info;
    info.SetName(PlayerName);
    // The roster's answer is used twice: an unlisted player gets the default type file, and the
    // troop is then built from its description alone, without the info.
    const bool listed = Roster::Load(installDir_, PlayerName, info);
    if (!listed) {
        info.typeFile = Roster::DefaultType;
    }
    // A null answer and a description of another kind both come out of the cast as null and end in
    // the throw below.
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

// Queues the object and leaves the rooms alone; it enters when InstallLevel executes the arrival.
// When CreateObject gives nothing, the object is skipped without an error. The list is locked
// because a loader thread may fill it while the game thread clears it.
void Application::PlaceObject(const std::string& objectFile, const Mover& placement, const KivAnchor* anchor,
                              std::int32_t targetId)
{
    std::unique_ptr<AddObjectEvent> arrival = CreateObject(*this, objectFile, placement, anchor, targetId);
    if (arrival) {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        placedArrivals_.push_back(std::move(arrival));
    }
}

// Brings a level and its queued arrivals to the game thread: directly when already there,
// otherwise parked in members that a posted call picks up. A null level means a restart.
void Application::HandOver(std::unique_ptr<Level> level)
{
    std::vector<std::unique_ptr<Event>> arrivals;
    {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        // The exchange leaves an empty list behind, so no arrival is handed over twice.
        arrivals = std::exchange(placedArrivals_, {});
    }
    if (OnGameThread()) {
        InstallLevel(std::move(level), std::move(arrivals));
        return;
    }
    std::int32_t world = 0;
    {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        // Parked in members and not in the posted call, so that ReleaseWorld can free them before
        // that call runs.
        loadedLevel_ = std::move(level);
        loadedArrivals_ = std::move(arrivals);
        // Remembers which world the load was for. If it was parked at generation 3 and
        // ReleaseWorld has since counted up to 4, the posted call sees the difference and returns.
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

// Must run on the game thread. It swaps in the level or clears the old run's objects, executes the
// arrivals, tells the AI library that the mission starts, and only then reports StatusLoaded and
// wakes the runner.
void Application::InstallLevel(std::unique_ptr<Level> level, std::vector<std::unique_ptr<Event>> arrivals)
{
    // Read before the level is moved into level_, which leaves this pointer null in either case.
    const bool restart = !level;
    if (level) {
        // Whoever holds the world lock must not see level_ change underneath.
        const std::lock_guard<WorldLock> hold(registry_.Lock());
        level_ = std::move(level);
    } else {
        // A restart: the objects of the run before go, here on the thread that draws them.
        registry_.Clear();
        // The object the view followed went with the registry's objects, so the view must drop its
        // pointer.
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
        // An arrival was made while loading; it gets the time of entry and its owner here. It is
        // executed directly and not posted, so that everyone stands in a room before SightTick and
        // the mission start below.
        arrival->time = now;
        arrival->owner = this;
        arrival->Execute();
    }
    arrivals.clear();
    registry_.SightTick(now);
    SendToAi(MakeAiMessage<MissionStartMessage>(now, levelName_));
    if (AiBound() && !prefs_.misc.viewAlways) {
        // TakeOverPlayer sets this flag, and the posted check holds a reference to it. Clearing it
        // first keeps a player from an earlier mission from counting as arrived.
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

// Puts the standing level back to its start without reading the level file again: rooms, templates
// and nets stay, while doors, objectives, countdown and the won flag are reset. The objects are
// queued anew from the placement file, and HandOver swaps them for the old ones.
void Application::StartLevel()
{
    // Nothing draws the world while it is put back as it started.
    loadStatus_.store(StatusLoading);
    TellAiTime(false);
    TellAiMissionEnds();
    // No event queued by the run that ends may carry over into the next one, whose objects are
    // different.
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
            // Arrivals queued before the failure must not join a later hand-over. The exception
            // goes on with its own type.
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
    // The null level makes InstallLevel keep level_ and clear the registry before the new arrivals
    // enter.
    HandOver(nullptr);
}

// The orderly end of a world. The AI library hears of it while the level still stands, and its
// pending node deletions are flushed before ReleaseWorld destroys the nets they refer to.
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

// Tears the world down from its users to what they use: view, parked load, objects, level,
// archive.
void Application::ReleaseWorld()
{
    // The view points at an object and a room, so it goes before both.
    view_.reset();
    {
        const std::lock_guard<std::mutex> hold(loadedLevelLock_);
        loadedLevel_.reset();
        loadedArrivals_.clear();
        placedArrivals_.clear();
        // Makes a hand-over already posted to the game thread void; see HandOver.
        ++worldGeneration_;
    }
    // The objects before the rooms that list them.
    registry_.Clear();
    if (level_) {
        if (Renderer* renderer = GetRenderer()) {
            level_->ReleaseTemplates(*renderer);
        }
        // The rooms' nets go with the level: not while the AI thread walks one.
        RoomNetLock nets(NavLock());
        if (aiBinding_) {
            // Queued deletions name nodes of these nets.
            aiBinding_->DropPending();
        }
        nets.Enter(*this);
        level_.reset();
    }
    // The atomic view and the object loader's pointer are plain pointers to the archive, so both
    // are cleared before it is destroyed.
    levelArchiveView_.store(nullptr);
    objectFiles_.levelArchive = nullptr;
    levelArchive_.reset();
    forceJpg_.store(false);
    loadStatus_.store(StatusNoLevel);
}

void Application::StartWorldTicks()
{
    registry_.StartPlay(GameTime());
    if (!loadedLine_.empty()) {
        // The exchange empties the stored line, so it is shown once.
        ShowMessage(std::exchange(loadedLine_, {}), ElementMessageColour, -1);
    }
}

// The getter reads the value anew each time it is called, through this Application, which must
// outlive it. Without a HUD or for an unknown name it is empty, so callers must test it first.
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

// The outbox stays owned here; the pointer is null while there is none.
AiMessageSink* Application::AiMessages()
{
    return aiOutbox_.get();
}

void Application::ShowMessage(const std::string& text, const Color4& colour, std::int32_t timeMs)
{
    // The pointer is loaded once, so the test and the call use the same value. Without a HUD the
    // message is dropped.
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

// Queued and not carried out on the spot, because a restart clears the objects and the caller may
// be one of them. It goes on the system time queue, which StartLevel does not flush.
void Application::RestartLevel()
{
    realTimeQueue_.Post(SystemTime(), std::make_unique<RestartLevelMessage>(*this));
}

void Application::PumpEvents()
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PumpEvents();
    }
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

::Sound* Application::GetSound(const std::string& name)
{
    return GetSound(name, 1);
}

std::int32_t Application::SoundLengthMs(::Sound* sound) const
{
    return sound ? sound->LengthMs() : 0;
}

void Application::PlayCdTrack(std::int32_t track)
{
    if (sound_) {
        sound_->PlayCdTrack(track, 0);
    }
}

void Application::PlaySound(::Sound* sound, std::int32_t flags)
{
    // The sound system is tested although only the sound is used: a sound plays only while the
    // system exists. The other sound calls keep the same rule.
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

// Zero means that no voice plays. If Play answers -1 the result is 0; if it answers 3, the result
// is the sample handle of voice 3.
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

// The view lets go of the object before the registry removes it. An id that finds nothing leaves
// the view alone.
bool Application::RemoveObject(std::int32_t objectId)
{
    const WorldObject* object = registry_.FindObject(objectId);
    if (view_ && object && view_->GetObject() == object) {
        view_->SetObject(nullptr);
    }
    return registry_.RemoveObject(objectId);
}

// Zero also stands for no view and for a view without a room.
std::int32_t Application::ViewRoom() const
{
    return view_ && view_->room ? view_->room->Index() : 0;
}

ActiveObject* Application::PlayerObject()
{
    return static_cast<ActiveObject*>(registry_.Player());
}

// Makes the object the registry's player and followed object and points the view at it. A troop
// also takes over from carriedTroop_, which must exist by then.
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

// Without a window there is no conversion, and the current game time is given whatever moment was
// asked for.
std::int32_t Application::GameTimeAt(std::int32_t systemMs)
{
    return window_ ? window_->GetTimeAt(systemMs) : GameTime();
}

void Application::ObjectAdded(std::int32_t objectId, std::int32_t timeMs)
{
    if (addObjectHook_) {
        addObjectHook_(objectId, timeMs);
    }
}

// The signal is passed on for the caller that waits on the flush; the flushes in StartLevel and
// ClearWorld pass null.
void Application::FlushNavDeletions(AiSignal* done)
{
    aiBinding_->FlushPending(done);
}
