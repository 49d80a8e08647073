/*
 * Checks the software rasteriser by drawing small scenes into memory and comparing pixels, depth
 * values or a picture of '#' and '.' with results worked out beforehand. RasterTest owns the
 * colour and depth buffers and points its Rasteriser at them. Make rebuilds both and resets the
 * state, so a test calls it first, then changes State(), draws and reads back. Buffers keep their
 * content from draw to draw, so tests with several cases clear them in between where old pixels
 * would matter. RasterSamplerTest adds a four-texel texture, while the format tests call the pack
 * and unpack functions without a fixture.
 */
#include "platform/dx6/Rasteriser.h"

#include "platform/dx6/RasterFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The meaning of w depends on the space the vertex is drawn in: the clip w for
// RasterVertexSpace::Clip, but 1/w for Screen. Tests therefore also use this helper for screen
// vertices that need a 1/w other than 1.
RasterVertex Clip(float x, float y, float z, float w, std::uint32_t diffuse = 0xFFFFFFFFu)
{
    RasterVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    v.diffuse = diffuse;
    return v;
}

// A vertex given in surface pixels with 1/w = 1.
RasterVertex Screen(float x, float y, std::uint32_t diffuse = 0xFFFFFFFFu, float z = 0.0f)
{
    return Clip(x, y, z, 1.0f, diffuse);
}

// Takes the vertex by value and returns the changed copy, so calls can be nested to fill both
// coordinate sets. The second coordinate is called t because v is the vertex itself.
RasterVertex WithUv(RasterVertex v, float u, float t, int set = 0)
{
    v.u[static_cast<std::size_t>(set)] = u;
    v.v[static_cast<std::size_t>(set)] = t;
    return v;
}

// A target and depth buffer of a chosen size and format, drawn without texturing, culling or
// depth until a test asks for them.
class RasterTest : public ::testing::Test {
protected:
    void SetUp() override { Make(8, 8, RasterFormat::Xrgb8888); }

    // Call this before touching State(), since it puts the state back to its defaults. It may be
    // called again within a test, for instance once for each target format, and settings such as
    // blending are then off again.
    void Make(std::int32_t width, std::int32_t height, RasterFormat format)
    {
        width_ = width;
        height_ = height;
        format_ = format;
        const std::int32_t pitch = width * RasterBytesPerPixel(format);
        // Assigning may move the vectors' memory, so SetTarget and SetDepth below must run after
        // each change of size. The old pointers would otherwise stay in the rasteriser. Depth
        // starts at 0xFFFF, the far end of its range.
        pixels_.assign(static_cast<std::size_t>(pitch * height), 0);
        depth_.assign(static_cast<std::size_t>(width * height), 0xFFFF);
        raster_.State() = RasterState{};
        raster_.SetTarget({pixels_.data(), width, height, pitch, format});
        // The last value is the pitch in bytes, two for each 16-bit depth entry.
        raster_.SetDepth({depth_.data(), width, height, width * 2});
        RasterState& state = raster_.State();
        state.viewport = {0, 0, width, height, 0.0f, 1.0f};
        // With no culling and stage 0 disabled, a triangle of either winding is drawn in its plain
        // diffuse colour, so tests of coverage need neither a texture nor a given vertex order.
        state.cull = RasterCull::None;
        state.stages[0].colourOp = RasterStageOp::Disable;
    }

    RasterState& State() { return raster_.State(); }

    // Returns the raw value in the target's own format, not widened, so expected values differ
    // from format to format. In 16-bit targets the upper half of the result is 0.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const
    {
        const int bytes = RasterBytesPerPixel(format_);
        std::uint32_t value = 0;
        std::memcpy(&value, pixels_.data() + (y * width_ + x) * bytes, static_cast<std::size_t>(bytes));
        return value;
    }

    // Expects a pixel already packed for the target; use RasterPack for a colour. The depth buffer
    // is left alone, so tests that use depth also need a Clear between cases.
    void Fill(std::uint32_t pixel)
    {
        for (std::int32_t i = 0; i < width_ * height_; ++i) {
            const int bytes = RasterBytesPerPixel(format_);
            std::memcpy(pixels_.data() + i * bytes, &pixel, static_cast<std::size_t>(bytes));
        }
    }

    std::uint16_t DepthAt(std::int32_t x, std::int32_t y) const
    {
        return depth_[static_cast<std::size_t>(y * width_ + x)];
    }

    // The target as rows of '#' (pixel not zero) and '.' (zero).
    std::string Picture() const
    {
        // Only the raw value decides, so a pixel drawn in black on an Xrgb8888 target looks the
        // same as one never drawn. Tests that compare pictures draw in other colours.
        std::string out;
        for (std::int32_t y = 0; y < height_; ++y) {
            for (std::int32_t x = 0; x < width_; ++x) {
                out += Pixel(x, y) != 0 ? '#' : '.';
            }
            out += '\n';
        }
        return out;
    }

    // Additive blending of a colour of 1: each pixel counts the primitives that covered it.
    void CountCoverage()
    {
        // Source and target are added, each times 1. With a diffuse of 1, a pixel left out reads
        // 0, one covered once reads 1 and one covered twice reads 2. Brighter colours would
        // saturate and hide a second covering.
        State().blendEnable = true;
        State().srcBlend = RasterBlend::One;
        State().destBlend = RasterBlend::One;
    }

    void Draw(RasterPrimitive primitive, std::vector<RasterVertex> vertices,
              RasterVertexSpace space = RasterVertexSpace::Screen)
    {
        raster_.Draw(primitive, space, vertices);
    }

    // Two screen triangles covering the pixel whose centre is (x + 0.5, y + 0.5) and more.
    void Quad(float x0, float y0, float x1, float y1, std::uint32_t diffuse = 0xFFFFFFFFu, float z = 0.0f)
    {
        // In strip order the corners are top left, top right, bottom left and bottom right, so the
        // two triangles share the diagonal from top right to bottom left.
        Draw(RasterPrimitive::TriangleStrip,
             {Screen(x0, y0, diffuse, z), Screen(x1, y0, diffuse, z), Screen(x0, y1, diffuse, z),
              Screen(x1, y1, diffuse, z)});
    }

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    RasterFormat format_ = RasterFormat::Xrgb8888;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint16_t> depth_;
    Rasteriser raster_;
};

