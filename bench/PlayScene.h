#pragma once
// The game's world in play for the frame benchmarks: the demo level as the game loads it
// (data/Demo.lev over the demo rooms, its doors, the objects of Demo.LOB), the troops of the demo
// mission (Demo.KAI with Roster1.ini) spawned as the AI library's orders spawn them, the game's
// preferences (data/Preferences.ini) with the frame limit off, and the HUD manager with the player's
// screens over it. A frame is a pass of the game loop: the clock moves on by the real time since
// the last frame, the due events of both queues run, and the HUD manager draws the main screen.
// Scenes are places the game's own walk from the start reaches. Left out: the AI library, sound
// and input. Needs KIV_DATA and a working directory holding the demo rooms (DemoFolder).
#include "tests/support/FakeHudHost.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/LoaderWorld.h"

#include "aibridge/AiSpawnEvent.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "hud/HudBindings.h"
#include "hud/HudManager.h"
#include "objects/Door.h"
#include "objects/RoomChangeEvent.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "platform/EventPump.h"
#include "platform/ThreadName.h"
#include "render/TextureManager.h"
#include "render/direct3d/D3dRenderer.h"
#include "render/opengl/GlRenderer.h"
#include "world/Level.h"
#include "world/ObjectRegistry.h"
#include "world/Room.h"
#include "world/View.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

constexpr int Width = 640;
constexpr int Height = 480;
inline const std::string Data = KIV_DATA;
// The AI library's spawn flags: the player's troop, and every other troop.
constexpr std::int32_t SpawnAsPlayer = 64;
constexpr std::int32_t SpawnAsNpc = 16;
// A frame after a pause (another benchmark ran) moves the clock on by this much at most.
constexpr double LongestStepMs = 100.0;

// Where a troop stands: room, point, heading in degrees (0 faces south, 90 east).
struct Spot {
    std::int32_t room;
    Vertex3 at;
    float heading;
};

// A scene: where the player stands, and where his squad does (none: where the mission put them).
struct Scene {
    const char* name;
    Spot player;
    std::vector<Spot> squad;
};

inline const std::vector<Scene>& Scenes()
{
    static const std::vector<Scene> scenes = {
        {"Hall", {1, {28, 15, 0}, 0}, {}},
        {"Corridor", {2, {51, 15, 0}, 90}, {{2, {46, 15, 0}, 90}, {2, {42, 15, 0}, 90}, {1, {37, 15, 0}, 90}}},
        {"Office", {3, {85, 22, 0}, 50}, {{3, {82, 17, 0}, 50}, {2, {78, 15, 0}, 90}, {2, {74, 15, 0}, 90}}},
    };
    return scenes;
}

inline std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

// The spawn orders the AI library gives for the mission's troops, those that come later included.
inline std::vector<AiSpawnEvent::Order> MissionSpawns(const IniFile& mission)
{
    std::vector<AiSpawnEvent::Order> orders;
    const std::string name = mission.GetString("CurrentMission", "THISMISSION");
    for (const std::string& team : SplitList(mission.GetString("CurrentMission", "TEAMS"))) {
        const std::string teamSection = mission.GetString(name, team);
        for (const char* list : {"STARTNPCS", "REINFORCEMENTS"}) {
            for (const std::string& npc : SplitList(mission.GetString(teamSection, list))) {
                std::string location = mission.GetString(npc, "LOCATION");
                std::ranges::replace(location, ',', ' ');
                Vertex3 at;
                std::istringstream(location) >> at.x >> at.y >> at.z;
                AiSpawnEvent::Order order;
                order.placement.room = mission.GetInt(npc, "ROOM", 1);
                order.placement.SetTranslation(at);
                order.rosterName = mission.GetString(npc, "CALLSIGN");
                order.insertionFlags = mission.GetInt(npc, "CONTROL", 1) == 0 ? SpawnAsPlayer : SpawnAsNpc;
                order.team = mission.GetInt(npc, "TEAMID", -1);
                order.squad = mission.GetInt(npc, "SQUADID", -1);
                order.aiId = static_cast<std::int32_t>(orders.size()) + 1;
                order.controlValue = mission.GetInt(npc, "TARGETID", 0);
                orders.push_back(std::move(order));
            }
        }
    }
    return orders;
}

