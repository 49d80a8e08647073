#pragma once
// Every HUD file loaded, by the name string it was loaded under (arguments included), each as the
// root of its element tree. The cache owns the trees for the whole run: opening a screen again
// gives the same tree with its focus and state, and screens naming the same file share it.
//
// A file that names itself on the way down (A in A, or A in B in A) and files nested deeper than
// MaxFileDepth are KivErrors naming the file and section; so is a load (with the files it pulls
// in) that makes more than MaxLoadWork elements and child slots. A file that fails leaves nothing
// of itself cached; the files it loaded before failing stay.
#include "hud/Hud.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HudBindings;
class HudElement;
class HudHost;

class HudCache {
public:
    static constexpr std::size_t MaxFileDepth = 32;
    static constexpr std::int64_t MaxLoadWork = 16384;

    HudCache(HudHost& host, const HudBindings& bindings, HudCreatorTable creators = StandardHudCreators());
    ~HudCache();
    HudCache(const HudCache&) = delete;
    HudCache& operator=(const HudCache&) = delete;

    // The root of a name string: null for an empty name, or for a file whose root type no creator
    // knows (cached so, its Finish and first focus skipped). A file that cannot be opened is
    // "Couldn't open HUD file: %s" with the name as given. A new root is finished, then given
    // the first focus with no host (DropFocus, then FocusNext with wrap).
    HudElement* Load(const std::string& name);
    // The focus on the root's first focusable element, with no host: no sound, no function.
    static void GiveFirstFocus(HudElement& root);
    // Refresh on every cached root.
    void RefreshAll();

    bool Holds(const std::string& name) const { return roots_.contains(name); }
    std::size_t Size() const { return roots_.size(); }

private:
    friend class Hud;

    bool IsLoading(const std::string& name) const;
    std::size_t LoadDepth() const { return loading_.size(); }
    // Counts work against the whole load; false once it passes MaxLoadWork.
    bool AddWork(std::int64_t amount);

    HudHost& host_;
    const HudBindings& bindings_;
    HudCreatorTable creators_;
    std::map<std::string, std::unique_ptr<HudElement>> roots_;
    // The names being loaded, outermost first.
    std::vector<std::string> loading_;
    std::int64_t work_ = 0;
};
