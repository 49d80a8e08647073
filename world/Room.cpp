/*
 * Keeps a room's portal links, objects and markers, and uses them to test sight, run triggers and
 * doors, and draw. links_ is indexed by portal id, so most loops run from 1 to maxPortalId_
 * through GetPortal and skip null slots. A link holds the numbers of its target first;
 * RelinkPortals is for when every room exists. Changes to the object list, contact queries and
 * sight tests take the world lock, while ProximityCheck and drawing read the list without it. The
 * list's order matters: triggers are looked for at its front, and blended objects are drawn in it.
 */
#include "world/Room.h"

#include "aibridge/NavNet.h"
#include "core/AppContext.h"
#include "core/IniFile.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "render/Renderer.h"
#include "world/DrawableList.h"
#include "world/Level.h"
#include "world/Markers.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/RoomTemplate.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"
#include "world/WorldObject.h"

#include <algorithm>
#include <mutex>

namespace {

// Where an object is looked at from, and looked at: half its Height above its position.
Vertex3 SightPoint(const WorldObject& object, std::int32_t timeMs)
{
    // Height counts along z: an object of Height 2 standing at z 5 gives a point at z 6.
    return object.GetPosition(timeMs) + Vertex3{0.0f, 0.0f, object.Height() * 0.5f};
}

// The template's portals in list order, with ids a room can index.
template <class Visit> void ForEachPortal(const RoomTemplate& roomTemplate, Visit visit)
{
    // A template without a portal list counts as one with no portals.
    if (!roomTemplate.portals)
        return;
    // The list may hold other drawables, so the type test comes before the cast. A visitor that
    // returns false ends the walk, which is how the searches below stop at their first match.
    for (const auto& member : roomTemplate.portals->Members()) {
        if (member->TypeId() == Portal::BlockTypeId && !visit(static_cast<Portal&>(*member)))
            return;
    }
}

} // namespace

// The world lock is kept by reference and must outlive the room.
Room::Room(RoomTemplate& roomTemplate, std::int32_t index, WorldLock& worldLock)
    : index_(index), template_(&roomTemplate), worldLock_(worldLock), maxPortalId_(roomTemplate.MaxPortalId()),
      navNet_(std::make_unique<NavNet>())
{
    // One slot more than the highest id, so that an id is its own index: a highest id of 4 gives
    // slots 0 to 4.
    links_.resize(static_cast<std::size_t>(maxPortalId_) + 1);
    ForEachPortal(roomTemplate, [&](const Portal& portal) {
        // A negative id cannot index links_; returning true passes on to the next portal.
        if (portal.id < 0)
            return true;
        auto& link = links_[static_cast<std::size_t>(portal.id)];
        if (!link)
            link = std::make_unique<PortalLink>(*this, portal.id, PortalLink::None, PortalLink::None, 0.0f, nullptr);
        return true;
    });
}

void Room::PlayAmbient(WorldContext& world) const
{
    if (ambient.sound)
        world.PlaySoundAt(ambient.sound, ambient.position, Ambient::PlayFlags, ambient.range);
}

