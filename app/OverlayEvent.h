#pragma once
// A HUD file to open as the overlay screen, carried to the game thread (the level loader asks for
// the start-of-game screen from its own thread). The HUD is looked up when the event runs.
#include "core/Event.h"

#include <string>
#include <utility>

class WindowHost;

class OverlayEvent final : public Event {
public:
    OverlayEvent(WindowHost& host, std::string name) : host_(host), name_(std::move(name)) { }

    void Execute() override;

private:
    WindowHost& host_;
    std::string name_;
};
