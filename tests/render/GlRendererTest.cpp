// The OpenGL renderer drawing for real (llvmpipe, headless), checked by the pixels it reads back,
// and the edge cases of its own state.
#include "tests/support/GlTestWindow.h"
#include "tests/support/KivErrorText.h"

#include "core/KivError.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Where world x and y at depth 10 land on the 64 x 48 window with the default focal length.
constexpr float HalfWidthAt10 = 1.5f / 27.0f * 17.0f * 10.0f / 1.5f;

int ScreenX(float x)
{
    return static_cast<int>((x / HalfWidthAt10 + 1.0f) / 2.0f * 64.0f);
}

int ScreenY(float y)
{
    return static_cast<int>((y / (HalfWidthAt10 * 0.75f) + 1.0f) / 2.0f * 48.0f);
}

constexpr Rgb Black{0, 0, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Green{0, 255, 0};
constexpr Rgb Blue{0, 0, 255};
constexpr Rgb White{255, 255, 255};

TEST_F(GlRendererTest, TriangleInTheCurrentColourAndCornerColoursClamped)
{
    Begin3D();
    const Quad left(2.0f);
    renderer->SetColor({0.0f, 1.0f, 0.0f});
    renderer->DrawTriangleWithNormal(left.triangles[0], {0, 0, 1}, 1);
    EXPECT_TRUE(Near(At(ScreenX(1.5f), ScreenY(-1.5f)), Green));
    EXPECT_TRUE(Near(At(ScreenX(-1.5f), ScreenY(1.5f)), Black));

    // Software lighting hands over colours beyond 0..1; each channel is clamped.
    const Vertex3 lit{2.0f, -1.0f, 0.5f};
    const ColorRef colors{{&lit, &lit, &lit}};
    renderer->DrawColoredTriangles(std::span(&left.triangles[1], 1), std::span(&colors, 1));
    EXPECT_TRUE(Near(At(ScreenX(-1.5f), ScreenY(1.5f)), {255, 0, 128}));
    EXPECT_EQ(renderer->drawCount, 2);
}

TEST_F(GlRendererTest, BackFacesAreCulled)
{
    Begin3D();
    const Vertex3 a{-2, -2, -10};
    const Vertex3 b{2, -2, -10};
    const Vertex3 c{2, 2, -10};
    const TriangleRef clockwise{{&a, &c, &b}};
    renderer->SetColor({1, 0, 0});
    renderer->DrawTriangles(std::span(&clockwise, 1));
    EXPECT_TRUE(Near(At(ScreenX(1.5f), ScreenY(-1.5f)), Black));
}

TEST_F(GlRendererTest, FogFadesTowardsWhiteBetweenCloseAndFar)
{
    app.prefs.graphics.fog = true;
    app.prefs.graphics.fogClose = 0.0;
    app.prefs.graphics.fogFar = 20.0;
    Make();
    EXPECT_TRUE(renderer->GetFog());
    const Quad quad(20.0f);
    Begin3D();
    renderer->SetColor({1, 0, 0});
    renderer->DrawTriangles(quad.triangles);
    // Linear fog at distance 10 of 0..20: half the colour, half white.
    EXPECT_TRUE(Near(At(32, 24), {255, 128, 128}, 4));

    renderer->SetFog(false);
    EXPECT_FALSE(renderer->GetFog());
    renderer->Clear(true, true);
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(32, 24), Red));
}

TEST_F(GlRendererTest, ClipPlaneCutsAndSlotsOutsideTheSixAreRefused)
{
    const Quad quad(20.0f);
    Begin3D();
    const Plane keepRight(Vertex4(1, 0, 0, 0));
    EXPECT_EQ(renderer->SetClipPlane(0, keepRight).d, 1.0f);
    renderer->SetColor({1, 0, 0});
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(10, 24), Black));
    EXPECT_TRUE(Near(At(54, 24), Red));

    const Plane keepLeft(Vertex4(-1, 0, 0, 0));
    EXPECT_EQ(renderer->SetClipPlane(0, keepLeft).a, 1.0f);
    renderer->ClearClipPlane(0);
    for (int slot : {-1, 6, 1000}) {
        const Plane returned = renderer->SetClipPlane(slot, keepLeft);
        EXPECT_EQ(returned.a, 0.0f);
        EXPECT_EQ(returned.d, 1.0f);
        renderer->ClearClipPlane(slot);
    }
    renderer->Clear(true, true);
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(10, 24), Red));
    EXPECT_TRUE(Near(At(54, 24), Red));
}

TEST_F(GlRendererTest, TexturedQuadFromAnImage)
{
    Image image(2, 2, 32);
    image.Pixels().SetPixel(0, 0, 0xFF0000FFu); // red, top row
    image.Pixels().SetPixel(1, 0, 0xFF00FF00u); // green
    image.Pixels().SetPixel(0, 1, 0xFFFF0000u); // blue, bottom row
    image.Pixels().SetPixel(1, 1, 0xFFFFFFFFu);
    const std::int32_t handle = renderer->CreateTexture(image, false);
    EXPECT_GT(handle, 0);
    // The upload leaves texturing off.
    EXPECT_EQ(renderer->BoundTexture(), 0);

    const Quad quad(4.0f);
    Begin3D();
    renderer->SetColor({1, 1, 1});
    renderer->BindTexture(handle);
    renderer->DrawTexturedTriangles(quad.triangles, quad.texCoords);
    // The image's first row is texture row v = 0, here the bottom of the quad.
    EXPECT_TRUE(Near(At(ScreenX(-2), ScreenY(-2)), Red));
    EXPECT_TRUE(Near(At(ScreenX(2), ScreenY(-2)), Green));
    EXPECT_TRUE(Near(At(ScreenX(-2), ScreenY(2)), Blue));
    EXPECT_TRUE(Near(At(ScreenX(2), ScreenY(2)), White));

    // A handle below 1 turns texturing off: the same quad comes out in the plain colour.
    renderer->BindTexture(-5);
    renderer->SetColor({0, 0, 1});
    renderer->Clear(true, true);
    renderer->DrawTexturedTriangles(quad.triangles, quad.texCoords);
    EXPECT_TRUE(Near(At(ScreenX(-2), ScreenY(-2)), Blue));
    renderer->DeleteTexture(handle);
}

TEST_F(GlRendererTest, ImpossibleTexturesAreRefusedWithTheLoadError)
{
    const Image empty(0, 0, 32);
    EXPECT_EQ(KivErrorText([&] { renderer->CreateTexture(empty, false); }), "Unable to load texture: 0x501");
    EXPECT_THROW(renderer->CreateRgbTexture(empty), KivError);
    EXPECT_THROW(renderer->CreateAlphaTexture(empty), KivError);

    RawImage raw;
    raw.width = 4;
    raw.height = 4;
    raw.bits = 12;
    EXPECT_EQ(KivErrorText([&] { renderer->CreateTgaTexture(raw, false); }), "Unknown bit depth in tga file.");
    // A record whose pixels are shorter than its size says is refused before anything is read.
    raw.bits = 32;
    raw.bytesPerRow = 16;
    raw.data.assign(16, 0xFF);
    EXPECT_THROW(renderer->CreateTgaTexture(raw, false), KivError);
}

