// A frame of each demo room drawn through RoomTemplate::DrawAt on the OpenGL renderer, with its
// textures uploaded and its lights applied, against the same frame sent as plain immediate-mode
// GL calls: the triangles, corner colours, texture binds, colour and matrix changes that DrawAt
// sends, gathered once up front by drawing the room through a capturing renderer. Both sides set
// up the frame alike through the renderer, clear, draw and end with glFinish, so both pay for the
// pixels and the ratio shows what the room, mesh and renderer code add per frame; before any
// timing both pictures are read back and must be equal. Unless told otherwise each benchmark runs
// 60 times, all in random order, and the ratios are of the medians. Headless: the offscreen SDL
// driver unless the environment picks another (llvmpipe through EGL).
#include "DemoFolder.h"
#include "RatioReporter.h"

#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "core/Image.h"
#include "core/Matrix34.h"
#include "platform/SdlWindow.h"
#include "render/KivCamera.h"
#include "render/TextureManager.h"
#include "render/opengl/GlRenderer.h"
#include "tools/DemoRooms.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int Height = 240;

// What a frame sends to GL, in order. Draws refer to runs of the flat vertex arrays.
struct FrameScript {
    struct Step {
        enum Kind { Colour, Bind, Push, Pop, Mult, Fog, Draw };

        explicit Step(Kind k) : kind(k) { }

        Kind kind;
        Vertex3 colour;
        // Bind: the texture name; enable: whether texturing was off before it (GlRenderer
        // switches it on then).
        std::int32_t texture = 0;
        bool enable = false;
        bool on = false;
        // Mult: column by column, as glMultMatrixf takes it.
        std::array<float, 16> matrix{};
        // Draw: whether the corners carry colours and texture coordinates, and which.
        bool coloured = false;
        bool textured = false;
        std::size_t first = 0;
        std::size_t count = 0;
    };

    std::vector<Step> steps;
    std::vector<Vertex3> positions;
    // Clamped to 0..1, as GlRenderer sends corner colours.
    std::vector<Vertex3> colours;
    std::vector<Vertex2> texCoords;
    std::size_t triangles = 0;
    // Why the script cannot stand for the frame (a call it cannot replay, or a picture unlike
    // DrawAt's); empty when it can.
    std::string unsupported;
};

// Draws nothing: records what GlRenderer would send for each call a room frame makes, and keeps
// the state its callers read back as GlRenderer does.
class FrameCapture : public RecordingRenderer {
public:
    FrameCapture(AppContext& app, FrameScript& script) : RecordingRenderer(app), script_(script) { }

    void SetColor(const Vertex3& rgb) override
    {
        RecordingRenderer::SetColor(rgb);
        FrameScript::Step step(FrameScript::Step::Colour);
        step.colour = rgb;
        script_.steps.push_back(step);
    }
    void BindTexture(std::int32_t handle) override
    {
        RecordingRenderer::BindTexture(handle);
        // GlRenderer sends nothing for the texture that is bound already.
        if (handle == bound_)
            return;
        FrameScript::Step step(FrameScript::Step::Bind);
        step.texture = handle;
        step.enable = handle > 0 && bound_ <= 0;
        script_.steps.push_back(step);
        bound_ = handle;
    }
    void PushMatrix() override
    {
        RecordingRenderer::PushMatrix();
        script_.steps.emplace_back(FrameScript::Step::Push);
    }
    void PopMatrix() override
    {
        RecordingRenderer::PopMatrix();
        script_.steps.emplace_back(FrameScript::Step::Pop);
    }
    void MultMatrix(const Matrix34& transform) override
    {
        RecordingRenderer::MultMatrix(transform);
        FrameScript::Step step(FrameScript::Step::Mult);
        const Matrix44 columns = Matrix44(transform.InverseRigid()).Transpose();
        std::copy(std::begin(columns.m), std::end(columns.m), step.matrix.begin());
        script_.steps.push_back(step);
    }
    void SetFog(bool on) override
    {
        RecordingRenderer::SetFog(on);
        FrameScript::Step step(FrameScript::Step::Fog);
        step.on = on;
        script_.steps.push_back(step);
    }

    void DrawTriangles(std::span<const TriangleRef> t) override
    {
        RecordingRenderer::DrawTriangles(t);
        Add(t, {}, {});
    }
    void DrawColoredTriangles(std::span<const TriangleRef> t, std::span<const ColorRef> c) override
    {
        RecordingRenderer::DrawColoredTriangles(t, c);
        Add(t, {}, c);
    }
    void DrawTexturedTriangles(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv) override
    {
        RecordingRenderer::DrawTexturedTriangles(t, uv);
        Add(t, uv, {});
    }
    void DrawColoredTexturedTriangles(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv,
                                      std::span<const ColorRef> c) override
    {
        RecordingRenderer::DrawColoredTexturedTriangles(t, uv, c);
        Add(t, uv, c);
    }

