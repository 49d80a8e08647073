/*
 * Fills and scales a flat array of corner colours, three in a row per triangle, which
 * SetFromMaterial sets from a mesh's materials.
 */
#include "world/ColorBuffer.h"

#include "world/TriMesh.h"

#include <algorithm>

// A negative count gives an empty buffer.
VertexColorBuffer::VertexColorBuffer(std::int32_t triangleCount)
    : colours(static_cast<std::size_t>(std::max(triangleCount, 0)) * 3)
{
}

void VertexColorBuffer::Clear()
{
    std::fill(colours.begin(), colours.end(), Vertex3{});
}

void VertexColorBuffer::Modulate(const Vertex3& colour)
{
    for (Vertex3& c : colours) {
        c.x *= colour.x;
        c.y *= colour.y;
        c.z *= colour.z;
    }
}

void VertexColorBuffer::SetFromMaterial(const Vertex3& colour, const TriMesh& mesh)
{
    // A buffer made for another mesh is filled only as far as both reach.
    const std::size_t count = std::min(colours.size() / 3, mesh.triangles.size());
    // Corners past the shorter of the two keep their old colours: 4 buffer triangles against 3 in
    // the mesh leave colours 9 to 11 untouched.
    for (std::size_t i = 0; i < count; ++i) {
        const Vertex3& m = mesh.triangles[i].material;
        const Vertex3 lit{colour.x * m.x, colour.y * m.y, colour.z * m.z};
        for (std::size_t k = 0; k < 3; ++k)
            colours[i * 3 + k] = lit;
    }
}