TEST_F(GlRendererTest, TextureFormsUploadTheirPixels)
{
    // An RGB picture of a deeper kind than 24 bits, an alpha map and a raw TGA record.
    Image rgba(1, 1, 32);
    rgba.Pixels().SetPixel(0, 0, 0xFF00FF00u);
    Image rgb(1, 1, 24);
    rgb.Pixels().SetPixel(0, 0, 0x0000FFu);
    auto raw = RawImage::Create(1, 1, 24, false);
    raw->data = {0x00, 0x00, 0xFF};
    const std::array<std::int32_t, 3> handles{renderer->CreateRgbTexture(rgba), renderer->CreateRgbTexture(rgb),
                                              renderer->CreateTgaTexture(*raw, false)};
    const std::array<Rgb, 3> want{Green, Red, Blue};
    const Quad quad(4.0f);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        Begin3D();
        renderer->SetColor({1, 1, 1});
        renderer->BindTexture(handles[i]);
        renderer->DrawTexturedTriangles(quad.triangles, quad.texCoords);
        EXPECT_TRUE(Near(At(32, 24), want[i])) << "texture " << i;
    }
}

TEST_F(GlRendererTest, OverlayIsPlacedInFractionsOfThePixelBox)
{
    renderer->Clear(true, true);
    renderer->Begin2D();
    const std::array<Vertex2, 4> square{{{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}};
    renderer->Draw2DPolygon(square, Color4(0, 1, 0, 1), {0.25f, 0.25f});
    EXPECT_TRUE(Near(At(17, 13), Green));
    EXPECT_TRUE(Near(At(46, 34), Green));
    EXPECT_TRUE(Near(At(14, 24), Black));
    EXPECT_TRUE(Near(At(50, 24), Black));

    // A line across at a tenth of the height, in one of rows 4 and 5.
    const std::array<Vertex2, 2> line{{{0, 0.1f}, {1, 0.1f}}};
    renderer->Draw2DLines(line, Color4(1, 0, 0, 1), {0, 0});
    const Rgb row4 = At(5, 4);
    const Rgb row5 = At(5, 5);
    EXPECT_TRUE(Near(row4, Red) || Near(row5, Red)) << row4 << row5;
}

TEST_F(GlRendererTest, TexturedOverlayUsesTheBoundTexture)
{
    Image image(1, 1, 32);
    image.Pixels().SetPixel(0, 0, 0xFFFF0000u);
    const std::int32_t handle = renderer->CreateTexture(image, false);
    renderer->Clear(true, true);
    renderer->Begin2D();
    renderer->BindTexture(handle);
    const std::array<Vertex2, 4> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    renderer->Draw2DTexturedPolygon(square, square, Color4(1, 1, 1, 1), {0, 0});
    EXPECT_TRUE(Near(At(32, 24), Blue));
}

TEST_F(GlRendererTest, BitmapRowsArePaddedTo32Bits)
{
    renderer->Clear(true, true);
    renderer->Begin2D();
    // Two rows of 40 pixels, 8 bytes each: the bottom row has its first 8 and its 33rd pixel set.
    std::vector<std::uint8_t> bits(16, 0);
    bits[0] = 0xFF;
    bits[4] = 0x80;
    bits[8] = 0x80; // top row, first pixel
    renderer->DrawBitmap(8, 8, 40, 2, Color4(1, 1, 0, 1), bits);
    const Rgb yellow{255, 255, 0};
    EXPECT_TRUE(Near(At(8, 8), yellow));
    EXPECT_TRUE(Near(At(15, 8), yellow));
    EXPECT_TRUE(Near(At(16, 8), Black));
    EXPECT_TRUE(Near(At(40, 8), yellow));
    EXPECT_TRUE(Near(At(8, 9), yellow));
    EXPECT_TRUE(Near(At(9, 9), Black));

    // Bits shorter than the size asks for draw nothing.
    renderer->Clear(true, true);
    bits.resize(15);
    renderer->DrawBitmap(8, 8, 40, 2, Color4(1, 1, 0, 1), bits);
    EXPECT_TRUE(Near(At(8, 8), Black));
}

// The whole frame's bytes.
std::vector<std::uint8_t> Frame(Renderer& renderer)
{
    const std::unique_ptr<Image> image = renderer.ReadPixels(0, 0, 0, 0);
    return image ? std::vector<std::uint8_t>(image->Data(), image->Data() + image->Pixels().ByteSize())
                 : std::vector<std::uint8_t>();
}

// A 2-D frame on a grey ground, where blending shows.
void Begin2DOnGrey(Renderer& renderer)
{
    renderer.Clear(true, true);
    renderer.Begin2D();
    renderer.SetBlendMode(Renderer::BlendOpaque);
    const std::array<Vertex2, 4> whole{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    renderer.Draw2DPolygon(whole, Color4(0.25f, 0.5f, 0.75f, 1), {0, 0});
}

// The frame draw makes on grey in the blend mode, recorded into a display list and replayed, so
// that every bitmap is the library's own.
template <class Draw> std::vector<std::uint8_t> ListedFrame(Renderer& renderer, std::int32_t blend, Draw draw)
{
    Begin2DOnGrey(renderer);
    renderer.SetBlendMode(blend);
    const std::int32_t list = renderer.BeginDisplayList();
    EXPECT_NE(list, 0);
    draw(renderer);
    renderer.EndDisplayList();
    renderer.CallDisplayList(list);
    renderer.DeleteDisplayList(list);
    return Frame(renderer);
}

TEST_F(GlRendererTest, TextBitmapsShownFromTexturesHaveTheLibrarysBitmapPixels)
{
    // 70 x 9 pixels, rows of 12 bytes, in a pattern that differs from row to row and column to
    // column.
    std::vector<std::uint8_t> bits(12 * 9);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<std::uint8_t>(i * 37 + 11);
    struct Case {
        float x;
        float y;
        Color4 colour;
        std::int32_t blend;
    };
    const Case cases[] = {
        {8, 8, Color4(1, 1, 0, 1), Renderer::BlendOpaque},
        // Raster positions between pixels, and one a hair short of a pixel.
        {10.5f, 3.25f, Color4(0, 1, 1, 1), Renderer::BlendOpaque},
        {20.99999f, 7.99999f, Color4(1, 0, 1, 1), Renderer::BlendOpaque},
        // Over the window's right and top edges.
        {40, 44, Color4(1, 1, 1, 1), Renderer::BlendOpaque},
        // Half see-through, blended over the ground.
        {3, 20, Color4(1, 0.5f, 0, 0.5f), Renderer::BlendAlpha},
        // Components beyond 0..1 are clamped.
        {5, 30, Color4(2, -1, 0.5f, 3), Renderer::BlendOpaque},
        // Left of the window: no valid raster position, nothing drawn.
        {-5, 10, Color4(1, 1, 1, 1), Renderer::BlendOpaque},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at (" << c.x << ", " << c.y << ")");
        const std::vector<std::uint8_t> library =
            ListedFrame(*renderer, c.blend, [&](Renderer& r) { r.DrawBitmap(c.x, c.y, 70, 9, c.colour, bits); });

        Begin2DOnGrey(*renderer);
        const std::vector<std::uint8_t> ground = Frame(*renderer);
        renderer->SetBlendMode(c.blend);
        renderer->DrawBitmap(c.x, c.y, 70, 9, c.colour, bits);
        EXPECT_TRUE(Frame(*renderer) == library);
        EXPECT_EQ(library != ground, c.x >= 0);
    }
}

TEST_F(GlRendererTest, ARunOfTextsDrawsAsTheLibrarysBitmapsInOrder)
{
    // Texts one after another wait to be drawn together: overlapping ones in order, one buffer
    // drawn twice with other bits in between, a polygon over them, a text the library draws
    // itself (no alpha) after one shown from a texture, and last a triangle in the colour set
    // while texts wait.
    std::vector<std::uint8_t> first(8 * 9);
    std::vector<std::uint8_t> second(8 * 9);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<std::uint8_t>(i * 37 + 11);
        second[i] = static_cast<std::uint8_t>(i * 53 + 7);
    }
    const std::array<Vertex2, 3> corner{{{0.5f, 0.5f}, {0.9f, 0.5f}, {0.9f, 0.9f}}};
    const std::array<Vertex3, 3> plain{{{2, 40, 0}, {30, 40, 0}, {30, 46, 0}}};
    const TriangleRef triangle{{&plain[0], &plain[1], &plain[2]}};
    const auto draw = [&](Renderer& r) {
        std::vector<std::uint8_t> reused = first;
        r.DrawBitmap(4, 4, 40, 9, Color4(1, 1, 0, 1), first);
        r.DrawBitmap(10, 6, 40, 9, Color4(0, 1, 1, 0.5f), second);
        r.DrawBitmap(4, 20, 40, 9, Color4(1, 0, 1, 1), reused);
        reused = second;
        r.DrawBitmap(4, 32, 40, 9, Color4(1, 1, 1, 1), reused);
        r.Draw2DPolygon(corner, Color4(0.5f, 0.25f, 1, 1), {0, 0});
        r.DrawBitmap(30, 12, 40, 9, Color4(0, 1, 0, 1), first);
        r.DrawBitmap(34, 14, 40, 9, Color4(1, 0, 0, 0), second);
        r.DrawBitmap(20, 36, 40, 9, Color4(0, 0, 1, 1), first);
        r.SetColor({0.25f, 0.75f, 0.5f});
        r.DrawTriangles(std::span(&triangle, 1));
    };
    const std::vector<std::uint8_t> library = ListedFrame(*renderer, Renderer::BlendAlpha, draw);

    Begin2DOnGrey(*renderer);
    renderer->SetBlendMode(Renderer::BlendAlpha);
    draw(*renderer);
    EXPECT_TRUE(Frame(*renderer) == library);
}

TEST_F(GlRendererTest, TextsBeyondTheAtlasRoomAreStillTheLibrarysBitmaps)
{
    // Four texts of 1000 x 300, half see-through over one another: the atlas holds three such
    // shelves, so the fourth empties it while the first three wait to be drawn. One wider than
    // any atlas is the library's own bitmap. A second frame finds the places of the first gone.
    constexpr std::int32_t TextWidth = 1000;
    constexpr std::int32_t TextHeight = 300;
    constexpr std::size_t RowBytes = 128;
    std::vector<std::vector<std::uint8_t>> texts(4, std::vector<std::uint8_t>(RowBytes * TextHeight));
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (std::size_t i = 0; i < texts[t].size(); ++i)
            texts[t][i] = static_cast<std::uint8_t>(i * (31 + 2 * t) + 7 * t);
    }
    std::vector<std::uint8_t> wide(268 * 3, 0xA5);
    const Color4 colours[] = {{1, 1, 0, 0.5f}, {0, 1, 1, 0.5f}, {1, 0, 1, 0.5f}, {1, 1, 1, 0.5f}};
    const auto draw = [&](Renderer& r) {
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const float at = static_cast<float>(2 + 3 * t);
            r.DrawBitmap(at, at, TextWidth, TextHeight, colours[t], texts[t]);
        }
        r.DrawBitmap(1, 40, 2100, 3, Color4(0, 1, 0, 1), wide);
    };
    const std::vector<std::uint8_t> library = ListedFrame(*renderer, Renderer::BlendAlpha, draw);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Begin2DOnGrey(*renderer);
        renderer->SetBlendMode(Renderer::BlendAlpha);
        draw(*renderer);
        EXPECT_TRUE(Frame(*renderer) == library);
        renderer->Present();
    }
}

