#pragma once
// Hand-spelled mesh records shared by the mesh, anchor, list and pool tests.
#include "WorldTestSupport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TriangleSpec {
    std::array<std::int32_t, 3> vertices{};
    std::array<std::int32_t, 3> textureVertices{};
    std::int32_t textureNumber = -1;
    std::array<float, 3> material{0.5f, 0.25f, 1.0f};
    std::int32_t lightmapNumber = -1;
    std::array<float, 6> lightmapCoords{};
};

struct MeshSpec {
    std::vector<Vertex3> vertices;
    std::vector<Vertex2> textureVertices;
    std::vector<TriangleSpec> triangles;
};

// The mesh record of version 1 or 2, header included (type id 3 unless given).
inline std::string MeshRecord(const MeshSpec& mesh, std::int32_t version = 2, std::int32_t typeId = 3)
{
    Bytes b;
    b.I(typeId).I(version);
    b.I(static_cast<std::int32_t>(mesh.vertices.size()))
        .I(static_cast<std::int32_t>(mesh.textureVertices.size()))
        .I(static_cast<std::int32_t>(mesh.triangles.size()));
    for (const Vertex3& v : mesh.vertices)
        b.V3(v.x, v.y, v.z);
    for (const Vertex2& v : mesh.textureVertices)
        b.V2(v.x, v.y);
    for (const TriangleSpec& t : mesh.triangles) {
        b.I(t.vertices[0]).I(t.vertices[1]).I(t.vertices[2]);
        b.I(t.textureVertices[0]).I(t.textureVertices[1]).I(t.textureVertices[2]);
        b.I(t.textureNumber);
        b.V3(t.material[0], t.material[1], t.material[2]);
        if (version > 1) {
            b.I(t.lightmapNumber);
            for (float f : t.lightmapCoords)
                b.F(f);
        }
    }
    return b.str();
}

// The unit square in the plane z = height, facing up, as two untextured triangles.
inline MeshSpec QuadSpec(float height = 0.0f)
{
    MeshSpec mesh;
    mesh.vertices = {{0, 0, height}, {1, 0, height}, {1, 1, height}, {0, 1, height}};
    mesh.triangles.resize(2);
    mesh.triangles[0].vertices = {0, 1, 2};
    mesh.triangles[1].vertices = {0, 2, 3};
    return mesh;
}

// The same square textured with texture 0 over four texture vertices, with a lightmap.
inline MeshSpec TexturedQuadSpec()
{
    MeshSpec mesh = QuadSpec();
    mesh.textureVertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh.triangles[0].textureVertices = {0, 1, 2};
    mesh.triangles[1].textureVertices = {0, 2, 3};
    for (TriangleSpec& t : mesh.triangles) {
        t.textureNumber = 0;
        t.lightmapNumber = 0;
        t.lightmapCoords = {0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 0.0625f};
    }
    return mesh;
}
