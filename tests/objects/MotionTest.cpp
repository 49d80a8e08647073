// Walkers moved by the world tick in rooms built in code: walking on a floor, stepping up,
// sliding along and stopping at walls, bumping one another, falling, crossing portals, and the
// contact operations on their own.
#include "tests/support/VertexNear.h"
#include "tests/support/WorldFixture.h"

#include "objects/RoomChangeEvent.h"
#include "objects/SweepStats.h"
#include "world/PortalLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Walls for the tests that need their own rooms, each with a floor.
std::unique_ptr<RoomTemplate> WallsRoom(std::vector<std::unique_ptr<Drawable>> walls)
{
    walls.insert(walls.begin(), FloorOf(-50, -50, 50, 50));
    return MakeTemplate(std::move(walls), {});
}

TEST(WalkerMotionTest, WalkingFollowsTheRecurrenceOfDriveAndDrag)
{
    WorldFixture fixture;
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {-45, 0, 0});
    const double input = 0.0002;
    walker.mover.input = {static_cast<float>(input), 0, 0};
    const double drag = fixture.world.app.prefs.physics.drag;

    // Each tick moves by the velocity it starts with, then the velocity takes the acceleration
    // of the tick before, and the new acceleration is the drive less the drag.
    double x = -45;
    double v = 0;
    double a = 0;
    for (int tick = 1; tick <= 40; ++tick) {
        fixture.Tick();
        x += v * TickMs;
        v += a * TickMs;
        a = input - drag * v;
        ASSERT_NEAR(walker.mover.Translation().x, x, 1e-3 * (1 + std::fabs(x))) << "tick " << tick;
        ASSERT_NEAR(walker.mover.velocity.x, v, 1e-6) << "tick " << tick;
        ASSERT_NEAR(walker.mover.acceleration.x, a, 1e-8) << "tick " << tick;
        ASSERT_EQ(walker.mover.startTime, fixture.now);
    }
    EXPECT_NEAR(walker.mover.Translation().z, 0.0, 0.001);
    EXPECT_EQ(walker.mover.velocity.y, 0.0f);
    EXPECT_EQ(walker.mover.groundNormal, Up);
}

TEST(WalkerMotionTest, TurnedWalkerWalksAlongItsHeading)
{
    WorldFixture fixture;
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0});
    walker.mover.SetHeading(std::numbers::pi_v<float> / 2);
    walker.mover.input = {0.0005f, 0, 0};
    fixture.Tick(30);
    const Vertex3 p = walker.mover.Translation();
    EXPECT_GT(p.y, 5.0f);
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
}

TEST(WalkerMotionTest, RestingWalkerKeepsItsStartTime)
{
    WorldFixture fixture;
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {3, 4, 0.05f});
    walker.mover.startTime = 0;
    fixture.Tick(5);
    EXPECT_EQ(walker.mover.startTime, 0);
    EXPECT_EQ(walker.mover.Translation(), Vertex3(3, 4, 0.05f));
    EXPECT_EQ(walker.mover.groundNormal, Up);
    EXPECT_EQ(fixture.world.sweepStats.Sweeps(), 0);

    // Turning is not resting.
    walker.mover.yawRate = 0.001f;
    fixture.Tick();
    EXPECT_EQ(walker.mover.startTime, fixture.now);
}

// Drag leaves a walker that stopped a speed too small to count as moving: it stands where it came
// to rest instead of creeping on with it.
TEST(WalkerMotionTest, AWalkerComingToRestStandsStillThere)
{
    WorldFixture fixture;
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {3, 4, 0.05f});
    walker.mover.velocity = {0.05f, 0, 0};
    fixture.Tick(200);
    ASSERT_EQ(walker.mover.input, Vertex3());
    const Vertex3 stopped = walker.GetPosition(fixture.now);
    EXPECT_GT(stopped.x, 4.0f);
    EXPECT_EQ(walker.mover.velocity, Vertex3());
    fixture.Tick(100);
    EXPECT_EQ(walker.GetPosition(fixture.now), stopped);
    EXPECT_EQ(walker.GetPosition(fixture.now + 600000), stopped);
}

