/*
 * Checks animated meshes made in two ways, built from a pool of one mesh per frame or read from
 * records spelled out number by number. Small helpers turn plain vertex lists into specs, meshes
 * and pools; the tests then compare the bones chosen, the bytes written and the vertices of each
 * pose. Posing overwrites the mesh's own vertices, and those are part of what it writes, so the
 * order of posing and writing matters throughout. Records that break the format must end in an
 * error that starts with the stream's name.
 */
#include "MeshBytes.h"
#include "tests/support/KivErrorText.h"

#include "core/CoreTypes.h"
#include "render/KivCamera.h"
#include "render/RenderTypes.h"
#include "world/BoneAnim.h"
#include "world/DrawableList.h"
#include "world/VertexPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Frames = std::vector<std::vector<Vertex3>>;

// The mesh of a spec, as code builds it.
std::unique_ptr<TriMesh> MeshOf(const MeshSpec& spec)
{
    auto mesh = std::make_unique<TriMesh>(static_cast<std::int32_t>(spec.vertices.size()), 0,
                                          static_cast<std::int32_t>(spec.triangles.size()));
    mesh->vertices = spec.vertices;
    for (std::size_t i = 0; i < spec.triangles.size(); ++i) {
        const TriangleSpec& t = spec.triangles[i];
        Triangle& triangle = mesh->triangles[i];
        triangle.vertices = t.vertices;
        triangle.textureNumber = t.textureNumber;
        triangle.material = Vertex3{t.material[0], t.material[1], t.material[2]};
        triangle.lightmapNumber = t.lightmapNumber;
    }
    mesh->RecomputeBox();
    mesh->ComputePlanes();
    return mesh;
}

// The other fields of each triangle keep their defaults. An empty triangle list gives bare
// vertices, which is enough for the tests of periods and grouping.
MeshSpec SpecOf(const std::vector<Vertex3>& vertices, const std::vector<std::array<std::int32_t, 3>>& triangles)
{
    MeshSpec spec;
    spec.vertices = vertices;
    for (const auto& t : triangles) {
        TriangleSpec triangle;
        triangle.vertices = t;
        spec.triangles.push_back(triangle);
    }
    return spec;
}

// A pool of one mesh per frame, all with the first frame's triangles.
std::unique_ptr<VertexPool> PoolOf(const Frames& frames, const std::vector<std::int32_t>& keys,
                                   const std::vector<std::array<std::int32_t, 3>>& triangles)
{
    auto pool = std::make_unique<VertexPool>();
    // keys runs parallel to frames and must be at least as long.
    for (std::size_t f = 0; f < frames.size(); ++f)
        pool->Add(MeshOf(SpecOf(frames[f], triangles)), keys[f]);
    return pool;
}

Vertex3 RotatedZ(const Vertex3& p, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

// Changes the mesh: each pose overwrites its vertices and the last frame is what remains, so take
// any bytes to compare before calling this. The tolerance leaves room for the rounding of matrix
// bones, which compute positions instead of storing them.
void ExpectPosesOf(BoneAnim& anim, const Frames& frames)
{
    for (std::size_t f = 0; f < frames.size(); ++f) {
        anim.ApplyFrame(static_cast<std::int32_t>(f));
        EXPECT_EQ(anim.CurrentFrame(), static_cast<std::int32_t>(f));
        for (std::size_t v = 0; v < frames[f].size(); ++v) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " vertex " << v);
            EXPECT_NEAR(anim.vertices[v].x, frames[f][v].x, 1e-4f);
            EXPECT_NEAR(anim.vertices[v].y, frames[f][v].y, 1e-4f);
            EXPECT_NEAR(anim.vertices[v].z, frames[f][v].z, 1e-4f);
        }
    }
}