TEST_F(GlRendererTest, ACachedBitmapFollowsItsBitsAndGoesWhenNoLongerDrawn)
{
    std::vector<std::uint8_t> bits(4 * 2, 0);
    bits[0] = 0x80;
    renderer->Clear(true, true);
    renderer->Begin2D();
    renderer->DrawBitmap(8, 8, 32, 2, Color4(1, 1, 0, 1), bits);
    EXPECT_TRUE(Near(At(8, 8), {255, 255, 0}));
    EXPECT_TRUE(Near(At(9, 8), Black));
    EXPECT_EQ(renderer->CachedBitmaps(), 1u);

    // The same bits changed in place: the next draw shows the new ones.
    bits[0] = 0x40;
    renderer->Clear(true, true);
    renderer->DrawBitmap(8, 8, 32, 2, Color4(1, 1, 0, 1), bits);
    EXPECT_TRUE(Near(At(8, 8), Black));
    EXPECT_TRUE(Near(At(9, 8), {255, 255, 0}));
    EXPECT_EQ(renderer->CachedBitmaps(), 1u);

    // Drawn in the frame before, it stays; three frames without it, it goes.
    renderer->Present();
    EXPECT_EQ(renderer->CachedBitmaps(), 1u);
    renderer->Present();
    renderer->Present();
    EXPECT_EQ(renderer->CachedBitmaps(), 0u);
}

TEST_F(GlRendererTest, ARevisedBitmapShowsTheBitsOfEachNewRevision)
{
    // Frame after frame, bits changed in place under a new revision, drawn again under it, under
    // none (compared), and another buffer under a revision the first had: each frame shows what the
    // library's own bitmap of those bits shows.
    std::vector<std::uint8_t> first(8 * 9);
    std::vector<std::uint8_t> other(8 * 9);
    const auto fill = [](std::vector<std::uint8_t>& bits, unsigned seed) {
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = static_cast<std::uint8_t>(i * seed + 11);
    };
    struct Step {
        bool otherBuffer;
        unsigned seed;
        std::uint64_t revision;
    };
    const Step steps[] = {
        {false, 37, 5}, {false, 37, 5}, {false, 53, 6}, {false, 53, 6},
        {false, 71, 0}, {false, 29, 0}, {true, 97, 6},  {false, 29, 7},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        std::vector<std::uint8_t>& bits = step.otherBuffer ? other : first;
        fill(bits, step.seed);
        const std::vector<std::uint8_t> library = ListedFrame(*renderer, Renderer::BlendOpaque, [&](Renderer& r) {
            r.DrawBitmap(8, 8, 40, 9, Color4(1, 1, 0, 1), bits);
        });
        Begin2DOnGrey(*renderer);
        renderer->DrawRevisedBitmap(8, 8, 40, 9, Color4(1, 1, 0, 1), bits, step.revision);
        EXPECT_TRUE(Frame(*renderer) == library);
        renderer->Present();
    }
}

