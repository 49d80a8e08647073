#pragma once
// The base of every object that acts in the world (vehicles, destroyables, pickups, triggers,
// projectiles, troops): its shared description, the mover that says where it is and how it moves,
// and the state that motion and collision keep. Every kind lives in ActiveObjectPool and must fit
// its largest block (static_assert(FitsActiveObjectPool<Kind>) beside each kind).
//
// Objects are touched on the game thread only, except MakeObjInfo, which the AI thread calls
// through the game's callbacks while the game thread may be moving the object: the snapshot
// reads the fields as they stand.
#include "aibridge/GameObjInfo.h"
#include "core/BBox.h"
#include "core/Vertex3.h"
#include "objects/GameWorld.h"
#include "objects/Mover.h"
#include "world/Contact.h"
#include "world/WorldObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BlockReader;
class ColorBufferSet;
class Drawable;
class ObjDesc;
class Room;

// The largest block of ActiveObjectPool's size classes.
inline constexpr std::size_t ActiveObjectPoolMaxBlock = 2040;
template <class Kind> inline constexpr bool FitsActiveObjectPool = sizeof(Kind) <= ActiveObjectPoolMaxBlock;

// Where a segment met an object, with the face's outward normal (zero when the segment started
// inside).
struct SegmentContact {
    Vertex3 point;
    Vertex3 normal;
};

class ActiveObject : public WorldObject {
public:
    // How others collide with the object.
    enum CollisionMode : std::int32_t { NoCollision = 0, Cylinder = 1, ModelGeometry = 2 };
    enum Flags : std::int32_t { Disabled = 1 };
    // Written before a record's mover.
    static constexpr std::int32_t MoverHeaderBytes = 12;

    // No description, an empty box and a default mover.
    ActiveObject();
    // Placed as the start mover says (all of it is copied), with the description's target id and
    // disabled flag. The description is not owned and outlives the object; null leaves the object
    // without one. Kinds whose description asks for local light call CreateLights.
    ActiveObject(ObjDesc* description, const Mover& start);
    // The record after the block header. With a DescriptionSource as the reader's context the
    // description comes back by name; otherwise the object has none (it draws nothing, is
    // immovable and has an empty box) but keeps the name to write it back.
    explicit ActiveObject(BlockReader& reader);
    ~ActiveObject() override;

    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

    // Every kind comes from and goes back to ActiveObjectPool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    // The lighting buffers: one set per model room of the description, each with a slot per
    // member of that room.
    void CreateLights();
    const std::vector<std::unique_ptr<ColorBufferSet>>& Lights() const { return lights_; }
    // Whether the room of this object sees the other through its open portals.
    bool CanSee(GameWorld& world, std::int32_t timeMs, WorldObject& other, std::int32_t flags);

    ObjDesc* Description() const { return description_; }
    // The description's object-file name, also for an object read without its description.
    const std::string& DescriptionName() const { return descriptionName_; }

    // ---- GameObject ----
    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override;
    std::int32_t Category() const override { return 3; }
    std::int32_t goSize() const override;
    std::int32_t goVersion() const override { return SizedBlockVersion; }

    // ---- WorldObject ----
    std::int32_t RoomIndex() const override { return mover.room; }
    Vertex3 GetPosition(std::int32_t timeMs) const override;
    float Height() const override;
    float Width() const override;
    float Range() const override { return 0.0f; }
    // The target id.
    std::int32_t KeyValue() const override { return targetId; }
    std::int32_t TroopKeyValue() const override { return targetId; }
    // From the position raised by the stance offset, along the heading.
    Ray EyeRay(std::int32_t timeMs) const override;
    // The frame's first axis negated: the right-hand side of a character, which faces along -y.
    Vertex3 PanAxis(std::int32_t timeMs) const override;
    std::optional<Vertex3> SegmentHitInFrame(std::int32_t timeMs, const Vertex3& start, const Vertex3& end) override;
    // The description draws the object at the renderer's frame time.
    void Draw(Renderer& renderer, const ::Light* lights) override;
    ActiveObject* AsActiveObject() override { return this; }
    // The cylinder's box where the object stands (what another's sweep meets) joined with the box
    // at its place at the time (what a shot's segment meets).
    std::optional<BBox> ContactBounds(std::int32_t timeMs) const override;
    // Everything ContactBounds reads, at whatever time it is asked: where the motion starts, its
    // start time and speed, and the description that sizes the object. While it is unchanged, a
    // room's contact grid holds the object where it is.
    struct GridPlace {
        Vertex3 start;
        Vertex3 velocity;
        std::int32_t startTime = 0;
        const ObjDesc* description = nullptr;

