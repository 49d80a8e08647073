/*
 * Flies a shot step by step: Update sweeps the path, FindContacts gathers what lies on it, and the
 * outcome decides between free flight, a bounce, a halt and the end. An object hit is dealt with
 * inside the search, through OnBump, while walls and doors come back as contacts for
 * SlideOnContacts. Both endings go through EndFlight, which marks the shot spent, and Update tests
 * that mark before touching the mover again. The mover's start time must change together with its
 * translation, since positions are computed from both.
 */
#include "objects/Projectile.h"

#include "core/AppContext.h"
#include "core/BlockTypes.h"
#include "core/EventQueue.h"
#include "core/KivError.h"
#include "core/Preferences.h"
#include "objects/GameWorld.h"
#include "objects/ProjectileDesc.h"
#include "objects/RemoveObjectEvent.h"
#include "objects/ShardDesc.h"
#include "render/Renderer.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldDoor.h"
#include "world/WorldTroop.h"

#include <memory>
#include <vector>

namespace {

// Where a bounce or hit leaves the shot: this far off the surface along its normal.
constexpr float SurfaceOffset = 0.001f;
constexpr std::int32_t RicochetFlags = 194;
constexpr float RicochetRange = 100.0f;
// Below this squared speed a bounce leaves the shot lying where it is.
constexpr float RestingSpeed = 0.000008f;
// A velocity change above this (squared) turns the shot to follow its new flight.
constexpr float FlightChange = 1e-10f;
// Squared length below which a vector counts as having no direction, so FaceFlight does not
// normalize a near-zero one.
constexpr float ShotStill = 1e-10f;

} // namespace

Projectile::Projectile(ProjectileDesc* description, const Mover& start, std::int32_t shooter,
                       std::int32_t creationTimeMs)
    : ActiveObject(description, start), creationTime(creationTimeMs), shooterId(shooter), desc_(description)
{
    // Without a description damage and bounces stay 0: such a shot skips the object search and
    // ends at its first wall contact.
    if (desc_) {
        objectCollisionMode = desc_->objectCollisionMode;
        projectileCollisionMode = desc_->projectileCollisionMode;
        damage = desc_->damage;
        bouncesLeft = desc_->bounceCount;
    }
}

std::int32_t Projectile::TypeId() const
{
    return BlockType::Projectile;
}

void Projectile::Draw(Renderer& renderer, const ::Light* lights)
{
    if (!desc_)
        return;
    const std::int32_t timeMs = renderer.frameTime.load();
    const std::int32_t sinceLaunch = timeMs - creationTime;
    // The renderer's clock is swapped only for this draw and put back after it. A shot created at
    // 5000 and drawn at 5200 animates at 200, yet its place is still taken at 5200.
    renderer.frameTime = sinceLaunch;
    desc_->Draw(renderer, sinceLaunch, mover.TransformAt(timeMs), lights);
    renderer.frameTime = timeMs;
}

void Projectile::SpawnImpact(GameWorld& world, const Vertex3& point, std::int32_t timeMs)
{
    if (!desc_ || !desc_->hasImpact)
        return;
    ObjDesc* impact = nullptr;
    try {
        impact = world.LoadObjectFile(desc_->impactName);
    } catch (const KivError&) {
        // A shot whose impact cannot be read still ends; it just leaves nothing behind.
        return;
    }
    // The cast gives null both for a null description and for another kind, so either leaves no
    // impact.
    if (auto* shards = dynamic_cast<ShardDesc*>(impact))
        shards->Spawn(world, RoomIndex(), point, timeMs);
}

void Projectile::EndFlight(GameWorld& world, std::int32_t timeMs)
{
    spent_ = true;
    // The position must be read before the start time and velocity are overwritten, as it is
    // computed from them. With both rates zeroed the shot then stays at that point until the
    // posted removal runs.
    mover.SetTranslation(mover.PositionAt(timeMs));
    mover.startTime = timeMs;
    mover.velocity = Vertex3();
    mover.acceleration = Vertex3();
    world.App().GameTimeQueue().Post(timeMs, std::make_unique<RemoveObjectEvent>(world, objectId));
}

void Projectile::FaceFlight()
{
    if (mover.velocity.LengthSquared() < ShotStill)
        return;
    const Vertex3 along = mover.velocity.Normalized();
    Vertex3 side = WorldUp.Cross(along);
    // Flight straight up or down is parallel to WorldUp and gives no cross product, so the Y axis
    // stands in to find a side.
    if (side.LengthSquared() < ShotStill)
        side = Vertex3{0.0f, 1.0f, 0.0f}.Cross(along);
    side = side.Normalized();
    mover.transform = Matrix34(along, side, along.Cross(side), mover.Translation());
}

