// The demo game's HUD screens (data/hud/) checked as a screen designer's mistakes would show: a
// type or binding the game does not know, a click action on a menu item (its selected look carries
// it), an editable field or key choice that is not inside a selected look, boxes whose corners
// come the wrong way round, section names that are not plain letters and digits, a '[' inside a
// value, and anything in the in-game display that would take keys from play. Then where the
// screens' elements lie: the statistics clear of every screen, the play display's clock, bars and
// words apart, and the health bar spanning every health a character can have.
#include "core/TextFormat.h"
#include "hud/Hud.h"
#include "hud/HudBindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Section = std::map<std::string, std::string>;

struct HudText {
    std::string name;
    // In file order.
    std::vector<std::pair<std::string, Section>> sections;
};

HudText Parse(const std::filesystem::path& path)
{
    HudText file{path.filename().string(), {}};
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            file.sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && !file.sections.empty())
            file.sections.back().second.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return file;
}

std::vector<HudText> DemoFiles()
{
    std::vector<HudText> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIV_DATA) + "/hud")) {
        if (entry.path().extension() == ".hud")
            files.push_back(Parse(entry.path()));
    }
    return files;
}

bool Has(const Section& section, const std::string& key)
{
    return section.contains(key);
}

std::string Get(const Section& section, const std::string& key)
{
    const auto found = section.find(key);
    return found == section.end() ? std::string() : found->second;
}

// The problems of one file, one line each.
std::vector<std::string> Lint(const HudText& file)
{
    static const HudBindings bindings;
    std::set<std::string> types;
    for (const auto& [type, creator] : StandardHudCreators())
        types.insert(type);
    std::vector<std::string> problems;
    const auto problem = [&](const std::string& section, const std::string& what) {
        problems.push_back(file.name + " [" + section + "]: " + what);
    };
    std::map<std::string, const Section*> byName;
    for (const auto& [name, keys] : file.sections)
        byName[name] = &keys;

    // Which sections each one holds, and whether through a selected item's selected look.
    std::map<std::string, std::vector<std::pair<std::string, bool>>> parents;
    for (const auto& [name, keys] : file.sections) {
        const std::string type = Get(keys, "Type");
        if (type == "List") {
            for (const auto& [key, value] : keys) {
                if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0])))
                    parents[value].push_back({name, false});
            }
        } else if (type == "Selectable") {
            const bool selected = Get(keys, "Selected") == "true";
            for (const char* look : {"UnselectHUD", "SelectingHUD", "SelectHUD", "UnselectingHUD"}) {
                if (Has(keys, look))
                    parents[Get(keys, look)].push_back({name, selected && std::string(look) == "SelectHUD"});
            }
        }
    }
    // Whether every way up from the section passes a selected item's selected look.
    std::function<bool(const std::string&, int)> insideSelectedLook = [&](const std::string& name, int depth) {
        const auto found = parents.find(name);
        if (found == parents.end() || depth > 64)
            return false;
        for (const auto& [parent, throughSelectedLook] : found->second) {
            if (!throughSelectedLook && !insideSelectedLook(parent, depth + 1))
                return false;
        }
        return true;
    };

    for (const auto& section : file.sections) {
        // Named, not bound: the lambdas below capture them.
        const std::string& name = section.first;
        const auto& keys = section.second;
        for (const char c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                problem(name, "a section name of letters and digits only");
                break;
            }
        }
        for (const auto& [key, value] : keys) {
            if (value.find('[') != std::string::npos)
                problem(name, key + " holds a '['");
        }
        // The file's own settings and the defaults of its arguments are no elements.
        if (name == "Info" || name == "ArgDefaults")
            continue;
        const std::string type = Get(keys, "Type");
        if (!types.contains(type))
            problem(name, "unknown Type \"" + type + "\"");
        // A name given as an argument is the opener's to get right.
        const auto bound = [&](const char* key, auto&& map) {
            if (Has(keys, key) && Get(keys, key).rfind("%ARG", 0) != 0 && !HudBindings::Find(map, Get(keys, key)))
                problem(name, std::string(key) + " names no binding: " + Get(keys, key));
        };
        for (const char* key : {"ButtonFunc", "SelectFunc", "UnselectFunc", "LeftFunc", "RightFunc"})
            bound(key, bindings.Actions());
        bound("LocationFunc", bindings.Views());
        bound("ValueFunc", bindings.Values());
        bound("FocalFunc", bindings.Values());
        bound("ColorFunc", bindings.Colours());
        bound("TextFunc", bindings.Strings());
        bound("ImageFunc", bindings.Strings());
        bound("EditFunc", bindings.TextSetters());
        if (type == "Editable" && !Has(keys, "EditFunc"))
            bound("TextFunc", bindings.TextSetters());
        if (type == "Selectable" && Has(keys, "ButtonFunc"))
            problem(name, "a ButtonFunc on a Selectable: its selected look carries the action");
        if ((type == "Editable" || type == "KeyChoice") && !insideSelectedLook(name, 0))
            problem(name, type + " outside a selected look");
        if (Has(keys, "X2") &&
            (type == "Button" || type == "Selectable" || type == "Image" || type == "ViewWindow" || type == "Gauge")) {
            if (std::stof(Get(keys, "X1")) >= std::stof(Get(keys, "X2")) ||
                std::stof(Get(keys, "Y1")) >= std::stof(Get(keys, "Y2")))
                problem(name, "a box whose corners are reversed or empty");
        }
        if (file.name == "Player.hud" &&
            (type == "Editable" || type == "KeyChoice" || Has(keys, "SelectFunc") || type == "Selectable"))
            problem(name, "an element that takes keys from play");
    }
    return problems;
}

