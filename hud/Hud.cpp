/*
 * Turns the sections of one HUD file into elements. CreateElement looks up a section's "Type" in
 * the creator table and calls the creator, which may come back through CreateChild for its
 * children, so loading is recursive. The stack sections_ holds the path from the outermost section
 * to the current one and catches loops within the file; the cache tracks files being loaded and
 * the work of the whole load. The Read functions give creators their points, colours and counts.
 */
#include "hud/Hud.h"

#include "core/KivError.h"
#include "core/TextFormat.h"
#include "hud/Button.h"
#include "hud/Editable.h"
#include "hud/Gauge.h"
#include "hud/HudCache.h"
#include "hud/HudElement.h"
#include "hud/HudFileRef.h"
#include "hud/HudImage.h"
#include "hud/HudViewWindow.h"
#include "hud/KeyChoice.h"
#include "hud/List.h"
#include "hud/Primitive.h"
#include "hud/Selectable.h"
#include "hud/Text.h"

#include <algorithm>

namespace {

// Section names match as the file reader matches them: ASCII letters in any case.
bool SameSection(std::string_view a, std::string_view b)
{
    // Converts by hand instead of with toupper, whose result depends on the locale.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// A scale of 0 would divide every coordinate by nothing: it reads as 1.
float ReadScale(const IniFile& file, std::string_view key)
{
    const float scale = file.GetFloat("Info", key, 1.0f);
    return scale == 0.0f ? 1.0f : scale;
}

// Pops the section when its element is done, thrown or not.
class SectionScope {
public:
    // Keeps a reference to the caller's path, which must outlive the scope. Copying is deleted
    // because a second destructor would pop a section that is not its own.
    SectionScope(std::vector<std::string>& path, const std::string& section) : path_(path) { path_.push_back(section); }
    ~SectionScope() { path_.pop_back(); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    std::vector<std::string>& path_;
};

} // namespace

const HudCreatorTable& StandardHudCreators()
{
    // Built once, at the first call, and kept until the program ends, so a Hud may hold a
    // reference to it.
    static const HudCreatorTable table{
        {"List", &List::Create},
        {"Lines", &Primitive::CreateLines},
        {"PolyLine", &Primitive::CreatePolyLine},
        {"Polygon", &Primitive::CreatePolygon},
        {"Points", &Primitive::CreatePoints},
        {"Gauge", &Gauge::Create},
        {"Text", &Text::Create},
        {"Editable", &Editable::Create},
        {"Button", &Button::Create},
        {"Image", &HudImage::Create},
        {"ViewWindow", &HudViewWindow::Create},
        {"Selectable", &Selectable::Create},
        {"KeyChoice", &KeyChoice::Create},
    };
    return table;
}

// The scales and the parent are read from the member file_, since the parameter has been moved
// from. This relies on file_ being declared before them in the class, as members are initialised
// in that order.
Hud::Hud(HudHost& host, HudCache& cache, const HudBindings& bindings, const HudCreatorTable& creators, IniFile file,
         std::string fileName)
    : host_(host), cache_(cache), bindings_(bindings), creators_(creators), file_(std::move(file)),
      fileName_(std::move(fileName)), scaleX_(ReadScale(file_, "ScaleX")), scaleY_(ReadScale(file_, "ScaleY")),
      parent_(file_.GetString("Info", "Parent"))
{
}

std::unique_ptr<HudElement> Hud::CreateElement(const std::string& section)
{
    // Only the sections still open are compared, so two siblings may name the same section; each
    // then gets an element of its own.
    for (const std::string& outer : sections_) {
        if (SameSection(outer, section))
            throw KivError(FormatText("Section %s contains itself in HUD file %s", section.c_str(), fileName_.c_str()));
    }
    if (sections_.size() >= MaxSectionDepth)
        throw KivError(FormatText("Sections nest deeper than %zu at section %s in HUD file %s", MaxSectionDepth,
                                  section.c_str(), fileName_.c_str()));
    // Counted before the type is looked up, so a section of unknown type uses up work too.
    if (!cache_.AddWork(1))
        throw KivError(FormatText("More than %lld elements at section %s in HUD file %s",
                                  static_cast<long long>(HudCache::MaxLoadWork), section.c_str(), fileName_.c_str()));

    const auto type = file_.FindString(section, "Type");
    if (!type)
        throw KivError(FormatText("Can't find section %s in HUD file %s", section.c_str(), fileName_.c_str()));
    const auto creator =
        std::find_if(creators_.begin(), creators_.end(), [&](const auto& entry) { return entry.first == *type; });
    if (creator == creators_.end())
        return nullptr;
    // Opened after the checks, so a refused section is not on the path. It stays there while the
    // creator runs, which is when nested calls need to see it.
    const SectionScope scope(sections_, section);
    return creator->second(*this, section, bindings_, cache_);
}

std::unique_ptr<HudElement> Hud::CreateChild(const std::string& section, const std::string& key)
{
    std::string value;
    if (file_.GetString(section, key, value, "") == 0)
        return nullptr;
    // A dot alone decides: "Title" is a section here, while "title.hud" is loaded as a file. A
    // section with a dot in its name therefore cannot be a child.
    if (value.find('.') == std::string::npos)
        return CreateElement(value);

    // Both file checks come before Load, which would otherwise start on a file that is still being
    // read, or go a level too deep.
    if (cache_.IsLoading(value))
        throw KivError(FormatText("HUD file %s includes itself at section %s in HUD file %s", value.c_str(),
                                  section.c_str(), fileName_.c_str()));
    if (cache_.LoadDepth() >= HudCache::MaxFileDepth)
        throw KivError(FormatText("HUD files nest deeper than %zu at section %s in HUD file %s", HudCache::MaxFileDepth,
                                  section.c_str(), fileName_.c_str()));
    HudElement* root = cache_.Load(value);
    // The caller owns just the HudFileRef; the root it refers to is not handed over.
    return root ? std::make_unique<HudFileRef>(*root) : nullptr;
}

Vertex2 Hud::ReadPoint(const std::string& section, std::int32_t i) const
{
    const std::string number = std::to_string(i);
    // With ScaleX 640, an X1 of 320 reads as 0.5. ReadScale has already ruled out a divisor of 0.
    return {file_.GetFloat(section, "X" + number, 0.0f) / scaleX_,
            file_.GetFloat(section, "Y" + number, 0.0f) / scaleY_};
}

Color4 Hud::ReadColour(const std::string& section) const
{
    return {file_.GetFloat(section, "Red", 1.0f), file_.GetFloat(section, "Green", 1.0f),
            file_.GetFloat(section, "Blue", 1.0f), file_.GetFloat(section, "Alpha", 1.0f)};
}

std::int32_t Hud::ReadCount(const std::string& section)
{
    const std::int32_t count = std::max(file_.GetInt(section, "Num", 0), 0);
    if (count > MaxCount)
        throw KivError(FormatText("Num %d above %d in section %s of HUD file %s", count, MaxCount, section.c_str(),
                                  fileName_.c_str()));
    // The slots are charged on top of the elements that fill them: a Num of 10 costs 10 here, and
    // CreateElement adds 1 for each section it is asked for. A large Num is thus paid for before
    // the caller gets the count.
    if (!cache_.AddWork(count))
        throw KivError(FormatText("More than %lld elements at section %s in HUD file %s",
                                  static_cast<long long>(HudCache::MaxLoadWork), section.c_str(), fileName_.c_str()));
    return count;
}
