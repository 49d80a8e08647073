/*
 * Builds small floors from quads, grids and loose triangles and checks what a room reports about
 * them: its regions and holes, the floor heights at a plan position, and whether a walk between
 * two points exists. Most tests hand their faces to RoomOf and then query the finished room, while
 * a few build the regions themselves to check when that happens. Limits are tested with pairs of
 * cases just below and just above them, many of them as parameterised suites. The heap that orders
 * floor crossings by distance is tested on its own at the end.
 */
#include "FloorTestSupport.h"

#include "world/FloorRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Passed as the climb limit: a floor this far or further above the walker is ignored, while a
// lower one can block the way.
constexpr float Climb = 7.0f;
// Sets how wide a gap a walk may cross, and how far apart two points may be and still be joined
// without a floor.
constexpr float Width = 4.0f;

// Gives the expected values a type, since a bare braced list cannot be passed to EXPECT_EQ.
std::vector<float> Heights(std::initializer_list<float> values)
{
    return std::vector<float>(values);
}

// "19" for 1.9: test names take letters and digits only.
std::string Tenths(float value)
{
    // Rounds instead of cutting off, so a product a hair below 19 still gives 19.
    return std::to_string(static_cast<int>(std::lround(value * 10.0f)));
}

int HoleCount(const NavRegion& region)
{
    return static_cast<int>(std::ranges::count_if(region.polygons, [](const NavPolygon& p) { return p.hole; }));
}

// ---- regions ----

struct GridOrder {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    std::string name;
    // Cells of a 6 x 4 grid, (column, row), in mesh order.
    std::vector<std::pair<int, int>> cells;
};

// The same 24 cells in four orders. The merged region must not depend on the order in which its
// triangles arrive.
std::vector<GridOrder> GridOrders()
{
    std::vector<std::pair<int, int>> rows;
    std::vector<std::pair<int, int>> columns;
    std::vector<std::pair<int, int>> checkerboard;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 6; ++i)
            rows.emplace_back(i, j);
    }
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 4; ++j)
            columns.emplace_back(i, j);
    }
    // Cells that touch only at corners first: separate regions that the later cells join.
    for (int parity = 0; parity < 2; ++parity) {
        for (const auto& cell : rows) {
            if ((cell.first + cell.second) % 2 == parity)
                checkerboard.push_back(cell);
        }
    }
    std::vector<std::pair<int, int>> reversed(rows.rbegin(), rows.rend());
    return {{"rows", rows}, {"columns", columns}, {"checkerboard", checkerboard}, {"reversed", reversed}};
}

class GridOrderTest : public ::testing::TestWithParam<GridOrder> { };

TEST_P(GridOrderTest, GridIsOneRegionWithoutHoles)
{
    GridLayout grid;
    grid.columns = 6;
    grid.rows = 4;
    grid.cell = 2.0f;
    std::vector<Corners> faces;
    for (const auto& [i, j] : GetParam().cells)
        Append(faces, GridCell(grid, i, j));
    // A wall and a ceiling are not floor.
    Append(faces, {{Vertex3(0, 0, 0), Vertex3(12, 0, 0), Vertex3(12, 0, 5)}});
    std::vector<Corners> ceiling = Quad(0, 0, 12, 8, 5);
    // Swapping two corners reverses the winding, so the quad faces down and does not count as
    // floor.
    for (Corners& face : ceiling)
        std::swap(face[1], face[2]);
    Append(faces, ceiling);

    const auto room = RoomOf({faces});
    ASSERT_EQ(room->floorRegions.size(), 1u);
    const NavRegion& region = *room->floorRegions.front();
    EXPECT_EQ(region.polygons.size(), 1u);
    EXPECT_EQ(HoleCount(region), 0);
    // 6 x 4 cells of two triangles each; the wall and the ceiling add none.
    EXPECT_EQ(region.triangles.size(), 48u);

    // Inside cells, on inner edges and on inner corners alike: one floor.
    for (const Vertex3& p : {Vertex3(1, 1, 3), Vertex3(11, 7, 0), Vertex3(4, 3, 0), Vertex3(6, 4, 0), Vertex3(5, 2, 0)})
        EXPECT_EQ(room->FloorHeightsAt(p), Heights({0.0f})) << p;
    // Points just beyond the grid, which covers 12 by 8 units.
    for (const Vertex3& p : {Vertex3(-1, 4, 0), Vertex3(13, 4, 0), Vertex3(6, 8.5f, 0)})
        EXPECT_TRUE(room->FloorHeightsAt(p).empty()) << p;
}