// The game's preferences, played windowed with the frame limit off, through the renderer asked for.
inline void ReadPlayPreferences(Preferences& prefs, bool direct3D)
{
    prefs.Read(IniFile(Data + "/Preferences.ini", true));
    prefs.graphics.fullScreen = false;
    prefs.graphics.frameLimit = false;
    prefs.graphics.direct3D = direct3D;
}

// The game's window for the renderer, made on the main thread as the game makes it.
inline std::unique_ptr<SdlWindow> PlayWindow(bool direct3D)
{
    Preferences prefs;
    ReadPlayPreferences(prefs, direct3D);
    return MakeTestWindow(prefs.graphics, Width, Height);
}

inline void RunDue(EventQueue& queue, std::int32_t now)
{
    while (std::unique_ptr<Event> event = queue.PopDue(now))
        event->Execute();
}

// The game's world for one renderer: its window, renderer and textures, the demo level, the
// registry of its objects and the game clock. Object files come from the data folder, the rooms,
// models and textures from the demo folder (the working directory).
class PlayWorld final : public LoaderWorld, public ViewWindow {
public:
    PlayWorld(SdlWindow& window, bool direct3D)
    {
        ReadPlayPreferences(app.prefs, direct3D);
        app.installDir = Data;
        if (direct3D)
            renderer = std::make_unique<D3dRenderer>(window, app, &app.prefs);
        else
            renderer = std::make_unique<GlRenderer>(window, app);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
        textures = std::make_unique<TextureManager>(*renderer);
        app.textures = textures.get();
        files.folders = {".", Data};

        InputFileStream description(Data + "/Demo.lev");
        level = Level::Load(description, *this, registry, "Demo.lev", Data + "/Demo.lev");
        const IniFile placements(Data + "/Demo.LOB", true);
        level->PlaceObjects(placements, "Demo.LOB", level->NumRooms());
        level->UploadTemplates(*renderer);
        RunDue(app.realTime, now + 1);
    }
    ~PlayWorld() override
    {
        app.gameTime.Flush();
        app.realTime.Flush();
        objects.Clear();
        level->ReleaseTemplates(*renderer);
        loader.ReleaseRoomResources(*renderer);
        RunDue(app.realTime, now + 1);
        level.reset();
        app.textures = nullptr;
        app.renderer = nullptr;
    }
    PlayWorld(const PlayWorld&) = delete;
    PlayWorld& operator=(const PlayWorld&) = delete;

    // The mission's troops arrive and play starts; the player's troop opens its screens.
    void StartMission()
    {
        for (AiSpawnEvent::Order& order : MissionSpawns(IniFile(Data + "/Demo.KAI", true)))
            app.gameTime.Post(now, std::make_unique<AiSpawnEvent>(*this, std::move(order)));
        // The spawns post the arrivals.
        RunDue(app.gameTime, now + 1);
        RunDue(app.gameTime, now + 1);
        objects.StartPlay(now);
        for (WorldObject* object : objects.Troops()) {
            if (auto* troop = dynamic_cast<Troop*>(object))
                placed_.emplace_back(troop, troop->mover);
        }
    }

    Troop* PlayerTroop() const { return dynamic_cast<Troop*>(objects.Player()); }

