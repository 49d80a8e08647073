#pragma once
// A small room built in code (a textured, lightmapped floor under a lamp with a slab between
// them) and the application around it as the room drawing tests see it: a recording renderer, a
// texture manager, the real-time queue run as the render thread runs it, and the floor's picture
// in a temporary working folder.
#include "tests/support/ImageTestSupport.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "core/EventQueue.h"
#include "core/Image.h"
#include "core/TgaFile.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"
#include "render/TextureManager.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test application with the texture manager the test sets.
using RoomTestContext = TestAppContext;

// A quad of two triangles, corners counter-clockwise as seen from the side it faces; texture < 0
// leaves it untextured, without texture vertices.
inline std::unique_ptr<TriMesh> QuadMesh(const std::array<Vertex3, 4>& corners, int texture, int lightmap)
{
    const std::array<Vertex2, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    auto mesh = std::make_unique<TriMesh>(4, texture >= 0 ? 4 : 0, 2);
    std::ranges::copy(corners, mesh->vertices.begin());
    if (texture >= 0)
        std::ranges::copy(uv, mesh->textureVertices.begin());
    const std::array<std::array<int, 3>, 2> fans{{{0, 1, 2}, {0, 2, 3}}};
    for (std::size_t i = 0; i < 2; ++i) {
        Triangle& t = mesh->triangles[i];
        t.vertices = fans[i];
        t.textureVertices = texture >= 0 ? fans[i] : std::array<int, 3>{};
        t.textureNumber = texture;
        t.material = {1.0f, 0.5f, 0.25f};
        t.lightmapNumber = lightmap;
        if (lightmap >= 0) {
            for (std::size_t k = 0; k < 3; ++k)
                t.lightmapCoords[k] = uv[static_cast<std::size_t>(fans[i][k])];
        }
    }
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

// Floor 0..8 x 0..8 at z 0 (texture 0, lightmap 0); an untextured slab 3..5 x 3..5 at z 2; a white
// lamp of unlimited range at (4, 4, 4).
inline std::unique_ptr<RoomTemplate> SlabRoom()
{
    auto objects = std::make_unique<DrawableList>();
    objects->Append(QuadMesh({{{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}}}, 0, 0));
    objects->Append(QuadMesh({{{3, 3, 2}, {5, 3, 2}, {5, 5, 2}, {3, 5, 2}}}, -1, -1));
    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<OmniLight>(Vertex3{1, 1, 1}, 0.0f, 0.0f, 0.0f, Vertex3{4, 4, 4}));
    auto textures = std::make_unique<TextureNameList>();
    textures->FindOrAdd("Floor.tga");
    auto lightmaps = std::make_unique<ObjectList>();
    lightmaps->Append(std::make_unique<Lightmap>(std::make_unique<Image>(4, 4, 24)));
    return std::make_unique<RoomTemplate>(std::move(objects), std::move(lights), std::move(textures),
                                          std::make_unique<KivCamera>(KivCamera::SimpleCam, Matrix34()),
                                          std::make_unique<DrawableList>(), std::move(lightmaps),
                                          std::make_unique<DrawableList>());
}

inline TriMesh& MeshOf(RoomTemplate& room, std::size_t i)
{
    return static_cast<TriMesh&>(static_cast<DrawableList&>(*room.objects).Member(i));
}

class RoomDrawingTest : public ::testing::Test {
protected:
    // The floor's picture: 256 x 128 texels, so its shadow map is 32 x 16.
    static constexpr int PictureWidth = 256;
    static constexpr int PictureHeight = 128;

    RoomDrawingTest()
    {
        app.renderer = &renderer;
        app.textures = &manager;
        std::ostringstream tga;
        WriteTga(tga, Image(PictureWidth, PictureHeight, 24));
        cwd.Dir().Write("tga/FLOOR.TGA", tga.str());
        room = SlabRoom();
    }

    // One pass of the render thread over the queue at system time now: the events stamped before
    // it, retries included when due; returns how many ran. A retry stamped now waits for a later
    // pass.
    int RunQueue(std::int32_t now)
    {
        app.systemTime = now;
        int ran = 0;
        while (auto event = app.realTime.PopDue(now)) {
            event->Execute();
            ++ran;
        }
        return ran;
    }
    // The next pass, a second after the last.
    int RunQueue() { return RunQueue(app.systemTime + 1000); }

    // The logged calls of that name; all logged calls are forgotten.
    std::vector<std::string> Take(const std::string& name)
    {
        std::vector<std::string> found;
        for (const std::string& call : renderer.calls) {
            if (call.starts_with(name + "("))
                found.push_back(call);
        }
        renderer.calls.clear();
        return found;
    }

    // The render thread is some other thread from now on.
    void LeaveRenderThread() { app.renderThread = std::thread::id(); }

    WorkingDirectory cwd;
    RoomTestContext app;
    RecordingRenderer renderer{app};
    TextureManager manager{renderer};
    std::unique_ptr<RoomTemplate> room;
};
