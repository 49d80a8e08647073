#pragma once
// The end of a door's opening (kind 1: open) or closing (kind 2: closed). It names the door by its
// id in the level being played, so it does nothing once the door or the level has gone.
#include "core/Event.h"

#include <cstdint>

class WorldContext;

class DoorStateEvent final : public Event {
public:
    DoorStateEvent(WorldContext& world, std::int32_t doorId, std::int32_t kind)
        : world_(world), doorId_(doorId), kind_(kind)
    {
    }

    void Execute() override;

    std::int32_t DoorId() const { return doorId_; }
    std::int32_t Kind() const { return kind_; }

private:
    WorldContext& world_;
    std::int32_t doorId_;
    std::int32_t kind_;
};
