/*
 * Ties a room's portal to its counterpart elsewhere, works the door between them and draws what
 * lies beyond. Relink must run before a link leads anywhere: it sets the partner, on which the
 * transform, the target room and the drawing depend. DrawThrough narrows the screen box to the
 * visible part of the opening, sets clip plane and matrix, has the partner's room draw itself and
 * then puts window and matrix back. Projection and the software depth pass share one scratch mesh
 * per thread, refilled at each use.
 */
#include "world/PortalLink.h"

#include "core/AppContext.h"
#include "core/Matrix34.h"
#include "core/Plane.h"
#include "core/Preferences.h"
#include "render/Renderer.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/ScratchMesh.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"
#include "world/WorldObject.h"

#include <algorithm>
#include <span>

namespace {

// Portal polygons carried into clip space, reused by every portal drawn on the render thread.
ScratchMesh& PortalScratch()
{
    // The next Fill overwrites this mesh, so nothing may be kept in it while another portal is
    // drawn. ProjectedBox returns its box by value before DrawThrough goes on to the linked room.
    thread_local ScratchMesh scratch;
    return scratch;
}

Vertex3 Origin(const Matrix34& frame)
{
    return {frame.m[3], frame.m[7], frame.m[11]};
}

// The screen extent (-1..1) of the polygon's part inside the side planes of the clip volume, as
// the renderer's current matrix shows it; empty when none of it is in view.
BBox2 ProjectedBox(const TriMesh& polygon, const Matrix44& transform)
{
    ScratchMesh& scratch = PortalScratch();
    scratch.Fill(polygon, transform);
    scratch.ClipInPlace(std::span(ScratchMesh::ClipVolume()).first(4));
    BBox2 box;
    for (const Triangle& triangle : scratch.triangles) {
        if (triangle.culled)
            continue;
        for (const std::int32_t index : triangle.vertices) {
            const Vertex4& corner = scratch.vertices[static_cast<std::size_t>(index)];
            // Between the side planes w can still fall to 0, where the division would blow up, so
            // such corners are left out. A corner with x 1, y -2 and w 4 extends the box to (0.25,
            // -0.5).
            if (corner.w > GeomEpsilon)
                box.Extend(Vertex2(corner.x / corner.w, corner.y / corner.w));
        }
    }
    return box;
}

} // namespace

void Portal::DrawDepthOnly(Renderer& renderer) const
{
    if (!polygon)
        return;
    const TriMesh& mesh = *polygon;
    if (!renderer.UsesSoftwareTransform()) {
        for (const Triangle& triangle : mesh.triangles) {
            const auto& v = triangle.vertices;
            renderer.DrawTriangleDepthOnly(
                {{&mesh.vertices[static_cast<std::size_t>(v[0])], &mesh.vertices[static_cast<std::size_t>(v[1])],
                  &mesh.vertices[static_cast<std::size_t>(v[2])]}});
        }
        return;
    }
    // The back end keeps only its own matrices: transform and clip here, as meshes do.
    ScratchMesh& scratch = PortalScratch();
    scratch.Fill(mesh, renderer.GetMatrix());
    scratch.ClipInPlace(std::span(ScratchMesh::ClipVolume()).first(static_cast<std::size_t>(SoftwareClipPlaneCount())));
    for (const Triangle& triangle : scratch.triangles) {
        if (triangle.culled)
            continue;
        const Vertex4 corners[3] = {scratch.vertices[static_cast<std::size_t>(triangle.vertices[0])],
                                    scratch.vertices[static_cast<std::size_t>(triangle.vertices[1])],
                                    scratch.vertices[static_cast<std::size_t>(triangle.vertices[2])]};
        renderer.DrawPolygon4DepthOnly(corners);
    }
}

PortalLink::PortalLink(Room& room, std::int32_t id, std::int32_t targetRoom, std::int32_t targetPortal, float angle,
                       WorldDoor* door)
    : id(id), targetPortal(targetPortal), targetRoom(targetRoom), portal(room.GetTemplate().FindPortal(id)),
      angle(angle), door(door), room_(&room)
{
}

