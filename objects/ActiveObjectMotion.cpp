// The per-tick motion of objects that move under physics (troops; projectiles fly their own
// variant) and the contact operations the world's objects answer one another: probe for ground,
// sweep the object's cylinder through the room, its doors, the rooms beyond its portals and the
// other objects, step up, slide, stop, cross portals, then integrate drive, gravity and drag.
// Game thread only, inside the world tick.
#include "objects/ActiveObject.h"

#include "core/AppContext.h"
#include "core/BlockTypes.h"
#include "core/Preferences.h"
#include "objects/GameWorld.h"
#include "objects/ObjDesc.h"
#include "objects/Projectile.h"
#include "objects/RoomChangeEvent.h"
#include "objects/SweepStats.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldDoor.h"
#include "world/WorldTroop.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A normal counts as ground when its z exceeds cos 30 degrees, whatever the floor preference.
constexpr float GroundSlope = 0.8660250f;
constexpr float ProbeDepth = 0.125f;
// Around a sweep's end: the query box's margin, and how far the cache's box reaches beyond it.
constexpr float QueryMargin = 0.0125f;
constexpr float CacheReach = 2.0f;
constexpr float CacheBelow = 1.0f;
constexpr float CacheAbove = 3.0f;
// A stepped-up end stands this far above the obstacle.
constexpr float StepClearance = 0.0001f;
constexpr float Tiny = 0.00001f;
constexpr float Still = 1e-10f;
// Below this squared speed after a slide, a troop is told it stands.
constexpr float StandingSpeed = 0.000025f;
// Two contact planes this close to parallel (squared length of the normals' cross product) make
// no crease to slide along: the object is pinched and stops.
constexpr float NoCrease = 1e-6f;
// A speed change up to this much is harmless; above it, damage grows with its square.
constexpr float HarmlessSpeedChange = 0.048f;
constexpr float ImpactDamageScale = 200.0f;
constexpr float ImpactSpeedScale = 24.0f;
constexpr float FallDamage = 400.0f;
// Equal masses share a bump a little more than half each way.
constexpr float BumpBias = 0.0625f;
// Of the vertical speed, drag takes this share of what it takes horizontally.
constexpr float VerticalDrag = 0.125f;

void ZeroTiny(Vertex3& v)
{
    for (float* c : {&v.x, &v.y, &v.z}) {
        if (std::fabs(*c) < Tiny)
            *c = 0.0f;
    }
}

float Length(const Vertex3& v)
{
    return std::sqrt(v.LengthSquared());
}

bool IsGround(const Vertex3& normal)
{
    return normal.z > GroundSlope;
}

} // namespace

namespace {

std::vector<std::vector<WorldObject*>>& SpareNearLists()
{
    thread_local std::vector<std::vector<WorldObject*>> lists;
    return lists;
}

} // namespace

ActiveObject::NearList::NearList()
{
    std::vector<std::vector<WorldObject*>>& spare = SpareNearLists();
    if (!spare.empty()) {
        list_ = std::move(spare.back());
        spare.pop_back();
    }
}

ActiveObject::NearList::~NearList()
{
    list_.clear();
    SpareNearLists().push_back(std::move(list_));
}

ActiveObject::MovedAfterStep::~MovedAfterStep()
{
    if (object_.CurrentGridPlace() == before_)
        return;
    if (Room* room = world_.GetRoom(object_.RoomIndex()))
        room->ObjectMoved(object_);
}

bool ActiveObject::GridPlace::SameAt(const GridPlace& other, std::int32_t timeMs) const
{
    if (*this == other)
        return true;
    const auto finite = [](const Vertex3& v) { return std::isfinite(v.x + v.y + v.z); };
    return start == other.start && description == other.description && startTime == other.startTime &&
        startTime == timeMs && finite(velocity) && finite(other.velocity);
}

void ActiveObject::AfterBump(Room& room, const ActiveObject& other, const GridPlace& before, std::int32_t timeMs)
{
    if (!other.CurrentGridPlace().SameAt(before, timeMs))
        room.ObjectMoved(other);
}

