// Drawing of drawables in their own frames, of lists with colour-buffer sets, and of animated
// frames chosen by the renderer's clock.
#include "DrawingTestSupport.h"

#include "world/BoneAnim.h"
#include "world/ColorBufferSet.h"
#include "world/DrawableList.h"
#include "world/VertexPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Remembers what it was drawn with.
class ProbeDrawable : public Drawable {
public:
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 98; }
    void Draw(Renderer& renderer, ColorBufferBase* colours) override
    {
        ++draws;
        lastColours = colours;
        // The matrix is copied during the draw, because by the time a test looks at it the pushed
        // matrix has been popped again.
        matrix = renderer.GetMatrix();
    }

    int draws = 0;
    ColorBufferBase* lastColours = nullptr;
    Matrix44 matrix;
};

::testing::AssertionResult MatricesNear(const Matrix44& got, const Matrix44& want)
{
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(got.m[i] - want.m[i]) > 1e-4f)
            return ::testing::AssertionFailure() << "element " << i << ": " << got.m[i] << " vs " << want.m[i];
    }
    return ::testing::AssertionSuccess();
}

Matrix34 SomePlacement()
{
    Matrix34 placement;
    placement.SetRotationZ(0.5f);
    placement.RotateX(0.25f);
    placement.SetTranslationColumn({3.0f, -2.0f, 7.0f});
    return placement;
}

class DrawableDrawing : public DrawingTest {
protected:
    DrawableDrawing()
    {
        renderer.Resize(64, 48);
        Matrix34 camera;
        camera.SetTranslation(1.0f, 2.0f, 30.0f);
        renderer.SetCameraMatrix(camera);
        // Resizing and placing the camera may be recorded too, so the log is emptied to let a
        // test's own calls start at index 0.
        renderer.calls.clear();
    }
};

TEST_F(DrawableDrawing, DrawTransformedMultipliesTheViewByThePlacement)
{
    ProbeDrawable probe;
    const Matrix34 placement = SomePlacement();
    const Matrix44 before = renderer.GetMatrix();
    probe.DrawTransformed(renderer, placement, nullptr);

    ASSERT_EQ(renderer.Names(), (Calls{"PushMatrix", "MultMatrix", "PopMatrix"}));
    // The renderer inverts what it is given, so it is handed the inverse.
    RecordingRenderer expected(app);
    // A second recorder is given the expected call so that the two records can be compared; index
    // 1 is MultMatrix because PushMatrix comes first.
    expected.MultMatrix(placement.InverseRigid());
    EXPECT_EQ(renderer.calls[1], expected.calls[0]);
    EXPECT_EQ(probe.draws, 1);
    // The product is compared with a tolerance, since the placement was inverted on the way and
    // inverted back, which rounds. After the pop the matrix must be exactly the saved one.
    EXPECT_TRUE(MatricesNear(probe.matrix, before.Multiply(Matrix44(placement))));
    EXPECT_EQ(renderer.GetMatrix(), before);
}

TEST_F(DrawableDrawing, DrawTransformedDrawsAMeshBetweenPushAndPop)
{
    auto mesh = TriangleRow(1);
    mesh->DrawTransformed(renderer, SomePlacement(), nullptr);
    EXPECT_EQ(renderer.Names(),
              (Calls{"PushMatrix", "MultMatrix", "BindTexture", "SetColor", "DrawColoredTriangles", "PopMatrix"}));
}

TEST_F(DrawableDrawing, MembersAreDrawnWithTheBufferOfTheirSlot)
{
    DrawableList list;
    std::vector<ProbeDrawable*> probes;
    for (int i = 0; i < 3; ++i) {
        auto probe = std::make_unique<ProbeDrawable>();
        probes.push_back(probe.get());
        list.Append(std::move(probe));
    }
    // Two slots for three members give each case once: slot 0 filled, slot 1 left empty, and
    // member 2 without a slot.
    ColorBufferSet set(2);
    VertexColorBuffer* first = set.Make(0, 4);

    list.DrawMembers(renderer, &set);
    EXPECT_EQ(probes[0]->lastColours, first);
    EXPECT_EQ(probes[1]->lastColours, nullptr); // an empty slot
    EXPECT_EQ(probes[2]->lastColours, nullptr); // beyond the set

    // The second pass also shows that a null set reaches the first probe as null instead of
    // leaving it the earlier buffer.
    list.DrawMembers(renderer, nullptr);
    for (ProbeDrawable* probe : probes) {
        EXPECT_EQ(probe->draws, 2);
        EXPECT_EQ(probe->lastColours, nullptr);
    }
}