TEST(RasterFormatTest, PacksAndWidensEachFormat)
{
    struct Case {
        RasterFormat format;
        std::uint32_t argb;
        std::uint32_t packed;
        std::uint32_t widened;
    };
    // RasterPack cuts low bits and RasterUnpack repeats the high ones. In Rgb565, red 200 becomes
    // 200 / 8 = 25, and widens to 25 * 8 + 25 / 4 = 206, or 0xCE. The single alpha bit of Argb1555
    // is set from 0x80 upwards, as the pair with 0x80 and 0x7F shows.
    const Case cases[] = {
        {RasterFormat::Rgb565, 0x80C86432u, 0xCB26u, 0xFFCE6531u},
        {RasterFormat::Xrgb1555, 0x80C86432u, 0x6586u, 0xFFCE6331u},
        {RasterFormat::Argb1555, 0x80C86432u, 0xE586u, 0xFFCE6331u},
        {RasterFormat::Argb1555, 0x7FC86432u, 0x6586u, 0x00CE6331u},
        {RasterFormat::Argb4444, 0x80C86432u, 0x8C63u, 0x88CC6633u},
        {RasterFormat::Xrgb8888, 0x80C86432u, 0x00C86432u, 0xFFC86432u},
        {RasterFormat::Argb8888, 0x80C86432u, 0x80C86432u, 0x80C86432u},
        {RasterFormat::Rgb565, 0xFFFFFFFFu, 0xFFFFu, 0xFFFFFFFFu},
        {RasterFormat::Argb4444, 0x00000000u, 0x0000u, 0x00000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        EXPECT_EQ(RasterPack(c.format, c.argb), c.packed);
        // Widening starts from the packed value and not from argb, so the lost bits stay lost.
        // Formats that store no alpha widen to an alpha of 0xFF.
        EXPECT_EQ(RasterUnpack(c.format, c.packed), c.widened);
    }
    EXPECT_EQ(RasterBytesPerPixel(RasterFormat::Rgb565), 2);
    EXPECT_EQ(RasterBytesPerPixel(RasterFormat::Argb4444), 2);
    EXPECT_EQ(RasterBytesPerPixel(RasterFormat::Xrgb8888), 4);
}

TEST(RasterFormatTest, TextureLookUpTablesWidenEverySixteenBitValue)
{
    // Textures read 16-bit texels a byte at a time from tables; each value must widen as Unpack does.
    const auto mismatches = [](auto unpack, auto byTable) {
        int count = 0;
        // The counter is wider than the 16-bit values it runs through. A 16-bit counter would wrap
        // from 0xFFFF to 0 and the loop would not end.
        for (std::uint32_t pixel = 0; pixel < 0x10000; ++pixel) {
            count += unpack(pixel) != byTable(pixel) ? 1 : 0;
        }
        return count;
    };
    using raster::Unpack;
    using raster::UnpackByTable;
    using F = RasterFormat;
    EXPECT_EQ(mismatches(Unpack<F::Rgb565>, UnpackByTable<F::Rgb565>), 0);
    EXPECT_EQ(mismatches(Unpack<F::Xrgb1555>, UnpackByTable<F::Xrgb1555>), 0);
    EXPECT_EQ(mismatches(Unpack<F::Argb1555>, UnpackByTable<F::Argb1555>), 0);
    EXPECT_EQ(mismatches(Unpack<F::Argb4444>, UnpackByTable<F::Argb4444>), 0);
}

TEST_F(RasterTest, CentresOnTopAndLeftEdgesBelongToTheTriangle)
{
    // The top edge (y = 0.5) and the left edge (x = 0.5) run through pixel centres and take them;
    // the long edge (x + y = 5) runs through centres and leaves them. Both windings alike.
    const std::string expected = "####....\n"
                                 "###.....\n"
                                 "##......\n"
                                 "#.......\n"
                                 "........\n"
                                 "........\n"
                                 "........\n"
                                 "........\n";
    // In row 0 the centres at x 0.5 to 3.5 are taken, while the one at 4.5 sits on the long edge
    // and is left. Each row below has one fewer, making ten pixels in all.
    Draw(RasterPrimitive::TriangleList, {Screen(0.5f, 0.5f), Screen(4.5f, 0.5f), Screen(0.5f, 4.5f)});
    EXPECT_EQ(Picture(), expected);
    Fill(0);
    Draw(RasterPrimitive::TriangleList, {Screen(0.5f, 0.5f), Screen(0.5f, 4.5f), Screen(4.5f, 0.5f)});
    EXPECT_EQ(Picture(), expected);
    // Turned round: now the long edge is top-left and the straight ones are bottom and right.
    Fill(0);
    // This triangle is the other half of the same 4 x 4 square. It takes the six pixels that the
    // first one left, including the centres on the shared long edge, so the two tile the square
    // without a gap or an overlap.
    Draw(RasterPrimitive::TriangleList, {Screen(4.5f, 4.5f), Screen(0.5f, 4.5f), Screen(4.5f, 0.5f)});
    EXPECT_EQ(Picture(),
              "........\n"
              "...#....\n"
              "..##....\n"
              ".###....\n"
              "........\n"
              "........\n"
              "........\n"
              "........\n");
}

TEST_F(RasterTest, AMeshCoversEachPixelExactlyOnce)
{
    // A 4 x 4 grid of cells over and beyond a 16 x 16 target, inner points on pixel centres,
    // corners and in between, cells cut along alternating diagonals in alternating windings.
    Make(16, 16, RasterFormat::Xrgb8888);
    CountCoverage();
    // Neighbouring cells read their shared corners from the same entries, so their edges match to
    // the last bit. A gap or a double covering must then come from the rasteriser's edge rule, not
    // from the mesh.
    const float xs[5][5] = {{-3.0f, 4.5f, 8.0f, 11.25f, 19.0f},
                            {-3.0f, 3.5f, 8.5f, 12.0f, 19.0f},
                            {-3.0f, 4.0f, 7.5f, 12.5f, 19.0f},
                            {-3.0f, 5.5f, 8.25f, 11.5f, 19.0f},
                            {-3.0f, 4.5f, 8.0f, 11.25f, 19.0f}};
    const float ys[5][5] = {{-2.0f, -2.0f, -2.0f, -2.0f, -2.0f},
                            {3.5f, 4.5f, 4.0f, 3.75f, 4.5f},
                            {8.5f, 8.0f, 7.5f, 8.5f, 8.0f},
                            {12.0f, 11.5f, 12.5f, 12.5f, 12.5f},
                            {18.0f, 18.0f, 18.0f, 18.0f, 18.0f}};
    std::vector<RasterVertex> mesh;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const RasterVertex a = Screen(xs[j][i], ys[j][i], 0x00000001u);
            const RasterVertex b = Screen(xs[j][i + 1], ys[j][i + 1], 0x00000001u);
            const RasterVertex c = Screen(xs[j + 1][i], ys[j + 1][i], 0x00000001u);
            const RasterVertex d = Screen(xs[j + 1][i + 1], ys[j + 1][i + 1], 0x00000001u);
            const bool flipWinding = (i + j) % 2 == 1;
            // Here a, b are the upper corners and c, d the lower ones. A cell whose i + j divides
            // by 3 is cut from b to c, the others from a to d. Both branches list two triangles
            // that share the cut and turn the same way.
            if ((i + j) % 3 == 0) {
                mesh.insert(mesh.end(),
                            flipWinding ? std::initializer_list<RasterVertex>{a, c, b, b, c, d}
                                        : std::initializer_list<RasterVertex>{a, b, c, b, d, c});
            } else {
                mesh.insert(mesh.end(),
                            flipWinding ? std::initializer_list<RasterVertex>{a, d, b, a, c, d}
                                        : std::initializer_list<RasterVertex>{a, b, d, a, d, c});
            }
        }
    }
    Draw(RasterPrimitive::TriangleList, mesh);
    for (std::int32_t y = 0; y < 16; ++y) {
        for (std::int32_t x = 0; x < 16; ++x) {
            // A 0 here would be a crack between triangles and a 2 an edge drawn by both of its
            // neighbours.
            ASSERT_EQ(Pixel(x, y), 1u) << x << ", " << y;
        }
    }
}

