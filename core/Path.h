#pragma once
// String operations on data names: companion files of a level, object files, archive and
// preference paths. Names keep their '\' separators; only the path resolver maps them for the OS.
//
// The last separator of a path is its last '\'; when it has none, its last '/'; when it has
// neither, its last ':'. A '.' starts an extension only after that separator, since directories
// often contain dots.
#include <string>

namespace Path {

// Text between the last separator and the last '.' replaced by name; the extension stays. A
// separator at position 0 counts as none.
std::string ReplaceBaseName(const std::string& path, const std::string& name);
// Text after the last '.' replaced; a name without '.' gets '.' and the extension appended.
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// Everything up to and including the last separator replaced by directory, to which '\' is
// appended unless it ends in '\' or '/'. An empty directory gives the bare file name.
std::string ReplaceDirectory(const std::string& path, const std::string& directory);
// ReplaceDirectory with the process's current working directory.
std::string MakeCurrentDirectory(const std::string& path);
// Text after the last separator; the whole path when there is none.
std::string GetFileName(const std::string& path);
// Text after the last '.' of the file name; empty when it has none.
std::string GetExtension(const std::string& path);
// The file name up to its last '.'; empty when it has none.
std::string GetBaseName(const std::string& path);
// Text before the last separator; empty when there is none.
std::string GetDirectory(const std::string& path);

} // namespace Path
