// The rasteriser on frames shaped like the game's: the inside of a box room at 640 x 480 seen in
// perspective, its walls cut into grids of triangles like room meshes, drawn with the states the
// Direct3D renderer uses (colour only, a point or bilinear texture, a texture with a lightmap in
// the second stage, alpha blending), and a crowd of small triangles that costs set-up rather than
// pixels. Counters give the pixels a second each frame covers.
#include "platform/dx6/Rasteriser.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;

struct Point3 {
    float x, y, z;
};

// A perspective view along +z, 90 degrees across, near 1, far 1000; clip z runs 0..w.
RasterVertex Project(Point3 p, std::uint32_t diffuse, float u, float v, float u1, float v1)
{
    constexpr float Near = 1.0f;
    constexpr float Far = 1000.0f;
    RasterVertex out;
    out.x = p.x;
    out.y = p.y * static_cast<float>(Width) / static_cast<float>(Height);
    out.z = (p.z - Near) * Far / (Far - Near);
    out.w = p.z;
    out.diffuse = diffuse;
    out.u = {u, u1};
    out.v = {v, v1};
    return out;
}

// A wall from corner a along edges ab and ac, cut into cells x cells quads of two triangles,
// its texture repeated four times across.
void AddWall(std::vector<RasterVertex>& out, Point3 a, Point3 ab, Point3 ac, int cells)
{
    const auto at = [&](int i, int j) {
        const float s = static_cast<float>(i) / static_cast<float>(cells);
        const float t = static_cast<float>(j) / static_cast<float>(cells);
        const Point3 p = {a.x + ab.x * s + ac.x * t, a.y + ab.y * s + ac.y * t, a.z + ab.z * s + ac.z * t};
        const auto shade = static_cast<std::uint32_t>(160 + 80 * s);
        return Project(p, 0xFF000000u | shade << 16 | shade << 8 | shade, 4 * s, 4 * t, s, t);
    };
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            out.insert(out.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
}

// Standing in a room 40 wide, 20 high, 60 deep, looking down its length: floor, ceiling, the two
// side walls and the far wall, every pixel covered once, and a pillar in front covering some again.
std::vector<RasterVertex> Room()
{
    std::vector<RasterVertex> out;
    AddWall(out, {-20, -10, 0.5f}, {40, 0, 0}, {0, 0, 60}, 16);
    AddWall(out, {-20, 10, 0.5f}, {0, 0, 60}, {40, 0, 0}, 16);
    AddWall(out, {-20, -10, 0.5f}, {0, 0, 60}, {0, 20, 0}, 16);
    AddWall(out, {20, -10, 0.5f}, {0, 20, 0}, {0, 0, 60}, 16);
    AddWall(out, {-20, -10, 60.5f}, {0, 20, 0}, {40, 0, 0}, 16);
    AddWall(out, {-3, -10, 15}, {6, 0, 0}, {0, 20, 0}, 4);
    return out;
}

std::vector<std::uint16_t> Checker(int size, std::uint16_t a, std::uint16_t b)
{
    std::vector<std::uint16_t> texels(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            texels[static_cast<std::size_t>(y * size + x)] = ((x ^ y) & 4) != 0 ? a : b;
        }
    }
    return texels;
}

enum class Look { Colour, PointTexture, BilinearTexture, Lightmapped, Blended };

struct Frame {
    std::vector<std::uint16_t> target = std::vector<std::uint16_t>(Width * Height);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(Width * Height);
    std::vector<std::uint16_t> texture = Checker(64, 0xF800, 0x07E0);
    std::vector<std::uint16_t> lightmap = Checker(32, 0xFFFF, 0x8410);
    Rasteriser raster;

    explicit Frame(Look look)
    {
        raster.SetTarget({target.data(), Width, Height, Width * 2, RasterFormat::Rgb565});
        raster.SetDepth({depth.data(), Width, Height, Width * 2});
        RasterState& state = raster.State();
        state.viewport = {0, 0, Width, Height, 0.0f, 1.0f};
        state.zEnable = true;
        state.cull = RasterCull::None;
        state.stages[0].colourOp = look == Look::Colour ? RasterStageOp::Disable : RasterStageOp::Modulate;
        state.stages[0].texture = {texture.data(), 64, 64, 128, RasterFormat::Rgb565};
        state.stages[0].filter = look == Look::PointTexture ? RasterFilter::Point : RasterFilter::Linear;
        if (look == Look::Lightmapped) {
            state.stages[0].colourOp = RasterStageOp::SelectArg1;
            state.stages[1].colourOp = RasterStageOp::Modulate;
            state.stages[1].texture = {lightmap.data(), 32, 32, 64, RasterFormat::Rgb565};
            state.stages[1].filter = RasterFilter::Linear;
            state.stages[1].address = RasterAddress::Clamp;
        }
        if (look == Look::Blended) {
            state.blendEnable = true;
            state.srcBlend = RasterBlend::SrcAlpha;
            state.destBlend = RasterBlend::InvSrcAlpha;
        }
    }

    void Draw(const std::vector<RasterVertex>& vertices)
    {
        const RasterRect all{0, 0, Width, Height};
        raster.Clear({&all, 1}, RasterClearTarget | RasterClearDepth, 0, 1.0f);
        raster.Draw(RasterPrimitive::TriangleList, RasterVertexSpace::Clip, vertices);
    }
};

void BM_Room(benchmark::State& state)
{
    const auto look = static_cast<Look>(state.range(0));
    Frame frame(look);
    const std::vector<RasterVertex> room = Room();
    for (auto _ : state) {
        frame.Draw(room);
        benchmark::DoNotOptimize(frame.target.data());
    }
    state.counters["pixels"] = benchmark::Counter(
        static_cast<double>(Width * Height) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Room)
    ->ArgName("look")
    ->Arg(static_cast<int>(Look::Colour))
    ->Arg(static_cast<int>(Look::PointTexture))
    ->Arg(static_cast<int>(Look::BilinearTexture))
    ->Arg(static_cast<int>(Look::Lightmapped))
    ->Arg(static_cast<int>(Look::Blended))
    ->Unit(benchmark::kMillisecond);

// 20,000 small textured triangles of about 12 pixels each, scattered over the frame.
void BM_SmallTriangles(benchmark::State& state)
{
    Frame frame(Look::BilinearTexture);
    std::vector<RasterVertex> crowd;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 20000; ++i) {
        const Point3 centre = {next() * 40 - 20, next() * 30 - 15, 10 + next() * 20};
        const float size = 0.15f;
        crowd.push_back(Project({centre.x, centre.y, centre.z}, 0xFFFFFFFFu, 0, 0, 0, 0));
        crowd.push_back(Project({centre.x + size, centre.y, centre.z}, 0xFFFFFFFFu, 1, 0, 0, 0));
        crowd.push_back(Project({centre.x, centre.y + size, centre.z}, 0xFFFFFFFFu, 0, 1, 0, 0));
    }
    for (auto _ : state) {
        frame.Draw(crowd);
        benchmark::DoNotOptimize(frame.target.data());
    }
    state.counters["triangles"] =
        benchmark::Counter(20000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallTriangles)->Unit(benchmark::kMillisecond);

} // namespace
