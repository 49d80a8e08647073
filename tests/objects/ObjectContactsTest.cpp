// The objects a sweep meets through its room's contact grid, against the all-pairs loop every room
// ran before it had one. In seeded random crowds of walkers, troops, shots, disabled and oversized
// objects, many of them with an edge on a cell border, every sweep of every mover meets the same
// objects in the same order, also after objects moved, left the world or changed rooms. And crowds
// walking in two worlds, one of whose objects give the grid no bounds (so that every sweep asks
// every object of its room, in the room's order, as the all-pairs loop did), move alike to the
// last bit, tick by tick, while walkers cross a portal and leave the world in the middle of a tick.
// And a walker pushed on by another is met where the push sends it by every sweep that follows in
// the tick; a step or a push that leaves the box a walker's grid reads as it was may leave the grid
// as it is.
#include "tests/support/WorldFixture.h"

#include "core/BlockTypes.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "world/ContactGrid.h"
#include "world/WorldTroop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float Cell = ContactGrid::CellSize;

// The ids of the objects whose exact test the sweep of mover passes, asking the candidates in their
// order under the object loop's rules: a shot's (its shooter, shots, pickups and spared team mates
// left out; a hit needs a hit point) or any other mover's (pickups and harmless or sparing shots
// left out; at most three contacts).
std::vector<std::int32_t> Hits(ActiveObject& mover, const std::vector<WorldObject*>& candidates, std::int32_t timeMs,
                               const ContactProbe& sweep)
{
    std::vector<std::int32_t> hits;
    ContactList contacts;
    const auto* shot = dynamic_cast<const Projectile*>(&mover);
    const WorldTroop* troop = mover.AsTroop();
    for (WorldObject* entry : candidates) {
        if (contacts.count >= 3)
            break;
        ActiveObject* other = entry->AsActiveObject();
        if (!other || other == &mover || other->IsDisabled())
            continue;
        const std::int32_t type = other->TypeId();
        if (shot) {
            if (other->objectId == shot->shooterId || type == BlockType::Projectile || type == BlockType::Pickup)
                continue;
            if (const WorldTroop* target = other->AsTroop(); target && shot->SparesTeam(target->Team()))
                continue;
            ContactList touched;
            if (other->CollideWith(timeMs, mover, sweep, touched) && touched.hasHitPoint)
                hits.push_back(other->objectId);
            continue;
        }
        if (type == BlockType::Pickup)
            continue;
        if (type == BlockType::Projectile) {
            const auto* flying = dynamic_cast<const Projectile*>(other);
            if (!flying || flying->damage == 0 || (troop && flying->SparesTeam(troop->Team())))
                continue;
        }
        if (other->CollideWith(timeMs, mover, sweep, contacts))
            hits.push_back(other->objectId);
    }
    return hits;
}

// A coordinate within spread of 0; every third one puts an edge of a body width wide on a cell
// border, or the centre on one.
float Coordinate(std::mt19937& random, float spread, float width)
{
    const float v = std::uniform_real_distribution<float>(-spread, spread)(random);
    switch (random() % 6) {
    case 0:
        return std::round(v / Cell) * Cell + width * 0.5f;
    case 1:
        return std::round(v / Cell) * Cell;
    default:
        return v;
    }
}

struct CrowdCase {
    const char* name;
    std::int32_t room;
    int walkers;
    int troops;
    int shots;
    float spread;
    unsigned seed;
};

class CrowdContactsTest : public ::testing::TestWithParam<CrowdCase> {
protected:
    CrowdContactsTest()
    {
        fixture.world.files.Add("shot.kof", "[Info]\nType=LASER\n[Stats]\nDamage=25\nWidth=0\n");
        fixture.world.files.Add("thick.kof", "[Info]\nType=LASER\n[Stats]\nDamage=25\nWidth=0.5\nHeight=0.5\n");
    }

    // Every sweep of every object of the room, asked through the grid and of every object in turn.
    void ExpectSameHits(std::int32_t room, const std::string& when)
    {
        Room& r = fixture.RoomAt(room);
        const std::vector<WorldObject*> objects = r.Objects();
        for (WorldObject* entry : objects) {
            ActiveObject& mover = *entry->AsActiveObject();
            for (const ContactProbe& sweep : SweepsOf(mover)) {
                std::vector<WorldObject*> near;
                r.ObjectsNear(fixture.now, ActiveObject::ObjectReach(sweep), near);
                // Asked in the room's order.
                std::size_t at = 0;
                for (WorldObject* candidate : near) {
                    while (at < objects.size() && objects[at] != candidate)
                        ++at;
                    ASSERT_LT(at++, objects.size()) << when << ": a candidate out of the room's order";
                }
                ASSERT_EQ(Hits(mover, near, fixture.now, sweep), Hits(mover, objects, fixture.now, sweep))
                    << when << ": object " << mover.objectId << " sweeping to " << sweep.position.x << ","
                    << sweep.position.y << "," << sweep.position.z;
            }
        }
    }

