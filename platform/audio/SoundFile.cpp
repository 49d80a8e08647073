/*
 * Loads a whole file into memory, checking its size before allocating; each failure gives nullopt,
 * while an empty file gives an empty vector.
 */
#include "platform/audio/SoundFile.h"

#include "core/PathResolver.h"

#include <fstream>

std::optional<std::vector<std::uint8_t>> ReadSoundFile(const std::string& dataName)
{
    if (dataName.empty())
        return std::nullopt;
    std::ifstream in(ResolveForRead(dataName), std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    // Opening with ate put the position at the end, so tellg gives the size.
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > MaxSoundFileBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}
