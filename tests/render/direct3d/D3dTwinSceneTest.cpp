// The same calls drawn by the OpenGL and the Direct3D renderer at 160 x 120 (32-bit surfaces,
// textures whose colours 5-6-5 keeps exactly), compared pixel by pixel: both follow the same
// rasterisation rules, so at most 1 % of the pixels may differ by more than 4 in a channel.
#include "tests/render/direct3d/D3dTestSupport.h"
#include "tests/support/GlTestWindow.h"

#include <functional>
#include <string>

namespace {

// 160 x 120 is 19200 pixels, so the 1 % allowance comes to 192 differing pixels. Both renderers
// are resized to these values, which lets Beyond walk the two frames with one pair of loops.
constexpr int TwinWidth = 160;
constexpr int TwinHeight = 120;

// Channels that 5-6-5 keeps exactly: red and blue multiples of 33 over 8 (0, 66, 132, 198, 255
// widened from 5 bits), green from 6 bits.
constexpr std::uint8_t Exact5[] = {0, 66, 132, 198, 255};
// Each value survives the trip to 6 bits and back: 65 >> 2 is 16, and 16 widened is (16 << 2) |
// (16 >> 4) = 65. A value without this property would be rounded on a 5-6-5 texture and add
// differences that have nothing to do with rasterisation.
constexpr std::uint8_t Exact6[] = {0, 65, 130, 195, 255};

// A checkerboard of n x n cells, each texel of a cell's colour, 24 bits (so 5-6-5 on the device).
Image Checker(int side, int cell)
{
    Image image(side, side, 24);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // One cell to the right adds 1 and one cell down adds 2, modulo 5, so cells sharing an
            // edge differ in colour. With 16 texels and cells of 4 this also holds across the seam
            // when the texture repeats: column 3 meets column 0, and row 3 gives 6 % 5 = 1 against
            // 0.
            const int c = (x / cell + 2 * (y / cell)) % 5;
            std::uint8_t* p = image.Row(y) + x * 3;
            p[0] = Exact5[c];
            p[1] = Exact6[(c + 2) % 5];
            p[2] = Exact5[4 - c];
        }
    }
    return image;
}

// A grey lightmap, 24 bits, exact in 5-6-5.
Image GreyLight(int side)
{
    Image image(side, side, 24);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = image.Row(y) + x * 3;
            // The index runs over 1..3, leaving out 0 and 255, so a multiplying pass darkens what
            // is beneath without blacking it out.
            p[0] = p[2] = Exact5[1 + (x + y) % 3];
            p[1] = Exact6[1 + (x + y) % 3];
        }
    }
    return image;
}

// Collects rectangles and turns them into the reference lists the draw calls take. Call Rect as
// often as needed, then Finish once. The references point into this object's own vectors, so a
// Rect after Finish may leave them dangling, and a copy would still point into the object it was
// copied from.
struct Triangles {
    std::vector<Vertex3> corners;
    std::vector<Vertex2> uv;
    std::vector<Vertex3> colours;
    std::vector<TriangleRef> triangles;
    std::vector<TexCoordRef> texCoords;
    std::vector<ColorRef> colourRefs;

    // A w x h rectangle facing the camera at depth z, centred on (cx, cy), texture repeated reps
    // times; the colours of its corners.
    void Rect(float cx, float cy, float w, float h, float z, float reps, const std::array<Vertex3, 4>& cornerColours)
    {
        // The corner, uv and colour lists each grow by four per call, so one index serves all
        // three. A second rectangle has base 4 and gives triangles 4, 5, 6 and 4, 6, 7.
        const std::size_t base = corners.size();
        // The code takes w and h as half extents: cx = -1 and w = 5 span x from -6 to 4.
        corners.push_back({cx - w, cy - h, z});
        corners.push_back({cx + w, cy - h, z});
        corners.push_back({cx + w, cy + h, z});
        corners.push_back({cx - w, cy + h, z});
        uv.push_back({0, 0});
        uv.push_back({reps, 0});
        uv.push_back({reps, reps});
        uv.push_back({0, reps});
        colours.insert(colours.end(), cornerColours.begin(), cornerColours.end());
        // Both triangles share the diagonal from the first corner to the third and wind the same
        // way, counter-clockwise in x and y, so culling treats them alike.
        indices.push_back({base, base + 1, base + 2});
        indices.push_back({base, base + 2, base + 3});
    }
    // The references, once every rectangle is in.
    void Finish()
    {
        for (const auto& [a, b, c] : indices) {
            triangles.push_back({{&corners[a], &corners[b], &corners[c]}});
            texCoords.push_back({{&uv[a], &uv[b], &uv[c]}});
            colourRefs.push_back({{&colours[a], &colours[b], &colours[c]}});
        }
    }

