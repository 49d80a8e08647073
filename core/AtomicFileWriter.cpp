#include "core/AtomicFileWriter.h"

#include "core/KivError.h"
#include "core/PathResolver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>
#include <string_view>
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

// The temporary files of target are named "." + stem + "." + a number + ".tmp".
std::string TemporaryStem(const fs::path& target)
{
    // Appended piece by piece: gcc 12 at -O3 warns falsely of "text" + std::string.
    std::string stem = ".";
    stem += target.filename().string().substr(0, NameStemBytes);
    stem += '.';
    return stem;
}

bool IsTemporaryOf(const std::string& name, const std::string& stem)
{
    constexpr std::string_view Suffix = ".tmp";
    if (name.size() <= stem.size() + Suffix.size() || !name.starts_with(stem) || !name.ends_with(Suffix))
        return false;
    const std::string_view number(name.data() + stem.size(), name.size() - stem.size() - Suffix.size());
    return std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

// A write killed between making its temporary file and the rename leaves that file behind: the
// next write of the same target removes those last changed before it began (a write still under
// way elsewhere keeps changing its own). Failures leave the file; they do not fail the write.
void RemoveStaleTemporaries(const fs::path& target, fs::file_time_type began)
{
    const std::string stem = TemporaryStem(target);
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsTemporaryOf(name, stem) || !it->is_regular_file(ec) || ec)
            continue;
        const fs::file_time_type changed = fs::last_write_time(it->path(), ec);
        std::error_code ignored;
        if (!ec && changed < began)
            fs::remove(it->path(), ignored);
        ec.clear();
    }
}

// A new file beside target, made exclusively ("x": it never opens what is already there, a link
// included).
FileHandle CreateBeside(const fs::path& target, const std::string& dataName, fs::path& created)
{
    std::random_device random;
    const std::string stem = TemporaryStem(target);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        created = target.parent_path() / (stem + std::to_string(random()) + ".tmp");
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
    const fs::file_time_type began = fs::file_time_type::clock::now();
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
    RemoveStaleTemporaries(target, began);
    NotifyFileCreated(target.string());
    return target.string();
}