BBox ActiveObject::ObjectReach(const ContactProbe& sweep)
{
    const Vertex3& end = sweep.position;
    const Vertex3& start = sweep.previousPosition;
    BBox box;
    if (!std::isfinite(end.x + end.y + end.z + start.x + start.y + start.z + sweep.radius + sweep.height)) {
        box.full = true;
        return box;
    }
    const float r = std::fabs(sweep.radius);
    box = BBox(Vertex3{end.x - r, end.y - r, end.z}, Vertex3{end.x + r, end.y + r, end.z + sweep.height});
    box.Extend(start);
    return box;
}

std::int32_t ActiveObject::SweepStartTime(std::int32_t nowMs, std::int32_t endMs) const
{
    return std::clamp(mover.startTime, nowMs, std::max(nowMs, endMs));
}

Vertex3 ActiveObject::InputDrive() const
{
    const Vertex3 heading = mover.HeadingAxis();
    const Vertex3 side = WorldUp.Cross(heading);
    const Vertex3& input = mover.input;
    return heading * input.x + side * input.y + Vertex3{0.0f, 0.0f, input.z};
}

void ActiveObject::Halt(std::int32_t fromMs, std::int32_t endMs)
{
    const Vertex3 at = mover.PositionAt(fromMs);
    mover.velocity = Vertex3();
    mover.acceleration = Vertex3();
    mover.CommitRotation(endMs);
    mover.SetTranslation(at);
    mover.startTime = endMs;
}

void ActiveObject::SettleForBump(std::int32_t timeMs)
{
    if (mover.startTime < timeMs && mover.velocity.LengthSquared() < Still &&
        mover.acceleration.LengthSquared() < Still)
        mover.CommitMotion(timeMs);
}

void ActiveObject::MoveTo(GameWorld& world, const Vertex3& start, const Vertex3& target, std::int32_t endMs)
{
    mover.CommitRotation(endMs);
    mover.SetTranslation(target);
    mover.startTime = endMs;
    Room* room = world.GetRoom(RoomIndex());
    if (!room)
        return;
    const Vertex3 offset = GetStanceOffset();
    const Vertex3 crossing = target + offset;
    if (const std::int32_t portal = room->PortalOnSegment(start + offset, crossing)) {
        RoomChangeEvent change(world, objectId, room->Index(), portal, crossing);
        change.time = endMs;
        change.owner = &world.App();
        change.Execute();
    }
}

void ActiveObject::SearchRoomMesh(Room& room, std::int32_t timeMs, ContactProbe& sweep, ContactList& contacts,
                                  const BBox& query)
{
    CollisionCache& cache = collisionCache;
    if (!cache.box.Contains(query)) {
        const Vertex3& end = sweep.position;
        const float reach = sweep.radius + CacheReach;
        cache.box = BBox(Vertex3{end.x - reach, end.y - reach, end.z - CacheBelow},
                         Vertex3{end.x + reach, end.y + reach, end.z + sweep.height + CacheAbove});
        // A long sweep (a fast shot) reaches beyond the box around its end: the search covers it.
        cache.box.Extend(query);
        cache.Reset();
    }
    const float time = static_cast<float>(timeMs);
    if (cache.valid) {
        cache.FindContacts(time, sweep, contacts);
        return;
    }
    Drawable* meshes = room.GetTemplate().objects.get();
    if (!meshes)
        return;
    sweep.cache = &cache;
    meshes->CollectContacts(time, sweep, contacts);
    sweep.cache = nullptr;
    // A pass that stopped at three contacts did not record every candidate of the box.
    cache.valid = cache.count < CollisionCache::Capacity && contacts.count < 3;
}

