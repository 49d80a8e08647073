/*
 * Serves reads from a byte vector the stream owns, through one 64-bit position shared by Read,
 * Tell and Seek. Seek stores its target unchecked, even before the start or past the end; Read
 * then delivers nothing until the position is back inside the data.
 */
#include "core/MemoryInputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

MemoryInputStream::MemoryInputStream(std::vector<std::uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name))
{
}

// The bytes are copied, so the caller may release data afterwards.
MemoryInputStream::MemoryInputStream(const void* data, std::size_t size, std::string name)
    : bytes_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size),
      name_(std::move(name))
{
}

std::size_t MemoryInputStream::Read(void* buffer, std::size_t count)
{
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (position_ < 0 || position_ >= size || count == 0)
        return 0;
    // The test above leaves at least one byte, so the difference is positive: 10 bytes at position
    // 7 with count 5 give 3.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - position_));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::int32_t MemoryInputStream::Tell()
{
    // Seeks may carry the position past what 32 bits hold; say the nearest, as file streams do.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position_, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

InputStream& MemoryInputStream::Seek(std::int32_t offset, SeekDirection direction)
{
    switch (direction) {
    case SeekDirection::Begin:
        position_ = offset;
        break;
    case SeekDirection::Current:
        position_ += offset;
        break;
    case SeekDirection::End:
        // Going back from the end takes a negative offset: -4 on 10 bytes gives 6.
        position_ = static_cast<std::int64_t>(bytes_.size()) + offset;
        break;
    }
    return *this;
}
