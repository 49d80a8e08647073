/*
 * Checks the 3D and 2D boxes and the transformed box corners, mostly through tables of cases run
 * in a loop under SCOPED_TRACE, so a failure names its case. Much of it rests on two flags, empty
 * and full, which override the corners, and on outcodes, which mark the faces a point lies beyond.
 * The triangle test gets the heaviest checking: hand-made cases first, then random triangles
 * against a separating-axis test, then random probes against a slower clipping reference that must
 * give the same answer. The random parts use fixed seeds, so a failure can be reproduced with the
 * same build.
 */
#include "core/BBox.h"
#include "bench/BoxTriangleSat.h"
#include "core/Matrix34.h"
#include "core/Plane.h"
#include "core/PointList.h"
#include "core/Vertex3.h"
#include "tests/support/Untouched.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

// Boxes print through operator<<, not through a Print method.
template <typename T> std::string Streamed(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A default box starts out empty, so that flag has to be cleared as well as full set. The corners
// stay at zero, which shows that the answers of a full box come from its flag and not from its
// extent.
BBox Full()
{
    BBox box;
    box.empty = false;
    box.full = true;
    return box;
}

BBox2 Full2()
{
    BBox2 box;
    box.empty = false;
    box.full = true;
    return box;
}

// The box most cases are measured against. With corners at 0 and 1, expected hits and outcodes can
// be worked out by hand.
const BBox Unit({0, 0, 0}, {1, 1, 1});

} // namespace

// ---- BBox: construction, flags and set operations ----

TEST(BBoxTest, DefaultBoxIsEmptyWithZeroCorners)
{
    BBox box;
    EXPECT_TRUE(box.empty);
    EXPECT_FALSE(box.full);
    EXPECT_EQ(Vertex3(0, 0, 0), box.min);
    EXPECT_EQ(Vertex3(0, 0, 0), box.max);
    EXPECT_FALSE(box.Overlaps(Unit));
    EXPECT_FALSE(Unit.Overlaps(box));
    EXPECT_FALSE(box.Contains(Vertex3(0, 0, 0)));
    EXPECT_EQ("(empty)", Streamed(box));

    // Extending an empty box must drop its zero corners and not merge them: merging would give a
    // min of (0,-2,0) instead of (3,-2,5). Extend changes the box and also returns the result.
    const BBox point = box.Extend(Vertex3(3, -2, 5));
    EXPECT_FALSE(box.empty);
    EXPECT_EQ(Vertex3(3, -2, 5), box.min);
    EXPECT_EQ(Vertex3(3, -2, 5), box.max);
    EXPECT_TRUE(point.Equals(box));
}

TEST(BBoxTest, CornersInAnyOrder)
{
    const BBox box({1, 5, 0}, {0, 2, 3});
    EXPECT_EQ(Vertex3(0, 2, 0), box.min);
    EXPECT_EQ(Vertex3(1, 5, 3), box.max);
    EXPECT_FALSE(box.empty);
    EXPECT_FALSE(box.full);
    EXPECT_EQ("(0,2,0)(1,5,3)", Streamed(box));
    EXPECT_EQ("(full)", Streamed(Full()));
}

TEST(BBoxTest, ExtendByPoint)
{
    BBox box = Unit;
    box.Extend(Vertex3(2, -1, 0.5f));
    EXPECT_TRUE(box.Equals(BBox({0, -1, 0}, {2, 1, 1})));
    // Inside: nothing changes.
    box.Extend(Vertex3(1, 0, 0.5f));
    EXPECT_TRUE(box.Equals(BBox({0, -1, 0}, {2, 1, 1})));
    // A full box stays full.
    BBox full = Full();
    full.Extend(Vertex3(5, 5, 5));
    EXPECT_TRUE(full.full);
    EXPECT_FALSE(full.empty);
}

