// Whole frames of play at 640 x 480, each renderer beside the other in the same run: the demo level
// as the game loads it (data/Demo.lev over the demo rooms, its doors, the objects of Demo.LOB), the
// troops of the demo mission (Demo.KAI with Roster1.ini: the player "lead", his squad of three and
// the office's three guards) spawned as the AI library's orders spawn them, and the game's
// preferences (data/Preferences.ini) with the frame limit off. As in the game, the main thread makes
// the windows and waits on their events while a game thread draws. A frame is a pass of the game
// loop: the clock moves on by the real time since the last frame, the due events of both queues run
// (the world tick and the sight pass among them), and the HUD manager draws data/hud/Player.hud,
// whose view windows draw the player's eye and the rear-view mirror through the rooms' portals with
// the rifle in front, then the bars, four message lines and marks, and the renderer presents it in
// its window (Direct3D through its window presenter, OpenGL by swapping buffers).
//
// Scenes, where the game's own walk from the start reaches: the hall from the start place, facing
// south at the squad; the corridor half way along, facing the office door with the squad behind;
// the office past its door by the medkit, facing the three guards, one of the squad by the door and
// two in the corridor. Left out: the AI library (its thread, and so the squad following and the
// guards turning and fighting), sound and input.
//
// Reported per scene and renderer: frames a second, the CPU time per frame of the whole process
// (all threads, llvmpipe's too) and the share of a core that is, with the Direct3D / OpenGL ratio of
// each; medians of the repetitions. Run on one core (taskset -c 0) and on two (taskset -c 0,1).
// Headless: the offscreen SDL driver unless the environment picks another; SDL_VIDEODRIVER=x11 with
// a DISPLAY shows the frames on an X server as the game does.
#include "DemoFolder.h"
#include "DemoLevelWorld.h"
#include "MissionSpawns.h"
#include "RatioReporter.h"

#include "tests/support/FakeHudHost.h"
#include "tests/support/HeadlessWindow.h"

#include "aibridge/AiSpawnEvent.h"
#include "core/IniFile.h"
#include "hud/HudBindings.h"
#include "hud/HudManager.h"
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
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
const std::string Data = KIV_DATA;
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

const std::vector<Scene>& Scenes()
{
    static const std::vector<Scene> scenes = {
        {"Hall", {1, {28, 15, 0}, 0}, {}},
        {"Corridor", {2, {51, 15, 0}, 90}, {{2, {46, 15, 0}, 90}, {2, {42, 15, 0}, 90}, {1, {37, 15, 0}, 90}}},
        {"Office", {3, {85, 22, 0}, 50}, {{3, {82, 17, 0}, 50}, {2, {78, 15, 0}, 90}, {2, {74, 15, 0}, 90}}},
    };
    return scenes;
}

// The game's preferences, played windowed with the frame limit off, through the renderer asked for.
void ReadPlayPreferences(Preferences& prefs, bool direct3D)
{
    prefs.Read(IniFile(Data + "/Preferences.ini", true));
    prefs.graphics.fullScreen = false;
    prefs.graphics.frameLimit = false;
    prefs.graphics.direct3D = direct3D;
}

// The game's window for the renderer, made on the main thread as the game makes it.
std::unique_ptr<SdlWindow> PlayWindow(bool direct3D)
{
    Preferences prefs;
    ReadPlayPreferences(prefs, direct3D);
    return MakeTestWindow(prefs.graphics, Width, Height);
}

void RunDue(EventQueue& queue, std::int32_t now)
{
    while (std::unique_ptr<Event> event = queue.PopDue(now))
        event->Execute();
}