void ActiveObject::Update(GameWorld& world, std::int32_t nowMs, std::int32_t stepMs, bool stopOnContact)
{
    const WorldTroop* troop = AsTroop();
    if (TypeId() != BlockType::Troop || !troop || !description_)
        return;
    if (troop->Condition() == WorldTroop::Dead || troop->Condition() == WorldTroop::Dying) {
        // The fallen do not move: what speed they fell with, or a bump gave them since, stops
        // where they lie, so their bodies are drawn and met there rather than slide on.
        if (mover.velocity.LengthSquared() >= Still || mover.acceleration.LengthSquared() >= Still) {
            const std::int32_t at = std::max(mover.startTime, nowMs);
            mover.CommitMotion(at);
            mover.velocity = Vertex3();
            mover.acceleration = Vertex3();
        }
        return;
    }
    const MovedAfterStep moved(world, *this);
    const std::int32_t endMs = nowMs + stepMs;
    UpdateMotionState(world, endMs, nullptr);

    const PhysicsPreferences& physics = world.App().Prefs().physics;
    const std::int32_t fromMs = SweepStartTime(nowMs, endMs);
    const Vertex3 start = mover.PositionAt(fromMs);
    const float radius = Width() * 0.5f;

    // Ground under the object.
    ContactList below;
    ContactProbe probe{nullptr,   start - Vertex3{0.0f, 0.0f, ProbeDepth}, start, WorldUp.Negated(), ProbeDepth, radius,
                       ProbeDepth};
    FindContacts(world, endMs, probe, below);
    bool onGround =
        (below.count > 0 && IsGround(below.firstNormal)) || (below.count > 1 && IsGround(below.secondNormal));
    if (!onGround)
        mover.groundNormal = Vertex3();
    else
        mover.groundNormal = below.count == 1 ? below.firstNormal : WorldUp;
    // Contact damage is 0 in this game: touching something never hurts.

    const bool turning = std::fabs(mover.yawRate) >= Tiny || std::fabs(mover.pitchRate) >= Tiny;
    if (onGround && !turning && mover.input.LengthSquared() < Still && mover.acceleration.LengthSquared() < Still &&
        mover.velocity.LengthSquared() < Still) {
        // At rest: what speed is left below the threshold (drag never takes it all) stops where
        // the object stands, or it would creep on for as long as it rests.
        if (mover.velocity != Vertex3() || mover.acceleration != Vertex3()) {
            mover.CommitMotion(fromMs);
            mover.velocity = Vertex3();
            mover.acceleration = Vertex3();
        }
        return;
    }

    // The step starts where the object stood at fromMs, whatever a bump does to its velocity: a
    // halt or a retry recomputes its start from the mover, and the player's ground probe above
    // meets other objects, so a bump there may already have changed the velocity of a mover that
    // rested since long before.
    if (mover.startTime < fromMs) {
        mover.CommitRotation(fromMs);
        mover.SetTranslation(start);
    }
    const Vertex3 end = mover.PositionAt(endMs);
    ContactProbe sweep{nullptr, end, start, (end - start).Normalized(), Height(), radius, description_->stepHeight};
    ContactList contacts;
    const bool hit = FindContacts(world, endMs, sweep, contacts);
    world.GetSweepStats().Record(collisionCache.count);

    Vertex3 target = end;
    if (hit) {
        bool stepped = false;
        if (sweep.stepHeight > contacts.largestDepth) {
            ContactProbe raised = sweep;
            raised.position.z += contacts.largestDepth + StepClearance;
            ContactList above;
            if (!FindContacts(world, endMs, raised, above)) {
                target = raised.position;
                SlideOnContacts(world, nowMs, sweep, contacts);
                onGround = true;
                stepped = true;
            }
        }
        if (!stepped) {
            if (contacts.count > 2 || stopOnContact) {
                Halt(fromMs, endMs);
                ContactList none;
                UpdateMotionState(world, nowMs, &none);
                return;
            }
            SlideOnContacts(world, nowMs, sweep, contacts);
            Update(world, nowMs, stepMs, true);
            if (mover.velocity.LengthSquared() < StandingSpeed) {
                ContactList none;
                UpdateMotionState(world, nowMs, &none);
            }
            return;
        }
    }
    MoveTo(world, start, target, endMs);

    Vertex3 change = mover.acceleration * static_cast<float>(stepMs);
    if (onGround) {
        const Vertex3& ground = mover.groundNormal;
        if (mover.velocity.Dot(ground) < -Tiny)
            mover.velocity.z = 0.0f;
        if (change.Dot(ground) < -Tiny)
            change.z = 0.0f;
    }
    mover.velocity += change;

    if (mover.velocity.z < static_cast<float>(physics.fallDeath)) {
        TakeDamage(world, FallDamage, this, nowMs, objectId);
        if (world.Player() == this && !fallRestartAsked_) {
            fallRestartAsked_ = true;
            world.RestartLevel();
        }
    }

    Vertex3 drive = InputDrive();
    if (!onGround)
        drive.z -= static_cast<float>(physics.gravity);
    const Vertex3 v = mover.velocity;
    drive -= Vertex3{v.x, v.y, v.z * VerticalDrag} * static_cast<float>(physics.drag);
    mover.acceleration = drive;
}

