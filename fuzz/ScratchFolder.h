#pragma once
// A folder of the fuzzing process's own for the files a reader needs, removed at exit. Readers that
// name their files relative to the working directory (saves, recordings) work inside it.
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (entered_)
            std::filesystem::current_path(path_.parent_path(), ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const char* name) const { return (path_ / name).string(); }
    // Makes it the working directory for the rest of the process.
    void Enter()
    {
        std::filesystem::current_path(path_);
        entered_ = true;
    }

private:
    std::filesystem::path path_;
    bool entered_ = false;
};
