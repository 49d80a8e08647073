/*
 * Serves bytes from either an archive member or a disk file, chosen once in the constructor and
 * used by every later call. On disk, Seek works out a wanted position and Read moves the real file
 * only when the two differ. A seek out of range therefore raises no error; the next read just
 * delivers 0 bytes.
 */
#include "core/InputFileStream.h"

#include "core/KivError.h"
#include "core/PathResolver.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

InputFileStream::InputFileStream(const std::string& path) : name_(path)
{
    OpenDisk();
}

InputFileStream::InputFileStream(const std::string& path, Archive* archive) : name_(path)
{
    if (archive != nullptr)
        member_ = archive->Open(path);
    if (!member_)
        OpenDisk();
}

void InputFileStream::OpenDisk()
{
    const std::string osPath = ResolveForRead(name_);
    std::error_code ec;
    // Only a regular file (or a link to one): a directory opens on Linux but is no file to read,
    // and a pipe or a device would block the open or never end the read.
    if (std::filesystem::is_regular_file(osPath, ec))
        file_.reset(std::fopen(osPath.c_str(), "rb"));
    if (!file_)
        throw KivError("Can't open file for input: " + name_);
}

std::size_t InputFileStream::Read(void* buffer, std::size_t count)
{
    if (member_)
        return member_->Read(buffer, count);
    // Negative positions stop here, so the -1 that marks an unknown filePosition_ can never equal
    // position_ below and a seek is forced.
    if (position_ < 0 || count == 0)
        return 0;
    if (filePosition_ != position_) {
        if (std::fseek(file_.get(), static_cast<long>(position_), SEEK_SET) != 0)
            return 0;
        filePosition_ = position_;
    }
    // An end-of-file mark left by an earlier read could otherwise make fread deliver nothing.
    std::clearerr(file_.get());
    const std::size_t delivered = std::fread(buffer, 1, count, file_.get());
    position_ += static_cast<std::int64_t>(delivered);
    filePosition_ = position_;
    return delivered;
}

std::int32_t InputFileStream::Tell()
{
    if (member_)
        return member_->Tell();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position_, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

InputStream& InputFileStream::Seek(std::int32_t offset, SeekDirection direction)
{
    if (member_) {
        member_->Seek(offset, direction);
        return *this;
    }
    switch (direction) {
    case SeekDirection::Begin:
        position_ = offset;
        break;
    case SeekDirection::Current:
        // The sum may pass below zero and come back: from 10, moves of -30 and +50 end at 30.
        position_ += offset;
        break;
    // In a 100-byte file, offset -10 gives position 90. If the size can't be found, position_
    // stays unchanged.
    case SeekDirection::End: {
        std::clearerr(file_.get());
        if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
            const long size = std::ftell(file_.get());
            if (size >= 0) {
                filePosition_ = size;
                position_ = static_cast<std::int64_t>(size) + offset;
                break;
            }
        }
        // The file position is unknown now; the next read seeks again.
        filePosition_ = -1;
        break;
    }
    }
    return *this;
}
