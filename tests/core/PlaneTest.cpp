#include "core/Plane.h"
#include "core/KivError.h"
#include "core/Vertex3.h"
#include "tests/support/ExpectVertexNear.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/Untouched.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

// The plane z = 0 with its normal up.
Ray Floor()
{
    return Ray({0, 0, 0}, {0, 0, 1});
}

} // namespace

// ---- Ray ----

TEST(RayTest, ConstructorsNormaliseTheDirection)
{
    const Ray ray({1, 2, 3}, {0, 0, 5});
    EXPECT_EQ(Vertex3(1, 2, 3), ray.origin);
    EXPECT_EQ(Vertex3(0, 0, 1), ray.direction);
    EXPECT_EQ(0, ray.kind);

    // A zero direction stays zero rather than becoming NaN.
    const Ray still({1, 1, 1}, {0, 0, 0});
    EXPECT_EQ(Vertex3(0, 0, 0), still.direction);

    // Through three points: normal normalise((a - b) x (b - c)), origin a.
    const Ray plane({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    EXPECT_EQ(Vertex3(0, 0, 2), plane.origin);
    ExpectVertexNear({0, 0, 1}, plane.direction);
    const Ray reversed({0, 0, 2}, {0, 1, 2}, {1, 0, 2});
    ExpectVertexNear({0, 0, -1}, reversed.direction);
}

TEST(RayTest, SideHasAClosedBandOfGeomEpsilon)
{
    struct Case {
        float z;
        int side;
    };
    const Case cases[] = {
        {1.0f, 1}, {2e-5f, 1}, {GeomEpsilon, 0}, {0.0f, 0}, {-GeomEpsilon, 0}, {-2e-5f, -1}, {-3.0f, -1},
    };
    const Ray plane = Floor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        EXPECT_FLOAT_EQ(c.z, plane.SignedDistance({5, -7, c.z}));
        EXPECT_EQ(c.side, plane.Side({5, -7, c.z}));
    }
}

TEST(RayTest, IntersectLineReportsWhichWayTheMeetingPointLies)
{
    const Ray plane({0, 0, 2}, {0, 0, 1});
    Vertex3 out = Untouched;

    EXPECT_EQ(1, plane.IntersectLine(Ray({1, 1, 0}, {0, 0, 1}), out));
    ExpectVertexNear({1, 1, 2}, out);

    EXPECT_EQ(-1, plane.IntersectLine(Ray({1, 1, 5}, {0, 0, 1}), out));
    ExpectVertexNear({1, 1, 2}, out);

    // Parallel: 0, and nothing written.
    out = Untouched;
    EXPECT_EQ(0, plane.IntersectLine(Ray({1, 1, 0}, {1, 0, 0}), out));
    EXPECT_EQ(Untouched, out);

    // The twin turns the roles round.
    const Ray line({3, 0, 0}, {0, 0, 1});
    EXPECT_EQ(1, line.IntersectPlane(plane, out));
    ExpectVertexNear({3, 0, 2}, out);
}

TEST(RayTest, ClosestPointAndProjection)
{
    const Ray ray({0, 0, 0}, {1, 0, 0});
    ExpectVertexNear({4, 0, 0}, ray.ClosestPoint({4, 3, -2}));
    // Behind the origin (and at it) the origin is the nearest point of the half-line.
    EXPECT_EQ(Vertex3(0, 0, 0), ray.ClosestPoint({-4, 3, 0}));
    EXPECT_EQ(Vertex3(0, 0, 0), ray.ClosestPoint({0, 3, 0}));

    ExpectVertexNear({4, 3, 0}, Floor().ProjectOntoPlane({4, 3, 7}));
    ExpectVertexNear({4, 3, 0}, Floor().ProjectOntoPlane({4, 3, -7}));
    // A plane without a normal has nothing to project onto.
    const Ray degenerate({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(Vertex3(4, 3, 7), degenerate.ProjectOntoPlane({4, 3, 7}));

    // The same projection with the point as the receiver.
    ExpectVertexNear({4, 3, 0}, Vertex3(4, 3, 7).ProjectOntoPlane(Floor()));
    const Ray slope({0, 0, 1}, {0, 1, 1});
    ExpectVertexNear({2, -1, 2}, Vertex3(2, 0, 3).ProjectOntoPlane(slope));
    EXPECT_EQ(Vertex3(4, 3, 7), Vertex3(4, 3, 7).ProjectOntoPlane(degenerate));
}

TEST(RayTest, SegmentCrossing)
{
    struct Case {
        const char* name;
        Vertex3 a, b;
        bool crosses;
        Vertex3 point;
    };
    const Case cases[] = {
        {"a on the plane", {1, 1, 0}, {1, 1, 5}, true, {1, 1, 0}},
        {"a within the band", {1, 1, 5e-6f}, {1, 1, -5}, true, {1, 1, 5e-6f}},
        {"b on the plane", {1, 1, 5}, {2, 2, 0}, true, {2, 2, 0}},
        {"both in front", {1, 1, 5}, {2, 2, 1}, false, Untouched},
        {"both behind", {1, 1, -5}, {2, 2, -1}, false, Untouched},
        {"crossing", {0, 0, 1}, {4, 2, -3}, true, {1, 0.5f, 0}},
        {"crossing upwards", {4, 2, -3}, {0, 0, 1}, true, {1, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex3 out = Untouched;
        EXPECT_EQ(c.crosses, Floor().SegmentCrossing(c.a, c.b, out));
        ExpectVertexNear(c.point, out);
    }
}

TEST(RayTest, LinePlaneIntersectIsNotClampedToTheSegment)
{
    // The line through (0,0,5) and (0,0,4) meets z = 0 far past its end.
    ExpectVertexNear({0, 0, 0}, Vertex3(0, 0, 5).LinePlaneIntersect({0, 0, 4}, Floor()));
    ExpectVertexNear({2, 0, 0}, Vertex3(0, 0, 2).LinePlaneIntersect({4, 0, -2}, Floor()));
    // Parallel: the start point.
    EXPECT_EQ(Vertex3(1, 2, 3), Vertex3(1, 2, 3).LinePlaneIntersect({5, 2, 3}, Floor()));
}

TEST(RayTest, PrintsOriginCommaBlankDirection)
{
    std::ostringstream out;
    out << Ray({1, 2.5f, -3}, {0, 0, 2});
    EXPECT_EQ("(1,2.5,-3), (0,0,1)", out.str());
}

// ---- ray and segment against triangles ----

class TriangleHitTest : public ::testing::Test {
protected:
    // A right triangle in the plane z = 1.
    const Vertex3 c0{0, 0, 1};
    const Vertex3 c1{2, 0, 1};
    const Vertex3 c2{0, 2, 1};
};

TEST_F(TriangleHitTest, RayHitsInsideAndOnTheBorder)
{
    struct Case {
        Vertex3 origin;
        bool hits;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 5}, true},   {{0, 0, 5}, true}, // corner
        {{1, 1, 5}, true}, // on the long edge: u + v = 1
        {{1.5f, 1.5f, 5}, false}, // past the long edge, inside the bounding square
        {{-0.1f, 0.5f, 5}, false}, {{0.5f, -0.1f, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.origin);
        Vertex3 out = Untouched;
        EXPECT_EQ(c.hits, Ray(c.origin, {0, 0, -1}).HitTriangle(c0, c1, c2, out));
        // The point on the plane is written before the inside test, hit or not.
        ExpectVertexNear({c.origin.x, c.origin.y, 1}, out);
    }
}

TEST_F(TriangleHitTest, RayMissesWhenParallelOrPointingAway)
{
    Vertex3 out = Untouched;
    EXPECT_FALSE(Ray({0.5f, 0.5f, 5}, {1, 0, 0}).HitTriangle(c0, c1, c2, out));
    EXPECT_EQ(Untouched, out);
    EXPECT_FALSE(Ray({0.5f, 0.5f, 5}, {0, 0, 1}).HitTriangle(c0, c1, c2, out));
    EXPECT_EQ(Untouched, out);
    // Either winding is hit: the test is two-sided.
    EXPECT_TRUE(Ray({0.5f, 0.5f, -5}, {0, 0, 1}).HitTriangle(c0, c2, c1, out));
}

// Faces whose normal points down a negative axis are hit too (their signed largest component
// would have chosen a projection in which the face is a line).
TEST_F(TriangleHitTest, FacesLookingDownANegativeAxisAreHit)
{
    struct Case {
        const char* name;
        Vertex3 a, b, c, origin, direction, hit;
    };
    const Case cases[] = {
        {"normal -z", {0, 0, 1}, {0, 2, 1}, {2, 0, 1}, {0.5f, 0.5f, -5}, {0, 0, 1}, {0.5f, 0.5f, 1}},
        {"normal -x", {3, 0, 0}, {3, 0, 2}, {3, 2, 0}, {-5, 0.5f, 0.5f}, {1, 0, 0}, {3, 0.5f, 0.5f}},
        {"normal -y", {0, 3, 0}, {2, 3, 0}, {0, 3, 2}, {0.5f, 9, 0.5f}, {0, -1, 0}, {0.5f, 3, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex3 out = Untouched;
        EXPECT_TRUE(Ray(c.origin, c.direction).HitTriangle(c.a, c.b, c.c, out));
        ExpectVertexNear(c.hit, out);
        EXPECT_TRUE(SegmentHitsTriangle(c.origin, c.origin + c.direction * 20.0f, c.a, c.b, c.c, out));
    }
}

TEST_F(TriangleHitTest, SegmentMustReachThePlane)
{
    Vertex3 out = Untouched;
    EXPECT_TRUE(SegmentHitsTriangle({0.5f, 0.5f, 3}, {0.5f, 0.5f, -1}, c0, c1, c2, out));
    ExpectVertexNear({0.5f, 0.5f, 1}, out);
    // Ending exactly on the plane still counts (t = 1).
    EXPECT_TRUE(SegmentHitsTriangle({0.5f, 0.5f, 3}, {0.5f, 0.5f, 1}, c0, c1, c2, out));

    out = Untouched;
    EXPECT_FALSE(SegmentHitsTriangle({0.5f, 0.5f, 3}, {0.5f, 0.5f, 2}, c0, c1, c2, out));
    EXPECT_EQ(Untouched, out);
    EXPECT_FALSE(SegmentHitsTriangle({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -1}, c0, c1, c2, out));
    EXPECT_EQ(Untouched, out);
}

TEST(ParallelogramHitTest, CoversTheWholeParallelogramOfCornersZeroOneThree)
{
    // Corner 2 is ignored: the face is spanned by 0-1 and 0-3.
    const Vertex3 poly[4] = {{0, 0, 0}, {2, 0, 0}, {99, 99, 0}, {1, 2, 0}};
    struct Case {
        Vertex3 at;
        bool hits;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, true},  {{2.5f, 1.5f, 0}, true}, // beyond the triangle 0-1-3, inside the parallelogram
        {{3, 2, 0}, true}, // the far corner
        {{3.5f, 1.5f, 0}, false}, {{0.2f, 1.5f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at);
        Vertex3 out = Untouched;
        EXPECT_EQ(c.hits, Ray(c.at + Vertex3(0, 0, 4), {0, 0, -1}).HitParallelogram(poly, out));
        ExpectVertexNear(c.at, out);
        EXPECT_EQ(c.hits, SegmentHitsParallelogram(c.at + Vertex3(0, 0, 1), c.at - Vertex3(0, 0, 1), poly, out));
    }
    Vertex3 out;
    EXPECT_FALSE(SegmentHitsParallelogram({0.5f, 0.5f, 3}, {0.5f, 0.5f, 1}, poly, out));
}

TEST(TriangleNormalTest, WindingGivesTheDirection)
{
    EXPECT_EQ(Vertex3(0, 0, 1), TriangleNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(Vertex3(0, 0, -1), TriangleNormal({0, 0, 0}, {0, 1, 0}, {1, 0, 0}));
    ExpectVertexNear({0, 0, 1}, TriangleNormal({0, 0, 3}, {10, 0, 3}, {0, 10, 3}));
    // Degenerate: collinear corners leave the zero vector.
    EXPECT_EQ(Vertex3(0, 0, 0), TriangleNormal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
}

TEST(SegmentsIntersect3DTest, Cases)
{
    struct Case {
        const char* name;
        Vertex3 a0, a1, b0, b1;
        bool meets;
    };
    const Case cases[] = {
        {"diagonals of the unit square", {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, true},
        {"diagonals in space", {0, 0, 0}, {2, 2, 2}, {2, 0, 2}, {0, 2, 0}, true},
        {"meeting at an end", {0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {1, 1, 0}, true},
        {"skew, missing by 0.001", {0, 0, 0}, {1, 1, 0}, {1, 0, 0.001f}, {0, 1, 0.001f}, false},
        {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, false},
        {"collinear", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, false},
        {"disjoint ranges", {0, 0, 0}, {1, 1, 0}, {5, 4, 0}, {4, 5, 0}, false},
        {"lines meet beyond both ends", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2.5f, -2, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex3 out = Untouched;
        EXPECT_EQ(c.meets, SegmentsIntersect3D(c.a0, c.a1, c.b0, c.b1, out));
    }
    Vertex3 out;
    ASSERT_TRUE(SegmentsIntersect3D({0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, out));
    ExpectVertexNear({0.5f, 0.5f, 0}, out);
    ASSERT_TRUE(SegmentsIntersect3D({0, 0, 0}, {2, 2, 2}, {2, 0, 2}, {0, 2, 0}, out));
    ExpectVertexNear({1, 1, 1}, out, 1e-5f);
}

// ---- Plane ----

TEST(PlaneTest, KindConstructorSetsTheClipFaceCoefficients)
{
    struct Case {
        int kind;
        float a, b, c, d;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1}, {2, -1, 0, 0, 1}, {3, 0, -1, 0, 1}, {4, 0, 1, 0, 1},
        {5, 0, 0, 1, 1}, {6, 0, 0, -1, 1}, {7, 0, 0, 0, 1},  {-3, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Plane plane(c.kind);
        EXPECT_EQ(c.kind, plane.kind);
        EXPECT_EQ(c.a, plane.a);
        EXPECT_EQ(c.b, plane.b);
        EXPECT_EQ(c.c, plane.c);
        EXPECT_EQ(c.d, plane.d);
    }
}

TEST(PlaneTest, KindZeroIsIllegal)
{
    EXPECT_EQ(KivErrorText([] { Plane plane(0); }), "Illegal plane value.");
}

TEST(PlaneTest, GeneralPlaneConstructors)
{
    const Plane fromCoefficients(Vertex4(1, 2, 3, 4));
    EXPECT_EQ(0, fromCoefficients.kind);
    EXPECT_EQ(1.0f, fromCoefficients.a);
    EXPECT_EQ(4.0f, fromCoefficients.d);

    const Plane fromPoint = Plane::FromPointNormal({1, 2, 3}, {0, 0, 1});
    EXPECT_EQ(0, fromPoint.kind);
    EXPECT_EQ(0.0f, fromPoint.a);
    EXPECT_EQ(1.0f, fromPoint.c);
    EXPECT_EQ(-3.0f, fromPoint.d);

    const Plane fromRay = Plane::FromRay(Ray({1, 2, 3}, {0, 2, 0}));
    EXPECT_EQ(1.0f, fromRay.b);
    EXPECT_EQ(-2.0f, fromRay.d);
}

TEST(PlaneTest, ClassifyByKind)
{
    struct Case {
        const char* name;
        int kind;
        Vertex4 v;
        int side;
    };
    const Case cases[] = {
        {"1 inside", 1, {0, 0, 0.5f, 1}, 1},
        {"1 on x = -w", 1, {-1, 0, 0.5f, 1}, 0},
        {"1 outside", 1, {-2, 0, 0.5f, 1}, -1},
        {"2 inside", 2, {0.5f, 0, 0, 1}, 1},
        {"2 outside", 2, {2, 0, 0, 1}, -1},
        {"3 outside", 3, {0, 2, 0, 1}, -1},
        {"3 inside", 3, {0, -2, 0, 1}, 1},
        {"4 outside", 4, {0, -2, 0, 1}, -1},
        {"4 on", 4, {0, -1, 0, 1}, 0},
        {"5 z above the band value", 5, {0, 0, 2e-5f, 1}, 1},
        {"5 z equal to GeomEpsilon", 5, {0, 0, GeomEpsilon, 1}, 0},
        {"5 z = 0 has no band", 5, {0, 0, 0, 1}, -1},
        {"5 z below", 5, {0, 0, -1, 1}, -1},
        {"6 inside", 6, {0, 0, 0.5f, 1}, 1},
        {"6 on z = w", 6, {0, 0, 1, 1}, 0},
        {"6 outside", 6, {0, 0, 2, 1}, -1},
        {"unknown kind", 7, {5, -9, 3, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.side, Plane(c.kind).Classify(c.v));
    }
    // A general plane uses its coefficients: x + 2y + 3z + 4w.
    const Plane general(Vertex4(1, 2, 3, 4));
    EXPECT_EQ(1, general.Classify({0, 0, 0, 1}));
    EXPECT_EQ(-1, general.Classify({0, 0, -2, 1}));
    EXPECT_EQ(0, general.Classify({-4, 0, 0, 1}));
}

TEST(PlaneTest, IntersectCutsTheEdgeOrClampsToAnEnd)
{
    Vertex4 out;
    // Kind 2 (w - x): 1 at a, -1 at b, so the edge crosses half way.
    const Plane right(2);
    EXPECT_FLOAT_EQ(0.5f, right.Intersect({0, 0, 0, 1}, {2, 4, 6, 1}, out));
    EXPECT_EQ(Vertex4(1, 2, 3, 1), out);

    // Both ends in front: t = 1 / (1 - 0.5) = 2 clamps to b; t < 0 clamps to a.
    EXPECT_EQ(1.0f, right.Intersect({0, 0, 0, 1}, {0.5f, 7, 0, 1}, out));
    EXPECT_EQ(Vertex4(0.5f, 7, 0, 1), out);
    EXPECT_EQ(0.0f, right.Intersect({0.5f, 7, 0, 1}, {0, 0, 0, 1}, out));
    EXPECT_EQ(Vertex4(0.5f, 7, 0, 1), out);

    // Both ends on the same side with equal values: the end the division by zero points at.
    EXPECT_EQ(1.0f, right.Intersect({0, 0, 0, 1}, {0, 3, 0, 1}, out));
    EXPECT_EQ(Vertex4(0, 3, 0, 1), out);
    EXPECT_EQ(0.0f, right.Intersect({3, 0, 0, 1}, {3, 5, 0, 1}, out));
    EXPECT_EQ(Vertex4(3, 0, 0, 1), out);

    // An unknown kind has t = 0: the first end.
    EXPECT_EQ(0.0f, Plane(7).Intersect({1, 2, 3, 1}, {4, 5, 6, 1}, out));
    EXPECT_EQ(Vertex4(1, 2, 3, 1), out);
}

TEST(PlaneTest, IntersectOfAnEdgeLyingInThePlaneGivesItsFirstEnd)
{
    // 0 / 0 used to make a point of NaNs here.
    Vertex4 out;
    EXPECT_EQ(0.0f, Plane(2).Intersect({1, 0, 0, 1}, {2, 5, 0, 2}, out));
    EXPECT_EQ(Vertex4(1, 0, 0, 1), out);
    EXPECT_EQ(0.0f, Plane(5).Intersect({1, 2, 0, 1}, {3, 4, 0, 1}, out));
    EXPECT_EQ(Vertex4(1, 2, 0, 1), out);
}

TEST(PlaneTest, NearFaceIntersectUsesZ)
{
    Vertex4 out;
    EXPECT_FLOAT_EQ(0.25f, Plane(5).Intersect({0, 0, 1, 1}, {0, 0, -3, 1}, out));
    EXPECT_FLOAT_EQ(0.0f, out.z);
    // The far face (w - z) of kind 6 agrees with its coefficients (0, 0, -1, 1).
    const Plane far(6);
    const Vertex4 beyond(0, 0, 3, 1);
    EXPECT_EQ(-1, far.Classify(beyond));
    EXPECT_LT(far.a * beyond.x + far.b * beyond.y + far.c * beyond.z + far.d * beyond.w, 0.0f);
    EXPECT_FLOAT_EQ(0.5f, far.Intersect({0, 0, 0, 1}, {0, 0, 2, 1}, out));
    EXPECT_EQ(Vertex4(0, 0, 1, 1), out);
}
