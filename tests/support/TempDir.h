#pragma once
// A fresh temporary folder per test, removed with everything in it, and a switch of the working
// directory into one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// A fresh folder under the system's temporary directory, removed with everything in it unless
// KIV_KEEP_TEMP=1: then it stays, so a failed run's files (an end-to-end game's logs) can be read.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
            ("kiv_file_test_" + std::to_string(random()) + "_" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        if (const char* keep = std::getenv("KIV_KEEP_TEMP"); keep && std::strcmp(keep, "1") == 0)
            return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes bytes to a file under the folder (creating its folders) and returns its full path.
    std::string Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        const auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return full.string();
    }
    std::string Write(const std::string& relative, const std::string& text) const
    {
        return Write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

// Every byte of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file made anew with the text.
inline void WriteWholeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a test inside a fresh temporary folder and returns to the previous working directory.
class WorkingDirectory {
public:
    WorkingDirectory() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.Path()); }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};
