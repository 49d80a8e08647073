// Troops moving in the headless world fixture's rooms: move orders, idle troops, the player's keys.
#include "tests/support/WorldFixture.h"

#include "aibridge/CAIMessage.h"
#include "objects/MoveCommandEvent.h"
#include "objects/MoveInputEvent.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/PitchRateEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/YawRateEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A room wide enough for a long walk: a floor from -150 to 150 in x and y.
std::vector<std::unique_ptr<RoomTemplate>> OpenField()
{
    // Built with push_back because an initializer list would have to copy its unique_ptr elements,
    // which they do not allow.
    std::vector<std::unique_ptr<RoomTemplate>> rooms;
    rooms.push_back(MakeTemplate(Drawables(FloorOf(-150, -150, 150, 150)), {}));
    return rooms;
}
constexpr std::int32_t FieldRoom = WorldFixture::RoomCount + 1;

// Distance in the floor plane. Height is left out, so a troop settling on the floor does not count
// as having moved.
float Planar(const Vertex3& a, const Vertex3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Counts over everything sent since the fixture was made, so a test can call it again after more
// ticks to show that no second arrival followed.
std::size_t Arrivals(const FixtureGameWorld& world)
{
    std::size_t count = 0;
    for (const AiMessagePtr& message : world.sent)
        count += message->GetType() == ArrivedMessage::Type ? 1 : 0;
    return count;
}

// Order only puts an event into the game-time queue, so nothing happens until the test runs due
// events or ticks. Key executes its event on the spot, but the events that key posts still wait in
// the queue.
class TroopMotionTest : public ::testing::Test {
protected:
    void Order(const Troop& troop, const Vertex3& target, std::int32_t gait)
    {
        fixture.world.app.gameTime.Post(fixture.now,
                                        std::make_unique<AiMoveEvent>(fixture.world, troop.objectId, target, gait));
    }
    // A key of the player at the game clock's time (the fixture's clock reads the same for any
    // system time).
    void Key(std::int32_t code, bool pressed)
    {
        // This event skips the queue, so its time has to be set by hand before Execute.
        MoveCommandEvent key(fixture.world, code, pressed);
        key.time = fixture.now;
        key.Execute();
    }

    WorldFixture fixture{OpenField()};
};

} // namespace

TEST_F(TroopMotionTest, AMoveOrderFarAwayTurnsByStepsWalksThereStopsAndReportsOnce)
{
    Troop& troop = fixture.AddTroop(FieldRoom, {-50, 0, 0});
    const Vertex3 target{50, 0, 0};
    Order(troop, target, 2);
    // The order's own step turns first.
    fixture.RunDueEvents();
    // The full turn is pi/2, and one step covers only MaxTurn of it. The heading after the order's
    // own step is therefore exactly that limit.
    float heading = troop.mover.GetHeading();
    EXPECT_NEAR(heading, Troop::MaxTurn, 1e-6f);
    int ticks = 0;
    // The cap of 1000 ticks, 40 s at 40 ms each, ends the loop for a troop that never arrives. The
    // assertion after it then reports the failure.
    for (; ticks < 1000 && Arrivals(fixture.world) == 0; ++ticks) {
        fixture.Tick();
        const float now = troop.mover.GetHeading();
        // The remainder brings the difference into -pi to pi, so a heading that wraps around does
        // not look like a turn of nearly 2 pi. The extra 1e-5 allows for float rounding.
        EXPECT_LE(std::fabs(std::remainder(now - heading, 2 * Pi)), Troop::MaxTurn + 1e-5f) << "tick " << ticks;
        heading = now;
    }
    // Fatal, because the next step takes the last message sent. That one must be the arrival, or
    // the reference cast throws.
    ASSERT_EQ(Arrivals(fixture.world), 1u);
    // Walking 100 at 0.009 a millisecond takes about 11 s.
    EXPECT_GT(ticks, 250);
    // Facing the target: the heading is its angle + pi/2 (the last steps correct a small drift).
    EXPECT_NEAR(heading, Pi / 2, 0.02f);
    const auto& arrived = dynamic_cast<const ArrivedMessage&>(*fixture.world.sent.back());
    EXPECT_EQ(arrived.characterId, troop.objectId);
    EXPECT_EQ(arrived.position, target);

    // Another 100 ticks, 4 s, give a repeated report or a restarted walk time to show up.
    fixture.Tick(100);
    EXPECT_EQ(Arrivals(fixture.world), 1u);
    EXPECT_LT(Planar(troop.GetPosition(fixture.now), target), 1.5f);
    // A squared speed of 1e-5 is about 0.003 a millisecond, a third of the walking speed. The
    // input, in contrast, has to be exactly zero.
    EXPECT_LT(troop.mover.velocity.LengthSquared(), 1e-5f);
    EXPECT_EQ(troop.mover.input, Vertex3());
    EXPECT_EQ(troop.contactMode, Troop::Idle);
    EXPECT_EQ(troop.info.moveCode, CharacterInfo::Still);
    // Stopped, it posts nothing more.
    EXPECT_TRUE(fixture.world.app.gameTime.Empty());
}

