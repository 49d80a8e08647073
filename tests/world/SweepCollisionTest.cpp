// The swept box against single-triangle meshes, one table per step of the sweep, then the
// choice between triangles and members, the transformed form and the mended faults.
#include "CollisionTestSupport.h"
#include "tests/support/QuarterTurnPlacement.h"

#include "core/BBox.h"
#include "core/Matrix34.h"
#include "world/Contact.h"
#include "world/DrawableList.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A character-sized box: 1 x 1 in plan, 4 tall, standing at the origin.
const BBox Man({0, 0, 0}, {1, 1, 4});

const float Sqrt2 = std::sqrt(2.0f);
const float Sqrt5 = std::sqrt(5.0f);

// Walls (normal -x) in the plane x = 3, in front of a box moving along +x.
const Corners HighWall{{{3, -5, 0}, {3, 0, 10}, {3, 5, 0}}};
const Corners LowWall{{{3, -5, 0}, {3, 0, 1}, {3, 5, 0}}};
// z = 0, facing up; z = 6, facing down.
const Corners Floor{{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}};
const Corners Ceiling{{{-5, -5, 6}, {0, 5, 6}, {5, -5, 6}}};
// z = x / 2 (about 26.6 degrees) and z = x (45 degrees), rising along +x.
const Corners RampHalf{{{-4, -5, -2}, {4, -5, 2}, {0, 5, 0}}};
const Corners RampOne{{{-8, -5, -8}, {8, -5, 8}, {0, 5, 0}}};

struct SweepCase {
    const char* name;
    Corners triangle;
    BBox box;
    Vertex3 displacement;
    float floorCos;
    bool hit;
    std::int32_t kind = 0;
    float distance = 0;
    Vertex3 position{};
    Vertex3 contact{};
    Vertex3 normal{};
};

void CheckSweeps(std::initializer_list<SweepCase> cases)
{
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = MeshOf({c.triangle});
        SweepResult result;
        ASSERT_EQ(mesh->Collide(0, c.box, c.displacement, c.floorCos, result), c.hit);
        if (!c.hit) {
            EXPECT_EQ(result.distance, NoContactDistance);
            continue;
        }
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.drawable, mesh.get());
        EXPECT_EQ(result.triangle, 0);
        EXPECT_NEAR(result.distance, c.distance, 1e-5f);
        EXPECT_TRUE(Near(result.position, c.position, 1e-5f));
        EXPECT_TRUE(Near(result.contactPoint, c.contact, 1e-5f));
        EXPECT_TRUE(Near(result.normal, c.normal, 1e-5f));
    }
}

TEST(SweepCollision, LeadingCornerPathMeetsTheTriangle)
{
    const float floor = DefaultFloorCos();
    const BBox before({-3, 0, 0}, {-2, 1, 4});
    CheckSweeps({
        {"wall", HighWall, Man, {4, 0, 0}, floor, true, SweepResult::Face, 2, {2.5f, 0.5f, 0}, {3, 1, 4}, {-1, 0, 0}},
        // clang-format off
        {"falling onto a floor", Floor, BBox({0, 0, 2}, {1, 1, 6}), {0, 0, -4}, floor, true, SweepResult::Face, 2,
         {0.5f, 0.5f, 0}, {1, 1, 0}, {0, 0, 1}},
        {"rising into a ceiling", Ceiling, Man, {0, 0, 4}, floor, true, SweepResult::Face, 2, {0.5f, 0.5f, 2},
         {1, 1, 6}, {0, 0, -1}},
        // A floor meets the whole box: its bottom edge touches the slope at x = 0.
        {"1:2 ramp is a floor", RampHalf, before, {4, 0, 0}, floor, true, SweepResult::Edge, 2, {-0.5f, 0.5f, 0},
         {0, 1, 0}, {-1 / Sqrt5, 0, 2 / Sqrt5}},
        // A wall meets only the box above 2.0: the bottom may climb it until z = 2.
        {"1:1 ramp is a wall", RampOne, before, {8, 0, 0}, floor, true, SweepResult::Edge, 4, {1.5f, 0.5f, 0},
         {2, 1, 2}, {-1 / Sqrt2, 0, 1 / Sqrt2}},
        {"1:1 ramp at a floor angle of 45 is still a wall", RampOne, before, {8, 0, 0}, FloorCosFor(45), true,
         SweepResult::Edge, 4, {1.5f, 0.5f, 0}, {2, 1, 2}, {-1 / Sqrt2, 0, 1 / Sqrt2}},
        {"1:1 ramp at a floor angle of 50 is a floor", RampOne, before, {8, 0, 0}, FloorCosFor(50), true,
         SweepResult::Edge, 2, {-0.5f, 0.5f, 0}, {0, 1, 0}, {-1 / Sqrt2, 0, 1 / Sqrt2}},
        // clang-format on
        {"wall under the step height", LowWall, Man, {4, 0, 0}, floor, false},
        {"moving away", HighWall, Man, {-4, 0, 0}, floor, false},
        {"moving along the wall", HighWall, Man, {0, 4, 0}, floor, false},
        {"stopping short", HighWall, Man, {1.5f, 0, 0}, floor, false},
        // The corner's path ends on the plane, outside the segment test's [0, 1): the box ends
        // touching the wall.
        {"ending against the wall", HighWall, Man, {2, 0, 0}, floor, false},
        // Already behind the wall: its back side does not block.
        {"trailing corner behind", HighWall, BBox({4, 0, 0}, {5, 1, 4}), {-2, 0, 0}, floor, false},
    });
}

