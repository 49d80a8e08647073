#pragma once
// An object entering the world at the event's time: made by level loading, the player's spawn,
// shard spawns, weapon launches and the AI library. The event owns the object until it runs; an
// event freed unrun frees it.
//
// When it runs, the object gets the next id and its room, is linked to its own mover, relit and
// told of its contacts; the add-object hook hears of it; the AI library hears of it when the flags
// ask or the object has a target id; with BecomesPlayer it becomes the player's troop; its room's
// ambient sound starts when asked (a placed troop); and with a removal time it leaves the world
// again then.
#include "core/Event.h"

#include <cstdint>
#include <memory>

class ActiveObject;
class GameWorld;

class AddObjectEvent final : public Event {
public:
    enum Flags : std::int32_t { TellAi = 0x10, BecomesPlayer = 0x40 };
    static constexpr std::int32_t NoRemoval = -1;

    // room is 1-based; aiValue goes to the AI library with the object; a removalTime other than
    // NoRemoval takes the object out of the world again at that game time.
    AddObjectEvent(GameWorld& world, std::unique_ptr<ActiveObject> object, std::int32_t room, std::int32_t flags,
                   std::int32_t aiValue, std::int32_t removalTime);
    ~AddObjectEvent() override;

    void Execute() override;
    // The room's ambient sound starts when the object arrives, as for the player's troop. It plays
    // here, on the game thread, rather than where the object is made: a loading thread's level is
    // not yet the world's, so its rooms cannot be looked up there.
    void SoundRoomOnArrival() { soundsRoom_ = true; }

    // Null once the event ran.
    const ActiveObject* Object() const { return object_.get(); }
    std::int32_t Room() const { return room_; }
    std::int32_t Flags() const { return flags_; }
    std::int32_t AiValue() const { return aiValue_; }
    std::int32_t RemovalTime() const { return removalTime_; }

private:
    // The player's troop from now on; its room's sound plays where the room has it.
    void TakeOverPlayer(ActiveObject& object);

    GameWorld& world_;
    std::unique_ptr<ActiveObject> object_;
    std::int32_t room_;
    std::int32_t flags_;
    std::int32_t aiValue_;
    std::int32_t removalTime_;
    bool soundsRoom_ = false;
};
