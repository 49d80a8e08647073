#pragma once
// The world block fixture with the rendering types and the stored image registered, as a room or
// object file is read.
#include "../world/MeshBytes.h"

#include "core/Image.h"
#include "render/RenderTypes.h"

class RenderBlockTest : public WorldBlockTest {
protected:
    void SetUp() override
    {
        WorldBlockTest::SetUp();
        RegisterRenderTypes(registry);
        registry.Register(Image::BlockTypeId, std::make_unique<BlockFactoryFor<Image>>());
    }
};
