#pragma once
// The table through which HUD files reach the game: a key whose name ends in "Func" names an entry
// of one of six maps, and the element calls that entry when it draws or is used. Names match
// exactly; a name no map holds leaves the element without that binding. The maps are filled once,
// when the table is made, and never change.
#include "core/Color4.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class HudElement;
class HudHost;
class Room;
class View;

// "ButtonFunc", "SelectFunc", ...: whether the action used the click.
using HudAction = bool (*)(HudHost& host, Vertex2 point, HudElement& element, std::int32_t number);
// "LocationFunc": the view a view window shows (its own room or none); null for no view.
using HudViewFunc = View* (*)(HudHost& host, Room* room, std::int32_t number);
// "ValueFunc", "FocalFunc".
using HudValueFunc = float (*)(HudHost& host, std::int32_t number);
// "ColorFunc": the colour to draw in instead of the element's own.
using HudColourFunc = Color4 (*)(HudHost& host, const Color4& colour, std::int32_t number);
// "TextFunc", "ImageFunc"; the key choice also passes itself.
using HudStringFunc = std::string (*)(HudHost& host, std::int32_t number, const HudElement* element);
// An editable's "EditFunc" or "TextFunc": stores the edited text.
using HudTextSetter = void (*)(HudHost& host, const std::string& text, std::int32_t number);

class HudBindings {
public:
    template <class F> using Map = std::map<std::string, F, std::less<>>;

    struct Maps {
        Map<HudAction> actions;
        Map<HudViewFunc> views;
        Map<HudValueFunc> values;
        Map<HudColourFunc> colours;
        Map<HudStringFunc> strings;
        Map<HudTextSetter> textSetters;
    };

    // The game's registered names.
    HudBindings();
    // These maps instead.
    explicit HudBindings(Maps maps) : maps_(std::move(maps)) { }

    const Map<HudAction>& Actions() const { return maps_.actions; }
    const Map<HudViewFunc>& Views() const { return maps_.views; }
    const Map<HudValueFunc>& Values() const { return maps_.values; }
    const Map<HudColourFunc>& Colours() const { return maps_.colours; }
    const Map<HudStringFunc>& Strings() const { return maps_.strings; }
    const Map<HudTextSetter>& TextSetters() const { return maps_.textSetters; }

    HudAction FindAction(std::string_view name) const { return Find(maps_.actions, name); }
    HudViewFunc FindView(std::string_view name) const { return Find(maps_.views, name); }
    HudValueFunc FindValue(std::string_view name) const { return Find(maps_.values, name); }
    HudColourFunc FindColour(std::string_view name) const { return Find(maps_.colours, name); }
    HudStringFunc FindString(std::string_view name) const { return Find(maps_.strings, name); }
    HudTextSetter FindTextSetter(std::string_view name) const { return Find(maps_.textSetters, name); }

    // The function of that name, or null.
    template <class F> static F Find(const Map<F>& map, std::string_view name)
    {
        const auto found = map.find(name);
        return found == map.end() ? nullptr : found->second;
    }

private:
    Maps maps_;
};
