// Shots in flight in the world fixture: bounces off walls and doors, hits on troops, impacts and
// removal, and shots that enter the world in the middle of a tick.
#include "tests/support/ImpactFlags.h"
#include "tests/support/VertexNear.h"
#include "tests/support/WorldFixture.h"

#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/RemoveObjectEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// PlayedWith picks sounds by their flags, so this value lets a test count bounces apart from
// impacts.
constexpr std::int32_t RicochetFlags = 194;

// A shot's object file: damage 25 and an impact of three sparks unless the keys say otherwise
// (the first of two equal keys is the one read).
std::string ShotFile(const std::string& stats, const std::string& physics = "")
{
    // The caller's keys stand before the defaults and therefore win. ShotFile("Damage=0") puts
    // Damage=0 ahead of Damage=25, and the shot is harmless.
    return "[Info]\nType=LASER\n[Stats]\n" + stats + "\nDamage=25\nImpact=burst.kof\n[Physics]\n" + physics +
        "\n[Sounds]\nRicochet=wav\\ric.wav\n";
}

// Tests fire a shot, move the fixture on by ticks of 40 ms, and then judge by three things:
// whether the shot's id still finds it, which sounds were played, and how many sparks are alive.
// Speeds are in units per millisecond.
class ProjectileTest : public ::testing::Test {
protected:
    // The impact file throws three sparks. They do no damage and live 100 ms, so they can be
    // counted straight after an impact and are gone three ticks, or 120 ms, later.
    ProjectileTest()
    {
        files().Add("burst.kof",
                    "[Info]\nType=IMPACT\n[Stats]\nShardCount=3\nType1=spark.kof\n[Sounds]\n"
                    "Impact=wav\\boom.wav\n");
        files().Add("spark.kof",
                    "[Info]\nType=LASER\n[Stats]\nDamage=0\nSpeed=0.03\nLifeTime=100\n[Physics]\n"
                    "Objects=0\n");
    }

    TestFileSource& files() { return fixture.world.files; }

    // A shot of that file flying from the point with the velocity, made at startMs (by default
    // at the fixture's time).
    Projectile& Fire(const std::string& file, std::int32_t room, const Vertex3& from, const Vertex3& velocity,
                     std::int32_t shooter = 0, std::int32_t team = -1, std::int32_t startMs = -1)
    {
        // A default argument cannot read a member, so -1 stands for the fixture's present time.
        if (startMs < 0)
            startMs = fixture.now;
        auto* desc = dynamic_cast<ProjectileDesc*>(fixture.world.LoadObjectFile(file));
        EXPECT_NE(desc, nullptr) << file;
        // The position holds at startTime, and the mover goes on from there: at time t the shot is
        // at from + velocity * (t - startMs). The shot itself is given the same start time.
        Mover start;
        start.room = room;
        start.SetTranslation(from);
        start.startTime = startMs;
        start.velocity = velocity;
        auto shot = std::make_unique<Projectile>(desc, start, shooter, startMs);
        shot->shooterTeam = team;
        return fixture.Add(std::move(shot));
    }
    // Gives null once the shot has left the world. Tests that outlive their shot keep its id and
    // ask here, because the reference returned by Fire dangles after the removal.
    Projectile* Shot(std::int32_t id) { return dynamic_cast<Projectile*>(fixture.world.FindObject(id)); }
    std::size_t Sparks()
    {
        // Descriptions hold their name in capitals, although the file was added as spark.kof.
        std::size_t count = 0;
        for (const std::int32_t id : fixture.world.ObjectIds()) {
            const Projectile* p = Shot(id);
            count += p && p->Desc() && p->Desc()->name == "SPARK.KOF";
        }
        return count;
    }

    WorldFixture fixture;
};

