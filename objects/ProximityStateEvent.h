#pragma once
// The end of a trigger's triggering (kind 1: triggered) or releasing (kind 2: released). It names
// the trigger by object id, so it does nothing once the trigger has left the world.
#include "objects/WorldEvent.h"

#include <cstdint>

class ProximityStateEvent final : public WorldEvent {
public:
    ProximityStateEvent(GameWorld& world, std::int32_t objectId, std::int32_t kind)
        : WorldEvent(world), objectId_(objectId), kind_(kind)
    {
    }

    void Execute() override;

    std::int32_t ObjectId() const { return objectId_; }
    std::int32_t Kind() const { return kind_; }

private:
    std::int32_t objectId_;
    std::int32_t kind_;
};