TEST(DemoHudLint, EveryDemoScreenIsClean)
{
    const std::vector<HudText> files = DemoFiles();
    ASSERT_FALSE(files.empty());
    for (const HudText& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(Lint(file), std::vector<std::string>{});
    }
}

TEST(DemoHudLint, FindsEachMistake)
{
    struct Case {
        const char* name;
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"Menu.hud", "[Menu]\nType=Lsit\n", "Menu.hud [Menu]: unknown Type \"Lsit\""},
        {"Menu.hud", "[Menu]\nType=Gauge\nValueFunc=vHelth\n", "Menu.hud [Menu]: ValueFunc names no binding: vHelth"},
        {"Menu.hud", "[Menu]\nType=Selectable\nButtonFunc=bQuitGame\n",
         "Menu.hud [Menu]: a ButtonFunc on a Selectable: its selected look carries the action"},
        {"Menu.hud", "[Menu]\nType=List\nNum=1\n1=Field\n[Field]\nType=Editable\nTextFunc=sVolume\n",
         "Menu.hud [Field]: Editable outside a selected look"},
        {"Menu.hud", "[Menu]\nType=Selectable\nSelectHUD=Keys\n[Keys]\nType=KeyChoice\n",
         "Menu.hud [Keys]: KeyChoice outside a selected look"},
        {"Menu.hud", "[Menu]\nType=Button\nX1=10\nY1=10\nX2=5\nY2=20\n",
         "Menu.hud [Menu]: a box whose corners are reversed or empty"},
        {"Menu.hud", "[Menu_1]\nType=List\n", "Menu.hud [Menu_1]: a section name of letters and digits only"},
        {"Menu.hud", "[Menu]\nType=Text\nText=[x]\n", "Menu.hud [Menu]: Text holds a '['"},
        {"Player.hud", "[Player]\nType=Selectable\nSelected=true\nSelectFunc=bContinue\n",
         "Player.hud [Player]: an element that takes keys from play"},
    };
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kiv_hud_lint";
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(dir / c.name) << c.text;
        const std::vector<std::string> problems = Lint(Parse(dir / c.name));
        EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end())
            << (problems.empty() ? "none" : problems.front());
    }
    // Inside a selected item's selected look, the same field is fine.
    std::ofstream(dir / "Menu.hud") << "[Menu]\nType=Selectable\nSelected=true\nSelectHUD=Field\n"
                                       "[Field]\nType=Editable\nTextFunc=sVolume\n";
    EXPECT_EQ(Lint(Parse(dir / "Menu.hud")), std::vector<std::string>{});
    std::filesystem::remove_all(dir);
}

