#include "platform/dx6/DirectDraw.h"
#include "platform/dx6/Direct3D.h"
#include "platform/dx6/Dx6Catalogue.h"

#include <gtest/gtest.h>

TEST(Dx6Formats, VertexStrideFollowsTheLayout)
{
    EXPECT_EQ(D3dVertexStride(0x42), 16u);
    EXPECT_EQ(D3dVertexStride(0x44), 20u);
    EXPECT_EQ(D3dVertexStride(0x142), 24u);
    EXPECT_EQ(D3dVertexStride(0x202), 28u);
    EXPECT_EQ(D3dVertexStride(0x102), 0u);
}
