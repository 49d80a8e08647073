#include "platform/dx6/Rasteriser.h"

int RasterBytesPerPixel(RasterFormat format)
{
    return format == RasterFormat::Xrgb8888 || format == RasterFormat::Argb8888 ? 4 : 2;
}

std::uint32_t RasterPack(RasterFormat, std::uint32_t)
{
    return 0;
}

std::uint32_t RasterUnpack(RasterFormat, std::uint32_t)
{
    return 0;
}

Rasteriser::Rasteriser() = default;
Rasteriser::~Rasteriser() = default;

void Rasteriser::SetTarget(const RasterSurface& target)
{
    target_ = target;
}

void Rasteriser::SetDepth(const RasterDepth& depth)
{
    depth_ = depth;
}

void Rasteriser::Draw(RasterPrimitive, RasterVertexSpace, std::span<const RasterVertex>)
{
}

void Rasteriser::Clear(std::span<const RasterRect>, std::uint32_t, std::uint32_t, float)
{
}
