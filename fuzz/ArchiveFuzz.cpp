// Archive directory and member reader: the bytes become an archive file, every member is found,
// opened and read to its end, and seeks outside it must deliver nothing.
#include "core/Archive.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// One file for the whole run, removed at exit.
struct TempArchive {
    TempArchive()
    {
        std::random_device random;
        path = (std::filesystem::temp_directory_path() /
                ("kiv_fuzz_archive_" + std::to_string(random()) + std::to_string(random()) + ".rx"))
                   .string();
    }
    ~TempArchive()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    std::string path;
};

const std::string& ArchivePath()
{
    static const TempArchive file;
    return file.path;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void ReadMember(Archive& archive, const ArchiveEntry& entry)
{
    ArchiveMember member = archive.Open(entry.name);
    if (!member)
        return; // a name holding '\' or ':' is not reachable by lookup
    const std::int64_t size = member->Entry().size;
    std::vector<std::uint8_t> buffer(4096);
    std::int64_t total = 0;
    while (const std::size_t n = member->Read(buffer.data(), buffer.size()))
        total += static_cast<std::int64_t>(n);
    Check(total == size);
    Check(member->Tell() == size);

    for (const std::int32_t position : {-1, INT32_MIN, static_cast<std::int32_t>(size), INT32_MAX}) {
        member->Seek(position, SeekDirection::Begin);
        Check(member->Read(buffer.data(), buffer.size()) == 0);
    }
    member->Seek(INT32_MAX, SeekDirection::Current);
    Check(member->Read(buffer.data(), 1) == 0);
    member->Seek(-1, SeekDirection::End);
    Check(member->Read(buffer.data(), 1) == 0);
    member->Seek(0, SeekDirection::End);
    Check(member->Tell() == size);
    if (size > 0) {
        member->Seek(1, SeekDirection::End);
        Check(member->Read(buffer.data(), 10) == 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream out(ArchivePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        Archive archive(ArchivePath());
        for (const auto& entry : archive.Entries()) {
            if (entry.versionEntry)
                continue;
            try {
                ReadMember(archive, entry);
            } catch (const KivError&) {
                // A compressed member that does not inflate to its size.
            }
        }
        archive.FindByExtension("LEV");
        if (!archive.Entries().empty() && !archive.Entries().back().versionEntry) {
            const std::string name = archive.Entries().back().name;
            try {
                std::vector<ArchiveMember> open;
                for (int i = 0; i < Archive::HandleCount + 1; ++i)
                    open.push_back(archive.Open(name));
                // Five at once only when the name reaches no member.
                Check(open[0] == nullptr);
            } catch (const KivError&) {
            }
            // Only a member: a name from the file must not open whatever the disk holds.
            if (archive.Find(name)) {
                InputFileStream stream(name, &archive);
                std::uint8_t byte;
                stream.Read(&byte, 1);
            }
        }
    } catch (const KivError&) {
        // Refused as a whole: short, malformed or pointing outside the file.
    }
    return 0;
}
