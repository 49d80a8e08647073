#pragma once
// The block fixture of the world tests.
#include "tests/support/BlockTest.h"

#include "core/Matrix34.h"
#include "core/Vertex3.h"
#include "world/WorldTypes.h"

// The block fixture with the world's types registered.
class WorldBlockTest : public BlockTest {
protected:
    void SetUp() override { RegisterWorldTypes(registry); }
};