INSTANTIATE_TEST_SUITE_P(Orders, GridOrderTest, ::testing::ValuesIn(GridOrders()),
                         [](const auto& info) { return info.param.name; });

TEST(FloorRegionsTest, SlopedGridGivesThePlaneHeight)
{
    GridLayout grid;
    grid.columns = 4;
    grid.rows = 4;
    grid.cell = 2.5f;
    // The height is linear in x and y, so all triangles lie in one plane and any point has an
    // exact expected height.
    grid.z = [](float x, float y) { return 0.25f * x + 0.1f * y; };
    const auto room = RoomOf({Grid(grid)});
    ASSERT_EQ(room->floorRegions.size(), 1u);
    const std::vector<float> heights = room->FloorHeightsAt({3.3f, 6.1f, 0});
    ASSERT_EQ(heights.size(), 1u);
    // The expected height is 0.825 + 0.61 = 1.435; the tolerance allows for float rounding in the
    // plane.
    EXPECT_NEAR(heights[0], 0.25f * 3.3f + 0.1f * 6.1f, 1e-5f);
    // Along the slope, a climb of 2.5 over 10 units is no step.
    EXPECT_TRUE(room->FloorPathExists({0.5f, 5, 0.125f + 0.5f}, {9.5f, 5, 2.375f + 0.5f}, Climb, Width));
}

// The quads share the edge at x = 10 corner for corner, which is enough to merge them although
// they belong to different meshes.
TEST(FloorRegionsTest, FloorSplitOverTwoMeshesIsOneRegion)
{
    const auto room = RoomOf({Quad(0, 0, 10, 10, 0), Quad(10, 0, 20, 10, 0)});
    ASSERT_EQ(room->floorRegions.size(), 1u);
    EXPECT_EQ(room->FloorHeightsAt({15, 5, 0}), Heights({0.0f}));
    EXPECT_TRUE(room->FloorPathExists({2, 5, 0}, {18, 5, 0}, Climb, Width));
}

TEST(FloorRegionsTest, EdgesThatDoNotMeetExactlyKeepRegionsApart)
{
    // The second quad's corners lie a millionth higher: neighbours in plan, but two regions.
    const auto room = RoomOf({Quad(0, 0, 10, 10, 0), Quad(10, 0, 20, 10, 0.000001f)});
    // Corners must match exactly to be joined; there is no tolerance. The walks below still have
    // to cross the seam, as the step is tiny.
    EXPECT_EQ(room->floorRegions.size(), 2u);
    // Where two regions meet, the walk leaves the one it is on before it enters the next, in
    // either direction.
    EXPECT_TRUE(room->FloorPathExists({2, 5, 0}, {18, 5, 0}, Climb, Width));
    EXPECT_TRUE(room->FloorPathExists({18, 5, 0}, {2, 5, 0}, Climb, Width));
    EXPECT_TRUE(room->FloorPathExists({18, 9, 0}, {2, 1, 0}, Climb, Width));
}

// Tries a room with no objects at all and then one whose object is a single mesh instead of a
// list. Neither yields regions, and every query must cope with having none.
TEST(FloorRegionsTest, OnlyAListOfMeshesHasFloors)
{
    auto room = std::make_unique<RoomTemplate>();
    room->BuildFloorRegions(DefaultFloorCos());
    EXPECT_TRUE(room->floorRegions.empty());
    room->objects = MeshOf(Quad(0, 0, 10, 10, 0));
    room->BuildFloorRegions(DefaultFloorCos());
    EXPECT_TRUE(room->floorRegions.empty());
    EXPECT_TRUE(room->FloorHeightsAt({5, 5, 0}).empty());
    EXPECT_FALSE(room->FloorPathExists({1, 5, 0}, {9, 5, 0}, Climb, Width));
}