    // Calls whose GL work the script does not replay.
    std::int32_t SetBlendMode(std::int32_t mode) override { return Unsupported("SetBlendMode", mode); }
    void BindSecondTexture(std::int32_t handle) override { Unsupported("BindSecondTexture", handle); }
    void DrawDualTexturedTriangles(std::span<const TriangleRef>, std::span<const TexCoordRef>,
                                   std::span<const TexCoordRef>) override
    {
        Unsupported("DrawDualTexturedTriangles", 0);
    }
    void DrawTexturedTrianglesWithNormal(std::span<const TriangleRef>, std::span<const TexCoordRef>,
                                         const Vertex3&) override
    {
        Unsupported("DrawTexturedTrianglesWithNormal", 0);
    }
    void DrawTriangleWithNormal(const TriangleRef&, const Vertex3&, std::int32_t) override
    {
        Unsupported("DrawTriangleWithNormal", 0);
    }
    void DrawColoredTriangle4(const Triangle4Ref&, const ColorRef&, std::int32_t) override
    {
        Unsupported("DrawColoredTriangle4", 0);
    }
    void DrawColoredTexturedTriangle4(const Triangle4Ref&, const TexCoord3Ref&, const ColorRef&, std::int32_t) override
    {
        Unsupported("DrawColoredTexturedTriangle4", 0);
    }
    void DrawColoredPolygon4(std::span<const Vertex4>, std::span<const Vertex3>) override
    {
        Unsupported("DrawColoredPolygon4", 0);
    }
    void DrawColoredTexturedPolygon4(std::span<const Vertex4>, std::span<const Vertex3>,
                                     std::span<const Vertex3>) override
    {
        Unsupported("DrawColoredTexturedPolygon4", 0);
    }

private:
    static Vertex3 Clamped(const Vertex3& c)
    {
        return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
    }

    void Add(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv, std::span<const ColorRef> c)
    {
        const bool textured = uv.data() != nullptr;
        const bool coloured = c.data() != nullptr;
        std::size_t n = t.size();
        if (textured)
            n = std::min(n, uv.size());
        if (coloured)
            n = std::min(n, c.size());
        FrameScript::Step step(FrameScript::Step::Draw);
        step.coloured = coloured;
        step.textured = textured;
        step.first = script_.positions.size();
        step.count = 3 * n;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                script_.positions.push_back(*t[i].v[k]);
                script_.colours.push_back(coloured ? Clamped(*c[i].c[k]) : Vertex3());
                script_.texCoords.push_back(textured ? *uv[i].uv[k] : Vertex2());
            }
        }
        script_.triangles += n;
        script_.steps.push_back(step);
    }

    std::int32_t Unsupported(const char* call, std::int32_t result)
    {
        if (script_.unsupported.empty())
            script_.unsupported = call;
        return result;
    }

    FrameScript& script_;
    // Where every frame starts: texturing off (see SetUpFrame).
    std::int32_t bound_ = 0;
};