TEST_F(RasterTest, StripsAndFansKeepTheirWindingAndCoverOnce)
{
    CountCoverage();
    // Taken in plain order, the strip's second triangle (5,1), (1,5), (5,5) turns the other way
    // from the first. It survives this culling only if the turn of each odd triangle in a strip is
    // reversed.
    State().cull = RasterCull::CounterClockwise;
    const std::string block = "........\n"
                              ".####...\n"
                              ".####...\n"
                              ".####...\n"
                              ".####...\n"
                              "........\n"
                              "........\n"
                              "........\n";
    // Clockwise on the screen, both triangles of each.
    Draw(RasterPrimitive::TriangleStrip, {Screen(1, 1, 1), Screen(5, 1, 1), Screen(1, 5, 1), Screen(5, 5, 1)});
    EXPECT_EQ(Picture(), block);
    // This centre at (4.5, 4.5) lies past the diagonal x + y = 6, so it belongs to the strip's
    // second triangle and shows that it was kept and drawn once.
    EXPECT_EQ(Pixel(4, 4), 1u);
    Fill(0);
    Draw(RasterPrimitive::TriangleFan, {Screen(1, 1, 1), Screen(5, 1, 1), Screen(5, 5, 1), Screen(1, 5, 1)});
    EXPECT_EQ(Picture(), block);
    // The fan's second triangle is (1,1), (5,5), (1,5), and this pixel near the bottom left corner
    // lies in it.
    EXPECT_EQ(Pixel(1, 4), 1u);
    // A list with a trailing incomplete triangle draws the whole ones only.
    Fill(0);
    Draw(RasterPrimitive::TriangleList,
         {Screen(1, 1, 1), Screen(5, 1, 1), Screen(1, 5, 1), Screen(5, 1, 1), Screen(5, 5, 1)});
    // Five vertices make one whole triangle and two left over. Pixel (1, 1) is in the whole one,
    // and (4, 4) would need the missing sixth vertex.
    EXPECT_EQ(Pixel(1, 1), 1u);
    EXPECT_EQ(Pixel(4, 4), 0u);
}

TEST_F(RasterTest, CullModesDropTheirWinding)
{
    struct Case {
        RasterCull cull;
        bool clockwiseDrawn;
        bool counterDrawn;
    };
    const Case cases[] = {
        {RasterCull::None, true, true},
        {RasterCull::Clockwise, false, true},
        {RasterCull::CounterClockwise, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cull));
        State().cull = c.cull;
        Fill(0);
        // On the screen, y down: right then down-left turns clockwise.
        Draw(RasterPrimitive::TriangleList, {Screen(0, 0), Screen(8, 0), Screen(0, 8)});
        // The cull mode names the winding that is dropped, so Clockwise leaves this triangle out
        // and CounterClockwise lets it through.
        EXPECT_EQ(Pixel(1, 1) != 0, c.clockwiseDrawn);
        Fill(0);
        Draw(RasterPrimitive::TriangleList, {Screen(0, 0), Screen(0, 8), Screen(8, 0)});
        EXPECT_EQ(Pixel(1, 1) != 0, c.counterDrawn);
        // Clip space has y up and the screen y down: the same picture, the same turn.
        Fill(0);
        Draw(RasterPrimitive::TriangleList, {Clip(-1, 1, 0, 1), Clip(1, 1, 0, 1), Clip(-1, -1, 0, 1)},
             RasterVertexSpace::Clip);
        // The three clip corners land on (0, 0), (8, 0) and (0, 8), the triangle drawn first. In
        // clip space with y up they also turn clockwise as seen, so the result must match the
        // first check.
        EXPECT_EQ(Pixel(1, 1) != 0, c.clockwiseDrawn);
    }
}

TEST_F(RasterTest, DepthFunctionsWritesAndBias)
{
    struct Case {
        RasterCompare func;
        float z;
        // The bias counts in steps of the 16-bit depth and pulls the surface nearer: 1 turns
        // 0x8000 into 0x7FFF, and 16 turns it into 0x7FF0. It stops at 0 instead of wrapping round
        // to the far end.
        std::uint32_t bias;
        bool zEnable;
        bool zWrite;
        bool drawn;
        // The depth left after the draw, which is z times 65535 rounded to the nearest: 0.5 gives
        // 32767.5 and so 0x8000, 0.75 gives 49151.25 and so 0xBFFF. A rejected pixel leaves 0x8000
        // in place.
        std::uint16_t stored;
    };
    // The buffer holds 0x8000 (z 0.5) before each draw.
    const Case cases[] = {
        {RasterCompare::Less, 0.5f, 0, true, true, false, 0x8000},
        {RasterCompare::LessEqual, 0.5f, 0, true, true, true, 0x8000},
        {RasterCompare::LessEqual, 0.25f, 0, true, true, true, 0x4000},
        {RasterCompare::Less, 0.5f, 1, true, true, true, 0x7FFF},
        {RasterCompare::Less, 0.5f, 16, true, true, true, 0x7FF0},
        {RasterCompare::LessEqual, 0.0f, 16, true, true, true, 0x0000},
        {RasterCompare::Equal, 0.5f, 0, true, true, true, 0x8000},
        {RasterCompare::NotEqual, 0.5f, 0, true, true, false, 0x8000},
        {RasterCompare::Greater, 0.75f, 0, true, true, true, 0xBFFF},
        {RasterCompare::GreaterEqual, 0.25f, 0, true, true, false, 0x8000},
        {RasterCompare::Never, 0.25f, 0, true, true, false, 0x8000},
        {RasterCompare::Always, 1.0f, 0, true, true, true, 0xFFFF},
        {RasterCompare::LessEqual, 0.25f, 0, true, false, true, 0x8000},
        {RasterCompare::Never, 0.25f, 0, false, true, true, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.func) << " z " << c.z << " bias " << c.bias);
        Fill(0);
        const RasterRect all{0, 0, 8, 8};
        // The flag names depth alone, so the colour given is not used and the Fill before it has
        // to reset the pixels.
        raster_.Clear({&all, 1}, RasterClearDepth, 0, 0.5f);
        State().zEnable = c.zEnable;
        State().zWrite = c.zWrite;
        State().zFunc = c.func;
        State().zBias = c.bias;
        Quad(0, 0, 8, 8, 0xFFFFFFFFu, c.z);
        EXPECT_EQ(Pixel(3, 3) != 0, c.drawn);
        // With zWrite off the pixel is drawn but the old depth stays. With zEnable off the pixel
        // is drawn even under Never, and depth is not written although zWrite is on.
        EXPECT_EQ(DepthAt(3, 3), c.stored);
    }
}

