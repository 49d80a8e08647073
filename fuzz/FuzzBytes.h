#pragma once
// A fuzz input read front to back as the values a target builds its cases from; past the end
// every read gives zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { }
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Four bytes, little-endian.
    std::int32_t Int()
    {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k)
            value |= static_cast<std::uint32_t>(Byte()) << (8 * k);
        return static_cast<std::int32_t>(value);
    }
    // Any float, NaN and infinities included: the bits of an Int.
    float Float()
    {
        const std::int32_t bits = Int();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
