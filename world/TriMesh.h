#pragma once
// The triangle mesh: all static geometry of a room (walls, floors, props), portal polygons, door
// meshes, markers, and the base of the bone-animated mesh. Block type 3; reads versions 1 and 2,
// always writes version 2.
#include "core/BlockTypes.h"
#include "world/Drawable.h"

#include "core/Vertex3.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BlockReader;
class Lightmap;
class LightmapTexture;
class Texture;
class TriangleCandidates;
class TriangleTree;

struct Triangle {
    // Into the mesh's vertices.
    std::array<std::int32_t, 3> vertices{};
    // Into the mesh's texture vertices; meaningful only on a textured triangle.
    std::array<std::int32_t, 3> textureVertices{};
    // Into the room's texture names; negative = untextured.
    std::int32_t textureNumber = 0;
    // Bound by ApplyTextures; not owned.
    Texture* texture = nullptr;
    // The run-time shadow map of this triangle's texture group; not owned.
    LightmapTexture* shadowTexture = nullptr;
    // Unit plane normal and -dot(normal, first vertex).
    Vertex3 normal;
    float distance = 0.0f;
    // The two axes (0 x, 1 y, 2 z) kept when the triangle is flattened for 2-D inside tests.
    std::array<std::int32_t, 2> axes{};
    Vertex3 material;
    // Lit colour at each corner.
    std::array<Vertex3, 3> vertexColours{};
    // Scratch meshes only: removed by clipping.
    bool culled = false;
    // Into the room's lightmap list; negative = none.
    std::int32_t lightmapNumber = -1;
    std::array<Vertex2, 3> lightmapCoords{};
    // The stored lightmap bound by ApplyLightmaps; not owned.
    Lightmap* lightmap = nullptr;

    bool Textured() const { return textureNumber >= 0; }
    // Normal, distance and projection axes from the three vertices; indices must be valid.
    void ComputePlane(const std::vector<Vertex3>& meshVertices);
};

class TriMesh : public Drawable {
public:
    // Zeroed vertices and texture vertices and fresh triangles, for meshes built in code.
    TriMesh(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount);
    // The reader stands after the block header. Every count is checked against the bytes left
    // and every index against its array before anything uses it.
    TriMesh(BlockReader& reader, std::int32_t version);
    // Copies what the record stores except the lightmap coordinates, which start at 0; recomputes
    // planes when the source had them, and copies its vertex normals.
    TriMesh(const TriMesh& other);
    TriMesh& operator=(const TriMesh&) = delete;
    ~TriMesh() override;

    void Dump(std::ostream& out) const override;
    // Version 2 under this object's type id; subclasses append their own fields after it.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::TriMesh; }

    // Lighting and shadow maps.
    void SetBaseColor(const Vertex3& colour) override;
    void Light(std::int32_t context, const ::Light& light, ColorBufferBase* colours,
               const Matrix34& placement) override;
    bool LightBy(std::int32_t context, const ::Light& light) override;
    void BuildLightmaps(std::int32_t context, const ShadowMapSource& source, ShadowMapSet& maps) override;
    // Forgets the shadow maps, before the maps they point to are released.
    void ClearShadowTextures();

    // Drawing. colours, when given, holds the corner colours instead of the triangles' own.
    void Draw(Renderer& renderer, ColorBufferBase* colours) override;
    // The shadow maps, each over its triangles.
    void Prepare(Renderer& renderer) override;
    // The stored lightmaps as a second pass.
    void DrawLightmapPass(Renderer& renderer) override;

