// TGA reader: any bytes as the body of a stored image. A picture that reads must convert at
// every depth, flip, and survive being written and read back with the same pixels.
#include "core/Image.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TgaFile.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size, "fuzz.tga");
    std::unique_ptr<Image> image;
    try {
        image = ReadTgaStream(in);
    } catch (const KivError&) {
        return 0;
    }
    image->ConvertTo32();
    image->ConvertTo32Swapped();
    image->ConvertTo565();
    image->ConvertTo1555();
    if (image->Bits() == 32)
        image->ConvertTo4444();
    image->ApplyGamma(1.5f);
    image->FlipVertical();

    std::ostringstream out;
    WriteTgaStream(out, *image);
    const std::string bytes = out.str();
    MemoryInputStream again(bytes.data(), bytes.size(), "again.tga");
    const auto back = ReadTgaStream(again);
    if (back->Bits() != image->Bits() || back->Width() != image->Width() || back->Height() != image->Height() ||
        !std::equal(back->Data(), back->Data() + back->Pixels().ByteSize(), image->Data()))
        __builtin_trap();
    return 0;
}
