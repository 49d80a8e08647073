#pragma once
// The restart of the current level, asked for by the level's count-down (or a dead player's
// trigger) and run on the game thread. The runner is looked up when the event runs.
#include "core/Event.h"

class Application;

class RestartLevelMessage final : public Event {
public:
    explicit RestartLevelMessage(Application& app) : app_(app) { }

    // The pointer goes to its menu mode and the runner restarts the level.
    void Execute() override;

private:
    Application& app_;
};
