#pragma once
// Temporary folders and hand-built archive bytes for the file-access tests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
            ("kiv_file_test_" + std::to_string(random()) + "_" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes bytes to a file under the folder (creating its folders) and returns its full path.
    std::string Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        const auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return full.string();
    }
    std::string Write(const std::string& relative, const std::string& text) const
    {
        return Write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

inline void PutLE32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void PutName(std::vector<std::uint8_t>& out, const std::string& name)
{
    std::uint8_t field[64] = {};
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 64));
    out.insert(out.end(), field, field + 64);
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
    std::vector<std::uint8_t> out;
    PutLE32(out, count);
    if (compressed) {
        PutName(out, "*~*");
        PutLE32(out, 0);
        PutLE32(out, 1);
        PutLE32(out, 0);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        PutName(out, members[i].name);
        PutLE32(out, offset);
        PutLE32(out, static_cast<std::int32_t>(members[i].bytes.size()));
        if (compressed)
            PutLE32(out, static_cast<std::int32_t>(stored[i].size()));
        offset += static_cast<std::int32_t>(stored[i].size());
    }
    for (const auto& bytes : stored)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Bytes 0, 1, 2, ... (mod 251) so that every offset reads a different value.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((start + i) % 251);
    return bytes;
}