TEST_F(RasterTest, ViewportDepthRangeMapsClipDepth)
{
    // Clip z / w of 0.5 lands halfway through the viewport's range 0.5..1: 0.75.
    State().zEnable = true;
    State().zFunc = RasterCompare::Always;
    State().viewport.minZ = 0.5f;
    State().viewport.maxZ = 1.0f;
    // Dividing by w = 2 puts the corners at (2, 2), (10, 2) and (2, 10) on the 8 x 8 target, so
    // pixel (3, 3) is covered. Its depth is 0.5 + 0.5 * 0.5 = 0.75, stored as 0xBFFF.
    Draw(RasterPrimitive::TriangleList, {Clip(-1, 1, 1, 2), Clip(3, 1, 1, 2), Clip(-1, -3, 1, 2)},
         RasterVertexSpace::Clip);
    EXPECT_EQ(DepthAt(3, 3), 0xBFFF);
}

TEST_F(RasterTest, DepthKeepsTheNearerOfTwoCrossingTriangles)
{
    // Two triangles across the target, one leaning left to right, one right to left: each wins
    // on its own near side, in either order.
    State().zEnable = true;
    for (int order = 0; order < 2; ++order) {
        Fill(0);
        const RasterRect all{0, 0, 8, 8};
        raster_.Clear({&all, 1}, RasterClearDepth, 0, 1.0f);
        const std::vector<RasterVertex> red = {Screen(0, 0, 0xFF0000, 0.0f), Screen(8, 0, 0xFF0000, 1.0f),
                                               Screen(0, 8, 0xFF0000, 0.0f), Screen(8, 8, 0xFF0000, 1.0f)};
        const std::vector<RasterVertex> blue = {Screen(0, 0, 0x0000FF, 1.0f), Screen(8, 0, 0x0000FF, 0.0f),
                                                Screen(0, 8, 0x0000FF, 1.0f), Screen(8, 8, 0x0000FF, 0.0f)};
        Draw(RasterPrimitive::TriangleStrip, order == 0 ? red : blue);
        Draw(RasterPrimitive::TriangleStrip, order == 0 ? blue : red);
        for (std::int32_t x = 0; x < 8; ++x) {
            // Red's depth is x / 8 and blue's 1 - x / 8, so they cross at x = 4, between two pixel
            // centres. At 3.5 red has 0.4375 against 0.5625, and at 4.5 it is the other way round.
            // No pixel has equal depths, so drawing order cannot matter.
            EXPECT_EQ(Pixel(x, 5), x < 4 ? 0xFF0000u : 0x0000FFu) << x;
        }
    }
}

TEST_F(RasterTest, ClipsToZZeroToWAndBoundsSpansByTheViewport)
{
    Make(16, 4, RasterFormat::Xrgb8888);
    // z = 0.5 + x: only -0.5 <= x <= 0.5 is inside, the middle half of the columns.
    Draw(RasterPrimitive::TriangleStrip,
         {Clip(-1, 1, -0.5f, 1), Clip(1, 1, 1.5f, 1), Clip(-1, -1, -0.5f, 1), Clip(1, -1, 1.5f, 1)},
         RasterVertexSpace::Clip);
    // The x limits of -0.5 and 0.5 map to columns 4 and 12 of 16, which leaves columns 4 to 11.
    EXPECT_EQ(Picture(),
              "....########....\n"
              "....########....\n"
              "....########....\n"
              "....########....\n");
    // A triangle reaching far beyond the guard band fills exactly the viewport.
    Fill(0);
    // The values are left, top, width and height, so only columns 3 to 11 of rows 1 and 2 may
    // change.
    State().viewport = {3, 1, 9, 2, 0.0f, 1.0f};
    Draw(RasterPrimitive::TriangleList,
         {Clip(-5000, -5000, 0.5f, 1), Clip(5000, -5000, 0.5f, 1), Clip(0, 9000, 0.5f, 1)}, RasterVertexSpace::Clip);
    EXPECT_EQ(Picture(),
              "................\n"
              "...#########....\n"
              "...#########....\n"
              "................\n");
    // Pre-transformed vertices are not clipped, only bounded by the viewport.
    Fill(0);
    // The first vertex has a z of 5, far outside 0..1. Clipping by depth would cut a part off,
    // while here the whole viewport has to be filled.
    Draw(RasterPrimitive::TriangleList, {Screen(-100, -100, 0xFFFFFF, 5.0f), Screen(100, -100), Screen(0, 100)});
    EXPECT_EQ(Picture(),
              "................\n"
              "...#########....\n"
              "...#########....\n"
              "................\n");
    // Behind the eye (w < 0, so z < 0 too) nothing is drawn.
    Fill(0);
    State().viewport = {0, 0, 16, 4, 0.0f, 1.0f};
    // Divided by w = -1, these vertices would land inside the view with a depth of 0.5. They must
    // be rejected before the division, or the triangle would appear mirrored.
    Draw(RasterPrimitive::TriangleList, {Clip(-1, -1, -0.5f, -1), Clip(1, -1, -0.5f, -1), Clip(0, 1, -0.5f, -1)},
         RasterVertexSpace::Clip);
    EXPECT_EQ(Picture().find('#'), std::string::npos);
}

TEST_F(RasterTest, ClipAndScreenVerticesDrawTheSamePixels)
{
    Make(16, 16, RasterFormat::Xrgb8888);
    State().viewport = {0, 0, 16, 16, 0.0f, 1.0f};
    // Clip (x, y, z, w) maps to (8 + 8 x / w, 8 - 8 y / w), z / w, 1 / w.
    const std::vector<RasterVertex> clip = {Clip(-1.5f, 1.5f, 0.5f, 2.0f, 0xFF2040FFu),
                                            Clip(3.0f, 1.0f, 1.0f, 4.0f, 0xFF80FF00u),
                                            Clip(0.25f, -0.9f, 0.25f, 1.0f, 0xFFFF0010u)};
    std::vector<RasterVertex> screen;
    for (const RasterVertex& v : clip) {
        // Here the test does the projection itself. The first vertex becomes (2, 2) with 1/w of
        // 0.5, the second (14, 6) with 0.25 and the third (10, 15.2) with 1. All three are inside
        // the view, so clipping does not alter the shape.
        RasterVertex s = v;
        s.x = 8.0f + 8.0f * v.x / v.w;
        s.y = 8.0f - 8.0f * v.y / v.w;
        s.z = v.z / v.w;
        s.w = 1.0f / v.w;
        screen.push_back(s);
    }
    Draw(RasterPrimitive::TriangleList, clip, RasterVertexSpace::Clip);
    const std::vector<std::uint8_t> fromClip = pixels_;
    Fill(0);
    Draw(RasterPrimitive::TriangleList, screen);
    EXPECT_EQ(pixels_, fromClip);
    // Two empty pictures would also be equal, so this makes sure that something was drawn.
    EXPECT_NE(Picture().find('#'), std::string::npos);
}