// Kinds and vertex indices of a bone list, e.g. "26:0,1,2 27:6,7".
std::string Layout(const BoneList& bones)
{
    std::string text;
    for (const auto& bone : bones.Bones()) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(bone->TypeId()) + ':';
        for (std::size_t i = 0; i < bone->Vertices().size(); ++i) {
            if (i)
                text += ',';
            text += std::to_string(bone->Vertices()[i]);
        }
    }
    return text;
}

// A matrix that carries any point far beyond a room.
Matrix34 FarMatrix()
{
    Matrix34 m;
    // 1e30 is still a finite float, so the matrix itself holds no infinity; it is the size of the
    // points it produces that puts them beyond reach.
    m.SetTranslation(1e30f, 0, 0);
    return m;
}

// Skinned meshes are read as a room or object file reads them.
class BoneAnimTest : public WorldBlockTest {
protected:
    // The base class goes first, then the inherited registry takes further types. A type id can be
    // registered only once, so nothing the base already adds may be repeated here.
    void SetUp() override
    {
        WorldBlockTest::SetUp();
        RegisterRenderTypes(registry);
        RegisterCoreTypes(registry);
    }
};

// ---- the bone kinds ----

TEST_F(BoneAnimTest, BoneKindsWriteTheirBlocksAndDumps)
{
    const StaticBone still({4, 5});
    EXPECT_EQ(WrittenBytes(still), Bytes().I(28).I(1).I(2).I(4).I(5).str());
    EXPECT_EQ(DumpOf(still), "Verts:\n4\n5\n");
    EXPECT_EQ(still.Category(), 4);

    Matrix34 shift;
    shift.SetOrigin(0.0f, 0.0f, 2.0f);
    const MatrixBone rigid({0, 1}, {Matrix34(), shift});
    // After the vertex numbers comes the frame count, 2, and then one matrix for each frame,
    // shared by all the bone's vertices.
    EXPECT_EQ(WrittenBytes(rigid), Bytes().I(26).I(1).I(2).I(0).I(1).I(2).M34(Matrix34()).M34(shift).str());

    // Stored frame by frame: every vertex of frame 0, then of frame 1.
    KeyBone keyed(2);
    keyed.AddVertex(7, {{1, 0, 0}, {2, 0, 0}});
    keyed.AddVertex(9, {{0, 1, 0}, {0, 2, 0}});
    // AddVertex takes one vertex's positions over time and the block turns that round: (1, 0, 0)
    // for 7 and (0, 1, 0) for 9, then (2, 0, 0) for 7 and (0, 2, 0) for 9.
    const std::string keyedBytes =
        Bytes().I(27).I(1).I(2).I(7).I(9).I(2).V3(1, 0, 0).V3(0, 1, 0).V3(2, 0, 0).V3(0, 2, 0).str();
    EXPECT_EQ(WrittenBytes(keyed), keyedBytes);

    BoneList list;
    list.Append(std::make_unique<KeyBone>(keyed));
    list.Append(std::make_unique<StaticBone>(still));
    const std::string listBytes = Bytes().I(25).I(1).Raw(keyedBytes).Raw(WrittenBytes(still)).End().str();
    EXPECT_EQ(WrittenBytes(list), listBytes);
    EXPECT_EQ(DumpOf(list), "Bones List:\nVerts:\n7\n9\nVerts:\n4\n5\n");

    // A key bone without vertices holds nothing, whatever its frame count.
    const std::string emptyKeyed = Bytes().I(27).I(1).I(0).I(0x7fffffff).str();
    // Each block must come back byte for byte, which for the empty key bone means keeping a frame
    // count of 0x7fffffff that no stored position backs.
    for (const std::string& bytes : {WrittenBytes(still), WrittenBytes(rigid), keyedBytes, listBytes, emptyKeyed}) {
        auto read = Read(bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(WrittenBytes(*read), bytes);
    }
}

TEST_F(BoneAnimTest, BonesPoseOnlyTheFramesAndVerticesTheyHave)
{
    const std::vector<Vertex3> rest = {{1, 0, 0}, {0, 1, 0}};
    Matrix34 lift;
    lift.SetOrigin(0.0f, 0.0f, 5.0f);
    // Vertex 9 lies past both the two rest vertices and the three entries of out, and must be
    // passed over.
    MatrixBone rigid({0, 1, 9}, {Matrix34(), lift});
    std::vector<Vertex3> out(3, Vertex3{7, 7, 7});

    rigid.Apply(out, 1); // no rest vertices yet
    EXPECT_EQ(out[0], (Vertex3{7, 7, 7}));
    rigid.SetRestVertices(&rest);
    rigid.Apply(out, 1);
    EXPECT_EQ(out[0], (Vertex3{1, 0, 5}));
    EXPECT_EQ(out[1], (Vertex3{0, 1, 5}));
    EXPECT_EQ(out[2], (Vertex3{7, 7, 7}));
    // Only frames 0 and 1 exist, and a frame on either side leaves the last pose standing.
    // Clamping -1 to frame 0 would give (1, 0, 0) here.
    rigid.Apply(out, 2);
    rigid.Apply(out, -1);
    EXPECT_EQ(out[0], (Vertex3{1, 0, 5}));

    KeyBone keyed(2);
    keyed.AddVertex(2, {{1, 1, 1}, {2, 2, 2}});
    keyed.Apply(out, 1);
    EXPECT_EQ(out[2], (Vertex3{2, 2, 2}));
    keyed.Apply(out, 2);
    EXPECT_EQ(out[2], (Vertex3{2, 2, 2}));
}

// ---- reading ----

// One triangle; frame 1 lifts it by 1 in z.
struct LiftedTriangle {
    MeshSpec spec = SpecOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Frames frames = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}};

    // The BoneAnim block of the triangle with one key bone over both frames.
    std::string Record(std::int32_t period) const
    {
        Bytes b;
        // After the mesh come the frame count 2, the period, the rest vertex count 3 and the key
        // times 0 and 40; the rest vertices that follow are those of frame 0.
        b.Raw(MeshRecord(spec, 2, 21)).I(2).I(period).I(3).I(0).I(40);
        for (const Vertex3& v : frames[0])
            b.V3(v.x, v.y, v.z);
        b.I(25).I(1).I(27).I(1).I(3).I(0).I(1).I(2).I(2);
        for (const auto& frame : frames) {
            for (const Vertex3& v : frame)
                b.V3(v.x, v.y, v.z);
        }
        return b.End().str();
    }
};