TEST(WalkerMotionTest, DeadAndDyingWalkersDoNotMove)
{
    for (const std::int32_t condition : {WorldTroop::Dead, WorldTroop::Dying}) {
        WorldFixture fixture;
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0});
        walker.info.condition = condition;
        walker.mover.velocity = {0.05f, 0, 0};
        fixture.Tick(3);
        EXPECT_EQ(walker.mover.Translation(), Vertex3(0, 0, 0)) << condition;
        EXPECT_EQ(walker.mover.startTime, 0) << condition;
        // Nor do they slide on with the speed they fell with: they lie where they are drawn.
        EXPECT_EQ(walker.GetPosition(fixture.now + 10000), Vertex3(0, 0, 0)) << condition;
    }
}

// A walker at rest keeps the start time of its last step. A walker running into it hands it a
// share of its speed, which must move it on from where it stands, not as far as that speed would
// have taken it since it came to rest.
// The standing one is bumped by the other's sweep, or (the player's troop, whose ground probe
// meets other objects too) by its own probe before it steps.
TEST(WalkerMotionTest, AWalkerAtRestIsPushedOnFromWhereItStands)
{
    for (const bool player : {false, true}) {
        SCOPED_TRACE(player ? "the player, pushed in its own probe" : "pushed by the other's sweep");
        WorldFixture fixture;
        FixtureWalker& standing = fixture.AddWalker(WorldFixture::FlatRoom, {3.5f, 0, 0.0001f});
        FixtureWalker& walking = fixture.AddWalker(WorldFixture::FlatRoom, {-20, 0, 0.0001f});
        if (player)
            fixture.world.player = &standing;
        standing.mover.startTime = 0;
        fixture.Tick(250);
        ASSERT_EQ(standing.mover.startTime, 0);
        // Set going as an order does it: the velocity counts from now. The player's probe meets it
        // where it stands, within the sum of their radii.
        walking.mover.SetTranslation({player ? 1.5f : 0.0f, 0, 0.0001f});
        walking.mover.startTime = fixture.now;
        walking.mover.velocity = {0.05f, 0, 0};
        fixture.Tick();
        ASSERT_GT(standing.mover.velocity.x, 0.0f);
        // At most one tick of the share it took: 0.5625 x 0.05 x 40 = 1.125.
        for (int tick = 0; tick < 3; ++tick) {
            const Vertex3 at = standing.GetPosition(fixture.now);
            EXPECT_GE(at.x, 3.5f) << tick;
            EXPECT_LE(at.x, 3.5f + 1.125f * static_cast<float>(tick + 1) + 0.01f) << tick;
            fixture.Tick();
        }
    }
}

TEST(WalkerMotionTest, LedgesBelowTheStepHeightAreClimbed)
{
    struct Case {
        const char* name;
        float y;
        float ledge;
        bool climbs;
        int ticks;
    };
    // The ledges are 10 deep: a climber is looked at while still on top.
    for (const Case& c : {Case{"1.5", -10, 1.5f, true, 3}, Case{"2.5", 15, 2.5f, false, 20}}) {
        WorldFixture fixture;
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::StepsRoom, {7, c.y, 0});
        walker.mover.velocity = {0.06f, 0, 0};
        walker.mover.input = {0.0003f, 0, 0};
        fixture.Tick(c.ticks);
        const Vertex3 p = walker.mover.Translation();
        ASSERT_TRUE(Finite(p)) << c.name;
        EXPECT_NEAR(p.y, c.y, 1e-3f) << c.name;
        if (c.climbs) {
            EXPECT_GT(p.x, 10.0f) << c.name;
            EXPECT_NEAR(p.z, c.ledge, 0.01f) << c.name;
            EXPECT_EQ(walker.mover.groundNormal, Up) << c.name;
        } else {
            // Its axis never gets over the ledge, its cylinder never into the wall above the step.
            EXPECT_LT(p.x, 10.0f) << c.name;
            EXPECT_LT(p.z, 0.01f) << c.name;
        }
    }
}

