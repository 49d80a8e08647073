/*
 * Builds serialised blocks in memory, reads them into meshes, lists, anchors and vertex pools, and
 * checks the answers these give and the bytes they write back. One stub drawable returns preset
 * answers and counts its calls, which shows what the defaults, lists and pools forward. Another
 * stub can be read but is not a drawable, and is registered as type 99 to provoke refusals. The
 * fixtures run the base set-up first and change the registry afterwards, before anything is read.
 * The tests of defaults, lighting and appending construct their objects directly and need no
 * registry.
 */
#include "MeshBytes.h"

#include "core/BlockTypes.h"
#include "core/Plane.h"
#include "world/ColorBuffer.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Light.h"
#include "world/TriMesh.h"
#include "world/VertexPool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

// A drawable that overrides nothing but what it must, and counts segment questions.
class PlainDrawable : public Drawable {
public:
    void Dump(std::ostream& out) const override { out << "Plain\n"; }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 98; }
    // The start point is reported as the hit point whatever the answer is, so a caller's result
    // can be traced back to the arguments it passed on. A null hit is accepted.
    bool SegmentHitsAny(float time, const Vertex3& start, const Vertex3&, SegmentHit* hit) override
    {
        ++segmentQuestions;
        lastTime = time;
        if (hit)
            hit->point = start;
        return answer;
    }

    bool LightBy(std::int32_t, const ::Light&) override
    {
        ++lightings;
        return true;
    }

    int lightings = 0;
    int segmentQuestions = 0;
    float lastTime = 0;
    bool answer = false;
};

// A serialisable object that is not a drawable.
class NotDrawable : public GameObject {
public:
    // Nothing is taken from the reader, so a type 99 block in these tests consists of its two
    // leading integers alone.
    explicit NotDrawable(BlockReader&) { }
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 99; }
};

class DrawableTest : public WorldBlockTest {
protected:
    void SetUp() override
    {
        WorldBlockTest::SetUp();
        // With a factory in place the block is read successfully, and the refusal has to come from
        // the container that asked for a drawable.
        registry.Register(99, std::make_unique<BlockFactoryFor<NotDrawable>>());
    }
};

TEST(DrawableDefaults, AreHarmless)
{
    PlainDrawable plain;
    EXPECT_EQ(plain.Category(), 1);
    EXPECT_TRUE(plain.GetBBox().empty);
    EXPECT_FALSE(plain.GetBBox().full);
    EXPECT_EQ(plain.DrawableCount(), 1);
    // A single drawable answers with itself even for index 5; it is the list that counts indices
    // down and runs out.
    EXPECT_EQ(plain.GetDrawable(5), &plain);
    EXPECT_EQ(plain.TriangleCount(), 0);
    EXPECT_EQ(plain.VertexCount(), 0);
    EXPECT_FALSE(plain.RayHitsAny(0, Ray({0, 0, 0}, {1, 0, 0})));
}

TEST(DrawableDefaults, NearestHitAsksTheSegmentTest)
{
    PlainDrawable plain;
    plain.answer = true;
    SegmentHit hit;
    // The default nearest-hit query forwards to the any-hit query. The time 7.5 and the start
    // point coming back in the hit show that the time, the segment and the hit pointer are all
    // passed through.
    EXPECT_TRUE(plain.SegmentNearestHit(7.5f, {1, 2, 3}, {4, 5, 6}, &hit));
    EXPECT_EQ(plain.segmentQuestions, 1);
    EXPECT_EQ(plain.lastTime, 7.5f);
    EXPECT_EQ(hit.point, Vertex3(1, 2, 3));
}

