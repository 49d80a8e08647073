#pragma once
// What every room-file reader checks before it trusts a count from the file.
#include <cstdint>

class BinaryReader;

// Bytes from the reader's position to the end of its stream. Measure once per record.
std::int64_t BytesLeft(BinaryReader& reader);
// KivError naming the stream unless 0 <= count and count records of bytesEach fit in bytesLeft.
void CheckCount(const BinaryReader& reader, std::int64_t count, std::int64_t bytesEach, std::int64_t bytesLeft,
                const char* what);