// The point lies 0.3 away, so the order is given up without a step. The requested gait falls back
// to Still and, unlike after a finished walk, no arrival is reported.
TEST_F(TroopMotionTest, AnOrderToAPointCloserThanItsReachStops)
{
    Troop& troop = fixture.AddTroop(FieldRoom, {0, 0, 0});
    Order(troop, {0.3f, 0, 0}, 2);
    fixture.Tick(10);
    EXPECT_EQ(troop.requestedGait, CharacterInfo::Still);
    EXPECT_EQ(troop.info.moveCode, CharacterInfo::Still);
    EXPECT_EQ(troop.mover.input, Vertex3());
    EXPECT_LT(Planar(troop.GetPosition(fixture.now), Vertex3()), 1e-6f);
    EXPECT_EQ(Arrivals(fixture.world), 0u);
}

TEST_F(TroopMotionTest, IdleTroopsPostNoMovement)
{
    std::vector<Troop*> troops{&fixture.AddTroop(FieldRoom, {0, 0, 0}), &fixture.AddTroop(FieldRoom, {10, 0, 0}),
                               &fixture.AddTroop(FieldRoom, {0, 10, 0}, "Plain.kof")};
    for (int tick = 0; tick < 20; ++tick) {
        fixture.Tick();
        // Looked at after each tick, so that a failure names the tick at which an event was left
        // in the queue.
        EXPECT_TRUE(fixture.world.app.gameTime.Empty()) << "tick " << tick;
    }
    for (const Troop* troop : troops) {
        EXPECT_EQ(troop->mover.input, Vertex3());
        EXPECT_LT(Planar(troop->GetPosition(fixture.now), troop->targetPoint), 1e-6f);
    }
    EXPECT_TRUE(fixture.world.sent.empty());
}

// The target point is the troop's own position, so the direction to it has length zero and gives
// no usable angle. The heading must stay at the 1.0 set here and not become NaN.
TEST_F(TroopMotionTest, AFiringTroopOnItsOwnTargetPointKeepsAFiniteHeading)
{
    Troop& troop = fixture.AddTroop(FieldRoom, {5, 5, 0});
    troop.mover.SetHeading(1.0f);
    troop.info.pose = 2;
    troop.SetRequestedGait(CharacterInfo::Still);
    fixture.Tick(5);
    EXPECT_TRUE(std::isfinite(troop.mover.GetHeading()));
    EXPECT_NEAR(troop.mover.GetHeading(), 1.0f, 1e-6f);
    EXPECT_LT(Planar(troop.GetPosition(fixture.now), {5, 5, 0}), 1e-6f);
}

TEST_F(TroopMotionTest, AFiringTroopTurnsToItsPartnerButDoesNotWalk)
{
    Troop& troop = fixture.AddTroop(FieldRoom, {0, 0, 0});
    Troop& enemy = fixture.AddTroop(FieldRoom, {0, 10, 0});
    // This makes the enemy the contact partner, which the troop then turns to. Without a partner
    // the rest of the test would show nothing, hence the fatal check.
    ASSERT_TRUE(troop.CheckContact(enemy, 30.0f, fixture.now));
    troop.info.pose = 2;
    // Walking is asked for on purpose: with pose 2 the input must stay zero in spite of it.
    troop.SetRequestedGait(CharacterInfo::Walk);
    fixture.Tick(20);
    // Toward +y: heading pi.
    EXPECT_NEAR(std::fabs(std::remainder(troop.mover.GetHeading() - Pi, 2 * Pi)), 0.0f, 1e-4f);
    EXPECT_EQ(troop.mover.input, Vertex3());
    EXPECT_LT(Planar(troop.GetPosition(fixture.now), Vertex3()), 1e-6f);
}

