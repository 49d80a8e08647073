#pragma once
// The parts the demo rooms and models are built from: meshes gathered from quads (each quad's
// corners with their texture and lightmap coordinates), boxes, and anchors.
#include "core/Matrix34.h"
#include "core/Vertex3.h"
#include "world/KivAnchor.h"
#include "world/TriMesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct Corner {
    Vertex3 position;
    Vertex2 uv;
    Vertex2 lightmapUv;
};

// Gathers quads into one mesh.
class MeshBuilder {
public:
    // Corners counter-clockwise as seen from the side the face shows. texture < 0 leaves the quad
    // untextured (no texture vertices) in its material colour.
    void AddQuad(const std::array<Corner, 4>& corners, std::int32_t texture, const Vertex3& material,
                 std::int32_t lightmap = -1)
    {
        const auto base = static_cast<std::int32_t>(vertices_.size());
        const auto textureBase = static_cast<std::int32_t>(textureVertices_.size());
        for (const Corner& corner : corners) {
            vertices_.push_back(corner.position);
            if (texture >= 0)
                textureVertices_.push_back(corner.uv);
        }
        for (const std::array<std::int32_t, 3>& fan : {std::array{0, 1, 2}, std::array{0, 2, 3}}) {
            Triangle t;
            for (std::size_t k = 0; k < 3; ++k) {
                t.vertices[k] = base + fan[k];
                t.textureVertices[k] = texture >= 0 ? textureBase + fan[k] : 0;
                t.lightmapCoords[k] = lightmap >= 0 ? corners[static_cast<std::size_t>(fan[k])].lightmapUv : Vertex2{};
            }
            t.textureNumber = texture;
            t.material = material;
            t.lightmapNumber = lightmap;
            triangles_.push_back(t);
        }
    }

    // Fills mesh, which must have been made with this builder's counts.
    void FillIn(TriMesh& mesh) const
    {
        mesh.vertices = vertices_;
        mesh.textureVertices = textureVertices_;
        mesh.triangles = triangles_;
        mesh.ComputePlanes();
        mesh.RecomputeBox();
    }

    std::unique_ptr<TriMesh> Build() const
    {
        auto mesh = std::make_unique<TriMesh>(VertexCount(), TextureVertexCount(), TriangleCount());
        FillIn(*mesh);
        return mesh;
    }

    std::int32_t VertexCount() const { return static_cast<std::int32_t>(vertices_.size()); }
    std::int32_t TextureVertexCount() const { return static_cast<std::int32_t>(textureVertices_.size()); }
    std::int32_t TriangleCount() const { return static_cast<std::int32_t>(triangles_.size()); }

private:
    std::vector<Vertex3> vertices_;
    std::vector<Vertex2> textureVertices_;
    std::vector<Triangle> triangles_;
};

// A box from low to high placed by placement, every face looking out, in one colour.
inline void AddBox(MeshBuilder& mesh, const Matrix34& placement, const Vertex3& low, const Vertex3& high,
                   const Vertex3& colour)
{
    // Corner i has the high x when bit 0 is set, the high y for bit 1, the high z for bit 2.
    std::array<Vertex3, 8> corners;
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] =
            placement.TransformPoint({(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
    constexpr std::array<std::array<std::size_t, 4>, 6> Faces{
        {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
    for (const auto& face : Faces)
        mesh.AddQuad({Corner{corners[face[0]], {}, {}}, Corner{corners[face[1]], {}, {}},
                      Corner{corners[face[2]], {}, {}}, Corner{corners[face[3]], {}, {}}},
                     -1, colour);
}

// An upright marker triangle whose frame stands at position on the floor, facing forward
// (a horizontal unit vector): x along forward x up, y along forward, z up.
inline std::unique_ptr<KivAnchor> MarkerAnchor(std::int32_t id, const Vertex3& position, const Vertex3& forward)
{
    constexpr Vertex3 Up{0.0f, 0.0f, 1.0f};
    const Vertex3 left = forward.Cross(Up);
    // The marker's face looks against forward; its vertices average to position.
    const std::array<Vertex3, 3> points{position - left * 0.75f - Up * 0.5f, position + left * 0.75f - Up * 0.5f,
                                        position + Up * 1.0f};
    auto anchor = std::make_unique<KivAnchor>(3, 0, 1);
    TriMesh& marker = *anchor->marker;
    std::ranges::copy(points, marker.vertices.begin());
    Triangle& t = marker.triangles.front();
    t.vertices = {0, 1, 2};
    t.textureNumber = -1;
    t.material = {1.0f, 1.0f, 0.0f};
    marker.ComputePlanes();
    marker.RecomputeBox();
    anchor->id = id;
    anchor->ComputeFrame();
    anchor->box = marker.GetBBox();
    return anchor;
}
