/*
 * Enters one factory for each of the application's two recordable events in the caller's registry,
 * under that event's block type.
 */
#include "app/AppTypes.h"

#include "app/PlayerSnapshotEvent.h"
#include "app/RecordControlEvent.h"
#include "core/BlockTypes.h"
#include "core/TypeRegistry.h"

void RegisterAppTypes(TypeRegistry& registry)
{
    registry.Register(BlockType::PlayerSnapshotEvent, std::make_unique<BlockFactoryFor<PlayerSnapshotEvent>>());
    registry.Register(BlockType::RecordControlEvent, std::make_unique<BlockFactoryFor<RecordControlEvent>>());
}
