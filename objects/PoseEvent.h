#pragma once
// A troop's pose set again (the end of a fire or block animation); back in the ordinary pose, a
// move ordered meanwhile goes on.
#include "objects/WorldEvent.h"

#include <cstdint>

class PoseEvent final : public WorldEvent {
public:
    PoseEvent(GameWorld& world, std::int32_t troopId, std::int32_t pose)
        : WorldEvent(world), troopId_(troopId), pose_(pose)
    {
    }

    void Execute() override;

    std::int32_t TroopId() const { return troopId_; }
    std::int32_t Pose() const { return pose_; }

private:
    std::int32_t troopId_;
    std::int32_t pose_;
};