TEST(SweepCollision, FloorAngleOf45IsExactlyTheSlopeOfTheOneToOneRamp)
{
    // The boundary case above: a floor needs a normal z strictly above the cosine.
    auto mesh = MeshOf({RampOne});
    EXPECT_EQ(mesh->triangles[0].normal.z, FloorCosFor(45));
    EXPECT_FALSE((FaceRef{mesh.get(), 0}).IsFloor(FloorCosFor(45)));
}

TEST(SweepCollision, LeadingEdgeMeetsATriangleEdgeWhereTheCornerMissesThePlane)
{
    const float floor = DefaultFloorCos();
    // In the plane x + y = 4 facing the box, the top edge at z = 3 below the corner's path at
    // z = 4; the box's upright leading edge crosses it.
    const Corners diagonal{{{5, -1, 3}, {-1, 5, 3}, {2, 2, -3}}};
    // On the 1:2 ramp, a triangle that ends at y = 0.5 under the box's bottom edge.
    const Corners rampCorner{{{-4, -3.5f, -2}, {4, -5, 2}, {4, 4.5f, 2}}};
    CheckSweeps({
        // clang-format off
        {"diagonal wall", diagonal, Man, {2, 2, 0}, floor, true, SweepResult::Edge, Sqrt2, {1.5f, 1.5f, 0}, {2, 2, 3},
         {-1 / Sqrt2, -1 / Sqrt2, 0}},
        {"diagonal wall out of reach", diagonal, Man, {0.5f, 0.5f, 0}, floor, false},
        {"corner of a ramp", rampCorner, BBox({-3, 0, 0}, {-2, 1, 4}), {4, 0, 0}, floor, true, SweepResult::Edge, 2,
         {-0.5f, 0.5f, 0}, {0, 0.5f, 0}, {-1 / Sqrt5, 0, 2 / Sqrt5}},
        // clang-format on
    });
}