TEST_F(TroopMotionTest, TheKeysOfThePlayerPostTheirInput)
{
    struct Case {
        std::int32_t code;
        bool pressed;
        const char* posted;
        Vertex3 value;
    };
    // Walking input is speed times drag times 0.75: 0.012 * 0.004 * 0.75 = 3.6e-5. The strafes
    // take 0.6 of it, and the jump puts 0.03 in place of 0.012.
    const float d = 0.012f * 0.004f * 0.75f;
    const float rate = MoveCommandEvent::TurnRate;
    // Releasing a turn key posts the opposite rate, so rates add up and a press with its release
    // gives zero. Code 7 alone posts a zero movement because it has no direction of its own. An
    // empty name means that nothing is posted.
    const Case cases[] = {
        {1, true, "move", {0, -d, 0}},
        {2, true, "move", {0, d, 0}},
        {3, true, "yaw", {-rate, 0, 0}},
        {3, false, "yaw", {rate, 0, 0}},
        {4, true, "yaw", {rate, 0, 0}},
        {4, false, "yaw", {-rate, 0, 0}},
        {5, true, "pitch", {-rate, 0, 0}},
        {6, true, "pitch", {rate, 0, 0}},
        {7, true, "move", {0, 0, 0}},
        {8, true, "move velocity", {0, 0, 0.03f * 0.004f * 0.75f}},
        {8, false, "move", {0, 0, 0}},
        {9, true, "move", {0.6f * d, 0, 0}},
        {10, true, "move", {-0.6f * d, 0, 0}},
        {11, true, "", {}},
        {12, true, "", {}},
        {13, true, "", {}},
        {0, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << (c.pressed ? " pressed" : " released"));
        // A new world for each case, so keys still held or events still queued cannot reach the
        // next one.
        WorldFixture local;
        Troop& player = local.AddTroop(WorldFixture::FlatRoom, {0, 0, 0});
        local.world.TakeOverPlayer(player);
        // Standing on the floor by then.
        local.Tick(3);
        MoveCommandEvent key(local.world, c.code, c.pressed);
        key.time = local.now;
        key.Execute();
        std::vector<std::string> names;
        Vertex3 value;
        // The events are taken out and inspected, not executed. The window reaches 10 ms past now
        // because a key may post its event slightly later than its own time.
        while (std::unique_ptr<Event> event = local.world.app.gameTime.PopDue(local.now + 10)) {
            EXPECT_GE(event->time, local.now);
            if (const auto* move = dynamic_cast<const MoveInputEvent*>(event.get())) {
                names.push_back("move");
                value = move->Movement();
                // The event names the player by the special id, not by the troop's object id.
                EXPECT_EQ(move->ObjectId(), WorldEvent::PlayerId);
            } else if (const auto* yaw = dynamic_cast<const YawRateEvent*>(event.get())) {
                names.push_back("yaw");
                value = {yaw->Change(), 0, 0};
            } else if (const auto* pitch = dynamic_cast<const PitchRateEvent*>(event.get())) {
                names.push_back("pitch");
                value = {pitch->Change(), 0, 0};
            } else if (const auto* velocity = dynamic_cast<const SetVelocityEvent*>(event.get())) {
                names.push_back("velocity");
                // The jump sets the full 0.03 at once, without drag or the 0.75. It is checked
                // here and not stored, so value keeps the movement posted beside it.
                EXPECT_NEAR(velocity->Velocity().z, 0.03f, 1e-7f);
            } else {
                // An unexpected kind of event gets a name that is in no case, so the comparison
                // below fails.
                names.push_back("other");
            }
        }
        // Sorting makes the result independent of the posting order; the jump reads "move
        // velocity" either way.
        std::sort(names.begin(), names.end());
        std::string posted;
        for (const std::string& name : names)
            posted += (posted.empty() ? "" : " ") + name;
        EXPECT_EQ(posted, c.posted);
        // The inputs are around 1e-5, so the tolerance has to be far smaller or a zero would pass
        // for a movement.
        EXPECT_NEAR(value.x, c.value.x, 1e-9f);
        EXPECT_NEAR(value.y, c.value.y, 1e-9f);
        EXPECT_NEAR(value.z, c.value.z, 1e-9f);
    }
}

