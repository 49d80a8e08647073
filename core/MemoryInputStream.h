#pragma once
// An InputStream over bytes held in memory: test fixtures, inflated members, message payloads.
// Seeks behave as on a disk file: End is relative to the end, positions outside the data are
// allowed and deliver nothing.
#include "core/InputStream.h"

#include <cstdint>
#include <string>
#include <vector>

class MemoryInputStream : public InputStream {
public:
    explicit MemoryInputStream(std::vector<std::uint8_t> bytes, std::string name = "<memory>");
    MemoryInputStream(const void* data, std::size_t size, std::string name = "<memory>");

    std::size_t Read(void* buffer, std::size_t count) override;
    std::int32_t Tell() override;
    InputStream& Seek(std::int32_t offset, SeekDirection direction) override;
    using InputStream::Seek;
    const std::string& Name() const override { return name_; }

    std::size_t Size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
    std::int64_t position_ = 0;
};
