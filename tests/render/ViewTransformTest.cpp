// The renderer's own view arithmetic, shared by every back end: boxes, projection, view window and
// the matrix stack. No graphics library is needed; the OpenGL suite checks the same numbers as
// pixels.
#include "render/ViewTransform.h"

#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks each edge on its own with a non-fatal check, so a wrong box reports all its bad edges in
// one run. The comparison allows for float rounding.
void ExpectBox(const BBox2& box, float x0, float y0, float x1, float y1)
{
    EXPECT_FLOAT_EQ(box.min.x, x0);
    EXPECT_FLOAT_EQ(box.min.y, y0);
    EXPECT_FLOAT_EQ(box.max.x, x1);
    EXPECT_FLOAT_EQ(box.max.y, y1);
}

// Leaves out the divide by w, so that a caller can check w itself as well as the projected
// position.
Vertex4 Apply(const Matrix44& m, const Vertex3& p)
{
    return m.Transform(Vertex4(p));
}

// x and y are the expected half extents. The view box is centred on the origin, so one pair gives
// both corners.
struct ViewBoxCase {
    std::int32_t width;
    std::int32_t height;
    double aspect;
    float x;
    float y;
};

class ViewBoxTest : public ::testing::TestWithParam<ViewBoxCase> { };

// The case's aspect goes in with the size, and Resize alone must set both boxes; no projection
// update is needed for them.
TEST_P(ViewBoxTest, FollowsTheWindowShapeAndAspect)
{
    const ViewBoxCase c = GetParam();
    ViewTransform view;
    EXPECT_EQ(view.Resize(c.width, c.height, c.aspect), (PixelRect{0, 0, c.width, c.height}));
    ExpectBox(view.PixelBox(), 0, 0, static_cast<float>(c.width), static_cast<float>(c.height));
    ExpectBox(view.ViewBox(), -c.x, -c.y, c.x, c.y);
}

// The longer side of the window spans -1 to 1 and the other follows from the shape. For 64 x 48 at
// aspect 2, y = 48 / 64 x 2 = 1.5; for 48 x 64 at aspect 2, x = 48 / 64 / 2 = 0.375.
INSTANTIATE_TEST_SUITE_P(Shapes, ViewBoxTest,
                         ::testing::Values(ViewBoxCase{64, 48, 1.0, 1.0f, 0.75f}, // wide
                                           ViewBoxCase{48, 64, 1.0, 0.75f, 1.0f}, // tall
                                           ViewBoxCase{50, 50, 1.0, 1.0f, 1.0f}, // square counts as tall
                                           ViewBoxCase{64, 48, 2.0, 1.0f, 1.5f}, // aspect stretches y
                                           ViewBoxCase{48, 64, 2.0, 0.375f, 1.0f}, // and shrinks x
                                           ViewBoxCase{64, 1, 1.0, 1.0f, 1.0f / 64}));

// A height of zero would leave the window without a usable shape, so it has to behave exactly like
// height one, in the boxes as well as in the combined matrix.
TEST(ViewTransform, ZeroHeightResizeIsHeightOne)
{
    ViewTransform zero;
    ViewTransform one;
    EXPECT_EQ(zero.Resize(64, 0, 1.0), (PixelRect{0, 0, 64, 1}));
    one.Resize(64, 1, 1.0);
    EXPECT_EQ(zero.Height(), 1);
    ExpectBox(zero.ViewBox(), one.ViewBox().min.x, one.ViewBox().min.y, one.ViewBox().max.x, one.ViewBox().max.y);
    EXPECT_EQ(zero.Combined(), one.Combined());
}

// The width comes from the truncated edges, 75 - 25 = 50; truncating the exact width of 49.5 would
// give 49. The view box then follows the 50 x 25 part, not the whole window, hence y = 25 / 50 =
// 0.5.
TEST(ViewTransform, ViewportOfAPartOfTheWindow)
{
    ViewTransform view;
    view.Resize(100, 50, 1.0);
    // Fractions truncate toward zero: 0.255 x 100 = 25.5 -> 25.
    EXPECT_EQ(view.SetViewport(BBox2({0.255f, 0.5f}, {0.75f, 1.0f}), 1.0), (PixelRect{25, 25, 50, 25}));
    ExpectBox(view.PixelBox(), 25, 25, 75, 50);
    ExpectBox(view.ViewBox(), -1.0f, -0.5f, 1.0f, 0.5f);
}

