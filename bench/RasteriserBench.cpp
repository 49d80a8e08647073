// The rasteriser on frames shaped like the game's: the inside of a box room at 640 x 480 seen in
// perspective, its walls cut into grids of triangles like room meshes, drawn with the states the
// Direct3D renderer uses (colour only, a point or bilinear texture, a texture with a lightmap in
// the second stage, alpha blending), and a crowd of small triangles that costs set-up rather than
// pixels. Counters give the pixels a second each frame covers. The baseline draws the same
// vertices in the same looks through the window's OpenGL (Mesa's llvmpipe headless, with its
// LP_NUM_THREADS), ending each frame with glFinish; the summary gives our time over its. Before
// timing, each look's two frames (both 5-6-5) are compared and the share of pixels more than one
// step apart is printed: the cost of a shortcut shows beside its gain.
#include "RatioReporter.h"

#include "platform/GlContext.h"
#include "platform/SdlWindow.h"
#include "platform/dx6/Rasteriser.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

// The window and context of the OpenGL baseline, made once.
struct GlScene {
    GlScene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WindowSpec spec;
        spec.title = "Kiv rasteriser bench";
        spec.width = Width;
        spec.height = Height;
        window = std::make_unique<SdlWindow>(spec);
        context = std::make_unique<GlContext>(*window, false);
        context->SetFrameSize(Width, Height);
        const std::vector<std::uint16_t> checker = Checker(64, 0xF800, 0x07E0);
        const std::vector<std::uint16_t> light = Checker(32, 0xFFFF, 0x8410);
        glGenTextures(2, names);
        Upload(names[0], checker, 64, GL_REPEAT);
        Upload(names[1], light, 32, GL_CLAMP);
    }

    static void Upload(GLuint name, const std::vector<std::uint16_t>& texels, int size, GLint wrap)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels.data());
    }

    void Set(Look look) const
    {
        glViewport(0, 0, Width, Height);
        glDisable(GL_DITHER);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        glShadeModel(GL_SMOOTH);
        const GLint filter = look == Look::PointTexture ? GL_NEAREST : GL_LINEAR;
        for (GLuint name : names) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        }
        glBindTexture(GL_TEXTURE_2D, names[0]);
        // Lightmapped: the texture alone, then times the lightmap alone, as our two stages do.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, look == Look::Lightmapped ? GL_REPLACE : GL_MODULATE);
        if (look == Look::Colour) {
            glDisable(GL_TEXTURE_2D);
        } else {
            glEnable(GL_TEXTURE_2D);
        }
        if (look == Look::Blended) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
    }

    // One pass, or for the lightmapped look the texture and then the lightmap multiplied in.
    void Draw(Look look, const std::vector<RasterVertex>& vertices) const
    {
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Pass(vertices, 0);
        if (look == Look::Lightmapped) {
            glBindTexture(GL_TEXTURE_2D, names[1]);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            Pass(vertices, 1);
            glDisable(GL_BLEND);
            glBindTexture(GL_TEXTURE_2D, names[0]);
        }
        glFinish();
    }

    static void Pass(const std::vector<RasterVertex>& vertices, std::size_t set)
    {
        glBegin(GL_TRIANGLES);
        for (const RasterVertex& v : vertices) {
            glColor4ub(static_cast<GLubyte>(v.diffuse >> 16), static_cast<GLubyte>(v.diffuse >> 8),
                       static_cast<GLubyte>(v.diffuse), static_cast<GLubyte>(v.diffuse >> 24));
            glTexCoord2f(v.u[set], v.v[set]);
            // Clip z runs -w..w here.
            glVertex4f(v.x, v.y, 2.0f * v.z - v.w, v.w);
        }
        glEnd();
    }

    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlContext> context;
    GLuint names[2] = {0, 0};
};

GlScene& Gl()
{
    static GlScene scene;
    return scene;
}

void BM_RoomGl(benchmark::State& state)
{
    const auto look = static_cast<Look>(state.range(0));
    const GlScene& gl = Gl();
    gl.Set(look);
    const std::vector<RasterVertex> room = Room();
    for (auto _ : state) {
        gl.Draw(look, room);
    }
    state.counters["pixels"] = benchmark::Counter(
        static_cast<double>(Width * Height) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr std::array<Look, 5> Looks = {Look::Colour, Look::PointTexture, Look::BilinearTexture, Look::Lightmapped,
                                       Look::Blended};

void RoomLooks(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("look");
    for (const Look look : Looks) {
        bench->Arg(static_cast<int>(look));
    }
    bench->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RoomGl)->Apply(RoomLooks);

BENCHMARK(BM_Room)->Apply(RoomLooks);

// The point-textured room in draws of 16 triangles, as a renderer sends a mesh per texture: the
// cost of each draw's set-up.
void BM_RoomInDraws(benchmark::State& state)
{
    Frame frame(Look::PointTexture);
    const std::vector<RasterVertex> room = Room();
    const RasterRect all{0, 0, Width, Height};
    for (auto _ : state) {
        frame.raster.Clear({&all, 1}, RasterClearTarget | RasterClearDepth, 0, 1.0f);
        for (std::size_t first = 0; first < room.size(); first += 48) {
            const std::size_t count = std::min<std::size_t>(48, room.size() - first);
            frame.raster.Draw(RasterPrimitive::TriangleList, RasterVertexSpace::Clip, {room.data() + first, count});
        }
        benchmark::DoNotOptimize(frame.target.data());
    }
}
BENCHMARK(BM_RoomInDraws)->Unit(benchmark::kMillisecond);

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

// How far our frame is from the baseline's, both 5-6-5: the share of pixels with a channel more
// than one step apart.
void PrintDifference(Look look, const std::vector<RasterVertex>& room)
{
    Frame frame(look);
    frame.Draw(room);
    const GlScene& gl = Gl();
    gl.Set(look);
    gl.Draw(look, room);
    std::vector<std::uint16_t> theirs(Width * Height);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, theirs.data());
    int apart = 0;
    int unequal = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // The baseline's rows run from the bottom.
            const int a = frame.target[static_cast<std::size_t>(y * Width + x)];
            const int b = theirs[static_cast<std::size_t>((Height - 1 - y) * Width + x)];
            const bool far = std::abs((a >> 11) - (b >> 11)) > 1 || std::abs((a >> 5 & 63) - (b >> 5 & 63)) > 1 ||
                std::abs((a & 31) - (b & 31)) > 1;
            apart += far ? 1 : 0;
            unequal += a != b ? 1 : 0;
        }
    }
    std::printf("look %d: %.2f%% of the pixels differ from the baseline's, %.2f%% by more than one 5-6-5 step\n",
                static_cast<int>(look), 100.0 * unequal / (Width * Height), 100.0 * apart / (Width * Height));
}

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 5, 0.2);
    const std::vector<RasterVertex> room = Room();
    for (const Look look : Looks) {
        PrintDifference(look, room);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Look look : Looks) {
        const std::string suffix = "/look:" + std::to_string(static_cast<int>(look));
        reporter.PrintRatio("BM_Room" + suffix, "BM_RoomGl" + suffix);
    }
    benchmark::Shutdown();
    return 0;
}