TEST(WalkerMotionTest, WallsMeetingInACornerOrAWedgeHoldTheWalker)
{
    const Vertex3 wedgeNormal = Vertex3{0.5f, -0.8660254f, 0};
    struct Case {
        const char* name;
        std::int32_t room;
        Vertex3 start;
        Vertex3 push;
        // The walls' planes: inward normal and a point on each.
        std::vector<std::pair<Vertex3, Vertex3>> walls;
    };
    const std::vector<Case> cases = {
        {"corner",
         WorldFixture::CornerRoom,
         {0, 0, 0},
         {0.0004f, 0.0004f, 0},
         {{{-1, 0, 0}, {10, 0, 0}}, {{0, -1, 0}, {0, 10, 0}}}},
        {"wedge",
         WorldFixture::RoomCount + 1,
         {0, -9, 0},
         {0.0004f, 0.0002f, 0},
         {{{-1, 0, 0}, {10, 0, 0}}, {wedgeNormal, {10, 0, 0}}}},
    };
    for (const Case& c : cases) {
        // The wedge closes at (10, 0) at 60 degrees, its walls meeting beyond the walker's reach.
        WorldFixture fixture([&] {
            std::vector<std::unique_ptr<RoomTemplate>> rooms;
            const Vertex3 along = Vertex3{-0.8660254f, -0.5f, 0};
            rooms.push_back(WallsRoom(Drawables(WallOf({10, -10, 0}, {-1, 0, 0}, 12, 10),
                                                WallOf(Vertex3{10, 0, 0} + along * 6, wedgeNormal, 7, 10))));
            return rooms;
        }());
        FixtureWalker& walker = fixture.AddWalker(c.room, c.start);
        walker.mover.input = c.push;
        Vertex3 settled;
        for (int tick = 1; tick <= 120; ++tick) {
            fixture.Tick();
            const Vertex3 p = walker.mover.Translation();
            ASSERT_TRUE(Finite(p)) << c.name;
            for (const auto& [normal, point] : c.walls)
                ASSERT_GE((p - point).Dot(normal), 1.0f - 0.05f) << c.name << " tick " << tick;
            if (tick == 100)
                settled = p;
        }
        // Pressed into the crease, which is upright: nothing left to slide along.
        EXPECT_TRUE(Near(walker.mover.Translation(), settled, 0.01f)) << c.name;
    }
}

TEST(WalkerMotionTest, AThirdIndependentPlaneStopsTheStep)
{
    const Vertex3 diagonal = Vertex3{-1, -1, 0}.Normalized();
    std::vector<std::unique_ptr<RoomTemplate>> rooms;
    rooms.push_back(WallsRoom(Drawables(WallOf({10, 0, 0}, {-1, 0, 0}, 15, 10), WallOf({0, 10, 0}, {0, -1, 0}, 15, 10),
                                        WallOf({9.95f, 9.95f, 0}, diagonal, 5, 10))));
    WorldFixture fixture(std::move(rooms));
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::RoomCount + 1, {8, 8, 0.0001f});
    walker.mover.velocity = {0.0375f, 0.0375f, 0};
    walker.mover.input = {0.0003f, 0, 0};
    fixture.Tick();
    EXPECT_TRUE(Near(walker.mover.Translation(), {8, 8, 0.0001f}, 1e-6f));
    EXPECT_EQ(walker.mover.velocity, Vertex3());
    EXPECT_EQ(walker.mover.acceleration, Vertex3());
    EXPECT_EQ(walker.mover.startTime, fixture.now);
}

TEST(WalkerMotionTest, ACorridorOneWalkerWideIsWalkedAlong)
{
    WorldFixture fixture;
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::CorridorRoom, {0, -40, 0});
    // Sideways (+y) and pressing into the right-hand wall; the corridor ends at y = 50.
    walker.mover.input = {0.0002f, 0.0005f, 0};
    for (int tick = 1; tick <= 20; ++tick) {
        fixture.Tick();
        const Vertex3 p = walker.mover.Translation();
        ASSERT_TRUE(Finite(p));
        ASSERT_TRUE(Finite(walker.mover.velocity));
        ASSERT_NEAR(p.x, 0.0f, 1e-3f) << "tick " << tick;
    }
    EXPECT_GT(walker.mover.Translation().y, -10.0f);
}