TEST(FloorRegionsTest, EnsureBuildsOnceAndBuildReplaces)
{
    auto room = std::make_unique<RoomTemplate>();
    auto list = std::make_unique<DrawableList>();
    list->Append(MeshOf(Quad(0, 0, 10, 10, 0)));
    room->objects = std::move(list);

    room->EnsureFloorRegions(DefaultFloorCos());
    ASSERT_EQ(room->floorRegions.size(), 1u);
    const NavRegion* first = room->floorRegions.front().get();
    room->EnsureFloorRegions(DefaultFloorCos());
    ASSERT_EQ(room->floorRegions.size(), 1u);
    // The same address shows that the second call kept the existing regions.
    EXPECT_EQ(room->floorRegions.front().get(), first);

    // A floor angle of 0 accepts no face.
    room->BuildFloorRegions(FloorCosFor(0.0));
    EXPECT_TRUE(room->floorRegions.empty());
}

TEST(FloorRegionsTest, ShuffledFloorsReportEachFloorOnceAndJoinTheirRows)
{
    // Random cells of a gently waving floor, each split along a random diagonal, some with a
    // storey above; the triangles come in random order. Every cell must then report exactly its
    // floors, even on its diagonal, whatever pieces the regions grew from.
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 random(seed);
        const int n = 4 + static_cast<int>(seed % 9);
        GridLayout lower;
        lower.columns = lower.rows = n;
        lower.cell = 1.0f + static_cast<float>(seed % 3);
        lower.z = [seed](float x, float y) { return 0.1f * std::sin(0.7f * x + static_cast<float>(seed)) + 0.05f * y; };
        GridLayout upper = lower;
        upper.z = [](float, float) { return 10.0f; };
        std::bernoulli_distribution keep(seed % 2 ? 0.9 : 0.6);
        const auto size = static_cast<std::size_t>(n);
        // The expected result, kept apart from the geometry: how many floors each cell has, and in
        // ground whether the lower one is there.
        std::vector<std::vector<int>> floors(size, std::vector<int>(size));
        std::vector<std::vector<bool>> ground(size, std::vector<bool>(size));
        std::vector<Corners> faces;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                for (const GridLayout* layer : {&lower, &upper}) {
                    // The keep draw comes first, so it uses up random numbers even for an upper
                    // storey that is then left out. Only every fourth seed has one.
                    if (!keep(random) || (layer == &upper && seed % 4 != 1))
                        continue;
                    ++floors[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                    if (layer == &lower)
                        ground[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
                    std::vector<Corners> cell = GridCell(*layer, i, j);
                    // Swaps the diagonal of about half the cells, so the seams between triangles
                    // do not line up.
                    if (random() % 2) {
                        const Vertex3 a = cell[0][0], b = cell[0][1], c = cell[0][2], d = cell[1][2];
                        cell = {{a, b, d}, {b, c, d}};
                    }
                    Append(faces, cell);
                }
            }
        }
        std::shuffle(faces.begin(), faces.end(), random);
        const auto room = RoomOf({faces});
        for (int j = 0; j < n; ++j) {
            bool wholeRow = true;
            for (int i = 0; i < n; ++i) {
                const int count = floors[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                wholeRow = wholeRow && ground[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                // The middle lies on either diagonal and must be reported once, not once for each
                // triangle. The other two points lie on opposite sides of the diagonal whichever
                // way the cell was split, so both triangles get tested.
                for (const auto& [fx, fy] : {std::pair{0.5f, 0.5f}, std::pair{0.2f, 0.7f}, std::pair{0.9f, 0.15f}}) {
                    const Vertex3 p((static_cast<float>(i) + fx) * lower.cell,
                                    (static_cast<float>(j) + fy) * lower.cell, 0);
                    ASSERT_EQ(room->FloorHeightsAt(p).size(), static_cast<std::size_t>(count))
                        << "seed " << seed << ", cell " << i << ", " << j;
                }
            }
            // A walk is expected only where every lower cell of the row is present. An upper
            // storey does not get in the way: the lower floor stays below 2, so the storey at 10
            // is more than 8 above it, beyond the climb limit of 7.
            if (!wholeRow)
                continue;
            const float y = (static_cast<float>(j) + 0.5f) * lower.cell;
            const float x0 = 0.5f * lower.cell;
            const float x1 = (static_cast<float>(n) - 0.5f) * lower.cell;
            // The triangles are flat between corners, so the real floor can differ from the wave
            // formula, though by no more than 0.2. Raising the points by 0.3 keeps them above it,
            // as a walk needs a floor below its start.
            const Vertex3 a(x0, y, lower.z(x0, y) + 0.3f);
            const Vertex3 b(x1, y, lower.z(x1, y) + 0.3f);
            EXPECT_TRUE(room->FloorPathExists(a, b, Climb, Width)) << "seed " << seed << ", row " << j;
            EXPECT_TRUE(room->FloorPathExists(b, a, Climb, Width)) << "seed " << seed << ", row " << j;
        }
    }
}

// ---- holes ----

struct HoleCase {
    // Also the width of the hole, since exactly one cell is missing.
    float cell;
    bool crossable;
};

class HoleTest : public ::testing::TestWithParam<HoleCase> { };

TEST_P(HoleTest, MissingCellIsAHoleThatAWalkCrossesOnlyWhenNarrow)
{
    const float c = GetParam().cell;
    GridLayout grid;
    grid.columns = 5;
    grid.rows = 5;
    grid.cell = c;
    // Leaves out the middle cell of the 5 x 5 grid.
    grid.keep = [](int i, int j) { return !(i == 2 && j == 2); };
    const auto room = RoomOf({Grid(grid)});
    ASSERT_EQ(room->floorRegions.size(), 1u);
    const NavRegion& region = *room->floorRegions.front();
    // One outline and one hole.
    EXPECT_EQ(region.polygons.size(), 2u);
    EXPECT_EQ(HoleCount(region), 1);

    // The centre of the missing cell, and the line along which the walk below meets the hole.
    const float middle = 2.5f * c;
    EXPECT_TRUE(room->FloorHeightsAt({middle, middle, 0}).empty());
    EXPECT_EQ(room->FloorHeightsAt({middle, 0.5f * c, 0}), Heights({0.0f}));
    EXPECT_EQ(room->FloorHeightsAt({1.5f * c, middle, 0}), Heights({0.0f}));

    EXPECT_EQ(room->FloorPathExists({0.5f * c, middle, 0}, {4.5f * c, middle, 0}, Climb, Width), GetParam().crossable);
    // Beside the hole the floor is whole.
    EXPECT_TRUE(room->FloorPathExists({0.5f * c, 0.5f * c, 0}, {4.5f * c, 0.5f * c, 0}, Climb, Width));
}

// The width 4 lets a walker over gaps of up to 2.
INSTANTIATE_TEST_SUITE_P(Widths, HoleTest, ::testing::Values(HoleCase{1.5f, true}, HoleCase{3.0f, false}),
                         [](const auto& info) { return info.param.crossable ? "Narrow" : "Wide"; });

// Eight cells form a ring around a hole, and the ninth, added last, shares all four of its sides
// with them. The hole's ring then encloses nothing and must be gone, not left behind as an empty
// polygon.
TEST(FloorRegionsTest, CellThatFillsAHoleClosesIt)
{
    GridLayout grid;
    grid.columns = 3;
    grid.rows = 3;
    grid.cell = 2.0f;
    grid.keep = [](int i, int j) { return !(i == 1 && j == 1); };
    std::vector<Corners> faces = Grid(grid);
    Append(faces, GridCell(grid, 1, 1));
    const auto room = RoomOf({faces});
    ASSERT_EQ(room->floorRegions.size(), 1u);
    EXPECT_EQ(room->floorRegions.front()->polygons.size(), 1u);
    EXPECT_EQ(HoleCount(*room->floorRegions.front()), 0);
    EXPECT_EQ(room->FloorHeightsAt({3, 3, 0}), Heights({0.0f}));
    EXPECT_TRUE(room->FloorPathExists({0.5f, 3, 0}, {5.5f, 3, 0}, Climb, Width));
}

// ---- steps, storeys, gaps ----

struct StepCase {
    float rise;
    // Direction of the walk: from the lower floor to the higher one, or back.
    bool up;
    bool walkable;
};

class StepTest : public ::testing::TestWithParam<StepCase> { };

// The two floors meet in plan along x = 10 but at different heights. Cases of 1.9 and 2.5 lie on
// either side of the allowed step, which is the same going up as going down.
TEST_P(StepTest, StepBetweenTwoFloors)
{
    const float h = GetParam().rise;
    const auto room = RoomOf({Quad(0, 0, 10, 10, 0), Quad(10, 0, 20, 10, h)});
    const Vertex3 low(5, 5, 0);
    const Vertex3 high(15, 5, h);
    const bool walkable =
        GetParam().up ? room->FloorPathExists(low, high, Climb, Width) : room->FloorPathExists(high, low, Climb, Width);
    EXPECT_EQ(walkable, GetParam().walkable);
}

INSTANTIATE_TEST_SUITE_P(Rises, StepTest,
                         ::testing::Values(StepCase{1.9f, true, true}, StepCase{2.5f, true, false},
                                           StepCase{1.9f, false, true}, StepCase{2.5f, false, false}),
                         [](const auto& info) {
                             // Gives names such as Up19 and Down25.
                             return std::string(info.param.up ? "Up" : "Down") + Tenths(info.param.rise);
                         });

struct StoreyCase {
    float height;
    float climbLimit;
    bool walkable;
};

class StoreyTest : public ::testing::TestWithParam<StoreyCase> { };

// A platform hangs over the middle of a floor and the walk at y = 5 passes beneath it. At exactly
// the climb limit, 7 with limit 7, it is already ignored; at 5 it blocks the way. The platform at
// 10 is ignored with limit 7 but blocks with limit 12, so the limit passed in decides and not a
// fixed height.
TEST_P(StoreyTest, FloorAboveIsIgnoredFromTheClimbLimitOn)
{
    const float h = GetParam().height;
    const auto room = RoomOf({Quad(0, 0, 20, 10, 0), Quad(8, 2, 12, 8, h)});
    ASSERT_EQ(room->floorRegions.size(), 2u);
    // Both floors must be reported under the platform. They are sorted because the order of the
    // heights is not part of this test.
    EXPECT_EQ(Sorted(room->FloorHeightsAt({10, 5, 0})), Heights({0.0f, h}));
    EXPECT_EQ(room->FloorHeightsAt({4, 5, 0}), Heights({0.0f}));
    EXPECT_EQ(room->FloorPathExists({2, 5, 0}, {18, 5, 0}, GetParam().climbLimit, Width), GetParam().walkable);
}

INSTANTIATE_TEST_SUITE_P(Storeys, StoreyTest,
                         ::testing::Values(StoreyCase{5.0f, 7.0f, false}, StoreyCase{7.0f, 7.0f, true},
                                           StoreyCase{10.0f, 7.0f, true}, StoreyCase{10.0f, 12.0f, false}),
                         [](const auto& info) {
                             // The limit is part of the name because the height 10 occurs with two
                             // limits.
                             return "At" + Tenths(info.param.height) + "Limit" + Tenths(info.param.climbLimit);
                         });

struct GapCase {
    float gap;
    // Sets the floors apart in y instead of x, so that both axes are tried.
    bool alongY;
    bool walkable;
};

class GapTest : public ::testing::TestWithParam<GapCase> { };

// Two level floors with a strip of nothing between them. A gap of 1.5 can be crossed and one of
// 2.5 cannot, whichever axis it lies on and whichever way the walk goes.
TEST_P(GapTest, GapBetweenTwoFloors)
{
    const float g = GetParam().gap;
    const bool alongY = GetParam().alongY;
    const auto room = alongY ? RoomOf({Quad(0, 0, 10, 10, 0), Quad(0, 10 + g, 10, 20 + g, 0)})
                             : RoomOf({Quad(0, 0, 10, 10, 0), Quad(10 + g, 0, 20 + g, 10, 0)});
    const Vertex3 from(5, 5, 0);
    // The middle of the second floor, which moves along with the gap.
    const Vertex3 to = alongY ? Vertex3(5, 15 + g, 0) : Vertex3(15 + g, 5, 0);
    EXPECT_EQ(room->FloorPathExists(from, to, Climb, Width), GetParam().walkable);
    EXPECT_EQ(room->FloorPathExists(to, from, Climb, Width), GetParam().walkable);
}

INSTANTIATE_TEST_SUITE_P(Gaps, GapTest,
                         ::testing::Values(GapCase{1.5f, false, true}, GapCase{2.5f, false, false},
                                           GapCase{1.5f, true, true}, GapCase{2.5f, true, false}),
                         [](const auto& info) {
                             return std::string(info.param.alongY ? "InY" : "InX") + Tenths(info.param.gap);
                         });

// ---- where a walk starts and ends ----

TEST(FloorRegionsTest, NearbyPointsAreJoinedWithoutAnyFloor)
{
    // No objects and no regions, so only the closeness of the two points can join them. With width
    // 4, points 3 apart are joined and points 5 apart are not; a height difference of 1.9 passes
    // and 2.5 does not.
    const RoomTemplate room;
    EXPECT_TRUE(room.FloorPathExists({0, 0, 0}, {3, 0, 0}, Climb, Width));
    EXPECT_TRUE(room.FloorPathExists({0, 0, 0}, {3, 0, 1.9f}, Climb, Width));
    EXPECT_TRUE(room.FloorPathExists({1, 1, 1}, {1, 1, 1}, Climb, Width));
    EXPECT_FALSE(room.FloorPathExists({0, 0, 0}, {5, 0, 0}, Climb, Width));
    EXPECT_FALSE(room.FloorPathExists({0, 0, 0}, {1, 0, 2.5f}, Climb, Width));
}

TEST(FloorRegionsTest, WalkStartsOnlyOnAFloorJustBelow)
{
    const auto room = RoomOf({Quad(0, 0, 20, 10, 0)});
    // The start may hang a little above the floor: 1.9 is accepted, 2.5 is too high.
    EXPECT_TRUE(room->FloorPathExists({2, 5, 1.9f}, {18, 5, 0}, Climb, Width));
    EXPECT_FALSE(room->FloorPathExists({2, 5, 2.5f}, {18, 5, 0}, Climb, Width));
    // A start below the floor finds nothing to stand on, even though the floor is only 0.5 above.
    EXPECT_FALSE(room->FloorPathExists({2, 5, -0.5f}, {18, 5, 0}, Climb, Width));
    // The floor ends at x = 20, so the target has no floor below it and lies too far off to be
    // reached without one.
    EXPECT_FALSE(room->FloorPathExists({2, 5, 0}, {25, 5, 0}, Climb, Width));
}

// Tries one floor fewer than the limit, exactly the limit, and ten more. With 60 floors the lowest
// 50 are expected, heights 0 to 147.
TEST(FloorRegionsTest, AtMostFiftyHeightsAreReported)
{
    for (const int floors : {49, 50, 60}) {
        std::vector<Corners> faces;
        for (int k = 0; k < floors; ++k) {
            const auto z = static_cast<float>(3 * k);
            // The triangles lie 3 apart in height and share no edge, so each one stays a region of
            // its own.
            faces.push_back({Vertex3(0, 0, z), Vertex3(6, 0, z), Vertex3(0, 6, z)});
        }
        const auto room = RoomOf({faces});
        ASSERT_EQ(room->floorRegions.size(), static_cast<std::size_t>(floors));
        std::vector<float> expected;
        for (int k = 0; k < std::min(floors, 50); ++k)
            expected.push_back(static_cast<float>(3 * k));
        EXPECT_EQ(Sorted(room->FloorHeightsAt({2, 2, 0})), expected) << floors << " floors";
    }
}

// ---- the crossing heap ----

TEST(FloorCrossingHeapTest, GivesCrossingsNearestFirst)
{
    FloorCrossingHeap heap;
    // Popping an empty heap gives an empty result, which is also what ends the loop below.
    EXPECT_FALSE(heap.Pop());
    // 1 and 5 occur twice: equal distances must both come out, not be folded into one.
    const std::vector<float> distances = {5, 1, 4, 1, 3, 9, 2, 6, 5, 0.5f, 7};
    for (float d : distances)
        heap.Push(FloorCrossing{d, Vertex3(d, 0, 0), nullptr});
    EXPECT_EQ(heap.Size(), distances.size());
    std::vector<float> popped;
    while (const auto crossing = heap.Pop()) {
        // The point was given its distance as x, so this shows that each point stays with its own
        // distance while the heap reorders its entries.
        EXPECT_EQ(crossing->point.x, crossing->distance);
        popped.push_back(crossing->distance);
    }
    EXPECT_EQ(popped, Sorted(distances));
    EXPECT_TRUE(heap.Empty());
}

} // namespace