TEST_F(GlRendererTest, ATextDrawnAgainAtItsPlaceLandsWhereTheLibraryPutsItWithoutAskingIt)
{
    // Frames of a display that stands still: from the second on, the texts' raster positions are
    // the ones the library gave before, each where the library's own bitmap lands, the invalid one
    // nowhere.
    std::vector<std::uint8_t> bits(8 * 9);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::array<Vertex2, 5> places{{{8, 8}, {10.5f, 3.25f}, {20.99999f, 7.99999f}, {40, 44}, {-5, 10}}};
    const Color4 colours[] = {{1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 0, 1}};
    const auto draw = [&](Renderer& r) {
        for (std::size_t i = 0; i < places.size(); ++i)
            r.DrawBitmap(places[i].x, places[i].y, 40, 9, colours[i], bits);
    };
    const std::vector<std::uint8_t> library = ListedFrame(*renderer, Renderer::BlendOpaque, draw);
    const std::int64_t before = renderer->RasterQueries();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        Begin2DOnGrey(*renderer);
        draw(*renderer);
        EXPECT_TRUE(Frame(*renderer) == library);
        renderer->Present();
    }
    EXPECT_EQ(renderer->RasterQueries(), before + static_cast<std::int64_t>(places.size()));

    // Under another window size the places kept say nothing: a text beyond a narrower window's
    // edge is drawn once the window is wide enough again.
    const auto beyond = [&](Renderer& r) { r.DrawBitmap(56, 10, 40, 9, Color4(1, 1, 1, 1), bits); };
    const std::vector<std::uint8_t> wide = ListedFrame(*renderer, Renderer::BlendOpaque, beyond);
    Begin2DOnGrey(*renderer);
    EXPECT_TRUE(Frame(*renderer) != wide);
    renderer->Resize(50, 40);
    Begin2DOnGrey(*renderer);
    beyond(*renderer);
    renderer->Present();
    renderer->Resize(Width, Height);
    Begin2DOnGrey(*renderer);
    beyond(*renderer);
    EXPECT_TRUE(Frame(*renderer) == wide);

    // Beside a clip plane the library is asked each time.
    const std::int64_t asked = renderer->RasterQueries();
    renderer->SetClipPlane(0, Plane(Vertex4(0, 0, 0, 1)));
    Begin2DOnGrey(*renderer);
    draw(*renderer);
    draw(*renderer);
    renderer->ClearClipPlane(0);
    EXPECT_EQ(renderer->RasterQueries(), asked + 2 * static_cast<std::int64_t>(places.size()));
}

TEST_F(GlRendererTest, TextsAskedForInAnotherOrderOrGoneAndBackShowTheirOwnBitsAtTheirOwnPlaces)
{
    // A display's texts come in the same order frame after frame, until one goes (for long enough
    // that its atlas place goes with it), comes back, or they come in another order: each frame
    // shows each text's own bits where the library's own bitmaps land.
    constexpr std::size_t Texts = 3;
    std::vector<std::vector<std::uint8_t>> bits(Texts, std::vector<std::uint8_t>(8 * 9));
    for (std::size_t t = 0; t < Texts; ++t) {
        for (std::size_t i = 0; i < bits[t].size(); ++i)
            bits[t][i] = static_cast<std::uint8_t>(i * (37 + 2 * t) + 11 * t);
    }
    const std::array<Vertex2, Texts> places{{{8, 8}, {10.5f, 23.25f}, {4, 36}}};
    const Color4 colours[] = {{1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    const std::vector<std::vector<std::size_t>> frames{
        {0, 1, 2}, {0, 1, 2}, {0},    {0},       {0},       {0},    {0, 1, 2}, {0, 2},
        {0, 2},    {0, 2},    {0, 2}, {0, 1, 2}, {2, 0, 1}, {2, 1}, {0, 1, 2},
    };
    const auto draw = [&](Renderer& r, std::size_t f) {
        for (const std::size_t t : frames[f])
            r.DrawBitmap(places[t].x, places[t].y, 40, 9, colours[t], bits[t]);
    };
    // The library's pictures first: calling a list forgets the raster positions kept.
    std::vector<std::vector<std::uint8_t>> library;
    for (std::size_t f = 0; f < frames.size(); ++f)
        library.push_back(ListedFrame(*renderer, Renderer::BlendOpaque, [&](Renderer& r) { draw(r, f); }));
    renderer->Present();
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        Begin2DOnGrey(*renderer);
        draw(*renderer, f);
        EXPECT_TRUE(Frame(*renderer) == library[f]);
        renderer->Present();
    }
}

TEST_F(GlRendererTest, GatheredTrianglesDrawInOrderAndLeaveTheLastCornersColour)
{
    const Quad quad(20.0f);
    const Vertex3 red{1, 0, 0};
    const Vertex3 blue{0, 0, 1};
    const std::array<ColorRef, 2> reds{{{{&red, &red, &red}}, {{&red, &red, &red}}}};
    const std::array<ColorRef, 2> blues{{{{&blue, &blue, &blue}}, {{&blue, &blue, &blue}}}};
    const std::array<ColorRef, 2> lastBlue{{{{&red, &red, &red}}, {{&red, &red, &blue}}}};
    Begin3D();
    // Two calls of one layout join a draw: at equal depth the later one shows.
    renderer->DrawColoredTriangles(quad.triangles, blues);
    renderer->DrawColoredTriangles(quad.triangles, reds);
    EXPECT_TRUE(Near(At(32, 24), Red));
    // Without colours of their own, corners take the colour the last corner left current.
    renderer->Clear(true, true);
    renderer->DrawColoredTriangles(quad.triangles, lastBlue);
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(32, 24), Blue));
    // A colour set over coloured corners is current after them.
    renderer->Clear(true, true);
    renderer->DrawColoredTriangles(quad.triangles, reds);
    renderer->SetColor({0, 1, 0});
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(32, 24), Green));
    EXPECT_EQ(renderer->drawCount, 6);
}

TEST_F(GlRendererTest, GatheredTrianglesAreDrawnUnderTheViewAndClipPlanesTheyCameIn)
{
    // Each change reaches the library after the quad gathered before it is drawn; the pixel shows
    // the quad as it was drawn before the change, and the opposite after.
    struct Case {
        const char* name;
        std::function<void(Renderer&)> change;
        int x;
        int y;
        Rgb seen;
    };
    const Case cases[] = {
        {"a clip plane keeping the right", [](Renderer& r) { r.SetClipPlane(0, Plane(Vertex4(1, 0, 0, 0))); },
         ScreenX(-1.0f), ScreenY(0.0f), Red},
        {"a longer focal length", [](Renderer& r) { r.SetFocal(100.0f); }, ScreenX(3.0f), ScreenY(0.0f), Black},
        {"a far distance short of the quad", [](Renderer& r) { r.SetNearFar(1.5f, 5.0f); }, ScreenX(0.0f),
         ScreenY(0.0f), Red},
    };
    const Quad quad(2.0f);
    for (const Case& c : cases) {
        renderer->SetFocal(ViewTransform::DefaultFocal);
        renderer->SetNearFar(ViewTransform::DefaultNear, ViewTransform::DefaultFar);
        Begin3D();
        renderer->SetColor({1, 0, 0});
        renderer->DrawTriangles(quad.triangles);
        c.change(*renderer);
        EXPECT_TRUE(Near(At(c.x, c.y), c.seen)) << c.name;
        renderer->ClearClipPlane(0);
    }
}