TEST(WalkerMotionTest, SlidingClipsByTheContactPlanesAndHardStopsHurt)
{
    struct Case {
        const char* name;
        std::int32_t count;
        Vertex3 first;
        Vertex3 second;
        Vertex3 velocity;
        Vertex3 expected;
        // Of the acceleration (0.001, 0.002, 0.003).
        Vertex3 expectedAcceleration;
        float damage;
    };
    const float hardStop = 200.0f * (24.0f * 0.052f) * (24.0f * 0.052f);
    const std::vector<Case> cases = {
        {"wall", 1, {-2, 0, 0}, {}, {0.03f, 0.02f, 0}, {0, 0.02f, 0}, {0, 0.002f, 0.003f}, 0},
        {"floor and wall crease", 2, {0, 0, 1}, {-1, 0, 0}, {0.03f, 0.02f, -0.01f}, {0, 0.02f, 0}, {0, 0.002f, 0}, 0},
        {"opposite walls", 2, {1, 0, 0}, {-1, 0, 0}, {0.03f, 0.02f, 0}, {}, {}, 0},
        {"nearly opposite walls", 2, {1, 0, 0}, {-1, 0.0001f, 0}, {0.03f, 0.02f, 0.01f}, {}, {}, 0},
        {"three planes", 3, {-1, 0, 0}, {0, -1, 0}, {0.1f, 0, 0}, {0.1f, 0, 0}, {0.001f, 0.002f, 0.003f}, hardStop},
        {"hard stop", 1, {-1, 0, 0}, {}, {0.1f, 0, 0}, {}, {0, 0.002f, 0.003f}, hardStop},
        {"harmless stop", 1, {-1, 0, 0}, {}, {0.048f, 0, 0}, {}, {0, 0.002f, 0.003f}, 0},
        {"tiny remainder zeroed", 1, {-1, 0, 0}, {}, {0.03f, 0.000005f, 0}, {}, {0, 0.002f, 0.003f}, 0},
    };
    for (const Case& c : cases) {
        WorldFixture fixture;
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0});
        walker.mover.velocity = c.velocity;
        walker.mover.acceleration = {0.001f, 0.002f, 0.003f};
        ContactList contacts;
        contacts.count = c.count;
        contacts.firstNormal = c.first;
        contacts.secondNormal = c.second;
        walker.SlideOnContacts(fixture.world, 40, ContactProbe(), contacts);
        EXPECT_TRUE(Near(walker.mover.velocity, c.expected, 1e-7f)) << c.name;
        EXPECT_TRUE(Near(walker.mover.acceleration, c.expectedAcceleration, 1e-7f)) << c.name;
        if (c.damage == 0) {
            EXPECT_TRUE(walker.damage.empty()) << c.name;
        } else {
            ASSERT_EQ(walker.damage.size(), 1u) << c.name;
            EXPECT_NEAR(walker.damage[0].amount, c.damage, 0.01f) << c.name;
            EXPECT_EQ(walker.damage[0].sourceId, walker.objectId) << c.name;
        }
    }
}

TEST(WalkerMotionTest, BumpsShareTheClosingSpeedByMass)
{
    struct Case {
        const char* name;
        float mine;
        float theirs;
        float share;
    };
    for (const Case& c : {Case{"equal", 180, 180, 0.5625f}, Case{"against the immovable", 180, ObjDesc::Immovable, 1},
                          Case{"immovable", ObjDesc::Immovable, 180, 0}, Case{"against the massless", 180, 0, 0},
                          Case{"light against heavy", 60, 180, 1 - 0.25f + 0.0625f}}) {
        WorldFixture fixture;
        WalkerDesc mine(2, 6, c.mine);
        WalkerDesc theirs(2, 6, c.theirs);
        FixtureWalker& a =
            fixture.Add(std::make_unique<FixtureWalker>(&mine, WorldFixture::FlatRoom, Vertex3{0, 0, 0}));
        FixtureWalker& b =
            fixture.Add(std::make_unique<FixtureWalker>(&theirs, WorldFixture::FlatRoom, Vertex3{2, 0, 0}));
        a.mover.velocity = {0.05f, 0.01f, 0};
        a.mover.acceleration = {0.001f, 0, 0};
        // The normal need not be of unit length; only the closing speed along it is shared.
        a.OnBump(fixture.world, b, {0.01f, 0, 0}, {4, 0, 0}, 0);
        EXPECT_TRUE(Near(a.mover.velocity, {0.05f - c.share * 0.04f, 0.01f, 0}, 1e-7f)) << c.name;
        EXPECT_TRUE(Near(a.mover.acceleration, {0.001f - c.share * 0.001f, 0, 0}, 1e-9f)) << c.name;

        // Moving apart shares nothing.
        a.mover.velocity = {-0.05f, 0, 0};
        a.OnBump(fixture.world, b, {0, 0, 0}, {1, 0, 0}, 0);
        EXPECT_EQ(a.mover.velocity, Vertex3(-0.05f, 0, 0)) << c.name;
    }
}

