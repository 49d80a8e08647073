#pragma once
// A room's record of where one of its portals leads: the room and portal on the other side, the
// turn applied when passing through, the door standing in it and two switches. Links are made
// with their room, joined by Relink once every room of the level exists, and die with the room.
//
// For level designers: the "Angle" of a link turns what is seen and carried through it about the
// partner portal's normal. Passing through one side and back through the other returns to the
// start only when both sides of the pair give the same Angle.
#include "core/BBox.h"
#include "core/Matrix34.h"

#include <cstdint>

class Level;
class Portal;
class Renderer;
class Room;
class WorldContext;
class WorldDoor;
class WorldObject;

class PortalLink {
public:
    // Unlinked: no target room or portal (-1).
    static constexpr std::int32_t None = -1;

    // The template's portal of that id is looked up; no partner until Relink.
    PortalLink(Room& room, std::int32_t id, std::int32_t targetRoom, std::int32_t targetPortal, float angle,
               WorldDoor* door);
    // The partner forgets this link if it points back to it; the door forgets this side.
    ~PortalLink();
    PortalLink(const PortalLink&) = delete;
    PortalLink& operator=(const PortalLink&) = delete;

    // Finds the partner in the level. When both this link and its partner have a door, they share
    // the partner's: this side lets its own go (the level still owns it). A door given for one
    // side only is dropped from that side. A door that remains records this link as a side.
    void Relink(Level& level);

    // Takes coordinates of this room into the linked room's; identity when unlinked.
    Matrix34 GetTransform() const;
    // The partner's room; null when unlinked.
    Room* GetTargetRoom() const;
    // The door rule for an object near the portal (none: nobody, which closes self-closing doors).
    // The result of the door request made; false without a door.
    bool DoorCheck(WorldContext& world, WorldObject* object, std::int32_t timeMs);
    // Draws the linked room as seen through this portal, depth being the linked room's portal depth.
    void DrawThrough(Renderer& renderer, const Matrix34& view, const BBox2& screenBox, std::int32_t depth);
    // The portal polygon into the depth buffer only.
    void DrawDepth(Renderer& renderer) const;
    // In front of the portal and within half its box diagonal of its centre.
    bool IsNear(const Vertex3& point) const;

    Room& GetRoom() const { return *room_; }
    Vertex3 Centre() const;

    std::int32_t id;
    std::int32_t targetPortal;
    std::int32_t targetRoom;
    // The template's portal of this id; not owned, null when the template has none.
    Portal* portal = nullptr;
    // The link on the other side; null until Relink finds it.
    PortalLink* partner = nullptr;
    // Degrees about z, applied when passing through.
    float angle = 0.0f;
    // Not owned: the level's.
    WorldDoor* door = nullptr;
    // The door is seen from its far side through this link.
    bool flip = false;
    // Always clip drawing beyond to this portal's plane.
    bool clipping = false;

private:
    Room* room_;
};
