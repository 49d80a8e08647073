// The world tick on the game's own objects and registry: demo soldiers (the data folder's
// soldier.kof with the demo models, loaded as the game loads them) ticked by the ObjectRegistry.
// Every troop walks under a move order; every CycleTicks ticks they go back to where they started
// and get their orders again, so each run averages whole cycles of walking, bumping into one
// another and stopping. Times are the calling thread's CPU time, which other programs on the same
// cores do not stretch.
//
// Cases: 1,000 troops over five copies of the demo level (LevelCopiesCrowd.h: the rooms, doors and
// objects as the game loads them, the troops where the game places a mission's NPCs, each ordered
// to another troop's spot of its room); and, in rooms of a level built in code, each a floor 120
// feet square inside four walls, 200 and 1,000 troops spread over eight rooms and 250, 500 and
// 1,000 all in one room. In one room the crowd keeps its density (troops 3 feet apart in rows from
// a corner, each ordered to a point within the rows the crowd fills), so the growth from 250 to
// 1,000 troops is what the room's object count adds to each troop's share: an exponent of 1.0 is
// linear, 2.0 is every troop asking every other. Reported per tick in ms, as a share of the 40 ms
// tick it stands for, and as that exponent.
//
// bench_world_tick --write-crowd-mission=DIR writes the crowd's level and mission into DIR (a copy
// of the game's run folder), for playing the same crowd in the game: kiv Crowd.lev.
#include "DemoFolder.h"
#include "DemoLevelWorld.h"
#include "GeneratedRoom.h"
#include "LevelCopiesCrowd.h"
#include "RatioReporter.h"

#include "core/EventQueue.h"
#include "core/KivRand.h"
#include "objects/CharacterDesc.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/RoomChangeEvent.h"
#include "objects/Troop.h"
#include "render/KivCamera.h"
#include "world/DrawableList.h"
#include "world/Level.h"
#include "world/Light.h"
#include "world/ObjectRegistry.h"
#include "world/ResourceList.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/SightTickEvent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t StepMs = ObjectRegistry::TickStepMs;
constexpr int CycleTicks = 100;
constexpr float RoomSide = 120.0f;
constexpr float Spacing = 3.0f;
// The rows start this far in from the walls.
constexpr float Margin = 4.0f;
constexpr int SpreadRooms = 8;
// The crowd on the demo's rooms.
constexpr int CrowdTroops = 1000;
constexpr int CrowdCopies = 5;
// The troops that arrived on a node beside others push them aside before the cycles start.
constexpr int CrowdSettleTicks = 50;
// Walking.
constexpr std::int32_t Gait = 2;

// A floor RoomSide square at z = 0 inside four walls 10 high.
std::unique_ptr<RoomTemplate> WalledFloor()
{
    const float s = RoomSide;
    const float h = 10.0f;
    std::vector<RoomQuad> quads = {
        {{{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}}}, {{{0, 0, 0}, {0, 0, h}, {s, 0, h}, {s, 0, 0}}},
        {{{s, 0, 0}, {s, 0, h}, {s, s, h}, {s, s, 0}}}, {{{s, s, 0}, {s, s, h}, {0, s, h}, {0, s, 0}}},
        {{{0, s, 0}, {0, s, h}, {0, 0, h}, {0, 0, 0}}},
    };
    auto objects = std::make_unique<DrawableList>();
    objects->Append(MeshOfQuads(quads));
    return std::make_unique<RoomTemplate>(
        std::move(objects), std::make_unique<LightList>(), std::make_unique<TextureNameList>(),
        std::make_unique<KivCamera>(KivCamera::SimpleCam, Matrix34()), std::make_unique<DrawableList>(),
        std::make_unique<ObjectList>(), std::make_unique<DrawableList>());
}

// The game's registry over a level, the soldier's description loaded from the data folder, and the
// game-time queue run as the game loop runs it.
class TickWorld final : public DemoLevelWorld {
public:
    TickWorld() : DemoLevelWorld(KIV_DATA)
    {
        app.installDir = ".";
        soldier = dynamic_cast<CharacterDesc*>(LoadObjectFile("soldier.kof"));
    }

    // A level of walled rooms built in code.
    void BuildWalledRooms(std::int32_t rooms)
    {
        level = std::make_unique<Level>(*this, rooms);
        for (std::int32_t index = 1; index <= rooms; ++index) {
            RoomTemplate& shared = level->AddTemplate("Room" + std::to_string(index) + ".kiv", WalledFloor());
            level->SetRoom(std::make_unique<Room>(shared, index, lock));
        }
        level->SetStartRoom(1);
    }

