#pragma once
// The demo rooms' data (textures under tga/) written to a temporary folder that becomes the working
// directory, where the texture loader looks, for as long as the object lives.
#include "tools/DemoRooms.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class DemoFolder {
public:
    DemoFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
        previous_ = std::filesystem::current_path();
        WriteDemoData(path_.string());
        std::filesystem::current_path(path_);
    }
    ~DemoFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