// The room has a troop, but nobody took it over. The codes cover moving, turning, pitching and
// jumping, and one that posts nothing even with a player.
TEST_F(TroopMotionTest, WithoutAPlayerKeysDoNothing)
{
    fixture.AddTroop(FieldRoom, {0, 0, 0});
    for (const std::int32_t code : {1, 3, 5, 8, 12}) {
        Key(code, true);
        EXPECT_TRUE(fixture.world.app.gameTime.Empty()) << code;
    }
}

TEST_F(TroopMotionTest, TurnLeftHeldForASecondTurnsAQuarterLeft)
{
    Troop& player = fixture.AddTroop(FieldRoom, {0, 0, 0});
    fixture.world.TakeOverPlayer(player);
    const float before = player.mover.GetHeading();
    Key(4, true);
    // Twenty-five ticks of 40 ms make 1000 ms, in which the turn rate adds up to pi/2.
    fixture.Tick(25);
    Key(4, false);
    // These ticks show that the turn ended with the release: the heading must not go past the
    // quarter.
    fixture.Tick(10);
    EXPECT_NEAR(std::remainder(player.mover.GetHeading() - before, 2 * Pi), Pi / 2, 1e-3f);
    EXPECT_EQ(player.mover.yawRate, 0.0f);
    // It turned where it stood.
    EXPECT_LT(Planar(player.GetPosition(fixture.now), Vertex3()), 1e-4f);
}

TEST_F(TroopMotionTest, APressAndItsReleaseWhilePausedEndStill)
{
    Troop& player = fixture.AddTroop(FieldRoom, {0, 0, 0});
    fixture.world.TakeOverPlayer(player);
    fixture.Tick();
    // The clock stands: both keys come at the same game time, the release is posted a little later.
    for (const std::int32_t code : {1, 9, 2}) {
        Key(code, true);
        Key(code, false);
    }
    std::vector<std::int32_t> times;
    // The events are run here by hand in queue order. The window of 100 ms takes in those the keys
    // had to post later than the standing clock.
    while (std::unique_ptr<Event> event = fixture.world.app.gameTime.PopDue(fixture.now + 100)) {
        if (dynamic_cast<const MoveInputEvent*>(event.get()))
            times.push_back(event->time);
        event->Execute();
    }
    // Three keys with a press and a release each. The times must rise strictly, since a release
    // that ran before its press would leave the troop moving.
    ASSERT_EQ(times.size(), 6u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);
    EXPECT_EQ(player.mover.input, Vertex3());
    EXPECT_FALSE(player.RequestSet(Troop::Forward));
}

TEST_F(TroopMotionTest, ThePlayerWalksWhereItFacesWithItsKeys)
{
    Troop& player = fixture.AddTroop(FieldRoom, {0, 0, 0});
    fixture.world.TakeOverPlayer(player);
    Key(1, true);
    // Two seconds at 0.009 a millisecond make at most about 18, so the check for 5 leaves room for
    // speeding up. The 100 ticks after the release let the troop come to rest.
    fixture.Tick(50);
    Key(1, false);
    fixture.Tick(100);
    // Heading +x faces -y.
    const Vertex3 at = player.GetPosition(fixture.now);
    EXPECT_LT(at.y, -5.0f);
    EXPECT_NEAR(at.x, 0.0f, 1e-3f);
    // The move step leaves the player alone.
    EXPECT_EQ(player.requestedGait, Troop::NoGait);
}

TEST_F(TroopMotionTest, AMoveOrderThroughAPortalGoesOnInTheRoomBeyond)
{
    Troop& troop = fixture.AddTroop(WorldFixture::PortalRoomA, {0, 0, 0});
    // Six beyond room A's portal, in A's frame.
    const Vertex3 target{16, 0, 0};
    Order(troop, target, 2);
    for (int tick = 0; tick < 600 && Arrivals(fixture.world) == 0; ++tick)
        fixture.Tick();
    ASSERT_EQ(Arrivals(fixture.world), 1u);
    EXPECT_EQ(troop.RoomIndex(), WorldFixture::PortalRoomB);
    // The troop's own room index and the room's list of objects have to agree after the crossing.
    EXPECT_TRUE(fixture.RoomAt(WorldFixture::PortalRoomB).HasObject(&troop));
    // The order's point came along into B's frame, where the troop now stands near it.
    EXPECT_LT(Planar(troop.GetPosition(fixture.now), troop.targetPoint), 1.5f);
    // Together with the check before it, this shows that the point was really converted: it is no
    // longer the one given in A's frame.
    EXPECT_GT(Planar(troop.targetPoint, target), 1.0f);
}
