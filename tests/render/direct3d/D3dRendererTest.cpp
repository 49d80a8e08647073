// The Direct3D renderer against the device layer: the states its operations leave on the device,
// its counters, its construction choices and errors, and the pixels of its direct surface paths.
#include "tests/render/direct3d/D3dTestSupport.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/KivErrorText.h"

#include "core/KivError.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A small opaque image of one colour, 32 bits (r, g, b, a bytes).
Image SolidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    Image image(width, height, 32);
    // Walks the pixels as one run from Data(), which relies on 32-bit rows following each other
    // without padding.
    for (int i = 0; i < width * height; ++i) {
        std::uint8_t* p = image.Data() + i * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }
    return image;
}

// Has a renderer ready before each test, made with the default catalogue and preferences. Tests
// that must change either of them first use a fixture that leaves the Make call to them.
class D3dRendererTest : public D3dRendererFixture {
protected:
    void SetUp() override
    {
        D3dRendererFixture::SetUp();
        Make();
    }

    // y counts up from the bottom of the window, as the bitmap test below shows.
    Rgb At(int x, int y) { return PixelAt(*renderer, x, y); }
};

// One expected value on the device. The stage decides which family of states the number in state
// belongs to, as the same number can mean different things in the two.
struct StateCheck {
    // -1: a render state; else the texture stage.
    int stage;
    std::uint32_t state;
    std::uint32_t value;
};

// act runs on a renderer just made, and expected lists only the states that the operation is
// answerable for, not the whole device.
struct StateRow {
    const char* name;
    std::function<void(D3dRenderer&, std::int32_t texture, std::int32_t lightmap)> act;
    std::vector<StateCheck> expected;
};

constexpr int Render = -1;

// Each row is a test of its own with its own renderer, so the rows do not depend on their order.
// The first does nothing and records what construction leaves; the others start from there.
const StateRow StateRows[] = {
    {"made",
     [](D3dRenderer&, std::int32_t, std::int32_t) {},
     {{0, D3dTssColorOp, D3dTopModulate},
      {0, D3dTssColorArg1, D3dTaTexture},
      {0, D3dTssColorArg2, D3dTaDiffuse},
      {0, D3dTssAddress, D3dTAddressWrap},
      {1, D3dTssAddress, D3dTAddressClamp},
      {1, D3dTssTexCoordIndex, 1},
      {2, D3dTssColorOp, D3dTopDisable},
      {Render, D3dRenderStateZEnable, 1},
      {Render, D3dRenderStateZFunc, D3dCmpLessEqual},
      {Render, D3dRenderStateCullMode, D3dCullCw},
      {Render, D3dRenderStateSpecularEnable, 0}}},
    {"a texture bound",
     [](D3dRenderer& r, std::int32_t texture, std::int32_t) { r.BindTexture(texture); },
     {{0, D3dTssColorOp, D3dTopModulate},
      {0, D3dTssAlphaOp, D3dTopSelectArg1},
      {0, D3dTssAlphaArg1, D3dTaTexture},
      {0, D3dTssAlphaArg2, D3dTaDiffuse}}},
    {"texturing off",
     [](D3dRenderer& r, std::int32_t texture, std::int32_t) {
         // Bound first so that switching off is a real change: a renderer just made has stage 0 on
         // modulate, not disabled.
         r.BindTexture(texture);
         r.BindTexture(0);
     },
     {{0, D3dTssColorOp, D3dTopDisable}}},
    {"a lightmap in the second stage",
     [](D3dRenderer& r, std::int32_t texture, std::int32_t lightmap) {
         // Stage 0 now passes the texture on alone and stage 1 multiplies it by the lightmap,
         // leaving the vertex colour out. A texture value of 200 under a lightmap value of 128
         // comes out at about 100.
         r.BindTexture(texture);
         r.BindSecondTexture(lightmap);
     },
     {{0, D3dTssColorOp, D3dTopSelectArg1},
      {0, D3dTssAlphaOp, D3dTopDisable},
      {1, D3dTssColorOp, D3dTopModulate},
      {1, D3dTssColorArg1, D3dTaTexture},
      {1, D3dTssColorArg2, D3dTaCurrent}}},
    {"the second stage off gives stage 0 its texture back",
     [](D3dRenderer& r, std::int32_t texture, std::int32_t lightmap) {
         // Both stages are set up and then the second is taken away. Stage 0 must go back to
         // modulate, or the vertex colour would stay left out.
         r.BindTexture(texture);
         r.BindSecondTexture(lightmap);
         r.BindSecondTexture(0);
     },
     {{1, D3dTssColorOp, D3dTopDisable}, {0, D3dTssColorOp, D3dTopModulate}, {0, D3dTssAlphaOp, D3dTopSelectArg1}}},
    {"a depth-only triangle leaves texturing and blending as they were",
     [](D3dRenderer& r, std::int32_t texture, std::int32_t) {
         // A texture is bound so there is something to put back: drawing depth alone may change
         // texturing and blending for the triangle, but must restore both.
         r.BindTexture(texture);
         const Vertex3 a{-1, -1, -10};
         const Vertex3 b{1, -1, -10};
         const Vertex3 c{0, 1, -10};
         r.SetCameraMatrix(Matrix34());
         r.BeginFrame();
         r.DrawTriangleDepthOnly({{&a, &b, &c}});
     },
     {{0, D3dTssColorOp, D3dTopModulate}, {Render, D3dRenderStateAlphaBlendEnable, 0}}},
    {"2-D drawing",
     [](D3dRenderer& r, std::int32_t, std::int32_t) {
         // Sets the 3-D states first, so the depth test and culling are on when Begin2D has to
         // switch them off.
         r.SetCameraMatrix(Matrix34());
         r.Begin2D();
     },
     {{Render, D3dRenderStateZEnable, 0}, {Render, D3dRenderStateCullMode, D3dCullNone}}},
    {"3-D again after 2-D",
     [](D3dRenderer& r, std::int32_t, std::int32_t) {
         // 2-D drawing has no closing call; setting the camera is what brings the depth test and
         // culling back.
         r.Begin2D();
         r.SetCameraMatrix(Matrix34());
     },
     {{Render, D3dRenderStateZEnable, 1}, {Render, D3dRenderStateCullMode, D3dCullCw}}},
};

