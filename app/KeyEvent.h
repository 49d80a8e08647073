#pragma once
// A key code for the HUD's screens, carried to the game thread. The HUD manager is looked up when
// the event runs, not when it is posted: the HUD may be gone by then.
#include "core/Event.h"

#include <cstdint>

class WindowHost;

class KeyEvent final : public Event {
public:
    // The code the joystick's first button gives.
    static constexpr std::uint8_t EnterCode = 28;

    KeyEvent(WindowHost& host, std::uint8_t code) : host_(host), code_(code) { }

    void Execute() override;

private:
    WindowHost& host_;
    std::uint8_t code_;
};
