#pragma once
// The round trip every block-list fuzz target checks: whatever the bytes, reading ends in objects or
// a KivError; each object read is handed to `exercise` (dumps, queries), and what was read writes
// back to bytes that read and write the same again.
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/GameObject.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"

#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <string>

template <class Exercise>
std::string ReadExerciseWrite(const void* data, std::size_t size, const TypeRegistry& registry, Exercise exercise)
{
    MemoryInputStream in(data, size, "fuzz.kiv");
    BlockReader reader(in, registry);
    std::ostringstream out;
    for (const auto& object : reader.ReadList()) {
        exercise(*object);
        object->Write(out);
    }
    BinaryWriter writer(out);
    WriteEndBlock(writer);
    return out.str();
}

// `settlingWrites`: how many writes may still change what reading derives before the bytes must be
// a fixed point (0: the first write already is one).
template <class Exercise>
int CheckBlockRoundTrip(const void* data, std::size_t size, const TypeRegistry& registry, Exercise exercise,
                        int settlingWrites = 0)
{
    std::string written;
    try {
        written = ReadExerciseWrite(data, size, registry, exercise);
    } catch (const KivError&) {
        return 0;
    }
    for (int i = 0; i < settlingWrites; ++i)
        written = ReadExerciseWrite(written.data(), written.size(), registry, exercise);
    if (ReadExerciseWrite(written.data(), written.size(), registry, exercise) != written)
        std::abort();
    return 0;
}
