#pragma once
// Rooms built in code, and fakes for what rooms ask of the rest of the game: the application
// (FakeWorld, which also logs the HUD lines, screens, level ends and restarts asked of it), objects
// (FakeObject) and doors (FakeDoor).
//
// Two test rooms share their portal 1: A (index 1) with the portal at x = 10 facing -x, and B
// (index 2), turned by 90 degrees, with the portal at y = 5 facing -y. Both portals are 4 wide and
// stand on z = 0 up to z = 4. B's portal 2 (at y = -5, facing +y) leads on to a room C.
#include "tests/support/TestAppContext.h"

#include "bench/GeneratedRoom.h"
#include "core/Color4.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/MemoryInputStream.h"
#include "core/Plane.h"
#include "render/KivCamera.h"
#include "world/Contact.h"
#include "world/DrawableList.h"
#include "world/Level.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/ResourceList.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"
#include "world/WorldObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline constexpr Vertex3 Up{0.0f, 0.0f, 1.0f};

// An upright rectangle facing `normal` (horizontal), halfWidth to each side of centre and halfHeight
// above and below it, as two triangles whose plane normal is `normal`.
inline void FillUprightQuad(TriMesh& mesh, const Vertex3& centre, const Vertex3& normal, float halfWidth,
                            float halfHeight)
{
    const Vertex3 across = Up.Cross(normal) * halfWidth;
    const Vertex3 up = Up * halfHeight;
    mesh.vertices = {centre - across - up, centre + across - up, centre + across + up, centre - across + up};
    mesh.textureVertices.clear();
    mesh.triangles.assign(2, Triangle{});
    mesh.triangles[0].vertices = {0, 1, 2};
    mesh.triangles[1].vertices = {0, 2, 3};
    for (Triangle& t : mesh.triangles) {
        t.textureNumber = -1;
        t.material = {0.5f, 0.5f, 0.5f};
    }
    mesh.ComputePlanes();
    mesh.RecomputeBox();
}

inline std::unique_ptr<TriMesh> UprightQuad(const Vertex3& centre, const Vertex3& normal, float halfWidth,
                                            float halfHeight)
{
    auto mesh = std::make_unique<TriMesh>(4, 0, 2);
    FillUprightQuad(*mesh, centre, normal, halfWidth, halfHeight);
    return mesh;
}

// A portal opening standing on z = 0 (height 4), facing into its room.
inline std::unique_ptr<Portal> MakePortal(std::int32_t id, const Vertex3& foot, const Vertex3& normal,
                                          float halfWidth = 2.0f, float height = 4.0f)
{
    auto portal = std::make_unique<Portal>(4, 0, 2);
    FillUprightQuad(*portal->polygon, foot + Up * (height * 0.5f), normal, halfWidth, height * 0.5f);
    portal->id = id;
    portal->ComputeFrame();
    portal->box = portal->polygon->GetBBox();
    return portal;
}

// A template of those drawables and portals; the camera at eye looking at target.
inline std::unique_ptr<RoomTemplate> MakeTemplate(std::vector<std::unique_ptr<Drawable>> objects,
                                                  std::vector<std::unique_ptr<Portal>> portals,
                                                  const Matrix34& camera = Matrix34())
{
    auto objectList = std::make_unique<DrawableList>();
    for (auto& object : objects)
        objectList->Append(std::move(object));
    auto portalList = std::make_unique<DrawableList>();
    for (auto& portal : portals)
        portalList->Append(std::move(portal));
    return std::make_unique<RoomTemplate>(
        std::move(objectList), std::make_unique<LightList>(), std::make_unique<TextureNameList>(),
        std::make_unique<KivCamera>(KivCamera::SimpleCam, camera), std::move(portalList),
        std::make_unique<ObjectList>(), std::make_unique<DrawableList>());
}

