#pragma once
// The level editor's RefreshRoom on the game-time queue: the player's room's file is read from
// disk again, lit and uploaded, and every object of the level forgets the collision data of the
// old geometry. Under the nav mutex and the world lock, so the nets and the AI thread's lookups
// never meet the old template. Errors of the reading end the game as any game-thread error does.
#include "core/Event.h"

class CommandHost;

class RefreshRoomEvent final : public Event {
public:
    explicit RefreshRoomEvent(CommandHost& host) : host_(host) { }
    void Execute() override;

private:
    CommandHost& host_;
};
