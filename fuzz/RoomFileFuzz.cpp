// Room files through the room reader with every type a room file may hold. Whatever the bytes,
// reading ends in a template or a KivError; a template answers its look-ups, dumps and queries
// without reading outside its arrays, and its written bytes settle on a fixed point.
#include "core/BlockReader.h"
#include "core/GameObject.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/Plane.h"
#include "core/TypeRegistry.h"
#include "tools/RoomFiles.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Portal.h"
#include "world/RoomTemplate.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const TypeRegistry& Registry()
{
    static const std::unique_ptr<TypeRegistry> registry = [] {
        auto r = std::make_unique<TypeRegistry>();
        RegisterRoomFileTypes(*r);
        return r;
    }();
    return *registry;
}

void Query(RoomTemplate& room)
{
    std::ostringstream dump;
    DumpRoomFile(room, dump);

    const std::int32_t maxPortal = room.MaxPortalId();
    for (std::int32_t id = -1; id <= maxPortal + 1 && id < 64; ++id) {
        if (Portal* portal = room.FindPortal(id)) {
            const Vertex3 centre{portal->frame.m[3], portal->frame.m[7], portal->frame.m[11]};
            const Vertex3 normal = portal->frame.GetZAxis();
            SegmentHit hit;
            portal->SegmentHitsAny(0, centre + normal, centre - normal, &hit);
        }
    }
    const std::int32_t maxAnchor = room.MaxAnchorId();
    for (std::int32_t id = -1; id <= maxAnchor + 1 && id < 64; ++id)
        room.FindAnchor(id);

    room.TriangleCount();
    room.VertexCount();
    std::int32_t base = 0;
    std::int32_t groups = 0;
    std::vector<ExportedFace> faces;
    room.ExportFaces(base, faces, groups);
    std::vector<Vertex3> vertices;
    room.CopyVertices(vertices);

    const BBox box = room.GetBBox();
    if (room.objects && !box.empty && !box.full) {
        const Vertex3 low = box.min - Vertex3(1, 1, 1);
        const Vertex3 high = box.max + Vertex3(1, 1, 1);
        SegmentHit hit;
        room.objects->SegmentNearestHit(0, low, high, &hit);
        room.objects->RayHitsAny(0, Ray(high, low - high));
    }
}

// The room of the bytes, written; empty when the bytes are no room file.
std::string ReadAndWrite(const void* data, std::size_t size, const char* name)
{
    MemoryInputStream in(data, size, name);
    BlockReader reader(in, Registry());
    std::unique_ptr<GameObject> object = reader.ReadObject();
    auto* room = dynamic_cast<RoomTemplate*>(object.get());
    if (!room)
        return {};
    // Written before the queries: an animated mesh poses itself for a query's time, and writes
    // the pose it holds.
    std::ostringstream out;
    room->Write(out);
    Query(*room);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string written;
    try {
        written = ReadAndWrite(data, size, "fuzz.kiv");
    } catch (const KivError&) {
        return 0;
    }
    if (written.empty())
        return 0;
    // The first write may change what reading derives (a vertex pool becomes an animated mesh,
    // which reading then poses); from then on the bytes are a fixed point.
    const std::string again = ReadAndWrite(written.data(), written.size(), "again.kiv");
    if (ReadAndWrite(again.data(), again.size(), "again.kiv") != again)
        std::abort();
    return 0;
}
