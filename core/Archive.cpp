/*
 * Reads packed archives of named members and serves each open member like a small stream.
 * Constructing an archive loads and checks its directory once and builds a name index; after that,
 * lookups go through the index and, on a miss, on to the next archive in the chain. Open borrows
 * one of the archive's slots, which has its own file stream and position, and for a compressed
 * archive inflates the whole member into memory first. Read then serves from that memory or from
 * the file, and dropping the member gives the slot back. Only the taking and releasing of slots is
 * locked.
 */
#include "core/Archive.h"

#include "core/BinaryStream.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/PathResolver.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <zlib.h>

namespace {

constexpr int NameBytes = 64;
// Deflate cannot expand its input by more than this factor, so a larger size is not a member.
constexpr std::int64_t MaxInflateRatio = 1032;

// The member name of a lookup: the text after the last '\' or ':' ('/' belongs to the name).
std::string MemberName(const std::string& name)
{
    // With name "maps\Town:a/b.txt" the last separator is the ':', so the member looked up is
    // "A/B.TXT".
    const std::size_t separator = name.find_last_of("\\:");
    return AsciiUpper(separator == std::string::npos ? name : name.substr(separator + 1));
}

// Clamps instead of wrapping, so a value too large for 32 bits keeps its sign. ReadDirectory
// relies on this when it tests the stored version against 0.
std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// ---- DirectoryFileList ----

DirectoryFileList::DirectoryFileList(const std::string& directory)
{
    namespace fs = std::filesystem;
    // Errors come back through ec instead of being thrown: a missing directory gives an empty
    // list, and an error during the walk ends it with the names found so far.
    std::error_code ec;
    fs::recursive_directory_iterator it(ResolveForRead(directory), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from ec so that one entry whose type can't be read does not end the walk;
        // is_directory then returns false and the name is listed.
        std::error_code typeError;
        if (!it->is_directory(typeError))
            names_.insert(AsciiUpper(it->path().filename().string()));
    }
}

// ---- ArchiveHandle ----

ArchiveHandle::ArchiveHandle() = default;
// Defined here because the header only forward-declares InputFileStream, and destroying file_
// needs the full type.
ArchiveHandle::~ArchiveHandle() = default;

std::size_t ArchiveHandle::Read(void* buffer, std::size_t count)
{
    if (entry_ == nullptr || count == 0)
        return 0;
    const std::int64_t size = entry_->size;
    // Seek does not clamp, so a position before the start or past the end is caught here and reads
    // nothing.
    if (position_ < 0 || position_ >= size)
        return 0;
    const auto n = std::min(count, static_cast<std::size_t>(size - position_));
    if (archive_->Compressed()) {
        std::memcpy(buffer, buffer_.get() + position_, n);
        position_ += static_cast<std::int64_t>(n);
        return n;
    }
    // Offsets and sizes were checked against the file, so this fits an int32.
    file_->Seek(static_cast<std::int32_t>(entry_->offset + position_));
    const std::size_t delivered = file_->Read(buffer, n);
    // Advances by what the file delivered, which may be less than n, so the next read goes on from
    // the right byte.
    position_ += static_cast<std::int64_t>(delivered);
    return delivered;
}

void ArchiveHandle::Seek(std::int32_t offset, SeekDirection direction)
{
    if (entry_ == nullptr)
        return;
    switch (direction) {
    case SeekDirection::Begin:
        position_ = offset;
        break;
    case SeekDirection::Current:
        position_ += offset;
        break;
    case SeekDirection::End:
        // The offset counts back from the end: in a member of 100 bytes, End with 10 gives
        // position 90.
        position_ = static_cast<std::int64_t>(entry_->size) - offset;
        break;
    }
}

std::int32_t ArchiveHandle::Tell() const
{
    return Saturate(position_);
}

// The handle lives in its archive's array, so releasing it frees the slot and not the object.
void ArchiveHandleRelease::operator()(ArchiveHandle* handle) const noexcept
{
    if (handle != nullptr)
        handle->archive_->ReleaseHandle(*handle);
}

// ---- Archive ----

Archive::Archive(std::string path) : path_(std::move(path))
{
    for (auto& handle : handles_)
        handle.archive_ = this;
    // The directory is read through an ordinary slot. The slot is released when the constructor
    // ends, also by an exception, and its open file stays for the first member.
    ArchiveMember directoryReader(&TakeHandle());
    ReadDirectory(*directoryReader->file_);
}

Archive::~Archive() = default;

ArchiveHandle& Archive::TakeHandle()
{
    // Held while the file is opened too, so two threads can't set up the same slot. inUse_ is set
    // only after the open succeeded, so a failure leaves the slot free.
    std::lock_guard lock(slotsMutex_);
    for (auto& handle : handles_) {
        if (handle.inUse_)
            continue;
        if (!handle.file_) {
            try {
                handle.file_ = std::make_unique<InputFileStream>(path_);
            } catch (const KivError&) {
                throw KivError("Couldn't open Archive file.");
            }
        }
        handle.inUse_ = true;
        return handle;
    }
    throw KivError("Couldn't access Archive. Handles used up.");
}

void Archive::ReleaseHandle(ArchiveHandle& handle) noexcept
{
    // The member's state is cleared while the slot still counts as in use; once inUse_ is false
    // another thread may take it. The file stays open for that next user.
    handle.buffer_.reset();
    handle.entry_ = nullptr;
    handle.position_ = 0;
    std::lock_guard lock(slotsMutex_);
    handle.inUse_ = false;
}

void Archive::ReadDirectory(InputFileStream& file)
{
    file.Seek(0, SeekDirection::End);
    const std::int64_t fileSize = file.Tell();
    file.Seek(0);
    BinaryReader reader(file);

    // Checked against the file size before anything is reserved, so a corrupt count can't ask for
    // a huge allocation. The product is taken in 64 bits to keep it from overflowing.
    const std::int32_t count = reader.ReadInt32();
    // Every entry takes at least 72 bytes of the file.
    if (count < 0 || static_cast<std::int64_t>(count) * 72 + 4 > fileSize)
        throw KivError(FormatText("%s: bad archive entry count %d.", path_.c_str(), count));
    if (count == 0)
        return;

    auto readName = [&](int index) {
        char bytes[NameBytes];
        reader.ReadBytes(bytes, NameBytes);
        const auto* end = static_cast<const char*>(std::memchr(bytes, 0, NameBytes));
        if (end == nullptr)
            throw KivError(FormatText("%s: archive entry %d has an unterminated name.", path_.c_str(), index));
        return AsciiUpper(std::string(bytes, static_cast<std::size_t>(end - bytes)));
    };

    // Entry 0 decides the form: its name, offset and size sit alike in both.
    ArchiveEntry first;
    first.name = readName(0);
    first.offset = reader.ReadInt32();
    first.size = reader.ReadInt32();
    first.versionEntry = first.name.compare(0, 3, "*~*") == 0;
    std::int64_t version = 0;
    if (first.versionEntry) {
        // A one-entry old-form archive may end right here.
        const std::int32_t compressed = file.Tell() + 4 <= fileSize ? reader.ReadInt32() : 0;
        // Size 1 and compressed size 5 give version 105, the new form. At 0 or below the archive
        // is old form, and the four bytes just read belong to entry 1, so the file goes back to
        // byte 76.
        version = static_cast<std::int64_t>(first.size) * 100 + compressed;
        if (version > 0)
            first.compressedSize = compressed;
        else
            file.Seek(4 + 72);
    }
    version_ = Saturate(version);
    const bool compressed = version_ > 0;
    const int entryBytes = compressed ? 76 : 72;
    // Repeated with the real entry size: ten entries in a 730-byte file pass the first check (724)
    // but not this one in the new form (764).
    if (static_cast<std::int64_t>(count) * entryBytes + 4 > fileSize)
        throw KivError(FormatText("%s: bad archive entry count %d.", path_.c_str(), count));

    // Open members keep pointers into this vector, so it must not change once the directory is
    // read.
    entries_.reserve(static_cast<std::size_t>(count));
    entries_.push_back(std::move(first));
    for (int i = 1; i < count; ++i) {
        ArchiveEntry entry;
        entry.name = readName(i);
        entry.offset = reader.ReadInt32();
        entry.size = reader.ReadInt32();
        if (compressed)
            entry.compressedSize = reader.ReadInt32();
        entries_.push_back(std::move(entry));
    }

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ArchiveEntry& entry = entries_[i];
        if (entry.versionEntry)
            continue;
        const std::int64_t stored = compressed ? entry.compressedSize : entry.size;
        // The sign tests come first so the sums mean something. The INT32_MAX bound is there
        // because the file is sought with an int32. In a compressed archive, 10 stored bytes may
        // claim at most 10320 inflated ones.
        const bool fits = entry.offset >= 0 && entry.size >= 0 && entry.compressedSize >= 0 &&
            entry.offset + stored <= fileSize && entry.offset + stored <= INT32_MAX &&
            (!compressed || entry.size <= stored * MaxInflateRatio);
        if (!fits && entry.name.empty())
            throw KivError(FormatText("%s: archive entry %d (no name) lies outside the file.", path_.c_str(),
                                      static_cast<int>(i)));
        if (!fits)
            throw KivError(
                FormatText("%s: archive member %s lies outside the file.", path_.c_str(), entry.name.c_str()));
    }

    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ArchiveEntry& entry = entries_[i];
        // The first of a name wins, as a walk in directory order would find it.
        if (!entry.versionEntry && !entry.name.empty())
            index_.emplace(entry.name, i);
    }
}

