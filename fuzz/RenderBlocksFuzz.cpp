// Room-file block lists over every world and rendering factory (meshes, lists, anchors, lights,
// resource lists, cameras, lightmaps, bones, vertex pools read as animated meshes), plus stored
// images. Whatever the bytes, reading ends in objects or a KivError; what was read can be dumped,
// lit, posed and written, and once written its bytes read and write back unchanged.
#include "BlockRoundTrip.h"
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/CoreTypes.h"
#include "core/GameObject.h"
#include "core/Image.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "render/RenderTypes.h"
#include "world/BoneAnim.h"
#include "world/Light.h"
#include "world/WorldTypes.h"

#include <algorithm>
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
        RegisterCoreTypes(*r);
        RegisterRenderTypes(*r);
        RegisterWorldTypes(*r);
        return r;
    }();
    return *registry;
}

// The operations that read what a block held, without a renderer.
void Exercise(GameObject& object)
{
    std::ostringstream dump;
    object.Dump(dump);
    if (auto* light = dynamic_cast<Light*>(&object)) {
        std::vector<LightRecord> records;
        light->Describe(&records);
        light->Contribution(0.0f, Vertex3{1, 2, 3}, Vertex3{0, 0, 1}, false);
    }
    if (auto* anim = dynamic_cast<BoneAnim*>(&object)) {
        for (std::int32_t f = 0; f < std::min(anim->FrameCount(), 16); ++f)
            anim->ApplyFrame(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first write may change what reading derives (a pool becomes an animated mesh, whose
    // period reading then makes from its key times); from then on the bytes are a fixed point.
    return CheckBlockRoundTrip(data, size, Registry(), Exercise, 1);
}
