// Text drawn into a text bitmap from hostile bytes: the first six bytes choose the bitmap's size
// (1 to 64 each way), the font's height (-32 to 31, so cells, em heights and 0), its face, the
// alignment flags and the first line shown (-2 to 13); the rest is the text, any bytes at all.
// Nothing may be drawn outside the bitmap's width (its padding stays 0), and the bits must be
// exactly a padded row per line.
#include "render/TextBitmap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    static const char* const faces[] = {"Arial", "Liberation Serif", "No Such Face"};
    const std::int32_t width = data[0] % 64 + 1;
    const std::int32_t height = data[1] % 64 + 1;
    const std::int32_t fontHeight = static_cast<std::int32_t>(data[2] % 64) - 32;
    const char* face = faces[data[3] % 3];
    const bool right = data[4] & 1;
    const bool centre = data[4] & 2;
    const std::int32_t firstLine = static_cast<std::int32_t>(data[5] % 16) - 2;
    const std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);

    const auto bitmap = TextBitmap::Create(width, height);
    bitmap->CreateFont(face, fontHeight);
    bitmap->DrawText(text, right, centre, firstLine);

    const std::size_t rowBytes = static_cast<std::size_t>(bitmap->PaddedWidth()) / 8;
    const auto bits = bitmap->Pixels();
    if (bits.size() != rowBytes * static_cast<std::size_t>(height))
        __builtin_trap();
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        for (std::int32_t x = width; x < bitmap->PaddedWidth(); ++x) {
            if ((bits[row * rowBytes + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1)
                __builtin_trap();
        }
    }
    const TextExtent& extent = bitmap->Extent();
    if (extent.right > width || extent.bottom > height)
        __builtin_trap();
    return 0;
}