// At 0.5 units per ms the shot covers 20 units in a tick, the distance between the gallery's two
// end walls. Starting in the middle, it meets the east wall in the first tick, the west wall in
// the second and the east wall again in the third.
TEST_F(ProjectileTest, AShotBouncesAsOftenAsItsDescriptionSaysThenEndsInItsImpact)
{
    struct Case {
        const char* name;
        int bounces;
        float elasticity;
    };
    // Each case's name also names its file, so the three descriptions stay apart.
    for (const Case& c : {Case{"no bounce", 0, 1.0f}, Case{"two bounces", 2, 1.0f}, Case{"damped", 2, 0.5f}}) {
        fixture.world.sounds.clear();
        const std::string name = std::string(c.name) + ".kof";
        files().Add(
            name,
            ShotFile("BounceCount=" + std::to_string(c.bounces), "ElasticityMul=" + std::to_string(c.elasticity)));
        const std::int32_t id = Fire(name, WorldFixture::GalleryRoom, {0, 0, 0}, {0.5f, 0, 0}).objectId;
        std::vector<float> speeds;
        std::vector<Vertex3> headings;
        // The limit of 40 ticks only stops a shot that never ends; the loop normally leaves when
        // the shot is gone.
        for (int tick = 0; tick < 40 && Shot(id); ++tick) {
            fixture.Tick();
            // More ricochets than speeds noted means this tick brought a bounce. The shot is
            // sampled at once, while it still carries the velocity and heading that this bounce
            // gave it.
            if (fixture.world.PlayedWith(RicochetFlags).size() > speeds.size()) {
                ASSERT_NE(Shot(id), nullptr) << c.name;
                speeds.push_back(std::sqrt(Shot(id)->mover.velocity.LengthSquared()));
                headings.push_back(Shot(id)->mover.HeadingAxis());
            }
        }
        EXPECT_EQ(Shot(id), nullptr) << c.name;
        ASSERT_EQ(speeds.size(), static_cast<std::size_t>(c.bounces)) << c.name;
        // The loss adds up over the bounces: the damped shot goes from 0.5 to 0.25 and then to
        // 0.125, while an elasticity of 1 keeps 0.5 throughout.
        float expected = 0.5f;
        for (std::size_t k = 0; k < speeds.size(); ++k) {
            expected *= c.elasticity;
            EXPECT_NEAR(speeds[k], expected, 1e-6f) << c.name << " bounce " << k;
            // Each bounce turns the shot round to face its flight.
            EXPECT_TRUE(Near(headings[k], {k % 2 == 0 ? -1.0f : 1.0f, 0, 0}, 1e-5f)) << c.name << " bounce " << k;
        }
        // The last contact is on the east wall either way, and leaves one impact there.
        const auto impacts = fixture.world.PlayedWith(ImpactFlags);
        // None or two bounces are both even counts, so the last leg flies east like the first. A
        // contact point lies 0.001 short of the surface, here 9.999 before the wall at 10.
        ASSERT_EQ(impacts.size(), 1u) << c.name;
        EXPECT_TRUE(Near(impacts[0].point, {9.999f, 0, 0})) << c.name;
        EXPECT_EQ(Sparks(), 3u) << c.name;
        // 120 ms outlast the sparks' 100 ms, which also leaves none to be counted in the next
        // case.
        fixture.Tick(3);
        EXPECT_EQ(Sparks(), 0u) << c.name;
    }
}

// The shot reaches 9.999 after about 20 ms, well within the first tick, and the elasticity halves
// its speed from 0.005 to 0.0025. Four of its five bounces are then still unused, so it is the
// speed that stops it and not the count.
TEST_F(ProjectileTest, ABounceTooSlowToGoOnLeavesTheShotLyingStillAndUpright)
{
    files().Add("slow.kof", ShotFile("BounceCount=5", "ElasticityMul=0.5"));
    Projectile& shot = Fire("slow.kof", WorldFixture::GalleryRoom, {9.9f, 0, 0}, {0.005f, 0, 0});
    fixture.Tick();
    ASSERT_EQ(fixture.world.PlayedWith(RicochetFlags).size(), 1u);
    // 0.0025 units per ms is below the resting speed: the shot stops, facing as it flew.
    EXPECT_EQ(shot.mover.velocity, Vertex3());
    EXPECT_TRUE(Near(shot.mover.Translation(), {9.999f, 0, 0}));
    EXPECT_TRUE(Near(shot.mover.HeadingAxis(), {1, 0, 0}, 1e-6f));
    // A velocity of zero has no direction. Turning the shot to face it would divide by a length of
    // zero and fill the matrix with values that are not finite.
    for (const float m : shot.mover.transform.m)
        ASSERT_TRUE(std::isfinite(m));
    // Resting is a lasting state: over 200 ms the shot neither creeps nor sounds again, and it
    // stays in the world unspent.
    fixture.Tick(5);
    EXPECT_TRUE(Near(shot.mover.Translation(), {9.999f, 0, 0}));
    EXPECT_EQ(fixture.world.PlayedWith(RicochetFlags).size(), 1u);
    EXPECT_FALSE(shot.Spent());
}

