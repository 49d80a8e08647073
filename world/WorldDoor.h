#pragma once
// What portal links and rooms ask of the door standing in a portal. Doors (subsystem 3) implement
// it. The level owns every door in one list; both links of a portal pair point to the same door
// without owning it, so each door is deleted exactly once, with the level.
#include "core/GameObject.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <optional>
#include <string>

struct ContactList;
struct ContactProbe;
class Light;
class Portal;
class PortalLink;
class Renderer;
class WorldContext;
class WorldObject;

class WorldDoor : public ActiveObjectBase {
public:
    enum State : std::int32_t { StateOpen = 1, StateClosed = 2, StateOpening = 3, StateClosing = 4 };

    // Trigger bits of the door rule: who may not open the door.
    enum Trigger : std::int32_t {
        FromFlippedSide = 0x02,
        FromUnflippedSide = 0x04,
        WithoutKey = 0x08,
        ByPlayer = 0x10,
        ByOthers = 0x20,
        TroopWithoutKey = 0x40,
    };

    // Read by the AI thread's sight test while the game thread changes it: implementations keep
    // it in an atomic.
    virtual std::int32_t GetState() const = 0;
    virtual std::int32_t DoorType() const = 0;
    virtual std::int32_t MoveType() const = 0;
    virtual std::int32_t TriggerType() const = 0;
    virtual std::int32_t KeyId() const = 0;
    virtual bool Locked() const = 0;
    virtual float Range() const = 0;

    // The name of the object file that describes the door, as a level description names it.
    virtual std::string DescriptionName() const { return {}; }
    // Requests that do not fit the door's state are refused (false).
    virtual bool Open(WorldContext& world, std::int32_t timeMs) = 0;
    virtual bool Close(WorldContext& world, std::int32_t timeMs) = 0;
    virtual void SetState(WorldContext& world, std::int32_t state) = 0;
    // A player who may not open the door touched it: message and sound.
    virtual void OnLockedTouch(WorldContext& world, WorldObject& object, std::int32_t timeMs) = 0;

    // The segment against the door standing in the portal, seen from the given side.
    virtual std::optional<Vertex3> SegmentHit(std::int32_t timeMs, const Vertex3& start, const Vertex3& end,
                                              const Portal& portal, bool flipped) = 0;
    // The planes of the door standing in the portal that a moving object's probe touches, added
    // to contacts; true when the list is not empty afterwards.
    virtual bool CollectContacts(std::int32_t timeMs, const ContactProbe& probe, ContactList& contacts,
                                 const Portal& portal, bool flipped) = 0;
    virtual void Draw(Renderer& renderer, const ::Light* lights, const Portal& portal, bool flipped) = 0;

    // The links the door stands in. A link already recorded is not recorded again; with both
    // sides taken, a new one replaces the second.
    void AddSide(PortalLink* link)
    {
        if (link == firstSide || link == secondSide)
            return;
        (firstSide ? secondSide : firstSide) = link;
    }
    void ForgetSide(PortalLink* link)
    {
        if (firstSide == link)
            firstSide = nullptr;
        if (secondSide == link)
            secondSide = nullptr;
    }

    PortalLink* firstSide = nullptr;
    PortalLink* secondSide = nullptr;
    // The level's name for the door, from 1; 0 until the level takes it. Deferred work holds it.
    std::int32_t doorId = 0;
};