TEST_F(BoneAnimTest, BuiltFromAPoolWritesItsGoldenBytesAndReadsBack)
{
    const LiftedTriangle lifted;
    const auto pool = PoolOf(lifted.frames, {0, 40}, {{0, 1, 2}});
    BoneAnim built(*pool);
    EXPECT_EQ(built.Period(), 40);
    // -1 means that ApplyFrame has not been called yet; the mesh part of the bytes below still
    // holds the vertices of frame 0.
    EXPECT_EQ(built.CurrentFrame(), -1);
    EXPECT_EQ(WrittenBytes(built), lifted.Record(40));

    auto read = ReadAs<BoneAnim>(lifted.Record(40));
    ASSERT_NE(read, nullptr);
    // Read from a file, the period is made from the key times: 2 x 40 - 0 - 0 - 1.
    EXPECT_EQ(read->Period(), 79);
    EXPECT_EQ(read->FrameCount(), 2);
    EXPECT_EQ(read->KeyTimes(), (std::vector<std::int32_t>{0, 40}));
    EXPECT_EQ(read->RestVertices(), lifted.frames[0]);
    // Reading poses the mesh, as the vertices below show, yet this does not count as a current
    // frame.
    EXPECT_EQ(read->CurrentFrame(), -1);
    // The box holds every frame; the mesh shows the last frame applied while reading.
    EXPECT_EQ(read->GetBBox().min, (Vertex3{0, 0, 0}));
    EXPECT_EQ(read->GetBBox().max, (Vertex3{1, 1, 1}));
    EXPECT_EQ(read->vertices, lifted.frames[1]);
    ExpectPosesOf(*read, lifted.frames);
    // The mesh part holds the vertices as posed last.
    read->ApplyFrame(0);
    // The period field has changed from 40 to 79, so a record with several frames need not come
    // back byte for byte.
    EXPECT_EQ(WrittenBytes(*read), lifted.Record(79));
}

