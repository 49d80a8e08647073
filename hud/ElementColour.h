#pragma once
// An element's colour ("Red", "Green", "Blue", "Alpha") and its "ColorFunc", which, when bound,
// decides the colour drawn at every frame from the element's own and its Number.
#include "core/Color4.h"
#include "hud/Hud.h"
#include "hud/HudBindings.h"

#include <cstdint>
#include <string>

struct ElementColour {
    Color4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    HudColourFunc func = nullptr;

    static ElementColour Read(const Hud& hud, const std::string& section, const HudBindings& bindings)
    {
        return {hud.ReadColour(section), hud.FindBinding(section, "ColorFunc", bindings.Colours())};
    }

    Color4 For(HudHost& host, std::int32_t number) const { return func ? func(host, colour, number) : colour; }
};
