/*
 * Holds a troop's id with the team and squad values to give it; nothing changes until Execute
 * runs, which looks the troop up by id through the world.
 */
#pragma once
// A troop taken into another team and squad.
#include "objects/WorldEvent.h"

#include <cstdint>

class ChangeTeamEvent final : public WorldEvent {
public:
    ChangeTeamEvent(GameWorld& world, std::int32_t troopId, std::int32_t team, std::int32_t squad)
        : WorldEvent(world), troopId_(troopId), team_(team), squad_(squad)
    {
    }

    void Execute() override;

    std::int32_t TroopId() const { return troopId_; }
    std::int32_t Team() const { return team_; }
    std::int32_t Squad() const { return squad_; }

private:
    std::int32_t troopId_;
    std::int32_t team_;
    std::int32_t squad_;
};