TEST_F(DrawableTest, TransformedSegmentTestWorksInThePlacedFrame)
{
    auto quad = ReadAs<TriMesh>(MeshRecord(QuadSpec()));
    ASSERT_TRUE(quad);
    Matrix34 placement;
    // acos(0) is half of pi, a quarter turn, so x and y swap roles and a query that applied only
    // the translation would look in the wrong place.
    placement.SetRotationZ(std::acos(0.0f));
    placement.SetTranslationColumn({10, 0, 5});

    // Both ends are chosen in the quad's own frame, one unit either side of its plane z = 0, and
    // then carried out into the placed frame. The segment therefore has to cross the quad at
    // (0.75, 0.25, 0) locally.
    const Vertex3 start = placement.TransformPoint({0.75f, 0.25f, 1});
    const Vertex3 end = placement.TransformPoint({0.75f, 0.25f, -1});
    SegmentHit hit;
    ASSERT_TRUE(quad->SegmentHitTransformed(0, start, end, placement, &hit));
    // The hit point comes back in the outer frame, not in the quad's own. The placed quad lies in
    // the plane z = 5, which is why a segment from z = 1 to -1 cannot meet it.
    const Vertex3 expected = placement.TransformPoint({0.75f, 0.25f, 0});
    EXPECT_NEAR(hit.point.x, expected.x, 1e-5f);
    EXPECT_NEAR(hit.point.y, expected.y, 1e-5f);
    EXPECT_NEAR(hit.point.z, expected.z, 1e-5f);
    EXPECT_EQ(hit.mesh, quad.get());
    // The untransformed segment misses.
    EXPECT_FALSE(quad->SegmentHitTransformed(0, {0.75f, 0.25f, 1}, {0.75f, 0.25f, -1}, placement, &hit));
}

// ---- DrawableList ----

TEST_F(DrawableTest, EmptyListIsSixteenBytesAndAnswersNothing)
{
    // The list header is two integers and the end block takes the other 8 bytes; the list stores
    // no member count.
    const std::string bytes = Bytes().I(22).I(1).End().str();
    ASSERT_EQ(bytes.size(), 16u);
    auto list = ReadAs<DrawableList>(bytes);
    ASSERT_TRUE(list);
    EXPECT_EQ(WrittenBytes(*list), bytes);
    EXPECT_EQ(DumpOf(*list), "Drawable List:\n");
    EXPECT_TRUE(list->GetBBox().empty);
    EXPECT_EQ(list->DrawableCount(), 0);
    EXPECT_EQ(list->TriangleCount(), 0);
    EXPECT_EQ(list->VertexCount(), 0);
    EXPECT_EQ(list->GetDrawable(0), nullptr);
    SegmentHit hit;
    EXPECT_FALSE(list->RayHitsAny(0, Ray({0, 0, 1}, {0, 0, -1})));
    EXPECT_FALSE(list->SegmentHitsAny(0, {0, 0, 1}, {0, 0, -1}, &hit));
    EXPECT_FALSE(list->SegmentNearestHit(0, {0, 0, 1}, {0, 0, -1}, &hit));
}

class PopulatedListTest : public DrawableTest {
protected:
    void SetUp() override
    {
        DrawableTest::SetUp();
        // A floor at 0, a list of floors at 2 and 4, then a floor at 6.
        bytes = Bytes()
                    .I(22)
                    .I(1)
                    .Raw(MeshRecord(QuadSpec(0)))
                    .I(22)
                    .I(1)
                    .Raw(MeshRecord(QuadSpec(2)))
                    .Raw(MeshRecord(QuadSpec(4)))
                    .End()
                    .Raw(MeshRecord(QuadSpec(6)))
                    .End()
                    .str();
        list = ReadAs<DrawableList>(bytes);
        ASSERT_TRUE(list);
        // Four floors make three members, because the nested list counts as one. A fatal failure
        // here keeps the test body from running with a null or wrongly sized list.
        ASSERT_EQ(list->Size(), 3u);
    }

    std::string bytes;
    std::unique_ptr<DrawableList> list;
};