class D3dRendererStateTest : public D3dRendererTest, public ::testing::WithParamInterface<StateRow> { };

TEST_P(D3dRendererStateTest, LeavesTheDeviceStates)
{
    const StateRow& row = GetParam();
    // Both textures are made before act runs, so the row's own operation is the last to touch the
    // states.
    const std::int32_t texture = renderer->CreateTexture(SolidImage(4, 4, 255, 0, 0), false);
    const std::int32_t lightmap = renderer->CreateRgbTexture(SolidImage(4, 4, 128, 128, 128));
    row.act(*renderer, texture, lightmap);
    for (const StateCheck& check : row.expected) {
        // Stage -1 must be caught before the cast to unsigned, where it would become a huge stage
        // number.
        const std::uint32_t got = check.stage == Render
            ? RenderState(static_cast<D3dRenderStateType>(check.state))
            : StageState(static_cast<std::uint32_t>(check.stage), static_cast<D3dTextureStageStateType>(check.state));
        EXPECT_EQ(got, check.value) << "stage " << check.stage << " state " << check.state;
    }
}

// Test names may hold only letters, digits and underscores, so the rows' phrases go through
// RowName.
INSTANTIATE_TEST_SUITE_P(Rows, D3dRendererStateTest, ::testing::ValuesIn(StateRows),
                         [](const ::testing::TestParamInfo<StateRow>& info) { return RowName(info.param.name); });

