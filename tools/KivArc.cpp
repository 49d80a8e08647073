// kivarc: lists, extracts and packs the game's archives.
//   kivarc list ARCHIVE             one member name a line
//   kivarc extract ARCHIVE DIR      every member into DIR, under its (upper-case) name
//   kivarc pack [--old] ARCHIVE DIR the files of DIR; new form (deflated) unless --old
#include "core/Archive.h"
#include "core/KivError.h"
#include "core/PathResolver.h"
#include "tools/ArchiveWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kivarc list ARCHIVE\n"
                 "       kivarc extract ARCHIVE DIR\n"
                 "       kivarc pack [--old] ARCHIVE DIR\n");
    return 2;
}

bool Listed(const ArchiveEntry& entry)
{
    return !entry.versionEntry && !entry.name.empty();
}

int List(const std::string& path)
{
    Archive archive(path);
    for (const auto& entry : archive.Entries()) {
        if (Listed(entry))
            std::printf("%s\n", entry.name.c_str());
    }
    return 0;
}

int Extract(const std::string& path, const std::string& folder)
{
    namespace fs = std::filesystem;
    Archive archive(path);
    fs::create_directories(folder);
    std::set<std::string> written;
    int status = 0;
    for (const auto& entry : archive.Entries()) {
        if (!Listed(entry))
            continue;
        const std::string& name = entry.name;
        // Names come from the file: nothing may land outside the folder, and a member the game
        // cannot look up (a separator in its name, or a second of one name) is not extracted.
        if (name == "." || name == ".." || name.find_first_of("\\:/") != std::string::npos ||
            !written.insert(name).second) {
            std::fprintf(stderr, "kivarc: skipped member \"%s\"\n", name.c_str());
            status = 1;
            continue;
        }
        ArchiveMember member = archive.Open(name);
        std::vector<char> bytes(static_cast<std::size_t>(entry.size));
        if (member->Read(bytes.data(), bytes.size()) != bytes.size())
            throw KivError(path + ": member " + name + " is shorter than its size");
        const std::string target = ResolveForWrite((fs::path(folder) / name).string());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw KivError("Can't write " + target);
        NotifyFileCreated(target);
    }
    return status;
}

int Pack(const std::string& path, const std::string& folder, ArchiveForm form)
{
    const std::vector<ArchiveInput> members = ReadFolder(folder);
    const std::string target = ResolveForWrite(path);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        throw KivError("Can't write " + target);
    WriteArchive(out, members, form);
    out.close();
    if (!out)
        throw KivError("Can't write " + target);
    NotifyFileCreated(target);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool old = args.size() == 4 && args[0] == "pack" && args[1] == "--old";
    const std::string archive = args.size() < 2 ? std::string() : args[old ? 2 : 1];
    try {
        if (args.size() == 2 && args[0] == "list")
            return List(archive);
        if (args.size() == 3 && args[0] == "extract")
            return Extract(archive, args[2]);
        if (args.size() == 3 && args[0] == "pack")
            return Pack(archive, args[2], ArchiveForm::New);
        if (old)
            return Pack(archive, args[3], ArchiveForm::Old);
        return Usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kivarc: %s: %s\n", archive.c_str(), error.what());
        return 1;
    }
}
