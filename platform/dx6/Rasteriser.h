// The rasteriser behind the device layer: triangles, lines and points into memory surfaces of 16
// or 32 bits with a 16-bit depth buffer, two texture stages and a blend stage.
//
// Rules shared with the OpenGL back end so that both draw the same pixels: pixel centres at
// half-integers, a pixel belongs to a triangle when its centre is inside or on a top or left edge
// (screen y grows downwards), clip-space z runs 0..w, and every span is bounded by the viewport.
// u, v and colour are interpolated perspective-correct: exact at every eighth pixel of a span and
// on straight lines between; where 1/w changes by more than 1/32 within those eight, exact at the
// fourth too and on lines over each half in which it changes by no more than that, and exact at
// every pixel of the other halves. There is no dither, fog, alpha test, mip-mapping or lighting.
//
// Bad input draws nothing rather than anything undefined: a primitive with a coordinate that is
// not finite, or (pre-transformed) a vertex beyond 65536 pixels or a 1/w not above 0, is dropped;
// surfaces whose pitch cannot hold a row are not touched; a texture that cannot be read reads white.
#pragma once
#include <array>
#include <cstdint>
#include <span>

// Pixel formats of targets and textures. Targets: Rgb565, Xrgb1555, Xrgb8888. Textures: Rgb565,
// Argb1555, Argb4444 (the others read as well). Values are 16-bit words or 32-bit little-endian
// words in memory.
enum class RasterFormat : std::uint8_t {
    Rgb565, // rrrrrggg gggbbbbb
    Xrgb1555, // xrrrrrgg gggbbbbb, the top bit unused (reads as opaque)
    Argb1555, // arrrrrgg gggbbbbb
    Argb4444, // aaaarrrr ggggbbbb
    Xrgb8888, // xxxxxxxx rrrrrrrr gggggggg bbbbbbbb, the top byte unused (reads as opaque)
    Argb8888,
};

// Bytes per pixel of a format: 2 or 4.
int RasterBytesPerPixel(RasterFormat format);
// Packs a colour given as 0xAARRGGBB into the format, each channel cut to its top bits (no
// rounding, no dither). Unused bits are zero. (Drawn pixels instead take each channel's nearest
// value, as OpenGL stores them.)
std::uint32_t RasterPack(RasterFormat format, std::uint32_t argb);
// Widens a pixel of the format to 0xAARRGGBB, each channel's top bits repeated into its low bits;
// formats without alpha read alpha 0xFF.
std::uint32_t RasterUnpack(RasterFormat format, std::uint32_t pixel);

// A colour surface the rasteriser draws into (or a texture it reads from). pitch is in bytes from
// one row to the next, rows top first. bits null: no surface.
struct RasterSurface {
    void* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pitch = 0;
    RasterFormat format = RasterFormat::Rgb565;
};

// A texture to sample: like RasterSurface, read-only.
struct RasterTexture {
    const void* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pitch = 0;
    RasterFormat format = RasterFormat::Rgb565;
};

// A 16-bit depth buffer: 0 nearest, 0xFFFF farthest. pitch in bytes. bits null: none.
struct RasterDepth {
    std::uint16_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pitch = 0;
};

// How the vertices of a draw call are given.
enum class RasterVertexSpace : std::uint8_t {
    // x, y, z, w after the full transform: visible where -w <= x, y <= w and 0 <= z <= w; the
    // rasteriser clips and maps to the viewport (y up in clip space, down on the surface).
    Clip,
    // Already in surface pixels: x, y (centres at half-integers), z 0..1, and w holds 1/w
    // (reciprocal homogeneous w, used for perspective). Not clipped, only bounded by the viewport.
    // Lines and points follow the same rules: a line takes the pixels whose centres its major
    // axis passes from its start up to, not including, its end; a point takes the pixel it is in.
    Screen,
};

// One vertex. Formats without a diffuse colour give 0xFFFFFFFF; without texture coordinates, 0.
struct RasterVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    std::uint32_t diffuse = 0xFFFFFFFFu; // 0xAARRGGBB
    std::array<float, 2> u = {0.0f, 0.0f}; // texture coordinate set 0 and 1
    std::array<float, 2> v = {0.0f, 0.0f};
};

// The state values are those of the device's render and texture-stage states.
enum class RasterCull : std::uint8_t {
    None = 1,
    Clockwise = 2, // drop triangles that wind clockwise on the screen
    CounterClockwise = 3,
};

enum class RasterCompare : std::uint8_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class RasterBlend : std::uint8_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7, // a target without alpha reads as 1
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
};

