// Bursts of shards: how many projectiles a shard description throws, of which kinds, in which
// directions, where they enter the world and when they leave it.
#include "tests/support/ImpactFlags.h"
#include "tests/support/WorldFixture.h"

#include "core/KivRand.h"
#include "objects/AddObjectEvent.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/ShardDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Spawns bursts into a small world and measures what they leave behind. Burst writes a description
// into the world's file source and loads it, Spawn posts one add event per shard, and Posted
// empties the queue into plain Shard records without running the events, so the projectiles are
// seen as they were thrown. The last test lets the clock run instead, to watch the objects enter
// and leave. Because Posted drains the queue, one fixture can serve several cases in a row.
struct Shard {
    std::string type;
    Vertex3 velocity;
    Matrix34 placement;
    std::int32_t room;
    std::int32_t removalTime;
    std::int32_t time;
    std::int32_t shooter;
    std::int32_t team;
};

class ShardSpawnTest : public ::testing::Test {
protected:
    // Kind k has speed 0.k and a life time of 100 * k ms under the k-th letter: c.kof flies at 0.3
    // for 300 ms. The letter alone is then enough to predict a shard's speed and removal time.
    ShardSpawnTest()
    {
        // Three kinds told apart by speed and life time; one file that is no projectile.
        for (int k = 1; k <= 3; ++k)
            files().Add(std::string(1, static_cast<char>('a' + k - 1)) + ".kof",
                        "[Info]\nType=LASER\n[Stats]\nDamage=0\nSpeed=0." + std::to_string(k) +
                            "\nLifeTime=" + std::to_string(100 * k) + "\n[Physics]\nObjects=0\n");
        files().Add("crate.kof", "[Info]\nType=CRATE\n");
    }

    TestFileSource& files() { return fixture.world.files; }

    ShardDesc& Burst(const std::string& name, const std::string& stats, const std::string& info = "")
    {
        files().Add(name,
                    "[Info]\nType=IMPACT\n" + info + "\n[Stats]\n" + stats + "\n[Sounds]\nImpact=wav\\boom.wav\n");
        auto* burst = dynamic_cast<ShardDesc*>(fixture.world.LoadObjectFile(name));
        EXPECT_NE(burst, nullptr) << name;
        return *burst;
    }

    // The shards the posted events would add, taken off the queue unrun.
    std::vector<Shard> Posted()
    {
        std::vector<Shard> shards;
        // 1 << 30 lies far beyond the times used in these tests, so events count as due whatever
        // their time and the loop ends when the queue is empty.
        while (std::unique_ptr<Event> event = fixture.world.app.gameTime.PopDue(1 << 30)) {
            auto* add = dynamic_cast<AddObjectEvent*>(event.get());
            EXPECT_NE(add, nullptr);
            const auto* shot = add ? dynamic_cast<const Projectile*>(add->Object()) : nullptr;
            EXPECT_NE(shot, nullptr);
            if (!shot)
                continue;
            EXPECT_EQ(add->Flags(), 0);
            EXPECT_EQ(shot->mover.room, add->Room());
            // The event is destroyed at the end of this pass, so the record copies values out of
            // it. The braces fill Shard by position: a field moved there must be moved here too.
            shards.push_back({shot->Desc()->name, shot->mover.velocity, shot->mover.transform, add->Room(),
                              add->RemovalTime(), add->time, shot->shooterId, shot->shooterTeam});
        }
        return shards;
    }

    WorldFixture fixture;
};

TEST_F(ShardSpawnTest, TheImpactSoundPlaysAtThePointEvenWhenNoShardIsThrown)
{
    struct Case {
        const char* name;
        const char* stats;
    };
    for (const Case& c :
         {Case{"no shards", "ShardCount=0\nType1=a.kof"}, Case{"no types", "ShardCount=6\nShardTypes=0"},
          Case{"a negative count", "ShardCount=-4\nType1=a.kof"}}) {
        // One world serves the three cases; without this the second would count two sounds.
        fixture.world.sounds.clear();
        Burst(std::string(c.name) + ".kof", c.stats).Spawn(fixture.world, WorldFixture::FlatRoom, {1, 2, 3}, 500);
        EXPECT_TRUE(Posted().empty()) << c.name;
        const auto sounds = fixture.world.PlayedWith(ImpactFlags);
        ASSERT_EQ(sounds.size(), 1u) << c.name;
        EXPECT_EQ(sounds[0].point, Vertex3(1, 2, 3)) << c.name;
        EXPECT_EQ(sounds[0].range, 140.0f) << c.name;
    }
}