const ArchiveEntry* Archive::FindHere(const std::string& upperBaseName) const
{
    const auto found = index_.find(upperBaseName);
    return found == index_.end() ? nullptr : &entries_[found->second];
}

const ArchiveEntry* Archive::FindFor(const std::string& name, const std::string& upperBaseName) const
{
    const ArchiveEntry* entry = FindHere(upperBaseName);
    // Asked only for a member held: the disk is not looked at for every name.
    if (entry != nullptr && looseFilesHide_ && LooseFileHidesMember(name))
        return nullptr;
    return entry;
}

bool Archive::Find(const std::string& name) const
{
    const std::string member = MemberName(name);
    // Each archive applies its own loose-file setting, so a member hidden in one may still be
    // found in a later one.
    for (const Archive* archive = this; archive != nullptr; archive = archive->next_) {
        if (archive->FindFor(name, member) != nullptr)
            return true;
    }
    return false;
}

bool Archive::Holds(const std::string& name) const
{
    return FindFor(name, MemberName(name)) != nullptr;
}

ArchiveMember Archive::Open(const std::string& name)
{
    const std::string memberName = MemberName(name);
    for (Archive* archive = this; archive != nullptr; archive = archive->next_) {
        const ArchiveEntry* entry = archive->FindFor(name, memberName);
        if (entry == nullptr)
            continue;
        // The slot comes from the archive that holds the entry, not the one asked. Owned by member
        // from here on, it is given back if Inflate throws.
        ArchiveMember member(&archive->TakeHandle());
        member->entry_ = entry;
        member->position_ = 0;
        if (archive->Compressed())
            archive->Inflate(*member);
        return member;
    }
    return nullptr;
}