TEST_F(PopulatedListTest, WritesBackAndSumsItsMembers)
{
    EXPECT_EQ(WrittenBytes(*list), bytes);
    EXPECT_TRUE(list->GetBBox().Equals(BBox({0, 0, 0}, {1, 1, 6})));
    // The sums go through the nested list: four quads, each with 2 triangles and 4 vertices. The
    // list objects themselves are not counted as drawables.
    EXPECT_EQ(list->DrawableCount(), 4);
    EXPECT_EQ(list->TriangleCount(), 8);
    EXPECT_EQ(list->VertexCount(), 16);
    EXPECT_EQ(DumpOf(*list),
              "Drawable List:\n" + DumpOf(list->Member(0)) + DumpOf(list->Member(1)) + DumpOf(list->Member(2)));

    std::int32_t base = 0;
    std::int32_t groups = 0;
    std::vector<ExportedFace> faces;
    // The base is the running vertex offset and grows by 4 per quad, while the group number grows
    // by 1. The last quad therefore starts at vertex 12, and its second triangle (0, 2, 3) is
    // exported as (12, 14, 15).
    EXPECT_EQ(list->ExportFaces(base, faces, groups), 8);
    EXPECT_EQ(base, 16);
    EXPECT_EQ(groups, 4);
    ASSERT_EQ(faces.size(), 8u);
    EXPECT_EQ(faces[7].vertices, (std::array<std::int32_t, 3>{12, 14, 15}));
    std::vector<Vertex3> vertices;
    EXPECT_EQ(list->CopyVertices(vertices), 16);
    EXPECT_EQ(vertices[15], Vertex3(0, 1, 6));
}

TEST_F(PopulatedListTest, GetDrawableCountsLeavesThroughNestedLists)
{
    // The cast relies on the fixture having put the nested list at position 1.
    auto& nested = static_cast<DrawableList&>(list->Member(1));
    // Negative indices are treated as 0. Indices then number the leaves in depth-first order: 0 is
    // the first floor, 1 and 2 lie in the nested list, 3 is the last floor, and 4 is past the end
    // and gives null.
    EXPECT_EQ(list->GetDrawable(-3), &list->Member(0));
    EXPECT_EQ(list->GetDrawable(0), &list->Member(0));
    EXPECT_EQ(list->GetDrawable(1), &nested.Member(0));
    EXPECT_EQ(list->GetDrawable(2), &nested.Member(1));
    EXPECT_EQ(list->GetDrawable(3), &list->Member(2));
    EXPECT_EQ(list->GetDrawable(4), nullptr);
}

TEST_F(PopulatedListTest, SegmentQueriesFindFirstOrNearestMember)
{
    SegmentHit hit;
    // Downwards from above everything: the first member hit is the lowest floor, the nearest the top one.
    ASSERT_TRUE(list->SegmentHitsAny(0, {0.5f, 0.5f, 7}, {0.5f, 0.5f, -1}, &hit));
    // The hit names the mesh that was struck, not the list that was asked.
    EXPECT_EQ(hit.mesh, &list->Member(0));
    ASSERT_TRUE(list->SegmentNearestHit(0, {0.5f, 0.5f, 7}, {0.5f, 0.5f, -1}, &hit));
    EXPECT_EQ(hit.mesh, &list->Member(2));
    EXPECT_EQ(hit.point, Vertex3(0.5f, 0.5f, 6));
    // The hit pointer is optional. From z = 3 to 5 only the floor at 4 is crossed, and that one
    // sits in the nested list, so the nearest search has to descend.
    ASSERT_TRUE(list->SegmentNearestHit(0, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 5}, nullptr));
    ASSERT_TRUE(list->SegmentNearestHit(0, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 5}, &hit));
    EXPECT_EQ(hit.point, Vertex3(0.5f, 0.5f, 4));
    // The point (0.5, 0.5) lies on the diagonal shared by the quad's two triangles, and the first
    // of them is reported.
    EXPECT_EQ(hit.triangle, 0);

    EXPECT_TRUE(list->RayHitsAny(0, Ray({0.5f, 0.5f, 10}, {0, 0, -1})));
    EXPECT_FALSE(list->RayHitsAny(0, Ray({0.5f, 0.5f, 10}, {0, 0, 1})));
    // Outside the list's box nothing is asked.
    EXPECT_FALSE(list->SegmentNearestHit(0, {5, 5, 7}, {5, 5, -1}, &hit));
}

TEST_F(DrawableTest, ListRefusesMembersThatAreNotDrawables)
{
    // A valid mesh comes first, so the refusal happens in the middle of the list and names the
    // type of the offending block.
    EXPECT_EQ(ErrorOf(Bytes().I(22).I(1).Raw(MeshRecord(QuadSpec())).I(99).I(1).End().str()),
              "room.kiv: block type 99 in a drawable list is not a drawable");
    // A list without its end block runs into the end of the file.
    EXPECT_NE(ErrorOf(Bytes().I(22).I(1).Raw(MeshRecord(QuadSpec())).str()), NothingThrown);
}