TEST_F(BoneAnimTest, PeriodIsAtLeastOneAndMadeFromTheKeyTimes)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    // With several keys the stored 7 is ignored: the period is twice the last key, less the one
    // before it, less the first, less 1, so 0, 100, 200 gives 400 - 100 - 0 - 1 = 299. The result
    // is held between 1 and Max: keys that meet give -1 and so 1, and the last two rows go far
    // past what a sum in std::int32_t could carry.
    const struct {
        const char* name;
        std::int32_t stored;
        std::vector<std::int32_t> keys;
        std::int32_t expected;
    } cases[] = {
        {"one frame keeps its period", 250, {0}, 250},
        {"a stored 0 is 1", 0, {0}, 1},
        {"a stored negative is 1", -5, {0}, 1},
        {"three keys", 7, {0, 100, 200}, 299},
        {"keys that meet", 7, {0, 0, 0}, 1},
        {"keys that overflow upwards", 7, {Min, Max}, Max},
        {"keys that overflow downwards", 7, {Max, Min}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshSpec spec = SpecOf({{0, 0, 0}}, {});
        Bytes b;
        b.Raw(MeshRecord(spec, 2, 21)).I(static_cast<std::int32_t>(c.keys.size())).I(c.stored).I(0);
        for (std::int32_t key : c.keys)
            b.I(key);
        auto read = ReadAs<BoneAnim>(b.I(25).I(1).End().str());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Period(), c.expected);
    }

    // Built from a pool the period is the span of the keys.
    const Frames frames(3, std::vector<Vertex3>{{0, 0, 0}});
    // Last key less first, 200 - 0, where the same keys read from a file give 299. Falling keys
    // give a negative span, which is raised to 1.
    EXPECT_EQ(BoneAnim(*PoolOf(frames, {0, 100, 200}, {})).Period(), 200);
    EXPECT_EQ(BoneAnim(*PoolOf(frames, {50, 50, 50}, {})).Period(), 1);
    EXPECT_EQ(BoneAnim(*PoolOf(frames, {200, 100, 0}, {})).Period(), 1);
}

TEST_F(BoneAnimTest, ReadingCountsTheBonesOfTheLastMesh)
{
    const MeshSpec spec = SpecOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {});
    const std::string bones = Bytes()
                                  .I(25)
                                  .I(1)
                                  .I(26)
                                  .I(1)
                                  .I(3)
                                  .I(0)
                                  .I(1)
                                  .I(2)
                                  .I(1)
                                  .M34(Matrix34())
                                  .I(27)
                                  .I(1)
                                  .I(2)
                                  .I(3)
                                  .I(4)
                                  .I(1)
                                  .V3(0, 0, 1)
                                  .V3(1, 1, 1)
                                  .I(28)
                                  .I(1)
                                  .I(0)
                                  .End()
                                  .str();
    Bytes b;
    b.Raw(MeshRecord(spec, 2, 21)).I(1).I(10).I(5).I(0);
    for (const Vertex3& v : spec.vertices)
        b.V3(v.x, v.y, v.z);
    const std::string record = b.Raw(bones).str();

    // The counters are static and carry over between meshes; 99 stands for such a leftover and
    // must be replaced, not added to.
    BoneAnim::statBones = 99;
    auto read = ReadAs<BoneAnim>(record);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Layout(read->Bones()), "26:0,1,2 27:3,4 28:");
    // Three bones give a count of 1, so this is not the list's length. The vertices do add up over
    // the bones, 3 + 2 + 0 = 5, and the key bone's 2 are also counted apart.
    EXPECT_EQ(BoneAnim::statBones.load(), 1);
    EXPECT_EQ(BoneAnim::statBoneVertices.load(), 5);
    EXPECT_EQ(BoneAnim::statKeyVertices.load(), 2);
    // A second mesh starts the count again.
    ReadAs<BoneAnim>(record);
    EXPECT_EQ(BoneAnim::statBones.load(), 1);
}