TEST(WalkerMotionTest, WalkersRunningIntoEachOtherBothTakeTheirShare)
{
    WorldFixture fixture;
    FixtureWalker& a = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0.0001f});
    FixtureWalker& b = fixture.AddWalker(WorldFixture::FlatRoom, {3.5f, 0, 0.0001f});
    a.mover.velocity = {0.05f, 0, 0};
    fixture.Tick();
    // A's sweep ends 1.5 from B: inside the sum of their radii. Each changes by 0.5625 of the
    // closing speed; nothing stops either, so both move on.
    EXPECT_NEAR(a.mover.velocity.x, 0.05f - 0.5625f * 0.05f, 1e-6f);
    EXPECT_NEAR(b.mover.velocity.x, 0.5625f * 0.05f, 1e-6f);
    EXPECT_NEAR(a.mover.Translation().x, 2.0f, 1e-5f);
}

TEST(WalkerMotionTest, PickupsStopOnlyThePlayer)
{
    // A pickup stands in the way as a cylinder; only the player's sweep bumps it.
    class Pickup : public FixtureWalker {
    public:
        using FixtureWalker::FixtureWalker;
        std::int32_t TypeId() const override { return BlockType::Pickup; }
        WorldTroop* AsTroop() override { return nullptr; }
    };
    for (const bool player : {false, true}) {
        WorldFixture fixture;
        WalkerDesc heavy(2, 6, ObjDesc::Immovable);
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0.0001f});
        fixture.Add(std::make_unique<Pickup>(&heavy, WorldFixture::FlatRoom, Vertex3{3.5f, 0, 0}));
        if (player)
            fixture.world.player = &walker;
        walker.mover.velocity = {0.05f, 0, 0};
        fixture.Tick();
        EXPECT_NEAR(walker.mover.velocity.x, player ? 0.0f : 0.05f, 1e-6f) << player;
    }
}

TEST(WalkerMotionTest, FallingPastTheDeathSpeedHurtsAndRestartsOncePerRun)
{
    for (const bool player : {false, true}) {
        WorldFixture fixture;
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::GalleryRoom, {0, 0, 0});
        walker.mover.velocity = {0, 0, -0.2f};
        if (player)
            fixture.world.player = &walker;
        fixture.Tick(5);
        // The walker is invulnerable: it keeps falling and is hurt every tick.
        ASSERT_EQ(walker.damage.size(), 5u) << player;
        for (const auto& d : walker.damage) {
            EXPECT_EQ(d.amount, 400.0f);
            EXPECT_EQ(d.sourceId, walker.objectId);
        }
        EXPECT_EQ(std::ranges::count(fixture.world.requests, "restart"), player ? 1 : 0) << player;
    }
}

TEST(WalkerMotionTest, GravityPullsOnlyWhatIsInTheAir)
{
    WorldFixture fixture;
    fixture.world.app.prefs.physics.gravity = 0.0001;
    FixtureWalker& flying = fixture.AddWalker(WorldFixture::GalleryRoom, {0, 0, 0});
    FixtureWalker& standing = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0});
    fixture.Tick(3);
    EXPECT_LT(flying.mover.velocity.z, 0.0f);
    EXPECT_LT(flying.mover.acceleration.z, 0.0f);
    EXPECT_NEAR(standing.mover.Translation().z, 0.0f, 0.001f);
    EXPECT_EQ(standing.mover.velocity.z, 0.0f);

    // Without gravity an airborne walker keeps its vertical speed but for an eighth of the drag.
    WorldFixture drifting;
    FixtureWalker& drifter = drifting.AddWalker(WorldFixture::GalleryRoom, {0, 0, 0});
    drifter.mover.velocity = {0.01f, 0, 0.01f};
    drifting.Tick();
    EXPECT_NEAR(drifter.mover.acceleration.x, -0.004f * 0.01f, 1e-9f);
    EXPECT_NEAR(drifter.mover.acceleration.z, -0.004f * 0.01f * 0.125f, 1e-10f);
}