TEST(ViewTransform, ProjectionIsTheFrustumOverTheViewBox)
{
    ViewTransform view;
    view.Resize(64, 48, 1.0);
    view.SetFocal(34.0f);
    view.SetNearFar(2.0f, 100.0f);
    view.UpdateProjection();
    // Near over focal, times 17: about 1 here, so the frustum spans about -1 to 1 across and -0.75
    // to 0.75 upwards at the near distance.
    const float s = 2.0f / 34.0f * 17.0f;
    Matrix44 expected;
    expected.SetFrustum(-s, s, s * -0.75f, s * 0.75f, 2.0f, 100.0f);
    EXPECT_EQ(view.Projection(), expected);
}

TEST(ViewTransform, ViewWindowNarrowsViewportAndProjectionButKeepsTheBoxes)
{
    ViewTransform view;
    view.Resize(64, 48, 1.0);
    view.SetFocal(25.5f);
    view.UpdateProjection();
    const float s = 1.5f / 25.5f * 17.0f;
    // The box is measured from -1 to 1 on both axes, even though the view box only reaches 0.75 in
    // y: the lower edge is 48 x 0.5 / 2 = 12.
    const PixelRect r = view.SetViewWindow(BBox2({-0.5f, -0.5f}, {0.5f, 0.5f}));
    // x = 64 x 0.5 / 2 = 16, w = 64 x 1 / 2 + 2 = 34; y = 12, h = 26.
    EXPECT_EQ(r, (PixelRect{16, 12, 34, 26}));
    Matrix44 expected;
    // The frustum is cut at the pixel edges that came back, including the two extra pixels: 16 +
    // 34 = 50 and 12 + 26 = 38. It is therefore lopsided, from -0.5 s to 0.5625 s across. Near 1.5
    // and far 40000 are what the view uses when SetNearFar was not called.
    expected.SetFrustum(s * (-1.0f + 2.0f * 16 / 64), s * (-1.0f + 2.0f * 50 / 64), s * (-0.75f + 1.5f * 12 / 48),
                        s * (-0.75f + 1.5f * 38 / 48), 1.5f, 40000.0f);
    EXPECT_EQ(view.Projection(), expected);
    ExpectBox(view.PixelBox(), 0, 0, 64, 48);
    ExpectBox(view.ViewBox(), -1.0f, -0.75f, 1.0f, 0.75f);
}

// Converting a float outside the integer range, or a NaN, is undefined in C++, so the values have
// to be limited before the cast. Huge edges end at the integer limits and NaN becomes 0.
TEST(ViewTransform, DegenerateBoxesStayInsideTheIntegerRange)
{
    ViewTransform view;
    view.Resize(64, 48, 1.0);
    const float inf = std::numeric_limits<float>::infinity();
    const PixelRect huge = view.SetViewport(BBox2({-1e30f, -inf}, {1e30f, inf}), 1.0);
    EXPECT_EQ(huge.x, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(huge.width, std::numeric_limits<std::int32_t>::max());

    view.Resize(64, 48, 1.0);
    BBox2 nan;
    nan.min = {std::nanf(""), std::nanf("")};
    nan.max = nan.min;
    // Writing the corners directly does not touch this flag, so it is cleared by hand to make the
    // box count as filled.
    nan.empty = false;
    EXPECT_EQ(view.SetViewWindow(nan), (PixelRect{0, 0, 0, 0}));
}

TEST(ViewTransform, CameraLooksDownItsOwnMinusZ)
{
    ViewTransform view;
    view.Resize(64, 48, 1.0);
    view.UpdateProjection();
    Matrix34 camera;
    camera.SetRotationZ(0.7f);
    camera.SetTranslationColumn({3.0f, -2.0f, 5.0f});
    view.SetCamera(camera);
    // A point ten units in front of the camera lands in the middle of the picture.
    const Vertex3 ahead = camera.TransformPoint({0.0f, 0.0f, -10.0f});
    const Vertex4 clip = Apply(view.Combined(), ahead);
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-5f);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-5f);
    // A frustum matrix puts minus the eye-space z into w, so a point at z = -10 gives 10.
    EXPECT_NEAR(clip.w, 10.0f, 1e-4f);
}