void Projectile::SlideOnContacts(GameWorld& world, std::int32_t timeMs, const ContactProbe&,
                                 const ContactList& contacts)
{
    const Vertex3 n = contacts.firstNormal.Normalized();
    const Vertex3 at = (contacts.hasHitPoint ? contacts.hitPoint : mover.PositionAt(timeMs)) + n * SurfaceOffset;
    // The count is tested before it drops: with 2 bounces allowed, the first two contacts reflect
    // the shot and the third ends it.
    if (bouncesLeft-- <= 0) {
        // Placed before EndFlight, which reads the position at this same time and so keeps the
        // point just off the surface.
        mover.SetTranslation(at);
        mover.startTime = timeMs;
        SpawnImpact(world, at, timeMs);
        EndFlight(world, timeMs);
        return;
    }
    if (desc_ && desc_->ricochetSound)
        world.PlaySoundAt(desc_->ricochetSound, mover.PositionAt(timeMs), RicochetFlags, RicochetRange);
    mover.SetTranslation(at);
    mover.startTime = timeMs;
    const Vertex3 v = mover.velocity;
    // Mirrors the velocity about the surface, then scales it. With v = (3, 0, -4), n = (0, 0, 1)
    // and elasticity 0.5, the dot product is -4, the mirrored velocity (3, 0, 4) and the result
    // (1.5, 0, 2).
    Vertex3 reflected = (v - n * (2.0f * v.Dot(n))) * (desc_ ? desc_->elasticityFactor : 1.0f);
    if (reflected.LengthSquared() < RestingSpeed)
        reflected = Vertex3();
    mover.velocity = reflected;
}

void Projectile::OnBump(GameWorld& world, ActiveObject& other, const Vertex3&, const Vertex3&, std::int32_t)
{
    // A spent shot waiting for its removal can still be bumped; this keeps it from dealing its
    // damage twice.
    if (spent_ || other.objectId == shooterId)
        return;
    // The hit happens where the shot was last placed: at the hit point, or where it stood when
    // something ran into it.
    const std::int32_t timeMs = mover.startTime;
    SpawnImpact(world, mover.PositionAt(timeMs), timeMs);
    other.TakeDamage(world, static_cast<float>(damage), this, timeMs, shooterId);
    EndFlight(world, timeMs);
}

bool Projectile::FindContacts(GameWorld& world, std::int32_t timeMs, ContactProbe& sweep, ContactList& contacts)
{
    if (ObjectCollisionMode() == NoCollision)
        return false;
    Room* room = world.GetRoom(RoomIndex());
    if (!room)
        return false;
    const Vertex3& start = sweep.previousPosition;
    const Vertex3& end = sweep.position;
    const BBox query(start, end);
    // The walls come first, because the object loop below compares its hits with the nearest wall
    // point found here.
    SearchRoomMesh(*room, timeMs, sweep, contacts, query);
    auto nearer = [&](const Vertex3& point) {
        return !contacts.hasHitPoint || (point - start).LengthSquared() <= (contacts.hitPoint - start).LengthSquared();
    };

    if (damage != 0) {
        // The first object hit in the room's order wins, as far as the nearest wall.
        NearList near;
        room->ObjectsNear(timeMs, ObjectReach(sweep), *near);
        for (WorldObject* entry : *near) {
            if (contacts.count >= 3)
                break;
            ActiveObject* other = entry->AsActiveObject();
            if (!other || other == this || other->IsDisabled() || other->objectId == shooterId)
                continue;
            const std::int32_t type = other->TypeId();
            if (type == BlockType::Projectile || type == BlockType::Pickup)
                continue;
            if (const WorldTroop* troop = other->AsTroop(); troop && SparesTeam(troop->Team()))
                continue;
            // A list of its own, so that a touch rejected below leaves the shot's contacts as they
            // were.
            ContactList touched;
            if (!other->CollideWith(timeMs, *this, sweep, touched) || !touched.hasHitPoint)
                continue;
            // Not through a wall: only a hit before the nearest wall counts.
            if (!nearer(touched.hitPoint))
                continue;
            const Vertex3 n = touched.firstNormal;
            contacts.hitPoint = touched.hitPoint;
            contacts.hasHitPoint = true;
            contacts.Add(Contact{nullptr, n, 0.0f}, sweep.motion);
            // OnBump takes both time and place from the mover, so the shot must stand at the hit
            // point before it is called.
            mover.SetTranslation(contacts.hitPoint + n.Normalized() * SurfaceOffset);
            mover.startTime = timeMs;
            // Kept because OnBump ends the flight and zeroes the velocity, while the other
            // object's bump still needs the speed of impact.
            const Vertex3 mine = mover.velocity;
            other->SettleForBump(timeMs);
            OnBump(world, *other, other->mover.velocity, n.Negated(), timeMs);
            other->OnBump(world, *this, mine, n, timeMs);
            // The hit may have turned the other into another kind or moved it.
            room->ObjectMoved(*other);
            room->ObjectMoved(*this);
            if (spent_)
                return true;
        }
    }

    for (std::int32_t id = 1; id <= room->MaxPortalId() && contacts.count <= 2; ++id) {
        const PortalLink* link = room->GetPortal(id);
        if (!link || !link->door || !link->portal)
            continue;
        const auto hit = link->door->SegmentHit(timeMs, start, end, *link->portal, link->flip);
        if (!hit)
            continue;
        // The door stands in the portal's plane: its face looks back along the flight.
        Vertex3 n = link->portal->frame.GetZAxis();
        // The portal's axis may point either way. For a flight along (1, 0, 0) an axis of (1, 0,
        // 0) is turned to (-1, 0, 0), so a bounce leaves on the side the shot came from.
        if (n.Dot(sweep.motion) > 0.0f)
            n = n.Negated();
        // Only a nearer door moves the hit point, but a farther one still counts as a contact.
        if (nearer(*hit)) {
            contacts.hitPoint = *hit;
            contacts.hasHitPoint = true;
        }
        contacts.Add(Contact{nullptr, n, 0.0f}, sweep.motion);
    }

    // The sweep's box may reach a portal, so the neighbouring room's template objects are tested
    // too. Contacts found there are handled by Update like a wall's, with no OnBump and so no
    // damage.
    if (damage != 0 && contacts.count <= 2) {
        const PortalLink* link = room->GetPortal(room->PortalInBox(query));
        Room* beyond = link ? link->GetTargetRoom() : nullptr;
        if (beyond && beyond->GetTemplate().objects) {
            ContactProbe uncached = sweep;
            uncached.cache = nullptr;
            beyond->GetTemplate().objects->CollectContactsTransformed(static_cast<float>(timeMs), uncached, contacts,
                                                                      link->GetTransform().InverseRigid());
        }
    }
    return contacts.count > 0;
}