enum class RasterShade : std::uint8_t {
    Flat = 1, // the colour of each triangle's first vertex (in a fan, the first after the centre)
    Gouraud = 2,
};

enum class RasterStageOp : std::uint8_t {
    Disable = 1, // colour: this stage and the later ones are off; alpha: passes the current alpha
    SelectArg1 = 2,
    SelectArg2 = 3,
    Modulate = 4,
};

enum class RasterStageArg : std::uint8_t {
    Diffuse = 0,
    Current = 1, // the previous stage's result (the diffuse colour in stage 0)
    Texture = 2, // this stage's texture; a stage without a texture reads opaque white
};

enum class RasterFilter : std::uint8_t {
    Point = 1,
    Linear = 2, // bilinear
};

enum class RasterAddress : std::uint8_t {
    Wrap = 1,
    Clamp = 3,
};

struct RasterStage {
    RasterTexture texture;
    RasterStageOp colourOp = RasterStageOp::Disable;
    RasterStageArg colourArg1 = RasterStageArg::Texture;
    RasterStageArg colourArg2 = RasterStageArg::Current;
    RasterStageOp alphaOp = RasterStageOp::Disable;
    RasterStageArg alphaArg1 = RasterStageArg::Texture;
    RasterStageArg alphaArg2 = RasterStageArg::Current;
    RasterFilter filter = RasterFilter::Point;
    RasterAddress address = RasterAddress::Wrap;
    std::uint8_t texCoordIndex = 0; // which coordinate set of the vertex: 0 or 1
};

// The viewport in surface pixels (top-left origin) and its depth range. Drawing never leaves it
// (nor the surface).
struct RasterViewport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct RasterState {
    static RasterStage FirstStage()
    {
        RasterStage stage;
        stage.colourOp = RasterStageOp::Modulate;
        stage.alphaOp = RasterStageOp::SelectArg1;
        return stage;
    }
    static RasterStage SecondStage()
    {
        RasterStage stage;
        stage.texCoordIndex = 1;
        return stage;
    }

    RasterCull cull = RasterCull::CounterClockwise;
    bool zEnable = false; // test and write depth (writes only with zWrite)
    bool zWrite = true;
    RasterCompare zFunc = RasterCompare::LessEqual;
    std::uint32_t zBias = 0; // 0..16: depth steps taken off each fragment's depth before the test
    bool blendEnable = false;
    RasterBlend srcBlend = RasterBlend::One;
    RasterBlend destBlend = RasterBlend::Zero;
    RasterShade shade = RasterShade::Gouraud;
    // Stage 0 starts as texture x diffuse with the texture's alpha; stage 1 is off.
    std::array<RasterStage, 2> stages = {FirstStage(), SecondStage()};
    RasterViewport viewport;
};

enum class RasterPrimitive : std::uint8_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Clear flags.
inline constexpr std::uint32_t RasterClearTarget = 1;
inline constexpr std::uint32_t RasterClearDepth = 2;

// A rectangle in surface pixels, left and top inclusive, right and bottom exclusive.
struct RasterRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Draws into one target with one optional depth buffer. The caller owns the memory of target,
// depth and textures and keeps it alive while drawing. One thread at a time calls it, and a draw
// or clear is complete when the call returns. Everything runs on the calling thread: sharing a
// frame's many small draws with a helper thread cost more in hand-overs than it saved.
class Rasteriser {
public:
    Rasteriser();
    ~Rasteriser();
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // The target (bits null: drawing does nothing) and depth buffer (bits null: none, the depth
    // test and writes are skipped). While the depth test is on, a depth buffer smaller than the
    // target bounds drawing too.
    void SetTarget(const RasterSurface& target);
    void SetDepth(const RasterDepth& depth);
    const RasterSurface& Target() const { return target_; }
    const RasterDepth& Depth() const { return depth_; }

    // The state every later draw uses; change it freely between draws.
    RasterState& State() { return state_; }
    const RasterState& State() const { return state_; }

    // Draws vertices as the primitive says (lists, strips, fans of triangles; lists and strips of
    // lines; points); incomplete trailing primitives are dropped.
    void Draw(RasterPrimitive primitive, RasterVertexSpace space, std::span<const RasterVertex> vertices);

    // Fills each rectangle, cut to the target (and not to the viewport): the target with argb
    // (packed into its format) when flags has RasterClearTarget, the depth buffer with z (0..1,
    // scaled to 0..0xFFFF) when it has RasterClearDepth.
    void Clear(std::span<const RasterRect> rects, std::uint32_t flags, std::uint32_t argb, float z);

private:
    RasterSurface target_;
    RasterDepth depth_;
    RasterState state_;
};