    // Everybody back where the mission placed them, then the player and his squad where the scene
    // puts them.
    void Stage(const Scene& scene)
    {
        const std::scoped_lock hold(GetWorldLock());
        for (const auto& [troop, mover] : placed_)
            Place(*troop, mover.room, mover.Translation(), mover.GetHeading());
        Troop* player = PlayerTroop();
        Place(*player, scene.player.room, scene.player.at, scene.player.heading * Pi / 180.0f);
        auto spot = scene.squad.begin();
        for (const auto& [troop, mover] : placed_) {
            if (spot == scene.squad.end())
                break;
            if (troop == player || troop->info.squad != player->info.squad || troop->info.team != player->info.team)
                continue;
            Place(*troop, spot->room, spot->at, spot->heading * Pi / 180.0f);
            ++spot;
        }
    }

    // One pass of the game loop at the clock's time: the due events of both queues.
    void Advance(std::int32_t time)
    {
        now = time;
        app.systemTime = time;
        renderer->frameTime = time;
        RunDue(app.realTime, time);
        RunDue(app.gameTime, time);
    }

    // GameWorld
    std::int32_t GameTime() const override { return now; }
    const WorldObject* Player() const override { return objects.Player(); }
    ActiveObject* FindObject(std::int32_t id) override
    {
        WorldObject* found = objects.FindObject(id);
        return found ? found->AsActiveObject() : nullptr;
    }
    Room* GetRoom(std::int32_t index) override { return level ? level->GetRoom(index) : nullptr; }
    Level* CurrentLevel() override { return level.get(); }
    std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override
    {
        return Door::FromFile(*this, objectFile);
    }
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) override
    {
        return objects.AddObject(room, std::move(object));
    }
    bool RemoveObject(std::int32_t id) override { return objects.RemoveObject(id); }
    std::int32_t ViewRoom() const override
    {
        const WorldObject* player = objects.Player();
        return player ? player->RoomIndex() : 0;
    }
    ActiveObject* PlayerObject() override
    {
        WorldObject* player = objects.Player();
        return player ? player->AsActiveObject() : nullptr;
    }
    void TakeOverPlayer(ActiveObject& object) override
    {
        objects.SetPlayer(&object);
        objects.SetFollowed(&object);
    }
    void OpenMainScreen(const std::string& name) override
    {
        if (app.hud)
            app.hud->OpenMainScreen(name);
    }
    void OpenOverlay(const std::string& name) override
    {
        if (app.hud)
            app.hud->OpenOverlay(name);
    }

    // ViewWindow
    Renderer* GetRenderer() override { return renderer.get(); }

    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<Level> level;
    ObjectRegistry objects{*this};
    std::int32_t now = 0;

private:
    void Place(Troop& troop, std::int32_t room, const Vertex3& at, float heading)
    {
        Room* left = GetRoom(troop.RoomIndex());
        Room* entered = GetRoom(room);
        if (left != entered)
            MoveToRoom(*this, troop, *left, *entered, {0, 0, 0}, now);
        troop.mover.SetTranslation(at);
        troop.mover.SetHeading(heading);
        troop.mover.startTime = now;
        troop.mover.velocity = {};
        troop.mover.input = {};
        troop.collisionCache.Reset();
    }

    // Every troop as it arrived.
    std::vector<std::pair<Troop*, Mover>> placed_;
};

// The HUD's host in play: the world's clock, rooms and player, the view the game makes from the
// level and its lens preferences, the rifle in front of the eye. The pointer draws nothing in mouse
// look, play's mode.
class PlayHost final : public FakeHudHost {
public:
    explicit PlayHost(PlayWorld& world) : world_(world), view_(&world, world.level.get())
    {
        const GraphicsPreferences& graphics = world.app.prefs.graphics;
        view_.focal = static_cast<float>(graphics.focal);
        view_.nearDistance = static_cast<float>(graphics.nearPlane);
        view_.farDistance = static_cast<float>(graphics.farPlane);
        std::ostringstream text;
        text << std::ifstream(Data + "/hud/Player.hud").rdbuf();
        files["Player.hud"] = text.str();
    }