    // A shot's segment over the coming tick; for anything else its step's sweep, a shorter one,
    // one standing still and the ground probe, as its motion asks them.
    std::vector<ContactProbe> SweepsOf(ActiveObject& mover)
    {
        const Vertex3 start = mover.mover.Translation();
        if (dynamic_cast<Projectile*>(&mover)) {
            const Vertex3 end = mover.mover.PositionAt(fixture.now + TickMs);
            return {ContactProbe{nullptr, end, start, (end - start).Normalized(), mover.Height(), mover.Width() * 0.5f,
                                 0.0f}};
        }
        std::vector<ContactProbe> sweeps;
        for (const float reach : {2.5f, 0.6f, 0.0f}) {
            const Vertex3 step{std::uniform_real_distribution<float>(-reach, reach)(random),
                               std::uniform_real_distribution<float>(-reach, reach)(random), 0.0f};
            sweeps.push_back(ContactProbe{nullptr, start + step, start, step.Normalized(), mover.Height(),
                                          mover.Width() * 0.5f, 2.0f});
        }
        sweeps.push_back(ContactProbe{
            nullptr, start - Vertex3{0, 0, 0.125f}, start, {0, 0, -1}, 0.125f, mover.Width() * 0.5f, 0.125f});
        return sweeps;
    }

    void Populate(const CrowdCase& c)
    {
        const float spread = c.spread;
        auto at = [&](float width) {
            return Vertex3{Coordinate(random, spread, width), Coordinate(random, spread, width),
                           static_cast<float>(random() % 4) * 0.5f};
        };
        for (int i = 0; i < c.walkers; ++i) {
            // Now and then a thin one, a wide one over many cells, or a disabled one.
            const int kind = static_cast<int>(random() % 12);
            ObjDesc* desc = kind == 0 ? &thin : kind == 1 ? &wide : &fixture.walkerDesc;
            FixtureWalker& walker =
                fixture.AddWalker(c.room, at(desc->GetWidth()), static_cast<std::int32_t>(random() % 3));
            walker.mover.SetHeading(static_cast<float>(random() % 628) * 0.01f);
            if (kind == 1)
                walker.mover.SetTranslation(walker.mover.Translation() * 0.1f);
            walker.objectCollisionMode = kind == 2 ? ActiveObject::NoCollision : ActiveObject::Cylinder;
            walker.SetDisabled(kind == 3);
        }
        for (int i = 0; i < c.troops; ++i)
            fixture.AddTroop(c.room, at(2.5f));
        for (int i = 0; i < c.shots; ++i) {
            auto* desc = dynamic_cast<ProjectileDesc*>(fixture.world.LoadObjectFile(i % 3 ? "shot.kof" : "thick.kof"));
            ASSERT_NE(desc, nullptr);
            Mover start;
            start.room = c.room;
            start.SetTranslation(at(0.0f) + Vertex3{0, 0, 2});
            start.startTime = fixture.now;
            const float speed = (i % 4 == 0) ? 2.0f : 0.2f;
            start.velocity = Vertex3{std::uniform_real_distribution<float>(-1, 1)(random),
                                     std::uniform_real_distribution<float>(-1, 1)(random), 0.0f}
                                 .Normalized() *
                speed;
            auto shot = std::make_unique<Projectile>(desc, start, static_cast<std::int32_t>(random() % 5), fixture.now);
            shot->shooterTeam = static_cast<std::int32_t>(random() % 3) - 1;
            shot->damage = i % 5 == 0 ? 0 : 25;
            fixture.Add(std::move(shot));
        }
    }

    WalkerDesc thin{0.0f, 6.0f};
    WalkerDesc wide{60.0f, 3.0f};
    WorldFixture fixture;
    std::mt19937 random{GetParam().seed};
};

