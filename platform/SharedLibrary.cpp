#include "platform/SharedLibrary.h"

#include "core/Path.h"
#include "core/PathResolver.h"

#include <dlfcn.h>

std::string PlatformLibraryPath(const std::string& dataName)
{
    std::string file = Path::GetFileName(dataName);
    if (file.size() > 4) {
        std::string extension = file.substr(file.size() - 4);
        for (char& c : extension)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == ".dll")
            file = "lib" + file.substr(0, file.size() - 4) + ".so";
    }
    const std::string directory = Path::GetDirectory(dataName);
    return ResolveForRead(directory.empty() ? file : directory + "\\" + file);
}

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& osPath)
{
    // A bare name would make the loader search its own folders.
    const std::string path = osPath.find('/') == std::string::npos ? "./" + osPath : osPath;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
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