// The script's GL calls, as GlRenderer makes them.
void Replay(const FrameScript& script)
{
    std::int32_t bound = 0;
    for (const FrameScript::Step& step : script.steps) {
        switch (step.kind) {
        case FrameScript::Step::Colour:
            glColor3f(step.colour.x, step.colour.y, step.colour.z);
            break;
        case FrameScript::Step::Bind:
            if (step.texture > 0) {
                if (step.enable)
                    glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(step.texture));
            } else {
                glDisable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            bound = step.texture;
            break;
        case FrameScript::Step::Push:
            glPushMatrix();
            break;
        case FrameScript::Step::Pop:
            glPopMatrix();
            break;
        case FrameScript::Step::Mult:
            glMultMatrixf(step.matrix.data());
            break;
        case FrameScript::Step::Fog:
            if (step.on)
                glEnable(GL_FOG);
            else
                glDisable(GL_FOG);
            break;
        case FrameScript::Step::Draw:
            glBegin(GL_TRIANGLES);
            for (std::size_t i = step.first; i < step.first + step.count; ++i) {
                if (step.coloured)
                    glColor3f(script.colours[i].x, script.colours[i].y, script.colours[i].z);
                if (step.textured)
                    glTexCoord2f(script.texCoords[i].x, script.texCoords[i].y);
                glVertex3f(script.positions[i].x, script.positions[i].y, script.positions[i].z);
            }
            glEnd();
            break;
        }
    }
    // Back to what the renderer believes is bound, as its next frame's set-up would do.
    if (bound > 0) {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

class BenchContext : public TestAppContext {
public:
    TextureManager* Textures() override { return textures; }

    TextureManager* textures = nullptr;
};

// A demo room and its frame as plain GL.
struct BenchRoom {
    std::string name;
    std::unique_ptr<RoomTemplate> room;
    FrameScript script;
};

struct Scene {
    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WindowSpec spec;
        spec.title = "Kiv bench";
        spec.width = Width;
        spec.height = Height;
        spec.pixelFormat = GlRenderer::PixelFormatFor(app.prefs.graphics);
        window = std::make_unique<SdlWindow>(spec);
        renderer = std::make_unique<GlRenderer>(*window, app);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
        textures = std::make_unique<TextureManager>(*renderer);
        app.textures = textures.get();
        for (DemoRoom& demo : BuildDemoRooms()) {
            BenchRoom& room = rooms.emplace_back();
            room.name = demo.fileName.substr(0, demo.fileName.find('.'));
            room.room = std::move(demo.room);
            // This thread owns the context: the upload runs at once, the pictures arrive by events.
            room.room->UploadResources(*renderer);
        }
        while (auto event = app.realTime.PopDue(app.systemTime + 1))
            event->Execute();
        for (BenchRoom& room : rooms) {
            room.room->Light(*renderer, nullptr);
            FrameCapture capture(app, room.script);
            capture.Resize(Width, Height);
            SetUpFrame(capture, room);
            // The set-up is made through the renderer on both sides.
            room.script = FrameScript();
            room.room->DrawAt(capture, Matrix34(), nullptr);
        }
        for (BenchRoom& room : rooms) {
            if (!room.script.unsupported.empty())
                continue;
            const std::vector<std::uint8_t> picture = Frame(room, true);
            // A blank picture would prove nothing.
            if (picture.size() < 3 || std::equal(picture.begin() + 3, picture.end(), picture.begin()))
                room.script.unsupported = "DrawAt's picture is blank";
            else if (Frame(room, false) != picture)
                room.script.unsupported = "its picture differs from DrawAt's";
        }
    }

    // The pixels of one frame drawn either way.
    std::vector<std::uint8_t> Frame(const BenchRoom& room, bool drawAt)
    {
        SetUpFrame(*renderer, room);
        if (drawAt)
            room.room->DrawAt(*renderer, Matrix34(), nullptr);
        else
            Replay(room.script);
        const std::unique_ptr<Image> image = renderer->ReadPixels(0, 0, Width, Height);
        if (!image)
            return {};
        return {image->Data(), image->Data() + image->Pixels().ByteSize()};
    }

    ~Scene()
    {
        for (BenchRoom& room : rooms)
            room.room->ReleaseResources(*renderer);
        while (auto event = app.realTime.PopDue(app.systemTime + 1))
            event->Execute();
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The same for both sides: clear, the room's camera and projection, texturing off.
    static void SetUpFrame(Renderer& r, const BenchRoom& room)
    {
        r.Clear(true, true);
        room.room->camera->Apply(r);
        r.SetFocal(View::DefaultFocal);
        r.SetNearFar(View::DefaultNear, View::DefaultFar);
        r.BindTexture(0);
    }

    DemoFolder folder;
    BenchContext app;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<TextureManager> textures;
    std::vector<BenchRoom> rooms;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void DrawAtFrame(benchmark::State& state, std::size_t index)
{
    Scene& s = TheScene();
    BenchRoom& room = s.rooms[index];
    for (auto _ : state) {
        Scene::SetUpFrame(*s.renderer, room);
        room.room->DrawAt(*s.renderer, Matrix34(), nullptr);
        s.renderer->Flush();
        glFinish();
    }
    state.counters["triangles"] = static_cast<double>(room.script.triangles);
}

void PlainGlFrame(benchmark::State& state, std::size_t index)
{
    Scene& s = TheScene();
    const BenchRoom& room = s.rooms[index];
    if (!room.script.unsupported.empty()) {
        state.SkipWithError(("the plain frame does not stand for DrawAt's: " + room.script.unsupported).c_str());
        return;
    }
    for (auto _ : state) {
        Scene::SetUpFrame(*s.renderer, room);
        Replay(room.script);
        glFinish();
    }
    state.counters["triangles"] = static_cast<double>(room.script.triangles);
}

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 60, 0.05);
    Scene& scene = TheScene(); // window, context, rooms, textures, lights and scripts before any timing
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t r = 0; r < scene.rooms.size(); ++r) {
        std::string ours = "DrawAt/";
        ours += scene.rooms[r].name;
        std::string plain = "PlainGl/";
        plain += scene.rooms[r].name;
        benchmark::RegisterBenchmark(ours.c_str(), DrawAtFrame, r)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(plain.c_str(), PlainGlFrame, r)->Unit(benchmark::kMillisecond);
        pairs.emplace_back(ours, plain);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, plain] : pairs)
        reporter.PrintRatio(ours, plain);
    benchmark::Shutdown();
    return 0;
}
