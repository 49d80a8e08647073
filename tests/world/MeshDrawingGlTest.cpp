// A lit mesh drawn for real through the OpenGL renderer (headless), checked by its pixels.
#include "tests/support/GlTestWindow.h"

#include "world/Light.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <memory>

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

// A white floor of unit cells over x -4..4 and y -3..3 at depth 10, facing the camera.
std::unique_ptr<TriMesh> Floor()
{
    constexpr int Columns = 8;
    constexpr int Rows = 6;
    auto mesh = std::make_unique<TriMesh>((Columns + 1) * (Rows + 1), 0, 2 * Columns * Rows);
    for (int y = 0; y <= Rows; ++y) {
        for (int x = 0; x <= Columns; ++x)
            mesh->vertices[static_cast<std::size_t>(y * (Columns + 1) + x)] = {static_cast<float>(x - 4),
                                                                               static_cast<float>(y - 3), -10.0f};
    }
    std::size_t t = 0;
    for (int y = 0; y < Rows; ++y) {
        for (int x = 0; x < Columns; ++x) {
            const int corner = y * (Columns + 1) + x;
            mesh->triangles[t++].vertices = {corner, corner + 1, corner + Columns + 1};
            mesh->triangles[t++].vertices = {corner + 1, corner + Columns + 2, corner + Columns + 1};
        }
    }
    for (Triangle& triangle : mesh->triangles) {
        triangle.textureNumber = -1;
        triangle.material = {1.0f, 1.0f, 1.0f};
    }
    mesh->RecomputeBox();
    mesh->ComputePlanes();
    return mesh;
}

TEST_F(GlRendererTest, ALitFloorIsBrighterNearItsLightThanInAFarCorner)
{
    auto floor = Floor();
    floor->SetBaseColor({0, 0, 0});
    floor->LightBy(0, OmniLight({1, 1, 1}, 0.5f, 6.0f, 0.0f, {-3.0f, -2.0f, -9.0f}));

    Begin3D();
    floor->Draw(*renderer, nullptr);
    const Rgb nearLight = At(ScreenX(-3.0f), ScreenY(-2.0f));
    const Rgb farCorner = At(ScreenX(3.5f), ScreenY(2.5f));
    EXPECT_GT(nearLight.r, 180) << nearLight;
    EXPECT_TRUE(Near(farCorner, {0, 0, 0}, 8));
    EXPECT_GT(nearLight.r, farCorner.r + 150);
}

} // namespace
