/*
 * Packs named blocks of bytes into one archive: an entry count, a table of fixed-width entries,
 * then the members' data in table order. WriteArchive prepares everything in memory first,
 * checking names, deflating for the new form and laying out offsets, so a member that fails there
 * leaves the output stream untouched. ReadFolder turns a flat folder into the member list
 * WriteArchive takes, and leaves the rules for names to it. Failures are thrown as KivError.
 */
#include "tools/ArchiveWriter.h"

#include "core/BinaryStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>

#include <zlib.h>

namespace {

constexpr std::size_t NameBytes = 64;
// The version entry's size * 100 + compressed size: version 100.
constexpr std::int32_t VersionSize = 1;
constexpr std::int32_t VersionCompressedSize = 0;

void CheckNames(const std::vector<ArchiveInput>& members)
{
    std::set<std::string> seen;
    for (const auto& member : members) {
        const std::string& name = member.name;
        // A name has at most 63 bytes, so its field keeps a closing zero. The explicit length 4
        // puts the zero byte itself among the refused characters; a plain C string would end
        // before it.
        if (name.empty() || name.size() >= NameBytes ||
            name.find_first_of(std::string("\\:/\0", 4)) != std::string::npos)
            throw KivError("Bad archive member name: \"" + name + "\"");
        // The new form's version entry uses this name, so the prefix is refused for members in
        // both forms.
        if (name.compare(0, 3, "*~*") == 0)
            throw KivError("Bad archive member name: \"" + name + "\"");
        // Case is ignored for ASCII letters: "a.txt" after "A.TXT" is refused.
        if (!seen.insert(AsciiUpper(name)).second)
            throw KivError("Two archive members named alike: \"" + name + "\"");
    }
}

std::vector<std::uint8_t> Deflate(const ArchiveInput& member)
{
    // The worst-case size, so data that doesn't shrink still fits. compress2 replaces it with the
    // real length, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(member.bytes.size()));
    std::vector<std::uint8_t> packed(size);
    if (compress2(packed.data(), &size, member.bytes.data(), static_cast<uLong>(member.bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw KivError("Can't deflate archive member " + member.name);
    packed.resize(size);
    return packed;
}

// Writes 64 + 4 + 4 = 72 bytes, or 76 with a compressed size; WriteArchive's offsets rely on these
// sums. The name must be shorter than the field, since the copy has no check of its own.
void WriteEntry(BinaryWriter& writer, const std::string& name, std::int64_t offset, std::int64_t size,
                const std::int64_t* compressedSize)
{
    char field[NameBytes] = {};
    std::memcpy(field, name.data(), name.size());
    writer.WriteBytes(field, NameBytes);
    writer.WriteInt32(static_cast<std::int32_t>(offset));
    writer.WriteInt32(static_cast<std::int32_t>(size));
    if (compressedSize != nullptr)
        writer.WriteInt32(static_cast<std::int32_t>(*compressedSize));
}

} // namespace

void WriteArchive(std::ostream& out, const std::vector<ArchiveInput>& members, ArchiveForm form)
{
    CheckNames(members);
    const bool compressed = form == ArchiveForm::New;

    std::vector<std::vector<std::uint8_t>> stored;
    stored.reserve(members.size());
    for (const auto& member : members)
        stored.push_back(compressed ? Deflate(member) : member.bytes);

    const std::int64_t count = static_cast<std::int64_t>(members.size()) + (compressed ? 1 : 0);
    // Data starts after the count and the table. Two members in the new form make three entries,
    // so the first lies at 4 + 3 * 76 = 232; if it takes 10 bytes, the second lies at 242.
    std::int64_t offset = 4 + count * (compressed ? 76 : 72);
    std::vector<std::int64_t> offsets;
    for (const auto& bytes : stored) {
        offsets.push_back(offset);
        offset += static_cast<std::int64_t>(bytes.size());
    }
    // The entry also records the unpacked size, which can be too large even when the deflated data
    // fits.
    for (const auto& member : members) {
        if (member.bytes.size() > INT32_MAX)
            throw KivError("Archive member too large: " + member.name);
    }
    // The offset is now the archive's whole length, so this one check covers every offset and
    // stored size.
    if (offset > INT32_MAX)
        throw KivError("Archive too large: more than 2 GB");

    BinaryWriter writer(out);
    writer.WriteInt32(static_cast<std::int32_t>(count));
    if (compressed) {
        const std::int64_t versionCompressed = VersionCompressedSize;
        WriteEntry(writer, "*~*", 0, VersionSize, &versionCompressed);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::int64_t storedSize = static_cast<std::int64_t>(stored[i].size());
        WriteEntry(writer, members[i].name, offsets[i], static_cast<std::int64_t>(members[i].bytes.size()),
                   compressed ? &storedSize : nullptr);
    }
    for (const auto& bytes : stored)
        writer.WriteBytes(bytes.data(), bytes.size());
    if (!out)
        throw KivError("Can't write the archive");
}

std::vector<ArchiveInput> ReadFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw KivError("Can't read folder " + folder + ": " + ec.message());
    // A failed increment also ends the loop, hence the second look at the error below.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            throw KivError("Sub-folders can't be packed: " + it->path().string());
        // A pipe or a device would block the read or never end it.
        if (!it->is_regular_file(typeError))
            throw KivError("Can't open file for input: " + it->path().string());
        files.push_back(it->path());
    }
    if (ec)
        throw KivError("Can't read folder " + folder + ": " + ec.message());
    // Directory order is unspecified; sorting gives the same member order for the same files.
    std::sort(files.begin(), files.end());

    std::vector<ArchiveInput> members;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw KivError("Can't open file for input: " + file.string());
        ArchiveInput member;
        member.name = file.filename().string();
        member.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw KivError("Can't read " + file.string());
        members.push_back(std::move(member));
    }
    return members;
}
