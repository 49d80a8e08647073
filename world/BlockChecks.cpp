/*
 * Guards counts read from a file: BytesLeft measures the rest of the stream, and CheckCount throws
 * when that many records cannot fit there.
 */
#include "world/BlockChecks.h"

#include "core/BinaryStream.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

std::int64_t BytesLeft(BinaryReader& reader)
{
    InputStream& stream = reader.Stream();
    const std::int32_t here = stream.Tell();
    stream.Seek(0, SeekDirection::End);
    const std::int32_t end = stream.Tell();
    // Measuring moved the stream, so the caller's next read needs the old position back.
    stream.Seek(here, SeekDirection::Begin);
    return here < 0 || end < here ? 0 : static_cast<std::int64_t>(end) - here;
}

// With 100 bytes left, 25 records of 4 bytes pass and 26 throw.
void CheckCount(const BinaryReader& reader, std::int64_t count, std::int64_t bytesEach, std::int64_t bytesLeft,
                const char* what)
{
    // count is at most 2^31 and bytesEach a record size, so the product cannot overflow.
    if (count < 0 || count * bytesEach > bytesLeft)
        throw KivError(FormatText("%s: %s %lld does not fit in the %lld bytes left", reader.Stream().Name().c_str(),
                                  what, static_cast<long long>(count), static_cast<long long>(bytesLeft)));
}