TEST(DrawableListLighting, ReachesMembersOnlyWhenTheLightReachesTheList)
{
    DrawableList list;
    auto member = std::make_unique<PlainDrawable>();
    // The box must be set before appending, since the list takes the member's box into its own at
    // that moment and tests lights against the result.
    member->box = BBox({0, 0, 0}, {1, 1, 1});
    PlainDrawable& plain = *member;
    list.Append(std::move(member));

    // The two lights differ only in their last vector: (10, 10, 10) is far from the unit box,
    // while (1.5, 0.5, 0.5) is half a unit from its face x = 1.
    const OmniLight far({1, 1, 1}, 0.5f, 1, 0, {10, 10, 10});
    EXPECT_FALSE(list.LightBy(0, far));
    EXPECT_EQ(plain.lightings, 0);
    const OmniLight near({1, 1, 1}, 0.5f, 1, 0, {1.5f, 0.5f, 0.5f});
    EXPECT_TRUE(list.LightBy(0, near));
    EXPECT_EQ(plain.lightings, 1);

    VertexPool pool;
    auto frame = std::make_unique<PlainDrawable>();
    PlainDrawable& first = *frame;
    pool.Add(std::move(frame), 0);
    pool.Add(std::make_unique<TriMesh>(0, 0, 0), 10);
    // A pool hands the light to its first frame without the reach test a list makes, so the light
    // the list turned away is counted here.
    EXPECT_TRUE(pool.LightBy(0, far));
    EXPECT_EQ(first.lightings, 1);
}

TEST(DrawableListAppend, GrowsTheBox)
{
    DrawableList list;
    auto mesh = std::make_unique<TriMesh>(2, 0, 0);
    mesh->vertices = {{1, 1, 1}, {2, 3, 4}};
    mesh->RecomputeBox();
    list.Append(std::move(mesh));
    // An empty mesh counts as a member but must not stretch the box; treating its box as a point
    // at the origin would move the minimum to (0, 0, 0).
    list.Append(std::make_unique<TriMesh>(0, 0, 0));
    EXPECT_EQ(list.Size(), 2u);
    EXPECT_TRUE(list.GetBBox().Equals(BBox({1, 1, 1}, {2, 3, 4})));
}

// ---- KivAnchor ----

std::string AnchorRecord(const MeshSpec& marker, const Matrix34& frame, std::int32_t id)
{
    return Bytes().I(55).I(1).Raw(MeshRecord(marker)).M34(frame).I(id).str();
}

MeshSpec OneTriangle(Vertex3 a, Vertex3 b, Vertex3 c)
{
    MeshSpec parts;
    parts.vertices = {a, b, c};
    parts.triangles.resize(1);
    // The order of the corners decides which way the triangle faces, and with that the direction
    // of the anchor's y axis.
    parts.triangles[0].vertices = {0, 1, 2};
    return parts;
}

TEST_F(DrawableTest, AnchorTakesItsFrameFromTheMarker)
{
    const struct {
        const char* name;
        MeshSpec marker;
        Matrix34 frame;
    } cases[] = {
        // Facing -y: the y axis looks into the triangle's back (+y), x from f x (0,0,1).
        {"wall", OneTriangle({0, 4, 0}, {1, 4, 0}, {2, 4, 3}), Matrix34({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 4, 1})},
        // Facing straight up: f x (0,0,1) vanishes, so x comes from f x (0,1,0).
        {"floor", OneTriangle({0, 0, 0}, {3, 0, 0}, {0, 3, 0}), Matrix34({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 1, 0})},
    };
    // The origin is the mean of the three corners: for the wall (0 + 1 + 2) / 3 = 1, 4 and (0 + 0
    // + 3) / 3 = 1. The z axis is x cross y, which for the floor is (1, 0, 0) x (0, 0, -1) = (0,
    // 1, 0).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = AnchorRecord(c.marker, Matrix34(), 12);
        // The sizes are the block header, a mesh of three vertices and one triangle, twelve floats
        // of frame, and the id.
        EXPECT_EQ(bytes.size(), 8u + 124u + 48u + 4u);
        auto anchor = ReadAs<KivAnchor>(bytes);
        ASSERT_TRUE(anchor);
        EXPECT_EQ(anchor->id, 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(anchor->frame.m[i], c.frame.m[i], 1e-6f) << i;
        EXPECT_TRUE(anchor->GetBBox().Equals(anchor->marker->GetBBox()));
        // What it writes is the computed frame, which reads back the same.
        auto again = ReadAs<KivAnchor>(WrittenBytes(*anchor));
        ASSERT_TRUE(again);
        EXPECT_EQ(WrittenBytes(*again), WrittenBytes(*anchor));
        // Equal bytes show that a copy carries the marker, the computed frame and the id.
        EXPECT_EQ(WrittenBytes(KivAnchor(*anchor)), WrittenBytes(*anchor));
    }
}