TEST_F(ShardSpawnTest, ShardsFlyAtRandomAndTheirTypesComeInTurnOrAtRandom)
{
    struct Case {
        const char* name;
        const char* stats;
        std::int32_t count;
        bool inTurn;
        std::vector<std::string> types;
    };
    const std::vector<Case> cases = {
        {"in turn",
         "ShardCount=6\nShardTypes=3\nType1=a.kof\nType2=b.kof\nType3=c.kof\nTypeSelection=1",
         6,
         true,
         {"A.KOF", "B.KOF", "C.KOF"}},
        {"at random",
         "ShardCount=8\nShardTypes=3\nType1=a.kof\nType2=b.kof\nType3=c.kof",
         8,
         false,
         {"A.KOF", "B.KOF", "C.KOF"}},
        // A type that is no projectile is left out, its turn and draws with it.
        {"with a crate",
         "ShardCount=4\nShardTypes=2\nType1=a.kof\nType2=crate.kof\nTypeSelection=1",
         4,
         true,
         {"A.KOF", ""}},
    };
    for (const Case& c : cases) {
        ShardDesc& burst = Burst(std::string(c.name) + ".kof", c.stats);
        // What the spawn will draw: the type unless in turn, then yaw and pitch.
        struct Expected {
            std::string type;
            Vertex3 direction;
        };
        std::vector<Expected> expected;
        KivSeedRand(11);
        for (std::int32_t i = 0; i < c.count; ++i) {
            // In turn, i % 3 runs A, B, C, A, B, C for six shards and draws nothing. At random,
            // the type takes the first draw of each shard.
            const std::string& type =
                c.types[static_cast<std::size_t>(c.inTurn ? i % static_cast<std::int32_t>(c.types.size())
                                                          : KivRand() % static_cast<int>(c.types.size()))];
            // A type that yields no shard must not draw either. With the crate second, i = 0 and 2
            // give A.KOF, 1 and 3 give nothing: two shards and four draws.
            if (type.empty())
                continue;
            // Two statements fix the order, yaw before pitch. A draw of 16384 is half a turn, so a
            // pitch draw of 8192 is Pi / 2 and points straight up.
            const float yaw = static_cast<float>(KivRand()) * Pi / 16384;
            const float pitch = static_cast<float>(KivRand()) * Pi / 16384;
            expected.push_back(
                {type, {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)}});
        }
        // The same seed gives Spawn the sequence that the loop above used. Anything drawing a
        // number between here and the call would shift it.
        KivSeedRand(11);
        burst.Spawn(fixture.world, WorldFixture::FlatRoom, {1, 2, 3}, 500);
        const std::vector<Shard> shards = Posted();
        ASSERT_EQ(shards.size(), expected.size()) << c.name;
        // Events of one time leave the queue in no particular order: each shard is known by its flight.
        std::vector<bool> matched(expected.size());
        for (const Shard& s : shards) {
            const float speed = std::sqrt(s.velocity.LengthSquared());
            // Looks for the first unclaimed entry whose direction lies within 1e-5 of the shard's
            // unit velocity. matched keeps two shards from claiming one entry, and running off the
            // end means that none fits.
            std::size_t k = 0;
            while (k < expected.size() &&
                   (matched[k] || (s.velocity * (1 / speed) - expected[k].direction).LengthSquared() > 1e-10f))
                ++k;
            ASSERT_LT(k, expected.size()) << c.name;
            matched[k] = true;
            EXPECT_EQ(s.type, expected[k].type) << c.name << " shard " << k;
            // C.KOF gives 3, hence speed 0.3 and removal at 500 + 300 = 800.
            const float kind = static_cast<float>(s.type[0] - 'A' + 1);
            EXPECT_NEAR(speed, 0.1f * kind, 1e-6f) << c.name;
            EXPECT_EQ(s.removalTime, 500 + 100 * static_cast<std::int32_t>(kind)) << c.name;
            EXPECT_EQ(s.time, 500) << c.name;
            EXPECT_EQ(s.room, WorldFixture::FlatRoom) << c.name;
            EXPECT_EQ(s.shooter, 0) << c.name;
            EXPECT_EQ(s.team, -1) << c.name;
            // Flying along minus the second axis, from the point.
            EXPECT_NEAR(s.placement.GetYAxis().Dot(expected[k].direction), -1.0f, 1e-5f) << c.name;
            EXPECT_EQ(s.placement.m[3], 1.0f);
            EXPECT_EQ(s.placement.m[7], 2.0f);
            EXPECT_EQ(s.placement.m[11], 3.0f);
        }
    }
}

