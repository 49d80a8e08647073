#pragma once
// The base of the events that act on the game's world and name their object by id. Made in code
// an event is given the world; read from a recording it finds the world through the application
// that posted it (its owner), and does nothing where there is none. An event changes its object
// holding the world lock, under which the AI thread looks objects up and takes their snapshots.
#include "core/Event.h"
#include "objects/GameWorld.h"
#include "world/WorldLock.h"

#include <cstdint>
#include <mutex>

class ActiveObject;
class BinaryReader;

class WorldEvent : public Event {
public:
    // The id that names the player's troop, whichever it is when the event runs.
    static constexpr std::int32_t PlayerId = -1;

    // The world a read event acts on, in place of its owner's.
    void SetWorld(GameWorld& world) { world_ = &world; }

protected:
    explicit WorldEvent(GameWorld& world) : world_(&world) { }
    // Without a world, reading nothing.
    WorldEvent() = default;
    // Reads the time.
    explicit WorldEvent(BinaryReader& reader) : Event(reader) { }

    // Null when the event has no world.
    GameWorld* World() const;
    // act(world, object) for the object the id names, under the world lock: PlayerId names the
    // player's troop, any other id the object while it is in the world. Nothing otherwise, so an
    // event for an object that has gone does nothing.
    template <class Act> void WithTarget(std::int32_t objectId, Act&& act) const
    {
        GameWorld* world = World();
        if (!world)
            return;
        const std::scoped_lock hold(world->GetWorldLock());
        if (ActiveObject* object = Target(*world, objectId))
            act(*world, *object);
    }

private:
    static ActiveObject* Target(GameWorld& world, std::int32_t objectId);

    GameWorld* world_ = nullptr;
};
