#pragma once
// Synthetic floors for the floor-region tests: quads and grids of counter-clockwise triangles, and
// a room template holding them as its object list.
#include "CollisionTestSupport.h"

#include "core/Vertex3.h"
#include "world/DrawableList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The two triangles of the level rectangle (x0, y0)-(x1, y1) at height z, facing up.
inline std::vector<Corners> Quad(float x0, float y0, float x1, float y1, float z)
{
    return {{Vertex3(x0, y0, z), Vertex3(x1, y0, z), Vertex3(x1, y1, z)},
            {Vertex3(x0, y0, z), Vertex3(x1, y1, z), Vertex3(x0, y1, z)}};
}

inline void Append(std::vector<Corners>& faces, const std::vector<Corners>& more)
{
    faces.insert(faces.end(), more.begin(), more.end());
}

// A grid of columns x rows square cells of the given size from (x0, y0), at height z(x, y) at
// every corner, so neighbouring cells share their corners exactly. Cells (column, row) that keep()
// refuses are left out.
struct GridLayout {
    int columns = 1;
    int rows = 1;
    float cell = 1.0f;
    float x0 = 0.0f;
    float y0 = 0.0f;
    std::function<float(float, float)> z = [](float, float) { return 0.0f; };
    std::function<bool(int, int)> keep = [](int, int) { return true; };
};

inline std::vector<Corners> GridCell(const GridLayout& g, int i, int j)
{
    const float xa = g.x0 + static_cast<float>(i) * g.cell;
    const float xb = g.x0 + static_cast<float>(i + 1) * g.cell;
    const float ya = g.y0 + static_cast<float>(j) * g.cell;
    const float yb = g.y0 + static_cast<float>(j + 1) * g.cell;
    const Vertex3 a(xa, ya, g.z(xa, ya));
    const Vertex3 b(xb, ya, g.z(xb, ya));
    const Vertex3 c(xb, yb, g.z(xb, yb));
    const Vertex3 d(xa, yb, g.z(xa, yb));
    return {{a, b, c}, {a, c, d}};
}

// Row by row.
inline std::vector<Corners> Grid(const GridLayout& g)
{
    std::vector<Corners> faces;
    for (int j = 0; j < g.rows; ++j) {
        for (int i = 0; i < g.columns; ++i) {
            if (g.keep(i, j))
                Append(faces, GridCell(g, i, j));
        }
    }
    return faces;
}

// A room template whose object list holds one mesh per face list, with regions built at the
// default floor angle.
inline std::unique_ptr<RoomTemplate> RoomOf(const std::vector<std::vector<Corners>>& meshes)
{
    auto list = std::make_unique<DrawableList>();
    for (const auto& faces : meshes)
        list->Append(MeshOf(faces));
    auto room = std::make_unique<RoomTemplate>();
    room->objects = std::move(list);
    room->BuildFloorRegions(DefaultFloorCos());
    return room;
}

inline std::vector<float> Sorted(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    return values;
}
