#pragma once
// The read/tell/seek interface of every binary reader, over an archive member, a disk file or
// memory. Read reports what it delivered; the typed reads of BinaryReader turn a short read into
// a KivError.
#include <cstddef>
#include <cstdint>
#include <string>

enum class SeekDirection : int { Begin = 0, Current = 1, End = 2 };

class InputStream {
public:
    virtual ~InputStream() = default;

    // Reads up to count bytes into buffer and returns how many were delivered (0 at the end or
    // outside the data).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::int32_t Tell() = 0;
    virtual InputStream& Seek(std::int32_t offset, SeekDirection direction) = 0;
    InputStream& Seek(std::int32_t offset) { return Seek(offset, SeekDirection::Begin); }

    // The data name the stream was opened with, for error texts.
    virtual const std::string& Name() const = 0;
};