    // Kept as numbers until Finish, because push_back may move the vectors and invalidate pointers
    // taken earlier.
    std::vector<std::array<std::size_t, 3>> indices;
};

const std::array<Vertex3, 4> White{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
// The last corner lies outside 0..1 in red and blue, so the two renderers agree only if they clamp
// colours alike.
const std::array<Vertex3, 4> Rainbow{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5f, 1, -0.5f}}};

// What a scene may use: a checker texture and a lightmap, made on the renderer it draws with.
struct SceneTextures {
    std::int32_t checker = 0;
    std::int32_t light = 0;
};

// The scene draws through the Renderer base, so the same calls reach both back ends. Names must
// stay distinct after RowName has turned spaces and punctuation into '_', since GoogleTest rejects
// duplicate test names.
struct TwinRow {
    const char* name;
    std::function<void(Renderer&, const SceneTextures&)> draw;
};

void Camera(Renderer& r)
{
    r.SetCameraMatrix(Matrix34());
    r.SetFocal(27.0f);
    r.SetNearFar(1.5f, 400.0f);
}

const TwinRow TwinRows[] = {
    {"gouraud colours, clamped",
     [](Renderer& r, const SceneTextures&) {
         Camera(r);
         r.BindTexture(0);
         Triangles t;
         t.Rect(-1, 0, 5, 4, -12, 1, Rainbow);
         t.Finish();
         r.DrawColoredTriangles(t.triangles, t.colourRefs);
     }},
    {"a texture in perspective, repeated",
     [](Renderer& r, const SceneTextures& tex) {
         Camera(r);
         // Replaces the matrix Camera has just set. The turn puts the rectangle's left and right
         // edges at different depths, so the texture lines up only with perspective-correct
         // interpolation.
         Matrix34 turned;
         turned.SetRotationY(0.6f);
         r.SetCameraMatrix(turned);
         r.BindTexture(tex.checker);
         Triangles t;
         t.Rect(0, 0, 8, 5, -20, 3, White);
         t.Finish();
         r.DrawTexturedTriangles(t.triangles, t.texCoords);
     }},
    {"depth decides, whatever the order",
     [](Renderer& r, const SceneTextures& tex) {
         Camera(r);
         r.BindTexture(tex.checker);
         Triangles near;
         near.Rect(-1, -1, 3, 3, -10, 1, White);
         near.Finish();
         Triangles far;
         far.Rect(1, 1, 4, 4, -14, 2, Rainbow);
         far.Finish();
         // The nearer rectangle goes first; without a depth test the farther one, drawn later,
         // would cover it where they overlap.
         r.DrawTexturedTriangles(near.triangles, near.texCoords);
         r.DrawColoredTexturedTriangles(far.triangles, far.texCoords, far.colourRefs);
     }},
    {"back faces culled",
     [](Renderer& r, const SceneTextures&) {
         Camera(r);
         r.BindTexture(0);
         Triangles t;
         t.Rect(0, 0, 4, 3, -10, 1, Rainbow);
         t.Finish();
         // Reverses the first triangle only. The second still faces the camera, so the frame isn't
         // empty and passes the check that something was drawn.
         std::swap(t.triangles[0].v[1], t.triangles[0].v[2]);
         r.DrawColoredTriangles(t.triangles, t.colourRefs);
     }},
    {"a lightmap pass multiplies",
     [](Renderer& r, const SceneTextures& tex) {
         Camera(r);
         r.BindTexture(tex.checker);
         // Lightmaps are clamped in one back end and wrapped in the other: they stay inside 0..1.
         Triangles t;
         t.Rect(0, 0, 5, 4, -11, 1, White);
         t.Finish();
         r.DrawTexturedTriangles(t.triangles, t.texCoords);
         // SetBlendMode returns the mode it replaces, which is put back after the pass.
         const std::int32_t former = r.SetBlendMode(Renderer::BlendLightmap);
         r.BindTexture(tex.light);
         r.DrawTexturedTriangles(t.triangles, t.texCoords);
         r.SetBlendMode(former);
     }},
    {"through a portal's window",
     [](Renderer& r, const SceneTextures&) {
         Camera(r);
         r.BindTexture(0);
         r.SetViewWindow(BBox2({-0.5f, -0.25f}, {0.25f, 0.75f}));
         Triangles t;
         t.Rect(0, 0, 9, 7, -10, 1, Rainbow);
         t.Finish();
         r.DrawColoredTriangles(t.triangles, t.colourRefs);
     }},
    {"the 2-D overlay: alpha over 3-D, lines, a textured polygon, text",
     [](Renderer& r, const SceneTextures& tex) {
         Camera(r);
         r.BindTexture(tex.checker);
         Triangles t;
         t.Rect(0, 0, 6, 5, -12, 2, White);
         t.Finish();
         r.DrawTexturedTriangles(t.triangles, t.texCoords);
         r.Begin2D();
         r.SetBlendMode(Renderer::BlendAlpha);
         r.BindTexture(0);
         const std::array<Vertex2, 4> box{{{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.4f}, {0.1f, 0.4f}}};
         r.Draw2DPolygon(box, {0.0f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.0f});
         r.Draw2DLineStrip(box, {1.0f, 1.0f, 0.0f, 1.0f}, {0.3f, 0.5f});
         const std::array<Vertex2, 2> line{{{0.05f, 0.9f}, {0.95f, 0.7f}}};
         r.Draw2DLines(line, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f});
         r.BindTexture(tex.checker);
         const std::array<Vertex2, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
         r.Draw2DTexturedPolygon(box, uv, {1.0f, 1.0f, 1.0f, 1.0f}, {0.45f, 0.5f});
         r.BindTexture(0);
         // Twelve pixels need a byte and a half, but each row takes 4 bytes, hence 4 * 8.
         std::array<std::uint8_t, 4 * 8> bits{};
         for (std::size_t row = 0; row < 8; ++row) {
             // Gives each row its own pattern (0xA5, then 0xB4, and so on), so swapped or flipped
             // rows show up.
             bits[row * 4] = static_cast<std::uint8_t>(0xA5 ^ (row * 0x11));
             bits[row * 4 + 1] = 0xF0;
         }
         r.DrawBitmap(20.0f, 15.0f, 12, 8, {1.0f, 0.5f, 0.0f, 1.0f}, bits);
         r.SetBlendMode(Renderer::BlendOpaque);
     }},
};