TEST(SweepCollision, LeadingFaceMeetsATriangleEdgeWhereTheCornerMisses)
{
    const float floor = DefaultFloorCos();
    CheckSweeps({
        // The wall's sloping edge passes through the box's front face at (3, 1, 3).
        // clang-format off
        {"pointed wall", {{{3, -4, 0}, {3, 0, 4}, {3, 4, 0}}}, Man, {4, 0, 0}, floor, true, SweepResult::Face, 2,
         {2.5f, 0.5f, 0}, {3, 1, 3}, {-1, 0, 0}},
        // The floor's hypotenuse x + y = 1 under the box's bottom face.
        {"corner of a floor", {{{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}}}, BBox({0, 0, 2}, {2, 2, 6}), {0, 0, -4}, floor,
         true, SweepResult::Face, 2, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        // clang-format on
    });
}

TEST(SweepCollision, BoxApartReachesATriangleWithinItsLeadingFace)
{
    const float floor = DefaultFloorCos();
    const BBox big({0, 0, 0}, {4, 4, 6});
    CheckSweeps({
        // A small plate that no edge of the face crosses: its first vertex is met.
        // clang-format off
        {"plate ahead", {{{6, 1, 3}, {6, 2, 5}, {6, 3, 3}}}, big, {4, 0, 0}, floor, true, SweepResult::Face, 2,
         {4, 2, 0}, {6, 1, 3}, {-1, 0, 0}},
        {"plate below", {{{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}}, BBox({0, 0, 2}, {4, 4, 6}), {0, 0, -4}, floor, true,
         SweepResult::Face, 2, {2, 2, 0}, {1, 1, 0}, {0, 0, 1}},
        // All three vertices are met after the same travel: a later one is not nearer, so the
        // first one stays.
        {"diagonal onto a plate", {{{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}}, BBox({0, 0, 2}, {4, 4, 6}), {1, 1, -4}, floor,
         true, SweepResult::Face, std::sqrt(4.5f), {2.5f, 2.5f, 0}, {1, 1, 0}, {0, 0, 1}},
        // clang-format on
        {"plate out of reach", {{{6, 1, 3}, {6, 2, 5}, {6, 3, 3}}}, big, {1.5f, 0, 0}, floor, false},
    });
}

TEST(SweepCollision, BoxEdgeMeetsATriangleEdge)
{
    const float floor = DefaultFloorCos();
    // A sheet in the plane y = 0.5 through the middle of the box, its sloping edge ahead: the
    // top front edge of the box (raised, so from z = 2 to 4) meets it at z = 4.
    const Corners sheet{{{1, 0.5f, 6}, {4, 0.5f, 0}, {4, 0.5f, 6}}};
    CheckSweeps({
        // clang-format off
        {"sheet", sheet, Man, {2, 0, 0}, floor, true, SweepResult::Edge, 1, {1.5f, 0.5f, 0}, {2, 0.5f, 4},
         // clang-format on
         {-2 / Sqrt5, 0, -1 / Sqrt5}},
        {"sheet out of reach", sheet, Man, {0.5f, 0, 0}, floor, false},
    });
}

TEST(SweepCollision, StillBoxStopsAtOnceOnATriangleItTouches)
{
    const float floor = DefaultFloorCos();
    const Vertex3 still;
    CheckSweeps({
        // clang-format off
        {"against a wall", HighWall, BBox({2, 0, 0}, {3, 1, 4}), still, floor, true, 0, 0, {2.5f, 0.5f, 0},
         {2.5f, 0.5f, 0}, {-1, 0, 0}},
        // clang-format on
        {"on a floor", Floor, Man, still, floor, true, 0, 0, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0, 0, 1}},
        {"beside a wall under the step height", LowWall, BBox({2, 0, 0}, {3, 1, 4}), still, floor, false},
        {"in the open", HighWall, Man, still, floor, false},
    });
}

TEST(SweepCollision, NearerOfTwoTrianglesWinsInEitherOrder)
{
    const Corners farWall{{{5, -5, 0}, {5, 0, 10}, {5, 5, 0}}};
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near wall first" : "far wall first");
        auto mesh = nearFirst ? MeshOf({HighWall, farWall}) : MeshOf({farWall, HighWall});
        SweepResult result;
        ASSERT_TRUE(mesh->Collide(0, Man, {6, 0, 0}, DefaultFloorCos(), result));
        EXPECT_EQ(result.triangle, nearFirst ? 0 : 1);
        EXPECT_EQ(result.distance, 2);
        EXPECT_EQ(result.position, Vertex3(2.5f, 0.5f, 0));
    }
}

TEST(SweepCollision, DegenerateTriangleGivesNoContactAndNoNaN)
{
    // Three points on one line across the box's path: no plane, so nothing to run into.
    auto mesh = MeshOf({{{{3, 0, 0}, {3, 1, 2}, {3, 2, 4}}}});
    ASSERT_EQ(mesh->triangles[0].normal, Vertex3());
    for (const Vertex3& d : {Vertex3{4, 0, 0}, Vertex3{}}) {
        SweepResult result;
        const BBox box = d == Vertex3{} ? BBox({2, 0, 0}, {4, 1, 4}) : Man;
        EXPECT_FALSE(mesh->Collide(0, box, d, DefaultFloorCos(), result));
        EXPECT_EQ(result.distance, NoContactDistance);
        EXPECT_FALSE(mesh->SweepCollide(box, d, 0, DefaultFloorCos(), result));
        EXPECT_EQ(result.distance, NoContactDistance);
    }
}

bool Finite(const SweepResult& r)
{
    for (const Vertex3& v : {r.position, r.contactPoint, r.normal}) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    }
    return std::isfinite(r.distance);
}

