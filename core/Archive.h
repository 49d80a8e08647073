#pragma once
// Archives: packed files of named members, plain or zlib-compressed, chained so that a name not
// found in one archive is looked up in the next. An archive told so (HideFilesOnDisk) gives way to
// a loose file wherever the disk open of the name asked for finds one (LooseFileHidesMember, the
// resolver's rule). DirectoryFileList names the loose files under a directory.
//
// File form (little-endian): int32 N, then N directory entries, then the member data. An entry
// is a 64-byte zero-ended name, int32 offset, int32 size and, in the new form only, int32
// compressed size (76 bytes; 72 in the old form). When entry 0's name begins with "*~*" the
// archive's version is its size * 100 + its compressed size; a version above 0 means the new
// form, whose members are zlib streams of compressed-size bytes inflating to size bytes.
//
// An archive opens at most four members at once; the slots are taken and released under a lock
// because the loading, game and AI threads share archives. An archive must outlive every member
// opened from it.
#include "core/InputStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Archive;
class InputFileStream;

// The upper-cased names (no directories) of all files found under a directory tree.
class DirectoryFileList {
public:
    explicit DirectoryFileList(const std::string& directory);

    bool Contains(const std::string& upperName) const { return names_.count(upperName) != 0; }
    std::size_t Count() const { return names_.size(); }

private:
    std::unordered_set<std::string> names_;
};

struct ArchiveEntry {
    std::string name; // upper-cased
    std::int32_t offset = 0;
    std::int32_t size = 0; // length of the member's data (inflated)
    std::int32_t compressedSize = 0; // stored bytes of a compressed member; 0 in the old form
    bool versionEntry = false; // entry 0 named "*~*...": its numbers are the version
};

// One open member: a slot of its archive, bound to an entry. Reads, seeks and tells follow the
// rule of the archive the member belongs to, whichever archive of a chain opened it.
class ArchiveHandle {
public:
    ArchiveHandle();
    ~ArchiveHandle();
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;

    // Up to count bytes from the position; 0 outside the member.
    std::size_t Read(void* buffer, std::size_t count);
    // Begin from the member's start, Current from the position, End backwards from its end.
    void Seek(std::int32_t offset, SeekDirection direction);
    std::int32_t Tell() const;

    Archive& Owner() const { return *archive_; }
    const ArchiveEntry& Entry() const { return *entry_; }

private:
    friend class Archive;
    friend struct ArchiveHandleRelease;

    Archive* archive_ = nullptr;
    std::unique_ptr<InputFileStream> file_; // opened by the slot's first user, kept open
    bool inUse_ = false;
    const ArchiveEntry* entry_ = nullptr;
    std::int64_t position_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_; // the inflated member (compressed archives)
};

struct ArchiveHandleRelease {
    void operator()(ArchiveHandle* handle) const noexcept;
};
// An open member; releasing it frees its slot for the next Open.
using ArchiveMember = std::unique_ptr<ArchiveHandle, ArchiveHandleRelease>;

class Archive {
public:
    static constexpr int HandleCount = 4;

    // Opens the archive (a data name, resolved) and reads its directory. A file that cannot be
    // opened throws "Couldn't open Archive file."; a malformed directory throws a KivError naming
    // the file.
    explicit Archive(std::string path);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The archive asked for names this one does not hold (not owned; null ends the chain).
    void SetNext(Archive* next) { next_ = next; }
    Archive* Next() const { return next_; }

    // Whether this archive or one chained behind it holds the member. The member name is the text
    // after the last '\' or ':' of name, in any case; a '/' is part of the member name. A member
    // a loose file hides for this name (HideFilesOnDisk) is not held.
    bool Find(const std::string& name) const;
    // Whether this archive itself holds the member, whatever is chained behind it.
    bool Holds(const std::string& name) const;
    // The member positioned at its start, or null when no archive of the chain holds it. Throws
    // "Couldn't access Archive. Handles used up." when four members are already open, and a
    // KivError naming the member when it does not inflate to its size.
    ArchiveMember Open(const std::string& name);
    // The name of the first member whose extension equals extension exactly (names are upper-
    // case), here or in the chain behind; a member a loose file hides for its own name is passed.
    std::optional<std::string> FindByExtension(const std::string& extension) const;
    // From now on a member is not found for a name whose disk open finds a loose file
    // (LooseFileHidesMember), so that the file is read instead. Before the archive is shared.
    void HideFilesOnDisk() { looseFilesHide_ = true; }
    bool LooseFilesHide() const { return looseFilesHide_; }

    const std::string& FilePath() const { return path_; }
    std::int32_t Version() const { return version_; }
    bool Compressed() const { return version_ > 0; }
    const std::vector<ArchiveEntry>& Entries() const { return entries_; }

private:
    friend class ArchiveHandle;
    friend struct ArchiveHandleRelease;

    // The first entry of the member name, by the index.
    const ArchiveEntry* FindHere(const std::string& upperBaseName) const;
    // FindHere of name's member, unless a loose file hides it for name.
    const ArchiveEntry* FindFor(const std::string& name, const std::string& upperBaseName) const;
    ArchiveHandle& TakeHandle();
    void ReleaseHandle(ArchiveHandle& handle) noexcept;
    void ReadDirectory(InputFileStream& file);
    void Inflate(ArchiveHandle& handle);

    Archive* next_ = nullptr;
    std::mutex slotsMutex_;
    std::array<ArchiveHandle, HandleCount> handles_;
    std::vector<ArchiveEntry> entries_;
    // Member name to the first entry of that name: a lookup is not a walk of the directory.
    std::unordered_map<std::string, std::size_t> index_;
    bool looseFilesHide_ = false;
    std::string path_;
    std::int32_t version_ = 0;
};