TEST_F(ShardSpawnTest, AHugeCountThrowsNoMoreThanADescriptionMayHold)
{
    // Two billion still fits a 32-bit integer, so it is the limit on counts that cuts it down, not
    // a failed read. ShardTypes is left out, and Type1 is thrown all the same.
    Burst("huge.kof", "ShardCount=2000000000\nType1=a.kof").Spawn(fixture.world, WorldFixture::FlatRoom, {}, 0);
    EXPECT_EQ(Posted().size(), static_cast<std::size_t>(ObjDesc::MaxCount));
}

TEST_F(ShardSpawnTest, DispersionOneThrowsEveryShardStraightUp)
{
    ShardDesc& burst = Burst("fountain.kof", "ShardCount=5\nShardTypes=1\nType1=b.kof\nDispersion=1");
    burst.Spawn(fixture.world, WorldFixture::FlatRoom, {0, 0, 1}, 0);
    const std::vector<Shard> shards = Posted();
    ASSERT_EQ(shards.size(), 5u);
    for (const Shard& s : shards) {
        EXPECT_NEAR(s.velocity.x, 0.0f, 1e-6f);
        EXPECT_NEAR(s.velocity.y, 0.0f, 1e-6f);
        EXPECT_NEAR(s.velocity.z, 0.2f, 1e-6f);
        // Straight up takes the first axis from y: (1, 0, 0), (0, 0, -1), (0, 1, 0).
        const Matrix34& m = s.placement;
        // The axes are the columns of the matrix, the first being m[0], m[4], m[8]. The second is
        // minus the flight direction, and the third is the first cross the second: (1, 0, 0) x (0,
        // 0, -1) = (0, 1, 0).
        for (const auto& [axis, expected] :
             {std::pair{Vertex3{m.m[0], m.m[4], m.m[8]}, Vertex3{1, 0, 0}}, std::pair{m.GetYAxis(), Vertex3{0, 0, -1}},
              std::pair{m.GetZAxis(), Vertex3{0, 1, 0}}})
            EXPECT_LT((axis - expected).LengthSquared(), 1e-10f);
    }
}

TEST_F(ShardSpawnTest, ShardsMarkedForTheViewersRoomAreThrownOnlyThere)
{
    struct Case {
        std::int32_t viewRoom;
        std::size_t shards;
    };
    ShardDesc& burst = Burst("near.kof", "ShardCount=3\nType1=a.kof", "ObjPriority=120");
    // The burst goes off in FlatRoom. A view room of 0 lets the shards through as well; a
    // different room stops them.
    for (const Case& c : {Case{0, 3}, Case{WorldFixture::FlatRoom, 3}, Case{WorldFixture::StepsRoom, 0}}) {
        fixture.world.viewRoom = c.viewRoom;
        // The choice falls inside Spawn and not when the events run, so the view room has to be
        // set before this call.
        burst.Spawn(fixture.world, WorldFixture::FlatRoom, {0, 0, 1}, 0);
        EXPECT_EQ(Posted().size(), c.shards) << c.viewRoom;
    }
}

TEST_F(ShardSpawnTest, ShardsEnterTheWorldAtTheSpawnTimeAndLeaveAfterTheirLifeTime)
{
    // TypeSelection=1 makes sure of one shard of each kind. At random both could be a.kof, and the
    // counts below would not hold.
    ShardDesc& burst = Burst("mixed.kof", "ShardCount=2\nShardTypes=2\nType1=a.kof\nType2=c.kof\nTypeSelection=1");
    burst.Spawn(fixture.world, WorldFixture::FlatRoom, {0, 0, 1}, 20);
    EXPECT_TRUE(fixture.world.ObjectIds().empty());
    fixture.Tick();
    EXPECT_EQ(fixture.world.ObjectIds().size(), 2u);
    EXPECT_EQ(fixture.RoomAt(WorldFixture::FlatRoom).Objects().size(), 2u);
    // a.kof lives 100 ms, c.kof 300 ms.
    fixture.Tick(3);
    // Removal falls at 20 + 100 = 120 and 20 + 300 = 320. The four ticks so far pass the first
    // time but not the second; the five that follow pass both.
    EXPECT_EQ(fixture.world.ObjectIds().size(), 1u);
    fixture.Tick(5);
    EXPECT_TRUE(fixture.world.ObjectIds().empty());
    EXPECT_TRUE(fixture.RoomAt(WorldFixture::FlatRoom).Objects().empty());
}

} // namespace