TEST_F(BoneAnimTest, BadRecordsAreErrorsNamingTheFile)
{
    const MeshSpec spec = SpecOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // Mesh, frames, period, rest count, keys, rest vertices: everything before the bone list.
    const auto head = [&](std::int32_t frames, std::int32_t restCount) {
        Bytes b;
        b.Raw(MeshRecord(spec, 2, 21)).I(frames).I(1).I(restCount);
        for (std::int32_t f = 0; f < frames; ++f)
            b.I(f * 10);
        for (std::int32_t v = 0; v < restCount; ++v)
            b.V3(0, 0, 0);
        return b.str();
    };
    // The mesh has 3 vertices, so bone vertex 3 is the first one past it. A matrix bone also needs
    // rest positions, so its vertex 2 is refused when only 2 are stored. Counts must fit the bytes
    // that are left: 2 vertices x 0x40000000 frames x 12 bytes is 0x600000000, whose low 32 bits
    // are zero, so a size reckoned in 32 bits would look as if it fitted.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a bone vertex past the mesh", head(1, 3) + Bytes().I(25).I(1).I(28).I(1).I(1).I(3).End().str()},
        {"a negative bone vertex", head(1, 3) + Bytes().I(25).I(1).I(27).I(1).I(1).I(-1).I(1).V3(0, 0, 0).End().str()},
        {"a matrix bone vertex past the rest vertices",
         head(1, 2) + Bytes().I(25).I(1).I(26).I(1).I(1).I(2).I(1).M34(Matrix34()).End().str()},
        {"no bone list", head(1, 3) + Bytes().End().str()},
        {"a bone instead of the list", head(1, 3) + Bytes().I(28).I(1).I(0).str()},
        {"a camera in the bone list",
         head(1, 3) + Bytes().I(25).I(1).Raw(WrittenBytes(KivCamera(0, Matrix34()))).End().str()},
        {"more frames than bytes", Bytes().Raw(MeshRecord(spec, 2, 21)).I(1000).I(1).I(0).I(0).str()},
        {"more rest vertices than bytes", Bytes().Raw(MeshRecord(spec, 2, 21)).I(0).I(1).I(1000).str()},
        {"a key bone with more frames than bytes",
         head(1, 3) + Bytes().I(25).I(1).I(27).I(1).I(2).I(0).I(1).I(0x40000000).V3(0, 0, 0).End().str()},
        {"a matrix bone with more frames than bytes",
         head(1, 3) + Bytes().I(25).I(1).I(26).I(1).I(0).I(5).M34(Matrix34()).End().str()},
        {"cut in the rest vertices", head(1, 3).substr(0, head(1, 3).size() - 4)},
        // Points beyond reach, stored or posed: sums over them would overflow.
        {"a mesh vertex beyond reach",
         Bytes().Raw(MeshRecord(SpecOf({{0, 0, 0}, {1, 0, 0}, {0, -3e38f, 0}}, {{0, 1, 2}}), 2, 21)).str()},
        {"a rest vertex that is no number",
         Bytes().Raw(MeshRecord(spec, 2, 21)).I(0).I(1).I(1).V3(std::nanf(""), 0, 0).str()},
        {"a matrix bone carrying a vertex beyond reach",
         head(1, 3) + Bytes().I(25).I(1).I(26).I(1).I(1).I(0).I(1).M34(FarMatrix()).End().str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInputStream stream(c.bytes.data(), c.bytes.size(), "room.kiv");
        BlockReader reader(stream, registry);
        EXPECT_THAT(KivErrorText([&] { reader.ReadObject(); }), ::testing::StartsWith("room.kiv: "));
        EXPECT_FALSE(reader.EndFlag());
    }
}

