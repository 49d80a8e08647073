#include "world/WorldTypes.h"

#include "core/TypeRegistry.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"
#include "world/VertexPool.h"

void RegisterWorldTypes(TypeRegistry& registry)
{
    registry.Register(3, std::make_unique<BlockFactoryFor<TriMesh>>());
    // 20, the vertex pool, belongs to RegisterRenderTypes: a read pool is kept as the
    // bone-animated mesh built from it.
    registry.Register(22, std::make_unique<BlockFactoryFor<DrawableList>>());
    registry.Register(55, std::make_unique<BlockFactoryFor<KivAnchor>>());
    registry.Register(AmbientLight::BlockTypeId, std::make_unique<BlockFactoryFor<AmbientLight>>());
    registry.Register(OmniLight::BlockTypeId, std::make_unique<BlockFactoryFor<OmniLight>>());
    registry.Register(SpotLight::BlockTypeId, std::make_unique<BlockFactoryFor<SpotLight>>());
    registry.Register(DirLight::BlockTypeId, std::make_unique<BlockFactoryFor<DirLight>>());
    registry.Register(TextureNameList::BlockTypeId, std::make_unique<BlockFactoryFor<TextureNameList>>());
    registry.Register(LightList::BlockTypeId, std::make_unique<BlockFactoryFor<LightList>>());
    registry.Register(ObjectList::BlockTypeId, std::make_unique<BlockFactoryFor<ObjectList>>());
    registry.Register(RoomTemplate::BlockTypeId, std::make_unique<BlockFactoryFor<RoomTemplate>>());
    registry.Register(DoorMesh::BlockTypeId, std::make_unique<BlockFactoryFor<DoorMesh>>());
    registry.Register(Portal::BlockTypeId, std::make_unique<BlockFactoryFor<Portal>>());
}
