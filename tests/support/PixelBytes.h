#pragma once
// An image's pixel bytes as a vector, so a test compares them in one line.
#include "core/Image.h"

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> PixelBytes(const Image& image)
{
    return {image.Data(), image.Data() + image.Pixels().ByteSize()};
}