TEST_F(RasterTest, ColourIsPerspectiveCorrect)
{
    // A quad whose right side is far times as far: red runs 0..255 along it. The exact red at a
    // pixel centre's x in -1..1 is 255 s, s = (x + 1) / (far + 1 - (far - 1) x). At 64 pixels the
    // red stays within 1 of it however fast 1/w changes: exact at every pixel (4), on lines over
    // half batches (1.4), over first halves with exact second ones (2), on lines over whole
    // batches (1.1). Drawn without perspective it would be up to 60 off at 4, and straight lines
    // over whole batches up to 8.
    for (const float far : {4.0f, 2.0f, 1.4f, 1.1f}) {
        SCOPED_TRACE(far);
        Make(64, 2, RasterFormat::Xrgb8888);
        // The right corners have x and y scaled by far as well as w, so after the division they
        // still sit at the right edge. Only the perspective changes with far, not the shape on the
        // screen.
        Draw(RasterPrimitive::TriangleStrip,
             {Clip(-1, 1, 0.5f, 1, 0x000000u), Clip(far, far, 0.5f * far, far, 0xFF0000u),
              Clip(-1, -1, 0.5f, 1, 0x000000u), Clip(far, -far, 0.5f * far, far, 0xFF0000u)},
             RasterVertexSpace::Clip);
        for (std::int32_t x = 0; x < 64; ++x) {
            const double ndc = (x + 0.5) / 32.0 - 1.0;
            // For far = 4 at column 31, ndc is -0.015625 and the exact red is 255 * 0.984375 /
            // 5.046875, about 49.7. The near half of the surface takes up more than half of the
            // screen.
            const double exact = 255.0 * (ndc + 1.0) / (far + 1.0 - (far - 1.0) * ndc);
            const double red = Pixel(x, 1) >> 16 & 0xFF;
            EXPECT_LE(std::abs(red - exact), 1.0) << x;
        }
    }
}

TEST_F(RasterTest, SpansEndingNearTheHorizonKeepTheirCoordinates)
{
    // 1/w falls from 1 to 0.001 over ten pixels, so a few pixels past the right edge it is below
    // 0. The texture's blue is its column: each pixel shows the column of its exact u.
    Make(16, 4, RasterFormat::Argb8888);
    std::vector<std::uint32_t> columns(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
        columns[i] = 0xFF000000u | i;
    }
    RasterStage& stage = State().stages[0];
    // One row of 256 texels, four bytes each, gives the pitch of 1024. Clamping below keeps a
    // coordinate slightly past an end from jumping to the other end of the row.
    stage.texture = {columns.data(), 256, 1, 1024, RasterFormat::Argb8888};
    stage.colourOp = RasterStageOp::SelectArg1;
    stage.alphaOp = RasterStageOp::SelectArg1;
    stage.address = RasterAddress::Clamp;
    const auto corner = [](float x, float y, float rhw, float u) {
        RasterVertex v = WithUv(Screen(x, y), u, 0.5f);
        v.w = rhw;
        return v;
    };
    Draw(
        RasterPrimitive::TriangleStrip,
        {corner(0, 0, 1.0f, 0.0f), corner(10, 0, 0.001f, 1.0f), corner(0, 4, 1.0f, 0.0f), corner(10, 4, 0.001f, 1.0f)});
    for (std::int32_t x = 0; x < 10; ++x) {
        const double t = (x + 0.5) / 10.0;
        // This is u/w divided by 1/w, each running straight across the span. At column 9, t is
        // 0.95 and u is 0.00095 / 0.05095, about 0.0186, which is texture column 4 even though the
        // right corner has u = 1.
        const double u = t * 0.001 / ((1.0 - t) + t * 0.001);
        const double column = std::floor(u * 256.0);
        EXPECT_LE(std::abs(static_cast<double>(Pixel(x, 1) & 0xFF) - column), 1.0) << x;
    }
}

TEST_F(RasterTest, FlatShadingTakesEachTrianglesFirstVertex)
{
    State().shade = RasterShade::Flat;
    Draw(RasterPrimitive::TriangleList, {Screen(0, 0, 0x102030), Screen(8, 0, 0xFFFFFF), Screen(0, 8, 0x000000)});
    EXPECT_EQ(Pixel(0, 0), 0x102030u);
    // Pixels (6, 0) and (0, 6) lie close to the white and the black corner, so a colour blended
    // between vertices would show there.
    EXPECT_EQ(Pixel(6, 0), 0x102030u);
    EXPECT_EQ(Pixel(0, 6), 0x102030u);
    // A strip's second triangle takes its own first vertex; a fan's triangles the first after the
    // centre.
    Fill(0);
    Draw(RasterPrimitive::TriangleStrip,
         {Screen(0, 0, 0x102030), Screen(8, 0, 0x405060), Screen(0, 8, 0x708090), Screen(8, 8, 0xA0B0C0)});
    EXPECT_EQ(Pixel(1, 1), 0x102030u);
    EXPECT_EQ(Pixel(6, 6), 0x405060u);
    Fill(0);
    Draw(RasterPrimitive::TriangleFan,
         {Screen(0, 0, 0x102030), Screen(8, 0, 0x405060), Screen(8, 8, 0x708090), Screen(0, 8, 0xA0B0C0)});
    // The fan's triangles are (0, 1, 2) and (0, 2, 3). Pixel (6, 1) is above the diagonal, in the
    // first, and (1, 6) below it, in the second, so neither may show the centre's 0x102030.
    EXPECT_EQ(Pixel(6, 1), 0x405060u);
    EXPECT_EQ(Pixel(1, 6), 0x708090u);
    // Gouraud: the colour at a vertex lying on a pixel centre is that vertex's colour.
    State().shade = RasterShade::Gouraud;
    Fill(0);
    Draw(RasterPrimitive::TriangleList,
         {Screen(0.5f, 0.5f, 0x102030), Screen(16.5f, 0.5f, 0xFFFFFF), Screen(0.5f, 16.5f, 0)});
    EXPECT_EQ(Pixel(0, 0), 0x102030u);
}

// The texels are a member because the stage holds only a pointer to them; they must still be there
// when Draw reads them.
class RasterSamplerTest : public RasterTest {
protected:
    // 2 x 2 texels: black, blue 252 / green 252, red 252, all opaque.
    const std::uint32_t texels_[4] = {0xFF000000u, 0xFF0000FCu, 0xFF00FC00u, 0xFFFC0000u};

    std::uint32_t Sample(RasterFilter filter, RasterAddress address, float u, float v)
    {
        RasterStage& stage = State().stages[0];
        stage.texture = {texels_, 2, 2, 8, RasterFormat::Argb8888};
        stage.colourOp = RasterStageOp::SelectArg1;
        stage.colourArg1 = RasterStageArg::Texture;
        stage.alphaOp = RasterStageOp::SelectArg1;
        stage.filter = filter;
        stage.address = address;
        Fill(0);
        // All three vertices carry the same coordinates, so the whole triangle reads a single
        // texture position. Pixel (1, 1) is inside it and gives the sampler's answer for exactly
        // (u, v).
        Draw(RasterPrimitive::TriangleList,
             {WithUv(Screen(0, 0), u, v), WithUv(Screen(4, 0), u, v), WithUv(Screen(0, 4), u, v)});
        return Pixel(1, 1);
    }
};

