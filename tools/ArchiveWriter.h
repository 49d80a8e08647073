#pragma once
// Writes archives in the two forms the game reads: the old form (72-byte entries, plain members)
// and the new form (a "*~*" version entry first, 76-byte entries, zlib-deflated members).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

enum class ArchiveForm { Old, New };

struct ArchiveInput {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Writes the members in the order given. Throws KivError for a name the game could not look up
// (empty, 64 bytes or more, holding '\', ':' or '/', or equal to an earlier one regardless of case)
// and for an archive past the 2 GB its offsets can address.
void WriteArchive(std::ostream& out, const std::vector<ArchiveInput>& members, ArchiveForm form);

// The regular files directly in folder (links followed), ordered by name. A sub-folder is a
// KivError, since member names have no directory part; anything else that is no regular file (a
// pipe, a device, a dangling link) is "Can't open file for input: " and its path.
std::vector<ArchiveInput> ReadFolder(const std::string& folder);