// A walker in room A walking into the portal to room B, turned a quarter.
class PortalCrossingTest : public ::testing::Test {
protected:
    PortalCrossingTest() : walker(fixture.AddWalker(WorldFixture::PortalRoomA, {8.5f, 0, 0.0001f})) { }

    WorldFixture fixture;
    FixtureWalker& walker;
};

TEST_F(PortalCrossingTest, AWalkerCrossesOnceIntoTheRoomBeyondThroughTheTransform)
{
    walker.mover.velocity = {0.05f, 0, 0};
    fixture.Tick();
    ASSERT_EQ(walker.mover.room, WorldFixture::PortalRoomB);
    EXPECT_EQ(walker.afterContacts, 1);
    EXPECT_TRUE(fixture.RoomAt(WorldFixture::PortalRoomB).HasObject(&walker));
    EXPECT_FALSE(fixture.RoomAt(WorldFixture::PortalRoomA).HasObject(&walker));

    // Where the step ended, 0.01 beyond the portal, carried into B's frame.
    const Matrix34 transform = fixture.RoomAt(WorldFixture::PortalRoomA).GetPortal(1)->GetTransform();
    EXPECT_TRUE(Near(walker.mover.Translation(), transform.TransformPoint({10.51f, 0, 0.0001f})));
    EXPECT_TRUE(Near(walker.mover.Translation(), {0, 4.49f, 0.0001f}));
    EXPECT_TRUE(Near(walker.mover.HeadingAxis(), {0, -1, 0}, 1e-5f));
    EXPECT_TRUE(Near(walker.mover.velocity, {0, -0.05f, 0}, 1e-6f));

    // It walks on into B and never back.
    fixture.Tick(20);
    EXPECT_EQ(walker.mover.room, WorldFixture::PortalRoomB);
    EXPECT_EQ(walker.afterContacts, 1);
    EXPECT_LT(walker.mover.Translation().y, 4.0f);
}

TEST_F(PortalCrossingTest, AClosedDoorInThePortalStopsTheWalkerAndAnOpenOneLetsItThrough)
{
    for (const std::int32_t state : {WorldDoor::StateClosed, WorldDoor::StateOpen}) {
        WorldFixture fresh;
        FixtureWalker& w = fresh.AddWalker(WorldFixture::PortalRoomA, {7, 0, 0});
        auto door = std::make_unique<FakeDoor>();
        door->state = state;
        door->solid = BBox({9.9f, -2, 0}, {10.1f, 2, 8});
        fresh.RoomAt(WorldFixture::PortalRoomA).GetPortal(1)->door = &fresh.level->AddDoor(std::move(door));
        w.mover.input = {0.0005f, 0, 0};
        fresh.Tick(40);
        if (state == WorldDoor::StateClosed) {
            EXPECT_EQ(w.mover.room, WorldFixture::PortalRoomA);
            EXPECT_LT(w.mover.Translation().x, 10.0f);
        } else {
            EXPECT_EQ(w.mover.room, WorldFixture::PortalRoomB);
        }
    }
}

TEST_F(PortalCrossingTest, APlayerCrossingMovesTheListenerAndTheRoomSounds)
{
    Sound* hum = reinterpret_cast<Sound*>(&fixture.world.soundToken);
    Room& a = fixture.RoomAt(WorldFixture::PortalRoomA);
    Room& b = fixture.RoomAt(WorldFixture::PortalRoomB);
    a.ambient.sound = hum;
    b.ambient = {"wav\\b.wav", hum, {1, 2, 3}, 50};
    fixture.world.player = &walker;
    walker.mover.velocity = {0.05f, 0, 0};
    fixture.Tick();
    ASSERT_EQ(walker.mover.room, WorldFixture::PortalRoomB);
    const auto& s = fixture.world.sounds;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].kind, SoundCall::Stop);
    EXPECT_EQ(s[1].kind, SoundCall::Listener);
    EXPECT_EQ(s[1].room, WorldFixture::PortalRoomB);
    EXPECT_TRUE(Near(s[1].point, walker.mover.Translation()));
    EXPECT_TRUE(Near(fixture.world.listenerFacing, {0, -1, 0}, 1e-5f));
    EXPECT_EQ(s[2].kind, SoundCall::At);
    EXPECT_TRUE(Near(s[2].point, {1, 2, 3}));
    EXPECT_EQ(s[2].range, 50.0f);
}

