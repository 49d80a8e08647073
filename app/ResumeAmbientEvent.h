#pragma once
// Starts again, on the game thread, the ambient sound of the room the player's troop stands in,
// once the window has the focus back: its loss stopped every voice, and the room's hum, unlike the
// CD music, does not start again by itself. Only while the world's sounds play (in play and over
// its menu and briefing screens); loading, the start screens and the after-level briefing keep
// quiet.
#include "core/Event.h"

class Application;

class ResumeAmbientEvent final : public Event {
public:
    explicit ResumeAmbientEvent(Application& app) : app_(app) { }

    void Execute() override;

private:
    Application& app_;
};
