// Replays as regression tests: scripted play of the demo's rooms recorded from game time 10000,
// then played in a fresh world from 50000 (a whole number of 40 ms ticks and 500 ms passes
// later), ends with every object where the recorded run left it, bit for bit. A recording kept in
// fixtures/ with the end state it plays to guards the file's form and the motion rules
// (KIV_UPDATE_GOLDENS=1 writes both anew).
#include "tests/support/Golden.h"
#include "tests/support/PlayerId.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldFixture.h"

#include "app/Application.h"
#include "app/EventRecorder.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"
#include "objects/MoveCommandEvent.h"
#include "objects/MoveInputEvent.h"
#include "objects/PitchRateEvent.h"
#include "objects/YawRateEvent.h"
#include "tools/DemoRooms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t RecordedFrom = 10000;
constexpr std::int32_t PlayedFrom = 50000;
constexpr std::int32_t PlayMs = 9000;
constexpr std::int32_t SettleTicks = 5;
constexpr float TurnRate = MoveCommandEvent::TurnRate;
constexpr float HalfPi = 1.5707964f;

// The player's keys as the movement command turns them into input events, at ms after the start.
struct Step {
    enum Kind { Key, Turn, Look };
    std::int32_t ms;
    Kind kind;
    std::int32_t code;
    bool pressed;
};

// Through the hall's doorway into the corridor, a turn, a strafe, a run and a look up.
const std::vector<Step> Walk{
    {40, Step::Key, 1, true},    {5500, Step::Turn, 3, true},  {5800, Step::Turn, 3, false},
    {6200, Step::Key, 9, true},  {6700, Step::Key, 9, false},  {6800, Step::Key, 7, true},
    {7000, Step::Look, 5, true}, {7300, Step::Look, 5, false}, {7600, Step::Key, 7, false},
    {8000, Step::Key, 1, false},
};

// The demo's rooms linked as its level description links them, the player's troop where the
// hall's camera stands and troops where the office's soldiers stand, the clock at start.
class DemoWorld {
public:
    explicit DemoWorld(std::int32_t start) : fixture(WorldFixture::OwnRooms{}, Rooms())
    {
        fixture.Link(1, 1, 2, 1);
        fixture.Link(2, 2, 3, 1);
        fixture.now = start - SettleTicks * TickMs;
        player = &fixture.AddTroop(1, {5, 15, 0});
        // Facing along +x, into the hall.
        player->mover.SetHeading(HalfPi);
        fixture.world.TakeOverPlayer(*player);
        AddSoldier({95, 8, 0}, 90.0f);
        AddSoldier({95, 22, 0}, 270.0f);
        fixture.Tick(SettleTicks);
    }

    // Every object by id: type, room, transform, and a troop's health and condition, exactly.
    std::string State()
    {
        std::string state;
        for (const std::int32_t id : fixture.world.ObjectIds()) {
            const ActiveObject& object = *fixture.world.FindObject(id);
            const Matrix34& m = object.mover.transform;
            state += FormatText("%d type %d room %d", id, object.TypeId(), object.mover.room);
            for (const float value : m.m)
                state += FormatText(" %a", static_cast<double>(value));
            if (const auto* troop = dynamic_cast<const Troop*>(&object))
                state += FormatText(" health %a condition %d", static_cast<double>(troop->info.Health()),
                                    troop->info.condition);
            state += "\n";
        }
        return state;
    }

    WorldFixture fixture;
    Troop* player = nullptr;

private:
    static std::vector<std::unique_ptr<RoomTemplate>> Rooms()
    {
        std::vector<std::unique_ptr<RoomTemplate>> rooms;
        for (DemoRoom& demo : BuildDemoRooms())
            rooms.push_back(std::move(demo.room));
        return rooms;
    }
    void AddSoldier(const Vertex3& at, float headingDegrees)
    {
        Troop& soldier = fixture.AddTroop(3, at);
        soldier.mover.SetHeading(headingDegrees * HalfPi / 90.0f);
    }
};

class Replay : public ::testing::Test {
protected:
    Replay() { Application::RegisterBlockTypes(registry); }

    // The walk recorded from RecordedFrom; the file is left in the working directory.
    std::string RecordWalk()
    {
        DemoWorld world(RecordedFrom);
        EventRecorder recorder(world.fixture.world, registry);
        world.fixture.executed = [&recorder](std::unique_ptr<Event> event) { recorder.Record(std::move(event)); };
        recorder.Start(RecordedFrom);
        std::size_t next = 0;
        EventQueue& queue = world.fixture.world.app.gameTime;
        while (world.fixture.now < RecordedFrom + PlayMs) {
            for (; next < Walk.size() && Walk[next].ms + RecordedFrom <= world.fixture.now + TickMs; ++next) {
                const Step& step = Walk[next];
                const std::int32_t at = RecordedFrom + step.ms;
                const float sign = step.pressed ? 1.0f : -1.0f;
                if (step.kind == Step::Key) {
                    world.player->SetKeyState(step.code, step.pressed);
                    queue.Post(at,
                               std::make_unique<MoveInputEvent>(world.fixture.world, PlayerId,
                                                                world.player->GetMoveVelocity()));
                } else if (step.kind == Step::Turn) {
                    queue.Post(at, std::make_unique<YawRateEvent>(world.fixture.world, PlayerId, -TurnRate * sign));
                } else {
                    queue.Post(at, std::make_unique<PitchRateEvent>(world.fixture.world, PlayerId, -TurnRate * sign));
                }
            }
            world.fixture.Tick();
        }
        recorder.Stop(world.fixture.now);
        recordedState = world.State();
        return ReadWholeFile(EventRecorder::FileName);
    }
    // The recording file of the working directory played in a fresh world; its end state.
    std::string PlayRecording()
    {
        DemoWorld world(PlayedFrom);
        EventRecorder recorder(world.fixture.world, registry);
        recorder.Play(PlayedFrom);
        world.fixture.Tick(PlayMs / TickMs);
        return world.State();
    }

    WorkingDirectory cwd;
    TypeRegistry registry;
    std::string recordedState;
};

} // namespace

TEST_F(Replay, ARecordedWalkPlaysToTheSameWorldBitForBit)
{
    RecordWalk();
    const std::string played = PlayRecording();
    EXPECT_EQ(played, recordedState);
    // The walk went somewhere: through the doorway into the corridor.
    DemoWorld untouched(PlayedFrom);
    EXPECT_NE(played, untouched.State());
    EXPECT_NE(played.find("room 2"), std::string::npos) << played;
}

TEST_F(Replay, TheStoredRecordingPlaysToItsStoredEnd)
{
    const fs::path stored = fs::path(KIV_FIXTURES) / "DemoWalk.krf";
    const std::string recorded = RecordWalk();
    ASSERT_TRUE(MatchesGolden(stored, recorded));
    fs::copy_file(stored, EventRecorder::FileName, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(MatchesGolden(fs::path(KIV_FIXTURES) / "DemoWalk.end", PlayRecording()));
}
