#pragma once
// Stops every voice on the game thread, which owns the sound system: the window's loss of focus
// pauses the game on the main thread, where the sound system may already be going.
#include "core/Event.h"

class Application;

class StopSoundsEvent final : public Event {
public:
    explicit StopSoundsEvent(Application& app) : app_(app) { }

    void Execute() override;

private:
    Application& app_;
};