    // The HUD's figures of the player's troop, and the view following it.
    void FollowPlayer()
    {
        Troop& troop = *world_.PlayerTroop();
        view_.SetObject(&troop);
        characters[0] = {troop.info.Health(), troop.info.shields, troop.info.morale, troop.info.Name()};
        if (WeaponHandler* weapon = troop.CurrentWeapon()) {
            weaponState = weapon->state;
            if (const float* amount = troop.AmmoAmount(weapon->GetAmmoType()))
                ammo = *amount;
        }
    }

    AppContext& App() override { return world_.app; }
    std::int32_t GameTime() const override { return world_.now; }
    const View* MainView() const override { return &view_; }
    Room* GetRoom(std::int32_t index) override { return world_.GetRoom(index); }
    std::optional<CharacterEye> PlayerEye() override
    {
        Troop* troop = world_.PlayerTroop();
        if (!troop)
            return std::nullopt;
        const std::int32_t now = world_.now;
        CharacterEye eye;
        eye.orientation = troop->mover.TransformAt(now);
        eye.position = troop->GetPosition(now);
        eye.stanceOffset = troop->GetStanceOffset();
        eye.horizontalVelocity = Vertex2{troop->mover.velocity.x, troop->mover.velocity.y};
        eye.condition = troop->info.condition;
        eye.conditionTime = troop->info.animTime;
        eye.roomIndex = troop->RoomIndex();
        eye.object = troop;
        return eye;
    }
    void DrawFollowedWeapon(View& view, Renderer& renderer) override
    {
        auto* troop = dynamic_cast<Troop*>(view.GetObject());
        if (WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr)
            weapon->DrawFirstPerson(view, renderer);
    }
    void DrawPointer(Renderer&) override { }

private:
    PlayWorld& world_;
    View view_;
};

// One renderer's game: the world, the HUD's host and the HUD manager with the player's screens.
class Game {
public:
    Game(SdlWindow& window, bool direct3D) : world_(window, direct3D), host_(world_)
    {
        world_.app.hud = &manager_;
        world_.StartMission();
        host_.FollowPlayer();
        // Lines as play shows them when the squad reports.
        for (const char* line : {"Welcome to the demo level.", "  Alpha says", "In position.", "  Bravo says"})
            manager_.AddMessage(line, Color4(1, 1, 1, 1), 1 << 30);
        clock_ = std::chrono::steady_clock::now();
    }
    ~Game() { world_.app.hud = nullptr; }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    void Stage(const Scene& scene)
    {
        world_.Stage(scene);
        // The first frames draw the text bitmaps and relight the troops moved.
        for (int i = 0; i < 3; ++i)
            Frame();
        Finish();
    }

    void Frame()
    {
        const auto wall = std::chrono::steady_clock::now();
        timeMs_ += std::min(std::chrono::duration<double, std::milli>(wall - clock_).count(), LongestStepMs);
        clock_ = wall;
        world_.Advance(static_cast<std::int32_t>(timeMs_));
        manager_.Draw(*world_.renderer);
    }

    HudManager& Manager() { return manager_; }
    PlayHost& Host() { return host_; }
    PlayWorld& World() { return world_; }

    // The library's queued frames drawn, so that they do not fall on the next benchmark.
    void Finish()
    {
        if (!world_.app.prefs.graphics.direct3D)
            glFinish();
    }

private:
    PlayWorld world_;
    PlayHost host_;
    HudManager manager_{host_, "", "", StandardHudCreators(), HudBindings()};
    std::chrono::steady_clock::time_point clock_;
    double timeMs_ = 0.0;
};

// As in the game, the main thread waits on the windows' events while a game thread ("kiv-game")
// does the work: the window system's traffic falls on both threads as it does in play.
inline void RunOnGameThread(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread game([&] {
        NameThisThread("kiv-game");
        work();
        done = true;
        PostWake();
    });
    while (!done.load()) {
        if (WaitEvent().kind == WindowEvent::Quit)
            break;
    }
    game.join();
}
