#include "platform/dx6/Rasteriser.h"

#include <gtest/gtest.h>

TEST(RasterFormatTest, BytesPerPixel)
{
    EXPECT_EQ(RasterBytesPerPixel(RasterFormat::Rgb565), 2);
    EXPECT_EQ(RasterBytesPerPixel(RasterFormat::Xrgb8888), 4);
}
