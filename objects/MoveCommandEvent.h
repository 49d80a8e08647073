#pragma once
// A movement key of the player pressed or released (codes 1 to 12), posted by the key handlers on
// the real-time queue with the key's time. When it runs, the key's time becomes game time and the
// player's troop is turned, made to look up or down, to jump, or given the movement its keys now
// ask for, through the input events posted on the game-time queue then. Without a player it does
// nothing.
//
// Codes: 1 forward, 2 backward, 3 turn right, 4 turn left, 5 look up, 6 look down, 7 run, 8 jump,
// 9 and 10 strafe, 11 nothing, 12 stand upright.
#include "objects/WorldEvent.h"

#include <cstdint>

class MoveCommandEvent final : public WorldEvent {
public:
    // A quarter turn a second, in radians per millisecond.
    static constexpr float TurnRate = 0.0015707964f;

    MoveCommandEvent(GameWorld& world, std::int32_t code, bool pressed)
        : WorldEvent(world), code_(code), pressed_(pressed)
    {
    }

    void Execute() override;

    std::int32_t Code() const { return code_; }
    bool Pressed() const { return pressed_; }

private:
    std::int32_t code_;
    bool pressed_;
};
