#include "core/PathResolver.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The coarsest step in which file systems we may meet keep a folder's time (FAT: 2 s). Two changes
// within one step leave the same time behind, so the time alone cannot vouch for a listing read
// in that step.
constexpr auto TimeStep = std::chrono::seconds(2);

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// One key per folder however its path was written ("a/b", "a/./b", "a/b/").
std::string Key(const fs::path& dir)
{
    fs::path normal = dir.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal.string();
}

class ListingCache {
public:
    // The entry of directory dir matching name (exact spelling first, then regardless of case), or
    // empty.
    std::string Match(const fs::path& dir, const std::string& name)
    {
        if (Exists(dir / name))
            return name;
        const std::string key = Key(dir);
        std::error_code ec;
        const fs::file_time_type stamp = fs::last_write_time(dir, ec);
        std::lock_guard lock(mutex_);
        if (ec) {
            listings_.erase(key);
            return {};
        }
        Listing& listing = listings_[key];
        if (!Current(listing, stamp))
            Read(listing, dir, stamp);
        const auto found = listing.byUpper.find(AsciiUpper(name));
        return found == listing.byUpper.end() ? std::string() : found->second;
    }

    void Forget(const fs::path& dir)
    {
        std::lock_guard lock(mutex_);
        listings_.erase(Key(dir));
    }

    // The program made name in dir: it joins the listing without a new read, and the folder's new
    // time is taken as that change.
    void Add(const fs::path& dir, const std::string& name)
    {
        std::error_code ec;
        const fs::file_time_type stamp = fs::last_write_time(dir, ec);
        std::lock_guard lock(mutex_);
        auto it = listings_.find(Key(dir));
        if (it == listings_.end())
            return;
        Listing& listing = it->second;
        listing.Insert(name);
        if (!ec && stamp != listing.stamp) {
            listing.stamp = stamp;
            listing.settled = false;
            listing.ownChange = true;
        }
    }

private:
    struct Listing {
        // Each name upper-cased, with the first in byte order of the names it stands for.
        std::unordered_map<std::string, std::string> byUpper;
        fs::file_time_type stamp = fs::file_time_type::min(); // the folder's time the names reflect
        fs::file_time_type readAt; // when the folder was last read
        bool settled = false; // read at least a step after its time: any later change shows in it
        bool ownChange = false; // the time last moved by a file the program made

        void Insert(const std::string& name)
        {
            auto [at, added] = byUpper.emplace(AsciiUpper(name), name);
            if (!added && name < at->second)
                at->second = name;
        }
    };

    static bool Current(const Listing& listing, fs::file_time_type stamp)
    {
        if (listing.stamp != stamp)
            return false;
        if (listing.settled)
            return true;
        // Another change may hide behind the same time. After a change of the program's own the
        // folder is read again once a step has passed, so a writer filling a folder does not read
        // it for every file and no other change stays unseen for longer than a step.
        return listing.ownChange && fs::file_time_type::clock::now() - listing.readAt < TimeStep;
    }

    static void Read(Listing& listing, const fs::path& dir, fs::file_time_type stamp)
    {
        // The time is taken before the read, so a change during the read shows as a new time.
        listing.readAt = fs::file_time_type::clock::now();
        listing.stamp = stamp;
        listing.settled = listing.readAt - stamp >= TimeStep;
        listing.ownChange = false;
        listing.byUpper.clear();
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            listing.Insert(it->path().filename().string());
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Listing> listings_;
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

bool LooseFileHidesMember(const std::string& dataName)
{
    std::error_code ec;
    return !dataName.empty() && fs::is_regular_file(Resolve(dataName), ec);
}
