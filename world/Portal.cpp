/*
 * Reads, writes and copies the flat polygons that join rooms, and derives from each polygon the
 * frame that links use to carry coordinates across. A portal passes drawing and hit tests on to
 * the mesh it owns; without a mesh it draws nothing and hits nothing. On reading, the order is
 * fixed: mesh, stored frame and id come off the stream first, then the frame is recomputed and the
 * box taken from the mesh.
 */
#include "world/Portal.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/KivError.h"

#include <ostream>

namespace {

constexpr const char* PortalReadError = "Problem Reading portal.";

} // namespace

void ComputePortalFrame(TriMesh& polygon, Matrix34& frame)
{
    if (polygon.triangles.empty())
        return;
    polygon.ComputePlanes();
    Vertex3 origin;
    for (const Vertex3& v : polygon.vertices)
        origin += v;
    origin = origin / static_cast<float>(polygon.vertices.size());
    const Vertex3 normal = polygon.triangles.front().normal;
    // For a unit normal, the squared length of its cross product with z is 1 minus normal.z
    // squared. Below 0.5 the normal lies within 45 degrees of z and the product shrinks towards
    // zero, so y serves instead: normal (0, 0, 1) gives 0, then (-1, 0, 0).
    Vertex3 side = normal.Cross({0.0f, 0.0f, 1.0f});
    if (side.LengthSquared() < 0.5f)
        side = normal.Cross({0.0f, 1.0f, 0.0f});
    const Vertex3 other = normal.Cross(side);
    frame = Matrix34(other.Normalized(), side.Normalized(), normal.Normalized(), origin);
}

// ---- DoorMesh ----

DoorMesh::DoorMesh(BlockReader& reader, std::int32_t version) : TriMesh(reader, version)
{
    // These bytes must be consumed even where ComputeFrame replaces them; a mesh without triangles
    // keeps them as its frame.
    frame = reader.ReadMatrix34();
    ComputeFrame();
}

DoorMesh::DoorMesh(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount)
    : TriMesh(vertexCount, textureVertexCount, triangleCount)
{
}

DoorMesh::DoorMesh(const DoorMesh& other) : TriMesh(other), frame(other.frame)
{
}

void DoorMesh::Dump(std::ostream& out) const
{
    out << "Door:\n";
    TriMesh::Dump(out);
    frame.Print(out);
    out << '\n';
}

void DoorMesh::Write(std::ostream& out) const
{
    TriMesh::Write(out);
    BinaryWriter(out).WriteMatrix34(frame);
}

// ---- Portal ----

Portal::Portal(BlockReader& reader)
{
    try {
        std::unique_ptr<GameObject> object = reader.ReadObject();
        auto* mesh = dynamic_cast<TriMesh*>(object.get());
        if (!mesh) {
            // An end block here must not end the list that holds this portal.
            reader.ClearEndFlag();
            throw KivError(PortalReadError);
        }
        // Ownership moves from the GameObject pointer to the TriMesh one; without the release both
        // would delete the mesh.
        object.release();
        polygon.reset(mesh);
        frame = reader.ReadMatrix34();
        id = reader.ReadInt32();
    } catch (const KivError&) {
        throw KivError(PortalReadError);
    }
    if (id < 0 || id > MaxId)
        throw KivError(PortalReadError);
    ComputeFrame();
    box = polygon->GetBBox();
}

Portal::Portal(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount)
    : polygon(std::make_unique<TriMesh>(vertexCount, textureVertexCount, triangleCount))
{
    box = polygon->GetBBox();
}

// The cast copies just the mesh part, so the polygon is a plain TriMesh and not a DoorMesh. The
// frame is taken over as it stands, not recomputed.
Portal::Portal(const DoorMesh& door, std::int32_t id)
    : polygon(std::make_unique<TriMesh>(static_cast<const TriMesh&>(door))), id(id), frame(door.frame)
{
    box = door.GetBBox();
}

Portal::Portal(const Portal& other)
    : Drawable(other), polygon(other.polygon ? std::make_unique<TriMesh>(*other.polygon) : nullptr), id(other.id),
      frame(other.frame)
{
}

Portal::~Portal() = default;

void Portal::ComputeFrame()
{
    if (polygon)
        ComputePortalFrame(*polygon, frame);
}

void Portal::Dump(std::ostream& out) const
{
    out << "Door:\n";
    if (polygon)
        polygon->Dump(out);
    frame.Print(out);
    out << '\n';
}

void Portal::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    // The reading constructor demands a mesh here, so a portal without a polygon writes an empty
    // one to keep the record's layout.
    if (polygon)
        polygon->Write(out);
    else
        TriMesh(0, 0, 0).Write(out);
    writer.WriteMatrix34(frame);
    writer.WriteInt32(id);
}

void Portal::Draw(Renderer& renderer, ColorBufferBase* colours)
{
    if (polygon)
        polygon->Draw(renderer, colours);
}

bool Portal::RayHitsAny(float time, const Ray& ray)
{
    return polygon && polygon->RayHitsAny(time, ray);
}

bool Portal::SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    return polygon && polygon->SegmentHitsAny(time, start, end, hit);
}

bool Portal::SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    return polygon && polygon->SegmentNearestHit(time, start, end, hit);
}

bool Portal::Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos, SweepResult& result)
{
    return polygon && polygon->Collide(time, box, displacement, floorCos, result);
}
