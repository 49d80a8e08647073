#pragma once
// The block fixture with the rendering types and the stored image registered.
#include "tests/support/BlockTest.h"

#include "core/CoreTypes.h"
#include "render/RenderTypes.h"

class RenderBlockTest : public BlockTest {
protected:
    void SetUp() override
    {
        RegisterCoreTypes(registry);
        RegisterRenderTypes(registry);
    }
};
