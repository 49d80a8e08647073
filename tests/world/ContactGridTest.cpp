// A room's contact grid on its own, over objects whose bounds the test sets: a query holds every
// object whose box meets it (random boxes, many on cell borders, small and long queries), none far
// from it, in the list's order, also as objects move from tick to tick; objects without bounds,
// over many cells, listed twice, moved and reported, or added to the list come as the list says; a
// query that is not finite gets the list.
#include "tests/support/FakeWorld.h"

#include "world/ContactGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr float Cell = ContactGrid::CellSize;

class BoundedObject final : public FakeObject {
public:
    explicit BoundedObject(std::optional<BBox> box) : FakeObject(0, 1, {}), bounds(box) { }
    std::optional<BBox> ContactBounds(std::int32_t) const override { return bounds; }
    std::optional<BBox> bounds;
};

// The distance between two boxes along the axis where they lie farthest apart (0 when they meet).
float Gap(const BBox& a, const BBox& b)
{
    return std::max({a.min.x - b.max.x, b.min.x - a.max.x, a.min.y - b.max.y, b.min.y - a.max.y, a.min.z - b.max.z,
                     b.min.z - a.max.z, 0.0f});
}

float OnBorders(std::mt19937& random, float spread)
{
    const float v = std::uniform_real_distribution<float>(-spread, spread)(random);
    return random() % 3 == 0 ? std::round(v / Cell) * Cell : v;
}

BBox RandomBox(std::mt19937& random, float spread, float size)
{
    const Vertex3 corner{OnBorders(random, spread), OnBorders(random, spread), OnBorders(random, 4.0f)};
    const Vertex3 extent{std::uniform_real_distribution<float>(0, size)(random),
                         std::uniform_real_distribution<float>(0, size)(random),
                         std::uniform_real_distribution<float>(0, 6)(random)};
    return BBox(corner, corner + extent);
}

// Objects in random boxes, listed in the order made; with twiceEvery, every so many of them is
// followed by one of those made so far listed again.
struct Crowd {
    std::vector<std::unique_ptr<BoundedObject>> owned;
    std::vector<WorldObject*> list;
};

Crowd RandomCrowd(std::mt19937& random, int count, float spread, float size, int twiceEvery = 0)
{
    Crowd crowd;
    for (int i = 0; i < count; ++i) {
        crowd.owned.push_back(std::make_unique<BoundedObject>(RandomBox(random, spread, size)));
        crowd.list.push_back(crowd.owned.back().get());
        if (twiceEvery > 0 && i % twiceEvery == 0)
            crowd.list.push_back(crowd.owned[random() % crowd.owned.size()].get());
    }
    return crowd;
}

// The query's answer holds every object of the list whose box meets it, in the list's order, and
// none far from it.
void ExpectNearAsTheListSays(const std::vector<WorldObject*>& list, const std::vector<WorldObject*>& near,
                             const BBox& query, float spread)
{
    std::size_t at = 0;
    for (WorldObject* object : near) {
        while (at < list.size() && list[at] != object)
            ++at;
        ASSERT_LT(at++, list.size()) << "out of the list's order";
        EXPECT_LT(Gap(*static_cast<BoundedObject*>(object)->bounds, query), 0.05f + 1e-4f * spread);
    }
    for (WorldObject* object : list) {
        const bool meets = static_cast<BoundedObject*>(object)->bounds->Overlaps(query);
        ASSERT_TRUE(!meets || std::ranges::find(near, object) != near.end()) << "an object the query meets is missing";
    }
}

TEST(ContactGridTest, AQueryHoldsEveryObjectItsBoxMeetsInTheListsOrderAndNoneFarFromIt)
{
    const struct {
        int objects;
        float spread;
        float objectSize;
        float querySize;
    } cases[] = {{5, 8, 3, 3}, {300, 30, 3, 3}, {300, 30, 3, 100}, {100, 1e5f, 10, 10}, {50, 20, 20, 2}};
    std::mt19937 random(3);
    for (const auto& c : cases) {
        const Crowd crowd = RandomCrowd(random, c.objects, c.spread, c.objectSize);
        const std::vector<WorldObject*>& list = crowd.list;
        ContactGrid grid;
        for (int q = 0; q < 200; ++q) {
            const BBox query = RandomBox(random, c.spread, c.querySize);
            std::vector<WorldObject*> near;
            grid.Near(list, 40, query, near);
            ExpectNearAsTheListSays(list, near, query, c.spread);
        }
    }
}

// From tick to tick objects move without telling the grid (a few far off, beyond the cells it
// looked up by index at its last rebuild), the grid is told to read them again, or two of them swap
// places in the list: each tick's queries find every object where it stands then.
TEST(ContactGridTest, ObjectsMovedBetweenTicksAreFoundWhereTheyStandThen)
{
    constexpr float Spread = 40.0f;
    std::mt19937 random(5);
    Crowd crowd = RandomCrowd(random, 120, Spread, 3);
    std::vector<std::unique_ptr<BoundedObject>>& owned = crowd.owned;
    std::vector<WorldObject*>& list = crowd.list;
    ContactGrid grid;
    for (std::int32_t tick = 1; tick <= 60; ++tick) {
        SCOPED_TRACE(tick);
        for (auto& object : owned) {
            const int roll = static_cast<int>(random() % 10);
            if (roll < 3)
                object->bounds = RandomBox(random, Spread, 3);
            else if (roll == 3)
                object->bounds = RandomBox(random, 50 * Spread, 3);
        }
        if (tick % 7 == 0)
            std::swap(list[random() % list.size()], list[random() % list.size()]);
        if (tick % 3 == 0)
            grid.Invalidate();
        for (int q = 0; q < 20; ++q) {
            const BBox query = RandomBox(random, q % 5 == 0 ? 50 * Spread : Spread, 4);
            std::vector<WorldObject*> near;
            grid.Near(list, 40 * tick, query, near);
            ExpectNearAsTheListSays(list, near, query, 50 * Spread);
        }
    }
}

