#pragma once
// Modules loaded at run time: a library name as the game's data spells it ("<dir>\smapi.dll")
// becomes the platform's file ("<dir>/libsmapi.so"), found through the path resolver.
#include <memory>
#include <string>

// "<dir>\Name.dll" (any case of ".dll", any separator) as the operating-system path of
// "<dir>/libName.so"; a name without ".dll" keeps its file name.
std::string PlatformLibraryPath(const std::string& dataName);

class SharedLibrary {
public:
    // Null when the file cannot be loaded, or when it needs symbols nothing provides.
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
