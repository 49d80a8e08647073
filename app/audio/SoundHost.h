#pragma once
// What the sound system asks of the game: the application's queues and thread, the game clock,
// and where the world's objects and the player are. The Application implements it; tests use a
// fake. The world queries run on the game thread and are never called with the mixer's lock held,
// so they may take the world lock (which is always taken before the mixer's, never after).
#include "core/Vertex3.h"

#include <cstdint>
#include <optional>

class AppContext;

class SoundHost {
public:
    virtual ~SoundHost() = default;

    // The queues plays are posted on; its render thread is the game thread.
    virtual AppContext& App() = 0;
    // The game clock in milliseconds, as it stamps the game-time queue.
    virtual std::int32_t GameTime() const = 0;

    struct ObjectPlace {
        std::int32_t room = 0;
        Vertex3 position;
    };
    // Where the object of that id is at that game time: its room and its mover's position. None
    // when it has left the world.
    virtual std::optional<ObjectPlace> FindObject(std::int32_t objectId, std::int32_t timeMs) = 0;
    // Whether the application has a player troop.
    virtual bool HasPlayer() const = 0;
    // The room of the listener's mover (the player's).
    virtual std::int32_t ListenerRoom() const = 0;
    // Whether the player troop's sight list holds the object.
    virtual bool PlayerSees(std::int32_t objectId) const = 0;

protected:
    SoundHost() = default;
    SoundHost(const SoundHost&) = default;
    SoundHost& operator=(const SoundHost&) = default;
};