// ---- layout: where the elements of a screen lie ----

// A box on the 640 by 480 screen the demo's files are drawn for, y up.
struct Box {
    float left;
    float bottom;
    float right;
    float top;
};

bool Overlap(const Box& a, const Box& b)
{
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

struct Placed {
    std::string file;
    std::string section;
    Box box;
};

class Layout {
public:
    Layout()
    {
        for (HudText& file : DemoFiles())
            files_[file.name] = std::move(file);
    }

    // Every drawn element of a file's screen, placed through its lists' offsets and the files it
    // names; lines as one thin box per segment, so a frame's edge does not count as its inside.
    std::vector<Placed> Elements(const std::string& fileName) const
    {
        std::vector<Placed> placed;
        PlaceFile(fileName, 0.0f, 0.0f, placed, 0);
        return placed;
    }
    // The same, item by item: what each child of the screen's own list draws.
    std::vector<std::vector<Placed>> Items(const std::string& fileName) const
    {
        std::vector<std::vector<Placed>> items;
        const std::string root = fileName.substr(0, fileName.rfind('.'));
        const Section* keys = Find(fileName, root);
        if (!keys || Get(*keys, "Type") != "List")
            return items;
        for (int i = 1; i <= static_cast<int>(Number(*keys, "Num", 0.0f)); ++i) {
            items.emplace_back();
            PlaceChild(fileName, Get(*keys, std::to_string(i)), Number(*keys, FormatText("X%d", i), 0.0f),
                       Number(*keys, FormatText("Y%d", i), 0.0f), items.back(), 0);
        }
        return items;
    }
    // Whether the element is a text of some kind.
    bool IsText(const Placed& p) const
    {
        const Section* keys = Find(p.file, p.section);
        const std::string type = keys ? Get(*keys, "Type") : std::string();
        return type == "Text" || type == "Editable" || type == "KeyChoice";
    }
    // The element of a file's screen drawn from that section; fails the test when there is not
    // exactly one.
    Box Of(const std::string& fileName, const std::string& section) const
    {
        std::vector<Box> found;
        for (const Placed& p : Elements(fileName)) {
            if (p.file == fileName && p.section == section)
                found.push_back(p.box);
        }
        EXPECT_EQ(found.size(), 1u) << fileName << " [" << section << "]";
        return found.empty() ? Box{} : found.front();
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& [name, file] : files_)
            names.push_back(name);
        return names;
    }
    const Section* Find(const std::string& fileName, const std::string& section) const
    {
        const auto file = files_.find(fileName);
        if (file == files_.end())
            return nullptr;
        for (const auto& [name, keys] : file->second.sections) {
            if (name == section)
                return &keys;
        }
        return nullptr;
    }

private:
    static float Number(const Section& keys, const std::string& key, float otherwise)
    {
        const std::string value = Get(keys, key);
        return value.empty() ? otherwise : std::stof(value);
    }

    void PlaceFile(const std::string& nameString, float x, float y, std::vector<Placed>& out, int depth) const
    {
        const std::string fileName = nameString.substr(0, nameString.find(' '));
        Place(fileName, fileName.substr(0, fileName.rfind('.')), x, y, out, depth + 1);
    }

    void PlaceChild(const std::string& fileName, const std::string& child, float x, float y, std::vector<Placed>& out,
                    int depth) const
    {
        if (child.find('.') != std::string::npos)
            PlaceFile(child, x, y, out, depth);
        else if (!child.empty())
            Place(fileName, child, x, y, out, depth + 1);
    }

    void Place(const std::string& fileName, const std::string& section, float x, float y, std::vector<Placed>& out,
               int depth) const
    {
        const Section* keys = Find(fileName, section);
        ASSERT_NE(keys, nullptr) << fileName << " [" << section << "]";
        ASSERT_LT(depth, 32) << fileName << " [" << section << "]";
        const std::string type = Get(*keys, "Type");
        const auto point = [&](int i) {
            return std::pair{x + Number(*keys, "X" + std::to_string(i), 0.0f),
                             y + Number(*keys, "Y" + std::to_string(i), 0.0f)};
        };
        const auto add = [&](Box box) { out.push_back({fileName, section, box}); };
        const auto corners = [&] {
            const auto [x1, y1] = point(1);
            const auto [x2, y2] = point(2);
            add({x1, y1, x2, y2});
        };
        if (type == "List") {
            for (int i = 1; i <= static_cast<int>(Number(*keys, "Num", 0.0f)); ++i) {
                const auto [cx, cy] = point(i);
                PlaceChild(fileName, Get(*keys, std::to_string(i)), cx, cy, out, depth);
            }
        } else if (type == "Selectable") {
            corners();
            for (const char* look : {"UnselectHUD", "SelectingHUD", "SelectHUD", "UnselectingHUD"})
                PlaceChild(fileName, Get(*keys, look), x, y, out, depth);
        } else if (type == "Text" || type == "Editable" || type == "KeyChoice") {
            const auto [x1, y1] = point(1);
            add({x1, y1, x1 + Number(*keys, "Width", 80.0f), y1 + Number(*keys, "Height", 10.0f)});
        } else if (type == "Lines" || type == "PolyLine") {
            const int count = static_cast<int>(Number(*keys, "Num", 0.0f));
            for (int i = 1; i < count; i += type == "Lines" ? 2 : 1) {
                const auto [x1, y1] = point(i);
                const auto [x2, y2] = point(i + 1);
                add({std::min(x1, x2) - 0.5f, std::min(y1, y2) - 0.5f, std::max(x1, x2) + 0.5f,
                     std::max(y1, y2) + 0.5f});
            }
        } else if (type == "Points") {
            for (int i = 1; i <= static_cast<int>(Number(*keys, "Num", 0.0f)); ++i) {
                const auto [px, py] = point(i);
                add({px - 0.5f, py - 0.5f, px + 0.5f, py + 0.5f});
            }
        } else if (type == "Polygon") {
            Box box{1e9f, 1e9f, -1e9f, -1e9f};
            for (int i = 1; i <= static_cast<int>(Number(*keys, "Num", 0.0f)); ++i) {
                const auto [px, py] = point(i);
                box = {std::min(box.left, px), std::min(box.bottom, py), std::max(box.right, px),
                       std::max(box.top, py)};
            }
            add(box);
        } else {
            corners();
        }
    }

    std::map<std::string, HudText> files_;
};