TEST_F(RasterSamplerTest, PointAndBilinearWithWrapAndClamp)
{
    Make(8, 8, RasterFormat::Argb8888);
    struct Case {
        RasterFilter filter;
        RasterAddress address;
        float u;
        float v;
        std::uint32_t expected;
    };
    // Texel centres are at 0.25 and 0.75. Wrapping takes -3.25 to 0.75, the second column, while
    // clamping takes -0.25 to the first. Linear at (0.5, 0.5) weighs four texels by a quarter
    // each, and 252 / 4 = 63 is 0x3F. Halfway between two texels gives 126, or 0x7E. At (0, 0),
    // wrapping mixes in the opposite edges, and clamping stays on the first texel.
    const Case cases[] = {
        {RasterFilter::Point, RasterAddress::Wrap, 0.25f, 0.25f, 0xFF000000u},
        {RasterFilter::Point, RasterAddress::Wrap, 0.75f, 0.25f, 0xFF0000FCu},
        {RasterFilter::Point, RasterAddress::Wrap, 0.25f, 0.75f, 0xFF00FC00u},
        {RasterFilter::Point, RasterAddress::Wrap, 1.25f, 0.75f, 0xFF00FC00u},
        {RasterFilter::Point, RasterAddress::Wrap, -0.25f, 0.25f, 0xFF0000FCu},
        {RasterFilter::Point, RasterAddress::Wrap, -3.25f, -7.25f, 0xFFFC0000u},
        {RasterFilter::Point, RasterAddress::Clamp, 1.25f, 0.75f, 0xFFFC0000u},
        {RasterFilter::Point, RasterAddress::Clamp, -0.25f, 0.25f, 0xFF000000u},
        {RasterFilter::Point, RasterAddress::Clamp, 1e30f, -1e30f, 0xFF0000FCu},
        {RasterFilter::Linear, RasterAddress::Wrap, 0.25f, 0.25f, 0xFF000000u},
        {RasterFilter::Linear, RasterAddress::Wrap, 0.5f, 0.5f, 0xFF3F3F3Fu},
        {RasterFilter::Linear, RasterAddress::Wrap, 0.0f, 0.0f, 0xFF3F3F3Fu},
        {RasterFilter::Linear, RasterAddress::Clamp, 0.0f, 0.0f, 0xFF000000u},
        {RasterFilter::Linear, RasterAddress::Clamp, 0.5f, 0.25f, 0xFF00007Eu},
        {RasterFilter::Linear, RasterAddress::Clamp, 1.0f, 0.5f, 0xFF7E007Eu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.filter) << "/" << static_cast<int>(c.address) << " at "
                                          << c.u << ", " << c.v);
        EXPECT_EQ(Sample(c.filter, c.address, c.u, c.v), c.expected);
    }
}

TEST_F(RasterSamplerTest, EachStageReadsItsCoordinateSet)
{
    // Set 0 points at the black texel, set 1 at the red one; the stage follows its index.
    Make(8, 8, RasterFormat::Argb8888);
    // Both sets are filled in on each vertex and only texCoordIndex changes. Reading the wrong set
    // therefore shows as the other texel's colour.
    for (const std::uint8_t set : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(set));
        RasterStage& stage = State().stages[0];
        stage.texture = {texels_, 2, 2, 8, RasterFormat::Argb8888};
        stage.colourOp = RasterStageOp::SelectArg1;
        stage.alphaOp = RasterStageOp::SelectArg1;
        stage.texCoordIndex = set;
        const auto corner = [](float x, float y) {
            return WithUv(WithUv(Screen(x, y), 0.25f, 0.25f, 0), 0.75f, 0.75f, 1);
        };
        Fill(0);
        Draw(RasterPrimitive::TriangleList, {corner(0, 0), corner(4, 0), corner(0, 4)});
        EXPECT_EQ(Pixel(1, 1), set == 0 ? 0xFF000000u : 0xFFFC0000u);
    }
}

TEST_F(RasterSamplerTest, TexturesOfEachFormatReadWidened)
{
    Make(8, 8, RasterFormat::Argb8888);
    struct Case {
        RasterFormat format;
        std::uint16_t texel;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {RasterFormat::Rgb565, 0xCB26u, 0xFFCE6531u},
        {RasterFormat::Argb1555, 0x6586u, 0x00CE6331u},
        {RasterFormat::Argb4444, 0x8C63u, 0x88CC6633u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // 3 texels in a row of 8 bytes: the pitch, not the width, steps the rows.
        const std::uint16_t texture[8] = {0, 0, 0, 0, c.texel, 0, 0, 0};
        RasterStage& stage = State().stages[0];
        // The row pitch of 8 bytes is four 16-bit entries, so the second row starts at texture[4],
        // where the test texel is. Stepping by the width of 3 would read texture[3], which is 0.
        stage.texture = {texture, 3, 2, 8, c.format};
        stage.colourOp = RasterStageOp::SelectArg1;
        stage.alphaOp = RasterStageOp::SelectArg1;
        Fill(0);
        // With v = 0.75 of two rows the second row is read, and u = 0.1 of three columns stays in
        // the first.
        Draw(RasterPrimitive::TriangleList,
             {WithUv(Screen(0, 0), 0.1f, 0.75f), WithUv(Screen(4, 0), 0.1f, 0.75f), WithUv(Screen(0, 4), 0.1f, 0.75f)});
        EXPECT_EQ(Pixel(1, 1), c.expected);
    }
}

TEST_F(RasterTest, StageOperations)
{
    Make(4, 4, RasterFormat::Argb8888);
    const std::uint32_t diffuse = 0x80402010u;
    const std::uint32_t first = 0x40FF8000u;
    const std::uint32_t second = 0xFF808080u;
    struct Case {
        const char* name;
        RasterStage stage0;
        RasterStage stage1;
        std::uint32_t expected;
    };
    // Builds a stage with no texture set; each case attaches one later. The second alpha argument
    // keeps its default, and the first can be given where a case needs another source than the
    // texture.
    const auto stage = [](RasterStageOp colourOp, RasterStageArg arg1, RasterStageArg arg2, RasterStageOp alphaOp,
                          RasterStageArg alphaArg1 = RasterStageArg::Texture) {
        RasterStage s;
        s.colourOp = colourOp;
        s.colourArg1 = arg1;
        s.colourArg2 = arg2;
        s.alphaOp = alphaOp;
        s.alphaArg1 = alphaArg1;
        return s;
    };
    using Op = RasterStageOp;
    using Arg = RasterStageArg;
    const RasterStage off = stage(Op::Disable, Arg::Texture, Arg::Current, Op::Disable);
    RasterStage lightmap = stage(Op::Modulate, Arg::Texture, Arg::Current, Op::Disable);
    lightmap.texCoordIndex = 1;
    // Modulating multiplies channels as parts of 255: 0x80 * 0x20 / 255 is about 16, or 0x10. A
    // disabled first stage ends the chain, so the lightmap after it has no effect. In the lightmap
    // case the first stage passes the texture on, and 0xFF8000 times 0x808080 gives 0x804000, with
    // the diffuse alpha of 0x80 kept.
    const Case cases[] = {
        {"disabled: the diffuse colour", off, off, diffuse},
        {"texture x diffuse, texture alpha", stage(Op::Modulate, Arg::Texture, Arg::Current, Op::SelectArg1), off,
         0x40401000u},
        {"texture", stage(Op::SelectArg1, Arg::Texture, Arg::Current, Op::SelectArg1), off, first},
        {"current, texture alpha", stage(Op::SelectArg2, Arg::Texture, Arg::Current, Op::SelectArg1), off, 0x40402010u},
        {"diffuse via arg 1, alpha passed", stage(Op::SelectArg1, Arg::Diffuse, Arg::Texture, Op::Disable), off,
         diffuse},
        {"alpha modulated", stage(Op::SelectArg1, Arg::Texture, Arg::Current, Op::Modulate), off, 0x20FF8000u},
        {"second stage without a first", off, lightmap, diffuse},
        {"texture, then x lightmap", stage(Op::SelectArg1, Arg::Texture, Arg::Current, Op::Disable), lightmap,
         0x80804000u},
        {"second stage selects diffuse", stage(Op::SelectArg1, Arg::Texture, Arg::Current, Op::SelectArg1),
         stage(Op::SelectArg1, Arg::Diffuse, Arg::Current, Op::SelectArg2, Arg::Current), 0x40402010u},
    };
    // A texture of one texel gives the same value for any coordinate, so Quad needs no coordinates
    // and only the stage arithmetic is tested.
    const std::uint32_t firstTexels[1] = {first};
    const std::uint32_t secondTexels[1] = {second};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying the stage replaces all of its fields, the texture too, so the texture has to be
        // attached after this line.
        State().stages[0] = c.stage0;
        State().stages[0].texture = {firstTexels, 1, 1, 4, RasterFormat::Argb8888};
        State().stages[1] = c.stage1;
        State().stages[1].texture = {secondTexels, 1, 1, 4, RasterFormat::Argb8888};
        Fill(0);
        Quad(0, 0, 4, 4, diffuse);
        EXPECT_EQ(Pixel(2, 2), c.expected);
    }
    // A stage without a texture reads opaque white.
    State().stages[0] = stage(Op::Modulate, Arg::Texture, Arg::Current, Op::SelectArg1);
    State().stages[1] = off;
    Fill(0);
    Quad(0, 0, 4, 4, diffuse);
    // White times the diffuse colour leaves 0x402010, while the alpha is taken straight from the
    // missing texture and is therefore 0xFF and not the diffuse 0x80.
    EXPECT_EQ(Pixel(2, 2), 0xFF402010u);
}