TEST_F(DrawableDrawing, AVertexPoolDrawsTheFrameTheClockSelects)
{
    VertexPool pool;
    std::vector<ProbeDrawable*> frames;
    for (int key : {0, 100, 200, 300}) {
        auto frame = std::make_unique<ProbeDrawable>();
        frames.push_back(frame.get());
        pool.Add(std::move(frame), key);
    }
    // Period 300 over four frames.
    const struct {
        std::int32_t clock;
        std::size_t frame;
    } cases[] = {{0, 0}, {74, 0}, {75, 1}, {150, 2}, {299, 3}, {300, 0}, {-75, 3}};
    // Each frame lasts 300 / 4 = 75, so 74 is still frame 0, 75 starts frame 1 and 299 is in frame
    // 3. Clock 300 wraps to 0, and -75 wraps to 225, where frame 3 starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        renderer.frameTime = c.clock;
        const int before = frames[c.frame]->draws;
        pool.Draw(renderer, nullptr);
        EXPECT_EQ(frames[c.frame]->draws, before + 1);
    }
}

// A one-triangle pool that slides along x by one unit per frame, keys 100, 200, 300.
std::unique_ptr<BoneAnim> SlidingAnim()
{
    VertexPool pool;
    for (int f = 0; f < 3; ++f) {
        auto mesh = TriangleRow(1);
        for (Vertex3& v : mesh->vertices)
            v.x += static_cast<float>(f);
        mesh->RecomputeBox();
        pool.Add(std::move(mesh), 100 * (f + 1));
    }
    // The pool dies with this function, so the animation cannot lean on it after construction.
    return std::make_unique<BoneAnim>(pool);
}

TEST_F(DrawableDrawing, ASkinnedMeshIsPosedForTheRendererClockBeforeItIsDrawn)
{
    auto anim = SlidingAnim();
    // The period is the span from the first key to the last, 300 - 100, whereas a vertex pool's
    // period follows its largest key alone.
    ASSERT_EQ(anim->Period(), 200);
    // t0 = 100, period 200, 3 frames.
    const struct {
        std::int32_t clock;
        std::int32_t frame;
    } cases[] = {{100, 0}, {166, 0}, {167, 1}, {299, 2}, {300, 0}, {50, 0}, {-1000, 0}};
    // The frame is (clock - 100) * 3 / 200 rounded down: 166 gives 0.99, 167 gives 1.005 and 299
    // gives 2.985. Clock 300 wraps to frame 0. Clocks before the first key hold frame 0 and do not
    // wrap; wrapping would put 50 in frame 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(anim->FrameAt(c.clock), c.frame);
        renderer.frameTime = c.clock;
        renderer.calls.clear();
        anim->Draw(renderer, nullptr);
        EXPECT_EQ(anim->CurrentFrame(), c.frame);
        EXPECT_EQ(anim->vertices[0].x, static_cast<float>(c.frame));
        EXPECT_EQ(renderer.Names(), (Calls{"BindTexture", "SetColor", "DrawColoredTriangles"}));
    }
}

TEST_F(DrawableDrawing, DrawFrameDrawsTheGivenFrameAtItsPlacement)
{
    auto anim = SlidingAnim();
    // Clock 100 would select frame 0, so ending up in frame 2 shows that the argument decides and
    // not the clock.
    renderer.frameTime = 100;
    anim->DrawFrame(renderer, SomePlacement(), 2);
    EXPECT_EQ(anim->CurrentFrame(), 2);
    EXPECT_EQ(anim->vertices[0].x, 2.0f);
    EXPECT_EQ(renderer.Names(),
              (Calls{"PushMatrix", "MultMatrix", "BindTexture", "SetColor", "DrawColoredTriangles", "PopMatrix"}));
    RecordingRenderer expected(app);
    expected.MultMatrix(SomePlacement().InverseRigid());
    EXPECT_EQ(renderer.calls[1], expected.calls[0]);
}

} // namespace