TEST_F(DrawableTest, AnchorWithoutTrianglesKeepsItsStoredFrame)
{
    MeshSpec empty;
    // A vertex without a triangle gives no facing to derive a frame from, so the stored one
    // survives and the record writes back byte for byte.
    empty.vertices = {{1, 2, 3}};
    Matrix34 stored;
    stored.SetTranslation(4, 5, 6);
    const std::string bytes = AnchorRecord(empty, stored, -3);
    auto anchor = ReadAs<KivAnchor>(bytes);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->frame, stored);
    EXPECT_EQ(WrittenBytes(*anchor), bytes);
}

TEST_F(DrawableTest, AnchorDumpsMarkerAndFrame)
{
    // An anchor made with zero sizes still owns a marker, which the comparison below dereferences.
    KivAnchor anchor(0, 0, 0);
    std::ostringstream frame;
    anchor.frame.Print(frame);
    EXPECT_EQ(DumpOf(anchor), "Anchor:\n" + DumpOf(*anchor.marker) + frame.str() + "\n");
    EXPECT_EQ(anchor.frame, Matrix34());
}

TEST_F(DrawableTest, AnchorFailuresAllSayTheSame)
{
    // The id fills the last 4 bytes and the frame the 48 before it. Dropping 10 bytes thus cuts
    // into the frame, and dropping 1 leaves three bytes of the id.
    const std::string good = AnchorRecord(QuadSpec(), Matrix34(), 1);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a list instead of the marker", Bytes().I(55).I(1).I(22).I(1).End().M34(Matrix34()).I(1).str()},
        {"the end block instead of the marker", Bytes().I(55).I(1).End().M34(Matrix34()).I(1).str()},
        {"a bad marker", Bytes().I(55).I(1).I(3).I(2).I(-1).I(0).I(0).M34(Matrix34()).I(1).str()},
        {"cut in the frame", good.substr(0, good.size() - 10)},
        {"cut in the id", good.substr(0, good.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.bytes), "Problem Reading KivAnchor.");
    }
}

// ---- VertexPool ----

class VertexPoolTest : public WorldBlockTest {
protected:
    void SetUp() override
    {
        // The program turns read pools into animated meshes; these tests read the pool itself.
        WorldBlockTest::SetUp();
        registry.Replace(BlockType::VertexPool, std::make_unique<BlockFactoryFor<VertexPool>>());
    }

    // The keys stand together ahead of the frames, not each before its own mesh. The two quads
    // differ in height, 0 and 3, so the z of a vertex tells which frame it came from.
    static std::string PoolRecord(std::int32_t period, std::int32_t key0 = 0, std::int32_t key1 = 100)
    {
        return Bytes()
            .I(20)
            .I(1)
            .I(2)
            .I(period)
            .I(key0)
            .I(key1)
            .Raw(MeshRecord(QuadSpec(0)))
            .Raw(MeshRecord(QuadSpec(3)))
            .str();
    }
};

