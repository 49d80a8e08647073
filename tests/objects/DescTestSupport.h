#pragma once
// What the description and loader suites share: model room files made in code (a triangle that
// slides along x, one unit a frame, over key times the test chooses), and a fixture whose fake
// world loads object files from texts the test gives.
#include "tests/support/FakeGameWorld.h"
#include "tests/support/KivErrorText.h"

#include "core/IniFile.h"
#include "objects/AnimObjDesc.h"
#include "world/BoneAnim.h"
#include "world/KivAnchor.h"
#include "world/VertexPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// One triangle over x f..f+1, y 0..1 at z 0 in frame f, one frame per key time.
inline std::unique_ptr<BoneAnim> SlidingTriangle(const std::vector<std::int32_t>& keys)
{
    VertexPool pool;
    for (std::size_t f = 0; f < keys.size(); ++f) {
        auto mesh = std::make_unique<TriMesh>(3, 0, 1);
        const auto x = static_cast<float>(f);
        mesh->vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
        mesh->triangles[0].vertices = {0, 1, 2};
        mesh->triangles[0].textureNumber = -1;
        mesh->triangles[0].material = {1, 1, 1};
        mesh->ComputePlanes();
        mesh->RecomputeBox();
        pool.Add(std::move(mesh), keys[f]);
    }
    return std::make_unique<BoneAnim>(pool);
}

// Key times 0, 100, ... for n frames.
inline std::vector<std::int32_t> EvenKeys(std::int32_t n, std::int32_t spacing = 100)
{
    std::vector<std::int32_t> keys;
    for (std::int32_t f = 0; f < n; ++f)
        keys.push_back(f * spacing);
    return keys;
}

// The bytes of a room file of those objects and anchors, as the tools write it.
inline std::string RoomFileBytes(std::vector<std::unique_ptr<Drawable>> objects,
                                 std::vector<std::unique_ptr<KivAnchor>> anchors = {})
{
    auto room = MakeTemplate(std::move(objects), {});
    for (auto& anchor : anchors)
        room->anchors->Append(std::move(anchor));
    std::ostringstream out;
    room->Write(out);
    return out.str();
}

// A description of the animated part alone, its animation types read as decimal numbers.
class PlainAnimDesc : public AnimObjDesc {
public:
    PlainAnimDesc(const IniFile& file, GameWorld& world) : AnimObjDesc(file, "PLAIN.KOF", world)
    {
        ReadModelsAndAnims(file, world);
    }
};

class DescTest : public ::testing::Test {
protected:
    // The description of text as the object file name, through the world's loader.
    ObjDesc* Load(const std::string& name, const std::string& text)
    {
        world.files.Add(name, text);
        return world.LoadObjectFile(name);
    }
    template <class Kind> Kind* LoadAs(const std::string& name, const std::string& text)
    {
        ObjDesc* desc = Load(name, text);
        auto* kind = dynamic_cast<Kind*>(desc);
        EXPECT_NE(kind, nullptr) << name << " is not of the kind asked for";
        return kind;
    }
    // The animated part of text, read directly.
    std::unique_ptr<PlainAnimDesc> Plain(const std::string& text)
    {
        return std::make_unique<PlainAnimDesc>(Description(text), world);
    }

    FakeGameWorld world;
};