TEST_F(RasterTest, BlendFactors)
{
    Make(4, 4, RasterFormat::Argb8888);
    const std::uint32_t src = 0x80FF8000u;
    const std::uint32_t dst = 0xFF0080FFu;
    struct Case {
        RasterBlend srcBlend;
        RasterBlend destBlend;
        std::uint32_t expected;
    };
    using B = RasterBlend;
    // For SrcAlpha with InvSrcAlpha, red is 255 * 128 / 255 = 128, blue 255 * 127 / 255 = 127 and
    // alpha 64 + 127 = 191, which makes 0xBF80807F. One with One is cut off at 255 in each
    // channel. DestAlpha gives the source unchanged because the target's alpha is 0xFF.
    const Case cases[] = {
        {B::One, B::Zero, src},
        {B::Zero, B::One, dst},
        {B::One, B::One, 0xFFFFFFFFu},
        {B::SrcAlpha, B::InvSrcAlpha, 0xBF80807Fu},
        {B::Zero, B::SrcColor, 0x80004000u},
        {B::DestColor, B::Zero, 0x80004000u},
        {B::InvSrcColor, B::Zero, 0x40004000u},
        {B::Zero, B::InvDestColor, 0x00004000u},
        {B::DestAlpha, B::Zero, src},
        {B::InvDestAlpha, B::One, dst},
        {B::Zero, B::InvSrcAlpha, 0x7F00407Fu},
        {B::InvDestColor, B::SrcAlpha, 0x80FF8080u},
    };
    State().blendEnable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.srcBlend) << " " << static_cast<int>(c.destBlend));
        State().srcBlend = c.srcBlend;
        State().destBlend = c.destBlend;
        // The target must be restored for each case, since the blend reads what the draw before it
        // left there.
        Fill(dst);
        Quad(0, 0, 4, 4, src);
        EXPECT_EQ(Pixel(2, 2), c.expected);
    }
    // Off, the source is written whatever the factors.
    State().blendEnable = false;
    Fill(dst);
    Quad(0, 0, 4, 4, src);
    EXPECT_EQ(Pixel(2, 2), src);
}

