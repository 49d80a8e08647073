#pragma once
// A 64 x 48 game window with the OpenGL renderer on it, drawn headless (HeadlessWindow.h).
// Pixels are read back through the renderer and compared with a small tolerance.
#include "tests/support/HeadlessWindow.h"
#include "tests/support/TestAppContext.h"

#include "core/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>

struct Rgb {
    int r;
    int g;
    int b;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Within tolerance in every channel.
inline ::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tolerance = 3)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel " << got << ", expected " << want;
}

// The pixel at window coordinates (x from the left, y from the bottom) of the back buffer.
inline Rgb PixelAt(Renderer& renderer, int x, int y)
{
    const std::unique_ptr<Image> image = renderer.ReadPixels(x, y, 1, 1);
    if (!image) {
        return {-1, -1, -1};
    }
    const std::uint8_t* p = image->Data();
    return {p[0], p[1], p[2]};
}

class GlRendererTest : public ::testing::Test {
protected:
    static constexpr int Width = 64;
    static constexpr int Height = 48;

    // Tests that change preferences the constructor reads, or want a larger window, call this again.
    void Make(int width = Width, int height = Height)
    {
        renderer.reset();
        window.reset();
        window = MakeTestWindow(app.prefs.graphics, width, height);
        renderer = std::make_unique<GlRenderer>(*window, app);
        renderer->Resize(width, height);
        app.renderer = renderer.get();
    }

    void SetUp() override { Make(); }
    void TearDown() override
    {
        app.renderer = nullptr;
        renderer.reset();
        window.reset();
    }

    Rgb At(int x, int y) { return PixelAt(*renderer, x, y); }

    // The camera at the origin looking down -z, everything cleared, texturing off.
    void Begin3D()
    {
        renderer->SetCameraMatrix(Matrix34());
        renderer->Clear(true, true);
        renderer->BindTexture(0);
    }

    TestAppContext app;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
};

// A square from (-s, -s) to (s, s) at depth z, facing the camera, as two triangles.
struct Quad {
    explicit Quad(float s, float z = -10.0f)
        : corners{{{-s, -s, z}, {s, -s, z}, {s, s, z}, {-s, s, z}}}, uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
          triangles{{{{&corners[0], &corners[1], &corners[2]}}, {{&corners[0], &corners[2], &corners[3]}}}},
          texCoords{{{{&uv[0], &uv[1], &uv[2]}}, {{&uv[0], &uv[2], &uv[3]}}}}
    {
    }
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;

    std::array<Vertex3, 4> corners;
    std::array<Vertex2, 4> uv;
    std::array<TriangleRef, 2> triangles;
    std::array<TexCoordRef, 2> texCoords;
};