TEST_F(PortalCrossingTest, ARoomChangeThatNoLongerFitsDoesNothing)
{
    struct Case {
        const char* name;
        Vertex3 velocity;
        std::int32_t roomLeft;
        std::int32_t portal;
        bool moved;
    };
    for (const Case& c : {Case{"going back", {-0.05f, 0, 0}, WorldFixture::PortalRoomA, 1, false},
                          Case{"standing", {}, WorldFixture::PortalRoomA, 1, false},
                          Case{"no such portal", {0.05f, 0, 0}, WorldFixture::PortalRoomA, 2, false},
                          Case{"not in the room left", {0, 0.05f, 0}, WorldFixture::PortalRoomB, 1, false},
                          Case{"through", {0.05f, 0, 0}, WorldFixture::PortalRoomA, 1, true}}) {
        WorldFixture fresh;
        FixtureWalker& w = fresh.AddWalker(WorldFixture::PortalRoomA, {9, 0, 0});
        w.mover.velocity = c.velocity;
        RoomChangeEvent change(fresh.world, w.objectId, c.roomLeft, c.portal, {10.5f, 0, 5.2f});
        change.time = 100;
        change.Execute();
        EXPECT_EQ(w.mover.room, c.moved ? WorldFixture::PortalRoomB : WorldFixture::PortalRoomA) << c.name;
        EXPECT_EQ(w.afterContacts, c.moved ? 1 : 0) << c.name;
    }

    // A portal that leads nowhere, and an object that has left the world.
    fixture.RoomAt(WorldFixture::PortalRoomA).GetPortal(1)->partner = nullptr;
    walker.mover.velocity = {0.05f, 0, 0};
    RoomChangeEvent unlinked(fixture.world, walker.objectId, WorldFixture::PortalRoomA, 1, {10.5f, 0, 5.2f});
    unlinked.Execute();
    EXPECT_EQ(walker.mover.room, WorldFixture::PortalRoomA);
    RoomChangeEvent gone(fixture.world, walker.objectId + 1, WorldFixture::PortalRoomA, 1, {10.5f, 0, 5.2f});
    gone.Execute();
}

TEST(WalkerMotionTest, TheCollisionCacheServesLaterSweepsUntilItOverflows)
{
    // A floor of 200 small triangles: more candidates than a cache holds.
    auto fine = std::make_unique<TriMesh>(121, 0, 200);
    for (int j = 0; j <= 10; ++j) {
        for (int i = 0; i <= 10; ++i)
            fine->vertices[static_cast<std::size_t>(j * 11 + i)] = {-5.0f + i, -5.0f + j, 0};
    }
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 10; ++i) {
            const int v = j * 11 + i;
            fine->triangles[static_cast<std::size_t>(2 * (j * 10 + i))].vertices = {v, v + 1, v + 12};
            fine->triangles[static_cast<std::size_t>(2 * (j * 10 + i) + 1)].vertices = {v, v + 12, v + 11};
        }
    }
    for (Triangle& t : fine->triangles)
        t.textureNumber = -1;
    fine->ComputePlanes();
    fine->RecomputeBox();
    std::vector<std::unique_ptr<RoomTemplate>> rooms;
    rooms.push_back(MakeTemplate(Drawables(std::move(fine)), {}));
    WorldFixture fixture(std::move(rooms));

    struct Case {
        std::int32_t room;
        std::int32_t candidates;
        bool valid;
    };
    for (const Case& c : {Case{WorldFixture::FlatRoom, 2, true}, Case{WorldFixture::RoomCount + 1, 60, false}}) {
        fixture.world.sweepStats = SweepStats();
        FixtureWalker& walker = fixture.AddWalker(c.room, {0, 0, 0.0001f});
        walker.mover.velocity = {0.001f, 0, 0};
        fixture.Tick(4);
        const SweepStats& stats = fixture.world.sweepStats;
        EXPECT_EQ(stats.Sweeps(), 4) << c.room;
        EXPECT_EQ(stats.largest, c.candidates) << c.room;
        EXPECT_EQ(stats.meanCandidates, c.candidates) << c.room;
        EXPECT_EQ(stats.atLimit, c.valid ? 0 : 4) << c.room;
        EXPECT_EQ(walker.collisionCache.valid, c.valid) << c.room;
        fixture.world.RemoveObject(walker.objectId);
    }
}

} // namespace
