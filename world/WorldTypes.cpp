/*
 * Fills a type registry with a block factory for each world type, keyed by block type id. Nearly
 * all entries use the generic BlockFactoryFor with the class to build. The vertex pool id is the
 * exception: its factory reads a pool and hands back the mesh built from it.
 */
#include "world/WorldTypes.h"

#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"
#include "world/BoneAnim.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/SaveInfo.h"
#include "world/TriMesh.h"
#include "world/VertexPool.h"

namespace {

// Only the bone-animated mesh outlives the read: the pool is dropped once its bones are found.
class BoneAnimFromPoolFactory final : public BlockFactory {
public:
    // The result is a BoneAnim, not a VertexPool, so a caller must not cast it to the pool type.
    // The two integers are ignored.
    std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t, std::int32_t) const override
    {
        // The pool is a local and dies when Create returns, so the BoneAnim must not keep pointers
        // or references into it. It is read outside the try, so its errors pass on unchanged.
        const VertexPool pool(reader);
        try {
            return std::make_unique<BoneAnim>(pool);
        } catch (const KivError& e) {
            // The BoneAnim constructor gets only the pool and cannot know the stream, so the name
            // is put in front here: stream "a" and error "b" give "a: b".
            throw KivError(FormatText("%s: %s", reader.Stream().Name().c_str(), e.what()));
        }
    }
};

} // namespace

void RegisterWorldTypes(TypeRegistry& registry)
{
    registry.Register(BlockType::TriMesh, std::make_unique<BlockFactoryFor<TriMesh>>());
    registry.Register(BlockType::AmbientLight, std::make_unique<BlockFactoryFor<AmbientLight>>());
    registry.Register(BlockType::OmniLight, std::make_unique<BlockFactoryFor<OmniLight>>());
    registry.Register(BlockType::SpotLight, std::make_unique<BlockFactoryFor<SpotLight>>());
    registry.Register(BlockType::DirLight, std::make_unique<BlockFactoryFor<DirLight>>());
    registry.Register(BlockType::TextureNameList, std::make_unique<BlockFactoryFor<TextureNameList>>());
    registry.Register(BlockType::RoomTemplate, std::make_unique<BlockFactoryFor<RoomTemplate>>());
    registry.Register(BlockType::VertexPool, std::make_unique<BoneAnimFromPoolFactory>());
    registry.Register(BlockType::DrawableList, std::make_unique<BlockFactoryFor<DrawableList>>());
    registry.Register(BlockType::LightList, std::make_unique<BlockFactoryFor<LightList>>());
    // BoneAnim objects thus come from two block ids, this one and VertexPool.
    registry.Register(BlockType::BoneAnim, std::make_unique<BlockFactoryFor<BoneAnim>>());
    registry.Register(BlockType::BoneList, std::make_unique<BlockFactoryFor<BoneList>>());
    registry.Register(BlockType::KeyBone, std::make_unique<BlockFactoryFor<KeyBone>>());
    registry.Register(BlockType::MatrixBone, std::make_unique<BlockFactoryFor<MatrixBone>>());
    registry.Register(BlockType::StaticBone, std::make_unique<BlockFactoryFor<StaticBone>>());
    registry.Register(BlockType::DoorMesh, std::make_unique<BlockFactoryFor<DoorMesh>>());
    registry.Register(BlockType::ObjectList, std::make_unique<BlockFactoryFor<ObjectList>>());
    registry.Register(BlockType::Portal, std::make_unique<BlockFactoryFor<Portal>>());
    registry.Register(BlockType::Anchor, std::make_unique<BlockFactoryFor<KivAnchor>>());
    registry.Register(BlockType::SaveInfo, std::make_unique<BlockFactoryFor<SaveInfo>>());
}