TEST_F(RasterTest, TargetsOfEachFormat)
{
    // Drawn pixels take each channel's nearest value: 200 is 24 of 31 (cut, it would be 25).
    struct Case {
        RasterFormat format;
        std::uint32_t written;
        std::uint32_t blendedOverWhite; // half of the colour over white, by source alpha
    };
    // The drawn Rgb565 value is 0xC326, while RasterPack turns the same colour into 0xCB26:
    // drawing rounds and packing cuts. Over white in Xrgb8888, red is 200 * 128 / 255 + 127, about
    // 227, or 0xE3.
    const Case cases[] = {
        {RasterFormat::Rgb565, 0xC326u, 0xE592u},
        {RasterFormat::Xrgb1555, 0x6186u, 0x72D2u},
        {RasterFormat::Xrgb8888, 0x00C86432u, 0x00E3B198u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Make also switches blending off again, which the first Quad relies on: its alpha of 0x80
        // must have no effect on the written colour.
        Make(4, 4, c.format);
        Quad(0, 0, 4, 4, 0x80C86432u);
        EXPECT_EQ(Pixel(2, 2), c.written);
        Fill(RasterPack(c.format, 0xFFFFFFFFu));
        State().blendEnable = true;
        State().srcBlend = RasterBlend::SrcAlpha;
        State().destBlend = RasterBlend::InvSrcAlpha;
        Quad(0, 0, 4, 4, 0x80C86432u);
        EXPECT_EQ(Pixel(2, 2), c.blendedOverWhite);
        // A target without alpha reads its alpha as 1.
        Fill(RasterPack(c.format, 0xFF102030u));
        // With a source factor of 0 the result is the target times its own alpha. It stays as it
        // was only if that alpha counts as 1; an alpha read as 0 would turn the pixel black.
        State().srcBlend = RasterBlend::Zero;
        State().destBlend = RasterBlend::DestAlpha;
        Quad(0, 0, 4, 4, 0x80C86432u);
        EXPECT_EQ(Pixel(2, 2), RasterPack(c.format, 0xFF102030u));
    }
}

TEST_F(RasterTest, LinesLeaveTheirLastPixel)
{
    struct Case {
        RasterPrimitive primitive;
        std::vector<RasterVertex> vertices;
        std::string expected;
        RasterVertexSpace space = RasterVertexSpace::Screen;
    };
    // Each line leaves out its end pixel, so reversing one moves the gap to the other end. In the
    // strip, the pixel left out at a joint is the start of the next segment, so the corner is
    // drawn once. The third vertex of the diagonal list has no partner and is dropped. On the
    // shallow line, y reaches exactly 1.0 at column 2 and that pixel goes to the lower row.
    const Case cases[] = {
        {RasterPrimitive::LineList,
         {Screen(0.5f, 1.5f), Screen(4.5f, 1.5f)},
         "........\n####....\n........\n........\n........\n........\n........\n........\n"},
        {RasterPrimitive::LineList,
         {Screen(4.5f, 1.5f), Screen(0.5f, 1.5f)},
         "........\n.####...\n........\n........\n........\n........\n........\n........\n"},
        {RasterPrimitive::LineList,
         {Screen(2.5f, 0.5f), Screen(2.5f, 3.5f)},
         "..#.....\n..#.....\n..#.....\n........\n........\n........\n........\n........\n"},
        {RasterPrimitive::LineList,
         {Screen(0.5f, 0.5f), Screen(4.5f, 4.5f), Screen(6.5f, 0.5f)},
         "#.......\n.#......\n..#.....\n...#....\n........\n........\n........\n........\n"},
        {RasterPrimitive::LineList,
         {Screen(0.5f, 0.5f), Screen(8.5f, 2.5f)},
         "##......\n..####..\n......##\n........\n........\n........\n........\n........\n"},
        {RasterPrimitive::LineStrip,
         {Screen(0.5f, 6.5f), Screen(3.5f, 6.5f), Screen(3.5f, 3.5f), Screen(-9, 3.5f)},
         "........\n........\n........\n####....\n...#....\n...#....\n####....\n........\n"},
        {RasterPrimitive::LineList,
         {Clip(-1, 0.25f, 0.5f, 1), Clip(1, 0.25f, 0.5f, 1)},
         "........\n........\n........\n########\n........\n........\n........\n........\n",
         RasterVertexSpace::Clip},
        {RasterPrimitive::PointList,
         {Screen(2.5f, 3.5f), Screen(7.0f, 0.0f), Screen(-0.5f, 1.0f), Screen(3.0f, 8.0f)},
         ".......#\n........\n........\n..#.....\n........\n........\n........\n........\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Fill(0);
        Draw(c.primitive, c.vertices, c.space);
        EXPECT_EQ(Picture(), c.expected);
    }
    // Colour along a line is interpolated; the start pixel has the start's colour.
    Fill(0);
    Draw(RasterPrimitive::LineList, {Screen(0.5f, 0.5f, 0x0000FF), Screen(8.5f, 0.5f, 0xFF0000)});
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    // Column 4 is four of eight pixels along the line, so red and blue are both 127.5 and round to
    // 0x80.
    EXPECT_EQ(Pixel(4, 0), 0x800080u);
}

TEST_F(RasterTest, ClearCutsRectanglesToTheTarget)
{
    // This small viewport lies apart from the areas to be cleared, so the picture below shows that
    // Clear does not bound itself by the viewport.
    State().viewport = {2, 2, 2, 2, 0.0f, 1.0f};
    // Rectangles are left, top, right and bottom, with right and bottom left out. The first is cut
    // to columns 0 to 1 and rows 0 to 2, the second to columns 6 to 7 of row 7. The third has its
    // right edge before its left and clears nothing.
    const RasterRect rects[] = {{-2, -2, 2, 3}, {6, 7, 20, 20}, {5, 5, 4, 6}};
    raster_.Clear(rects, RasterClearTarget | RasterClearDepth, 0xFF102030u, 0.25f);
    EXPECT_EQ(Picture(),
              "##......\n"
              "##......\n"
              "##......\n"
              "........\n"
              "........\n"
              "........\n"
              "........\n"
              "......##\n");
    EXPECT_EQ(Pixel(1, 2), 0x102030u);
    EXPECT_EQ(DepthAt(1, 2), 0x4000);
    // Pixel (2, 2) is inside the viewport but in none of the rectangles, so it keeps the 0xFFFF
    // that Make wrote.
    EXPECT_EQ(DepthAt(2, 2), 0xFFFF);
    // A depth of 2 is held at 1 and stored as 0xFFFF. Without the target flag the colour stays
    // 0x102030, although another was passed.
    raster_.Clear(rects, RasterClearDepth, 0, 2.0f);
    EXPECT_EQ(DepthAt(7, 7), 0xFFFF);
    EXPECT_EQ(Pixel(7, 7), 0x102030u);
}

TEST_F(RasterTest, BadInputDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        RasterVertexSpace space;
        std::vector<RasterVertex> vertices;
    };
    const Case cases[] = {
        {"NaN x", RasterVertexSpace::Screen, {Screen(nan, 0), Screen(8, 0), Screen(0, 8)}},
        {"infinite y", RasterVertexSpace::Screen, {Screen(0, inf), Screen(8, 0), Screen(0, 8)}},
        {"far beyond the screen", RasterVertexSpace::Screen, {Screen(-1e30f, 0), Screen(1e30f, 0), Screen(0, 1e30f)}},
        {"1/w of 0", RasterVertexSpace::Screen, {Clip(0, 0, 0, 0), Clip(8, 0, 0, 0), Clip(0, 8, 0, 0)}},
        {"NaN w", RasterVertexSpace::Clip, {Clip(-1, 1, 0, nan), Clip(1, 1, 0, 1), Clip(-1, -1, 0, 1)}},
        {"w of 0", RasterVertexSpace::Clip, {Clip(-1, 1, 0, 0), Clip(1, 1, 0, 0), Clip(-1, -1, 0, 0)}},
        {"a line, NaN", RasterVertexSpace::Screen, {Screen(nan, 1), Screen(4, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two vertices stand for a line and any other number for triangles. There is no Fill
        // between cases, since a case that passes leaves the target empty.
        raster_.Draw(c.vertices.size() == 2 ? RasterPrimitive::LineList : RasterPrimitive::TriangleList, c.space,
                     c.vertices);
        EXPECT_EQ(Picture().find('#'), std::string::npos);
    }
    // A viewport outside the target, empty, or absurdly large; a pitch too small; no memory.
    const RasterViewport viewports[] = {
        {8, 0, 4, 4, 0, 1}, {0, 0, 0, 8, 0, 1}, {0, 0, -8, 8, 0, 1}, {-2000000000, 0, 2100000000, 8, 0, 1}};
    for (const RasterViewport& vp : viewports) {
        State().viewport = vp;
        // The quad reaches one pixel past each side of the target, so under a usable viewport it
        // would fill it. The last viewport spans the target too, from -2000000000 to 100000000,
        // and must still draw nothing.
        Quad(-1, -1, 9, 9);
        EXPECT_EQ(Picture().find('#'), std::string::npos) << vp.x << " " << vp.width;
    }
    State().viewport = {0, 0, 8, 8, 0, 1};
    // A row of eight 32-bit pixels needs 32 bytes, so a pitch of 31 would make rows overlap. The
    // target is refused as a whole.
    raster_.SetTarget({pixels_.data(), 8, 8, 31, RasterFormat::Xrgb8888});
    Quad(-1, -1, 9, 9);
    raster_.SetTarget({});
    Quad(-1, -1, 9, 9);
    const RasterRect all{0, 0, 8, 8};
    // The target is still the empty one set above, so clearing it has to be as harmless as drawing
    // on it.
    raster_.Clear({&all, 1}, RasterClearTarget, 0xFFFFFF, 0);
    // Picture reads the fixture's own buffer, which is still there after the target was taken
    // away, so one look covers the last three draws and clears.
    EXPECT_EQ(Picture().find('#'), std::string::npos);
}

} // namespace