// Within one tick every move is reported (Refresh): in a crowd whose list names some objects twice,
// each query finds every object where it stands now; a grid of an empty list, or one that does not
// hold the object, ignores the report.
TEST(ContactGridTest, ObjectsReportedAsTheyMoveWithinATickAreFoundWhereTheyStand)
{
    constexpr float Spread = 30.0f;
    std::mt19937 random(9);
    const Crowd crowd = RandomCrowd(random, 300, Spread, 3, 10);
    const std::vector<std::unique_ptr<BoundedObject>>& owned = crowd.owned;
    ContactGrid grid;
    BoundedObject stranger(RandomBox(random, Spread, 3));
    for (int step = 0; step < 400; ++step) {
        BoundedObject& moved = *owned[random() % owned.size()];
        moved.bounds = RandomBox(random, step % 50 == 0 ? 20 * Spread : Spread, 3);
        grid.Refresh(moved);
        grid.Refresh(stranger);
        const BBox query = RandomBox(random, Spread, 6);
        std::vector<WorldObject*> near;
        grid.Near(crowd.list, 40, query, near);
        ExpectNearAsTheListSays(crowd.list, near, query, 20 * Spread);
    }

    ContactGrid empty;
    std::vector<WorldObject*> none;
    std::vector<WorldObject*> near;
    empty.Near(none, 40, BBox({0, 0, 0}, {1, 1, 1}), near);
    empty.Refresh(stranger);
    EXPECT_TRUE(near.empty());
}

TEST(ContactGridTest, UnboundedWideTwiceListedMovedAndAddedObjectsComeAsTheListSays)
{
    const BBox here({0, 0, 0}, {1, 1, 6});
    const BBox far({500, 500, 0}, {501, 501, 6});
    BoundedObject a(here);
    BoundedObject unbounded(std::nullopt);
    BoundedObject wide(BBox({-400, -400, 0}, {400, 400, 6}));
    BoundedObject away(far);
    BoundedObject notFinite(BBox({std::numeric_limits<float>::quiet_NaN(), 0, 0}, {1, 1, 1}));
    std::vector<WorldObject*> list{&away, &a, &unbounded, &wide, &a, &notFinite};
    ContactGrid grid;
    auto near = [&](const BBox& box, std::int32_t timeMs = 40) {
        std::vector<WorldObject*> found;
        grid.Near(list, timeMs, box, found);
        return found;
    };

    EXPECT_EQ(near(here), (std::vector<WorldObject*>{&a, &unbounded, &wide, &a, &notFinite}));
    // The wide one covers too many cells to be filed: every query asks it, like one without bounds.
    EXPECT_EQ(near(far), (std::vector<WorldObject*>{&away, &unbounded, &wide, &notFinite}));

    // Moved and reported within the time; an object the grid does not hold changes nothing.
    away.bounds = here;
    a.bounds = far;
    grid.Refresh(away);
    grid.Refresh(a);
    BoundedObject stranger(here);
    grid.Refresh(stranger);
    EXPECT_EQ(near(here), (std::vector<WorldObject*>{&away, &unbounded, &wide, &notFinite}));
    EXPECT_EQ(near(far), (std::vector<WorldObject*>{&a, &unbounded, &wide, &a, &notFinite}));
    // One that loses its bounds where it stood, and gets them back, comes once: the cells it was
    // filed in still name it.
    a.bounds = std::nullopt;
    grid.Refresh(a);
    EXPECT_EQ(near(far), (std::vector<WorldObject*>{&a, &unbounded, &wide, &a, &notFinite}));
    EXPECT_EQ(near(here), (std::vector<WorldObject*>{&away, &a, &unbounded, &wide, &a, &notFinite}));
    a.bounds = far;
    grid.Refresh(a);
    EXPECT_EQ(near(here), (std::vector<WorldObject*>{&away, &unbounded, &wide, &notFinite}));
    EXPECT_EQ(near(far), (std::vector<WorldObject*>{&a, &unbounded, &wide, &a, &notFinite}));

    // A new list is read once the grid is told, or at another time.
    list.insert(list.begin(), &stranger);
    grid.Invalidate();
    EXPECT_EQ(near(here).front(), &stranger);
    a.bounds = here;
    EXPECT_EQ(near(here, 80).size(), 7u);

    // A query that is not finite, or full, gets the whole list.
    BBox full;
    full.full = true;
    EXPECT_EQ(near(full), list);
    EXPECT_EQ(near(BBox({0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1})), list);
}

} // namespace