        bool operator==(const GridPlace&) const = default;
        // Whether ContactBounds at the time reads the same from both: a motion that starts at the
        // time stands at its start then, whatever its (finite) speed.
        bool SameAt(const GridPlace& other, std::int32_t timeMs) const;
    };
    GridPlace CurrentGridPlace() const { return {mover.Translation(), mover.velocity, mover.startTime, description_}; }

    // ---- the operations of every kind ----
    // After a contact of the step; nothing by default.
    virtual bool AfterContact(GameWorld& world, std::int32_t timeMs);
    // Clips the motion by the contact planes and deals impact damage.
    virtual void SlideOnContacts(GameWorld& world, std::int32_t timeMs, const ContactProbe& sweep,
                                 const ContactList& contacts);
    // Nothing calls it; a kind may leave it empty.
    virtual void ResolveContact(GameWorld& world, std::int32_t timeMs, const Contact& contact);
    // Before a bump may change the velocity of this object, when it is not the one stepping: an
    // object at rest keeps the start time of its last step, so a velocity given to it now would
    // count from then and carry it as far as it would have gone since. Its motion is committed
    // up to the bump's time first, so the new velocity moves it from where it stands.
    void SettleForBump(std::int32_t timeMs);
    // The momentum exchange with another object, at the time of the query that met it.
    virtual void OnBump(GameWorld& world, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal,
                        std::int32_t timeMs);
    virtual void TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                            std::int32_t sourceId);
    // Kinds with lighting caches relight themselves in their room.
    virtual void Relight(GameWorld& world, std::int32_t timeMs);
    // Added to the position for portal and sight tests.
    virtual Vertex3 GetStanceOffset() const;
    // A segment given in another frame (frame maps this object's room into it): taken into the
    // room, tested against SegmentHitBox, the hit brought back.
    virtual std::optional<SegmentContact> SegmentHitFramed(std::int32_t timeMs, const Vertex3& start,
                                                           const Vertex3& end, const Matrix34& frame);
    // The segment against GetBoxAt at the time.
    virtual std::optional<SegmentContact> SegmentHitBox(std::int32_t timeMs, const Vertex3& start, const Vertex3& end);
    // Centred on the position in x and y with sides Width, from its z up by Height; empty
    // without a description.
    virtual BBox GetBoxAt(std::int32_t timeMs) const;
    // The snapshot for the AI library, which frees it.
    virtual ObjInfoPtr MakeObjInfo(std::int32_t timeMs) const;
    // A troop steers and animates here; contacts is null when there were none.
    virtual bool UpdateMotionState(GameWorld& world, std::int32_t timeMs, const ContactList* contacts);
    virtual std::int32_t ObjectCollisionMode() const { return objectCollisionMode; }
    virtual std::int32_t ProjectileCollisionMode() const { return projectileCollisionMode; }
    // Contacts of a sweep of this object with the room, its doors and portals and the other
    // objects; true when there is one.
    virtual bool FindContacts(GameWorld& world, std::int32_t timeMs, ContactProbe& sweep, ContactList& contacts);
    // Where the sweep can meet other objects, for the room's ObjectsNear: the cylinder at its end
    // and the segment it ran (a point-sized sweep is tested along it). Full when anything in it
    // is not finite, so that every object is asked.
    static BBox ObjectReach(const ContactProbe& sweep);
    // The description's mass; immovable without one.
    virtual float GetMass() const;
    // One physics step from the time.
    virtual void Update(GameWorld& world, std::int32_t timeMs, std::int32_t stepMs, bool stopOnContact);
    // The world tick's step: Update in the game's world (nothing in any other).
    void PrefetchForTick() const override { collisionCache.PrefetchHeader(); }
    void TickUpdate(WorldContext& world, std::int32_t timeMs, std::int32_t stepMs, bool stopOnContact) final
    {
        if (auto* game = dynamic_cast<GameWorld*>(&world))
            Update(*game, timeMs, stepMs, stopOnContact);
    }
    // Whether the sweep of the moving object meets this one.
    virtual bool CollideWith(std::int32_t timeMs, const ActiveObject& moving, const ContactProbe& sweep,
                             ContactList& contacts);
    virtual bool IsDisabled() const { return (flags & Disabled) != 0; }
    virtual void SetDisabled(bool disabled);

    std::int32_t flags = 0;
    std::int32_t objectCollisionMode = NoCollision;
    std::int32_t projectileCollisionMode = NoCollision;
    Mover mover;
    std::int32_t contactTime = 0;
    // When contact damage was last dealt to this object.
    std::int32_t lastContactDamageTime = 0;
    Vertex3 contactNormal;
    // The last thing touched; not owned and not written.
    Drawable* contactDrawable = nullptr;
    std::int32_t contactTriangle = 0;
    // Three values of the kinds' own.
    std::int32_t kindValues[3] = {};