// Each case leaves one reason for a miss. The walker's own shot carries team 2, so only the
// shooter's id spares him; the team mate's shot comes from id 77, so only the team does; the
// harmless one comes from an enemy and has no damage to give.
TEST_F(ProjectileTest, AShotHitsNeitherItsShooterNorTheShootersTeam)
{
    files().Add("shot.kof", ShotFile(""));
    files().Add("blank.kof", ShotFile("Damage=0"));
    struct Case {
        const char* name;
        const char* file;
        bool byTheWalker;
        std::int32_t team;
        bool hits;
    };
    for (const Case& c :
         {Case{"its shooter", "shot.kof", true, 2, false}, Case{"a team mate", "shot.kof", false, 1, false},
          Case{"an enemy", "shot.kof", false, 2, true}, Case{"harmless", "blank.kof", false, 2, false}}) {
        fixture.world.sounds.clear();
        // A walker of team 1, its box from x 4 to 6 and z -3 to 3, in the line of fire.
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::GalleryRoom, {5, 0, -3}, 1);
        // 77 stands for a shooter other than the walker. It must come back as the source of the
        // damage.
        const std::int32_t shooter = c.byTheWalker ? walker.objectId : 77;
        const std::int32_t id =
            Fire(c.file, WorldFixture::GalleryRoom, {0, 0, 0}, {0.5f, 0, 0}, shooter, c.team).objectId;
        // Two ticks are ample for either end: at 0.5 units per ms the walker's box is 8 ms away
        // and the wall 20 ms.
        fixture.Tick(2);
        const auto impacts = fixture.world.PlayedWith(ImpactFlags);
        if (c.hits) {
            ASSERT_EQ(walker.damage.size(), 1u) << c.name;
            EXPECT_EQ(walker.damage[0].amount, 25.0f) << c.name;
            EXPECT_EQ(walker.damage[0].sourceId, 77) << c.name;
            EXPECT_EQ(Shot(id), nullptr) << c.name;
            ASSERT_EQ(impacts.size(), 1u) << c.name;
            // The box begins at x = 4, and the contact lies 0.001 before it.
            EXPECT_TRUE(Near(impacts[0].point, {3.999f, 0, 0})) << c.name;
        } else {
            EXPECT_TRUE(walker.damage.empty()) << c.name;
            // On to the wall, where it ends.
            ASSERT_EQ(impacts.size(), 1u) << c.name;
            EXPECT_TRUE(Near(impacts[0].point, {9.999f, 0, 0})) << c.name;
        }
        // The next case adds its own walker at the same spot, so this one must leave the line of
        // fire first.
        fixture.world.RemoveObject(walker.objectId);
        fixture.world.RemoveObject(id);
    }
}

// A shot with ImpactOnTO=1 bursts once for the hit and once more when it is removed. Both happen
// at the contact point within the same tick, so the second burst shows only in the counts: two
// sounds and six sparks instead of one and three.
TEST_F(ProjectileTest, AHitMakesOneImpactAndOneMoreAtRemovalWhenItMarksTroops)
{
    files().Add("plain.kof", ShotFile(""));
    files().Add("marking.kof", ShotFile("ImpactOnTO=1"));
    for (const auto& [file, bursts] : {std::pair{"plain.kof", 1u}, std::pair{"marking.kof", 2u}}) {
        fixture.world.sounds.clear();
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::GalleryRoom, {5, 0, -3}, 1);
        Fire(file, WorldFixture::GalleryRoom, {0, 0, 0}, {0.5f, 0, 0}, 77, 2);
        fixture.Tick();
        ASSERT_EQ(walker.damage.size(), 1u) << file;
        const auto impacts = fixture.world.PlayedWith(ImpactFlags);
        ASSERT_EQ(impacts.size(), bursts) << file;
        for (const SoundCall& impact : impacts)
            EXPECT_TRUE(Near(impact.point, {3.999f, 0, 0})) << file;
        EXPECT_EQ(Sparks(), 3 * bursts) << file;
        // Four ticks are 160 ms, so the sparks of this file have died before the next file's are
        // counted.
        fixture.Tick(4);
        fixture.world.RemoveObject(walker.objectId);
    }
}

