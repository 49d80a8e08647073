// JPEG decoder: any bytes through our stream source into libjpeg. Errors must come back as
// KivError (never libjpeg's exit), and a decoded picture must be a whole 24-bit image.
#include "core/Image.h"
#include "core/JpegDecoder.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size, "fuzz.jpg");
    try {
        const auto image = DecodeJpeg(in, "fuzz.jpg");
        if (image->Bits() != 24 ||
            image->Pixels().ByteSize() != static_cast<std::size_t>(image->Width()) * image->Height() * 3)
            __builtin_trap();
    } catch (const KivError&) {
    }
    return 0;
}
