#pragma once
// The archive-or-disk stream every binary reader reads through. A disk file is opened through the
// path resolver, so data names keep their '\' separators and any case.
//
// Seek End differs by source, as callers rely on: in a disk file it places the position offset
// bytes after the end; in an archive member, offset bytes before the end. Offset 0 gives the
// length in both. Positions outside the data are accepted and a read there delivers 0 bytes.
#include "core/Archive.h"
#include "core/InputStream.h"

#include <cstdio>
#include <memory>
#include <string>

class InputFileStream : public InputStream {
public:
    // A file on disk, read without line-end translation. A file that cannot be opened, or that is
    // no regular file (a folder, a pipe, a device), throws KivError "Can't open file for input: "
    // followed by path as given.
    explicit InputFileStream(const std::string& path);
    // The member path of archive (or of an archive chained behind it) when one holds it, else the
    // file on disk as above. archive may be null.
    InputFileStream(const std::string& path, Archive* archive);

    InputFileStream(const InputFileStream&) = delete;
    InputFileStream& operator=(const InputFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::int32_t Tell() override;
    InputStream& Seek(std::int32_t offset, SeekDirection direction) override;
    using InputStream::Seek;
    const std::string& Name() const override { return name_; }

    bool InArchive() const { return member_ != nullptr; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void OpenDisk();

    std::string name_;
    ArchiveMember member_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::int64_t position_ = 0; // where the next read starts
    std::int64_t filePosition_ = 0; // where the file actually is
};
