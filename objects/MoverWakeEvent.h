#pragma once
// A wake-up of a moving object: the event itself does nothing, but the game loop runs at its
// time, so the object's motion is brought up to date then. ScheduleMoverWake posts one unless an
// earlier one already covers the time asked for.
#include "core/Event.h"

#include <cstdint>

class ActiveObject;
class GameWorld;

class MoverWakeEvent final : public Event {
public:
    explicit MoverWakeEvent(std::int32_t objectId) : objectId_(objectId) { }

    std::int32_t ObjectId() const { return objectId_; }

private:
    std::int32_t objectId_;
};

// Unless the object's mover already has a wake after nowMs and no later than untilMs, posts a
// MoverWakeEvent at untilMs on the game-time queue and records untilMs as the mover's wake time.
// Then the object's AfterContact runs at nowMs.
void ScheduleMoverWake(GameWorld& world, ActiveObject& object, std::int32_t nowMs, std::int32_t untilMs);