// ---- building from a vertex pool ----

TEST_F(BoneAnimTest, RigidPartsBecomeMatrixBonesAndTheRestIsKeyFramed)
{
    // Six corners of a solid that turns and moves as one, and two loose vertices.
    const std::vector<Vertex3> body = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 3}, {2, 1, 0}, {1, 1, 3}};
    Frames frames;
    for (int f = 0; f < 4; ++f) {
        std::vector<Vertex3> frame;
        for (const Vertex3& p : body)
            frame.push_back(RotatedZ(p, 0.3f * static_cast<float>(f)) + Vertex3{static_cast<float>(f), 2, 0});
        // The two loose vertices slide without turning, one along x and one along y, so their
        // distances to the body change and they cannot join it.
        frame.push_back({static_cast<float>(f), 10, 0});
        frame.push_back({-5, static_cast<float>(2 * f), 1});
        frames.push_back(frame);
    }
    // The last triangle ties corner 5 to both loose vertices, yet the layout splits between 5 and
    // 6: grouping follows movement, not shared triangles.
    const std::vector<std::array<std::int32_t, 3>> triangles = {{0, 1, 2}, {3, 4, 5}, {5, 6, 7}};
    const auto pool = PoolOf(frames, {0, 100, 200, 300}, triangles);

    BoneAnim built(*pool);
    // Taken before ExpectPosesOf, which leaves the last frame's vertices in the mesh part.
    const std::string builtBytes = WrittenBytes(built);
    EXPECT_EQ(Layout(built.Bones()), "26:0,1,2,3,4,5 27:6,7");
    EXPECT_EQ(built.Period(), 300);
    EXPECT_EQ(built.TriangleCount(), 3);
    ExpectPosesOf(built, frames);

    // Stored and read back, the bones pose the mesh the same way.
    auto read = ReadAs<BoneAnim>(builtBytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Layout(read->Bones()), "26:0,1,2,3,4,5 27:6,7");
    EXPECT_EQ(read->Period(), 2 * 300 - 200 - 0 - 1);
    ExpectPosesOf(*read, frames);

    // A stored pool is read as the animated mesh built from it, and the pool is gone.
    auto fromPool = Read(WrittenBytes(*pool));
    ASSERT_NE(fromPool, nullptr);
    EXPECT_EQ(fromPool->TypeId(), 21);
    // On this path the period is the 300 of a fresh build, not the 399 that the stored mesh got
    // when it was read above.
    EXPECT_EQ(WrittenBytes(*fromPool), builtBytes);
}