TEST_P(CrowdContactsTest, EverySweepMeetsTheObjectsTheAllPairsLoopMeetsInItsOrder)
{
    const CrowdCase& c = GetParam();
    fixture.now = 1000;
    Populate(c);
    ExpectSameHits(c.room, "as placed");

    // Within the same time: some move and are reported, one changes its size, some leave.
    std::vector<WorldObject*> objects = fixture.RoomAt(c.room).Objects();
    for (std::size_t i = 0; i < objects.size(); i += 3) {
        ActiveObject& object = *objects[i]->AsActiveObject();
        object.mover.SetTranslation(object.mover.Translation() +
                                    Vertex3{Coordinate(random, 3.0f, 0.0f), Coordinate(random, 3.0f, 0.0f), 0});
        object.mover.velocity = object.mover.velocity * 0.5f;
        fixture.RoomAt(c.room).ObjectMoved(object);
    }
    ExpectSameHits(c.room, "after moves");
    for (std::size_t i = 1; i < objects.size(); i += 7)
        fixture.world.RemoveObject(objects[i]->objectId);
    ExpectSameHits(c.room, "after removals");

    // Into the other portal room and back, then on to a later time with everything moved unreported.
    const std::int32_t other =
        c.room == WorldFixture::PortalRoomA ? WorldFixture::PortalRoomB : WorldFixture::PortalRoomA;
    objects = fixture.RoomAt(c.room).Objects();
    for (std::size_t i = 2; i < objects.size(); i += 5) {
        fixture.RoomAt(c.room).RemoveObject(objects[i]);
        objects[i]->AsActiveObject()->mover.room = other;
        fixture.RoomAt(other).AddObject(objects[i]);
    }
    ExpectSameHits(c.room, "after some left");
    ExpectSameHits(other, "in the room they entered");
    for (WorldObject* entry : fixture.RoomAt(c.room).Objects()) {
        Mover& m = entry->AsActiveObject()->mover;
        m.SetTranslation(m.Translation() + Vertex3{Coordinate(random, 2.0f, 0.0f), 0, 0});
    }
    fixture.now += TickMs;
    ExpectSameHits(c.room, "a tick later");
}

