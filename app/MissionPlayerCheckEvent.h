#pragma once
// A little after a mission starts, with the mission's files to place the player's character: when
// none has become the player's by then, the mission cannot be played, and the error ends the game
// with a box that names the mission file and what it lacks.
#include "core/Event.h"

#include <atomic>
#include <string>

class MissionPlayerCheckEvent final : public Event {
public:
    // How long after the mission's start the player's character must be in: the AI library places
    // it within a fraction of that even on a slow, loaded machine.
    static constexpr std::int32_t DelayMs = 5000;

    // arrived: set once a character of this mission has become the player's.
    MissionPlayerCheckEvent(const std::atomic<bool>& arrived, std::string missionFile)
        : arrived_(arrived), missionFile_(std::move(missionFile))
    {
    }
    void Execute() override;

private:
    const std::atomic<bool>& arrived_;
    std::string missionFile_;
};