// The delegated constructor has already given each portal an unlinked link, so the loop below only
// replaces those that have a target. As that constructor has finished, the destructor runs if a
// later step throws; doors already handed over stay with the level.
Room::Room(const IniFile& description, RoomTemplate& roomTemplate, Level& level, std::int32_t index)
    : Room(roomTemplate, index, level.World().GetWorldLock())
{
    WorldContext& world = level.World();
    const std::string section = FormatText("Room%d", index);

    ambient.soundName = description.GetString(section, "AmbientSound", "");
    // Without a name the position and range keys are not read, and sound stays null, which keeps
    // PlayAmbient silent.
    if (!ambient.soundName.empty()) {
        // The template's box supplies the defaults: with x from 10 to 30, AmbientX falls back to
        // 20 and AmbientRange to 10. Only the x extent counts for the range.
        const BBox box = roomTemplate.GetBBox();
        ambient.position = {description.GetFloat(section, "AmbientX", (box.min.x + box.max.x) * 0.5f),
                            description.GetFloat(section, "AmbientY", (box.min.y + box.max.y) * 0.5f),
                            description.GetFloat(section, "AmbientZ", (box.min.z + box.max.z) * 0.5f)};
        ambient.range = description.GetFloat(section, "AmbientRange", (box.max.x - box.min.x) * 0.5f);
        ambient.sound = world.GetSound(ambient.soundName);
    }

    const bool flipDefault = world.App().Prefs().portals.clipping;
    ForEachPortal(roomTemplate, [&](const Portal& portal) {
        const std::int32_t id = portal.id;
        if (id < 0)
            return true;
        // The number in a key is the portal's id, the value of a Room key the target's room
        // number. In section Room3, "Room2=5" with "Portal2=1" leads portal 2 of room 3 to portal
        // 1 of room 5.
        const std::int32_t target = description.GetInt(section, FormatText("Room%d", id), 0);
        const std::int32_t targetPortal = description.GetInt(section, FormatText("Portal%d", id), 0);
        const float angle = description.GetFloat(section, FormatText("Angle%d", id), 0.0f);
        const std::string doorFile = description.GetString(section, FormatText("Door%d", id), "");

        WorldDoor* door = nullptr;
        if (!doorFile.empty()) {
            // When no door comes back the portal can still be linked, only without one.
            if (std::unique_ptr<WorldDoor> made = world.MakeDoor(doorFile)) {
                // The level takes ownership, so the pointer comes from AddDoor's result: made is
                // empty after the move.
                door = &level.AddDoor(std::move(made));
                if (door->targetId != 0)
                    level.AddTarget(door);
            }
        }
        // An unlinked portal keeps its door out of the link; the level still holds it.
        if (target == 0)
            return true;
        // The link gets its switches before it enters the slot, where it takes the place of the
        // unlinked one.
        auto link = std::make_unique<PortalLink>(*this, id, target, targetPortal, angle, door);
        link->flip = description.GetBool(section, FormatText("DoorFlip%d", id), flipDefault);
        link->clipping = description.GetBool(section, FormatText("Clipping%d", id), false);
        // A second portal of the same id replaces the first one's link, which goes.
        links_[static_cast<std::size_t>(id)] = std::move(link);
        return true;
    });
}

// Defined here because the header only declares PortalLink, DrawableList and NavNet, and
// unique_ptr needs the full types to delete them.
Room::~Room() = default;

PortalLink* Room::GetPortal(std::int32_t id) const
{
    // Id 0 is refused although slot 0 exists, as 0 means no portal in this class's results. The
    // test also guards the index, so callers may pass any number.
    if (id < 1 || id > maxPortalId_)
        return nullptr;
    return links_[static_cast<std::size_t>(id)].get();
}

bool Room::LinkPortal(std::int32_t id, Room* targetRoom, std::int32_t targetRoomIndex, std::int32_t targetPortal)
{
    PortalLink* link = GetPortal(id);
    if (!link)
        return false;
    link->targetRoom = targetRoomIndex;
    link->targetPortal = targetPortal;
    link->portal = template_->FindPortal(id);
    // A null targetRoom clears the partner while the numbers above are still stored. The link's
    // angle, flip and door stay as they were.
    link->partner = targetRoom ? targetRoom->GetPortal(targetPortal) : nullptr;
    link->clipping = false;
    return true;
}

PortalLink* Room::AddLink(std::int32_t id)
{
    // The id may be in range and still be a gap in the template; FindPortal tells the two apart,
    // and the gap's slot stays empty.
    if (id < 1 || id > maxPortalId_ || !template_->FindPortal(id))
        return nullptr;
    auto& link = links_[static_cast<std::size_t>(id)];
    if (!link)
        link = std::make_unique<PortalLink>(*this, id, PortalLink::None, PortalLink::None, 0.0f, nullptr);
    return link.get();
}