TEST_F(BoneAnimTest, GroupingFollowsTheDriftRules)
{
    // Five vertices that never move, and a sixth 10 away along x that moves along x by the
    // given amounts in the given frames, changing its distance to each of the five by about as
    // much. Thirty frames allow a summed drift of 0.003.
    const std::vector<Vertex3> still = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    const auto poolWith = [&](float drift, int driftingFrames) {
        Frames frames;
        // Frame 0 stays undisturbed, and the drift is an offset, not a running sum: with 2
        // drifting frames x is 10 plus the drift in frames 1 and 2 and back at 10 from frame 3.
        for (int f = 0; f < 30; ++f) {
            std::vector<Vertex3> frame = still;
            frame.push_back({10.0f + (f >= 1 && f <= driftingFrames ? drift : 0.0f), 0.5f, 0.5f});
            frames.push_back(frame);
        }
        std::vector<std::int32_t> keys;
        for (int f = 0; f < 30; ++f)
            keys.push_back(f * 10);
        return PoolOf(frames, keys, {});
    };
    // The drift adds up over frames and over the five vertices: one frame of 0.0005 makes 5 x
    // 0.0005 = 0.0025, within 0.003, and two make 0.005. Counted in full, 29 frames of 0.00005
    // would make 0.00725, so only the floor of 0.0001 lets that row join.
    const struct {
        const char* name;
        float drift;
        int frames;
        const char* layout;
    } cases[] = {
        {"no drift joins", 0.0f, 0, "26:0,1,2,3,4,5 27:"},
        {"small drift below 0.0001 is not counted", 0.00005f, 29, "26:0,1,2,3,4,5 27:"},
        {"one frame of 0.0005 stays within the sum", 0.0005f, 1, "26:0,1,2,3,4,5 27:"},
        {"two frames of 0.0005 pass the sum", 0.0005f, 2, "26:0,1,2,3,4 27:5"},
        {"one frame past 0.001 starts a group", 0.002f, 1, "26:0,1,2,3,4 27:5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoneAnim built(*poolWith(c.drift, c.frames));
        // A matrix group is followed by a key bone even when no vertex is left for it, hence the
        // bare "27:".
        EXPECT_EQ(Layout(built.Bones()), c.layout);
    }
}

TEST_F(BoneAnimTest, GroupsWithoutAUsableFrameAreKeyFramed)
{
    // Five vertices moving as one: on a line, or too close together for float, they span no frame;
    // with two of them coincident the others still do, and the coincident pair must not give
    // non-finite matrices.
    const struct {
        const char* name;
        std::vector<Vertex3> shape;
        const char* layout;
    } cases[] = {
        {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}}, "27:0,1,2,3,4"},
        {"coincident pair", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}}, "26:0,1,2,3,4 27:"},
        // Edges whose cross products vanish in float would give matrices of NaN.
        {"too small for float",
         {{0, 0, 0}, {1e-20f, 0, 0}, {0, 2e-20f, 0}, {0, 0, 1e-20f}, {1e-20f, 1e-20f, 0}},
         "27:0,1,2,3,4"},
    };
    // On a line any two edges are parallel, so they fix no third direction. Edges of 1e-20
    // multiply to about 1e-40, below the smallest normal float of about 1.2e-38. Both shapes fall
    // back to stored positions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frames frames;
        for (int f = 0; f < 3; ++f) {
            std::vector<Vertex3> frame;
            for (const Vertex3& p : c.shape)
                frame.push_back(RotatedZ(p, 0.5f * static_cast<float>(f)) + Vertex3{0, 0, static_cast<float>(f)});
            frames.push_back(frame);
        }
        BoneAnim built(*PoolOf(frames, {0, 10, 20}, {}));
        EXPECT_EQ(Layout(built.Bones()), c.layout);
        // This also catches bad matrices, as a NaN position fails EXPECT_NEAR.
        ExpectPosesOf(built, frames);
    }
}

TEST_F(BoneAnimTest, PoolsThatAreNotMeshesOfOneLayoutAreRefused)
{
    const auto mesh = [](std::int32_t vertices) { return MeshRecord(SpecOf(std::vector<Vertex3>(vertices), {})); };
    // After 20 and 1 a pool gives its frame count, one further number and a key for each frame,
    // then the meshes: in the last row 2, 1, then 0 and 10.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no frames", Bytes().I(20).I(1).I(0).I(1).str()},
        {"a list as a frame", Bytes().I(20).I(1).I(1).I(1).I(0).I(22).I(1).End().str()},
        {"a later frame with fewer vertices", Bytes().I(20).I(1).I(2).I(1).I(0).I(10).Raw(mesh(3)).Raw(mesh(2)).str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.bytes).rfind("room.kiv: ", 0), 0u) << ErrorOf(c.bytes);
    }
    // More vertices in a later frame are allowed; only the first frame's are animated.
    auto read = Read(Bytes().I(20).I(1).I(2).I(1).I(0).I(10).Raw(mesh(2)).Raw(mesh(3)).str());
    ASSERT_NE(read, nullptr);
    // The third vertex of the later frame is dropped. With too few, as in the last row above, some
    // vertex of the first frame would have no position to move to.
    EXPECT_EQ(static_cast<BoneAnim&>(*read).VertexCount(), 2);
}

} // namespace