TEST_F(VertexPoolTest, ReadsAndWritesItsFrames)
{
    const std::string bytes = PoolRecord(100);
    auto pool = ReadAs<VertexPool>(bytes);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->Count(), 2);
    EXPECT_EQ(pool->Period(), 100);
    EXPECT_EQ(pool->Keys(), (std::vector<std::int32_t>{0, 100}));
    EXPECT_EQ(WrittenBytes(*pool), bytes);
    EXPECT_EQ(DumpOf(*pool), "");
    // The box covers every frame at once, yet the triangle count stays 0: a pool does not sum its
    // frames as a list does.
    EXPECT_TRUE(pool->GetBBox().Equals(BBox({0, 0, 0}, {1, 1, 3})));
    EXPECT_EQ(pool->TriangleCount(), 0);
    ASSERT_NE(pool->FrameMesh(1), nullptr);
    EXPECT_EQ(pool->FrameMesh(1)->vertices[0], Vertex3(0, 0, 3));

    // A zero period reads as 1.
    auto zero = ReadAs<VertexPool>(PoolRecord(0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->Period(), 1);
    // The corrected period is what gets written, so a record with period 0 does not come back
    // unchanged.
    EXPECT_EQ(WrittenBytes(*zero), PoolRecord(1));
}

TEST_F(VertexPoolTest, FramesOutsideTheRangeReadFrameZero)
{
    auto pool = ReadAs<VertexPool>(PoolRecord(100));
    ASSERT_TRUE(pool);
    const struct {
        std::int32_t frame;
        float z;
    } cases[] = {{0, 0}, {1, 3}, {2, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    // A bad frame number falls back to frame 0, but a bad vertex number throws. The quads have
    // vertices 0 to 3, which makes 4 the first one refused.
    for (const auto& c : cases)
        EXPECT_EQ(pool->GetVertex(2, c.frame), Vertex3(1, 1, c.z)) << c.frame;
    EXPECT_THROW(pool->GetVertex(4, 0), KivError);
    EXPECT_THROW(pool->GetVertex(-1, 1), KivError);
}

TEST_F(VertexPoolTest, ClockSpreadsThePeriodOverTheFrames)
{
    auto pool = ReadAs<VertexPool>(PoolRecord(100));
    ASSERT_TRUE(pool);
    const struct {
        std::int32_t clock;
        std::int32_t frame;
    } cases[] = {{0, 0},
                 {49, 0},
                 {50, 1},
                 {99, 1},
                 {100, 0},
                 {250, 1},
                 // Before 0 the clock wraps the same way.
                 {-1, 1},
                 {-50, 1},
                 {-51, 0},
                 {INT_MIN, 1}};
    // Each of the two frames lasts 50. Clock 250 wraps to 50, -1 to 99 and -51 to 49. INT_MIN
    // leaves a remainder of -48, which wraps to 52 and so frame 1; simply negating the clock would
    // overflow there.
    for (const auto& c : cases)
        EXPECT_EQ(pool->FrameIndexAt(c.clock), c.frame) << c.clock;
    EXPECT_EQ(pool->VertexAt(0, 75), Vertex3(0, 0, 3));

    auto negative = ReadAs<VertexPool>(PoolRecord(-100));
    ASSERT_TRUE(negative);
    // A negative period is kept as read and pins the pool to frame 0 whatever the clock says.
    for (std::int32_t clock : {-75, -1, 0, 1, 75})
        EXPECT_EQ(negative->FrameIndexAt(clock), 0) << clock;

    // A key of 0 raises a negative period to 0, which becomes 1 like a 0 read.
    EXPECT_EQ(negative->Add(std::make_unique<TriMesh>(0, 0, 0), 0), 3);
    EXPECT_EQ(negative->Period(), 1);
    for (std::int32_t clock : {-1, 0, 1, 75})
        EXPECT_EQ(negative->FrameIndexAt(clock), 0) << clock;
}

TEST_F(VertexPoolTest, SelectsByKeyAndGrowsByAdding)
{
    auto pool = ReadAs<VertexPool>(PoolRecord(100, 10, 60));
    ASSERT_TRUE(pool);
    // The choice is the first frame whose key is not below the argument: 11 passes key 10 and
    // takes the frame at 60. Beyond the last key, as with 61, it falls back to the first frame.
    EXPECT_EQ(pool->SelectByKey(-5), pool->Frames()[0].get());
    EXPECT_EQ(pool->SelectByKey(10), pool->Frames()[0].get());
    EXPECT_EQ(pool->SelectByKey(11), pool->Frames()[1].get());
    EXPECT_EQ(pool->SelectByKey(61), pool->Frames()[0].get());

    auto frame = std::make_unique<TriMesh>(1, 0, 0);
    frame->vertices = {{0, 0, 9}};
    frame->RecomputeBox();
    EXPECT_EQ(pool->Add(std::move(frame), 250), 3);
    EXPECT_EQ(pool->Period(), 250);
    // Adding returns the new frame count. A key lower than the earlier ones is accepted and leaves
    // the period alone, since only a larger key raises it.
    EXPECT_EQ(pool->Add(std::make_unique<TriMesh>(0, 0, 0), 5), 4);
    EXPECT_EQ(pool->Period(), 250);
    EXPECT_EQ(pool->GetBBox().max.z, 9.0f);

    VertexPool empty;
    // An empty pool answers with null or index 0, but asking it for a vertex throws because there
    // is no frame 0 to fall back on.
    EXPECT_EQ(empty.SelectByKey(0), nullptr);
    EXPECT_EQ(empty.FrameMesh(0), nullptr);
    EXPECT_EQ(empty.FrameIndexAt(5), 0);
    EXPECT_THROW(empty.GetVertex(0, 0), KivError);
}

TEST_F(VertexPoolTest, RefusesBadCountsAndFramesThatAreNotDrawables)
{
    const std::string mesh = MeshRecord(QuadSpec());
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"negative count", Bytes().I(20).I(1).I(-1).I(1).str(),
         "room.kiv: vertex pool frame count -1 does not fit in the 0 bytes left"},
        {"count beyond the bytes", Bytes().I(20).I(1).I(1000).I(1).Raw(mesh).str(),
         "room.kiv: vertex pool frame count 1000 does not fit in the 204 bytes left"},
        {"a frame that is not drawable", Bytes().I(20).I(1).I(1).I(1).I(0).I(99).I(1).str(),
         "room.kiv: vertex pool frame 0 is not a drawable"},
        {"the end block as a frame", Bytes().I(20).I(1).I(1).I(1).I(0).End().str(),
         "room.kiv: vertex pool frame 0 is not a drawable"},
    };
    // This fixture does not inherit the registration of type 99, so the test adds it before
    // reading.
    registry.Register(99, std::make_unique<BlockFactoryFor<NotDrawable>>());
    // The count is checked after the period and before any key is read, which is why the messages
    // report 0 bytes left and 204, the size of the one quad.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.bytes), c.error);
    }
}