void Room::ReplaceTemplate(RoomTemplate& roomTemplate)
{
    // The net builds, places and draws against the room's template, and its portal nodes stand in
    // the template's portals: both follow now, portal by id, while the old portals still stand.
    NavNet& net = *navNet_;
    NavMutex* const navMutex = net.Mutex();
    // The net may have no mutex, in which case the guard is empty. When there is one it is held to
    // the end of the function, so it covers the link changes too.
    const std::unique_lock<NavMutex> nets =
        navMutex ? std::unique_lock<NavMutex>(*navMutex) : std::unique_lock<NavMutex>();
    // A net that has no template yet is left without one.
    if (net.roomTemplate)
        net.roomTemplate = &roomTemplate;
    for (const auto& node : net.portalNodes) {
        // A node whose portal id is gone stays, without a portal: the AI library may hold it.
        auto& portalNode = static_cast<NavPortalNode&>(*node);
        // A portal the new template lacks is stored as null, and a node already null is skipped,
        // so a later template that has the id again does not bring it back.
        if (portalNode.portal)
            portalNode.portal = roomTemplate.FindPortal(portalNode.portal->id);
    }

    template_ = &roomTemplate;
    // Going from a highest id of 6 to 4 resets links 5 and 6, then cuts the vector to slots 0 to
    // 4. With a higher new id the first loop does nothing and resize adds null slots.
    const std::int32_t newMax = roomTemplate.MaxPortalId();
    // Links past the new highest id go first, while the vector still holds them.
    for (std::int32_t id = newMax + 1; id <= maxPortalId_; ++id)
        links_[static_cast<std::size_t>(id)].reset();
    maxPortalId_ = newMax;
    links_.resize(static_cast<std::size_t>(maxPortalId_) + 1);
    // With old ids 1, 2, 3 and new ids 1, 3, 4, links 1 and 3 keep their targets and doors and
    // only change portal, link 2 goes, and link 4 is made unlinked.
    for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
        auto& link = links_[static_cast<std::size_t>(id)];
        Portal* portal = roomTemplate.FindPortal(id);
        if (!portal)
            link.reset();
        else if (link)
            link->portal = portal;
        else
            link = std::make_unique<PortalLink>(*this, id, PortalLink::None, PortalLink::None, 0.0f, nullptr);
    }
}

void Room::RelinkPortals(Level& level)
{
    for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
        if (PortalLink* link = GetPortal(id))
            link->Relink(level);
    }
}

void Room::AddObject(WorldObject* object)
{
    std::scoped_lock guard(worldLock_);
    const std::int32_t type = object->TypeId();
    // The front group is what ProximityCheck reads. The newest goes first: adding trigger A, troop
    // T and destroyable D in that order gives D, A, T.
    if (type == WorldObject::ProximityType || type == WorldObject::DestroyableType)
        objects_.insert(objects_.begin(), object);
    else
        objects_.push_back(object);
    // The grid describes the list as it was, so it must be read afresh before the next query.
    contactGrid_.Invalidate();
}

void Room::RemoveObject(WorldObject* object)
{
    std::scoped_lock guard(worldLock_);
    // The remaining entries keep their order, so the front group stays in front.
    std::erase(objects_, object);
    contactGrid_.Invalidate();
}

void Room::ObjectsNear(std::int32_t timeMs, const BBox& box, std::vector<WorldObject*>& out)
{
    std::scoped_lock guard(worldLock_);
    // Below the minimum the objects go out untested, so a caller must expect some that lie outside
    // the box. Neither branch clears out first.
    if (objects_.size() < ContactGrid::MinObjects)
        out.insert(out.end(), objects_.begin(), objects_.end());
    else
        contactGrid_.Near(objects_, timeMs, box, out);
}

void Room::ObjectMoved(const WorldObject& object)
{
    std::scoped_lock guard(worldLock_);
    contactGrid_.Refresh(object);
}

void Room::RefreshContacts()
{
    std::scoped_lock guard(worldLock_);
    contactGrid_.Invalidate();
}

bool Room::HasObject(const WorldObject* object) const
{
    std::scoped_lock guard(worldLock_);
    // Only pointers are compared and the object itself is not read.
    return std::ranges::find(objects_, object) != objects_.end();
}

void Room::ProximityCheck(WorldContext& world, WorldObject& troop, std::int32_t timeMs)
{
    const Vertex3 at = troop.GetPosition(timeMs);
    const bool isPlayer = world.Player() == &troop;
    // By index: a trigger's reaction may post changes, never make them here, but stay safe.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        WorldObject* entry = objects_[i];
        const std::int32_t type = entry->TypeId();
        if (type != WorldObject::ProximityType && !(type == WorldObject::DestroyableType && isPlayer))
            break;
        const float range = entry->Range();
        // Squares are compared to avoid a root: with Range 3, a squared distance of 8 triggers and
        // one of 9 releases. Release is called on each pass that finds the troop out of range, not
        // just on the one where it leaves.
        if (range * range > (entry->GetPosition(timeMs) - at).LengthSquared())
            entry->ProximityTrigger(world, &troop, timeMs);
        else
            entry->ProximityRelease(world, timeMs);
    }
    // The door rule runs for each link however early the loop above stopped.
    for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
        if (PortalLink* link = GetPortal(id))
            link->DoorCheck(world, &troop, timeMs);
    }
}

