#pragma once
// A byte buffer that doubles its capacity as data is appended; the speech output collects its
// audio in one.
#include <cstddef>
#include <cstdint>
#include <memory>

class GrowBuffer {
public:
    explicit GrowBuffer(std::size_t capacity);

    // Copies n bytes to the end, doubling the capacity until they fit; returns the new end.
    std::uint8_t* Append(const void* bytes, std::size_t n);
    // Empties the buffer; the capacity stays.
    void Clear() { size_ = 0; }

    const std::uint8_t* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
