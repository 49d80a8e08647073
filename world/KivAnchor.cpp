/*
 * Loads, copies, writes and draws an anchor: a marker mesh with a frame and an id. On loading, the
 * frame is rebuilt from the marker's first triangle and its vertices, so the stored frame survives
 * only for a marker without triangles. Reading and writing must keep the same order: mesh, frame,
 * id.
 */
#include "world/KivAnchor.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/KivError.h"
#include "world/TriMesh.h"

#include <ostream>

namespace {

constexpr const char* AnchorReadError = "Problem Reading KivAnchor.";

} // namespace

KivAnchor::KivAnchor(BlockReader& reader)
{
    try {
        std::unique_ptr<GameObject> object = reader.ReadObject();
        auto* mesh = dynamic_cast<TriMesh*>(object.get());
        if (!mesh)
            throw KivError(AnchorReadError);
        // Ownership moves to marker only once the cast has succeeded; on a failed cast, object
        // still frees what was read.
        object.release();
        marker.reset(mesh);
        frame = reader.ReadMatrix34();
        id = reader.ReadInt32();
    } catch (const KivError&) {
        throw KivError(AnchorReadError);
    }
    ComputeFrame();
    box = marker->GetBBox();
}

KivAnchor::KivAnchor(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount)
    : marker(std::make_unique<TriMesh>(vertexCount, textureVertexCount, triangleCount))
{
    box = marker->GetBBox();
}

KivAnchor::KivAnchor(const KivAnchor& other)
    : Drawable(other), marker(other.marker ? std::make_unique<TriMesh>(*other.marker) : nullptr), id(other.id),
      frame(other.frame)
{
}

KivAnchor::~KivAnchor() = default;

// The origin is the plain average of the vertices, and forward runs against the first triangle's
// normal. Forward (0,1,0) gives left (1,0,0) and top (0,0,1).
void KivAnchor::ComputeFrame()
{
    // Without a triangle there is no facing to take: the stored frame stands.
    if (!marker || marker->triangles.empty())
        return;
    marker->ComputePlanes();
    Vertex3 origin;
    for (const Vertex3& v : marker->vertices)
        origin += v;
    origin = origin / static_cast<float>(marker->vertices.size());
    const Vertex3 forward = marker->triangles.front().normal.Negated();
    Vertex3 left = forward.Cross({0.0f, 0.0f, 1.0f});
    // A nearly vertical forward makes the cross product with z vanish, so y replaces it: forward
    // (0,0,1) gives left (-1,0,0) and top (0,1,0).
    if (left.LengthSquared() < 0.01f)
        left = forward.Cross({0.0f, 1.0f, 0.0f});
    const Vertex3 top = left.Cross(forward);
    frame = Matrix34(left.Normalized(), forward.Normalized(), top.Normalized(), origin);
}

void KivAnchor::Dump(std::ostream& out) const
{
    out << "Anchor:\n";
    if (marker)
        marker->Dump(out);
    frame.Print(out);
    out << '\n';
}

void KivAnchor::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    // An empty mesh stands in for a null marker because the reading constructor demands a mesh
    // first.
    if (marker)
        marker->Write(out);
    else
        TriMesh(0, 0, 0).Write(out);
    writer.WriteMatrix34(frame);
    writer.WriteInt32(id);
}

void KivAnchor::Draw(Renderer& renderer, ColorBufferBase* colours)
{
    if (marker)
        marker->Draw(renderer, colours);
}
