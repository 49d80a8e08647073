// The demo game's HUD screens (data/hud/) checked as a screen designer's mistakes would show: a
// type or binding the game does not know, a click action on a menu item (its selected look carries
// it), an editable field or key choice that is not inside a selected look, boxes whose corners
// come the wrong way round, section names that are not plain letters and digits, a '[' inside a
// value, and anything in the in-game display that would take keys from play.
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

    for (const auto& [name, keys] : file.sections) {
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
        // The file's settings and its arguments' defaults are no elements.
        if (name == "Info" || name == "ArgDefaults")
            continue;
        const std::string type = Get(keys, "Type");
        if (!types.contains(type))
            problem(name, "unknown Type \"" + type + "\"");
        const auto bound = [&](const char* key, auto&& map) {
            if (Has(keys, key) && !HudBindings::Find(map, Get(keys, key)))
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

} // namespace
