#pragma once
// A room mesh built in code for the collision benchmark and tests: a square floor of unit cells
// with a gentle wave (so it is not one plane), four walls 8 high, a ceiling, a grid of pillars
// reaching the ceiling and a grid of low blocks (lower than the step height, so boxes walk over
// them). 40 cells give about 3,800 triangles, 80 cells about 14,600.
#include "world/TriMesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using RoomQuad = std::array<Vertex3, 4>;

// Two untextured triangles per quad, planes and box computed.
inline std::unique_ptr<TriMesh> MeshOfQuads(const std::vector<RoomQuad>& quads)
{
    auto mesh = std::make_unique<TriMesh>(static_cast<std::int32_t>(4 * quads.size()), 0,
                                          static_cast<std::int32_t>(2 * quads.size()));
    for (std::size_t q = 0; q < quads.size(); ++q) {
        for (std::size_t k = 0; k < 4; ++k)
            mesh->vertices[4 * q + k] = quads[q][k];
        const auto base = static_cast<std::int32_t>(4 * q);
        mesh->triangles[2 * q].vertices = {base, base + 1, base + 2};
        mesh->triangles[2 * q + 1].vertices = {base, base + 2, base + 3};
        mesh->triangles[2 * q].textureNumber = -1;
        mesh->triangles[2 * q + 1].textureNumber = -1;
    }
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

inline std::unique_ptr<TriMesh> GeneratedRoom(int cells)
{
    std::vector<RoomQuad> quads;
    // Wound so that the face looks along facing.
    auto add = [&](const RoomQuad& q, const Vertex3& facing) {
        if ((q[1] - q[0]).Cross(q[2] - q[0]).Dot(facing) > 0.0f)
            quads.push_back(q);
        else
            quads.push_back({q[3], q[2], q[1], q[0]});
    };
    const float size = static_cast<float>(cells);
    const float height = 8.0f;
    // A block from (x, y, 0) to (x + w, y + w, h): its four sides and, below the ceiling, its top.
    auto block = [&](float x, float y, float w, float h) {
        add({{{x, y, 0}, {x + w, y, 0}, {x + w, y, h}, {x, y, h}}}, {0, -1, 0});
        add({{{x + w, y, 0}, {x + w, y + w, 0}, {x + w, y + w, h}, {x + w, y, h}}}, {1, 0, 0});
        add({{{x + w, y + w, 0}, {x, y + w, 0}, {x, y + w, h}, {x + w, y + w, h}}}, {0, 1, 0});
        add({{{x, y + w, 0}, {x, y, 0}, {x, y, h}, {x, y + w, h}}}, {-1, 0, 0});
        if (h < height)
            add({{{x, y, h}, {x + w, y, h}, {x + w, y + w, h}, {x, y + w, h}}}, {0, 0, 1});
    };
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const float x = static_cast<float>(i);
            const float y = static_cast<float>(j);
            const float z = static_cast<float>((i + j) % 3) * 0.05f;
            add({{{x, y, z}, {x + 1, y, z}, {x + 1, y + 1, z}, {x, y + 1, z}}}, {0, 0, 1});
        }
        // The walls look into the room.
        const float t = static_cast<float>(i);
        add({{{t, 0, 0}, {t + 1, 0, 0}, {t + 1, 0, height}, {t, 0, height}}}, {0, 1, 0});
        add({{{t, size, 0}, {t + 1, size, 0}, {t + 1, size, height}, {t, size, height}}}, {0, -1, 0});
        add({{{0, t, 0}, {0, t + 1, 0}, {0, t + 1, height}, {0, t, height}}}, {1, 0, 0});
        add({{{size, t, 0}, {size, t + 1, 0}, {size, t + 1, height}, {size, t, height}}}, {-1, 0, 0});
    }
    add({{{0, 0, height}, {size, 0, height}, {size, size, height}, {0, size, height}}}, {0, 0, -1});
    for (int px = 5; px < cells; px += 10) {
        for (int py = 5; py < cells; py += 10) {
            block(static_cast<float>(px), static_cast<float>(py), 1.0f, height);
            block(static_cast<float>(px - 4), static_cast<float>(py + 2), 2.0f, 1.5f);
        }
    }

    return MeshOfQuads(quads);
}