TEST_F(GlRendererTest, CornersMovedBetweenCallsAreDrawnWhereEachCallFoundThem)
{
    // A skinned mesh posed anew between two calls keeps its corners where they were.
    Quad moving(20.0f);
    const Vertex3 red{1, 0, 0};
    const Vertex3 blue{0, 0, 1};
    const std::array<ColorRef, 2> reds{{{{&red, &red, &red}}, {{&red, &red, &red}}}};
    const std::array<ColorRef, 2> blues{{{{&blue, &blue, &blue}}, {{&blue, &blue, &blue}}}};
    for (Vertex3& corner : moving.corners)
        corner.x = std::min(corner.x, 0.0f);
    Begin3D();
    renderer->DrawColoredTriangles(moving.triangles, reds);
    for (Vertex3& corner : moving.corners)
        corner.x = corner.x < 0.0f ? 0.0f : 20.0f;
    renderer->DrawColoredTriangles(moving.triangles, blues);
    EXPECT_TRUE(Near(At(10, 24), Red));
    EXPECT_TRUE(Near(At(54, 24), Blue));
}

TEST_F(GlRendererTest, ACallOfMoreCornersThanABatchHoldsDrawsEveryTriangleWithItsOwnCorners)
{
    // More corners than one draw's 16-bit indices can name or the grouping table holds: thousands
    // of empty triangles (each corner its own, all at the middle), then the quad in blue, all in
    // one call.
    const Quad quad(20.0f);
    constexpr std::size_t Empty = 22000;
    const std::vector<Vertex3> middle(3 * Empty, Vertex3{0.0f, 0.0f, -10.0f});
    const Vertex3 blue{0, 0, 1};
    std::vector<TriangleRef> triangles;
    for (std::size_t i = 0; i < Empty; ++i)
        triangles.push_back({{&middle[3 * i], &middle[3 * i + 1], &middle[3 * i + 2]}});
    triangles.insert(triangles.end(), quad.triangles.begin(), quad.triangles.end());
    const std::vector<ColorRef> colours(triangles.size(), ColorRef{{&blue, &blue, &blue}});
    Begin3D();
    renderer->DrawColoredTriangles(triangles, colours);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{32, 24}, std::pair{61, 45}})
        EXPECT_TRUE(Near(At(x, y), Blue)) << x << ", " << y;
}

// A crowd on one spot draws the same corners under the same matrices many times in a row; such a
// repeat may be left out only where it would change no pixel. Each case draws a troop-like quad
// (pushed, placed, popped), does something, draws it again, and reads the window at the world x.
struct RepeatScene {
    Quad quad{2.0f, 0.0f};
    Vertex3 colour{1, 0, 0};
    float shift = 0.0f;
    std::int32_t list = 0;
    // Drawn in the same batch after the quad when set: a blue quad about x = 4.
    bool grown = false;
    Quad beside{1.0f, 0.0f};
    Vertex3 besideColour{0, 0, 1};
};

void DrawPlaced(GlRenderer& renderer, RepeatScene& scene)
{
    const ColorRef colours{{&scene.colour, &scene.colour, &scene.colour}};
    const std::array<ColorRef, 2> both{colours, colours};
    Matrix34 toObject;
    toObject.SetTranslation(-scene.shift, 0.0f, 10.0f);
    renderer.PushMatrix();
    renderer.MultMatrix(toObject);
    renderer.DrawColoredTriangles(scene.quad.triangles, both);
    if (scene.grown) {
        for (Vertex3& corner : scene.beside.corners)
            corner.x = corner.x < 0.0f ? 3.0f : 5.0f;
        const ColorRef blue{{&scene.besideColour, &scene.besideColour, &scene.besideColour}};
        const std::array<ColorRef, 2> bothBlue{blue, blue};
        renderer.DrawColoredTriangles(scene.beside.triangles, bothBlue);
    }
    renderer.PopMatrix();
}

// The quad in white, then multiplying what follows, which is grey.
void OverWhiteMultiplying(GlRenderer& renderer, RepeatScene& scene)
{
    scene.colour = {1, 1, 1};
    DrawPlaced(renderer, scene);
    scene.colour = {0.5f, 0.5f, 0.5f};
    renderer.SetBlendMode(Renderer::BlendMultiply);
}

void Nothing(GlRenderer&, RepeatScene&)
{
}

struct RepeatCase {
    const char* name;
    void (*before)(GlRenderer&, RepeatScene&);
    void (*between)(GlRenderer&, RepeatScene&);
    void (*after)(GlRenderer&, RepeatScene&);
    float x;
    Rgb expected;
};

TEST_F(GlRendererTest, ARepeatedDrawShowsWhereverDrawingItAgainWould)
{
    // Grey multiplied twice over white: a quarter.
    constexpr Rgb Quarter{64, 64, 64};
    const RepeatCase cases[] = {
        {"repeated as it is", Nothing, Nothing, Nothing, 0.0f, Red},
        {"after a clear", Nothing, [](GlRenderer& r, RepeatScene&) { r.Clear(true, true); }, Nothing, 0.0f, Red},
        {"posed anew in the same arrays", Nothing,
         [](GlRenderer&, RepeatScene& s) {
             for (Vertex3& corner : s.quad.corners)
                 corner.x += 3.5f;
         },
         Nothing, 3.5f, Red},
        {"lit anew in the same buffer", Nothing,
         [](GlRenderer&, RepeatScene& s) {
             s.colour = {0, 0, 1};
         },
         Nothing, 0.0f, Blue},
        {"placed elsewhere", Nothing, [](GlRenderer&, RepeatScene& s) { s.shift = 3.5f; }, Nothing, 3.5f, Red},
        // The first triangle and two corners of the second as before, then the last corner far left.
        {"posed anew after its first corners", Nothing,
         [](GlRenderer&, RepeatScene& s) { s.quad.corners[3].x = -9.0f; }, Nothing, -4.0f, Red},
        {"grown beyond the last", Nothing, [](GlRenderer&, RepeatScene& s) { s.grown = true; }, Nothing, 4.0f, Blue},
        {"blended", OverWhiteMultiplying, Nothing, Nothing, 0.0f, Quarter},
        // Compiled while opaque, the list is played back multiplying.
        {"compiled into a display list",
         [](GlRenderer& r, RepeatScene& s) {
             s.colour = {0.5f, 0.5f, 0.5f};
             s.list = r.BeginDisplayList();
         },
         Nothing,
         [](GlRenderer& r, RepeatScene& s) {
             r.EndDisplayList();
             OverWhiteMultiplying(r, s);
             r.CallDisplayList(s.list);
             r.DeleteDisplayList(s.list);
         },
         0.0f, Quarter},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Begin3D();
        RepeatScene scene;
        c.before(*renderer, scene);
        DrawPlaced(*renderer, scene);
        c.between(*renderer, scene);
        DrawPlaced(*renderer, scene);
        c.after(*renderer, scene);
        EXPECT_TRUE(Near(At(ScreenX(c.x), ScreenY(0.0f)), c.expected));
        renderer->SetBlendMode(Renderer::BlendOpaque);
    }
}

TEST_F(GlRendererTest, DisplayListReplaysWhatItRecorded)
{
    const Quad quad(20.0f);
    Begin3D();
    const std::int32_t list = renderer->BeginDisplayList();
    ASSERT_NE(list, 0);
    renderer->SetColor({0, 0, 1});
    renderer->DrawTriangles(quad.triangles);
    renderer->EndDisplayList();
    renderer->EndDisplayList();
    EXPECT_TRUE(Near(At(32, 24), Black));
    renderer->CallDisplayList(list);
    renderer->CallDisplayList(0);
    EXPECT_TRUE(Near(At(32, 24), Blue));
    renderer->DeleteDisplayList(list);
}