protected:
    // The other's description and its name, for a kind that copies an object of its own kind.
    void ShareDescription(const ActiveObject& other)
    {
        description_ = other.description_;
        descriptionName_ = other.descriptionName_;
    }
    // Another description for the object from now on (a troop converted to another kind).
    void SetDescription(ObjDesc* description)
    {
        description_ = description;
        descriptionName_ = description ? description->name : std::string();
    }
    // Where a step from now to end starts: no earlier than the mover's start time, so an object
    // that entered the world during the step is not swept from behind where it appeared.
    std::int32_t SweepStartTime(std::int32_t nowMs, std::int32_t endMs) const;
    // The room's meshes for the sweep through the collision cache: the cache is refilled when it
    // does not cover the query box and is kept for later queries when it holds every candidate.
    void SearchRoomMesh(Room& room, std::int32_t timeMs, ContactProbe& sweep, ContactList& contacts, const BBox& query);
    // Moved to target at the end of the step, the turning committed; a portal crossed on the way
    // from start takes the object into the room beyond.
    void MoveTo(GameWorld& world, const Vertex3& start, const Vertex3& target, std::int32_t endMs);
    // Stopped where it was at fromMs, for the rest of the step.
    void Halt(std::int32_t fromMs, std::int32_t endMs);
    // The movement input turned into world axes: forward along the heading, sideways, and up.
    Vertex3 InputDrive() const;
    // A list for a room's ObjectsNear, taken from lists kept from earlier queries on this thread
    // (so a query allocates nothing once they have grown) and given back, cleared, at the end of
    // its scope; a query nested in another takes one of its own.
    class NearList {
    public:
        NearList();
        ~NearList();
        NearList(const NearList&) = delete;
        NearList& operator=(const NearList&) = delete;
        std::vector<WorldObject*>& operator*() { return list_; }

    private:
        std::vector<WorldObject*> list_;
    };
    // Tells the other's room where it now stands, unless the bump left its place at the time as it
    // was: the room's contact grid was asked at that time by the pass that found the other.
    static void AfterBump(Room& room, const ActiveObject& other, const GridPlace& before, std::int32_t timeMs);
    // Tells the object's room, when a step ends however it ends, where the object now stands,
    // unless the step left its place as it was (a troop at rest).
    class MovedAfterStep {
    public:
        MovedAfterStep(GameWorld& world, const ActiveObject& object)
            : world_(world), object_(object), before_(object.CurrentGridPlace())
        {
        }
        ~MovedAfterStep();
        MovedAfterStep(const MovedAfterStep&) = delete;
        MovedAfterStep& operator=(const MovedAfterStep&) = delete;

    private:
        GameWorld& world_;
        const ActiveObject& object_;
        GridPlace before_;
    };

private:
    ObjDesc* description_ = nullptr;
    std::string descriptionName_;
    std::vector<std::unique_ptr<ColorBufferSet>> lights_;
    // A fall past the death speed restarts the level once, however long the player keeps falling.
    bool fallRestartAsked_ = false;

public:
    // The triangles near the object, for the next contact passes. Last, being large: the motion,
    // the description and the contact state above share the object's first cache lines, which
    // the room's contact grid reads for every object each tick.
    CollisionCache collisionCache;
};

static_assert(FitsActiveObjectPool<ActiveObject>);
