#pragma once
// The base of the events that act on the game's world and name their object by id. Made in code
// an event is given the world; read from a recording it finds the world through the application
// that posted it (its owner), and does nothing where there is none.
#include "core/Event.h"

#include <cstdint>

class ActiveObject;
class BinaryReader;
class GameWorld;

class WorldEvent : public Event {
public:
    // The id that names the player's troop, whichever it is when the event runs.
    static constexpr std::int32_t PlayerId = -1;

protected:
    explicit WorldEvent(GameWorld& world) : world_(&world) { }
    // Without a world, reading nothing.
    WorldEvent() = default;
    // Reads the time.
    explicit WorldEvent(BinaryReader& reader) : Event(reader) { }

    // Null when the event has no world.
    GameWorld* World() const;
    // PlayerId: the player's troop; any other id: the object while it is in the world. Null
    // otherwise, so an event for an object that has gone does nothing.
    ActiveObject* Target(std::int32_t objectId) const;

private:
    GameWorld* world_ = nullptr;
};