bool ActiveObject::FindContacts(GameWorld& world, std::int32_t timeMs, ContactProbe& sweep, ContactList& contacts)
{
    Room* room = world.GetRoom(RoomIndex());
    if (!room)
        return contacts.count > 0;
    const Vertex3& end = sweep.position;
    const float reach = sweep.radius + QueryMargin;
    const BBox query(Vertex3{end.x - reach, end.y - reach, end.z - QueryMargin},
                     Vertex3{end.x + reach, end.y + reach, end.z + sweep.height + QueryMargin});
    SearchRoomMesh(*room, timeMs, sweep, contacts, query);

    for (std::int32_t id = 1; id <= room->MaxPortalId() && contacts.count < 3; ++id) {
        const PortalLink* link = room->GetPortal(id);
        if (link && link->door && link->portal && link->door->GetState() != WorldDoor::StateOpen)
            link->door->CollectContacts(timeMs, sweep, contacts, *link->portal, link->flip);
    }

    const bool player = world.Player() == this;
    if (sweep.height != ProbeDepth || player) {
        const WorldTroop* troop = AsTroop();
        // Only the objects the sweep can reach, in the room's order: a bump changes the speeds
        // the pairs after it see.
        NearList near;
        room->ObjectsNear(timeMs, ObjectReach(sweep), *near);
        for (WorldObject* entry : *near) {
            if (contacts.count >= 3)
                break;
            ActiveObject* other = entry->AsActiveObject();
            if (!other || other == this || other->IsDisabled())
                continue;
            const std::int32_t type = other->TypeId();
            if (type == BlockType::Pickup && !player)
                continue;
            if (type == BlockType::Projectile) {
                const auto* shot = dynamic_cast<const Projectile*>(other);
                if (!shot || shot->damage == 0 || (troop && shot->SparesTeam(troop->Team())))
                    continue;
            }
            if (!other->CollideWith(timeMs, *this, sweep, contacts))
                continue;
            Vertex3 n = other->mover.Translation() - end;
            n.z = 0.0f;
            if (other->ObjectCollisionMode() == ModelGeometry)
                n = contacts.firstNormal;
            const Vertex3 mine = mover.velocity;
            const Vertex3 theirs = other->mover.velocity;
            const GridPlace before = other->CurrentGridPlace();
            other->SettleForBump(timeMs);
            OnBump(world, *other, theirs, n, timeMs);
            other->OnBump(world, *this, mine, n.Negated(), timeMs);
            // The other may have changed its speed, or (a shot) stopped where it stood.
            AfterBump(*room, *other, before, timeMs);
        }
    }

    if (contacts.count <= 2) {
        if (const PortalLink* link = room->GetPortal(room->PortalInBox(query))) {
            ContactProbe uncached = sweep;
            uncached.cache = nullptr;
            const float time = static_cast<float>(timeMs);
            if (Room* beyond = link->GetTargetRoom()) {
                if (Drawable* meshes = beyond->GetTemplate().objects.get())
                    meshes->CollectContactsTransformed(time, uncached, contacts, link->GetTransform().InverseRigid());
            } else if (link->portal && link->portal->polygon) {
                ContactList wall;
                if (link->portal->polygon->CollectContacts(time, uncached, wall))
                    contacts.Add(Contact{nullptr, link->portal->frame.GetZAxis(), Height() * 0.5f}, sweep.motion);
            }
        }
    }
    return contacts.count > 0;
}

