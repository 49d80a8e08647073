/*
 * Files a factory for Image and one for EventList under their block ids, where BlockReader's
 * lookup finds them.
 */
#include "core/CoreTypes.h"

#include "core/BlockTypes.h"
#include "core/EventList.h"
#include "core/Image.h"
#include "core/TypeRegistry.h"

void RegisterCoreTypes(TypeRegistry& registry)
{
    registry.Register(BlockType::Image, std::make_unique<BlockFactoryFor<Image>>());
    registry.Register(BlockType::EventList, std::make_unique<BlockFactoryFor<EventList>>());
}