template <class... T> std::vector<std::unique_ptr<Drawable>> Drawables(std::unique_ptr<T>... items)
{
    std::vector<std::unique_ptr<Drawable>> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

template <class... T> std::vector<std::unique_ptr<Portal>> Portals(std::unique_ptr<T>... items)
{
    std::vector<std::unique_ptr<Portal>> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

inline Matrix34 LookAt(const Vertex3& eye, const Vertex3& target)
{
    Matrix34 m;
    m.SetLookAt(eye, target, Up);
    return m;
}

class FakeObject : public WorldObject {
public:
    FakeObject(std::int32_t type, std::int32_t room, const Vertex3& position, float height = 2.0f)
        : type_(type), room_(room), position(position), height(height)
    {
    }

    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return type_; }

    std::int32_t RoomIndex() const override { return room_; }
    Vertex3 GetPosition(std::int32_t) const override { return position; }
    float Height() const override { return height; }
    float Width() const override { return width; }
    float Range() const override { return range; }
    std::int32_t KeyValue() const override { return key; }
    std::int32_t TroopKeyValue() const override { return troopKey; }
    Ray EyeRay(std::int32_t) const override { return eye; }
    // Solid as its box (given, or none).
    std::optional<Vertex3> SegmentHitInFrame(std::int32_t, const Vertex3& start, const Vertex3& end) override
    {
        Vertex3 hit;
        if (solid && solid->ClipSegment(start, end, &hit))
            return hit;
        return std::nullopt;
    }
    void Draw(Renderer&, const ::Light* lights) override
    {
        ++draws;
        drawnWithLights = lights;
    }
    bool ProximityTrigger(WorldContext&, WorldObject* other, std::int32_t) override
    {
        ++triggers;
        triggeredBy = other;
        return true;
    }
    bool ProximityRelease(WorldContext&, std::int32_t) override
    {
        ++releases;
        return true;
    }

    std::int32_t type_;
    std::int32_t room_;
    Vertex3 position;
    float height;
    float width = 0.0f;
    float range = 0.0f;
    std::int32_t key = 0;
    std::int32_t troopKey = 0;
    Ray eye;
    std::optional<BBox> solid;
    int draws = 0;
    const ::Light* drawnWithLights = nullptr;
    int triggers = 0;
    int releases = 0;
    WorldObject* triggeredBy = nullptr;
};

class FakeDoor : public WorldDoor {
public:
    FakeDoor() = default;
    explicit FakeDoor(std::int32_t target) { targetId = target; }

    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 50; }
    std::string DescriptionName() const override { return descriptionName; }

    std::int32_t GetState() const override { return state.load(); }
    std::int32_t DoorType() const override { return doorType; }
    std::int32_t MoveType() const override { return moveType; }
    std::int32_t TriggerType() const override { return trigger; }
    std::int32_t KeyId() const override { return key; }
    bool Locked() const override { return locked; }
    float Range() const override { return range; }

    bool Open(WorldContext&, std::int32_t) override
    {
        calls.push_back("Open");
        return true;
    }
    bool Close(WorldContext&, std::int32_t) override
    {
        calls.push_back("Close");
        return true;
    }
    void SetState(WorldContext&, std::int32_t s) override
    {
        calls.push_back("SetState");
        state = s;
    }
    void OnLockedTouch(WorldContext&, WorldObject&, std::int32_t) override { calls.push_back("LockedTouch"); }
    std::optional<Vertex3> SegmentHit(std::int32_t, const Vertex3& start, const Vertex3& end, const Portal&,
                                      bool) override
    {
        Vertex3 hit;
        if (solid && solid->ClipSegment(start, end, &hit))
            return hit;
        return std::nullopt;
    }
    // Solid as its box: a probe whose cylinder reaches into it touches the portal's plane.
    bool CollectContacts(std::int32_t, const ContactProbe& probe, ContactList& contacts, const Portal& portal,
                         bool) override
    {
        const Vertex3& p = probe.position;
        const BBox reach(Vertex3{p.x - probe.radius, p.y - probe.radius, p.z},
                         Vertex3{p.x + probe.radius, p.y + probe.radius, p.z + probe.height});
        if (solid && solid->Overlaps(reach))
            contacts.Add(Contact{nullptr, portal.frame.GetZAxis(), AlwaysCountsDepth}, probe.motion);
        return contacts.count > 0;
    }
    void Draw(Renderer&, const ::Light*, const Portal&, bool flipped) override
    {
        calls.push_back(flipped ? "Draw flipped" : "Draw");
    }

    std::atomic<std::int32_t> state{StateClosed};
    std::int32_t doorType = 1;
    std::int32_t moveType = 1;
    std::int32_t trigger = 0;
    std::int32_t key = 0;
    bool locked = false;
    float range = 5.0f;
    std::optional<BBox> solid;
    std::vector<std::string> calls;
    // The object file it was made from, as the level editor writes it back.
    std::string descriptionName;
};

