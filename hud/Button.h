#pragma once
// HUD type "Button": a box (points 1 and 2) that calls its "ButtonFunc" for a click inside it, and
// can flash: for 250 ms its box is outlined in green. "ID" groups buttons with the texts they
// scroll, "String" is what its action works on (a level, a screen).
//
// The event that ends a flash holds the button itself. That is safe because the HUD cache frees no
// element before the HUD manager goes, and real-time events run only in the main loop, which has
// ended by then (the queue is emptied without running them). A newer flash outdates the older
// flash's event, which then changes nothing.
#include "hud/HudBindings.h"
#include "hud/HudElement.h"

#include <cstdint>
#include <memory>
#include <string>

class Hud;
class HudCache;

class Button : public HudElement {
public:
    static constexpr std::int32_t FlashMs = 250;

    Button(Hud& hud, const std::string& section, const HudBindings& bindings);

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    // The outline while flashing.
    void Draw(Renderer& renderer, Vertex2 origin) override;
    // Inside the box, with an action bound: the button sound, then the action.
    void OnClick(HudHost* host, Vertex2 point) override;

    // Outlines the box until FlashMs from now on the system timer.
    void Flash();
    bool Flashing() const { return flashing_; }
    // Run by the flash's event: ends that flash unless a newer one began.
    void EndFlash(std::uint32_t flash);

    // Closed, whichever order the file gives the corners in.
    bool Contains(Vertex2 point) const;
    Vertex2 Centre() const;
    Vertex2 Corner1() const { return corner1_; }
    Vertex2 Corner2() const { return corner2_; }
    std::int32_t Id() const { return id_; }
    std::int32_t Number() const { return number_; }
    const std::string& String() const { return string_; }

protected:
    HudHost& Host() const { return host_; }

private:
    HudHost& host_;
    Vertex2 corner1_;
    Vertex2 corner2_;
    HudAction action_ = nullptr;
    std::int32_t id_ = 0;
    std::int32_t number_ = 0;
    std::string string_;
    bool flashing_ = false;
    std::uint32_t flashes_ = 0;
};