void Room::IdleUpdate(WorldContext& world)
{
    const std::int32_t now = world.GameTime();
    for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
        if (PortalLink* link = GetPortal(id))
            link->DoorCheck(world, nullptr, now);
    }
}

void Room::ResetDoors(WorldContext& world)
{
    // Only doors held by a link are reached; one made for a portal left unlinked is in no link and
    // keeps its state.
    for (const auto& link : links_) {
        if (link && link->door)
            link->door->SetState(world, WorldDoor::StateClosed);
    }
}

std::int32_t Room::PortalInBox(const BBox& box) const
{
    std::int32_t found = 0;
    // Portals are tried in list order, not id order: if 5 is listed before 2 and both overlap the
    // box, the result is 5.
    ForEachPortal(*template_, [&](const Portal& portal) {
        if (portal.GetBBox().Overlaps(box)) {
            found = portal.id;
            return false;
        }
        return true;
    });
    return found;
}

std::int32_t Room::PortalOnSegment(const Vertex3& start, const Vertex3& end, Vertex3* hit) const
{
    std::int32_t found = 0;
    ForEachPortal(*template_, [&](Portal& portal) {
        SegmentHit crossing;
        // The first portal hit in list order is taken, even if a later one is hit nearer to start.
        // When none is hit, the caller's point is left untouched.
        if (portal.SegmentNearestHit(0.0f, start, end, &crossing)) {
            found = portal.id;
            if (hit)
                *hit = crossing.point;
            return false;
        }
        return true;
    });
    return found;
}

PortalLink* Room::FindPortalNear(const Vertex3& point) const
{
    for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
        PortalLink* link = GetPortal(id);
        if (link && link->IsNear(point))
            return link;
    }
    return nullptr;
}

bool Room::CheckSight(std::int32_t timeMs, WorldObject& observer, WorldObject& target, std::int32_t flags) const
{
    // Held for the whole test because ObjectsBlock reads the object lists without locking,
    // including the list of the room beyond a link.
    std::scoped_lock guard(worldLock_);
    const Vertex3 from = SightPoint(observer, timeMs);
    if (target.RoomIndex() == index_) {
        const Vertex3 to = SightPoint(target, timeMs);
        // The target's point is both the end and the limit, so geometry behind the target does not
        // count.
        if (GeometryBlocks(static_cast<float>(timeMs), from, to, to))
            return false;
        // With no flags other objects are not tested at all, even those of types that neither flag
        // names.
        return flags == 0 || !ObjectsBlock(timeMs, from, to, observer, target, flags);
    }
    // Several links may lead to the target's room, and one that lets the line through is enough.
    for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
        const PortalLink* link = GetPortal(id);
        const Room* beyond = link ? link->GetTargetRoom() : nullptr;
        if (beyond && beyond->Index() == target.RoomIndex() &&
            SightThrough(*link, timeMs, from, observer, target, flags))
            return true;
    }
    return false;
}

