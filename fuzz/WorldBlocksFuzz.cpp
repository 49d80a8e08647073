// Room-file blocks through every world factory and the vertex pool's reader. Whatever the bytes, reading ends in objects or a
// KivError; what was read answers its queries without reading outside its arrays, and writes back
// to bytes that read and write the same again.
#include "BlockRoundTrip.h"
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/Plane.h"
#include "core/TypeRegistry.h"
#include "world/Drawable.h"
#include "world/VertexPool.h"
#include "world/WorldTypes.h"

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
        // The program keeps a read pool only as the animated mesh made from it (the render
        // blocks target covers that); here the pool's own reader is fuzzed.
        RegisterWorldTypes(*r);
        r->Replace(BlockType::VertexPool, std::make_unique<BlockFactoryFor<VertexPool>>());
        return r;
    }();
    return *registry;
}

void Query(Drawable& drawable)
{
    const std::int32_t leaves = drawable.DrawableCount();
    for (std::int32_t n = -1; n <= leaves && n < 64; ++n)
        drawable.GetDrawable(n);
    drawable.TriangleCount();
    drawable.VertexCount();
    std::int32_t base = 0;
    std::int32_t groups = 0;
    std::vector<ExportedFace> faces;
    drawable.ExportFaces(base, faces, groups);
    std::vector<Vertex3> vertices;
    drawable.CopyVertices(vertices);

    // Segments through the box, so the triangle tests run.
    const BBox box = drawable.GetBBox();
    if (!box.empty && !box.full) {
        const Vertex3 low = box.min - Vertex3(1, 1, 1);
        const Vertex3 high = box.max + Vertex3(1, 1, 1);
        SegmentHit hit;
        drawable.SegmentHitsAny(0, low, high, &hit);
        drawable.SegmentHitsAny(0, low, high, nullptr);
        drawable.SegmentNearestHit(0, high, low, &hit);
        drawable.RayHitsAny(0, Ray(low, high - low));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return CheckBlockRoundTrip(data, size, Registry(), [](GameObject& object) {
        std::ostringstream dump;
        object.Dump(dump);
        if (auto* drawable = dynamic_cast<Drawable*>(&object))
            Query(*drawable);
    });
}