TEST_F(GlRendererTest, BlendModesReturnTheFormerModeAndMultiply)
{
    const Quad quad(20.0f);
    Begin3D();
    renderer->SetColor({1, 0.5f, 0});
    renderer->DrawTriangles(quad.triangles);
    EXPECT_EQ(renderer->SetBlendMode(2), 0);
    renderer->SetColor({0.5f, 1, 1});
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(32, 24), {128, 128, 0}));

    EXPECT_EQ(renderer->SetBlendMode(1), 2);
    EXPECT_EQ(renderer->SetBlendMode(1), 1);
    EXPECT_EQ(renderer->SetBlendMode(0), 1);
    renderer->SetColor({0, 1, 0});
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(32, 24), Green));
}

TEST_F(GlRendererTest, ObjectFrameThroughMultMatrixAndTheStack)
{
    // A quad made at the origin of an object's frame placed 10 units ahead and 3 to the right is
    // drawn after MultMatrix with the inverse of that placement: the renderer inverts it back.
    const Quad quad(1.0f, 0.0f);
    Begin3D();
    Matrix34 toObject;
    toObject.SetTranslation(-3.0f, 0.0f, 10.0f);
    renderer->PushMatrix();
    renderer->MultMatrix(toObject);
    renderer->SetColor({1, 0, 0});
    renderer->DrawTriangles(quad.triangles);
    renderer->PopMatrix();
    renderer->SetColor({0, 1, 0});
    renderer->DrawTriangles(Quad(1.0f).triangles);
    EXPECT_TRUE(Near(At(ScreenX(3), ScreenY(0)), Red));
    EXPECT_TRUE(Near(At(32, 24), Green));
    EXPECT_EQ(renderer->StackTop(), 0);
}

TEST_F(GlRendererTest, ViewWindowLimitsDrawingToItsPart)
{
    const Quad quad(20.0f);
    Begin3D();
    renderer->SetViewWindow(BBox2({-1, -1}, {0, 0}));
    renderer->SetColor({1, 0, 0});
    renderer->DrawTriangles(quad.triangles);
    EXPECT_TRUE(Near(At(10, 10), Red));
    EXPECT_TRUE(Near(At(50, 40), Black));
}

TEST_F(GlRendererTest, SoftwareTransformDrawsClipSpaceCornersAfterTheOverlay)
{
    app.prefs.graphics.softwareXForm = true;
    Make();
    ASSERT_TRUE(renderer->UsesSoftwareTransform());
    // The previous frame ended in 2-D; the next one must not push clip-space corners through it.
    renderer->Begin2D();
    Begin3D();
    const std::array<Vertex4, 3> corners{{{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}}};
    const Vertex3 green{0, 1, 0};
    const Triangle4Ref triangle{{&corners[0], &corners[1], &corners[2]}};
    const ColorRef colors{{&green, &green, &green}};
    renderer->DrawColoredTriangle4(triangle, colors, 0);
    EXPECT_TRUE(Near(At(32, 20), Green));
    // The polygon forms: a fan of four corners, and nothing for two.
    const std::array<Vertex4, 4> square{{{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}}};
    const std::array<Vertex3, 4> blue{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    renderer->Clear(true, true);
    renderer->DrawColoredPolygon4(std::span(square).first(2), blue);
    EXPECT_TRUE(Near(At(2, 45), Black));
    renderer->DrawColoredPolygon4(square, blue);
    EXPECT_TRUE(Near(At(2, 45), Blue));
}

TEST_F(GlRendererTest, DepthOnlyFormsHideWhatIsBehindAndTwoCornersDrawNothing)
{
    app.prefs.graphics.softwareXForm = true;
    Make();
    Begin3D();
    const std::array<Vertex4, 4> near{{{-1, -1, -0.5f, 1}, {1, -1, -0.5f, 1}, {1, 1, -0.5f, 1}, {-1, 1, -0.5f, 1}}};
    const std::array<Vertex4, 4> far{{{-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, 1, 0.5f, 1}}};
    const std::array<Vertex3, 4> red{{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
    renderer->DrawPolygon4DepthOnly(std::span(near).first(2));
    renderer->DrawColoredPolygon4(far, red);
    EXPECT_TRUE(Near(At(32, 24), Red));

    renderer->Clear(true, true);
    renderer->DrawPolygon4DepthOnly(near);
    EXPECT_TRUE(Near(At(32, 24), Black));
    renderer->DrawColoredPolygon4(far, red);
    EXPECT_TRUE(Near(At(32, 24), Black));
}

TEST_F(GlRendererTest, ZeroHeightResizeIsHeightOne)
{
    renderer->Resize(64, 0);
    EXPECT_EQ(renderer->GetWindowSize().x, 64.0f);
    EXPECT_EQ(renderer->GetWindowSize().y, 1.0f);
    EXPECT_FLOAT_EQ(renderer->GetViewBox().max.y, 1.0f / 64.0f);
    EXPECT_EQ(renderer->GetPixelBox().max.y, 1.0f);
}

TEST_F(GlRendererTest, NinthPushKeepsTheEighthEntry)
{
    for (int i = 0; i < 9; ++i) {
        renderer->PushMatrix();
    }
    EXPECT_EQ(renderer->StackTop(), 7);
    for (int i = 0; i < 9; ++i) {
        renderer->PopMatrix();
    }
    EXPECT_EQ(renderer->StackTop(), 0);
}

TEST_F(GlRendererTest, NinthLightIsRefusedAndBadIndicesIgnored)
{
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(renderer->AddLight(i == 0 ? Renderer::DirectionalLight : Renderer::PointLight), i);
    }
    EXPECT_EQ(renderer->AddLight(Renderer::SpotLight), -1);
    EXPECT_EQ(renderer->LightCount(), 8);
    for (int index : {-1, 8}) {
        renderer->SetLightPosition(index, {1, 2, 3});
        renderer->SetLightDirection(index, {0, 0, 1});
        renderer->SetLightColor(index, {1, 1, 1});
        renderer->SetLightRange(index, {0, 10});
        renderer->SetSpotCutoff(index, 10, 40);
    }
}

TEST_F(GlRendererTest, BindingTheBoundTextureMakesNoLibraryCall)
{
    Image image(1, 1, 32);
    const std::int32_t handle = renderer->CreateTexture(image, false);
    const std::int64_t before = renderer->TextureBindCalls();
    renderer->BindTexture(handle);
    renderer->BindTexture(handle);
    EXPECT_EQ(renderer->TextureBindCalls(), before + 1);
    EXPECT_EQ(renderer->BoundTexture(), handle);
    renderer->BindTexture(-5);
    renderer->BindTexture(-5);
    EXPECT_EQ(renderer->TextureBindCalls(), before + 2);
    EXPECT_EQ(renderer->BoundTexture(), -5);
}

TEST_F(GlRendererTest, ReadPixelsOfNothingIsTheWholeViewportTopRowFirst)
{
    renderer->Clear(true, true);
    renderer->Begin2D();
    const std::array<Vertex2, 4> bottom{{{0, 0}, {1, 0}, {1, 0.25f}, {0, 0.25f}}};
    renderer->Draw2DPolygon(bottom, Color4(1, 0, 0, 1), {0, 0});
    const std::unique_ptr<Image> shot = renderer->ReadPixels(0, 0, 0, 0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->Width(), Width);
    EXPECT_EQ(shot->Height(), Height);
    EXPECT_EQ(shot->Bits(), 32);
    EXPECT_EQ(shot->Row(Height - 1)[0], 255);
    EXPECT_EQ(shot->Row(0)[0], 0);
    EXPECT_EQ(renderer->ReadPixels(0, 0, -1, 5), nullptr);
}

TEST_F(GlRendererTest, PaletteOperationsHaveNothingToDo)
{
    EXPECT_EQ(renderer->RealizePalette(), 0);
    EXPECT_EQ(renderer->PaletteChanged(), 0);
    EXPECT_EQ(renderer->GetTextureStageCount(), 1);
}

TEST_F(GlRendererTest, PixelFormatFollowsThePreferences)
{
    EXPECT_EQ(GlRenderer::PixelFormatFor(app.prefs.graphics).colorBits, 16);
    EXPECT_EQ(GlRenderer::PixelFormatFor(app.prefs.graphics).depthBits, 16);
    app.prefs.graphics.bpp24 = true;
    app.prefs.graphics.bz32 = true;
    EXPECT_EQ(GlRenderer::PixelFormatFor(app.prefs.graphics).colorBits, 24);
    EXPECT_EQ(GlRenderer::PixelFormatFor(app.prefs.graphics).depthBits, 32);
    Make();
    EXPECT_TRUE(window->GotRequestedFormat());
    EXPECT_GE(renderer->ColorDepth(), 24);
}

TEST_F(GlRendererTest, UnavailablePixelFormatFallsBackToOneThatWorks)
{
    renderer.reset();
    window.reset();
    WindowSpec spec;
    spec.width = Width;
    spec.height = Height;
    spec.pixelFormat.depthBits = 256;
    window = std::make_unique<SdlWindow>(spec);
    EXPECT_FALSE(window->GotRequestedFormat());
    ASSERT_TRUE(window->HasGlFormat());
    renderer = std::make_unique<GlRenderer>(*window, app);
    renderer->Resize(Width, Height);
    renderer->Clear(true, true);
    renderer->Begin2D();
    const std::array<Vertex2, 4> whole{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    renderer->Draw2DPolygon(whole, Color4(0, 0, 1, 1), {0, 0});
    EXPECT_TRUE(Near(At(32, 24), Blue));
}

} // namespace

// Drawn, then a capture asked for: the frame is read as presented, before it is shown, at the
// size of the pixel box, rows from the top.
TEST_F(GlRendererTest, ACaptureGetsTheNextFrameAsItIsPresented)
{
    std::unique_ptr<Image> captured;
    int captures = 0;
    renderer->Clear(true, true);
    renderer->Begin2D();
    const std::array<Vertex2, 4> top{{{0, 0.5f}, {1, 0.5f}, {1, 1}, {0, 1}}};
    renderer->Draw2DPolygon(top, Color4(0, 1, 0, 1), {0, 0});
    renderer->CaptureNextFrame([&](std::unique_ptr<Image> frame) {
        ++captures;
        captured = std::move(frame);
    });
    const std::int64_t before = renderer->PresentedFrames();
    renderer->Present();
    EXPECT_EQ(renderer->PresentedFrames(), before + 1);
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->Width(), Width);
    EXPECT_EQ(captured->Height(), Height);
    const auto at = [&](int x, int y) {
        const std::uint32_t p = captured->Pixels().GetPixel(x, y);
        return Rgb{static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p >> 16 & 0xFF)};
    };
    EXPECT_TRUE(Near(at(5, 5), Green));
    EXPECT_TRUE(Near(at(5, Height - 5), Black));
    // Once only.
    renderer->Present();
    EXPECT_EQ(captures, 1);
}