// The line is tested in two parts, up to the portal in this room's coordinates and from there in
// the target room's. The caller must hold the world lock and have checked that the link has a
// target room.
bool Room::SightThrough(const PortalLink& link, std::int32_t timeMs, const Vertex3& from, const WorldObject& observer,
                        const WorldObject& target, std::int32_t flags) const
{
    if (link.door && link.door->GetState() == WorldDoor::StateClosed)
        return false;
    // Without a polygon there is no opening to cross, so the link shows nothing.
    if (!link.portal || !link.portal->polygon)
        return false;
    const float time = static_cast<float>(timeMs);
    const Matrix34 transform = link.GetTransform();
    const Vertex3 to = SightPoint(target, timeMs);
    // The link's transform leads from this room's coordinates to the target room's, so its inverse
    // brings the target here. If the transform adds 10 to x, a target at x 12 beyond stands at x 2
    // on this side, and one straight line can be tested.
    const Vertex3 toHere = transform.InverseRigid().TransformPoint(to);

    SegmentHit crossing;
    if (!link.portal->polygon->SegmentNearestHit(time, from, toHere, &crossing))
        return false;
    const Vertex3 gap = crossing.point;
    // A door that is not in the closed state can still stand in the line, so its shape is tested
    // as well.
    if (link.door && link.door->SegmentHit(timeMs, from, toHere, *link.portal, link.flip))
        return false;
    // The line runs on to the target, but only hits before the gap count. With the gap at distance
    // 4 and the target at 9, this room's geometry at 6 is ignored, since that stretch lies in the
    // other room.
    if (GeometryBlocks(time, from, toHere, gap))
        return false;
    const Room& beyond = *link.GetTargetRoom();
    const Vertex3 gapBeyond = transform.TransformPoint(gap);
    if (beyond.GeometryBlocks(time, gapBeyond, to, to))
        return false;
    // Objects block on both sides of the portal as they do within one room.
    if (flags != 0 &&
        (ObjectsBlock(timeMs, from, gap, observer, target, flags) ||
         beyond.ObjectsBlock(timeMs, gapBeyond, to, observer, target, flags)))
        return false;
    return true;
}

bool Room::GeometryBlocks(float time, const Vertex3& from, const Vertex3& to, const Vertex3& limit) const
{
    if (!template_->objects)
        return false;
    SegmentHit hit;
    if (!template_->objects->SegmentNearestHit(time, from, to, &hit))
        return false;
    // A hit exactly at the limit does not block. Looking at the nearest hit alone is enough: if it
    // is not before the limit, no other is.
    return (hit.point - from).LengthSquared() < (limit - from).LengthSquared();
}

bool Room::ObjectsBlock(std::int32_t timeMs, const Vertex3& from, const Vertex3& to, const WorldObject& observer,
                        const WorldObject& target, std::int32_t flags) const
{
    const float limit = (to - from).LengthSquared();
    // The observer and target are passed over because the line starts and ends inside them. With
    // TroopsBlock alone, troops and objects of unflagged types are tested and destroyables
    // skipped.
    for (WorldObject* object : objects_) {
        if (object == &observer || object == &target)
            continue;
        const std::int32_t type = object->TypeId();
        if ((type == WorldObject::TroopType && !(flags & TroopsBlock)) ||
            (type == WorldObject::DestroyableType && !(flags & DestroyablesBlock)))
            continue;
        const std::optional<Vertex3> hit = object->SegmentHitInFrame(timeMs, from, to);
        if (hit && (*hit - from).LengthSquared() < limit)
            return true;
    }
    return false;
}