TEST(SweepCollision, BoxApartAddsNothingAlongAnAxisItDoesNotMoveOn)
{
    // A plate above the box's path: apart on z, where the box does not move.
    auto mesh = MeshOf({{{{3, 0, 6}, {3, 0.5f, 8}, {3, 1, 6}}}});
    SweepResult result;
    EXPECT_FALSE(mesh->SweepCollide(Man, {4, 0, 0}, 0, DefaultFloorCos(), result));
    EXPECT_EQ(result.distance, NoContactDistance);
    EXPECT_TRUE(Finite(result));
}

TEST(SweepCollision, BoxApartRecordsNothingPastTheEndOfTheMove)
{
    // In the plane x + y = 37, facing the box: the box's corner crosses the plane within the
    // move, but the box would reach the triangle's nearest vertex (32, 5, 5) only after 22 of
    // its 20 units.
    auto mesh = MeshOf({{{{32, 5, 5}, {42, -5, -50}, {42, -5, 50}}}});
    SweepResult result;
    EXPECT_FALSE(mesh->SweepCollide(BBox({0, 0, 0}, {10, 10, 10}), {20, 0, 0}, 0, DefaultFloorCos(), result));
    EXPECT_EQ(result.distance, NoContactDistance);
    // Moving far enough, the vertex is met after 22.
    EXPECT_TRUE(mesh->SweepCollide(BBox({0, 0, 0}, {10, 10, 10}), {24, 0, 0}, 0, DefaultFloorCos(), result));
    EXPECT_NEAR(result.distance, 22, 1e-5f);
}

TEST(SweepCollision, TransformedMeshAnswersInTheCallersFrame)
{
    auto mesh = MeshOf({HighWall});
    // In the world the wall is the plane y = 3, facing -y; the box comes from y = 0.
    const BBox box({9, 0, 0}, {10, 1, 4});
    SweepResult result;
    ASSERT_TRUE(mesh->CollideTransformed(0, box, {0, 4, 0}, DefaultFloorCos(), QuarterTurnPlacement(), result));
    EXPECT_EQ(result.distance, 2);
    EXPECT_TRUE(Near(result.position, {9.5f, 2.5f, 0}, 1e-5f));
    EXPECT_TRUE(Near(result.contactPoint, {9, 3, 4}, 1e-5f));
    EXPECT_TRUE(Near(result.normal, {0, -1, 0}, 1e-5f));

    // A nearer contact the caller already has is kept.
    SweepResult nearer;
    nearer.distance = 1;
    EXPECT_FALSE(mesh->CollideTransformed(0, box, {0, 4, 0}, DefaultFloorCos(), QuarterTurnPlacement(), nearer));
    EXPECT_EQ(nearer.distance, 1);
}

TEST(SweepCollision, ListAnswersWithItsNearestMember)
{
    DrawableList list;
    list.Append(MeshOf({{{{5, -5, 0}, {5, 0, 10}, {5, 5, 0}}}}));
    list.Append(MeshOf({HighWall}));
    SweepResult result;
    ASSERT_TRUE(list.Collide(0, Man, {6, 0, 0}, DefaultFloorCos(), result));
    EXPECT_EQ(result.drawable, &list.Member(1));
    EXPECT_EQ(result.distance, 2);

    // The navigation net's question: a still box, time 0.
    EXPECT_TRUE(list.Collide(0, BBox({2, 0, 0}, {3, 1, 4}), {}, DefaultFloorCos(), result));
    EXPECT_EQ(result.distance, 0);
    EXPECT_FALSE(list.Collide(0, BBox({-9, 0, 0}, {-8, 1, 4}), {}, DefaultFloorCos(), result));
    EXPECT_EQ(result.distance, NoContactDistance);

    DrawableList empty;
    EXPECT_FALSE(empty.Collide(0, Man, {6, 0, 0}, DefaultFloorCos(), result));
}

} // namespace
