#pragma once
// Bindings for tests, in place of the game's: actions "bLogA" to "bLogD" log "bLogA(x,y,number)"
// to the FakeHudHost's log and report the click used; "cProbe", "vProbe" and "sProbe" answer the
// host's probeColour, probeValue and probeText, and "lProbe" its probeView (noting the room it was
// asked with); the text setter "sProbe" logs "Set(text,number)" and stores the text in probeText,
// as a game setter and its string function would.
#include "tests/support/FakeHudHost.h"

#include "core/TextFormat.h"
#include "hud/HudBindings.h"

#include <cstdint>
#include <string>

namespace probe_bindings {

inline FakeHudHost& Fake(HudHost& host)
{
    return static_cast<FakeHudHost&>(host);
}

template <char Letter> bool LogAction(HudHost& host, Vertex2 point, HudElement&, std::int32_t number)
{
    Fake(host).log->push_back(
        FormatText("bLog%c(%g,%g,%d)", Letter, static_cast<double>(point.x), static_cast<double>(point.y), number));
    return true;
}

} // namespace probe_bindings

inline HudBindings ProbeBindings()
{
    using namespace probe_bindings;
    HudBindings::Maps maps;
    maps.actions["bLogA"] = &LogAction<'A'>;
    maps.actions["bLogB"] = &LogAction<'B'>;
    maps.actions["bLogC"] = &LogAction<'C'>;
    maps.actions["bLogD"] = &LogAction<'D'>;
    maps.colours["cProbe"] = [](HudHost& host, const Color4&, std::int32_t) { return Fake(host).probeColour; };
    maps.views["lProbe"] = [](HudHost& host, Room* room, std::int32_t) {
        Fake(host).probeViewRooms.push_back(room);
        return Fake(host).probeView;
    };
    maps.values["vProbe"] = [](HudHost& host, std::int32_t) { return Fake(host).probeValue; };
    maps.strings["sProbe"] = [](HudHost& host, std::int32_t, const HudElement*) { return Fake(host).probeText; };
    maps.textSetters["sProbe"] = [](HudHost& host, const std::string& text, std::int32_t number) {
        Fake(host).log->push_back("Set(" + text + "," + std::to_string(number) + ")");
        Fake(host).probeText = text;
    };
    return HudBindings(std::move(maps));
}
