/*
 * Registers a factory for each stored rendering type under its block type id, so that the registry
 * can make these objects.
 */
#include "render/RenderTypes.h"

#include "core/BlockTypes.h"
#include "core/TypeRegistry.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"

void RegisterRenderTypes(TypeRegistry& registry)
{
    registry.Register(BlockType::Camera, std::make_unique<BlockFactoryFor<KivCamera>>());
    registry.Register(BlockType::Lightmap, std::make_unique<BlockFactoryFor<Lightmap>>());
}
