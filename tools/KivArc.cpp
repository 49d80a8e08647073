// kivarc: lists, extracts and packs the game's archives.
//   kivarc list ARCHIVE             one member name a line
//   kivarc extract ARCHIVE DIR      every member into DIR, under its (upper-case) name
//   kivarc pack [--old] ARCHIVE DIR the files of DIR; new form (deflated) unless --old
// Options may stand anywhere before "--", after which every argument is an operand. A wrong
// command, option or operand count is a usage error (status 2); a failure is status 1.
#include "core/Archive.h"
#include "core/AtomicFileWriter.h"
#include "core/KivError.h"
#include "tools/ArchiveWriter.h"
#include "tools/ToolMessage.h"

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

int Usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "kivarc: %s\n"
                 "usage: kivarc list ARCHIVE\n"
                 "       kivarc extract ARCHIVE DIR\n"
                 "       kivarc pack [--old] ARCHIVE DIR\n",
                 problem.c_str());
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
            std::fprintf(stderr, "%s\n", ToolMessage("kivarc", path, "skipped member \"" + name + "\"").c_str());
            status = 1;
            continue;
        }
        ArchiveMember member = archive.Open(name);
        std::vector<char> bytes(static_cast<std::size_t>(entry.size));
        if (member->Read(bytes.data(), bytes.size()) != bytes.size())
            throw KivError("member " + name + " is shorter than its size");
        // Written beside and renamed into place, so a link already standing there is replaced,
        // not written through.
        WriteFileAtomically((fs::path(folder) / name).string(), [&](std::ostream& out) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        });
    }
    return status;
}

int Pack(const std::string& path, const std::string& folder, ArchiveForm form)
{
    const std::vector<ArchiveInput> members = ReadFolder(folder);
    // A refused member leaves the old archive as it was.
    WriteFileAtomically(path, [&](std::ostream& out) { WriteArchive(out, members, form); });
    return 0;
}

struct Command {
    std::string name;
    std::size_t operands;
    bool takesOld;
};

const Command Commands[] = {{"list", 1, false}, {"extract", 2, false}, {"pack", 2, true}};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("no command");
    const std::string name = argv[1];
    const Command* command = nullptr;
    for (const Command& candidate : Commands) {
        if (candidate.name == name)
            command = &candidate;
    }
    if (command == nullptr)
        return Usage("unknown command \"" + name + "\"");

    bool old = false;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg != "--old" || !command->takesOld)
                return Usage("unknown option \"" + arg + "\" for " + name);
            old = true;
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != command->operands)
        return Usage(name + " takes " + std::to_string(command->operands) + " operand" +
                     (command->operands == 1 ? "" : "s") + ", not " + std::to_string(operands.size()));

    const std::string& archive = operands[0];
    try {
        if (name == "list")
            return List(archive);
        if (name == "extract")
            return Extract(archive, operands[1]);
        return Pack(archive, operands[1], old ? ArchiveForm::Old : ArchiveForm::New);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", ToolMessage("kivarc", archive, error.what()).c_str());
        return 1;
    }
}