INSTANTIATE_TEST_SUITE_P(Crowds, CrowdContactsTest,
                         ::testing::Values(CrowdCase{"few", WorldFixture::FlatRoom, 6, 2, 3, 6.0f, 1},
                                           CrowdCase{"packed", WorldFixture::FlatRoom, 60, 10, 10, 8.0f, 2},
                                           CrowdCase{"spread", WorldFixture::FlatRoom, 80, 20, 20, 45.0f, 3},
                                           CrowdCase{"portalRoom", WorldFixture::PortalRoomA, 40, 5, 8, 10.0f, 4},
                                           CrowdCase{"farOut", WorldFixture::FlatRoom, 30, 0, 6, 4000.0f, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A walker that, as its step starts, asks its room's contact grid for itself at every corner of
// its contact bounds at the step's end (the time the tick's sweeps ask about), and keeps each
// corner the grid misses.
class GridProbingWalker final : public FixtureWalker {
public:
    using FixtureWalker::FixtureWalker;
    bool UpdateMotionState(GameWorld& world, std::int32_t timeMs, const ContactList* contacts) override
    {
        if (!contacts) {
            ++steps;
            boundsAtStep = *ContactBounds(timeMs);
            const BBox& box = boundsAtStep;
            for (const float x : {box.min.x, box.max.x}) {
                for (const float y : {box.min.y, box.max.y}) {
                    for (const float z : {box.min.z, box.max.z}) {
                        std::vector<WorldObject*> near;
                        world.GetRoom(RoomIndex())->ObjectsNear(timeMs, BBox({x, y, z}, {x, y, z}), near);
                        if (std::ranges::find(near, this) == near.end())
                            missed.push_back({x, y, z});
                    }
                }
            }
        }
        return FixtureWalker::UpdateMotionState(world, timeMs, contacts);
    }
    int steps = 0;
    BBox boundsAtStep;
    std::vector<Vertex3> missed;
};

// A walker that runs into one walking ahead of it pushes it on; the sweeps after that push in the
// same tick, up to the pushed walker's own step, must meet it where the push sends it by the
// tick's end. Only the motion code's refresh after the bump tells the grid so: the tick's grid was
// measured before the push, and the pushed walker's step has not yet run.
TEST(ObjectContactsTest, APushedWalkerIsMetWhereThePushSendsItBeforeItsOwnStep)
{
    WorldFixture fixture;
    // Standing far off, they fill the room past the size from which its sweeps ask the grid.
    for (std::size_t i = 0; i < ContactGrid::MinObjects; ++i)
        fixture.AddWalker(WorldFixture::FlatRoom, {static_cast<float>(i) * 2.5f - 45.0f, 40.0f, 0.0f});
    // The pusher steps first: 4 feet in the tick, ending a foot into the walker ahead, whose own
    // pace takes it 0.08 feet.
    FixtureWalker& pusher = fixture.AddWalker(WorldFixture::FlatRoom, {1, 0, 0});
    pusher.mover.velocity = {0.1f, 0, 0};
    auto ahead = std::make_unique<GridProbingWalker>(&fixture.walkerDesc, WorldFixture::FlatRoom, Vertex3{6, 0, 0});
    ahead->mover.velocity = {0.002f, 0, 0};
    GridProbingWalker& pushed = fixture.Add(std::move(ahead));
    ASSERT_GE(fixture.RoomAt(WorldFixture::FlatRoom).Objects().size(), ContactGrid::MinObjects);
    const BBox unpushed = *pushed.ContactBounds(fixture.now + TickMs);

    fixture.Tick();
    ASSERT_EQ(pushed.steps, 1);
    // The push reached past where the walker's own pace would have taken it.
    ASSERT_GT(pushed.boundsAtStep.max.x, unpushed.max.x + 1.0f);
    for (const Vertex3& corner : pushed.missed)
        ADD_FAILURE() << "the grid misses the pushed walker at " << corner.x << "," << corner.y << "," << corner.z;
}

// A step or a bump that leaves an object's place as it was spares its room's grid a refresh: the rule
// says "the same" only where the box the grid reads at the time is the same, and says it of a bump
// that changes the speed of a walker that has already stepped to the time.
TEST(ObjectContactsTest, APlaceCountsAsUnchangedOnlyWhereTheGridWouldReadTheSameBox)
{
    constexpr std::int32_t At = 400;
    struct Case {
        const char* name;
        std::int32_t startTime;
        void (*change)(Mover&);
        bool same;
    };
    const Case cases[] = {
        {"nothing changed", At - TickMs, [](Mover&) {}, true},
        {"a new speed before the time", At - TickMs, [](Mover& m) { m.velocity.x += 0.01f; }, false},
        {"a new speed from the time on", At, [](Mover& m) { m.velocity.x += 0.01f; }, true},
        {"a speed that is not finite", At, [](Mover& m) { m.velocity.y = NAN; }, false},
        {"moved by a thousandth", At,
         [](Mover& m) {
             m.SetTranslation(m.Translation() + Vertex3{0.001f, 0, 0});
         },
         false},
        {"started later", At, [](Mover& m) { m.startTime += TickMs; }, false},
    };
    for (const Case& c : cases) {
        WorldFixture fixture;
        FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {3, 4, 0});
        walker.mover.velocity = {0.05f, 0.02f, 0};
        walker.mover.startTime = c.startTime;
        const ActiveObject::GridPlace before = walker.CurrentGridPlace();
        const std::optional<BBox> boxBefore = walker.ContactBounds(At);
        c.change(walker.mover);
        const bool same = walker.CurrentGridPlace().SameAt(before, At);
        EXPECT_EQ(same, c.same) << c.name;
        const std::optional<BBox> boxAfter = walker.ContactBounds(At);
        if (same) {
            ASSERT_TRUE(boxBefore && boxAfter) << c.name;
            EXPECT_EQ(boxBefore->min, boxAfter->min) << c.name;
            EXPECT_EQ(boxBefore->max, boxAfter->max) << c.name;
        }
    }
}

// A walker that gives the contact grid no bounds: every sweep asks it.
class UnboundedWalker : public FixtureWalker {
public:
    using FixtureWalker::FixtureWalker;
    std::optional<BBox> ContactBounds(std::int32_t) const override { return std::nullopt; }
};

// A walker that, at the start of its step in the tick given, takes another object out of the world.
template <class Walker> class RemovingWalker final : public Walker {
public:
    using Walker::Walker;
    bool UpdateMotionState(GameWorld& world, std::int32_t timeMs, const ContactList* contacts) override
    {
        if (victim != 0 && timeMs >= removeAtMs) {
            world.RemoveObject(victim);
            victim = 0;
        }
        return Walker::UpdateMotionState(world, timeMs, contacts);
    }
    std::int32_t victim = 0;
    std::int32_t removeAtMs = 0;
};

// A crowd walking every way in the flat room and from portal room A into B, the same in any world.
template <class Walker> void WalkingCrowd(WorldFixture& fixture)
{
    std::mt19937 random(11);
    auto place = [&](std::int32_t room, const Vertex3& at) -> Walker& {
        auto walker = std::make_unique<Walker>(&fixture.walkerDesc, room, at, static_cast<std::int32_t>(random() % 2));
        walker->mover.SetHeading(static_cast<float>(random() % 628) * 0.01f);
        walker->mover.input = {0.0002f + static_cast<float>(random() % 100) * 0.000004f, 0, 0};
        return fixture.Add(std::move(walker));
    };
    for (int i = 0; i < 120; ++i)
        place(WorldFixture::FlatRoom,
              {static_cast<float>(i % 12) * 2.2f - 12.0f, static_cast<float>(i / 12) * 2.2f, 0});
    for (int i = 0; i < 24; ++i) {
        Walker& walker = place(WorldFixture::PortalRoomA,
                               {static_cast<float>(i % 6) * 2.4f - 6.0f, static_cast<float>(i / 6) * 2.4f - 4.0f, 0});
        // Towards the portal at x = 10.
        walker.mover.SetHeading(0.0f);
    }
    // Up the ledges of the steps room, whose fronts stand at x = 10.
    for (int i = 0; i < 40; ++i) {
        Walker& walker = place(WorldFixture::StepsRoom,
                               {static_cast<float>(i % 4) * 2.2f, static_cast<float>(i / 4) * 2.5f - 16.0f, 0});
        walker.mover.SetHeading(0.1f * static_cast<float>(i % 3));
    }
    auto remover =
        std::make_unique<RemovingWalker<Walker>>(&fixture.walkerDesc, WorldFixture::FlatRoom, Vertex3{-20, -20, 0});
    remover->victim = 40;
    remover->removeAtMs = 10 * TickMs;
    fixture.Add(std::move(remover));
    auto early =
        std::make_unique<RemovingWalker<Walker>>(&fixture.walkerDesc, WorldFixture::FlatRoom, Vertex3{-30, -20, 0});
    // A victim whose id comes before its own: removed after its step of the tick.
    early->victim = 7;
    early->removeAtMs = 20 * TickMs;
    fixture.Add(std::move(early));
}

TEST(ObjectContactsTest, ACrowdMovesAsWhenEverySweepAsksEveryObjectOfItsRoom)
{
    WorldFixture gridded;
    WorldFixture allPairs;
    WalkingCrowd<FixtureWalker>(gridded);
    WalkingCrowd<UnboundedWalker>(allPairs);
    int crossed = 0;
    for (int tick = 1; tick <= 60; ++tick) {
        gridded.Tick();
        allPairs.Tick();
        const std::vector<std::int32_t> ids = gridded.world.ObjectIds();
        ASSERT_EQ(ids, allPairs.world.ObjectIds()) << "tick " << tick;
        crossed = 0;
        for (const std::int32_t id : ids) {
            const Mover& a = gridded.world.FindObject(id)->mover;
            const Mover& b = allPairs.world.FindObject(id)->mover;
            ASSERT_EQ(a.room, b.room) << "object " << id << ", tick " << tick;
            for (std::size_t k = 0; k < 12; ++k)
                ASSERT_EQ(a.transform.m[k], b.transform.m[k]) << "object " << id << ", tick " << tick;
            ASSERT_EQ(a.velocity, b.velocity) << "object " << id << ", tick " << tick;
            ASSERT_EQ(a.acceleration, b.acceleration) << "object " << id << ", tick " << tick;
            crossed += a.room == WorldFixture::PortalRoomB;
            // Within the tick's time the grid finds each object at every corner of where it now
            // stands: every move and push of the tick reached it.
            ActiveObject& object = *gridded.world.FindObject(id);
            const BBox box = *object.ContactBounds(gridded.now);
            for (const float x : {box.min.x, box.max.x}) {
                for (const float y : {box.min.y, box.max.y}) {
                    for (const float z : {box.min.z, box.max.z}) {
                        std::vector<WorldObject*> near;
                        gridded.RoomAt(object.RoomIndex()).ObjectsNear(gridded.now, BBox({x, y, z}, {x, y, z}), near);
                        ASSERT_NE(std::ranges::find(near, &object), near.end()) << "object " << id << ", tick " << tick;
                    }
                }
            }
        }
    }
    EXPECT_EQ(gridded.world.FindObject(40), nullptr);
    EXPECT_EQ(gridded.world.FindObject(7), nullptr);
    // Some of the crowd went through the portal.
    EXPECT_GT(crossed, 0);
}

} // namespace
