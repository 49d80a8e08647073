#include "objects/ObjectTypes.h"

#include "core/BlockTypes.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/Mover.h"

void RegisterObjectTypes(TypeRegistry& registry)
{
    registry.Register(BlockType::ActiveObject, std::make_unique<BlockFactoryFor<ActiveObject>>());
    registry.Register(BlockType::CharacterInfo, std::make_unique<BlockFactoryFor<CharacterInfo>>());
    registry.Register(BlockType::Mover, std::make_unique<BlockFactoryFor<Mover>>());
}