    bool RayHitsAny(float time, const Ray& ray) override;
    bool SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    bool SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    bool Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos,
                 SweepResult& result) override;
    bool CollectContacts(float time, const ContactProbe& probe, ContactList& contacts) override;
    bool IsStaticGeometry() const override { return true; }
    const TriMesh* AsMesh() const override { return this; }
    void ApplyTextures(const TextureNameList& textures) override;
    void ApplyLightmaps(const ObjectList& lightmaps) override;
    void ReleaseLightmaps() override;
    std::int32_t TriangleCount() const override { return static_cast<std::int32_t>(triangles.size()); }
    std::int32_t VertexCount() const override { return static_cast<std::int32_t>(vertices.size()); }
    std::int32_t ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                             std::int32_t& faceGroups) const override;
    std::int32_t CopyVertices(std::vector<Vertex3>& out) const override;

    std::int32_t TextureVertexCount() const { return static_cast<std::int32_t>(textureVertices.size()); }

    // Also drops the triangle tree: code that moves vertices or corners calls this afterwards.
    void ComputePlanes();
    // Per-vertex average of the adjacent triangles' normals (planes first when not valid).
    void ComputeVertexNormals();
    bool HasVertexNormals() const { return !vertexNormals.empty(); }
    // Empty, then extended by every vertex: after code has filled in the vertices. Drops the
    // triangle tree as ComputePlanes does.
    void RecomputeBox();
    // Refuses texture or lightmap numbers beyond the room's lists (negative means none) once the
    // lists are known; KivError naming the file.
    void CheckResourceNumbers(std::int32_t textureCount, std::int32_t lightmapCount, const std::string& fileName) const;

    // The ray against one triangle.
    bool RayHitsTriangle(std::int32_t index, const Ray& ray) const;
    // The segment against one triangle, shared with the contact and sweep code. With a hit
    // output, the plane crossing is written there as soon as it lies in [0, 1), even when it then
    // falls outside the triangle; without one the crossing must lie in [GeomEpsilon, 1 - GeomEpsilon).
    bool SegmentHitsTriangle(std::int32_t index, const Vertex3& start, const Vertex3& end, Vertex3* hit) const;
    // The swept box against one triangle: result gets the contact of shortest travel (its
    // distance is reset to NoContactDistance first); true when there is one.
    bool SweepCollide(const BBox& box, const Vertex3& displacement, std::int32_t index, float floorCos,
                      SweepResult& result);
    // The contacts of one triangle with the probe's upright cylinder (a probe with a radius).
    void CylinderContacts(std::int32_t index, const ContactProbe& probe, ContactList& contacts) const;
    // Whether CylinderContacts can find anything on the triangle: faces looking down or sideways
    // count only when the object moves into them. Cheap, so callers ask it before dearer tests.
    // step is the probe's position less its previous position.
    bool CylinderMayMeet(std::int32_t index, const Vertex3& step) const
    {
        const Vertex3& n = triangles[static_cast<std::size_t>(index)].normal;
        return n.z > 0.0f || n.Dot(step) <= -GeomEpsilon;
    }

    // Whether the queries may narrow their search with a tree over the triangles (on unless
    // switched off; benchmarks and tests switch it off to get the scan over every triangle).
    // Only static geometry of at least MinTreeTriangles triangles gets one.
    void SetTreeEnabled(bool enabled) { treeEnabled_ = enabled; }
    static constexpr std::int32_t MinTreeTriangles = 16;
    // Builds the tree now when the mesh gets one, so that loaders pay for it rather than the
    // first query in play; a mesh that was not given one builds it on its first query.
    void BuildTree() const { Tree(); }
    bool HasTree() const { return builtTree_.load(std::memory_order_acquire) != nullptr; }

    // Program-wide totals of what meshes have read, for the exit statistics. Loading and game
    // threads both add to them.
    static std::atomic<std::int64_t> totalVertices;
    static std::atomic<std::int64_t> totalTriangles;

    std::vector<Vertex3> vertices;
    std::vector<Vertex2> textureVertices;
    std::vector<Triangle> triangles;
    bool planesValid = false;
    // One per vertex when computed (meshes of more than 100 triangles), else empty.
    std::vector<Vertex3> vertexNormals;

    // Null when the mesh has no tree; else the tree, built by BuildTree or by the first query that
    // asks, from whichever thread.
    const TriangleTree* Tree() const;

private:
    void DropTree();
    // The triangles whose boxes meet query, ascending: all of them without a tree.
    void FindInBox(const BBox& query, TriangleCandidates& found) const;
    // The triangles that the segment can hit, ascending: all of them without a tree.
    void FindAlongSegment(const Vertex3& start, const Vertex3& end, TriangleCandidates& found) const;
    // The triangles that the ray can hit, ascending: all of them without a tree.
    void FindAlongRay(const Ray& ray, TriangleCandidates& found) const;

    std::atomic<bool> treeEnabled_{true};
    mutable std::mutex treeMutex_;
    mutable std::unique_ptr<const TriangleTree> tree_;
    // tree_ once built, for readers that do not take the lock.
    mutable std::atomic<const TriangleTree*> builtTree_{nullptr};
};

// Bytes of one triangle in a block of the given version.
constexpr std::int32_t TriangleRecordSize(std::int32_t version)
{
    return version > 1 ? 68 : 40;
}
