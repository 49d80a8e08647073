#include "render/RenderTypes.h"

#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"
#include "render/BoneAnim.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"
#include "world/VertexPool.h"

namespace {

constexpr std::int32_t VertexPoolTypeId = 20;

// Only the bone-animated mesh outlives the read: the pool is dropped once its bones are found.
class BoneAnimFromPoolFactory final : public BlockFactory {
public:
    std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t, std::int32_t) const override
    {
        const VertexPool pool(reader);
        try {
            return std::make_unique<BoneAnim>(pool);
        } catch (const KivError& e) {
            throw KivError(FormatText("%s: %s", reader.Stream().Name().c_str(), e.what()));
        }
    }
};

} // namespace

void RegisterRenderTypes(TypeRegistry& registry)
{
    registry.Register(KivCamera::BlockTypeId, std::make_unique<BlockFactoryFor<KivCamera>>());
    registry.Register(VertexPoolTypeId, std::make_unique<BoneAnimFromPoolFactory>());
    registry.Register(BoneAnim::BlockTypeId, std::make_unique<BlockFactoryFor<BoneAnim>>());
    registry.Register(BoneList::BlockTypeId, std::make_unique<BlockFactoryFor<BoneList>>());
    registry.Register(KeyBone::BlockTypeId, std::make_unique<BlockFactoryFor<KeyBone>>());
    registry.Register(MatrixBone::BlockTypeId, std::make_unique<BlockFactoryFor<MatrixBone>>());
    registry.Register(StaticBone::BlockTypeId, std::make_unique<BlockFactoryFor<StaticBone>>());
    registry.Register(Lightmap::BlockTypeId, std::make_unique<BlockFactoryFor<Lightmap>>());
}
