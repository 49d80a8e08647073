#pragma once
// Meshes built in code for the collision tests, and the floor cosine as the preferences give it.
#include "tests/support/VertexNear.h"

#include "core/Preferences.h"
#include "core/Vertex3.h"
#include "world/TriMesh.h"

#include <array>
#include <memory>
#include <vector>

using Corners = std::array<Vertex3, 3>;

// One triangle per entry, each with vertices of its own, in the order given (the winding gives
// the normal: counter-clockwise seen from the side it faces).
inline std::unique_ptr<TriMesh> MeshOf(const std::vector<Corners>& faces)
{
    auto mesh = std::make_unique<TriMesh>(static_cast<std::int32_t>(3 * faces.size()), 0,
                                          static_cast<std::int32_t>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            mesh->vertices[3 * i + k] = faces[i][k];
            mesh->triangles[i].vertices[k] = static_cast<std::int32_t>(3 * i + k);
        }
        mesh->triangles[i].textureNumber = -1;
    }
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

// The floor cosine the preferences derive from a "FloorAngle".
inline float FloorCosFor(double degrees)
{
    Preferences prefs;
    prefs.nodes.floorAngle = degrees;
    prefs.Derive();
    return prefs.floorCos;
}

inline float DefaultFloorCos()
{
    Preferences prefs;
    prefs.Derive();
    return prefs.floorCos;
}
