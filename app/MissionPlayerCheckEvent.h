#pragma once
// A little after a mission's play starts, with the mission's files to place the player's character:
// when none has become the player's by then, the mission cannot be played, and the error ends the
// game with a box that names the mission file and what it lacks. It is posted when the mission is
// installed, so it first runs when play does (after a briefing, however long it was read); from
// there it waits its delay, since the AI library starts the mission only when game time runs.
#include "core/Event.h"

#include <atomic>
#include <string>

class MissionPlayerCheckEvent final : public Event {
public:
    // How long after play starts the player's character must be in: the AI library places it
    // within a fraction of that even on a slow, loaded machine.
    static constexpr std::int32_t DelayMs = 5000;

    // arrived: set once a character of this mission has become the player's. A check not yet
    // counting posts the counting one, DelayMs of game time after it runs.
    MissionPlayerCheckEvent(const std::atomic<bool>& arrived, std::string missionFile, bool counting = false)
        : arrived_(arrived), missionFile_(std::move(missionFile)), counting_(counting)
    {
    }
    void Execute() override;

private:
    const std::atomic<bool>& arrived_;
    std::string missionFile_;
    bool counting_;
};