namespace {

// What a display draws over its 3-D view each frame: marks, a bar, a textured bar, a text, points
// and a frame, in the order and state the HUD draws them.
struct DisplayRun {
    float bar = 0.5f;
    std::vector<std::uint8_t> text = std::vector<std::uint8_t>(4 * 7, 0x5A);
    std::int32_t texture = 0;
    float alpha = 1.0f;
};

void DrawDisplay(Renderer& r, const DisplayRun& run)
{
    const std::array<Vertex2, 4> cross{{{0.4f, 0.5f}, {0.6f, 0.5f}, {0.5f, 0.4f}, {0.5f, 0.6f}}};
    r.Draw2DLines(cross, Color4(0, 1, 0, run.alpha), {0, 0});
    const std::array<Vertex2, 4> bar{
        {{0.1f, 0.1f}, {0.1f + 0.4f * run.bar, 0.1f}, {0.1f + 0.4f * run.bar, 0.2f}, {0.1f, 0.2f}}};
    r.Draw2DPolygon(bar, Color4(1, 0, 0, 1), {0, 0});
    r.BindTexture(run.texture);
    const std::array<Vertex2, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    r.Draw2DTexturedPolygon(bar, uv, Color4(0.5f, 1, 1, 1), {0, 0.15f});
    r.BindTexture(0);
    r.DrawBitmap(30, 30, 25, 7, Color4(1, 1, 1, 1), run.text);
    const std::array<Vertex2, 2> marks{{{0.2f, 0.8f}, {0.8f, 0.8f}}};
    r.Draw2DPoints(marks, Color4(1, 1, 0, 1), {0, 0});
    const std::array<Vertex2, 5> frame{{{0.05f, 0.05f}, {0.55f, 0.05f}, {0.55f, 0.4f}, {0.05f, 0.4f}, {0.05f, 0.05f}}};
    r.Draw2DLineStrip(frame, Color4(0.6f, 0.6f, 0.6f, 1), {0, 0});
}

// A frame of play: a 3-D view in a colour of its own, the display over it; its bytes, read before
// it is presented. Listed, the display goes through a display list: every draw as it comes.
std::vector<std::uint8_t> PlayFrame(GlRenderer& r, const Vertex3& view, const DisplayRun& run, bool listed)
{
    r.SetCameraMatrix(Matrix34());
    r.Clear(true, true);
    r.BindTexture(0);
    const Quad quad(20.0f);
    r.SetColor(view);
    r.DrawTriangles(quad.triangles);
    r.Begin2D();
    r.SetBlendMode(Renderer::BlendAlpha);
    r.BindTexture(0);
    if (listed) {
        const std::int32_t list = r.BeginDisplayList();
        DrawDisplay(r, run);
        r.EndDisplayList();
        r.CallDisplayList(list);
        r.DeleteDisplayList(list);
    } else {
        DrawDisplay(r, run);
    }
    r.Begin2D();
    std::vector<std::uint8_t> frame = Frame(r);
    r.Present();
    return frame;
}

// An opaque 2 x 2 texture of four colours.
std::int32_t FourColours(Renderer& r)
{
    Image image(2, 2, 32);
    image.Pixels().SetPixel(0, 0, 0xFFFF0000u);
    image.Pixels().SetPixel(1, 0, 0xFF00FF00u);
    image.Pixels().SetPixel(0, 1, 0xFF0000FFu);
    image.Pixels().SetPixel(1, 1, 0xFFFFFFFFu);
    return r.CreateTexture(image, false);
}

// A display that stood still over three frames of the view, so that it shows from its layer.
DisplayRun StandingDisplay(GlRenderer& r, const Vertex3& view)
{
    DisplayRun run;
    run.texture = FourColours(r);
    for (int i = 0; i < 3; ++i)
        PlayFrame(r, view, run, false);
    return run;
}

} // namespace

