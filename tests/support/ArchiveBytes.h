#pragma once
// Hand-built archive bytes for the file-access tests, laid out as the game's packer lays them out.
#include "tests/support/ByteBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// The bytes of a text, as a file holds them.
inline std::vector<std::uint8_t> TextBytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A member name in its 64-byte field.
inline Bytes& PutName(Bytes& out, const std::string& name)
{
    std::string field = name.substr(0, 64);
    field.resize(64, '\0');
    return out.Raw(field);
}

inline std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    return packed;
}

struct TestMember {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// An archive laid out as the game's packer lays it out: count, directory, then the members in
// order. The new form starts with the version entry "*~*" (size 1, compressed size 0: version 100)
// and stores every member deflated.
inline std::vector<std::uint8_t> BuildArchive(const std::vector<TestMember>& members, bool compressed)
{
    std::vector<std::vector<std::uint8_t>> stored;
    for (const auto& member : members)
        stored.push_back(compressed ? Deflated(member.bytes) : member.bytes);
    const auto count = static_cast<std::int32_t>(members.size() + (compressed ? 1 : 0));
    std::int32_t offset = 4 + count * (compressed ? 76 : 72);
    Bytes out;
    out.I(count);
    if (compressed)
        PutName(out, "*~*").I(0).I(1).I(0);
    for (std::size_t i = 0; i < members.size(); ++i) {
        PutName(out, members[i].name).I(offset).I(static_cast<std::int32_t>(members[i].bytes.size()));
        if (compressed)
            out.I(static_cast<std::int32_t>(stored[i].size()));
        offset += static_cast<std::int32_t>(stored[i].size());
    }
    for (const auto& bytes : stored)
        out.Raw(bytes);
    return out.vector();
}

// Bytes 0, 1, 2, ... (mod 251) so that every offset reads a different value.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((start + i) % 251);
    return bytes;
}
