// Floor regions built from whatever triangles a room file holds: corners on a small lattice, so
// that edges are shared and regions merge, split and close holes, with now and then a corner that
// is far off, infinite or not a number. Building, outlining and querying must end without a
// fault, and no query reports more than the most heights there can be.
#include "core/Preferences.h"
#include "world/DrawableList.h"
#include "world/FloorRegions.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Bounds the work: building is quadratic in the worst case.
constexpr std::size_t MaxTriangles = 400;
constexpr std::size_t BytesPerTriangle = 9;

float Coordinate(std::uint8_t value, std::uint8_t flags, float step)
{
    if ((flags & 1) && value >= 250) {
        switch (value) {
        case 250:
            return std::numeric_limits<float>::quiet_NaN();
        case 251:
            return std::numeric_limits<float>::infinity();
        case 252:
            return -1e30f;
        case 253:
            return 1e-30f;
        default:
            return 1e6f;
        }
    }
    return static_cast<float>(value % 16) * step;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t triangles = std::min((size - 1) / BytesPerTriangle, MaxTriangles);
    auto mesh =
        std::make_unique<TriMesh>(static_cast<std::int32_t>(3 * triangles), 0, static_cast<std::int32_t>(triangles));
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint8_t* at = data + 1 + t * BytesPerTriangle;
        for (std::size_t k = 0; k < 3; ++k) {
            mesh->vertices[3 * t + k] =
                Vertex3(Coordinate(at[3 * k], flags, 1.0f), Coordinate(at[3 * k + 1], flags, 1.0f),
                        Coordinate(at[3 * k + 2], flags, 0.75f));
            mesh->triangles[t].vertices[k] = static_cast<std::int32_t>(3 * t + k);
        }
        mesh->triangles[t].textureNumber = -1;
    }
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    auto list = std::make_unique<DrawableList>();
    list->Append(std::move(mesh));
    RoomTemplate room;
    room.objects = std::move(list);

    Preferences prefs;
    prefs.nodes.floorAngle = (flags & 2) ? 60.0 : 30.0;
    prefs.Derive();
    room.EnsureFloorRegions(prefs.floorCos);
    if (flags & 4)
        room.DrawFloorRegions();
    for (int y = 0; y < 16; y += 3) {
        for (int x = 0; x < 16; x += 3) {
            const Vertex3 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.25f, 0.0f);
            if (room.FloorHeightsAt(p).size() > static_cast<std::size_t>(MaxFloorHeights))
                std::abort();
            const Vertex3 q(15.5f - static_cast<float>(y), static_cast<float>(x) + 0.5f, 1.0f);
            room.FloorPathExists(p, q, 7.0f, 4.0f);
        }
    }
    return 0;
}
