#pragma once
// The game's play for the benchmarks, free of GoogleTest: the demo level as the game loads it
// (data/Demo.lev over the demo rooms, its doors, the objects of Demo.LOB) with its navigation nets,
// a mission's troops spawned as the AI library's orders spawn them (their places snapped to the
// nets as the library snaps them), the game's preferences (data/Preferences.ini) with the frame limit
// off, and a frame of play: the clock moved on by the real time since the last frame, the due events
// of both queues (the world tick and the sight pass among them), the HUD manager drawing
// data/hud/Player.hud (the player's eye and the rear-view mirror through the rooms' portals, the
// rifle, bars, four message lines) and the renderer presenting it in its window. Left out: the AI
// library (its thread, and so troops following and fighting), sound and input.
#include "DemoLevelWorld.h"
#include "MissionSpawns.h"
#include "RatioReporter.h"

#include "tests/support/FakeHudHost.h"
#include "tests/support/HeadlessWindow.h"

#include "aibridge/AiSpawnEvent.h"
#include "aibridge/LevelNavigation.h"
#include "aibridge/NavNet.h"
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

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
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

// Places the game's own walk from the start reaches: the start in the hall, the corridor facing the
// office door with the squad behind, the office past the door by the medkit facing the guards.
inline const std::vector<Scene>& Scenes()
{
    static const std::vector<Scene> scenes = {
        {"Hall", {1, {28, 15, 0}, 0}, {}},
        {"Corridor", {2, {51, 15, 0}, 90}, {{2, {46, 15, 0}, 90}, {2, {42, 15, 0}, 90}, {1, {37, 15, 0}, 90}}},
        {"Office", {3, {85, 22, 0}, 50}, {{3, {82, 17, 0}, 50}, {2, {78, 15, 0}, 90}, {2, {74, 15, 0}, 90}}},
    };
    return scenes;
}