// The application's side of the world; Base is WorldContext or an interface that extends it.
template <class Base = WorldContext> class FakeWorldOf : public Base {
public:
    AppContext& App() override { return app; }
    std::int32_t GameTime() const override { return gameTime; }
    WorldLock& GetWorldLock() override { return lock; }
    const WorldObject* Player() const override { return player; }
    // Object files: a name in doorFiles is a door with that target id (the demo level's
    // "door.kof" is one unless a test says otherwise), "Crate.kof" describes something else, any
    // other name is missing.
    std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override
    {
        if (const auto found = doorFiles.find(objectFile); found != doorFiles.end()) {
            auto door = std::make_unique<FakeDoor>(found->second);
            door->descriptionName = objectFile;
            return door;
        }
        if (objectFile == "Crate.kof")
            return nullptr;
        throw KivError("Can't open object file: " + objectFile);
    }
    // A token of its own for each name, so that a test can tell which sound went where.
    Sound* GetSound(const std::string& name) override
    {
        soundsAsked.push_back(name);
        return SoundNamed(name);
    }
    Sound* GetSound(const std::string& name, std::int32_t slots) override
    {
        soundSlots[name] = slots;
        return GetSound(name);
    }
    Sound* SoundNamed(const std::string& name) { return reinterpret_cast<Sound*>(&soundTokens[name]); }
    void ShowMessage(const std::string& text, const Color4& colour, std::int32_t timeMs) override
    {
        requests.push_back("message " + text + " " + std::to_string(timeMs));
        messageColours.push_back(colour);
    }
    void OpenTopOverlay(const std::string& name) override { requests.push_back("top " + name); }
    void EndLevel() override { requests.push_back("end level"); }
    void RestartLevel() override { requests.push_back("restart"); }
    Level* CurrentLevel() override { return currentLevel; }
    void PlayCdTrack(std::int32_t track) override { requests.push_back("cd track " + std::to_string(track)); }

    TestAppContext app;
    WorldLock lock;
    std::int32_t gameTime = 0;
    const WorldObject* player = nullptr;
    std::map<std::string, std::int32_t> doorFiles{{"door.kof", 0}};
    std::vector<std::string> soundsAsked;
    char soundToken = 0;
    std::map<std::string, char> soundTokens;
    // The plays at once each name was asked for with, where it was.
    std::map<std::string, std::int32_t> soundSlots;
    // Messages, screens, ends, restarts and CD tracks asked for, in order.
    std::vector<std::string> requests;
    // The colour of each message of requests, in order.
    std::vector<Color4> messageColours;
    Level* currentLevel = nullptr;
};
using FakeWorld = FakeWorldOf<>;