TEST_F(D3dRendererTest, BlendModesSetFactorsAndReturnTheFormerMode)
{
    // former is the mode that SetBlendMode hands back, so each row expects the mode of the row
    // before it and the rows cannot be reordered on their own.
    struct Row {
        std::int32_t mode;
        std::int32_t former;
        std::uint32_t source;
        std::uint32_t destination;
        std::uint32_t enable;
        std::uint32_t zBias;
    };
    // Mode 2 multiplies the picture by the source (zero, source colour) and is the one with a
    // depth bias. Mode 3 (zero, one) leaves the colours as they are. Mode 9 has the factors of
    // mode 0 but with blending enabled.
    const Row rows[] = {
        {2, 0, D3dBlendZero, D3dBlendSrcColor, 1, 1}, {1, 2, D3dBlendSrcAlpha, D3dBlendInvSrcAlpha, 1, 0},
        {3, 1, D3dBlendZero, D3dBlendOne, 1, 0},      {0, 3, D3dBlendOne, D3dBlendZero, 0, 0},
        {0, 0, D3dBlendOne, D3dBlendZero, 0, 0},      {9, 0, D3dBlendOne, D3dBlendZero, 1, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(renderer->SetBlendMode(row.mode), row.former) << row.mode;
        EXPECT_EQ(RenderState(D3dRenderStateSrcBlend), row.source) << row.mode;
        EXPECT_EQ(RenderState(D3dRenderStateDestBlend), row.destination) << row.mode;
        EXPECT_EQ(RenderState(D3dRenderStateAlphaBlendEnable), row.enable) << row.mode;
        EXPECT_EQ(RenderState(D3dRenderStateZBias), row.zBias) << row.mode;
    }
    // Not ready: only the stored mode is answered.
    renderer->SetActive(false);
    // The answer is still the mode of the last row, 9, and the source factor stays at one, where
    // mode 1 would have set source alpha.
    EXPECT_EQ(renderer->SetBlendMode(1), 9);
    EXPECT_EQ(RenderState(D3dRenderStateSrcBlend), D3dBlendOne);
}

TEST_F(D3dRendererTest, TheViewIsTheInverseOfTheCameraAndObjectsMultiplyByTheirInverse)
{
    Matrix34 camera;
    // Elements 3, 7 and 11 are the translation, the last column of the 3 x 4 matrix. The device
    // multiplies row vectors, so there it stands in row 3.
    camera.m[3] = 1.0f;
    camera.m[7] = 2.0f;
    camera.m[11] = 3.0f;
    renderer->SetCameraMatrix(camera);
    D3dMatrix view = Transform(D3dTransformStateView);
    EXPECT_FLOAT_EQ(view.m[3][0], -1.0f);
    EXPECT_FLOAT_EQ(view.m[3][1], -2.0f);
    EXPECT_FLOAT_EQ(view.m[3][2], -3.0f);

    renderer->PushMatrix();
    Matrix34 object;
    object.m[11] = 5.0f;
    // The object's inverse is multiplied onto the view: -3 from the camera and -5 from the object
    // give -8.
    renderer->MultMatrix(object);
    view = Transform(D3dTransformStateView);
    EXPECT_FLOAT_EQ(view.m[3][2], -8.0f);
    EXPECT_EQ(renderer->StackTop(), 1);
    // Back to the camera's view alone, which shows that the push saved the matrix and the
    // multiplication did not touch the saved copy.
    renderer->PopMatrix();
    EXPECT_FLOAT_EQ(Transform(D3dTransformStateView).m[3][2], -3.0f);
}

TEST_F(D3dRendererTest, TheDeviceProjectionTakesDepthFromNearToZeroAndFarToOne)
{
    renderer->SetNearFar(2.0f, 100.0f);
    const D3dMatrix p = Transform(D3dTransformStateProjection);
    // A point (0, 0, z, 1) on the view axis, as a row vector.
    const auto depth = [&](float z) { return (z * p.m[2][2] + p.m[3][2]) / (z * p.m[2][3] + p.m[3][3]); };
    // The eye looks down the negative z axis, so the near plane 2 is at z = -2. With w = -z, terms
    // of -100/98 and -200/98 give 0 there and 1 at z = -100.
    EXPECT_NEAR(depth(-2.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(depth(-100.0f), 1.0f, 1e-5f);
    // The interface's matrix keeps its own depth range.
    const Matrix44 m = renderer->GetMatrix();
    const float z = -2.0f;
    // Here the points are column vectors, so the terms are at 10, 11, 14 and 15, and the near
    // plane comes out at -1 as in OpenGL. Code that reads GetMatrix must not expect the device's 0
    // to 1.
    EXPECT_NEAR((m.m[10] * z + m.m[11]) / (m.m[14] * z + m.m[15]), -1.0f, 1e-5f);
}

TEST_F(D3dRendererTest, CountingSlotsCountAndNotReadyDrawsAndCountsNothing)
{
    const Quad quad(2.0f);
    renderer->SetCameraMatrix(Matrix34());
    renderer->BeginFrame();
    // Measured after BeginFrame, so only the draws made below are compared.
    const std::int64_t drawsBefore = Dx6Seams::CallCount("DrawPrimitive");
    renderer->DrawTriangles(quad.triangles);
    // These two calls only count: 2 triangles and then the 5 given as the last argument make 7,
    // with no primitive sent to the device.
    renderer->DrawTriangleWithNormal(quad.triangles[0], {0, 0, 1}, 5);
    EXPECT_EQ(renderer->drawCount, 7);
    EXPECT_EQ(Dx6Seams::CallCount("DrawPrimitive"), drawsBefore);

    const Vertex3 red{1, 0, 0};
    // A ColorRef holds pointers, so the colour must live until the draw call returns. The six
    // corners can all share one.
    const std::array<ColorRef, 2> colours{{{{&red, &red, &red}}, {{&red, &red, &red}}}};
    renderer->DrawColoredTriangles(quad.triangles, colours);
    // Two more triangles counted, but a single DrawPrimitive carries both.
    EXPECT_EQ(renderer->drawCount, 9);
    EXPECT_EQ(Dx6Seams::CallCount("DrawPrimitive"), drawsBefore + 1);

    // From here on the renderer is not ready. Draws, counters and the clear do nothing, and
    // reading gives null instead of an image of stale pixels.
    renderer->SetActive(false);
    renderer->DrawColoredTriangles(quad.triangles, colours);
    renderer->DrawTriangles(quad.triangles);
    renderer->Clear(true, true);
    EXPECT_EQ(renderer->drawCount, 9);
    EXPECT_EQ(Dx6Seams::CallCount("DrawPrimitive"), drawsBefore + 1);
    EXPECT_EQ(renderer->ReadPixels(0, 0, 0, 0), nullptr);
}

TEST_F(D3dRendererTest, ColouredTrianglesAreClampedAndDrawn)
{
    const Quad quad(20.0f);
    renderer->SetCameraMatrix(Matrix34());
    renderer->BeginFrame();
    renderer->Clear(true, true);
    // With no texture the vertex colour reaches the pixel unchanged.
    renderer->BindTexture(0);
    const Vertex3 lit{2.0f, -1.0f, 0.5f};
    const std::array<ColorRef, 2> colours{{{{&lit, &lit, &lit}}, {{&lit, &lit, &lit}}}};
    renderer->DrawColoredTriangles(quad.triangles, colours);
    // Red 2 is cut to 1 and green -1 to 0. Blue 0.5 is 127.5 of 255, and the tolerance of 1 allows
    // either rounding.
    EXPECT_TRUE(Near(At(Width / 2, Height / 2), {255, 0, 127}, 1));
}

TEST_F(D3dRendererTest, ClipSpaceTrianglesBehindTheEyeAreSkippedAndDepthIsZeroToOne)
{
    renderer->BeginFrame();
    renderer->Clear(true, true);
    renderer->BindTexture(0);
    const Vertex3 white{1, 1, 1};
    const ColorRef colours{{&white, &white, &white}};
    const std::int64_t drawsBefore = Dx6Seams::CallCount("DrawPrimitive");
    // Only the first corner has a negative w, and that is enough to drop the whole triangle:
    // nothing is clipped and no draw is sent.
    const Vertex4 behind[3] = {{-1, -1, 0, -1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    renderer->DrawColoredTriangle4({{&behind[0], &behind[1], &behind[2]}}, colours, 1);
    EXPECT_EQ(Dx6Seams::CallCount("DrawPrimitive"), drawsBefore);

    // z / w = -0.5 on the interface's -1..1 scale: a quarter of the way in, in the device's depth.
    const Vertex4 front[3] = {{-2, 2, -1, 2}, {-2, 1, -1, 2}, {-1, 2, -1, 2}};
    // Divided by w the corners are (-1, 1), (-1, 0.5) and (-0.5, 1), on a 640 x 480 screen (0, 0),
    // (0, 120) and (160, 0). The far corner of the 64 x 48 surface still lies inside.
    renderer->DrawColoredTriangle4({{&front[0], &front[1], &front[2]}}, colours, 1);
    EXPECT_EQ(Dx6Seams::CallCount("DrawPrimitive"), drawsBefore + 1);
    // Slot 17 maps to a 640 x 480 screen: this triangle covers its top-left corner, where the
    // 64 x 48 surface is.
    IDirectDrawSurface4* z = renderer->Framework().ZBufferSurface();
    ASSERT_NE(z, nullptr);
    SurfaceDesc desc;
    ASSERT_EQ(z->Lock(nullptr, &desc, DdLockWait, nullptr), DdOk);
    // The first word of the locked depth buffer is the top-left pixel, with 16 bits of depth.
    const std::uint16_t depth = *static_cast<const std::uint16_t*>(desc.surface);
    z->Unlock(nullptr);
    // (-0.5 + 1) / 2 = 0.25, which is about 16384 of 65535.
    EXPECT_NEAR(depth, 0.25 * 65535, 2);
}

TEST_F(D3dRendererTest, OverlayPointsAreOffsetByTheOrigin)
{
    renderer->BeginFrame();
    renderer->Clear(true, true);
    renderer->Begin2D();
    renderer->BindTexture(0);
    // Corners are fractions of the window, and the origin is added to them: 0 to 0.25 with an
    // origin of 0.5 covers 0.5 to 0.75.
    const std::array<Vertex2, 4> square{{{0.0f, 0.0f}, {0.25f, 0.0f}, {0.25f, 0.25f}, {0.0f, 0.25f}}};
    // Channels beyond 0..1 are clamped, not carried into their neighbours.
    renderer->Draw2DPolygon(square, {-0.5f, 1.5f, 0.0f, 1.0f}, {0.5f, 0.5f});
    // 5/8 is the middle of the moved square; 1/8 is where its middle would be without the origin,
    // and must stay black.
    EXPECT_TRUE(Near(At(Width * 5 / 8, Height * 5 / 8), {0, 255, 0}, 0));
    EXPECT_TRUE(Near(At(Width / 8, Height / 8), {0, 0, 0}, 0));
}

struct SurfaceFormatRow {
    const char* name;
    PixelFormat format;
    Rgb read;
};

// Derived from the base fixture, because the renderer has to be made on the row's own desktop
// format.
class D3dSurfaceFormatTest : public D3dRendererFixture, public ::testing::WithParamInterface<SurfaceFormatRow> { };

TEST_P(D3dSurfaceFormatTest, BitmapsGoStraightIntoTheBackBufferAndReadBackWidened)
{
    Make(D3dFixtureCatalogue(GetParam().format));
    renderer->BeginFrame();
    renderer->Clear(true, true);
    // Two rows of 8 bits, bottom row first: the bottom row set, the top one clear.
    const std::array<std::uint8_t, 8> bits{0xFF, 0, 0, 0, 0, 0, 0, 0};
    // Starting at x = -4, the first four columns fall off the left edge and the other four land on
    // x = 0 to 3. The 8 bits of a row take 4 bytes, so the second row starts at byte 4; it is
    // clear and leaves window row 11 black.
    renderer->DrawBitmap(-4.0f, 10.0f, 8, 2, {1.0f, 0.5f, 0.25f, 1.0f}, bits);
    EXPECT_TRUE(Near(PixelAt(*renderer, 0, 10), GetParam().read, 0));
    EXPECT_TRUE(Near(PixelAt(*renderer, 3, 10), GetParam().read, 0));
    EXPECT_TRUE(Near(PixelAt(*renderer, 4, 10), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(PixelAt(*renderer, 0, 11), {0, 0, 0}, 0));

    // Off the surface: nothing, and no read.
    renderer->DrawBitmap(-100.0f, 10.0f, 8, 2, {1.0f, 1.0f, 1.0f, 1.0f}, bits);
    // An area that starts past the right edge gives null, whereas a width and height of 0 mean the
    // whole window.
    EXPECT_EQ(renderer->ReadPixels(Width, 0, 4, 4), nullptr);
    const std::unique_ptr<Image> whole = renderer->ReadPixels(0, 0, 0, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->Width(), Width);
    EXPECT_EQ(whole->Height(), Height);
    // Top row first: window row 10 from the bottom is image row Height - 11; alpha is 0.
    const std::uint8_t* p = whole->Row(Height - 11);
    EXPECT_EQ(p[0], GetParam().read.r);
    EXPECT_EQ(p[3], 0);
}

// The colour 1, 0.5, 0.25 is 255, 127, 63 in bytes. In 5-6-5 green keeps 127 >> 2 = 31 of 63,
// which widens to 125, and blue 63 >> 3 = 7 of 31, which widens to 57. In 5-5-5 green is 15 of 31
// and widens to 123.
INSTANTIATE_TEST_SUITE_P(Formats, D3dSurfaceFormatTest,
                         ::testing::Values(SurfaceFormatRow{"Rgb565", PixelFormat565, {255, 125, 57}},
                                           SurfaceFormatRow{"Rgb555", PixelFormat555, {255, 123, 57}},
                                           SurfaceFormatRow{"Xrgb8888", PixelFormatX8R8G8B8, {255, 127, 63}}),
                         [](const ::testing::TestParamInfo<SurfaceFormatRow>& info) { return info.param.name; });

// Adds no Make of its own: preferences and catalogues are read during construction, so these tests
// set them first and then call it.
class D3dRendererMakeTest : public D3dRendererFixture { };

TEST_F(D3dRendererMakeTest, ASoftwareDeviceSwitchesOffWhatItCannotDo)
{
    // Switched on beforehand, so that finding them off shows the renderer wrote the device's
    // limits back into the preferences.
    app.prefs.graphics.mipMap = app.prefs.graphics.linear = app.prefs.graphics.dither = true;
    app.prefs.graphics.lightmaps = true;
    Make(D3dFixtureCatalogue(PixelFormatX8R8G8B8, {Dx6RgbDevice()}));
    EXPECT_FALSE(app.prefs.graphics.mipMap);
    EXPECT_FALSE(app.prefs.graphics.linear);
    EXPECT_FALSE(app.prefs.graphics.dither);
    // Lightmaps stay on: only what this device cannot do is changed.
    EXPECT_TRUE(app.prefs.graphics.lightmaps);
    EXPECT_EQ(RenderState(D3dRenderStateDitherEnable), 0u);
    EXPECT_EQ(StageState(0, D3dTssMagFilter), D3dTfgPoint);
}

TEST_F(D3dRendererMakeTest, ADeviceWithoutTheMultiplyBlendSwitchesOffLightmaps)
{
    app.prefs.graphics.lightmaps = true;
    app.prefs.graphics.linear = true;
    Dx6Device hal = Dx6HalDevice();
    // Takes away source colour as a destination factor, which is what blend mode 2 needs to
    // multiply by a lightmap.
    hal.hardware.triCaps.destBlendCaps &= ~D3dPBlendCapsSrcColor;
    Make(D3dFixtureCatalogue(PixelFormatX8R8G8B8, {hal}));
    EXPECT_FALSE(app.prefs.graphics.lightmaps);
    // The missing blend costs the lightmaps only; linear filtering stays, and is set on both
    // texture stages.
    EXPECT_TRUE(app.prefs.graphics.linear);
    EXPECT_EQ(StageState(0, D3dTssMagFilter), D3dTfgLinear);
    EXPECT_EQ(StageState(1, D3dTssMinFilter), D3dTfnLinear);
}

TEST_F(D3dRendererMakeTest, TheFrameLimitPacesTheWindowsPresenter)
{
    // The limit is taken from the preferences when the renderer is made, so each value needs a new
    // one. Going from true to false also shows that the pacing does not stick.
    for (const bool limit : {true, false}) {
        SCOPED_TRACE(limit);
        app.prefs.graphics.frameLimit = limit;
        Make();
        EXPECT_EQ(Dx6PresenterPacing(), limit);
    }
}

TEST_F(D3dRendererMakeTest, FullScreenOnASecondaryAdapterThatIsMissingFallsBackToAnyDevice)
{
    app.prefs.graphics.fullScreen = true;
    // Asks for a second adapter that the fixture's catalogue does not have. The choice falls back
    // to another device and does not throw.
    app.prefs.graphics.secondaryHal = true;
    Make();
    EXPECT_FALSE(renderer->Windowed());
    EXPECT_TRUE(renderer->Framework().IsFullScreen());
    // The surface takes its size from the display mode and not from the 64 x 48 window.
    EXPECT_EQ(renderer->Framework().SurfaceWidth(), 640);
    EXPECT_EQ(renderer->GetWindowSize().x, 640.0f);
    // A resize leaves a full-screen surface as it is.
    renderer->Resize(100, 80);
    EXPECT_EQ(renderer->GetWindowSize().x, 640.0f);
}

// change edits the catalogue before the renderer is made, and call names a device call to fail
// with code. With a null call the catalogue alone causes the error.
struct ErrorRow {
    const char* name;
    std::function<void(Dx6Catalogue&)> change;
    const char* call;
    HResult code;
    std::string text;
};

TEST_F(D3dRendererMakeTest, ConstructionFailuresSayWhere)
{
    // The first two rows fail while devices are looked for. The next two fail while the framework
    // is built, and the message ends with its result as a decimal number: the step's code for
    // ResultFail, the platform's own for lack of video memory. The last fails after that, with a
    // text of its own.
    const ErrorRow rows[] = {
        {"no layer", [](Dx6Catalogue& c) { c.loaded = false; }, nullptr, 0, "D3D enumeration failed."},
        {"no devices", [](Dx6Catalogue& c) { c.drivers[0].devices.clear(); }, nullptr, 0, "D3D enumeration failed."},
        {"no device", [](Dx6Catalogue&) {}, "CreateDevice", ResultFail,
         "Error creating 3D environment: " + std::to_string(MakeResult(0x82000004u))},
        {"no primary surface", [](Dx6Catalogue&) {}, "CreateSurface", DdErrOutOfVideoMemory,
         "Error creating 3D environment: " + std::to_string(DdErrOutOfVideoMemory)},
        {"no Direct3D of the device", [](Dx6Catalogue&) {}, "GetDirect3D", ResultFail,
         "Error initializing 3D environment."},
    };
    for (const ErrorRow& row : rows) {
        // A new catalogue for each row, so that one row's edits do not reach the next.
        Dx6Catalogue catalogue = D3dFixtureCatalogue();
        row.change(catalogue);
        if (row.call) {
            Dx6Seams::FailCall(row.call, row.code);
        }
        EXPECT_EQ(KivErrorText([&] { Make(catalogue); }), row.text) << row.name;
    }
}

TEST_F(D3dRendererTest, TexturesLoadOnlyThroughCreationAndDeletionFreesTheRecord)
{
    // Loading into an id chosen by the caller is refused with an error; handles come from
    // CreateTexture.
    EXPECT_EQ(KivErrorText([&] { renderer->LoadTexture(SolidImage(2, 2, 0, 0, 0), 1, false); }),
              "LoadTexture(bm,id) not implemented in D3D.");
    const std::int32_t handle = renderer->CreateTexture(SolidImage(2, 2, 0, 0, 0), false);
    // The texture is bound when it is deleted, the harder case: the device must let go of it as
    // well as the table.
    renderer->BindTexture(handle);
    ASSERT_NE(renderer->Framework().Textures().Find(handle), nullptr);
    renderer->DeleteTexture(handle);
    EXPECT_EQ(renderer->Framework().Textures().Find(handle), nullptr);
    EXPECT_EQ(StageState(0, D3dTssColorOp), D3dTopDisable);
    IDirect3DTexture2* bound = nullptr;
    // A texture returned here would carry a reference to release; null is expected, so there is
    // none.
    Device().GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // Nothing the table no longer has is made again, and the handles go on counting.
    EXPECT_GT(renderer->CreateTexture(SolidImage(2, 2, 0, 0, 0), false), handle);
}

TEST_F(D3dRendererTest, AResizeRebuildsTheSurfacesButAnEmptyClientKeepsThem)
{
    const std::int32_t handle = renderer->CreateTexture(SolidImage(4, 4, 0, 0, 255), false);
    // A client area of 0 x 0 is no size to build surfaces for, so the old 64 x 48 ones are kept.
    renderer->Resize(0, 0);
    EXPECT_EQ(renderer->Framework().SurfaceWidth(), Width);

    // The window itself must have the new size too, as Resize alone does not change it.
    window->SetClientSize(80, 60);
    renderer->Resize(80, 60);
    EXPECT_EQ(renderer->Framework().SurfaceWidth(), 80);
    EXPECT_EQ(renderer->GetWindowSize().y, 60.0f);
    // The texture gets a surface on the new device when it is bound.
    ASSERT_NE(renderer->Framework().Textures().Find(handle), nullptr);
    // The record survived the rebuild but its device texture did not; binding makes it again, so
    // the handle stays good for the caller.
    EXPECT_FALSE(renderer->Framework().Textures().Find(handle)->texture);
    renderer->BindTexture(handle);
    EXPECT_TRUE(renderer->Framework().Textures().Find(handle)->texture);
}

// The Gamma preference as it stands when a texture is made: a change in Settings shows on the
// textures made after it (128 at gamma 2 is 181), the ones made before keep their look. The
// fixture's textures keep 4 bits a channel.
TEST_F(D3dRendererTest, TexturesMadeAfterAGammaChangeCarryIt)
{
    const std::int32_t before = renderer->CreateTexture(SolidImage(4, 4, 128, 128, 128), false);
    // Changed between the two creations, with nothing else told: the preference is looked up when
    // a texture is created.
    app.prefs.graphics.gamma = 2.0;
    const std::int32_t after = renderer->CreateTexture(SolidImage(4, 4, 128, 128, 128), false);
    // Covers the whole window with the texture in white at full alpha, so the centre pixel shows
    // the texture's own colour.
    const auto shown = [&](std::int32_t texture) {
        renderer->BeginFrame();
        renderer->Clear(true, true);
        renderer->Begin2D();
        renderer->BindTexture(texture);
        const std::array<Vertex2, 4> whole{{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
        const std::array<Vertex2, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        renderer->Draw2DTexturedPolygon(whole, uv, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f});
        return At(Width / 2, Height / 2);
    };
    // Four bits a channel explain the tolerance: 128 is kept as 8 and reads back as 136, off by
    // exactly 8, and 181 is kept as 11 and reads back as 187.
    EXPECT_TRUE(Near(shown(before), {128, 128, 128}, 8));
    EXPECT_TRUE(Near(shown(after), {181, 181, 181}, 8));
}

TEST_F(D3dRendererTest, ALostSurfaceIsRestoredAfterPresenting)
{
    renderer->BeginFrame();
    // Lost between BeginFrame and Present, so it is Present that has to notice and restore both
    // the front surface and the render target. The frame is still counted as presented.
    Dx6Seams::LoseSurfaces();
    renderer->Present();
    EXPECT_EQ(renderer->Framework().FrontSurface()->IsLost(), DdOk);
    EXPECT_EQ(renderer->Framework().RenderTarget()->IsLost(), DdOk);
    EXPECT_EQ(renderer->PresentedFrames(), 1);
}

} // namespace
