#pragma once
// The level editor's RefreshRoom on the game-time queue: the player's room's file is read from
// disk again, lit and uploaded, and the objects in the room forget the collision data of the old
// geometry. Errors of the reading end the game as any game-thread error does.
#include "core/Event.h"

class CommandHost;

class RefreshRoomEvent final : public Event {
public:
    explicit RefreshRoomEvent(CommandHost& host) : host_(host) { }
    void Execute() override;

private:
    CommandHost& host_;
};
