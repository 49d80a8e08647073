/*
 * Collects bytes in one heap array that doubles when full, so a run of small appends rarely
 * reallocates; a pointer from Append or Data holds only until a later Append has to grow.
 */
#include "core/GrowBuffer.h"

#include <cstring>
#include <new>

GrowBuffer::GrowBuffer(std::size_t capacity)
    : data_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity)
{
}

std::uint8_t* GrowBuffer::Append(const void* bytes, std::size_t n)
{
    if (n > capacity_ - size_) {
        // Bounding the total by half of SIZE_MAX keeps the sum below and the doubling loop from
        // wrapping.
        if (n > SIZE_MAX / 2 - size_)
            throw std::bad_alloc();
        const std::size_t needed = size_ + n;
        // Doubling from 0 would never grow.
        std::size_t capacity = capacity_ == 0 ? 1 : capacity_;
        while (capacity < needed)
            capacity *= 2;
        auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (size_ != 0)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    if (n != 0)
        std::memcpy(data_.get() + size_, bytes, n);
    size_ += n;
    return data_.get() + size_;
}
