#include "objects/RoomChangeEvent.h"
#include "core/BlockTypes.h"

#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "objects/Troop.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/WorldLock.h"

#include <cmath>
#include <mutex>

namespace {

// Portals this close to horizontal are floors or ceilings: what moves through them is not asked
// which way it goes.
constexpr float FlatPortal = 0.9f;
// The object lands this far beyond the portal, clear of its plane.
constexpr float Clearance = 0.01f;

} // namespace

void MoveToRoom(GameWorld& world, ActiveObject& object, Room& left, Room& entered, const Vertex3& facing,
                std::int32_t timeMs)
{
    left.RemoveObject(&object);
    entered.AddObject(&object);
    object.mover.room = entered.Index();
    // The cached triangles belong to the room left.
    object.collisionCache.box = BBox();
    object.collisionCache.Reset();

    if (world.Player() == &object) {
        world.StopSound(left.ambient.sound);
        world.SetListener(object.mover.Translation(), facing, entered.Index(), timeMs);
        entered.PlayAmbient(world);
    }
}

void RoomChangeEvent::Execute()
{
    const std::scoped_lock lock(world_.GetWorldLock());
    ActiveObject* object = world_.FindObject(objectId_);
    Room* left = world_.GetRoom(roomLeft_);
    if (!object || !left)
        return;
    const PortalLink* link = left->GetPortal(portal_);
    Room* entered = link && link->portal ? link->GetTargetRoom() : nullptr;
    if (!entered)
        return;
    Mover& mover = object->mover;
    const Vertex3 normal = link->portal->frame.GetZAxis();
    const float heading = mover.velocity.Dot(normal);
    if (std::fabs(normal.z) < FlatPortal && !(heading < 0.0f))
        return;
    if (mover.room != roomLeft_)
        return;

    // The normal faces into the room left: beyond the portal is against it.
    Vertex3 at = crossing_ + normal * (heading > 0.0f ? Clearance : -Clearance);
    if (object->AsTroop())
        at -= object->GetStanceOffset();
    mover.SetTranslation(at);
    mover.startTime = time;
    const Matrix34 transform = link->GetTransform();
    mover.ApplyMatrix(transform, time);
    // A move order's point lies in the frame of the room the troop is in.
    if (auto* troop = object->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(object) : nullptr)
        troop->targetPoint = transform.TransformPoint(troop->targetPoint);
    MoveToRoom(world_, *object, *left, *entered, transform.RotateVector(normal.Negated()), time);
    object->AfterContact(world_, time);
}