// A backdrop fills (nearly) the whole screen; everything is drawn over it.
bool Backdrop(const Box& box)
{
    return (box.right - box.left) * (box.top - box.bottom) >= 0.9f * 640.0f * 480.0f;
}

std::string Where(const Placed& p)
{
    return p.file + " [" + p.section + "]";
}

TEST(DemoHudLayout, ListsAndOtherFilesPlaceTheirElements)
{
    const Layout layout;
    // Keys' rows are KeyRow.hud moved down 30 apart: the eighth's box starts 144 up.
    const std::vector<Placed> keys = layout.Elements("Keys.hud");
    std::vector<float> rowBottoms;
    for (const Placed& p : keys) {
        if (p.file == "KeyRow.hud" && p.section == "KeyRow")
            rowBottoms.push_back(p.box.bottom);
    }
    EXPECT_EQ(rowBottoms, (std::vector<float>{354, 324, 294, 264, 234, 204, 174, 144}));
    // A frame's edge is its four sides, not its inside.
    const Box title = layout.Of("Keys.hud", "Title");
    for (const Placed& p : keys) {
        if (p.file == "Frame.hud") {
            EXPECT_FALSE(Overlap(p.box, title)) << p.box.left << "," << p.box.bottom;
        }
    }
}

// F11 draws the statistics over whatever screen is up, in play and on every menu: they cover
// none of its elements (backdrops aside).
TEST(DemoHudLayout, TheStatisticsSitClearOfEveryScreen)
{
    const Layout layout;
    const std::vector<Placed> stats = layout.Elements("Stats.hud");
    ASSERT_EQ(stats.size(), 4u);
    for (const std::string& screen : layout.Names()) {
        if (screen == "Stats.hud" || screen == "Cursor.hud" || screen == "Loading.hud")
            continue;
        for (const Placed& under : layout.Elements(screen)) {
            if (Backdrop(under.box))
                continue;
            for (const Placed& stat : stats)
                EXPECT_FALSE(Overlap(stat.box, under.box)) << Where(stat) << " over " << Where(under);
        }
    }
}