// Union treats empty as the neutral element and full as absorbing; intersection does the reverse.
// Touching boxes still intersect, so sharing a face leaves a box of zero thickness,
// (1,0,0)(1,1,1), that is not empty. The union of disjoint boxes also covers the gap between them.
TEST(BBoxTest, ExtendAndIntersectFlagTable)
{
    const BBox empty;
    const BBox other({0.5f, 0.5f, 0.5f}, {3, 3, 3});
    const BBox far({5, 5, 5}, {6, 6, 6});
    struct Case {
        const char* name;
        BBox a, b, unionResult, intersection;
    };
    const Case cases[] = {
        {"empty with box", empty, Unit, Unit, empty},
        {"box with empty", Unit, empty, Unit, empty},
        {"full with box", Full(), Unit, Full(), Unit},
        {"box with full", Unit, Full(), Full(), Unit},
        {"full with empty", Full(), empty, Full(), empty},
        {"empty with full", empty, Full(), Full(), empty},
        {"overlapping", Unit, other, BBox({0, 0, 0}, {3, 3, 3}), BBox({0.5f, 0.5f, 0.5f}, {1, 1, 1})},
        {"disjoint", Unit, far, BBox({0, 0, 0}, {6, 6, 6}), empty},
        {"sharing a face", Unit, BBox({1, 0, 0}, {2, 1, 1}), BBox({0, 0, 0}, {2, 1, 1}), BBox({1, 0, 0}, {1, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BBox u = c.a;
        // Extend and Intersect work in place, so each starts from its own copy of the case's first
        // box.
        const BBox returned = u.Extend(c.b);
        EXPECT_TRUE(u.Equals(c.unionResult)) << u;
        EXPECT_TRUE(returned.Equals(u));
        BBox i = c.a;
        i.Intersect(c.b);
        EXPECT_TRUE(i.Equals(c.intersection)) << i;
    }
}

TEST(BBoxTest, IntersectionWithAFullBoxTakesTheOtherBoxAndItsFlags)
{
    BBox full = Full();
    full.Intersect(Unit);
    EXPECT_FALSE(full.full);
    EXPECT_FALSE(full.empty);
    // The corners are compared directly because the full box began with zero corners: clearing the
    // flag alone would leave a point at the origin.
    EXPECT_EQ(Unit.min, full.min);
    EXPECT_EQ(Unit.max, full.max);

    // A full box intersected with nothing is empty, and no longer full.
    BBox emptied = Full();
    emptied.Intersect(BBox());
    EXPECT_TRUE(emptied.empty);
    EXPECT_FALSE(emptied.full);
    EXPECT_EQ("(empty)", Streamed(emptied));
}

TEST(BBoxTest, OverlapsAndContainsAreClosed)
{
    struct Case {
        const char* name;
        BBox a, b;
        bool overlaps, contains;
    };
    // The expected flags show which rule wins. Empty beats full, so those two do not overlap. A
    // finite box overlaps a full one but cannot contain it, while a full box contains another full
    // box.
    const Case cases[] = {
        {"same", Unit, Unit, true, true},
        {"inner", Unit, BBox({0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}), true, true},
        {"sharing a face", Unit, BBox({1, 0, 0}, {2, 1, 1}), true, false},
        {"sharing an edge", Unit, BBox({1, 1, 0}, {2, 2, 1}), true, false},
        {"apart on z only", Unit, BBox({0, 0, 1.001f}, {1, 1, 2}), false, false},
        {"sticking out", Unit, BBox({0.5f, 0.5f, 0.5f}, {1.5f, 0.9f, 0.9f}), true, false},
        {"with empty", Unit, BBox(), false, false},
        {"empty with full", BBox(), Full(), false, false},
        {"full with box", Full(), Unit, true, true},
        {"box with full", Unit, Full(), true, false},
        {"full with full", Full(), Full(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.overlaps, c.a.Overlaps(c.b));
        // Overlap has to be symmetric, so it is also asked the other way round. Containment is
        // not, and is asked one way only.
        EXPECT_EQ(c.overlaps, c.b.Overlaps(c.a));
        EXPECT_EQ(c.contains, c.a.Contains(c.b));
    }
}

TEST(BBoxTest, PointTests)
{
    struct Case {
        Vertex3 p;
        bool contained;
        int outcode;
        Vertex3 closest;
    };
    // Outcode bits come in min and max pairs: 1 and 2 for x, 4 and 8 for y, 16 and 32 for z. A
    // point on a face sets no bit. For (-1,2,3), x is below min, y and z are above max, so the
    // code is 1 + 8 + 32 = 41, and clamping each axis gives the closest point (0,1,1).
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, true, 0, {0.5f, 0.5f, 0.5f}},
        {{1, 0.5f, 0}, true, 0, {1, 0.5f, 0}}, // on a face and an edge
        {{-1, 0.5f, 0.5f}, false, 1, {0, 0.5f, 0.5f}},
        {{2, 0.5f, 0.5f}, false, 2, {1, 0.5f, 0.5f}},
        {{0.5f, -1, 0.5f}, false, 4, {0.5f, 0, 0.5f}},
        {{0.5f, 2, 0.5f}, false, 8, {0.5f, 1, 0.5f}},
        {{0.5f, 0.5f, -1}, false, 16, {0.5f, 0.5f, 0}},
        {{0.5f, 0.5f, 2}, false, 32, {0.5f, 0.5f, 1}},
        {{-1, 2, 3}, false, 1 | 8 | 32, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p);
        EXPECT_EQ(c.contained, Unit.Contains(c.p));
        EXPECT_EQ(c.outcode, Unit.Outcode(c.p));
        EXPECT_EQ(c.closest, Unit.ClosestPoint(c.p));
    }
    EXPECT_FALSE(BBox().Contains(Vertex3(0, 0, 0)));
    EXPECT_TRUE(Full().Contains(Vertex3(1e30f, -1e30f, 0)));
}

TEST(BBoxTest, EqualsComparesFlagsFirst)
{
    BBox emptyA;
    BBox emptyB;
    emptyB.min = {1, 2, 3};
    EXPECT_TRUE(emptyA.Equals(emptyB)); // corners of empty boxes do not matter
    BBox fullWithCorners = Full();
    fullWithCorners.max = {4, 4, 4};
    EXPECT_TRUE(Full().Equals(fullWithCorners));
    EXPECT_FALSE(Full().Equals(emptyA));
    EXPECT_FALSE(Unit.Equals(emptyA));
    EXPECT_TRUE(Unit.Equals(BBox({1, 1, 1}, {0, 0, 0})));
    // The literal rounds to the next float above 1, about 1.00000012, so this shows that corners
    // are compared exactly and not within a tolerance.
    EXPECT_FALSE(Unit.Equals(BBox({0, 0, 0}, {1, 1, 1.0000001f})));
}

// ---- BBox: rays and segments ----

TEST(BBoxTest, RayHits)
{
    struct Case {
        const char* name;
        Vertex3 origin, direction;
        bool hits;
    };
    // Directions are not unit length and may be zero, and the ray runs forward only. For origin
    // (-1,-1) and direction (1,2), x lies in the box for t from 1 to 2 and y for t from 0.5 to 1,
    // so they meet at t = 1 alone, on an edge, which counts as a hit. With direction (1,4), y has
    // left at t = 0.5 before x enters at 1.
    const Case cases[] = {
        {"inside, zero direction", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true},
        {"on a face, pointing away", {1, 0.5f, 0.5f}, {1, 0, 0}, true},
        {"beyond max.x, pointing further", {2, 0.5f, 0.5f}, {1, 0, 0}, false},
        {"beyond max.x, along the face", {2, 0.5f, 0.5f}, {0, 1, 0}, false},
        {"beyond max.x, towards it", {2, 0.5f, 0.5f}, {-1, 0, 0}, true},
        {"below min.x, towards it", {-2, 0.5f, 0.5f}, {1, 0.1f, 0}, true},
        {"below min.x, passing above", {-2, 0.5f, 0.5f}, {1, 0, 1}, false},
        {"below min.y, towards it", {0.5f, -3, 0.5f}, {0, 1, 0}, true},
        {"above max.y, pointing away", {0.5f, 3, 0.5f}, {0, 1, 0}, false},
        {"below min.z, upwards", {0.5f, 0.5f, -3}, {0, 0, 1}, true},
        {"above max.z, upwards", {0.5f, 0.5f, 3}, {0, 0, 1}, false},
        {"grazing an edge", {-1, 0, 0.5f}, {1, 0, 0}, true},
        {"corner region, entering through y", {-1, -1, 0.5f}, {1, 2, 0}, true},
        {"corner region, missing", {-1, -1, 0.5f}, {1, 4, 0}, false},
        {"no upper bound on the parameter", {-1e6f, 0.5f, 0.5f}, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hits, Unit.RayHits(c.origin, c.direction));
    }
    EXPECT_FALSE(BBox().RayHits({0, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(Full().RayHits({5, 5, 5}, {1, 0, 0}));
}

// A segment passing through reports where it enters, whichever face's bit comes first.
TEST(BBoxTest, ClipSegmentReportsTheEntryFace)
{
    struct Case {
        const char* name;
        Vertex3 p0, p1;
        Vertex3 hit, normal;
    };
    // In the last case the segment moves by (2,4) in x and y. It meets x = 0 at t = 0.25 with y =
    // -0.5, still outside, and y = 0 at t = 0.375 with x = 0.25, which is the entry. In the case
    // through the top, z = 1 comes at t = 0.5, where y = 0.85.
    const Case cases[] = {
        {"x-min", {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, {-1, 0, 0}},
        {"x-max", {3, 0.25f, 0.5f}, {-1, 0.25f, 0.5f}, {1, 0.25f, 0.5f}, {1, 0, 0}},
        {"y-min", {0.5f, -1, 0.5f}, {0.5f, 2, 0.5f}, {0.5f, 0, 0.5f}, {0, -1, 0}},
        {"y-max", {0.5f, 2, 0.5f}, {0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, {0, 1, 0}},
        {"z-min", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}, {0, 0, -1}},
        {"z-max", {0.5f, 0.5f, 2}, {0.5f, 0.5f, -2}, {0.5f, 0.5f, 1}, {0, 0, 1}},
        {"in through the top, out through y-max", {0.5f, 0.2f, 2}, {0.5f, 1.5f, 0}, {0.5f, 0.85f, 1}, {0, 0, 1}},
        // Beyond x-min and y-min: the x-min crossing lies below the box, y-min takes it.
        {"from the corner region", {-0.5f, -1.5f, 0.5f}, {1.5f, 2.5f, 0.5f}, {0.25f, 0, 0.5f}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex3 hit = Untouched;
        Vertex3 normal = Untouched;
        ASSERT_TRUE(Unit.ClipSegment(c.p0, c.p1, &hit, &normal));
        // The hit point is interpolated and may carry rounding error, so it gets a tolerance. The
        // normal is one of six fixed directions and must match exactly.
        EXPECT_NEAR(c.hit.x, hit.x, 1e-6f);
        EXPECT_NEAR(c.hit.y, hit.y, 1e-6f);
        EXPECT_NEAR(c.hit.z, hit.z, 1e-6f);
        EXPECT_EQ(c.normal, normal);
        // The outputs are optional.
        EXPECT_TRUE(Unit.ClipSegment(c.p0, c.p1));
    }
}

TEST(BBoxTest, ClipSegmentEndsInsideAndMisses)
{
    Vertex3 hit = Untouched;
    Vertex3 normal = Untouched;
    // An end inside the box is itself the reported hit. No face was crossed to find it, so the
    // normal is left as the caller set it; callers must not read it without presetting it.
    EXPECT_TRUE(Unit.ClipSegment({0.5f, 0.5f, 0.5f}, {5, 5, 5}, &hit, &normal));
    EXPECT_EQ(Vertex3(0.5f, 0.5f, 0.5f), hit);
    EXPECT_EQ(Untouched, normal);

    // The second end lies on the z-max face, which counts as inside, so it is handled like an
    // inner end and again sets no normal.
    EXPECT_TRUE(Unit.ClipSegment({5, 5, 5}, {0.25f, 0.5f, 1}, &hit, &normal));
    EXPECT_EQ(Vertex3(0.25f, 0.5f, 1), hit);
    EXPECT_EQ(Untouched, normal);

    struct Case {
        const char* name;
        Vertex3 p0, p1;
    };
    // The first two share an outcode bit and can be rejected at once. The others need crossings:
    // past the corner, x = 0 is reached at t = 2/3 where y is about 1.83; beside the box, x = 0
    // and y = 1 are both reached at t = 1/3, but z is already about 1.33.
    const Case misses[] = {
        {"both beyond x-max", {2, 0, 0}, {3, 5, -5}},
        {"both above", {-5, 0.5f, 2}, {5, 0.5f, 2}},
        {"past a corner", {-1, 0.5f, 0.5f}, {0.5f, 2.5f, 0.5f}},
        {"crossing the slabs beside the box", {-1, 2, 0.5f}, {2, -1, 3}},
    };
    for (const Case& c : misses) {
        SCOPED_TRACE(c.name);
        hit = Untouched;
        normal = Untouched;
        EXPECT_FALSE(Unit.ClipSegment(c.p0, c.p1, &hit, &normal));
        EXPECT_EQ(Untouched, hit);
        EXPECT_EQ(Untouched, normal);
    }

    // The zero-length segment sits on the empty box's stored corners, so only the flag can reject
    // it. The full box accepts a segment but has no face to report, and leaves both outputs alone.
    EXPECT_FALSE(BBox().ClipSegment({0, 0, 0}, {0, 0, 0}, &hit, &normal));
    EXPECT_TRUE(Full().ClipSegment({7, 7, 7}, {8, 8, 8}, &hit, &normal));
    EXPECT_EQ(Untouched, hit);
    EXPECT_EQ(Untouched, normal);
}

// ---- BBox: triangles ----

TEST(BBoxTest, OverlapsTriangleCases)
{
    struct Case {
        const char* name;
        Vertex3 a, b, c;
        bool overlaps;
    };
    // The cases cover the stages of an outcode-based test: a corner with code 0 accepts, a bit
    // shared by the three corners rejects, and the rest need real geometry. For the two
    // corner-region triangles, x + y + z runs from 0 to 3 over the box: the plane at 0.5 passes
    // through it, the one at -0.6 does not.
    const Case cases[] = {
        {"a corner inside", {0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}, true},
        {"a corner on a face", {1, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}, true},
        {"all beyond x-max", {2, 0, 0}, {3, 1, 0}, {2, 0, 1}, false},
        {"large, cutting through the middle", {-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 10, 0.5f}, true},
        {"large, beside the box", {-5, -5, 2.5f}, {5, -5, 0.5f + 2}, {0, 10, 2.5f}, false},
        // x + y + z = 0.5 cuts the corner at the origin; every corner lies beyond another face.
        // clang-format off
        {"spanning the corner region, cutting a corner", {-0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, true},
        // clang-format on
        {"spanning the corner region, missing it", {-1, 0.2f, 0.2f}, {0.2f, -1, 0.2f}, {0.2f, 0.2f, -1}, false},
        {"slanted past an edge", {1.5f, -1, 0.5f}, {1.5f, 2, 0.5f}, {3, 0.5f, -2}, false},
        // The outcodes have no tolerance band.
        {"in a plane just past a face", {1 + 5e-6f, -5, -5}, {1 + 5e-6f, 5, -5}, {1 + 5e-6f, 0, 5}, false},
        {"in the plane of a face", {1, -5, -5}, {1, 5, -5}, {1, 0, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.overlaps, Unit.OverlapsTriangle(c.a, c.b, c.c));
    }
    EXPECT_FALSE(BBox().OverlapsTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(Full().OverlapsTriangle({90, 0, 0}, {91, 0, 0}, {90, 1, 0}));
}

// Boxes of zero thickness are the bounds of segment probes and of axis-parallel shots: a
// triangle passing through them must still be found.
TEST(BBoxTest, OverlapsTriangleMeetsFlatAndLineBoxes)
{
    const BBox flat({0, 0, 1}, {1, 1, 1});
    const BBox line({0.5f, 0.5f, 0}, {0.5f, 0.5f, 2});
    // The tilted plane is z = (y + 5) / 5. It has z = 1 at y = 0, so it meets the flat box along
    // that edge, and z = 1.1 at y = 0.5, within the line box's range of 0 to 2.
    const Vertex3 tiltedA{-5, -5, 0}, tiltedB{5, -5, 0}, tiltedC{0, 10, 3};
    EXPECT_TRUE(flat.OverlapsTriangle(tiltedA, tiltedB, tiltedC));
    EXPECT_TRUE(line.OverlapsTriangle(tiltedA, tiltedB, tiltedC));
    EXPECT_TRUE(line.OverlapsTriangle({-5, -5, 1}, {5, -5, 1}, {0, 10, 1}));
    // Beside them, or above them, nothing.
    EXPECT_FALSE(flat.OverlapsTriangle({-5, -5, 3}, {5, -5, 3}, {0, 10, 4}));
    EXPECT_FALSE(line.OverlapsTriangle({1, -5, 0}, {1, 5, 0}, {1, 0, 5}));
}

namespace {

// The box-triangle test as it was first written, on the PointList clip: the reference that the
// faster test must answer exactly like.
bool ReferenceOverlapsTriangle(const BBox& box, const Vertex3& a, const Vertex3& b, const Vertex3& c)
{
    if (box.empty)
        return false;
    if (box.full)
        return true;
    // Outcodes settle the easy triangles exactly: a corner in the closed box means overlap, and a
    // bit common to the three corners means they lie beyond one face. Only triangles that pass
    // both checks reach the clipping, with its tolerance.
    const int ca = box.Outcode(a);
    const int cb = box.Outcode(b);
    const int cc = box.Outcode(c);
    if (ca == 0 || cb == 0 || cc == 0)
        return true;
    if ((ca & cb & cc) != 0)
        return false;
    // The order is tied to the loop: the first three normals belong to planes through box.min and
    // the last three to planes through box.max. Moving an entry across that divide would pair a
    // normal with the wrong corner.
    static constexpr Vertex3 inward[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
    // The polygon alternates between two buffers, because a clip reads one while writing the
    // other. source names the one holding the current polygon.
    std::array<Vertex3, 20> buffers[2];
    buffers[0][0] = a;
    buffers[0][1] = b;
    buffers[0][2] = c;
    int source = 0;
    std::size_t count = 3;
    for (int i = 0; i < 6; ++i) {
        Ray plane;
        plane.origin = i < 3 ? box.min : box.max;
        plane.direction = inward[i];
        const PolygonClip clip =
            ClipPolygonByPlane(std::span<const Vertex3>(buffers[source].data(), count), plane, buffers[1 - source]);
        // Nothing is in front of the plane, but points lying on it still touch the closed box.
        // They are gathered and carried on as the polygon, so contact with a face is not lost; if
        // there are none, the triangle misses.
        if (clip.result == -1) {
            std::size_t touching = 0;
            for (std::size_t k = 0; k < count; ++k) {
                if (plane.Side(buffers[source][k]) == 0)
                    buffers[1 - source][touching++] = buffers[source][k];
            }
            if (touching == 0)
                return false;
            source = 1 - source;
            count = touching;
            continue;
        }
        // When the clipped polygon does not fit the buffer, the answer is overlap: a possible
        // contact is kept instead of dropped.
        if (clip.result == PolygonClip::NoRoom)
            return true;
        // Only a real cut puts a new polygon in the other buffer. For a polygon wholly in front,
        // source and count stay as they are and the next plane clips the same points.
        if (clip.result == 0) {
            source = 1 - source;
            count = clip.count;
        }
    }
    return count > 0;
}

} // namespace

// Against the separating-axis test over random triangles near the box, leaving out those within
// a small margin of touching, where the clip's GeomEpsilon band and the exact test may differ.
TEST(BBoxTest, OverlapsTriangleAgreesWithTheSeparatingAxisTest)
{
    const BBox box({-1, -2, 0.5f}, {2, 1, 1.5f});
    // The separating-axis test runs on the box shrunk and grown by this margin. If both answers
    // agree, the real box, which lies between them, must give that answer too; if they differ, the
    // triangle is too close to touching and is skipped.
    const Vertex3 margin(0.01f, 0.01f, 0.01f);
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
    std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
    auto point = [&] { return Vertex3(coordinate(random), coordinate(random), coordinate(random)); };

    int compared = 0;
    int overlapping = 0;
    int decidedByClipping = 0;
    for (int i = 0; i < 3000; ++i) {
        // Triangles of every size: some small around a random point, some spanning the box.
        const Vertex3 a = point();
        // Even rounds place the other corners within 1.5 of the first on each axis; odd rounds
        // draw them from the whole range, which gives triangles that often span the box.
        const bool small = i % 2 == 0;
        const Vertex3 b = small ? a + Vertex3(offset(random), offset(random), offset(random)) : point();
        const Vertex3 c = small ? a + Vertex3(offset(random), offset(random), offset(random)) : point();
        const bool inner = SatBoxTriangleOverlap(box.min + margin, box.max - margin, a, b, c);
        const bool outer = SatBoxTriangleOverlap(box.min - margin, box.max + margin, a, b, c);
        if (inner != outer)
            continue;
        SCOPED_TRACE(::testing::Message() << "triangle " << a << b << c);
        EXPECT_EQ(inner, box.OverlapsTriangle(a, b, c));
        ++compared;
        overlapping += inner;
        const int ca = box.Outcode(a), cb = box.Outcode(b), cc = box.Outcode(c);
        // Counts the triangles that outcodes cannot settle: no corner inside and no face that the
        // three corners are all beyond.
        decidedByClipping += ca != 0 && cb != 0 && cc != 0 && (ca & cb & cc) == 0;
    }
    // The sample must exercise both answers and the clipping path, or it proves little.
    EXPECT_GT(compared, 2000);
    // The limits are far below the 3000 rounds because near-touching triangles are skipped and the
    // split depends on the random sequence. Changing the box, ranges or seed may require checking
    // them again.
    EXPECT_GT(overlapping, 300);
    EXPECT_GT(compared - overlapping, 300);
    EXPECT_GT(decidedByClipping, 500);
}

// ---- BBox2 ----

TEST(BBox2Test, FlagsAndSetOperations)
{
    // The corners are passed in reverse order on purpose; the constructor sorts them per axis.
    const BBox2 unit({1, 1}, {0, 0});
    EXPECT_EQ(Vertex2(0, 0), unit.min);
    EXPECT_EQ(Vertex2(1, 1), unit.max);
    EXPECT_EQ("(0,0)(1,1)", Streamed(unit));
    EXPECT_EQ("(empty)", Streamed(BBox2()));
    EXPECT_EQ("(full)", Streamed(Full2()));
    EXPECT_EQ("(-1.5,2)(3,4.25)", Streamed(BBox2({-1.5f, 4.25f}, {3, 2})));

    BBox2 grown;
    grown.Extend(Vertex2(2, 3));
    grown.Extend(Vertex2(-1, 5));
    EXPECT_TRUE(grown.Equals(BBox2({-1, 3}, {2, 5})));

    BBox2 u = unit;
    u.Extend(BBox2({2, -1}, {3, 0.5f}));
    EXPECT_TRUE(u.Equals(BBox2({0, -1}, {3, 1})));
    u.Extend(Full2());
    EXPECT_TRUE(u.full);

    BBox2 i = unit;
    i.Intersect(BBox2({0.5f, 0.5f}, {2, 2}));
    EXPECT_TRUE(i.Equals(BBox2({0.5f, 0.5f}, {1, 1})));
    // By now i is (0.5,0.5)(1,1), so this disjoint box must turn a box with real corners into an
    // empty one.
    i.Intersect(BBox2({5, 5}, {6, 6}));
    EXPECT_TRUE(i.empty);
    BBox2 full = Full2();
    full.Intersect(unit);
    EXPECT_TRUE(full.Equals(unit));

    EXPECT_TRUE(unit.Overlaps(BBox2({1, 1}, {2, 2}))); // touching corners
    EXPECT_FALSE(unit.Overlaps(BBox2({1.5f, 0}, {2, 1})));
    EXPECT_FALSE(unit.Overlaps(BBox2()));
    EXPECT_TRUE(Full2().Overlaps(unit));
    EXPECT_TRUE(unit.Contains(Vertex2(1, 0.5f)));
    EXPECT_FALSE(unit.Contains(Vertex2(1.1f, 0.5f)));
    EXPECT_TRUE(unit.Contains(BBox2({0, 0}, {1, 0.5f})));
    EXPECT_FALSE(unit.Contains(Full2()));
    // The bits match the 3D box without z: 1 and 2 for x, 4 and 8 for y. The point (-1,2) is left
    // of the box and above it.
    EXPECT_EQ(1 | 8, unit.Outcode({-1, 2}));
    EXPECT_EQ(2 | 4, unit.Outcode({2, -1}));
    EXPECT_EQ(Vertex2(0, 1), unit.ClosestPoint({-1, 2}));
}

TEST(BBox2Test, SegmentHits)
{
    const BBox2 unit({0, 0}, {1, 1});
    struct Case {
        const char* name;
        Vertex2 a, b;
        bool hits;
    };
    // Touching counts as a hit. The segment from (-1,2) to (2,-1) follows x + y = 1 and meets the
    // box at corners (0,1) and (1,0). The one past a corner reaches x = 0 at t = 2/3, where y is
    // about 1.83, and misses.
    const Case cases[] = {
        {"end inside", {0.5f, 0.5f}, {5, 5}, true},
        {"end on an edge", {5, 5}, {1, 0.5f}, true},
        {"both left", {-1, 0}, {-2, 5}, false},
        {"straight across", {-1, 0.5f}, {2, 0.5f}, true},
        {"across the corner region", {-0.5f, -1}, {0.5f, 1}, true},
        {"past a corner", {-1, 0.5f}, {0.5f, 2.5f}, false},
        {"through a corner exactly", {-1, 2}, {2, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hits, unit.SegmentHits(c.a, c.b));
        // Reversing the ends must not change the answer, whichever end is tested or clipped first.
        EXPECT_EQ(c.hits, unit.SegmentHits(c.b, c.a));
    }
    EXPECT_FALSE(BBox2().SegmentHits({0, 0}, {1, 1}));
    EXPECT_TRUE(Full2().SegmentHits({5, 5}, {6, 6}));
}

// ---- BoxCorners ----

TEST(BoxCornersTest, CornersInOrderThroughTheMatrix)
{
    Matrix44 shift;
    shift.SetTranslation(10, 20, 30);
    const BoxCorners corners(BBox({1, 2, 3}, {4, 5, 6}), shift);
    // The corner index is a bit pattern: bit 0 selects max x, bit 1 max y and bit 2 max z. Index 5
    // is therefore (4,2,6), which the shift moves to (14,22,36).
    const Vertex4 expected[8] = {
        {11, 22, 33, 1}, {14, 22, 33, 1}, {11, 25, 33, 1}, {14, 25, 33, 1},
        {11, 22, 36, 1}, {14, 22, 36, 1}, {11, 25, 36, 1}, {14, 25, 36, 1},
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], corners.corners[static_cast<std::size_t>(i)]) << i;
}

TEST(BoxCornersTest, ClassifyAgainstTheViewVolume)
{
    // With the identity, clip space is the box itself (w = 1): -1 <= x, y <= 1, 0 <= z <= 1.
    const Matrix44 identity;
    struct Case {
        const char* name;
        BBox box;
        int result;
    };
    // The result is 1 when the corners are all inside, with the boundary counted in, -1 when they
    // are all beyond one common face, and 0 otherwise. A 0 therefore means "not ruled out", not a
    // proven intersection.
    const Case cases[] = {
        {"inside", BBox({-0.5f, -0.5f, 0.25f}, {0.5f, 0.5f, 0.75f}), 1},
        {"filling it exactly", BBox({-1, -1, 0}, {1, 1, 1}), 1},
        {"straddling the near plane", BBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}), 0},
        {"wholly right of it", BBox({1.5f, -0.5f, 0.25f}, {2, 0.5f, 0.75f}), -1},
        {"wholly behind the near plane", BBox({-0.5f, -0.5f, -2}, {0.5f, 0.5f, -1}), -1},
        // Outside two different faces: no bit shared by all eight corners.
        {"around a corner of the volume", BBox({0.5f, 0.5f, 0.5f}, {3, 3, 0.75f}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, BoxCorners(c.box, identity).Classify());
    }
}

TEST(BoxCornersTest, OutsideTheVolumeAProjectionKeeps)
{
    // With the identity, the volume is -1 <= x, y, z <= 1 (w = 1).
    const auto outside = [](const Vertex3& min, const Vertex3& max) {
        return BoxCorners(BBox(min, max), Matrix44()).OutsideProjectedVolume();
    };
    EXPECT_FALSE(outside({-0.5f, -0.5f, 0.25f}, {0.5f, 0.5f, 0.75f})) << "inside";
    // The near half of the depth range, which Classify counts as outside.
    EXPECT_FALSE(outside({-0.5f, -0.5f, -0.9f}, {0.5f, 0.5f, -0.1f})) << "in the near half of the depth range";
    EXPECT_FALSE(outside({-0.5f, -0.5f, -2}, {0.5f, 0.5f, 0})) << "straddling the near face";
    EXPECT_TRUE(outside({-0.5f, -0.5f, -3}, {0.5f, 0.5f, -1.5f})) << "wholly before the near face";
    EXPECT_TRUE(outside({-0.5f, -0.5f, 1.5f}, {0.5f, 0.5f, 3})) << "wholly beyond the far face";
    EXPECT_TRUE(outside({-3, -0.5f, 0}, {-1.5f, 0.5f, 0.5f})) << "wholly left of it";
    EXPECT_TRUE(outside({-0.5f, 1.5f, 0}, {0.5f, 3, 0.5f})) << "wholly above it";
    EXPECT_FALSE(outside({0.5f, 0.5f, 0}, {3, 3, 0.5f})) << "around a corner of the volume";
    // No corner is inside here, yet no single face has the eight corners beyond it. A test that
    // asked only for a corner inside would wrongly discard a box that surrounds the volume.
    EXPECT_FALSE(outside({-5, -5, -5}, {5, 5, 5})) << "holding the whole volume";

    // A projection without a view box gives undefined x and y: nothing is judged outside on them.
    Matrix44 degenerate;
    degenerate.SetFrustum(0, 0, 0, 0, 1.5f, 100);
    EXPECT_FALSE(BoxCorners(BBox({-1, -1, -10}, {1, 1, -5}), degenerate).OutsideProjectedVolume());
}

TEST(BoxCornersTest, ClassifyPlaneCountsCornerSides)
{
    const Matrix44 identity;
    const Plane xBelowHalf(Vertex4(-1, 0, 0, 0.5f)); // 0.5 - x
    struct Case {
        const char* name;
        BBox box;
        int result;
    };
    // Corners on the plane side with neither half: a box in front and on gives 1, one behind and
    // on gives -1. A box lying flat in the plane fits both descriptions and gives 1, so the front
    // answer takes precedence.
    const Case cases[] = {
        {"all in front", BBox({-1, 0, 0}, {0, 1, 1}), 1}, {"in front and on", BBox({-1, 0, 0}, {0.5f, 1, 1}), 1},
        {"all behind", BBox({1, 0, 0}, {2, 1, 1}), -1},   {"behind and on", BBox({0.5f, 0, 0}, {2, 1, 1}), -1},
        {"straddling", BBox({0, 0, 0}, {1, 1, 1}), 0},    {"flat in the plane", BBox({0.5f, 0, 0}, {0.5f, 1, 1}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, BoxCorners(c.box, identity).ClassifyPlane(xBelowHalf));
    }
}

// The faster test answers exactly as the reference on random probes of every kind that matters
// to the collision code: triangles small and large, corners exactly on faces, triangles lying
// within and just outside the tolerance band of a face, boxes of zero thickness, coordinates far
// from the origin (where rounding exceeds the tolerance), and slivers.
TEST(BBoxTest, OverlapsTriangleAnswersAsTheClipReferenceOnRandomProbes)
{
    // The kinds below share this one generator, so changing how many numbers one of them draws
    // also changes the probes of those after it.
    std::mt19937 random(20240611);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    // True about once in n draws; n must not be zero.
    auto chance = [&](int n) { return random() % static_cast<unsigned>(n) == 0; };
    struct Probe {
        BBox box;
        Vertex3 a, b, c;
    };
    // A box of random size around centre; a thin one has zero thickness on one or two axes.
    auto boxAround = [&](const Vertex3& centre, float size, bool thin) {
        Vertex3 half(uniform(0.1f, 1) * size, uniform(0.1f, 1) * size, uniform(0.1f, 1) * size);
        // x and z are flattened independently, one time in three and one time in two, so both
        // vanish in about one thin box out of six and neither in one out of three. y keeps its
        // thickness.
        if (thin) {
            half.x = chance(3) ? 0.0f : half.x;
            half.z = chance(2) ? 0.0f : half.z;
        }
        return BBox(centre - half, centre + half);
    };
    auto near = [&](const BBox& box, float reach) {
        const Vertex3 size = box.max - box.min;
        // The padding follows the longest side, so a flattened axis still gets points on both
        // sides of it. For sides 2, 1 and 0 with reach 1.5, each axis is widened by 3.
        const float pad = reach * std::max({size.x, size.y, size.z});
        return Vertex3(uniform(box.min.x - pad, box.max.x + pad), uniform(box.min.y - pad, box.max.y + pad),
                       uniform(box.min.z - pad, box.max.z + pad));
    };
    // Some coordinates of p moved exactly onto a face of the box.
    auto snap = [&](const BBox& box, Vertex3 p) {
        // Each axis snaps on its own about one time in three, so a point may land on a face, an
        // edge or a corner plane, or stay where it was. The copied face value is bit for bit the
        // box's own.
        p.x = chance(3) ? (chance(2) ? box.min.x : box.max.x) : p.x;
        p.y = chance(3) ? (chance(2) ? box.min.y : box.max.y) : p.y;
        p.z = chance(3) ? (chance(2) ? box.min.z : box.max.z) : p.z;
        return p;
    };
    auto around = [&](const Vertex3& p, float size) {
        return p + Vertex3(uniform(-size, size), uniform(-size, size), uniform(-size, size));
    };
    // Beyond about 2048 from the origin, floats are so far apart that each of these offsets is
    // less than half a step and rounds away, leaving the triangle exactly in the face's plane.
    // Near the origin they keep distinct positions.
    const float bandOffsets[] = {0, 5e-6f, -5e-6f, 1e-5f, -1e-5f, 2e-5f, -2e-5f, 1e-4f};

    const struct {
        const char* name;
        // The generators are lambdas of different types, so std::function lets them share one
        // table. They capture the helpers by reference and must not outlive this test.
        std::function<Probe()> make;
    } kinds[] = {
        {"small triangles near the box",
         [&] {
             const BBox box = boxAround({0, 0, 0}, 1, false);
             const Vertex3 a = near(box, 1.5f);
             return Probe{box, a, around(a, 1), around(a, 1)};
         }},
        {"large triangles across the box",
         [&] {
             const BBox box = boxAround({0, 0, 0}, 1, false);
             return Probe{box, near(box, 4), near(box, 4), near(box, 4)};
         }},
        {"corners on faces",
         [&] {
             const BBox box = boxAround({0, 0, 0}, 1, false);
             return Probe{box, snap(box, near(box, 2)), snap(box, near(box, 2)), snap(box, near(box, 2))};
         }},
        {"in a face's plane, within and just past the tolerance, near and far from the origin",
         [&] {
             const Vertex3 centre = chance(2) ? Vertex3{} : Vertex3{uniform(-5000, 5000), uniform(-5000, 5000), 0};
             const BBox box = boxAround(centre, 1, chance(4));
             const float x = (chance(2) ? box.max.x : box.min.x) + bandOffsets[random() % std::size(bandOffsets)];
             // The corners share one x, so the triangle is parallel to the x faces; y and z follow
             // the centre so that it still reaches boxes placed far away.
             auto point = [&] { return Vertex3(x, centre.y + uniform(-3, 3), centre.z + uniform(-3, 3)); };
             return Probe{box, point(), point(), point()};
         }},
        {"flat and line-shaped boxes",
         [&] {
             const BBox box = boxAround({0, 0, 0}, 1, true);
             return Probe{box, near(box, 3), near(box, 3), near(box, 3)};
         }},
        {"far from the origin",
         [&] {
             const BBox box = boxAround({uniform(-5000, 5000), uniform(-5000, 5000), uniform(-500, 500)}, 30, false);
             const Vertex3 a = near(box, 1.5f);
             return Probe{box, snap(box, a), around(a, 60), snap(box, around(a, 60))};
         }},
        {"cutting a corner by a hair, near and far from the origin",
         [&] {
             const Vertex3 centre = chance(2) ? Vertex3{} : Vertex3{uniform(-5000, 5000), uniform(-5000, 5000), 0};
             const BBox box = boxAround(centre, 1, false);
             // A plane leaning out of a corner, moved in or out of it by a little.
             const Vertex3 out(chance(2) ? 1.0f : -1.0f, chance(2) ? 1.0f : -1.0f, chance(2) ? 1.0f : -1.0f);
             const Vertex3 corner(out.x > 0 ? box.max.x : box.min.x, out.y > 0 ? box.max.y : box.min.y,
                                  out.z > 0 ? box.max.z : box.min.z);
             // The normal points out of the chosen corner on each axis, so the plane through that
             // corner has the box behind it and touches it only there or along an edge. The z part
             // is at least 0.05, which keeps the length from being zero before normalizing.
             const Vertex3 n =
                 Vertex3(out.x * uniform(0, 1), out.y * uniform(0, 1), out.z * uniform(0.05f, 1)).Normalized();
             const float scale = std::fabs(centre.x) + std::fabs(centre.y) + 1;
             // A negative shift cuts into the corner, a positive one pulls clear of it. The shift
             // is at most 1e-5, or else 1e-3 times scale, which grows with distance as rounding
             // does: for a centre at (5000,5000,0) that is about 10.
             const Vertex3 on = corner + n * (uniform(-1e-3f, 1e-3f) * (chance(2) ? scale : 0.01f));
             // u must be perpendicular to n. The cross product with the z axis shrinks towards
             // zero as n nears that axis, so the y axis takes over once the squared length is 0.01
             // or less.
             const Vertex3 u = n.Cross(Vertex3(0, 0, 1)).LengthSquared() > 0.01f
                 ? n.Cross(Vertex3(0, 0, 1)).Normalized()
                 : n.Cross(Vertex3(0, 1, 0)).Normalized();
             const Vertex3 w = n.Cross(u);
             // The corners lie about 3 from the point called on, in directions 120 degrees apart,
             // which puts that point at the centre of a nearly equilateral triangle. Its edges
             // thus stay well away from the box corner, and the plane decides the result.
             return Probe{box, on + u * 3, on - u * 1.5f + w * 2.6f, on - u * 1.5f - w * 2.6f};
         }},
        {"slivers",
         [&] {
             const BBox box = boxAround({0, 0, 0}, 1, false);
             const Vertex3 a = near(box, 2);
             const Vertex3 b = near(box, 2);
             // The third corner lies on the line through a and b, from one length before a to one
             // length past b, then moves by up to 1e-4 per axis. The triangle has almost no area,
             // so its normal is badly conditioned.
             return Probe{box, a, b, a + (b - a) * uniform(-1, 2) + around({}, 1e-4f)};
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int differences = 0;
        // Stops after five differences for a kind so that a broken test does not flood the log;
        // otherwise each kind runs 20000 probes.
        for (int i = 0; i < 20000 && differences < 5; ++i) {
            const Probe p = kind.make();
            const bool expected = ReferenceOverlapsTriangle(p.box, p.a, p.b, p.c);
            if (p.box.OverlapsTriangle(p.a, p.b, p.c) != expected) {
                ++differences;
                ADD_FAILURE() << "box " << p.box << " triangle " << p.a << p.b << p.c << ": expected " << expected;
            }
        }
    }
}
