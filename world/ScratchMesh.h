#pragma once
// A mesh carried into clip space, for the software-transform path: 4-component vertices,
// texture vertices as (u, v, 1) and triangles, each array growing only and reused for every mesh.
// Clipping it in place against clip-volume faces lets the portal code find a polygon's extent.
#include "core/Plane.h"
#include "core/Vertex3.h"
#include "world/TriMesh.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct Matrix44;

class ScratchMesh {
public:
    // Room for this many of each before anything grows.
    static constexpr std::int32_t InitialCapacity = 1024;
    // Corners of one clipped polygon: a triangle clipped by every face of the clip volume has 9.
    static constexpr std::size_t MaxPolygonCorners = 16;

    ScratchMesh();

    // The mesh's vertices transformed by transform (w = 1 in), its texture vertices and its
    // triangles (none culled).
    void Fill(const TriMesh& mesh, const Matrix44& transform);
    // Index of the new entry.
    std::int32_t AddVertex(const Vertex4& v);
    std::int32_t AddTriangle(const Triangle& t);

    // Clips every triangle that is not culled against each plane in turn. A triangle that a plane
    // cuts gets new vertices where its edges cross and is rewritten as a fan, appending a triangle
    // per further corner; one that a plane removes is marked culled.
    void ClipInPlace(std::span<const Plane> planes);

    // The six faces of the clip volume (kinds 1 to 6).
    static const std::array<Plane, 6>& ClipVolume();

    std::vector<Vertex4> vertices;
    std::vector<Vertex3> textureVertices;
    std::vector<Triangle> triangles;
};

// How many of the clip volume's faces (in the order of ClipVolume) meshes drawn through the
// software transform clip against; with none they are drawn without clipping. Set by the code
// that knows whether the back end clips for itself; 0 to 6.
void SetSoftwareClipPlaneCount(std::int32_t count);
std::int32_t SoftwareClipPlaneCount();