void Archive::Inflate(ArchiveHandle& handle)
{
    const ArchiveEntry& entry = *handle.entry_;
    // An empty member needs no buffer, since Read returns 0 before touching it.
    if (entry.size == 0)
        return;
    auto stored = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(entry.compressedSize));
    handle.file_->Seek(entry.offset);
    BinaryReader(*handle.file_).ReadBytes(stored.get(), static_cast<std::size_t>(entry.compressedSize));
    handle.buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(entry.size));

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw KivError(FormatText("%s: can't inflate member %s.", path_.c_str(), entry.name.c_str()));
    stream.next_in = stored.get();
    stream.avail_in = static_cast<uInt>(entry.compressedSize);
    stream.next_out = handle.buffer_.get();
    stream.avail_out = static_cast<uInt>(entry.size);
    // One call is enough, as the whole input and the full output room are supplied. zlib's state
    // is freed before the result is judged, so the throw below leaks nothing.
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    // Anything short of exactly size bytes would hand out bytes that were never written.
    if (result != Z_STREAM_END || produced != static_cast<uLong>(entry.size))
        throw KivError(FormatText("%s: member %s does not inflate to its size.", path_.c_str(), entry.name.c_str()));
}

std::optional<std::string> Archive::FindByExtension(const std::string& extension) const
{
    for (const Archive* archive = this; archive != nullptr; archive = archive->next_) {
        for (const auto& entry : archive->entries_) {
            // Comparing addresses passes over a later duplicate of a name as well as a hidden
            // member, so the name returned leads Open to this same entry when asked of this
            // archive.
            if (!entry.versionEntry && Path::GetExtension(entry.name) == extension &&
                archive->FindFor(entry.name, entry.name) == &entry)
                return entry.name;
        }
    }
    return std::nullopt;
}