    // Standing at the position, heading along +x.
    Troop& AddTroop(std::int32_t room, const Vertex3& position)
    {
        Mover start;
        start.room = room;
        start.startTime = now;
        start.SetTranslation(position);
        auto troop = std::make_unique<Troop>(*soldier, nullptr, start, *this, now);
        Troop& added = *troop;
        AddObject(room, std::move(troop));
        return added;
    }

    // One world tick: the clock moves on by a step and every game-time event due by then runs,
    // the registry's tick among them (which posts the next). The sight pass is left out.
    void Tick()
    {
        now += StepMs;
        app.systemTime = now;
        while (std::unique_ptr<Event> event = app.gameTime.PopDue(now + 1)) {
            if (!dynamic_cast<SightTickEvent*>(event.get()))
                event->Execute();
        }
    }

    CharacterDesc* soldier = nullptr;
    NavMutex navMutex;
};

void RunDue(EventQueue& queue, std::int32_t now)
{
    while (std::unique_ptr<Event> event = queue.PopDue(now))
        event->Execute();
}

struct Order {
    std::int32_t troopId;
    Vertex3 target;
};

// count troops in rows over rooms 1..rooms in turn (as many to each), each ordered to a point of
// the rows its room's share fills.
void Populate(TickWorld& world, int count, std::int32_t rooms, std::vector<Order>& orders)
{
    KivSeedRand(7);
    const int perRow = static_cast<int>((RoomSide - 2 * Margin) / Spacing);
    for (std::int32_t room = 1; room <= rooms; ++room) {
        const int share = count / rooms + (room <= count % rooms ? 1 : 0);
        const float filled = static_cast<float>((share + perRow - 1) / perRow) * Spacing;
        for (int i = 0; i < share; ++i) {
            const Vertex3 at{Margin + static_cast<float>(i % perRow) * Spacing,
                             Margin + static_cast<float>(i / perRow) * Spacing, 0};
            const Troop& troop = world.AddTroop(room, at);
            const float u = static_cast<float>(KivRand()) / 32767.0f;
            const float v = static_cast<float>(KivRand()) / 32767.0f;
            orders.push_back({troop.objectId, {Margin + u * (RoomSide - 2 * Margin), Margin + v * filled, 0}});
        }
    }
}

// The ticks of a world whose troops stand where they arrived, with their orders. Every cycle starts
// from where they stand after settleTicks ticks (at least one, on the floor) under their orders.
void RunTicks(benchmark::State& state, TickWorld& world, const std::vector<Order>& orders, int settleTicks)
{
    const auto order = [&] {
        for (const Order& o : orders)
            world.app.gameTime.Post(world.now, std::make_unique<AiMoveEvent>(world, o.troopId, o.target, Gait));
    };
    world.objects.StartPlay(world.now);
    if (settleTicks > 1)
        order();
    for (int tick = 0; tick < std::max(settleTicks, 1); ++tick)
        world.Tick();
    std::vector<std::pair<ActiveObject*, Mover>> start;
    for (const Order& o : orders) {
        ActiveObject* object = world.FindObject(o.troopId);
        start.emplace_back(object, object->mover);
    }
    // The share of troops more than a foot from where their cycle started: the crowd does walk.
    const auto walked = [&] {
        int count = 0;
        for (const auto& [object, mover] : start)
            count += (object->mover.Translation() - mover.Translation()).LengthSquared() > 1.0f;
        return static_cast<double>(count) / static_cast<double>(start.size());
    };
    double walkedInCycle = 0.0;
    order();
    int ticks = 0;
    for (auto _ : state) {
        world.Tick();
        if (++ticks % CycleTicks == 0) {
            state.PauseTiming();
            walkedInCycle = walked();
            for (auto& [object, mover] : start) {
                Room* now = world.GetRoom(object->RoomIndex());
                Room* then = world.GetRoom(mover.room);
                if (now != then)
                    MoveToRoom(world, *object, *now, *then, {0, 0, 0}, world.now);
                object->mover = mover;
                object->mover.startTime = world.now;
                object->collisionCache.Reset();
            }
            order();
            state.ResumeTiming();
        }
    }
    state.counters["troops"] = static_cast<double>(orders.size());
    state.counters["walked"] = ticks < CycleTicks ? walked() : walkedInCycle;
}

void PlainRooms(benchmark::State& state, int troops, std::int32_t rooms)
{
    TickWorld world;
    if (!world.soldier) {
        state.SkipWithError("soldier.kof did not load as a troop");
        return;
    }
    world.BuildWalledRooms(rooms);
    std::vector<Order> orders;
    Populate(world, troops, rooms, orders);
    state.counters["rooms"] = rooms;
    RunTicks(state, world, orders, 1);
}