TEST_F(GlRendererTest, ADisplayThatStandsStillIsShownFromItsLayerWithTheSamePixels)
{
    DisplayRun run;
    run.texture = FourColours(*renderer);
    // The view changes every frame; the display over it does not.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Vertex3 view(0.1f * static_cast<float>(i), 0.3f, 1.0f - 0.1f * static_cast<float>(i));
        const std::vector<std::uint8_t> listed = PlayFrame(*renderer, view, run, true);
        EXPECT_TRUE(PlayFrame(*renderer, view, run, false) == listed);
    }
    EXPECT_EQ(renderer->OverlayLayerBuilds(), 1);
    EXPECT_GE(renderer->OverlayLayerShows(), 3);
}

TEST_F(GlRendererTest, ATextShownFromALayerShowsEveryPixelItsSetBitsReach)
{
    // A display's text (25 x 7, rows of 4 bytes from the bottom) whose set bits reach each edge of
    // the bitmap, or none: once the display stands still, its layer gives the pixels of every draw
    // as it comes.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> set;
    };
    std::vector<std::pair<int, int>> topRow;
    std::vector<std::pair<int, int>> rightColumn;
    for (int x = 0; x < 25; ++x)
        topRow.emplace_back(x, 6);
    for (int y = 0; y < 7; ++y)
        rightColumn.emplace_back(24, y);
    const Case cases[] = {
        {"the four corners", {{0, 0}, {24, 0}, {0, 6}, {24, 6}}},
        {"the top row", topRow},
        {"the right column", rightColumn},
        {"one pixel inside", {{12, 3}}},
        {"none", {}},
    };
    const std::int32_t texture = FourColours(*renderer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayRun run;
        run.texture = texture;
        std::fill(run.text.begin(), run.text.end(), 0);
        for (const auto& [x, y] : c.set)
            run.text[static_cast<std::size_t>(y * 4 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        const std::int64_t shows = renderer->OverlayLayerShows();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const Vertex3 view(0.2f * static_cast<float>(i), 0.3f, 0.9f);
            const std::vector<std::uint8_t> listed = PlayFrame(*renderer, view, run, true);
            EXPECT_TRUE(PlayFrame(*renderer, view, run, false) == listed);
        }
        EXPECT_GT(renderer->OverlayLayerShows(), shows);
    }
}

TEST_F(GlRendererTest, AChangedDisplayShowsInTheNextFrame)
{
    const Vertex3 view(0.2f, 0.3f, 0.4f);
    DisplayRun run = StandingDisplay(*renderer, view);
    ASSERT_GE(renderer->OverlayLayerShows(), 1);

    struct Change {
        const char* name;
        void (*apply)(DisplayRun&);
    };
    const Change changes[] = {
        {"a shorter bar", [](DisplayRun& r) { r.bar = 0.25f; }},
        {"a new message line", [](DisplayRun& r) { std::fill(r.text.begin(), r.text.end(), 0xC3); }},
        {"another texture", [](DisplayRun& r) { r.texture = 0; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::vector<std::uint8_t> before = PlayFrame(*renderer, view, run, false);
        change.apply(run);
        const std::vector<std::uint8_t> listed = PlayFrame(*renderer, view, run, true);
        EXPECT_TRUE(listed != before);
        EXPECT_TRUE(PlayFrame(*renderer, view, run, false) == listed);
        // And once it stands still again, from its new layer.
        const std::int64_t shows = renderer->OverlayLayerShows();
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(PlayFrame(*renderer, view, run, false) == listed);
        EXPECT_GT(renderer->OverlayLayerShows(), shows);
    }
}

TEST_F(GlRendererTest, AResizeDropsTheDisplaysLayer)
{
    const Vertex3 view(0.2f, 0.3f, 0.4f);
    DisplayRun run = StandingDisplay(*renderer, view);
    const std::int64_t builds = renderer->OverlayLayerBuilds();
    ASSERT_EQ(builds, 1);

    renderer->Resize(Width, Height);
    const std::int64_t shows = renderer->OverlayLayerShows();
    const std::vector<std::uint8_t> listed = PlayFrame(*renderer, view, run, true);
    EXPECT_TRUE(PlayFrame(*renderer, view, run, false) == listed);
    // Drawn again as it comes, then into a new layer.
    EXPECT_EQ(renderer->OverlayLayerShows(), shows);
    EXPECT_TRUE(PlayFrame(*renderer, view, run, false) == listed);
    EXPECT_EQ(renderer->OverlayLayerBuilds(), builds + 1);
}

TEST_F(GlRendererTest, ADisplayWithSeeThroughColoursOrTexturesIsNeverShownFromALayer)
{
    Image image(1, 1, 32);
    image.Pixels().SetPixel(0, 0, 0x80FF0000u);
    const std::int32_t seeThrough = renderer->CreateTexture(image, false);
    DisplayRun faint;
    faint.texture = FourColours(*renderer);
    faint.alpha = 0.5f;
    DisplayRun clearTexels;
    clearTexels.texture = seeThrough;
    for (const DisplayRun* run : {&faint, &clearTexels}) {
        const Vertex3 view(0.2f, 0.3f, 0.4f);
        const std::vector<std::uint8_t> listed = PlayFrame(*renderer, view, *run, true);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(PlayFrame(*renderer, view, *run, false) == listed);
    }
    EXPECT_EQ(renderer->OverlayLayerShows(), 0);
}

// The library draws each frame after Present has returned, but the game never gets more than two
// frames ahead of it: when Present returns, every frame before the last two has been drawn. Each
// frame here is heavy to draw (quads filling a 640 x 480 window, each nearer than the last) and light
// to send, so that without the limit the frames sent would run well ahead of the drawing.
TEST_F(GlRendererTest, PresentReturnsWhenNoMoreThanTheLastTwoFramesAreLeftToDraw)
{
    const auto fenceSync = reinterpret_cast<PFNGLFENCESYNCPROC>(SDL_GL_GetProcAddress("glFenceSync"));
    const auto getSynciv = reinterpret_cast<PFNGLGETSYNCIVPROC>(SDL_GL_GetProcAddress("glGetSynciv"));
    const auto deleteSync = reinterpret_cast<PFNGLDELETESYNCPROC>(SDL_GL_GetProcAddress("glDeleteSync"));
    ASSERT_TRUE(fenceSync && getSynciv && deleteSync);
    Make(640, 480);
    std::vector<std::unique_ptr<Quad>> quads;
    for (int i = 0; i < 40; ++i)
        quads.push_back(std::make_unique<Quad>(20.0f, -20.0f + 0.2f * static_cast<float>(i)));
    const auto drawn = [&](GLsync fence) {
        GLint status = 0;
        getSynciv(fence, GL_SYNC_STATUS, 1, nullptr, &status);
        return status == GL_SIGNALED;
    };
    // A fence after each frame, signalled once the library has drawn that frame.
    std::vector<GLsync> afterFrame;
    for (std::size_t frame = 0; frame < 8; ++frame) {
        Begin3D();
        for (const auto& quad : quads) {
            renderer->SetColor({0.5f, 0.25f, static_cast<float>(frame) / 8.0f});
            renderer->DrawTriangles(quad->triangles);
        }
        renderer->Present();
        // The frame just presented and the one before it may still be drawing.
        for (std::size_t earlier = 0; earlier + 1 < frame; ++earlier) {
            SCOPED_TRACE(testing::Message() << "frame " << earlier << " after frame " << frame << " was presented");
            EXPECT_TRUE(drawn(afterFrame[earlier]));
        }
        afterFrame.push_back(fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    }
    for (GLsync fence : afterFrame)
        deleteSync(fence);
}
