#pragma once
// One room of a loaded level: a numbered use of a shared RoomTemplate with what is particular to
// this use: the objects now in it, a PortalLink per portal id, an ambient sound, a navigation net,
// debug markers, and when a troop was last seen in it. The level owns its rooms, numbered from 1.
//
// The object list is changed by the game thread and read by the AI thread's sight test: both do
// so holding the world lock (AddObject and RemoveObject take it themselves). Drawing and the
// proximity pass run on the game thread and read it as it stands.
#include "core/BBox.h"
#include "core/Matrix34.h"
#include "core/Vertex3.h"
#include "world/ContactGrid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AppContext;
class ColorBufferSet;
class DrawableList;
class IniFile;
class Level;
class Light;
class NavNet;
class PortalLink;
class Renderer;
class RoomTemplate;
class Sound;
class WorldContext;
class WorldLock;
class WorldObject;

class Room {
public:
    // Portal drawing nests at most this deep whatever "RoomDepth" says: each level takes a
    // renderer clip-plane slot (1 to 5) and a matrix-stack entry.
    static constexpr std::int32_t MaxRoomDepth = 5;

    // What CheckSight's flags add to the objects that can block: troops and destroyables.
    enum SightFlags : std::int32_t { TroopsBlock = 1, DestroyablesBlock = 2 };

    struct Ambient {
        // Looping, kept from other plays, taking a voice whatever plays.
        static constexpr std::int32_t PlayFlags = 28;

        std::string soundName;
        // The sound system's; not owned. Null when the name is empty or the sound is missing.
        Sound* sound = nullptr;
        Vertex3 position;
        float range = 0.0f;
    };

    // Every portal of the template gets an unlinked link; no objects, no markers, an empty net.
    // Rooms go with their level, which first unhooks every partner: a link may be pointed to by
    // one that it does not point back to.
    Room(RoomTemplate& roomTemplate, std::int32_t index, WorldLock& worldLock);
    // The same, then the keys of section "Room<index>" of the level description: the ambient
    // sound, and per portal its target, turn, door and switches. A door named by the description
    // is made, handed to the level (which owns it) and registered as a target when it has a
    // TargetID, even for a portal left unlinked. Errors of the object-file loader pass unchanged.
    Room(const IniFile& description, RoomTemplate& roomTemplate, Level& level, std::int32_t index);
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    std::int32_t Index() const { return index_; }
    RoomTemplate& GetTemplate() const { return *template_; }
    std::int32_t MaxPortalId() const { return maxPortalId_; }
    // The link of a portal id 1..MaxPortalId; null for any other id or a gap in the template's ids.
    PortalLink* GetPortal(std::int32_t id) const;
    // Re-targets the link of that id to another room's portal: its portal is looked up again, its
    // partner becomes that room's link of the portal id and its clipping switch is cleared; the
    // partner is not changed. False, and nothing changes, when the room has no link of that id.
    bool LinkPortal(std::int32_t id, Room* targetRoom, std::int32_t targetRoomIndex, std::int32_t targetPortal);
    // Relink on every link, once every room of the level exists.
    void RelinkPortals(Level& level);
    // An unlinked link for a portal of the template that has none yet; the link already there
    // otherwise. Null when the template has no portal of that id.
    PortalLink* AddLink(std::int32_t id);
    // The room uses another template: links of ids the new one has take its portal, links of ids
    // it lacks are removed (their doors stay the level's), new ids get unlinked links. The net
    // takes the template too, and each portal node the new portal of its id (none when the id is
    // gone). Called while the old template still stands; the caller holds the nav mutex before
    // any world lock, as the net's mutex is taken here. Partners are the caller's to relink.
    void ReplaceTemplate(RoomTemplate& roomTemplate);

    // Proximity triggers and destroyables go first, everything else last.
    void AddObject(WorldObject* object);
    // Every entry of the object.
    void RemoveObject(WorldObject* object);
    bool HasObject(const WorldObject* object) const;
    // The list as it stands; the game thread's view (others hold the world lock).
    const std::vector<WorldObject*>& Objects() const { return objects_; }
    // Appends to out, in the list's order, the objects a sweep within the box may meet at the
    // time: those whose contact bounds meet it, and those without bounds (the room's ContactGrid);
    // every object when the room holds fewer than ContactGrid::MinObjects. Game thread.
    void ObjectsNear(std::int32_t timeMs, const BBox& box, std::vector<WorldObject*>& out);
    // The object, listed here, moved, changed its size or its speed during the time of the last
    // ObjectsNear: later queries of that time see it where it is now.
    void ObjectMoved(const WorldObject& object);
    // The next ObjectsNear reads every object's bounds again (the start of a world tick).
    void RefreshContacts();

