#include "core/AtomicFileWriter.h"

#include "core/KivError.h"
#include "core/PathResolver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Attempts at a free temporary name before giving up.
constexpr int NameAttempts = 100;
// Keeps a temporary name within the 255 bytes a file name may have.
constexpr std::size_t NameStemBytes = 64;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// An unbuffered stream buffer over a C file, which buffers itself.
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(std::FILE* file) : file_(file) { }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        if (count <= 0)
            return 0;
        return static_cast<std::streamsize>(std::fwrite(bytes, 1, static_cast<std::size_t>(count), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

private:
    std::FILE* file_;
};

KivError WriteError(const std::string& dataName, const std::string& reason)
{
    return KivError(dataName + ": can't write: " + reason);
}

KivError WriteError(const std::string& dataName, int error)
{
    return WriteError(dataName,
                      error != 0 ? std::error_code(error, std::generic_category()).message()
                                 : std::string("the data did not all go out"));
}

// A new file beside target, made exclusively ("x": it never opens what is already there, a link
// included).
FileHandle CreateBeside(const fs::path& target, const std::string& dataName, fs::path& created)
{
    std::random_device random;
    const std::string stem = target.filename().string().substr(0, NameStemBytes);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        created = target.parent_path() / ("." + stem + "." + std::to_string(random()) + ".tmp");
        errno = 0;
        FileHandle file(std::fopen(created.c_str(), "wbx"));
        if (file)
            return file;
        if (errno != EEXIST)
            throw WriteError(dataName, errno);
    }
    throw WriteError(dataName, "no free temporary name beside it");
}

} // namespace

std::string WriteFileAtomically(const std::string& dataName, const std::function<void(std::ostream&)>& write)
{
    const fs::path target = ResolveForWrite(dataName);
    fs::path temporary;
    FileHandle file = CreateBeside(target, dataName, temporary);
    try {
        {
            FileBuffer buffer(file.get());
            errno = 0;
            std::ostream out(&buffer);
            write(out);
            out.flush();
            if (!out || std::ferror(file.get()))
                throw WriteError(dataName, errno);
        }
        errno = 0;
        if (std::fclose(file.release()) != 0)
            throw WriteError(dataName, errno);
        std::error_code ec;
        const fs::file_status old = fs::symlink_status(target, ec);
        if (!ec && fs::is_regular_file(old))
            fs::permissions(temporary, old.permissions(), ec);
        fs::rename(temporary, target, ec);
        if (ec)
            throw WriteError(dataName, ec.message());
    } catch (...) {
        file.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    NotifyFileCreated(target.string());
    return target.string();
}
