/*
 * Loads HUD files into element trees and keeps each tree under its full name string. Load answers
 * from the cache first; otherwise it opens the file, lets a Hud build the root, finishes it,
 * stores it and gives it focus. Building may call Load again for nested files, so the names in
 * progress form a stack and the outermost load owns the work count.
 */
#include "hud/HudCache.h"

#include "core/KivError.h"
#include "core/Path.h"
#include "core/TextFormat.h"
#include "hud/HudElement.h"
#include "hud/HudHost.h"

#include <algorithm>
#include <utility>

namespace {

// Pops the name when its load is done, thrown or not.
class LoadScope {
public:
    // The vector is held by reference and must outlive the scope; nested scopes end in reverse
    // order, so each pops its own name.
    LoadScope(std::vector<std::string>& loading, const std::string& name) : loading_(loading)
    {
        loading_.push_back(name);
    }
    ~LoadScope() { loading_.pop_back(); }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    std::vector<std::string>& loading_;
};

} // namespace

HudCache::HudCache(HudHost& host, const HudBindings& bindings, HudCreatorTable creators)
    : host_(host), bindings_(bindings), creators_(std::move(creators))
{
}

HudCache::~HudCache() = default;

HudElement* HudCache::Load(const std::string& name)
{
    if (name.empty())
        return nullptr;
    // A stored null root is also an answer, so its file isn't opened again.
    if (const auto found = roots_.find(name); found != roots_.end())
        return found->second.get();
    // Nested loads come through Hud::CreateChild, which names the section; these only back it up.
    if (IsLoading(name))
        throw KivError(FormatText("HUD file %s includes itself", name.c_str()));
    if (loading_.size() >= MaxFileDepth)
        throw KivError(FormatText("HUD files nest deeper than %zu at HUD file %s", MaxFileDepth, name.c_str()));
    // Only the outermost load resets the count; nested loads add to it.
    if (loading_.empty())
        work_ = 0;

    std::unique_ptr<HudElement> root;
    {
        const LoadScope scope(loading_, name);
        IniFile file = host_.OpenHudFile(name);
        if (!file.IsLoaded())
            throw KivError(FormatText("Couldn't open HUD file: %s", name.c_str()));
        const auto tokens = IniFile::SplitArguments(name);
        std::string fileName = tokens.empty() ? std::string() : tokens.front();
        const std::string section = Path::GetBaseName(fileName);
        Hud hud(host_, *this, bindings_, creators_, std::move(file), std::move(fileName));
        root = hud.CreateElement(section);
    }

    HudElement* result = root.get();
    if (result)
        result->Finish();
    // Stored only after Finish, so an exception leaves no entry. Moving the pointer leaves the
    // element where it is, and result stays valid.
    roots_.emplace(name, std::move(root));
    if (result)
        GiveFirstFocus(*result);
    return result;
}

void HudCache::GiveFirstFocus(HudElement& root)
{
    root.DropFocus(nullptr);
    root.FocusNext(nullptr, true);
}

void HudCache::RefreshAll()
{
    for (const auto& [name, root] : roots_) {
        if (root)
            root->Refresh();
    }
}

bool HudCache::IsLoading(const std::string& name) const
{
    return std::find(loading_.begin(), loading_.end(), name) != loading_.end();
}

bool HudCache::AddWork(std::int64_t amount)
{
    work_ += amount;
    return work_ <= MaxLoadWork;
}
