#pragma once
// The AI library's queued navigation-node deletions, carried out on the game thread while the AI
// thread waits for the signal, which is set once they are done.
#include "core/Event.h"

class AiSignal;
class GameWorld;

class FlushNavDeletionsEvent final : public Event {
public:
    // The signal is the waiting side's, not owned; null signals nothing.
    FlushNavDeletionsEvent(GameWorld& world, AiSignal* done) : world_(world), done_(done) { }

    void Execute() override;

    AiSignal* Signal() const { return done_; }

private:
    GameWorld& world_;
    AiSignal* done_;
};
