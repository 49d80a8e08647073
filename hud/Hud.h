#pragma once
// The reader of one HUD file while it loads: the file's text, its [Info] settings (the scales that
// divide every coordinate, and the parent screen's name) and the creators of the element types.
// Each section is one element; "Type" names its creator. It lives only as long as the load.
//
// Loading guards against files that never end: a section inside itself (directly or through its
// children), sections nested deeper than MaxSectionDepth, and more than HudCache::MaxLoadWork
// elements and child slots in one load are KivErrors naming the file and the section.
#include "core/Color4.h"
#include "core/IniFile.h"
#include "core/Vertex3.h"
#include "hud/HudBindings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Hud;
class HudCache;
class HudElement;
class HudHost;

// Allocates and reads the element of a section.
using HudCreator = std::function<std::unique_ptr<HudElement>(Hud& hud, const std::string& section,
                                                             const HudBindings& bindings, HudCache& cache)>;
// Type name (exact) and creator, in registration order.
using HudCreatorTable = std::vector<std::pair<std::string, HudCreator>>;

// The types HUD files may name, in their registration order.
const HudCreatorTable& StandardHudCreators();

class Hud {
public:
    static constexpr std::size_t MaxSectionDepth = 64;
    // "Num" above this is refused; below 0 it reads as 0.
    static constexpr std::int32_t MaxCount = 1024;

    // fileName is the name string's first token; the file is already open.
    Hud(HudHost& host, HudCache& cache, const HudBindings& bindings, const HudCreatorTable& creators, IniFile file,
        std::string fileName);
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // The element of a section: "Can't find section %s in HUD file %s" when the section has no
    // "Type"; null for a type no creator knows.
    std::unique_ptr<HudElement> CreateElement(const std::string& section);
    // The child a key names: null when the key is missing or empty; a value with '.' is another
    // HUD file, loaded through the cache and shared; any other value a section of this file.
    std::unique_ptr<HudElement> CreateChild(const std::string& section, const std::string& key);

    // "X<i>" and "Y<i>" (default 0) over the file's scales.
    Vertex2 ReadPoint(const std::string& section, std::int32_t i) const;
    // "Red", "Green", "Blue", "Alpha", each 1.0 by default.
    Color4 ReadColour(const std::string& section) const;
    // "Num" (default 0), counted against the load's work.
    std::int32_t ReadCount(const std::string& section);
    // The function the key names in the map; null for a missing key or an unknown name.
    template <class F>
    F FindBinding(std::string_view section, std::string_view key, const HudBindings::Map<F>& map) const
    {
        return HudBindings::Find(map, file_.GetString(section, key));
    }
    // The same, with a second key when the first gives none.
    template <class F>
    F FindBinding(std::string_view section, std::string_view key, std::string_view otherKey,
                  const HudBindings::Map<F>& map) const
    {
        const F found = FindBinding(section, key, map);
        return found ? found : FindBinding(section, otherKey, map);
    }

    const IniFile& File() const { return file_; }
    const std::string& FileName() const { return fileName_; }
    // The screen above this one: the name of every List of the file.
    const std::string& Parent() const { return parent_; }
    float ScaleX() const { return scaleX_; }
    float ScaleY() const { return scaleY_; }
    HudHost& Host() const { return host_; }
    HudCache& Cache() const { return cache_; }
    const HudBindings& Bindings() const { return bindings_; }

private:
    HudHost& host_;
    HudCache& cache_;
    const HudBindings& bindings_;
    const HudCreatorTable& creators_;
    IniFile file_;
    std::string fileName_;
    float scaleX_;
    float scaleY_;
    std::string parent_;
    // The sections being created, outermost first.
    std::vector<std::string> sections_;
};
