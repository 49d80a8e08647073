/*
 * Carries a mesh's triangles into clip space and cuts them there against planes. Fill loads the
 * arrays and clears the culled marks; ClipInPlace then rewrites, culls or appends triangles, with
 * new corners going to the end of the vertex array. A second clip therefore works on what the
 * first one left. The number of clip faces to use is kept apart from the meshes, in one atomic
 * shared by the whole process.
 */
#include "world/ScratchMesh.h"

#include "core/Matrix34.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<std::int32_t> softwareClipPlanes{0};

} // namespace

void SetSoftwareClipPlaneCount(std::int32_t count)
{
    // Clamped so the count can serve as the length of a prefix of ClipVolume's six planes: 9
    // becomes 6 and -1 becomes 0.
    softwareClipPlanes.store(std::clamp(count, 0, 6));
}

std::int32_t SoftwareClipPlaneCount()
{
    return softwareClipPlanes.load();
}

const std::array<Plane, 6>& ScratchMesh::ClipVolume()
{
    static const std::array<Plane, 6> planes{Plane(1), Plane(2), Plane(3), Plane(4), Plane(5), Plane(6)};
    return planes;
}

ScratchMesh::ScratchMesh()
{
    vertices.reserve(InitialCapacity);
    textureVertices.reserve(InitialCapacity);
    triangles.reserve(InitialCapacity);
}

void ScratchMesh::Fill(const TriMesh& mesh, const Matrix44& transform)
{
    // Clearing keeps the capacity, so refilling with a mesh that is no larger allocates nothing.
    vertices.clear();
    for (const Vertex3& v : mesh.vertices)
        vertices.push_back(transform.Transform(Vertex4(v)));
    textureVertices.clear();
    for (const Vertex2& uv : mesh.textureVertices)
        textureVertices.push_back({uv.x, uv.y, 1.0f});
    triangles.assign(mesh.triangles.begin(), mesh.triangles.end());
    // The copied triangles bring the source's marks with them, and ClipInPlace would skip one that
    // is marked.
    for (Triangle& t : triangles)
        t.culled = false;
}

std::int32_t ScratchMesh::AddVertex(const Vertex4& v)
{
    vertices.push_back(v);
    return static_cast<std::int32_t>(vertices.size() - 1);
}

std::int32_t ScratchMesh::AddTriangle(const Triangle& t)
{
    triangles.push_back(t);
    return static_cast<std::int32_t>(triangles.size() - 1);
}

void ScratchMesh::ClipInPlace(std::span<const Plane> planes)
{
    // Triangles appended by the fans lie inside the planes already.
    const std::size_t original = triangles.size();
    // Triangles are reached by index throughout, since AddTriangle may move the array.
    for (std::size_t ti = 0; ti < original; ++ti) {
        if (triangles[ti].culled)
            continue;
        std::array<std::int32_t, MaxPolygonCorners> corners{};
        std::size_t count = 3;
        std::copy(triangles[ti].vertices.begin(), triangles[ti].vertices.end(), corners.begin());
        bool changed = false;

        // Each plane cuts the polygon the previous plane left, so the corner count can grow from
        // plane to plane.
        for (const Plane& plane : planes) {
            if (count <= 2)
                break;
            std::array<int, MaxPolygonCorners> sides{};
            bool behind = false;
            bool front = false;
            for (std::size_t k = 0; k < count; ++k) {
                sides[k] = plane.Classify(vertices[static_cast<std::size_t>(corners[k])]);
                behind = behind || sides[k] < 0;
                front = front || sides[k] > 0;
            }
            // Corners on the plane count as inside, so a polygon that merely touches it stays
            // uncut.
            if (!behind)
                continue;
            changed = true;
            // With nothing strictly in front, at most an edge or a corner lies on the plane, and
            // no area is left.
            if (!front) {
                count = 0;
                break;
            }
            std::array<std::int32_t, MaxPolygonCorners> clipped{};
            std::size_t kept = 0;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t next = (k + 1) % count;
                // With sides +, +, - the walk keeps corners 0 and 1, adds the crossing of edge
                // 1-2, drops corner 2 and adds the crossing of edge 2-0: four corners.
                if (sides[k] >= 0 && kept < MaxPolygonCorners)
                    clipped[kept++] = corners[k];
                // A strict change of sign is needed. An edge that ends on the plane adds no
                // crossing, because that corner is kept itself.
                if ((sides[k] > 0 && sides[next] < 0) || (sides[k] < 0 && sides[next] > 0)) {
                    Vertex4 crossing;
                    plane.Intersect(vertices[static_cast<std::size_t>(corners[k])],
                                    vertices[static_cast<std::size_t>(corners[next])], crossing);
                    if (kept < MaxPolygonCorners)
                        clipped[kept++] = AddVertex(crossing);
                }
            }
            corners = clipped;
            count = kept;
        }

        if (count < 3) {
            triangles[ti].culled = true;
            continue;
        }
        if (!changed)
            continue;
        triangles[ti].vertices = {corners[0], corners[1], corners[2]};
        // Taken by value after the rewrite, as AddTriangle may reallocate. Five corners give the
        // fan 0-1-2, 0-2-3, 0-3-4, and the added triangles share the first one's other fields.
        const Triangle first = triangles[ti];
        for (std::size_t k = 3; k < count; ++k) {
            Triangle extra = first;
            extra.vertices = {corners[0], corners[k - 1], corners[k]};
            AddTriangle(extra);
        }
    }
}