PortalLink::~PortalLink()
{
    // A partner that leads elsewhere keeps its own partner.
    if (partner && partner->partner == this)
        partner->partner = nullptr;
    if (door)
        door->ForgetSide(this);
}

void PortalLink::Relink(Level& level)
{
    Room* target = level.GetRoom(targetRoom);
    partner = target ? target->GetPortal(targetPortal) : nullptr;
    if (!door || !partner)
        return;
    // The side relinked first takes the other's door. If A holds door 1 and B door 2, relinking A
    // gives it door 2; relinking B then finds both equal and just adds itself. A partner without a
    // door leaves this side with none.
    if (partner->door != door) {
        // The level owns every door: this side only lets its own go.
        door->ForgetSide(this);
        door = partner->door;
    }
    if (door)
        door->AddSide(this);
}

Vertex3 PortalLink::Centre() const
{
    return portal ? Origin(portal->frame) : Vertex3{};
}

Matrix34 PortalLink::GetTransform() const
{
    if (!partner || !portal || !partner->portal)
        return {};
    // The product works from right to left: out of this room into the portal's own frame, through
    // the flip, round by the angle, then out through the partner's frame. The turn must stand
    // between the two frames to be about the partner's z axis; 90 degrees becomes about 1.571
    // radians.
    Matrix34 transform = partner->portal->frame;
    if (angle != 0.0f) {
        Matrix34 turn;
        turn.SetRotationZ(angle * 3.1415927f / 180.0f);
        transform = transform.Multiply(turn);
    }
    return transform.Multiply(FlipMatrix()).Multiply(portal->frame.InverseRigid());
}

Room* PortalLink::GetTargetRoom() const
{
    return partner ? &partner->GetRoom() : nullptr;
}

bool PortalLink::DoorCheck(WorldContext& world, WorldObject* object, std::int32_t timeMs)
{
    if (!door || !portal)
        return false;
    Vertex3 position;
    float width = 0.0f;
    const bool isPlayer = object && object == world.Player();
    bool mayOpen = object != nullptr;
    if (object) {
        position = object->GetPosition(timeMs);
        width = object->Width();
        // A set bit refuses the case it tests, and the first refusal ends the chain. A locked door
        // refuses even an object whose key matches. Only a player that nothing has refused reaches
        // the sight test.
        const std::int32_t bits = door->TriggerType();
        if ((bits & WorldDoor::ByOthers) && !isPlayer)
            mayOpen = false;
        else if ((bits & WorldDoor::ByPlayer) && isPlayer)
            mayOpen = false;
        else if ((bits & WorldDoor::FromFlippedSide) && flip)
            mayOpen = false;
        else if ((bits & WorldDoor::FromUnflippedSide) && !flip)
            mayOpen = false;
        else if ((bits & WorldDoor::WithoutKey) && object->KeyValue() != door->KeyId())
            mayOpen = false;
        else if ((bits & WorldDoor::TroopWithoutKey) && object->TypeId() == WorldObject::TroopType &&
                 object->TroopKeyValue() != door->KeyId())
            mayOpen = false;
        else if (door->Locked())
            mayOpen = false;
        else if (isPlayer && !world.App().Prefs().misc.gameMode) {
            // Outside game mode the player opens only the doors looked at.
            const Ray eye = object->EyeRay(timeMs);
            mayOpen = portal->polygon &&
                portal->polygon->SegmentHitsAny(static_cast<float>(timeMs), eye.origin,
                                                eye.origin + eye.direction * door->Range(), nullptr);
        }
    }

    const float reach = door->Range() + width;
    // Squares are compared to spare a root: range 3 and width 1 reach 4, so a distance of 3.9
    // (15.21 against 16) is near. With no object the result is the same either way, since mayOpen
    // and isPlayer are both false and the last line decides.
    if (reach * reach > (position - Centre()).LengthSquared()) {
        if (mayOpen)
            return door->MoveType() == 1 ? door->Open(world, timeMs) : door->Close(world, timeMs);
        // A refused player is reported to the door, but the opposite request below is still made.
        if (isPlayer)
            door->OnLockedTouch(world, *object, timeMs);
    }
    return door->MoveType() == 1 ? door->Close(world, timeMs) : door->Open(world, timeMs);
}

