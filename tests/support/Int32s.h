#pragma once
// Little-endian int32 words, as the block headers and fields the tests expect are spelled.
#include "core/BinaryStream.h"

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

inline std::string Int32s(std::initializer_list<std::int32_t> values)
{
    std::ostringstream out;
    BinaryWriter writer(out);
    for (std::int32_t v : values)
        writer.WriteInt32(v);
    return out.str();
}
