#pragma once
// Files for the object-file loader as a test gives them: texts and bytes held in memory by name
// (any case), then files on disk under the folders given, and otherwise missing. Every open is
// counted by upper-cased name, so a test sees what the cache read.
#include "core/InputFileStream.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "objects/ObjectFileLoader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TestFileSource : public ObjectFileSource {
public:
    std::unique_ptr<InputStream> OpenObjectFile(const std::string& name) override { return Open(name); }
    std::unique_ptr<InputStream> OpenRoomFile(const std::string& name) override { return Open(name); }

    // A file of that name (any case) with that content.
    void Add(const std::string& name, std::string content)
    {
        const std::lock_guard lock(mutex_);
        files_[Upper(name)] = std::move(content);
    }
    // Opens of that name (any case) so far.
    int Opens(const std::string& name) const
    {
        const std::lock_guard lock(mutex_);
        const auto found = opens_.find(Upper(name));
        return found == opens_.end() ? 0 : found->second;
    }

    // Looked in, in order, for names not held in memory.
    std::vector<std::string> folders;

private:
    static std::string Upper(std::string name)
    {
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return name;
    }

    std::unique_ptr<InputStream> Open(const std::string& name)
    {
        const std::lock_guard lock(mutex_);
        const std::string upper = Upper(name);
        ++opens_[upper];
        if (const auto found = files_.find(upper); found != files_.end())
            return std::make_unique<MemoryInputStream>(found->second.data(), found->second.size(), name);
        for (const std::string& folder : folders) {
            try {
                return std::make_unique<InputFileStream>(folder + "/" + name);
            } catch (const KivError&) {
            }
        }
        throw KivError("Can't open file for input: " + name);
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> opens_;
};