// The play display's pieces that the player reads at a glance stay apart.
TEST(DemoHudLayout, ThePlayDisplaysClockBarsAndWordsStayApart)
{
    const Layout layout;
    const std::pair<const char*, const char*> apart[] = {
        {"Clock", "Mirror"},     {"Clock", "Ammo"},     {"HealthBar", "Morale"},    {"HealthBar", "Name"},
        {"ShieldBar", "Morale"}, {"ShieldBar", "Name"}, {"HealthBar", "ShieldBar"},
    };
    for (const auto& [a, b] : apart)
        EXPECT_FALSE(Overlap(layout.Of("Player.hud", a), layout.Of("Player.hud", b))) << a << " and " << b;
    // Each bar's frame runs round it, clear of the bar and the words beside it.
    for (const Placed& p : layout.Elements("Player.hud")) {
        if (p.section != "HealthFrame" && p.section != "ShieldFrame")
            continue;
        for (const char* other : {"HealthBar", "ShieldBar", "Morale", "Name"})
            EXPECT_FALSE(Overlap(p.box, layout.Of("Player.hud", other))) << p.section << " and " << other;
    }
}

// The texts of one item of a screen (either look of it) never run into another item's, so no
// label is drawn over another: Keys' third page, with ten rows, once had More keys over Default
// keys.
TEST(DemoHudLayout, NoItemsTextsRunIntoAnothers)
{
    const Layout layout;
    for (const std::string& screen : layout.Names()) {
        const std::vector<std::vector<Placed>> items = layout.Items(screen);
        for (std::size_t a = 0; a < items.size(); ++a) {
            for (std::size_t b = a + 1; b < items.size(); ++b) {
                for (const Placed& pa : items[a]) {
                    for (const Placed& pb : items[b]) {
                        if (layout.IsText(pa) && layout.IsText(pb)) {
                            EXPECT_FALSE(Overlap(pa.box, pb.box))
                                << screen << ": " << Where(pa) << " and " << Where(pb);
                        }
                    }
                }
            }
        }
    }
}

// A character's health goes up to 200 (a medkit heals past its maximum); the bar spans all of it,
// so a full fill ends at its box.
TEST(DemoHudLayout, TheHealthBarSpansEveryHealth)
{
    const Layout layout;
    const Section* bar = layout.Find("Player.hud", "HealthBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Get(*bar, "ValueFunc"), "vHealth");
    EXPECT_EQ(Get(*bar, "MinValue"), "0");
    EXPECT_EQ(Get(*bar, "MaxValue"), "200");
}

} // namespace
