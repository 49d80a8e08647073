// The world tick on the game's own objects and registry: demo soldiers (the data folder's
// soldier.kof with the demo models, loaded as the game loads them) ticked by the ObjectRegistry in
// rooms of a level built in code, each room a floor 120 feet square inside four walls. Every troop
// walks under a move order to a point of its own block; every CycleTicks ticks they go back to where
// they started and get their orders again, so each run averages whole cycles of walking, bumping
// into one another and stopping.
//
// Cases: 200 and 1,000 troops spread over eight rooms, and 250, 500 and 1,000 all in one room. In
// one room the crowd keeps its density (troops 3 feet apart in rows from a corner, each ordered to
// a point within the rows the crowd fills), so the growth from 250 to 1,000 troops is what the
// room's object count adds to each troop's share: an exponent of 1.0 is linear, 2.0 is every troop
// asking every other. Reported per tick in ms, as a share of the 40 ms tick it stands for, and as
// that exponent.
#include "GeneratedRoom.h"
#include "RatioReporter.h"

#include "tests/support/LoaderWorld.h"

#include "core/EventQueue.h"
#include "core/KivRand.h"
#include "objects/CharacterDesc.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/Troop.h"
#include "render/KivCamera.h"
#include "tools/DemoModels.h"
#include "world/DrawableList.h"
#include "world/Level.h"
#include "world/Light.h"
#include "world/ObjectRegistry.h"
#include "world/ResourceList.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/SightTickEvent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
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

// The game's registry over a level of walled rooms, the soldier's description loaded from the data
// folder, and the game-time queue run as the game loop runs it.
class TickWorld final : public LoaderWorld {
public:
    explicit TickWorld(std::int32_t rooms)
    {
        files.folders.push_back(KIV_DATA);
        for (const DemoRoom& model : BuildDemoModels()) {
            std::ostringstream bytes;
            model.room->Write(bytes);
            files.Add(model.fileName, bytes.str());
        }
        soldier = dynamic_cast<CharacterDesc*>(LoadObjectFile("soldier.kof"));
        level = std::make_unique<Level>(*this, rooms);
        for (std::int32_t index = 1; index <= rooms; ++index) {
            RoomTemplate& shared = level->AddTemplate("Room" + std::to_string(index) + ".kiv", WalledFloor());
            level->SetRoom(std::make_unique<Room>(shared, index, lock));
        }
        level->SetStartRoom(1);
    }
    ~TickWorld() override
    {
        // Queued events name the registry's objects: they go first.
        app.gameTime.Flush();
        app.realTime.Flush();
        objects.Clear();
    }
    TickWorld(const TickWorld&) = delete;
    TickWorld& operator=(const TickWorld&) = delete;

    std::int32_t GameTime() const override { return now; }
    const WorldObject* Player() const override { return objects.Player(); }
    ActiveObject* FindObject(std::int32_t id) override
    {
        WorldObject* found = objects.FindObject(id);
        return found ? found->AsActiveObject() : nullptr;
    }
    Room* GetRoom(std::int32_t index) override { return level->GetRoom(index); }
    Level* CurrentLevel() override { return level.get(); }
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) override
    {
        return objects.AddObject(room, std::move(object));
    }
    bool RemoveObject(std::int32_t id) override { return objects.RemoveObject(id); }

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
    std::unique_ptr<Level> level;
    ObjectRegistry objects{*this};
    std::int32_t now = 0;
};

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

void Tick(benchmark::State& state, int troops, std::int32_t rooms)
{
    TickWorld world(rooms);
    if (!world.soldier) {
        state.SkipWithError("soldier.kof did not load as a troop");
        return;
    }
    std::vector<Order> orders;
    Populate(world, troops, rooms, orders);
    const auto order = [&] {
        for (const Order& o : orders)
            world.app.gameTime.Post(world.now, std::make_unique<AiMoveEvent>(world, o.troopId, o.target, Gait));
    };
    world.objects.StartPlay(world.now);
    // Settled on the floor once, then every cycle starts from here.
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
                object->mover = mover;
                object->mover.startTime = world.now;
                object->collisionCache.Reset();
            }
            order();
            state.ResumeTiming();
        }
    }
    state.counters["troops"] = troops;
    state.counters["rooms"] = rooms;
    state.counters["walked"] = ticks < CycleTicks ? walked() : walkedInCycle;
}

void Register(const std::string& name, int troops, std::int32_t rooms)
{
    benchmark::RegisterBenchmark(name.c_str(), [troops, rooms](benchmark::State& s) {
        Tick(s, troops, rooms);
    })->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 3, 1.0);
    Register("WorldTick/spread/200", 200, SpreadRooms);
    Register("WorldTick/spread/1000", 1000, SpreadRooms);
    Register("WorldTick/oneRoom/250", 250, 1);
    Register("WorldTick/oneRoom/500", 500, 1);
    Register("WorldTick/oneRoom/1000", 1000, 1);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"WorldTick/spread/200", "WorldTick/spread/1000", "WorldTick/oneRoom/1000"})
        reporter.PrintShare(name, StepMs, "the 40 ms tick");
    reporter.PrintGrowth("WorldTick/oneRoom/250", "WorldTick/oneRoom/1000", 4.0, "troops in one room");
    benchmark::Shutdown();
    return 0;
}