bool ActiveObject::CollideWith(std::int32_t timeMs, const ActiveObject& moving, const ContactProbe& sweep,
                               ContactList& contacts)
{
    const std::int32_t mode =
        moving.TypeId() == BlockType::Projectile ? ProjectileCollisionMode() : ObjectCollisionMode();
    const bool point = sweep.radius == 0.0f;
    if (mode == Cylinder && !point) {
        const Vertex3 p = mover.Translation();
        const Vertex3& end = sweep.position;
        const bool overlapsVertically = end.z >= p.z ? end.z - p.z <= Height() : p.z - end.z <= sweep.height;
        if (!overlapsVertically)
            return false;
        const float reach = Width() * 0.5f + sweep.radius;
        const float dx = end.x - p.x;
        const float dy = end.y - p.y;
        return reach * reach >= dx * dx + dy * dy;
    }
    if (!point || (mode != Cylinder && mode != ModelGeometry))
        return false;
    const auto hit = mode == Cylinder ? SegmentHitBox(timeMs, sweep.previousPosition, sweep.position)
                                      : SegmentHitFramed(timeMs, sweep.previousPosition, sweep.position, Matrix34());
    if (!hit)
        return false;
    contacts.hitPoint = hit->point;
    contacts.hasHitPoint = true;
    contacts.Add(Contact{nullptr, hit->normal, 0.0f}, sweep.motion);
    return true;
}

void ActiveObject::SlideOnContacts(GameWorld& world, std::int32_t timeMs, const ContactProbe&,
                                   const ContactList& contacts)
{
    const Vertex3 before = mover.velocity;
    Vertex3 after;
    if (contacts.count == 1) {
        const Vertex3 n = contacts.firstNormal.Normalized();
        mover.velocity -= n * mover.velocity.Dot(n);
        ZeroTiny(mover.velocity);
        mover.acceleration -= n * mover.acceleration.Dot(n);
        after = mover.velocity;
    } else if (contacts.count == 2) {
        const Vertex3 crease = contacts.firstNormal.Cross(contacts.secondNormal);
        if (crease.LengthSquared() < NoCrease) {
            mover.velocity = Vertex3();
            mover.acceleration = Vertex3();
        } else {
            const Vertex3 c = crease.Normalized();
            mover.velocity = c * c.Dot(mover.velocity);
            ZeroTiny(mover.velocity);
            mover.acceleration = c * c.Dot(mover.acceleration);
        }
        after = mover.velocity;
    }
    const float excess = Length(before - after) - HarmlessSpeedChange;
    if (excess > 0.0f) {
        const float speed = ImpactSpeedScale * excess;
        TakeDamage(world, ImpactDamageScale * speed * speed, this, timeMs, objectId);
    }
}

void ActiveObject::OnBump(GameWorld&, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal,
                          std::int32_t)
{
    const float mine = GetMass();
    const float theirs = other.GetMass();
    if (theirs == 0.0f || mine == ObjDesc::Immovable || !(mine + theirs > 0.0f))
        return;
    const float share = theirs == ObjDesc::Immovable ? 1.0f : 1.0f - mine / (mine + theirs) + BumpBias;
    const Vertex3 n = normal.Normalized();
    const float closing = (mover.velocity - otherVelocity).Dot(n);
    if (!(closing > Tiny))
        return;
    mover.velocity -= n * (share * closing);
    ZeroTiny(mover.velocity);
    mover.acceleration -= n * (share * mover.acceleration.Dot(n));
}