void PortalLink::DrawThrough(Renderer& renderer, const Matrix34& view, const BBox2& screenBox, std::int32_t depth)
{
    if (!portal)
        return;
    const PortalPreferences& settings = renderer.App().Prefs().portals;
    if (door && door->GetState() == WorldDoor::StateClosed) {
        // A closed see-through door shows exactly one room beyond, from one side only. The depth
        // is only ever raised, so nesting stays within the room-depth limit.
        const std::int32_t lastDepth = std::min(settings.roomDepth, Room::MaxRoomDepth) - 1;
        // Type 1 shows nothing, type 2 shows only with flip set and type 3 only without it; other
        // types are drawn as if open. If lastDepth is 3, a depth of 1 becomes 3, while 3 or more
        // stays.
        switch (door->DoorType()) {
        case 1:
            return;
        case 2:
            if (!flip)
                return;
            depth = std::max(depth, lastDepth);
            break;
        case 3:
            if (flip)
                return;
            depth = std::max(depth, lastDepth);
            break;
        default:
            break;
        }
    }

    const Vertex3 centre = Origin(portal->frame);
    const Vertex3 normal = portal->frame.GetZAxis();
    if (settings.culling && (Origin(view) - centre).Dot(normal) < 0.0f)
        return;

    BBox2 box = screenBox;
    if (settings.bounding) {
        if (!portal->polygon)
            return;
        const BBox2 seen = ProjectedBox(*portal->polygon, renderer.GetMatrix());
        if (seen.empty)
            return;
        const Vertex2 size(screenBox.max.x - screenBox.min.x, screenBox.max.y - screenBox.min.y);
        // Maps -1..1 onto the caller's box: with x from 100 to 300, -1 gives 100, 0 gives 200 and
        // 1 gives 300.
        const auto toScreen = [&](const Vertex2& p) {
            return Vertex2(screenBox.min.x + size.x * 0.5f * (p.x + 1.0f),
                           screenBox.min.y + size.y * 0.5f * (p.y + 1.0f));
        };
        box = BBox2(toScreen(seen.min), toScreen(seen.max));
        box.Intersect(screenBox);
        if (box.empty)
            return;
        // The early returns all lie above, so a portal that is skipped leaves the renderer's
        // window, clip plane and matrix alone.
        renderer.SetViewWindow(box);
    }

    const bool clip = settings.clipping || clipping;
    // Centre and normal are in this room's coordinates, so the plane is set before the matrix
    // changes.
    if (clip) {
        // Without ClipFlip the plane keeps what lies beyond the portal.
        renderer.SetClipPlane(depth, Plane::FromPointNormal(centre, settings.clipFlip ? normal : -normal));
    }

    renderer.PushMatrix();
    const Matrix34 transform = GetTransform();
    renderer.MultMatrix(transform);
    // Without a partner nothing is drawn, but the restoring steps below still run.
    if (partner)
        partner->GetRoom().Draw(renderer, transform.Multiply(view), box, depth, nullptr);
    if (clip)
        renderer.ClearClipPlane(depth);
    if (settings.zBuffer)
        renderer.ClearDepth();
    renderer.SetViewWindow(screenBox);
    renderer.PopMatrix();
}

void PortalLink::DrawDepth(Renderer& renderer) const
{
    if (portal)
        portal->DrawDepthOnly(renderer);
}

bool PortalLink::IsNear(const Vertex3& point) const
{
    if (!portal)
        return false;
    const Vertex3 centre = Origin(portal->frame);
    const Vertex3 offset = point - centre;
    if (offset.Dot(portal->frame.GetZAxis()) < 0.0f)
        return false;
    const BBox box = portal->GetBBox();
    if (box.empty)
        return false;
    // A quarter of the squared diagonal is the square of half of it: a flat box 2 by 4 gives 20 *
    // 0.25 = 5, so points nearer than about 2.24 count.
    return (box.max - box.min).LengthSquared() * 0.25f > offset.LengthSquared();
}