void Room::Draw(Renderer& renderer, const Matrix34& view, const BBox2& screenBox, std::int32_t depth,
                ColorBufferSet* colours)
{
    const Preferences& prefs = renderer.App().Prefs();
    const ::Light* lights = template_->lights.get();
    // With a roomDepth of 3, rooms at depths 0 to 2 draw all this and a room at depth 3 draws only
    // its objects. This test ends the recursion through DrawThrough, even where portals lead back
    // to each other.
    if (depth < std::min(prefs.portals.roomDepth, MaxRoomDepth)) {
        for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
            if (PortalLink* link = GetPortal(id))
                link->DrawThrough(renderer, view, screenBox, depth + 1);
        }
        if (prefs.portals.zBuffer) {
            // A loop of its own, so that no DrawDepth runs until the rooms behind all the portals
            // are drawn.
            for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
                if (PortalLink* link = GetPortal(id))
                    link->DrawDepth(renderer);
            }
        }
        renderer.SetBlendMode(Renderer::BlendOpaque);
        template_->DrawContents(renderer, colours);
        const std::int32_t stages = renderer.GetTextureStageCount();
        if (prefs.graphics.bboxCull && stages >= 2)
            renderer.BindSecondTexture(0);
        // The list is drawn after MarkerList has given up the lock, so a swap meanwhile must not
        // delete it on the spot; SetMarkerList passes it to the render thread.
        if (DrawableList* markers = MarkerList(); markers && prefs.graphics.showNodes)
            markers->DrawMembers(renderer, nullptr);
        // Lightmaps get their own pass when they are on but cannot share one with the textures:
        // fewer than two stages, or multiStage off.
        if (prefs.graphics.lightmaps && (stages < 2 || !prefs.graphics.multiStage))
            template_->DrawLightmapPass(renderer);
        renderer.SetBlendMode(Renderer::BlendAlpha);
        renderer.BindTexture(0);
        for (std::int32_t id = 1; id <= maxPortalId_; ++id) {
            PortalLink* link = GetPortal(id);
            if (!link || !link->door || !link->portal)
                continue;
            const std::int32_t type = link->door->DoorType();
            // Types 1 and 4 are drawn whatever the flip, type 2 only at a link without it, type 3
            // only at a link with it, and other types not at all.
            if (type == 1 || type == 4)
                link->door->Draw(renderer, lights, *link->portal, link->flip);
            else if (type == 2 && !link->flip)
                link->door->Draw(renderer, lights, *link->portal, false);
            else if (type == 3 && link->flip)
                link->door->Draw(renderer, lights, *link->portal, true);
        }
    }
    // DrawObjects assumes this mode on entry, and the block above may have been skipped.
    renderer.SetBlendMode(Renderer::BlendAlpha);
    renderer.BindTexture(0);
    // The view leads from camera to room coordinates, so its translation, elements 3, 7 and 11, is
    // where the camera stands in the room.
    DrawObjects(renderer, {view.m[3], view.m[7], view.m[11]}, lights);
    renderer.SetBlendMode(Renderer::BlendOpaque);
}

void Room::DrawObjects(Renderer& renderer, const Vertex3& eye, const ::Light* lights)
{
    // Objects that blend keep their place in the list; between two of them the opaque ones go
    // nearest first, which leaves the picture as it is (the depth test decides among them) and
    // lets the rasteriser drop most of a crowd's hidden pixels before shading them.
    const std::int32_t timeMs = renderer.frameTime.load();
    std::int32_t mode = Renderer::BlendAlpha;
    // mode mirrors the renderer's state to save needless switches. It knows only of changes made
    // here, so an object's Draw must leave the blend mode as it found it.
    const auto useMode = [&](std::int32_t wanted) {
        if (wanted != mode) {
            renderer.SetBlendMode(wanted);
            mode = wanted;
        }
    };
    const auto drawNearestFirst = [&] {
        if (nearestFirst_.empty())
            return;
        useMode(Renderer::BlendOpaque);
        // A stable sort, so that objects at equal distances keep their list order from frame to
        // frame.
        std::ranges::stable_sort(nearestFirst_, {}, &NearObject::distance);
        for (const NearObject& near : nearestFirst_)
            near.object->Draw(renderer, lights);
        nearestFirst_.clear();
    };
    nearestFirst_.clear();
    // With opaque A at squared distance 9, opaque B at 4, blended C, then opaque D, the order
    // drawn is B, A, C, D: C first flushes what was waiting.
    for (WorldObject* object : objects_) {
        if (object->DrawsOpaque()) {
            nearestFirst_.push_back({(object->GetPosition(timeMs) - eye).LengthSquared(), object});
            continue;
        }
        drawNearestFirst();
        useMode(Renderer::BlendAlpha);
        object->Draw(renderer, lights);
    }
    // Opaque objects after the last blended one are still waiting here.
    drawNearestFirst();
}

void Room::SetMarkerList(std::unique_ptr<DrawableList> markers, AppContext& app)
{
    // Declared outside the locked block, so the old list is handed on after the lock is given up.
    std::unique_ptr<DrawableList> old;
    {
        std::scoped_lock guard(worldLock_);
        old = std::move(markers_);
        markers_ = std::move(markers);
    }
    // A frame may still be drawing the old list: it goes on the render thread.
    if (old)
        ::DeleteMarkerList(app, std::move(old));
}

void Room::DeleteMarkerList(AppContext& app)
{
    SetMarkerList(nullptr, app);
}

DrawableList* Room::MarkerList() const
{
    // The lock covers reading the pointer, not the use of the list afterwards.
    std::scoped_lock guard(worldLock_);
    return markers_.get();
}
