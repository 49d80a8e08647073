#pragma once
// An object passing through a portal into the room beyond: made by the motion tick when a step
// crosses a portal, and run at once. It names the object by id, so it does nothing once the
// object has gone, and it checks again that the object still stands in the room it left and is
// moving through the portal rather than back.
#include "core/Event.h"
#include "core/Vertex3.h"

#include <cstdint>

class ActiveObject;
class GameWorld;
class Room;

// The object, standing in entered's frame already, moves from the room left into entered: the
// room lists, its mover's room, its collision cache, and for the player the rooms' sounds and the
// listener (facing as SetListener takes it). World lock held.
void MoveToRoom(GameWorld& world, ActiveObject& object, Room& left, Room& entered, const Vertex3& facing,
                std::int32_t timeMs);

class RoomChangeEvent final : public Event {
public:
    // crossing is where the step ended, raised by the object's stance offset, in the coordinates
    // of the room left.
    RoomChangeEvent(GameWorld& world, std::int32_t objectId, std::int32_t roomLeft, std::int32_t portal,
                    const Vertex3& crossing)
        : world_(world), objectId_(objectId), roomLeft_(roomLeft), portal_(portal), crossing_(crossing)
    {
    }

    void Execute() override;

private:
    GameWorld& world_;
    std::int32_t objectId_;
    std::int32_t roomLeft_;
    std::int32_t portal_;
    Vertex3 crossing_;
};
