#pragma once
// The openings between rooms as a room file stores them: Portal (block type 49), a flat polygon
// with an id and a frame, and the older bare door polygon DoorMesh (block type 30) that reading a
// room file turns into portals numbered from 1. The frame's z axis is the facing normal, its
// translation the polygon's centre; reading replaces the stored frame by the one the polygon gives.
#include "core/BlockTypes.h"
#include "world/TriMesh.h"

#include "core/Matrix34.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class BlockReader;

// The frame of a portal or door polygon: origin at the vertices' mean, z along the first
// triangle's normal (planes recomputed first). A polygon without triangles has no facing to take,
// so frame is left as it is.
void ComputePortalFrame(TriMesh& polygon, Matrix34& frame);

class DoorMesh : public TriMesh {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::DoorMesh;

    // A mesh record of the block's version, then the 48 frame bytes. Mesh errors pass unchanged.
    DoorMesh(BlockReader& reader, std::int32_t version);
    // Zeroed mesh of those counts, identity frame.
    DoorMesh(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount);
    DoorMesh(const DoorMesh& other);
    DoorMesh& operator=(const DoorMesh&) = delete;

    void Dump(std::ostream& out) const override;
    // The mesh record under type 30, then the frame.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    // As reading does.
    void ComputeFrame() { ComputePortalFrame(*this, frame); }

    Matrix34 frame;
};

class Portal : public Drawable {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::Portal;
    // A room keeps one link per id up to its largest, so ids beyond this are refused on reading.
    static constexpr std::int32_t MaxId = 4095;

    // Any failure, an id outside 0..MaxId included: KivError "Problem Reading portal.".
    explicit Portal(BlockReader& reader);
    // A new empty polygon of those counts, identity frame, id 0.
    Portal(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount);
    // A copy of the door's mesh with its frame and box.
    Portal(const DoorMesh& door, std::int32_t id);
    Portal(const Portal& other);
    Portal& operator=(const Portal&) = delete;
    ~Portal() override;

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    // The polygon answers.
    void Draw(Renderer& renderer, ColorBufferBase* colours) override;
    bool RayHitsAny(float time, const Ray& ray) override;
    bool SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    bool SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    bool Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos,
                 SweepResult& result) override;

    // As reading does.
    void ComputeFrame();
    // The polygon's triangles into the depth buffer only (PortalLink.cpp).
    void DrawDepthOnly(Renderer& renderer) const;

    std::unique_ptr<TriMesh> polygon;
    std::int32_t id = 0;
    Matrix34 frame;
};