    // The sight pass's check for a troop in this room: proximity objects (and destroyables, for
    // the player) at the front of the list learn whether the troop is within their Range, then
    // every link's door rule runs for the troop.
    void ProximityCheck(WorldContext& world, WorldObject& troop, std::int32_t timeMs);
    // For a room nobody has occupied for a while: the door rule without an object, which closes
    // the doors that close by themselves.
    void IdleUpdate(WorldContext& world);
    // Every door standing in this room's portals closed.
    void ResetDoors(WorldContext& world);

    // The id of the first portal whose box overlaps the box; 0 when none.
    std::int32_t PortalInBox(const BBox& box) const;
    // The id of the first portal whose polygon the segment hits, with the hit point; 0 when none.
    std::int32_t PortalOnSegment(const Vertex3& start, const Vertex3& end, Vertex3* hit = nullptr) const;
    // The first link near the point; null when none.
    PortalLink* FindPortalNear(const Vertex3& point) const;

    // Whether the observer, in this room, sees the target: directly when the target is in this
    // room, else through a link into the target's room (only rooms linked to this one are tried).
    // Each is looked at from half its own Height above its position. Geometry and closed doors
    // block; with flags, other objects of the rooms the line passes block too (troops only with
    // TroopsBlock, destroyables only with DestroyablesBlock). Safe on any thread: takes the world lock.
    bool CheckSight(std::int32_t timeMs, WorldObject& observer, WorldObject& target, std::int32_t flags) const;

    // Draws the room seen from view (camera to room coordinates) at portal depth `depth` (0 for
    // the view's own room): below the "RoomDepth" limit (at most MaxRoomDepth) the rooms behind
    // its portals, its geometry, markers and doors; at every depth its objects.
    void Draw(Renderer& renderer, const Matrix34& view, const BBox2& screenBox, std::int32_t depth,
              ColorBufferSet* colours);

    // The debug markers: replaced by the navigation code while frames may be drawn, so swapped
    // under the world lock, and a list taken away is deleted on the render thread.
    void SetMarkerList(std::unique_ptr<DrawableList> markers, AppContext& app);
    void DeleteMarkerList(AppContext& app);
    DrawableList* MarkerList() const;

    NavNet& GetNavNet() const { return *navNet_; }

    // The ambient sound starts looping at its point, as the player hears the room (on arrival, when
    // a troop is placed in it, when play resumes after the voices were stopped); nothing when the
    // room has none.
    void PlayAmbient(WorldContext& world) const;

    // The level description's name of the room.
    std::string name;
    Ambient ambient;
    // Game-clock ms at which the sight pass last found a troop here.
    std::int32_t lastOccupied = 0;

private:
    // Whether the room's geometry is hit on the segment nearer to `from` than `limit` is.
    bool GeometryBlocks(float time, const Vertex3& from, const Vertex3& to, const Vertex3& limit) const;
    // Whether an object of the room other than the two is hit on the segment nearer to `from`
    // than `to` is; troops and destroyables only as the flags say.
    bool ObjectsBlock(std::int32_t timeMs, const Vertex3& from, const Vertex3& to, const WorldObject& observer,
                      const WorldObject& target, std::int32_t flags) const;
    // The sight test through one link into the target's room.
    bool SightThrough(const PortalLink& link, std::int32_t timeMs, const Vertex3& from, const WorldObject& observer,
                      const WorldObject& target, std::int32_t flags) const;
    // The room's objects, seen from eye (room coordinates); the renderer is in BlendAlpha on entry.
    void DrawObjects(Renderer& renderer, const Vertex3& eye, const ::Light* lights);

    // An opaque object waiting to be drawn, by its squared distance from the eye.
    struct NearObject {
        float distance;
        WorldObject* object;
    };

    std::int32_t index_;
    RoomTemplate* template_;
    WorldLock& worldLock_;
    std::int32_t maxPortalId_ = 0;
    // Indexed by portal id; null where the template has no portal of that id.
    std::vector<std::unique_ptr<PortalLink>> links_;
    std::vector<WorldObject*> objects_;
    // DrawObjects' scratch, kept so that a frame allocates nothing; no room draws inside it.
    std::vector<NearObject> nearestFirst_;
    ContactGrid contactGrid_;
    std::unique_ptr<DrawableList> markers_;
    std::unique_ptr<NavNet> navNet_;
};
