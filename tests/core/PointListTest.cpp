#include "core/PointList.h"
#include "core/Plane.h"
#include "core/Vertex3.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

// The plane x = 1, front towards +x.
Ray XEqualsOne()
{
    return Ray({1, 0, 0}, {1, 0, 0});
}

std::vector<Vertex3> PointsOf(const PointList& list)
{
    return {list.Points().begin(), list.Points().end()};
}

// The square (0,0)-(2,2) in z = 0, counter-clockwise.
PointList Square()
{
    return PointList({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
}

// A convex polygon of n corners on the unit circle around (1, 0, 0) in z = 0.
std::vector<Vertex3> Circle(int n)
{
    std::vector<Vertex3> points;
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * 3.14159265358979 * i / n;
        points.push_back({static_cast<float>(1.0 + std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
    }
    return points;
}

} // namespace

TEST(PointListTest, ClipByPlaneCases)
{
    struct Case {
        const char* name;
        std::vector<Vertex3> in;
        int result;
        std::vector<Vertex3> out;
    };
    const Case cases[] = {
        {"empty list stands", {}, 1, {}},
        {"touching at one vertex, else in front",
         {{1, 0, 0}, {3, 1, 0}, {3, -1, 0}},
         1,
         {{1, 0, 0}, {3, 1, 0}, {3, -1, 0}}},
        {"touching within the band",
         {{1 - 5e-6f, 0, 0}, {3, 1, 0}, {3, -1, 0}},
         1,
         {{1 - 5e-6f, 0, 0}, {3, 1, 0}, {3, -1, 0}}},
        {"wholly behind", {{0, 0, 0}, {0.5f, 1, 0}, {0, 1, 0}}, -1, {}},
        {"behind and touching", {{1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, -1, {}},
        // The square cut through two opposite edges: the crossing is emitted before the first
        // point in front, and where the walk goes back behind.
        {"square cut through two edges",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
         0,
         {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}}},
        {"triangle losing one corner",
         {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}},
         0,
         {{1, 0.5f, 0}, {1, -0.5f, 0}, {2, -1, 0}, {2, 1, 0}}},
        {"triangle keeping one corner",
         {{2, 0, 0}, {0, 1, 0}, {0, -1, 0}},
         0,
         {{1, -0.5f, 0}, {2, 0, 0}, {1, 0.5f, 0}}},
        // A corner on the plane after one behind gets no crossing of its own.
        {"corner on the plane", {{0, 0, 0}, {1, -1, 0}, {2, 0, 0}, {1, 1, 0}}, 0, {{1, -1, 0}, {2, 0, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointList list(c.in);
        EXPECT_EQ(c.result, list.ClipByPlane(XEqualsOne()));
        EXPECT_EQ(c.out, PointsOf(list));
    }
}

TEST(PointListTest, SplitByPlaneCases)
{
    struct Case {
        const char* name;
        std::vector<Vertex3> in;
        int result;
        std::vector<Vertex3> front;
        std::vector<Vertex3> back;
    };
    const Case cases[] = {
        {"in front", {{2, 0, 0}, {3, 1, 0}, {3, -1, 0}}, 1, {{2, 0, 0}, {3, 1, 0}, {3, -1, 0}}, {}},
        {"lying in the plane", {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, 2, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {}},
        {"empty", {}, 2, {}, {}},
        {"wholly behind", {{0, 0, 0}, {0.5f, 1, 0}, {0, 1, 0}}, -1, {}, {{0, 0, 0}, {0.5f, 1, 0}, {0, 1, 0}}},
        {"square cut through two edges",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
         0,
         {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}},
         {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}}},
        // Corners on the plane go to both parts, without a crossing.
        {"split through two corners",
         {{0, 0, 0}, {1, -1, 0}, {2, 0, 0}, {1, 1, 0}},
         0,
         {{1, -1, 0}, {2, 0, 0}, {1, 1, 0}},
         {{0, 0, 0}, {1, -1, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointList list(c.in);
        // The back list is emptied first, whatever the outcome.
        PointList back({{9, 9, 9}});
        EXPECT_EQ(c.result, list.SplitByPlane(XEqualsOne(), back));
        EXPECT_EQ(c.front, PointsOf(list));
        EXPECT_EQ(c.back, PointsOf(back));
    }
}

TEST(PointListTest, ClassifyCases)
{
    struct Case {
        const char* name;
        std::vector<Vertex3> in;
        int result;
    };
    const Case cases[] = {
        {"empty", {}, 2},
        {"all on the plane", {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, 2},
        {"in front and on", {{1, 0, 0}, {2, 1, 0}, {1, 2, 0}}, 1},
        {"behind and on", {{1, 0, 0}, {0, 1, 0}, {1, 2, 0}}, -1},
        {"both sides", {{0, 0, 0}, {2, 1, 0}, {1, 2, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, PointList(c.in).Classify(XEqualsOne()));
    }
}

TEST(PointListTest, CopiesAreDeep)
{
    PointList original = Square();
    PointList copy(original);
    PointList assigned;
    assigned = original;
    EXPECT_EQ(0, original.ClipByPlane(XEqualsOne()));
    EXPECT_EQ(4, copy.Count());
    EXPECT_EQ(Vertex3(0, 0, 0), copy.Points()[0]);
    EXPECT_EQ(Vertex3(0, 0, 0), assigned.Points()[0]);

    PointList& self = assigned;
    assigned = self;
    EXPECT_EQ(PointsOf(Square()), PointsOf(assigned));
}

TEST(PointListTest, PrintsOneNumberedLinePerPoint)
{
    std::ostringstream out;
    out << PointList({{0, 0, 0}, {1, 2.5f, -3}});
    EXPECT_EQ("0. (0,0,0)\n1. (1,2.5,-3)\n", out.str());

    std::ostringstream none;
    none << PointList();
    EXPECT_EQ("", none.str());
}

// The old scratch arrays held 24 sides and 20 result points; longer polygons are handled whole.
TEST(PointListTest, PolygonsBeyondTheOldScratchLimitsAreHandledWhole)
{
    // 31 corners in front, 33 behind.
    const Ray plane({1.05f, 0, 0}, {1, 0, 0});
    PointList clipped(Circle(64));
    EXPECT_EQ(0, clipped.ClipByPlane(plane));
    EXPECT_EQ(33, clipped.Count());
    for (const Vertex3& p : clipped.Points())
        EXPECT_NE(-1, plane.Side(p));

    PointList front(Circle(64));
    PointList back;
    EXPECT_EQ(0, front.SplitByPlane(plane, back));
    EXPECT_EQ(33, front.Count());
    EXPECT_EQ(35, back.Count());
    EXPECT_EQ(0, PointList(Circle(64)).Classify(plane));
}

TEST(ClipPolygonByPlaneTest, RefusesAResultThatDoesNotFitAndWritesNothingPastTheBuffer)
{
    const std::vector<Vertex3> polygon = Circle(16);
    // Room for 4 points inside a larger array, so a write past the span would show.
    std::array<Vertex3, 8> storage;
    storage.fill({-5, -5, -5});
    const PolygonClip clip =
        ClipPolygonByPlane(polygon, Ray({0.5f, 0, 0}, {1, 0, 0}), std::span<Vertex3>(storage.data(), 4));
    EXPECT_EQ(PolygonClip::NoRoom, clip.result);
    for (std::size_t i = 4; i < storage.size(); ++i)
        EXPECT_EQ(Vertex3(-5, -5, -5), storage[i]);

    // With room, the same clip is an ordinary cut.
    std::array<Vertex3, 32> room;
    const PolygonClip fits = ClipPolygonByPlane(polygon, Ray({0.5f, 0, 0}, {1, 0, 0}), room);
    EXPECT_EQ(0, fits.result);
    EXPECT_GT(fits.count, 4u);
}
