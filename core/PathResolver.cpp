#include "core/PathResolver.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    }
    return true;
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

class ListingCache {
public:
    // The entry of directory dir matching name (exact spelling first, then regardless of case), or
    // empty. A miss re-reads the directory once.
    std::string Match(const fs::path& dir, const std::string& name)
    {
        const std::string key = dir.lexically_normal().string();
        std::lock_guard lock(mutex_);
        auto it = listings_.find(key);
        if (it != listings_.end()) {
            std::string found = Find(it->second, name);
            if (!found.empty())
                return found;
        }
        auto& listing = listings_[key];
        listing = ReadListing(dir);
        return Find(listing, name);
    }

    void Forget(const fs::path& dir)
    {
        std::lock_guard lock(mutex_);
        listings_.erase(dir.lexically_normal().string());
    }

    void Add(const fs::path& dir, const std::string& name)
    {
        std::lock_guard lock(mutex_);
        auto it = listings_.find(dir.lexically_normal().string());
        if (it == listings_.end())
            return;
        auto& names = it->second;
        auto at = std::lower_bound(names.begin(), names.end(), name);
        if (at == names.end() || *at != name)
            names.insert(at, name);
    }

private:
    static std::vector<std::string> ReadListing(const fs::path& dir)
    {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Find(const std::vector<std::string>& names, const std::string& name)
    {
        if (std::binary_search(names.begin(), names.end(), name))
            return name;
        for (const auto& candidate : names) {
            if (EqualIgnoringCase(candidate, name))
                return candidate;
        }
        return {};
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::string>> listings_;
};

ListingCache& Cache()
{
    static ListingCache cache;
    return cache;
}

struct Walk {
    fs::path result;
    bool complete = true; // every component was found
    std::vector<fs::path> directories;
};

Walk WalkComponents(const fs::path& mapped)
{
    Walk walk;
    const bool absolute = mapped.is_absolute();
    fs::path base;
    if (absolute) {
        walk.result = mapped.root_path();
    } else {
        std::error_code ec;
        base = fs::current_path(ec);
    }
    for (const auto& element : mapped.relative_path()) {
        const std::string part = element.string();
        if (!walk.complete || part.empty() || part == "." || part == "..") {
            walk.result /= element;
            continue;
        }
        const fs::path dir = absolute ? walk.result : (walk.result.empty() ? base : base / walk.result);
        walk.directories.push_back(dir);
        const std::string found = Cache().Match(dir, part);
        if (found.empty()) {
            walk.complete = false;
            walk.result /= element;
        } else {
            walk.result /= found;
        }
    }
    return walk;
}

std::string Resolve(const std::string& dataName)
{
    std::string mapped = dataName;
    std::replace(mapped.begin(), mapped.end(), '\\', '/');
    if (mapped.empty() || Exists(mapped))
        return mapped;
    Walk walk = WalkComponents(fs::path(mapped));
    if (walk.complete && !Exists(walk.result)) {
        // A cached listing named something that has gone since: resolve from fresh listings.
        for (const auto& dir : walk.directories)
            Cache().Forget(dir);
        walk = WalkComponents(fs::path(mapped));
    }
    return walk.result.string();
}

} // namespace

std::string ResolveForRead(const std::string& dataName)
{
    return Resolve(dataName);
}

std::string ResolveForWrite(const std::string& dataName)
{
    return Resolve(dataName);
}

void NotifyFileCreated(const std::string& osPath)
{
    const fs::path path(osPath);
    std::error_code ec;
    fs::path dir = path.parent_path();
    if (!path.is_absolute())
        dir = fs::current_path(ec) / dir;
    if (ec)
        return;
    Cache().Add(dir, path.filename().string());
}