TEST_F(ProjectileTest, RemovalOfAShotThatMarksTroopsMakesItsImpactWhereTheShotIsThen)
{
    files().Add("marking.kof", ShotFile("ImpactOnTO=1"));
    // Along y the gallery is open: nothing stops the shot.
    const std::int32_t id = Fire("marking.kof", WorldFixture::GalleryRoom, {0, 0, 0}, {0, 0.5f, 0}).objectId;
    // The removal falls inside the third tick, which runs from 80 to 120 ms. By then the shot has
    // flown 0.5 * 100 = 50 units; at the tick's end it would be at 60, so the impact at 50 shows
    // that the event's own time decides.
    fixture.world.app.gameTime.Post(100, std::make_unique<RemoveObjectEvent>(fixture.world, id));
    fixture.Tick(3);
    EXPECT_EQ(Shot(id), nullptr);
    const auto impacts = fixture.world.PlayedWith(ImpactFlags);
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_TRUE(Near(impacts[0].point, {0, 50, 0}));

    // Removing what has gone already does nothing.
    RemoveObjectEvent again(fixture.world, id);
    // This event is executed by hand and not posted, so its time has to be set here.
    again.time = 200;
    again.Execute();
    EXPECT_EQ(fixture.world.PlayedWith(ImpactFlags).size(), 1u);
}

// The tick starts at 0 and the shot at 30 ms. Traced back to the start of the tick it would be at
// -8 - 0.5 * 30 = -23, behind the west wall, and would strike that wall at once. Flown only from
// its own start it has 10 ms left and covers 5 units, from -8 to -3.
TEST_F(ProjectileTest, AShotFiredMidTickFliesFromItsMuzzleNotFromBehindIt)
{
    files().Add("shot.kof", ShotFile(""));
    // Backed against the west wall (x = -10); the shot appears at x = -8, 30 ms into the tick.
    FixtureWalker& shooter = fixture.AddWalker(WorldFixture::GalleryRoom, {-8.8f, 0, -3}, 1);
    const std::int32_t id =
        Fire("shot.kof", WorldFixture::GalleryRoom, {-8, 0, 0}, {0.5f, 0, 0}, shooter.objectId, 1, 30).objectId;
    fixture.Tick();
    // No sound at all means neither a bounce nor an impact on the wall behind the shooter.
    EXPECT_TRUE(fixture.world.sounds.empty());
    const Projectile* shot = Shot(id);
    ASSERT_NE(shot, nullptr);
    EXPECT_FALSE(shot->Spent());
    EXPECT_TRUE(Near(shot->mover.PositionAt(fixture.now), {-3, 0, 0}));
    // After the tick the mover starts from the tick's end, so the next step continues from the
    // point reached and not from the muzzle.
    EXPECT_EQ(shot->mover.startTime, fixture.now);
}

TEST_F(ProjectileTest, AShotEndsAtAClosedDoorWhereItHitsIt)
{
    files().Add("shot.kof", ShotFile(""));
    auto door = std::make_unique<FakeDoor>();
    door->solid = BBox({9.9f, -2, 0}, {10.1f, 2, 8});
    // The level takes ownership of the door and hands back a reference; the portal only points to
    // it.
    fixture.RoomAt(WorldFixture::PortalRoomA).GetPortal(1)->door = &fixture.level->AddDoor(std::move(door));
    const std::int32_t id = Fire("shot.kof", WorldFixture::PortalRoomA, {5, 0, 3}, {0.5f, 0, 0}).objectId;
    fixture.Tick();
    EXPECT_EQ(Shot(id), nullptr);
    const auto impacts = fixture.world.PlayedWith(ImpactFlags);
    ASSERT_EQ(impacts.size(), 1u);
    // The door's near face is at x = 9.9, so the contact lies at 9.899.
    EXPECT_TRUE(Near(impacts[0].point, {9.899f, 0, 3}));
}

// Three impacts that give no burst: the word None, a file that reads well but describes a laser,
// and a file that does not exist. In each case the shot must still end at the wall, without a
// sound, a spark or an exception.
TEST_F(ProjectileTest, AnImpactThatIsNoBurstOfShardsOrCannotBeReadIsLeftOut)
{
    files().Add("none.kof", ShotFile("Impact=None"));
    files().Add("laser.kof", ShotFile("Impact=spark.kof"));
    files().Add("missing.kof", ShotFile("Impact=nowhere.kof"));
    for (const char* file : {"none.kof", "laser.kof", "missing.kof"}) {
        fixture.world.sounds.clear();
        const std::int32_t id = Fire(file, WorldFixture::GalleryRoom, {0, 0, 0}, {0.5f, 0, 0}).objectId;
        fixture.Tick();
        EXPECT_EQ(Shot(id), nullptr) << file;
        EXPECT_TRUE(fixture.world.PlayedWith(ImpactFlags).empty()) << file;
        EXPECT_EQ(Sparks(), 0u) << file;
    }
}

} // namespace