// Takes a point other than the origin through the object's transform and back through the view.
// The origin alone would not show whether the rotation is undone too.
TEST(ViewTransform, MultMatrixUsesTheInverseOfTheTransform)
{
    ViewTransform view;
    view.Resize(64, 48, 1.0);
    Matrix34 object;
    object.SetRotationY(0.4f);
    object.SetTranslationColumn({5.0f, 1.0f, -3.0f});
    view.MultInverse(object);
    // The object's own origin is carried back to where the view started.
    const Vertex4 p = view.Current().Transform(Vertex4(object.TransformPoint({1.0f, 2.0f, 3.0f})));
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST(ViewTransform, StackKeepsEightEntries)
{
    ViewTransform view;
    Matrix34 step;
    step.SetTranslation(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 9; ++i) {
        view.Push();
        view.MultInverse(step);
    }
    // The ninth push stays on the eighth entry, which has taken all eight steps and the ninth.
    EXPECT_EQ(view.StackTop(), 7);
    // Each step's inverse moves x by -1. Seven pushes reach index 7; the last two leave the top
    // there and go on multiplying the same entry, giving -9.
    EXPECT_FLOAT_EQ(view.Current().m[3], -9.0f);
    view.Pop();
    EXPECT_EQ(view.StackTop(), 6);
    // Index 6 was last changed after the sixth push, so it still holds six steps.
    EXPECT_FLOAT_EQ(view.Current().m[3], -6.0f);
    // Six pops reach the bottom and the other four must do nothing. The bottom entry was never
    // multiplied, so it is still the identity.
    for (int i = 0; i < 10; ++i) {
        view.Pop();
    }
    EXPECT_EQ(view.StackTop(), 0);
    EXPECT_EQ(view.Current(), Matrix44());
}

TEST(RecordingRenderer, LogsCallsAndKeepsTheStateCallersReadBack)
{
    TestAppContext app;
    RecordingRenderer r(app);
    r.Resize(64, 0);
    Matrix34 camera;
    camera.SetTranslation(0.0f, 0.0f, 4.0f);
    r.SetCameraMatrix(camera);
    r.PushMatrix();
    const Vertex3 a{0, 0, 0};
    const Vertex3 b{1, 0, 0};
    const Vertex3 c{0, 1, 0};
    const TriangleRef t{{&a, &b, &c}};
    r.DrawTriangles({&t, 1});
    for (int i = 0; i < 8; ++i) {
        r.AddLight(Renderer::PointLight);
    }
    // Eight lights are already in use, so the ninth is refused with -1.
    EXPECT_EQ(r.AddLight(Renderer::DirectionalLight), -1);
    // SetBlendMode returns the mode that was set before: 0 at first, then the 1 from the previous
    // call.
    EXPECT_EQ(r.SetBlendMode(1), 0);
    EXPECT_EQ(r.SetBlendMode(1), 1);

    // The log keeps the arguments as passed, height 0 included, while the window size read back
    // below has the corrected height 1.
    EXPECT_EQ(r.calls[0], "Resize(64,0)");
    EXPECT_EQ(r.calls[1], "SetCameraMatrix([1,0,0,0,0,1,0,0,0,0,1,4])");
    EXPECT_EQ(r.calls[3], "DrawTriangles(1)");
    EXPECT_EQ(r.calls.back(), "SetBlendMode(1)");
    EXPECT_EQ(r.drawCount, 1);
    EXPECT_EQ(r.GetWindowSize().y, 1.0f);

    // Repeats the recorder's steps on a bare view. The recorder's PushMatrix needs no counterpart,
    // since a push copies the top entry and leaves the current matrix unchanged.
    ViewTransform view;
    view.Resize(64, 1, 1.0);
    view.UpdateProjection();
    view.SetCamera(camera);
    EXPECT_EQ(r.GetMatrix(), view.Combined());

    r.calls.clear();
    // With this set, a draw is logged with its vertex coordinates instead of its triangle count.
    r.logVertices = true;
    r.DrawTriangles({&t, 1});
    EXPECT_EQ(r.calls[0], "DrawTriangles([(0,0,0)(1,0,0)(0,1,0);])");
}

} // namespace
