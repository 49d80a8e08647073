#pragma once
// Meshes built in code and a recording renderer over a test application, for the drawing and
// lighting tests.
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "core/Image.h"
#include "render/Lightmap.h"
#include "render/Texture.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// n separate triangles side by side at depth z, facing +z, untextured, each with its own three
// vertices; texture vertices (0,0), (1,0), (0,1) shared by all.
inline std::unique_ptr<TriMesh> TriangleRow(int n, float z = -10.0f)
{
    auto mesh = std::make_unique<TriMesh>(3 * n, 3, n);
    mesh->textureVertices = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < n; ++i) {
        const auto x = static_cast<float>(i);
        mesh->vertices[3 * i] = {x, 0, z};
        mesh->vertices[3 * i + 1] = {x + 1, 0, z};
        mesh->vertices[3 * i + 2] = {x, 1, z};
        Triangle& t = mesh->triangles[static_cast<std::size_t>(i)];
        t.vertices = {3 * i, 3 * i + 1, 3 * i + 2};
        t.textureVertices = {0, 1, 2};
        t.textureNumber = -1;
        t.material = {0.5f, 0.25f, 1.0f};
    }
    mesh->RecomputeBox();
    mesh->ComputePlanes();
    return mesh;
}

class DrawingTest : public ::testing::Test {
protected:
    DrawingTest() { app.renderer = &renderer; }

    // A texture with a renderer handle (1, 2, ... in the order made).
    LightmapTexture* NewTexture()
    {
        textures.push_back(std::make_unique<LightmapTexture>(8, 8));
        textures.back()->Upload(renderer);
        renderer.calls.clear();
        return textures.back().get();
    }

    // A stored lightmap with a renderer handle.
    Lightmap* NewLightmap()
    {
        lightmaps.push_back(std::make_unique<Lightmap>(std::make_unique<Image>(4, 4, 24)));
        lightmaps.back()->Upload(renderer);
        renderer.calls.clear();
        return lightmaps.back().get();
    }

    void SetTexture(Triangle& t, LightmapTexture* texture, int number = 0)
    {
        t.texture = texture;
        t.textureNumber = number;
    }

    TestAppContext app;
    RecordingRenderer renderer{app};
    std::vector<std::unique_ptr<LightmapTexture>> textures;
    std::vector<std::unique_ptr<Lightmap>> lightmaps;
};

using Calls = std::vector<std::string>;
