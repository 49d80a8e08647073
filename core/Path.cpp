/*
 * Splits and rebuilds path strings by position, without asking the file system whether anything
 * exists. Two helpers find the last separator and the extension's dot, and the public functions
 * cut the string around those positions. MakeCurrentDirectory alone consults the process, for its
 * working directory.
 */
#include "core/Path.h"

#include "core/KivError.h"

#include <filesystem>
#include <system_error>

namespace {

std::size_t LastSeparator(const std::string& path)
{
    // The kind of separator outranks its position: in "a\b/c" the '\' at 1 is chosen, so the file
    // name is "b/c".
    std::size_t pos = path.rfind('\\');
    if (pos == std::string::npos)
        pos = path.rfind('/');
    if (pos == std::string::npos)
        pos = path.rfind(':');
    return pos;
}

// The '.' that starts the extension, or npos.
std::size_t ExtensionDot(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = LastSeparator(path);
    // In "a.b\c" the dot at 1 lies before the separator at 3, so the path has no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return std::string::npos;
    return dot;
}

} // namespace

namespace Path {

std::string ReplaceBaseName(const std::string& path, const std::string& name)
{
    const std::size_t separator = LastSeparator(path);
    // For "maps\a.dat" and the name "b", start is 5 and end is 6, which gives "maps\b.dat".
    const std::size_t start = (separator == std::string::npos || separator == 0) ? 0 : separator + 1;
    std::size_t end = ExtensionDot(path);
    if (end == std::string::npos || end < start)
        end = path.size();
    return path.substr(0, start) + name + path.substr(end);
}

std::string ReplaceExtension(const std::string& path, const std::string& extension)
{
    const std::size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return path + "." + extension;
    // The dot itself is kept, so an empty extension turns "a.txt" into "a.".
    return path.substr(0, dot + 1) + extension;
}

std::string ReplaceDirectory(const std::string& path, const std::string& directory)
{
    if (directory.empty())
        return GetFileName(path);
    // The early return above guarantees a last character for back() to read.
    std::string result = directory;
    if (result.back() != '\\' && result.back() != '/')
        result += '\\';
    const std::size_t separator = LastSeparator(path);
    result += separator == std::string::npos ? path : path.substr(separator + 1);
    return result;
}

std::string MakeCurrentDirectory(const std::string& path)
{
    // The error_code form reports failure without throwing, so callers get a KivError.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec)
        throw KivError("Can't read the current directory: " + ec.message());
    return ReplaceDirectory(path, cwd.string());
}

std::string GetFileName(const std::string& path)
{
    const std::size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string GetExtension(const std::string& path)
{
    const std::size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string GetBaseName(const std::string& path)
{
    const std::string name = GetFileName(path);
    // Only the last dot counts: "a.b.c" gives "a.b".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string GetDirectory(const std::string& path)
{
    const std::size_t separator = LastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

} // namespace Path
