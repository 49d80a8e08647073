#pragma once
// Modules loaded at run time: a library name as the game's data spells it ("<dir>\smapi.dll")
// becomes the platform's file ("<dir>/libsmapi.so"), found through the path resolver. A module
// stays mapped until the process ends (its threads or records may outlive the handle).
#include <functional>
#include <memory>
#include <string>

// "<dir>\Name.dll" (any case of ".dll", any separator) as the operating-system path of
// "<dir>/libName.so"; a name without ".dll" keeps its file name. A name without a directory stays
// bare.
std::string PlatformLibraryPath(const std::string& dataName);

class SharedLibrary {
public:
    // A path with a directory is loaded as it is; a bare name is looked for beside the executable,
    // then in the system's library folders. Null when the file cannot be loaded, or when it needs
    // symbols nothing provides.
    static std::unique_ptr<SharedLibrary> Open(const std::string& osPath);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported symbol's address; null when the module lacks it.
    void* Find(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) { }
    void* handle_;
};

// The folder of the running executable, with no trailing separator; empty when unknown.
std::string ExecutableDirectory();

// The module of a data name (PlatformLibraryPath) as a symbol look-up that keeps it loaded; empty
// when it cannot be loaded.
std::function<void*(const char*)> OpenModuleSymbols(const std::string& dataName);
