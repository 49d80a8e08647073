#pragma once
// What rooms, portal links and the sight test ask of an object in the world. The active objects
// (subsystem 3) implement it; rooms list them without owning them.
#include "core/BBox.h"
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/Plane.h"
#include "core/Prefetch.h"
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class ActiveObject;
class Light;
class Renderer;
class WorldContext;
class WorldTroop;

class WorldObject : public ActiveObjectBase {
public:
    // Block type ids that rooms tell apart.
    static constexpr std::int32_t TroopType = BlockType::Troop;
    static constexpr std::int32_t DestroyableType = BlockType::Destroyable;
    static constexpr std::int32_t ProximityType = BlockType::ProximityTrigger;

    // The first cache lines of an object, where the moving kinds keep what a tick and the contact
    // grid read first: the vtable, the motion, the description pointer and the contact state.
    static constexpr std::size_t HeadLines = 5;
    // Asks the caches for the object's head; reads nothing of the object itself.
    void PrefetchHead() const { PrefetchLines(this, HeadLines); }
    // Asks the caches for what the object's next TickUpdate reads beyond its head. The registry
    // calls it for the next object while one steps, so that the misses of objects that drawing
    // left out of the caches overlap with that step. Changes nothing.
    virtual void PrefetchForTick() const { }

    // The 1-based index of the room that lists the object.
    virtual std::int32_t RoomIndex() const = 0;
    // Where the object is at a game time (its motion extrapolated).
    virtual Vertex3 GetPosition(std::int32_t timeMs) const = 0;
    // The description's Height, Width and Range.
    virtual float Height() const = 0;
    virtual float Width() const = 0;
    virtual float Range() const = 0;
    // What a door's or trigger's KeyID is compared with under the key rule (trigger bit 0x08):
    // the object's target id.
    virtual std::int32_t KeyValue() const = 0;
    // The same under the troops' key rule (bit 0x40): a troop answers with its character's tag.
    virtual std::int32_t TroopKeyValue() const = 0;
    // The eye point and the unit direction looked in, for the player's door reach.
    virtual Ray EyeRay(std::int32_t timeMs) const = 0;
    // The sound listener's pan axis while the object is followed: the direction a sound must come
    // from to play in the right ear.
    virtual Vertex3 PanAxis(std::int32_t timeMs) const { return EyeRay(timeMs).direction.Negated(); }
    // The segment against the object as it stands at the time; the hit point comes back in the
    // caller's frame.
    virtual std::optional<Vertex3> SegmentHitInFrame(std::int32_t timeMs, const Vertex3& start, const Vertex3& end) = 0;
    // Draws the object at the renderer's frame time, lit by the room's lights (null when none).
    virtual void Draw(Renderer& renderer, const ::Light* lights) = 0;
    // Whether Draw, as the object stands, puts only colours of alpha 1: the room then draws it
    // with blending off, which leaves the picture as it is and spares the rasteriser reading
    // every pixel it covers.
    virtual bool DrawsOpaque() const { return false; }

    // The proximity pass: another object came within reach, or is out of it. Only proximity
    // triggers and destroyables act; the results are for the triggers' own callers.
    virtual bool ProximityTrigger(WorldContext& /*world*/, WorldObject* /*other*/, std::int32_t /*timeMs*/)
    {
        return false;
    }
    virtual bool ProximityRelease(WorldContext& /*world*/, std::int32_t /*timeMs*/) { return false; }

    // The world tick's step of the object from timeMs (the tick's time less the step) over
    // stepMs; stopOnContact ends it at the first contact. What does not move leaves it empty.
    virtual void TickUpdate(WorldContext& /*world*/, std::int32_t /*timeMs*/, std::int32_t /*stepMs*/,
                            bool /*stopOnContact*/)
    {
    }

    // A box holding every part of the object that another object's sweep can meet while the
    // world stands at the time (the rooms' contact grids keep it); nullopt when no box bounds it,
    // which makes the object a candidate of every sweep.
    virtual std::optional<BBox> ContactBounds(std::int32_t /*timeMs*/) const { return std::nullopt; }

    // The troop's own view of itself; null for every other kind.
    virtual WorldTroop* AsTroop() { return nullptr; }
    const WorldTroop* AsTroop() const { return const_cast<WorldObject*>(this)->AsTroop(); }
    // The object as the motion code moves and collides it; null for what is no active object.
    // Cheaper than a dynamic_cast in the collision loops, which ask it of every object of a room.
    virtual ActiveObject* AsActiveObject() { return nullptr; }
};