// ---- Colour buffers ----

TEST_F(DrawableTest, ColourBufferClearsModulatesAndTakesMaterials)
{
    auto quad = ReadAs<TriMesh>(MeshRecord(QuadSpec()));
    ASSERT_TRUE(quad);
    quad->triangles[1].material = {1, 0, 0.5f};

    VertexColorBuffer buffer(2);
    EXPECT_EQ(buffer.TriangleCount(), 2);
    // There is one colour per triangle corner, so two triangles need six.
    ASSERT_EQ(buffer.colours.size(), 6u);
    EXPECT_EQ(buffer.colours[5], Vertex3(0, 0, 0));

    buffer.SetFromMaterial({1, 2, 0.5f}, *quad);
    // Each component is the given colour times the triangle's material: (1, 2, 0.5) times (0.5,
    // 0.25, 1) is 0.5 throughout.
    EXPECT_EQ(buffer.TriangleColours(0)[2], Vertex3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(buffer.TriangleColours(1)[0], Vertex3(1, 0, 0.25f));
    buffer.Modulate({2, 1, 4});
    // Modulating multiplies in place, (1, 0, 0.25) by (2, 1, 4), and does not clamp the red value
    // at 1.
    EXPECT_EQ(buffer.TriangleColours(1)[1], Vertex3(2, 0, 1));
    buffer.Clear();
    for (const Vertex3& c : buffer.colours)
        EXPECT_EQ(c, Vertex3(0, 0, 0));

    // A buffer made for fewer triangles is filled as far as it reaches.
    VertexColorBuffer small(1);
    small.SetFromMaterial({1, 1, 1}, *quad);
    EXPECT_EQ(small.colours[0], Vertex3(0.5f, 0.25f, 1));
}

} // namespace