// The game's preferences, played windowed through the renderer asked for, the frame limit off unless
// asked for.
inline void ReadPlayPreferences(Preferences& prefs, bool direct3D, bool frameLimit = false)
{
    prefs.Read(IniFile(Data + "/Preferences.ini", true));
    prefs.graphics.fullScreen = false;
    prefs.graphics.frameLimit = frameLimit;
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
class PlayWorld final : public DemoLevelWorld, public ViewWindow {
public:
    PlayWorld(SdlWindow& window, bool direct3D, bool frameLimit = false) : DemoLevelWorld(Data)
    {
        ReadPlayPreferences(app.prefs, direct3D, frameLimit);
        app.installDir = Data;
        if (direct3D)
            renderer = std::make_unique<D3dRenderer>(window, app, &app.prefs);
        else
            renderer = std::make_unique<GlRenderer>(window, app);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
        textures = std::make_unique<TextureManager>(*renderer);
        app.textures = textures.get();
        LoadLevel("Demo.lev", Data + "/Demo.lev", Data + "/Demo.LOB");
        level->UploadTemplates(*renderer);
        BuildLevelNavigation(*level, app, navMutex_);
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
    void StartMission(const std::string& missionFile)
    {
        // The places the mission's reading made nodes of, by room.
        std::map<std::int32_t, std::vector<Vertex3>> madeNodes;
        for (AiSpawnEvent::Order& order : MissionSpawns(IniFile(missionFile, true))) {
            const std::int32_t room = order.placement.room;
            order.placement.SetTranslation(SnappedToNet(room, order.placement.Translation(), madeNodes[room]));
            app.gameTime.Post(now, std::make_unique<AiSpawnEvent>(*this, std::move(order)));
        }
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

    // GameWorld: the HUD's screens.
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

    // Every troop gone, then the mission's troops arrive again.
    void Respawn(const std::string& missionFile)
    {
        {
            const std::scoped_lock hold(GetWorldLock());
            objects.Clear();
        }
        placed_.clear();
        StartMission(missionFile);
    }

private:
    // Where the AI library puts a troop: on the room's nearest node within a 5-foot box about the
    // place (plain nodes before portal ones), else at the place itself, which becomes a node. The
    // library deletes such nodes only after the whole mission is read, so later places near one
    // snap to it: a crowd spreads over the nodes its own places made, as in the game.
    Vertex3 SnappedToNet(std::int32_t roomIndex, const Vertex3& at, std::vector<Vertex3>& madeNodes) const
    {
        const Room* room = level->GetRoom(roomIndex);
        if (!room)
            return at;
        const NavNet& net = room->GetNavNet();
        const Vertex3* best = nullptr;
        float nearest = 0.0f;
        const auto consider = [&](const Vertex3& node) {
            const Vertex3 d = node - at;
            if (std::fabs(d.x) > 2.5f || std::fabs(d.y) > 2.5f || std::fabs(d.z) > 2.5f)
                return;
            if (!best || d.LengthSquared() < nearest) {
                best = &node;
                nearest = d.LengthSquared();
            }
        };
        // The made nodes follow the net's plain ones.
        for (const auto& node : net.nodes)
            consider(node->position);
        for (const Vertex3& node : madeNodes)
            consider(node);
        if (!best) {
            for (const auto& node : net.portalNodes)
                consider(node->position);
        }
        if (best)
            return *best;
        madeNodes.push_back(at);
        return at;
    }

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
    NavMutex navMutex_;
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
    // The troops of the mission file (the AI library's Demo.KAI format); with frameLimit, frames are
    // shown at most at the display's rate, as the game's default preferences show them.
    Game(SdlWindow& window, bool direct3D, const std::string& missionFile = Data + "/Demo.KAI", bool frameLimit = false)
        : world_(window, direct3D, frameLimit), host_(world_)
    {
        world_.app.hud = &manager_;
        world_.StartMission(missionFile);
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

    // Another mission's troops in place of these; the first frames as Stage's.
    void Respawn(const std::string& missionFile)
    {
        world_.Respawn(missionFile);
        host_.FollowPlayer();
        for (int i = 0; i < 3; ++i)
            Frame();
        Finish();
    }

    HudManager& Manager() { return manager_; }
    PlayHost& Host() { return host_; }
    PlayWorld& World() { return world_; }

    void Frame()
    {
        const auto wall = std::chrono::steady_clock::now();
        timeMs_ += std::min(std::chrono::duration<double, std::milli>(wall - clock_).count(), LongestStepMs);
        clock_ = wall;
        world_.Advance(static_cast<std::int32_t>(timeMs_));
        manager_.Draw(*world_.renderer);
    }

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

inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Tally {
    std::map<std::string, std::vector<std::pair<double, double>>> runs;

    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::ranges::sort(values);
        const std::size_t n = values.size();
        return n % 2 != 0 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }
    // The medians of real and CPU seconds per frame.
    std::pair<double, double> Medians(const std::string& name) const
    {
        const auto found = runs.find(name);
        if (found == runs.end())
            return {0.0, 0.0};
        std::vector<double> real;
        std::vector<double> cpu;
        for (const auto& [r, c] : found->second) {
            real.push_back(r);
            cpu.push_back(c);
        }
        return {Median(real), Median(cpu)};
    }
};

inline Tally& TheTally()
{
    static Tally tally;
    return tally;
}

// frame() for each iteration of the run, then finish(); the run's real and process CPU seconds per
// frame tallied under key, with its frames a second and the cores it kept busy as counters.
template <class Frame, class Finish>
void TimeFrames(benchmark::State& state, const std::string& key, Frame frame, Finish finish)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state)
        frame();
    finish();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cores"] = real > 0 ? cpu / real : 0.0;
    if (frames > 0)
        TheTally().runs[key].emplace_back(real / frames, cpu / frames);
}

// As in the game, work runs on a game thread while the calling (main) thread, which made the
// windows, waits on their events.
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

// Frames of play: timed in real time, their CPU the whole process's (the renderer's threads too).
inline void AsPlayFrames(benchmark::internal::Benchmark* frames)
{
    frames->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

// Runs the registered benchmarks, then prints the table the tallies make.
inline void RunAndPrint(void (*printTable)())
{
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable();
}

// A benchmark of play's start: headless video unless the environment picks a driver, every
// benchmark repeated and interleaved, and the event layer the windows need; false, said on the
// standard error, without one.
inline bool StartPlayBenchmarks(int argc, char** argv, int repetitions, double minTime)
{
    UseHeadlessVideo();
    InitializeInterleaved(argc, argv, repetitions, minTime);
    if (StartPlatform())
        return true;
    std::fprintf(stderr, "no event layer\n");
    return false;
}

inline int CoresGiven()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}
