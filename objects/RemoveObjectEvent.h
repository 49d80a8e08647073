#pragma once
// An object leaving the world at the event's time: a projectile's end, an effect's lifetime, a
// removal asked for when the object was added. It names the object by id, so it does nothing once
// the object has gone.
#include "core/Event.h"

#include <cstdint>

class GameWorld;

class RemoveObjectEvent final : public Event {
public:
    RemoveObjectEvent(GameWorld& world, std::int32_t objectId) : world_(world), objectId_(objectId) { }

    void Execute() override;

    std::int32_t ObjectId() const { return objectId_; }

private:
    GameWorld& world_;
    std::int32_t objectId_;
};
