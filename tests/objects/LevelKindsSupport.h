#pragma once
// What the suites of doors, pickups, triggers and vehicles share: the world fixture's level with a
// statistics file whose action 1 forwards every message to a probe on the target list (so a test
// sees each run of an action and the value it carried) and whose action 2 messages the objects of
// target id LoopTarget at once, ActionDebug switched on or off, and the model files the kinds'
// object files name.
#include "DescTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldFixture.h"

#include "core/GameObject.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Listed under ProbeTarget: records the value each run of action 1 carried.
class ActionProbe final : public ActiveObjectBase {
public:
    static constexpr std::int32_t ProbeTarget = 77;
    ActionProbe() { targetId = ProbeTarget; }
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 0; }
    bool OnEvent(AppContext&, std::int32_t, std::int32_t, std::int32_t value) override
    {
        values.push_back(value);
        return true;
    }
    std::vector<std::int32_t> values;
};

// A frame of a 3-point marker, as reading computes it: origin at the points' mean.
inline std::unique_ptr<KivAnchor> AnchorAt(std::int32_t id, const std::vector<Vertex3>& points)
{
    auto anchor = std::make_unique<KivAnchor>(3, 0, 1);
    anchor->id = id;
    anchor->marker->vertices = points;
    anchor->marker->triangles[0].vertices = {0, 1, 2};
    anchor->marker->triangles[0].textureNumber = -1;
    anchor->ComputeFrame();
    return anchor;
}

class LevelKindsTest : public ::testing::Test {
protected:
    static constexpr std::int32_t LoopTarget = 88;

    LevelKindsTest()
    {
        const std::string stats =
            dir.Write("Test.KAF",
                      "[Stats]\nActionCount=2\n[1]\nTriggers=1\nTrigger1=" + std::to_string(ActionProbe::ProbeTarget) +
                          " 0 0\n[2]\nTriggers=1\nTrigger1=" + std::to_string(LoopTarget) + " 4 0\n");
        fixture.level->statsName = stats;
        fixture.level->ReloadObjectives();
        fixture.level->AddTarget(&probe);
        // Sliding triangles over key times 0, 100, ...: an animation of frames a..b lasts
        // (b - a + 1) x 100 ms.
        world().files.Add("Slab.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(10)))));
    }
    ~LevelKindsTest() override { fixture.level->RemoveTarget(&probe); }

    FixtureGameWorld& world() { return fixture.world; }
    void SetActionDebug(bool on) { world().app.prefs.misc.actionDebug = on; }
    // The values that action 1 carried since the last call, its forwarding run.
    std::vector<std::int32_t> ActionRuns()
    {
        fixture.RunDueEvents();
        return std::exchange(probe.values, {});
    }
    // The HUD lines shown since the last call.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> shown;
        for (const std::string& request : std::exchange(world().requests, {})) {
            if (request.starts_with("message "))
                shown.push_back(request.substr(8, request.rfind(' ') - 8));
        }
        return shown;
    }

    TempDir dir;
    WorldFixture fixture;
    ActionProbe probe;
};