// The crowd's level and nets in the working directory, the mission's files written there, and its
// troops placed where the game places them.
void LoadCrowd(TickWorld& world, int copies, int troops)
{
    levelcopies::WriteLevel(".", copies);
    world.app.prefs.Read(IniFile(std::string(KIV_DATA) + "/Preferences.ini", true));
    world.LoadLevel("Crowd.lev", "Crowd.lev", "Crowd.LOB");
    BuildLevelNavigation(*world.level, world.app, world.navMutex);
    const std::vector<levelcopies::Spot> spots = levelcopies::CrowdSpots(*world.level, copies, troops);
    levelcopies::WriteMission(".", spots, std::string(KIV_DATA) + "/Roster1.ini");
    std::vector<AiSpawnEvent::Order> spawns = MissionSpawns(IniFile("Crowd.KAI", true));
    if (spawns.size() != spots.size())
        throw KivError("Crowd.KAI does not list the crowd");
    for (std::size_t k = 0; k < spawns.size(); ++k) {
        // Where the AI library puts the LOCATION.
        spawns[k].placement.SetTranslation(spots[k].at);
        world.app.gameTime.Post(world.now, std::make_unique<AiSpawnEvent>(world, std::move(spawns[k])));
    }
    // The spawns post the arrivals.
    RunDue(world.app.gameTime, world.now + 1);
    RunDue(world.app.gameTime, world.now + 1);
}

void DemoLevels(benchmark::State& state, int troops, int copies)
{
    TickWorld world;
    LoadCrowd(world, copies, troops);
    // Each troop ordered to the start of another troop of its room.
    std::map<std::int32_t, std::vector<Vertex3>> spots;
    for (WorldObject* troop : world.objects.Troops())
        spots[troop->RoomIndex()].push_back(troop->AsActiveObject()->mover.Translation());
    KivSeedRand(7);
    std::vector<Order> orders;
    for (WorldObject* troop : world.objects.Troops()) {
        const std::vector<Vertex3>& room = spots[troop->RoomIndex()];
        orders.push_back({troop->objectId, room[static_cast<std::size_t>(KivRand()) % room.size()]});
    }
    if (orders.size() != static_cast<std::size_t>(troops)) {
        state.SkipWithError("the crowd's troops did not all arrive");
        return;
    }
    state.counters["rooms"] = world.level->NumRooms();
    RunTicks(state, world, orders, CrowdSettleTicks);
}

template <typename Setup> void Register(const std::string& name, Setup setup)
{
    benchmark::RegisterBenchmark(name.c_str(), setup)->Unit(benchmark::kMillisecond);
}

constexpr const char* WriteCrowdFlag = "--write-crowd-mission=";

// The crowd's files written into the folder, for the game to play them: the level, the mission
// and the roster's additions.
int WriteCrowdMission(const std::string& folder)
{
    TickWorld world;
    LoadCrowd(world, CrowdCopies, CrowdTroops);
    for (const char* name : {"Crowd.lev", "Crowd.LOB", "Crowd.KAF", "Crowd.KAI"})
        levelcopies::WriteText(folder + "/" + name, levelcopies::ReadText(name));
    levelcopies::WriteText(folder + "/Roster1.ini", levelcopies::RosterText(CrowdTroops), true);
    std::printf("Wrote the crowd of %d troops over %d copies of the demo level into %s\n", CrowdTroops, CrowdCopies,
                folder.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = std::filesystem::absolute(".").string();
    const DemoFolder demo;
    if (argc == 2 && std::string_view(argv[1]).starts_with(WriteCrowdFlag)) {
        const std::filesystem::path target(std::string_view(argv[1]).substr(std::string_view(WriteCrowdFlag).size()));
        return WriteCrowdMission((target.is_absolute() ? target : std::filesystem::path(folder) / target).string());
    }
    InitializeInterleaved(argc, argv, 5, 1.0);
    Register("WorldTick/demoLevels/1000", [](benchmark::State& s) { DemoLevels(s, CrowdTroops, CrowdCopies); });
    Register("WorldTick/spread/200", [](benchmark::State& s) { PlainRooms(s, 200, SpreadRooms); });
    Register("WorldTick/spread/1000", [](benchmark::State& s) { PlainRooms(s, 1000, SpreadRooms); });
    Register("WorldTick/oneRoom/250", [](benchmark::State& s) { PlainRooms(s, 250, 1); });
    Register("WorldTick/oneRoom/500", [](benchmark::State& s) { PlainRooms(s, 500, 1); });
    Register("WorldTick/oneRoom/1000", [](benchmark::State& s) { PlainRooms(s, 1000, 1); });
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name :
         {"WorldTick/demoLevels/1000", "WorldTick/spread/200", "WorldTick/spread/1000", "WorldTick/oneRoom/1000"})
        reporter.PrintCpuShare(name, StepMs, "the 40 ms tick");
    reporter.PrintGrowth("WorldTick/oneRoom/250", "WorldTick/oneRoom/1000", 4.0, "troops in one room");
    benchmark::Shutdown();
    return 0;
}