// Room A of the header comment, with a slab standing beyond its portal plane (outside the room,
// at x = 12) that sight through the portal must ignore.
inline std::unique_ptr<RoomTemplate> TemplateA(const Matrix34& camera = Matrix34())
{
    // And a pillar inside, off the line from the origin to the portal: y 3 to 5 at x = 5.
    return MakeTemplate(Drawables(UprightQuad({12, 0, 2}, {-1, 0, 0}, 6, 2), UprightQuad({5, 4, 2}, {-1, 0, 0}, 1, 2)),
                        Portals(MakePortal(1, {10, 0, 0}, {-1, 0, 0})), camera);
}

// Room B: portal 1 at y = 5 facing -y, portal 2 at y = -5 facing +y, and a floor.
inline std::unique_ptr<RoomTemplate> TemplateB()
{
    return MakeTemplate(Drawables(UprightQuad({0, -8, 2}, {0, 1, 0}, 20, 2)),
                        Portals(MakePortal(1, {0, 5, 0}, {0, -1, 0}), MakePortal(2, {0, -5, 0}, {0, 1, 0})));
}

// Room C: portal 1 at x = 0 facing +x, and a wall.
inline std::unique_ptr<RoomTemplate> TemplateC()
{
    return MakeTemplate(Drawables(UprightQuad({8, 0, 2}, {-1, 0, 0}, 6, 2)),
                        Portals(MakePortal(1, {0, 0, 0}, {1, 0, 0})));
}

// A room whose meshes collide through a triangle tree: a generated room of walls, floor and
// pillars, then an upright quad too small for a tree.
inline std::unique_ptr<RoomTemplate> TemplateWithTreeMesh()
{
    return MakeTemplate(Drawables(GeneratedRoom(4), UprightQuad({2, 2, 2}, {-1, 0, 0}, 1, 1)), {});
}

// Whether each mesh of the template's object list holds its triangle tree, in list order.
inline std::vector<bool> MeshTrees(const RoomTemplate& room)
{
    std::vector<bool> trees;
    for (std::int32_t n = 0; n < room.objects->DrawableCount(); ++n) {
        if (const auto* mesh = dynamic_cast<const TriMesh*>(room.objects->GetDrawable(n)))
            trees.push_back(mesh->HasTree());
    }
    return trees;
}

// A level description from its text.
inline IniFile Description(const std::string& text)
{
    MemoryInputStream stream(text.data(), text.size(), "test.lev");
    return IniFile(stream, "");
}

// The three rooms A, B and C linked A.1 - B.1 and B.2 - C.1, unless the test gives its own keys.
inline const char* const LinkedRooms = R"([Room1]
Room1=2
Portal1=1
[Room2]
Room1=1
Portal1=1
Room2=3
Portal2=1
[Room3]
Room1=2
Portal1=2
)";

template <class World = FakeWorld> class LinkedRoomsTestOf : public ::testing::Test {
protected:
    // Builds the level from the description (every room from its section) and relinks it.
    void Build(const std::string& text = LinkedRooms)
    {
        level = std::make_unique<Level>(world, 3);
        RoomTemplate* templates[] = {&level->AddTemplate("A", TemplateA(cameraA)),
                                     &level->AddTemplate("B", TemplateB()), &level->AddTemplate("C", TemplateC())};
        const IniFile description = Description(text);
        for (std::int32_t i = 1; i <= 3; ++i)
            level->SetRoom(std::make_unique<Room>(description, *templates[i - 1], *level, i));
        level->RelinkPortals();
        level->SetStartRoom(1);
    }

    Room& RoomAt(std::int32_t index) { return *level->GetRoom(index); }
    PortalLink& Link(std::int32_t room, std::int32_t id) { return *RoomAt(room).GetPortal(id); }
    // A point given in A's coordinates beyond its portal, as B's coordinates name it.
    Vertex3 InB(const Vertex3& inA) { return Link(1, 1).GetTransform().TransformPoint(inA); }

    World world;
    Matrix34 cameraA;
    std::unique_ptr<Level> level;
};
using LinkedRoomsTest = LinkedRoomsTestOf<>;
