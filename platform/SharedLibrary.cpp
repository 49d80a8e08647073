/*
 * Turns a library name from the game's data into a Linux file, loads it with dlopen and hands out
 * its symbols. OpenModuleSymbols runs the whole chain: name to path, path to handle, handle to a
 * look-up function that owns the module. A failure along the way comes back as null or an empty
 * function, not as an exception.
 */
#include "platform/SharedLibrary.h"

#include "core/Path.h"
#include "core/PathResolver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace {

// RTLD_NOW makes a missing symbol fail the load here instead of at a later call, and RTLD_LOCAL
// keeps the module's symbols from resolving those of libraries loaded afterwards.
void* Load(const std::string& path)
{
    // Never unmapped: a library's thread may still be leaving when the handle goes.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace

std::string PlatformLibraryPath(const std::string& dataName)
{
    std::string file = Path::GetFileName(dataName);
    // A bare ".dll" has no name to keep and is left as it is. "SmApi.DLL" becomes "libSmApi.so":
    // the extension is compared in lower case, the name's own case is kept.
    if (file.size() > 4) {
        std::string extension = file.substr(file.size() - 4);
        for (char& c : extension)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == ".dll")
            file = "lib" + file.substr(0, file.size() - 4) + ".so";
    }
    const std::string directory = Path::GetDirectory(dataName);
    if (directory.empty() && dataName.find_first_of("\\/") == std::string::npos)
        return file;
    return ResolveForRead(directory + "\\" + file);
}

std::string ExecutableDirectory()
{
    std::array<char, 4096> buffer{};
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    const std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& osPath)
{
    if (osPath.empty())
        return nullptr;
    void* handle = nullptr;
    if (osPath.find('/') != std::string::npos) {
        handle = Load(osPath);
    } else {
        if (const std::string beside = ExecutableDirectory(); !beside.empty())
            handle = Load(beside + "/" + osPath);
        // A bare name makes the loader search the system's folders.
        if (!handle)
            handle = Load(osPath);
    }
    if (!handle)
        return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary()
{
    dlclose(handle_);
}

void* SharedLibrary::Find(const char* name) const
{
    return dlsym(handle_, name);
}

std::function<void*(const char*)> OpenModuleSymbols(const std::string& dataName)
{
    std::shared_ptr<SharedLibrary> module = SharedLibrary::Open(PlatformLibraryPath(dataName));
    if (!module)
        return {};
    // The lambda's shared pointer keeps the handle open as long as some copy of the function
    // exists.
    return [module](const char* name) { return module->Find(name); };
}
