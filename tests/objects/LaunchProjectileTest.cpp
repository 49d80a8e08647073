// A weapon's launch made into a shot: its placement along the flight in every direction (straight
// up and down too), its arrival and removal events, the shooter it carries and its launch sound.
#include "tests/objects/WeaponTestSupport.h"

#include "objects/AddObjectEvent.h"
#include "objects/LaunchProjectile.h"
#include "objects/ProjectileDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Not zero, so a start, creation or event time left at zero would fail the checks below.
constexpr std::int32_t LaunchTime = 500;

bool Finite(const Matrix34& m)
{
    for (const float v : m.m) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// The matrix is stored row by row, four elements to a row, so column 1 is elements 1, 5 and 9.
Vertex3 Column(const Matrix34& m, int j)
{
    return {m.m[j], m.m[4 + j], m.m[8 + j]};
}

struct DirectionRow {
    const char* name;
    Vertex3 direction;
};

class LaunchProjectileTest : public WeaponTest {
protected:
    ProjectileDesc& Bullet() { return *dynamic_cast<ProjectileDesc*>(world.LoadObjectFile("bullet.kof")); }
};

TEST_F(LaunchProjectileTest, TheShotFacesAgainstItsFlightInEveryDirection)
{
    const float s = std::sqrt(0.5f);
    // A frame built by crossing the flight with the vertical would collapse in the two straight
    // rows, where the product is zero. The threshold rows have unit length: 0.86 squared is
    // 0.7396, which leaves 0.2604 for y squared.
    const std::vector<DirectionRow> rows = {
        {"straight up", {0, 0, 1}},
        {"straight down", {0, 0, -1}},
        {"level", {1, 0, 0}},
        {"level along y", {0, -1, 0}},
        {"steep up, at the threshold", {0, std::sqrt(1 - 0.86f * 0.86f), 0.86f}},
        {"steep down, at the threshold", {0, std::sqrt(1 - 0.86f * 0.86f), -0.86f}},
        {"half way down", {s, 0, -s}},
        {"not of unit length", {0, 0, -7}},
    };
    FakeSoldier& shooter = Soldier();
    // The speed expected below is 0.5 in every row, so this scale must not show in the velocity.
    shooter.aimScale = 3.0f;
    for (const DirectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the queue so that the event popped below comes from this row's launch.
        world.app.gameTime.Flush();
        LaunchProjectile(world, Bullet(), {1, 2, 3}, 4, row.direction, LaunchTime, shooter);
        // The arrival is timed at LaunchTime itself, and asking one later finds it due even if the
        // comparison is strict. The event must outlive the two pointers taken from it below.
        std::unique_ptr<Event> event = world.app.gameTime.PopDue(LaunchTime + 1);
        auto* arrival = dynamic_cast<AddObjectEvent*>(event.get());
        ASSERT_NE(arrival, nullptr);
        const auto* shot = dynamic_cast<const Projectile*>(arrival->Object());
        ASSERT_NE(shot, nullptr);

        const Matrix34& placed = shot->mover.transform;
        ASSERT_TRUE(Finite(placed));
        const Vertex3 along = row.direction.Normalized();
        const Vertex3 first = Column(placed, 0);
        const Vertex3 second = Column(placed, 1);
        const Vertex3 third = Column(placed, 2);
        // The first axis points back along the flight: a shot towards (1, 0, 0) has (-1, 0, 0)
        // here. The tolerance is on the squared length, so the error may be about 1e-5.
        EXPECT_NEAR((first + along).LengthSquared(), 0.0f, 1e-10f);
        EXPECT_NEAR(second.LengthSquared(), 1.0f, 1e-5f);
        EXPECT_NEAR(third.LengthSquared(), 1.0f, 1e-5f);
        EXPECT_NEAR(first.Dot(second), 0.0f, 1e-5f);
        EXPECT_NEAR(first.Dot(third), 0.0f, 1e-5f);
        EXPECT_NEAR(second.Dot(third), 0.0f, 1e-5f);
        // A mirrored frame would pass the length and right angle checks above, but its determinant
        // is -1.
        EXPECT_NEAR(placed.Determinant3(), 1.0f, 1e-5f);
        EXPECT_EQ(shot->mover.Translation(), (Vertex3{1, 2, 3}));
        // For the direction (0, 0, -7) this expects (0, 0, -0.5), not -3.5: the length given does
        // not add speed.
        EXPECT_NEAR((shot->mover.velocity - along * 0.5f).LengthSquared(), 0.0f, 1e-10f);
        EXPECT_EQ(shot->mover.startTime, LaunchTime);
        EXPECT_EQ(shot->mover.room, 4);
        EXPECT_EQ(arrival->Room(), 4);
        EXPECT_EQ(arrival->Flags(), 0);
        EXPECT_EQ(arrival->AiValue(), -1);
        // A point in time, not a duration: 500 + 5000 = 5500.
        EXPECT_EQ(arrival->RemovalTime(), LaunchTime + 5000);
        EXPECT_EQ(arrival->time, LaunchTime);
        EXPECT_EQ(shot->creationTime, LaunchTime);
        EXPECT_EQ(shot->shooterId, shooter.objectId);
        EXPECT_EQ(shot->shooterTeam, shooter.team);
    }
}

TEST_F(LaunchProjectileTest, OnlyOthersShotsSoundWhereTheyLeave)
{
    FakeSoldier& npc = Soldier();
    LaunchProjectile(world, Bullet(), {1, 2, 3}, 1, {1, 0, 0}, LaunchTime, npc);
    // Fatal on failure, because the lines below index the first entry.
    ASSERT_EQ(world.placed.size(), 1u);
    EXPECT_EQ(world.placed[0].sound, world.SoundNamed("bang.wav"));
    EXPECT_EQ(world.placed[0].point, (Vertex3{1, 2, 3}));
    EXPECT_EQ(world.placed[0].flags, 66);
    EXPECT_EQ(world.placed[0].range, 100.0f);

    FakeSoldier& player = Soldier();
    player.player = true;
    LaunchProjectile(world, Bullet(), {1, 2, 3}, 1, {1, 0, 0}, LaunchTime, player);
    // The list is not cleared between the launches, so the one entry is still the first soldier's.
    EXPECT_EQ(world.placed.size(), 1u);
    // Neither event was popped, so two in the queue show that the player's shot was launched too,
    // only silently.
    EXPECT_EQ(world.app.gameTime.Size(), 2u);
}

TEST_F(LaunchProjectileTest, NoDirectionLaunchesNothing)
{
    FakeSoldier& shooter = Soldier();
    const float nan = std::nanf("");
    // None of these can be normalized: the first has no length, the second carries a NaN through,
    // and the third divides infinity by infinity.
    for (const Vertex3& direction : {Vertex3{0, 0, 0}, Vertex3{nan, 0, 1}, Vertex3{INFINITY, 0, 0}}) {
        LaunchProjectile(world, Bullet(), {1, 2, 3}, 1, direction, LaunchTime, shooter);
        EXPECT_TRUE(world.app.gameTime.Empty());
    }
    // Here the direction is valid, and the zero scale alone must prevent the launch.
    shooter.aimScale = 0.0f;
    LaunchProjectile(world, Bullet(), {1, 2, 3}, 1, {1, 0, 0}, LaunchTime, shooter);
    EXPECT_TRUE(world.app.gameTime.Empty());
    // Covers all four attempts. The shooter is not made the player, so a launch would have left a
    // sound here.
    EXPECT_TRUE(world.placed.empty());
}

} // namespace