// The game's world for one renderer: its window, renderer and textures, the demo level, the
// registry of its objects and the game clock. Object files come from the data folder, the rooms,
// models and textures from the demo folder (the working directory).
class PlayWorld final : public DemoLevelWorld, public ViewWindow {
public:
    PlayWorld(SdlWindow& window, bool direct3D) : DemoLevelWorld(Data)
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
        LoadLevel("Demo.lev", Data + "/Demo.lev", Data + "/Demo.LOB");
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

// The windows are the main thread's; the OpenGL game is made last, so its context is the game
// thread's current one.
struct Games {
    Games(SdlWindow& d3dWindow, SdlWindow& glWindow) : d3d(d3dWindow, true), gl(glWindow, false) { }
    Game d3d;
    Game gl;
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Per benchmark, each repetition's real and process CPU seconds per frame.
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

Tally& TheTally()
{
    static Tally tally;
    return tally;
}

// Tallied under key, "D3d/" or "Gl/" and the scene's name.
void PlayFrame(benchmark::State& state, Game* game, const Scene* scene, const std::string& key)
{
    game->Stage(*scene);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state)
        game->Frame();
    game->Finish();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cores"] = real > 0 ? cpu / real : 0.0;
    if (frames > 0)
        TheTally().runs[key].emplace_back(real / frames, cpu / frames);
}

int CoresGiven()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

void PrintTable()
{
    std::printf("\nWhole frames of play, %d x %d, on %d core(s); medians of the repetitions\n", Width, Height,
                CoresGiven());
    std::printf("%-9s %-9s %8s %13s %7s\n", "scene", "renderer", "fps", "CPU ms/frame", "cores");
    for (const Scene& scene : Scenes()) {
        const auto [d3dReal, d3dCpu] = TheTally().Medians(std::string("D3d/") + scene.name);
        const auto [glReal, glCpu] = TheTally().Medians(std::string("Gl/") + scene.name);
        for (const auto& [renderer, real, cpu] :
             {std::tuple{"Direct3D", d3dReal, d3dCpu}, std::tuple{"OpenGL", glReal, glCpu}}) {
            if (real > 0)
                std::printf("%-9s %-9s %8.1f %13.2f %6.0f%%\n", scene.name, renderer, 1.0 / real, cpu * 1000.0,
                            100.0 * cpu / real);
        }
        if (d3dReal > 0 && glReal > 0 && glCpu > 0)
            std::printf("%-9s Direct3D / OpenGL: fps %.2f, CPU per frame %.2f\n", scene.name, glReal / d3dReal,
                        d3dCpu / glCpu);
    }
}

// The game thread's work: the games made, every benchmark run, the table printed, the games gone
// (before the statics the HUD's text uses, the font library).
void RunBenchmarks(SdlWindow& d3dWindow, SdlWindow& glWindow)
{
    Games games(d3dWindow, glWindow);
    for (const Scene& scene : Scenes()) {
        for (const auto& [prefix, game] : {std::pair{"Gl/", &games.gl}, std::pair{"D3d/", &games.d3d}}) {
            const std::string key = prefix + std::string(scene.name);
            benchmark::RegisterBenchmark(key.c_str(), PlayFrame, game, &scene, key)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable();
}

} // namespace

// As in the game, the main thread makes the windows and waits on their events while a game thread
// draws: the window system's traffic falls on both threads as it does in play.
int main(int argc, char** argv)
{
    UseHeadlessVideo();
    InitializeInterleaved(argc, argv, 10, 0.5);
    if (!StartPlatform()) {
        std::fprintf(stderr, "no event layer\n");
        return 1;
    }
    const DemoFolder folder;
    const std::unique_ptr<SdlWindow> d3dWindow = PlayWindow(true);
    const std::unique_ptr<SdlWindow> glWindow = PlayWindow(false);
    std::atomic<bool> done{false};
    std::thread game([&] {
        NameThisThread("kiv-game");
        RunBenchmarks(*d3dWindow, *glWindow);
        done = true;
        PostWake();
    });
    while (!done.load()) {
        if (WaitEvent().kind == WindowEvent::Quit)
            break;
    }
    game.join();
    benchmark::Shutdown();
    return 0;
}