// The test builds its own renderers instead of calling Make, so the fixture's renderer stays null
// and helpers such as Device() can't be used here.
class D3dTwinSceneTest : public D3dRendererFixture, public ::testing::WithParamInterface<TwinRow> { };

// The share of pixels where some channel differs by more than tolerance.
double Beyond(const Image& a, const Image& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint8_t* p = a.Row(y) + x * 4;
            const std::uint8_t* q = b.Row(y) + x * 4;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(p[c] - q[c]) > tolerance) {
                    ++count;
                    // A pixel counts once, however many of its channels differ.
                    break;
                }
            }
        }
    }
    return static_cast<double>(count) / (a.Width() * a.Height());
}

std::unique_ptr<Image> Draw(Renderer& r, const TwinRow& row)
{
    SceneTextures textures;
    textures.checker = r.CreateTexture(Checker(16, 4), false);
    textures.light = r.CreateRgbTexture(GreyLight(8));
    r.BeginFrame();
    r.SetViewport(BBox2({0.0f, 0.0f}, {1.0f, 1.0f}));
    r.Clear(true, true);
    row.draw(r, textures);
    // Read before any Present, while the frame is still in the back buffer. The zero size asks for
    // the whole frame.
    return r.ReadPixels(0, 0, 0, 0);
}

TEST_P(D3dTwinSceneTest, BothRenderersDrawTheSamePixels)
{
    // Set before either window or renderer exists, as they are given these preferences when made.
    app.prefs.graphics.bpp24 = true;
    app.prefs.graphics.lightmaps = true;
    const TwinRow& row = GetParam();

    std::unique_ptr<SdlWindow> glWindow = MakeTestWindow(app.prefs.graphics, TwinWidth, TwinHeight);
    GlRenderer gl(*glWindow, app);
    gl.Resize(TwinWidth, TwinHeight);
    const std::unique_ptr<Image> glFrame = Draw(gl, row);

    // Held in the fixture's member, so the window outlives the local d3d and is released in
    // TearDown.
    window = MakeD3dTestWindow(TwinWidth, TwinHeight);
    // Must come before the renderer is made, because its constructor reads the catalogue.
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue(PixelFormatX8R8G8B8));
    D3dRenderer d3d(*window, app, &app.prefs);
    d3d.Resize(TwinWidth, TwinHeight);
    const std::unique_ptr<Image> d3dFrame = Draw(d3d, row);

    // These assertions stop the test before Beyond would dereference a null frame or index past a
    // smaller one.
    ASSERT_NE(glFrame, nullptr);
    ASSERT_NE(d3dFrame, nullptr);
    ASSERT_EQ(d3dFrame->Width(), glFrame->Width());
    ASSERT_EQ(d3dFrame->Height(), glFrame->Height());
    // Something was drawn at all.
    EXPECT_GT(Beyond(*glFrame, Image(TwinWidth, TwinHeight, 32), 4), 0.02);
    EXPECT_LE(Beyond(*glFrame, *d3dFrame, 4), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Scenes, D3dTwinSceneTest, ::testing::ValuesIn(TwinRows),
                         [](const ::testing::TestParamInfo<TwinRow>& info) { return RowName(info.param.name); });

} // namespace