void Projectile::Update(GameWorld& world, std::int32_t nowMs, std::int32_t stepMs, bool stopOnContact)
{
    if (spent_)
        return;
    // A named local, so it lives until whichever return ends the step; an unnamed temporary would
    // be gone at once.
    const MovedAfterStep moved(world, *this);
    const std::int32_t endMs = nowMs + stepMs;
    const std::int32_t fromMs = SweepStartTime(nowMs, endMs);
    const Vertex3 start = mover.PositionAt(fromMs);
    const Vertex3 end = mover.PositionAt(endMs);
    const Vertex3 before = mover.velocity;
    ContactProbe sweep{nullptr, end, start, (end - start).Normalized(), Height(), Width() * 0.5f, 0.0f};
    ContactList contacts;
    if (FindContacts(world, endMs, sweep, contacts)) {
        // An object was hit and EndFlight has already stopped the shot; going on would give it
        // gravity and drag again.
        if (spent_)
            return;
        // Three or more contacts, or a caller that wants a stop, halt the shot without using up a
        // bounce.
        if (contacts.count <= 2 && !stopOnContact) {
            SlideOnContacts(world, fromMs, sweep, contacts);
            if (spent_)
                return;
        } else {
            Halt(fromMs, endMs);
        }
    } else {
        MoveTo(world, start, end, endMs);
    }

    // Uses the acceleration stored by the previous step; the one worked out below takes effect in
    // the next.
    mover.velocity += mover.acceleration * static_cast<float>(stepMs);
    // No fall test: a shot takes no damage.
    const PhysicsPreferences& physics = world.App().Prefs().physics;
    const float gravity = desc_ ? desc_->gravityFactor : 0.0f;
    const float drag = desc_ ? desc_->dragFactor : 0.0f;
    Vertex3 drive = InputDrive();
    drive.z -= static_cast<float>(physics.gravity) * gravity;
    // Compared with the velocity before the sweep, so a bounce turns the shot as well as gravity
    // or drag does. A change of more than about 0.00001 in speed or direction is enough.
    if ((mover.velocity - before).LengthSquared() > FlightChange) {
        FaceFlight();
        // After a bounce this moves the start from the sweep's beginning to the step's end, so the
        // new flight leaves the bounce point from there.
        mover.startTime = endMs;
    }
    drive -= mover.velocity * (static_cast<float>(physics.drag) * drag);
    mover.acceleration = drive;
}
