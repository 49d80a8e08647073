// Rooms: what the level description gives them, their object lists and proximity pass, the portal
// searches, line of sight within a room and through a portal, and drawing through portals.
#include "tests/support/FakeWorld.h"

#include "tests/support/RecordingRenderer.h"

#include "aibridge/NavNet.h"
#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Building from the level description ----

using RoomKeysTest = LinkedRoomsTest;

TEST_F(RoomKeysTest, LinksFollowThePortalIdsOfTheTemplate)
{
    Level level(world, 1);
    RoomTemplate& gaps = level.AddTemplate(
        "G",
        MakeTemplate({},
                     Portals(MakePortal(4, {0, 18, 0}, {1, 0, 0}), MakePortal(1, {0, 0, 0}, {1, 0, 0}),
                             MakePortal(2, {0, 9, 0}, {1, 0, 0}))));
    const Room room(Description("[Room1]\nRoom4=1\nPortal4=2\nAngle4=45\nClipping4=1\n"), gaps, level, 1);
    EXPECT_EQ(room.Index(), 1);
    EXPECT_EQ(room.MaxPortalId(), 4);
    for (const std::int32_t id : {1, 2}) {
        ASSERT_NE(room.GetPortal(id), nullptr);
        EXPECT_EQ(room.GetPortal(id)->targetRoom, PortalLink::None);
        EXPECT_EQ(room.GetPortal(id)->targetPortal, PortalLink::None);
        EXPECT_EQ(room.GetPortal(id)->portal, gaps.FindPortal(id));
    }
    EXPECT_EQ(room.GetPortal(3), nullptr);
    const PortalLink& linked = *room.GetPortal(4);
    EXPECT_EQ(linked.targetRoom, 1);
    EXPECT_EQ(linked.targetPortal, 2);
    EXPECT_EQ(linked.angle, 45.0f);
    EXPECT_TRUE(linked.clipping);
    EXPECT_EQ(&linked.GetRoom(), &room);
    EXPECT_EQ(room.GetNavNet().nodes.size(), 0u);
}

TEST_F(RoomKeysTest, DoorFlipDefaultsToTheClippingPreference)
{
    for (const bool clipping : {false, true}) {
        world.app.prefs.portals.clipping = clipping;
        Build("[Room1]\nRoom1=2\nPortal1=1\n[Room2]\nRoom1=1\nPortal1=1\nDoorFlip1=0\n");
        EXPECT_EQ(Link(1, 1).flip, clipping);
        EXPECT_FALSE(Link(2, 1).flip);
        EXPECT_FALSE(Link(1, 1).clipping);
    }
}

TEST_F(RoomKeysTest, AmbientSoundKeysCountOnlyWithASoundName)
{
    // A's box: x 5 to 12, y -6 to 6, z 0 to 4.
    Build("[Room1]\nAmbientSound=wav\\hum.wav\nAmbientY=3.5\n[Room2]\nAmbientX=1\nAmbientY=2\nAmbientRange=9\n");
    const Room::Ambient& hall = RoomAt(1).ambient;
    EXPECT_EQ(hall.soundName, "wav\\hum.wav");
    EXPECT_EQ(hall.position, (Vertex3{8.5f, 3.5f, 2.0f}));
    EXPECT_EQ(hall.range, 3.5f);
    EXPECT_NE(hall.sound, nullptr);
    EXPECT_EQ(world.soundsAsked, std::vector<std::string>{"wav\\hum.wav"});

    const Room::Ambient& quiet = RoomAt(2).ambient;
    EXPECT_TRUE(quiet.soundName.empty());
    EXPECT_EQ(quiet.position, Vertex3{});
    EXPECT_EQ(quiet.range, 0.0f);
    EXPECT_EQ(quiet.sound, nullptr);
}

// ---- Objects and the proximity pass ----

class RoomObjectsTest : public LinkedRoomsTest {
protected:
    void SetUp() override { Build(); }

    std::vector<std::int32_t> Types(const Room& room)
    {
        std::vector<std::int32_t> types;
        for (const WorldObject* object : room.Objects())
            types.push_back(object->TypeId());
        return types;
    }
};

TEST_F(RoomObjectsTest, TriggersAndDestroyablesGoFirst)
{
    FakeObject troop(31, 1, {}), pickup(29, 1, {}), trigger(67, 1, {}), crate(54, 1, {});
    Room& room = RoomAt(1);
    for (FakeObject* object : {&troop, &pickup, &trigger, &crate})
        room.AddObject(object);
    EXPECT_EQ(Types(room), (std::vector<std::int32_t>{54, 67, 31, 29}));
    EXPECT_TRUE(room.HasObject(&pickup));

    room.AddObject(&pickup);
    room.RemoveObject(&pickup);
    EXPECT_FALSE(room.HasObject(&pickup));
    EXPECT_EQ(Types(room), (std::vector<std::int32_t>{54, 67, 31}));
}

TEST_F(RoomObjectsTest, ProximityPassWalksTheFrontOfTheListThenRunsTheDoorRules)
{
    Room& room = RoomAt(1);
    FakeObject near(67, 1, {3, 0, 0}), far(67, 1, {9, 0, 0}), crate(54, 1, {1, 0, 0}), late(67, 1, {1, 0, 0});
    near.range = far.range = crate.range = late.range = 5.0f;
    FakeObject troop(31, 1, {0, 0, 0});
    FakeObject other(29, 1, {});
    room.AddObject(&other);
    room.AddObject(&late);
    room.AddObject(&crate);
    room.AddObject(&far);
    room.AddObject(&near);
    // [near, far, crate, late, other]: the move of `late` behind the crate shows where a walk stops.
    ASSERT_EQ(room.Objects().front(), &near);
    FakeDoor& door = static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
    Link(1, 1).door = &door;

    // Not the player: the walk stops at the destroyable.
    room.ProximityCheck(world, troop, 10);
    EXPECT_EQ(near.triggers, 1);
    EXPECT_EQ(near.triggeredBy, &troop);
    EXPECT_EQ(far.releases, 1);
    EXPECT_EQ(crate.triggers + crate.releases, 0);
    EXPECT_EQ(late.triggers + late.releases, 0);
    EXPECT_EQ(door.calls, std::vector<std::string>{"Close"});

    // The player: destroyables too, up to the first other object.
    world.player = &troop;
    room.ProximityCheck(world, troop, 20);
    EXPECT_EQ(near.triggers, 2);
    EXPECT_EQ(crate.triggers, 1);
    EXPECT_EQ(late.triggers, 1);
    EXPECT_EQ(other.triggers + other.releases, 0);
}

TEST_F(RoomObjectsTest, IdleUpdateAndResetDoorsReachEveryDoor)
{
    FakeDoor& door = static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
    door.state = WorldDoor::StateOpen;
    Link(2, 1).door = &door;
    Link(2, 2).door = &door;
    RoomAt(2).IdleUpdate(world);
    EXPECT_EQ(door.calls, (std::vector<std::string>{"Close", "Close"}));
    RoomAt(2).ResetDoors(world);
    EXPECT_EQ(door.GetState(), WorldDoor::StateClosed);
    EXPECT_EQ(std::ranges::count(door.calls, "SetState"), 2);
}

TEST_F(RoomObjectsTest, PortalSearches)
{
    const Room& b = RoomAt(2);
    EXPECT_EQ(b.PortalInBox(BBox({-1, -6, 1}, {1, -4, 2})), 2);
    EXPECT_EQ(b.PortalInBox(BBox({-1, 4.5f, 1}, {1, 6, 2})), 1);
    EXPECT_EQ(b.PortalInBox(BBox({-1, -1, 1}, {1, 1, 2})), 0);

    Vertex3 hit;
    EXPECT_EQ(b.PortalOnSegment({0, 0, 1}, {0, -9, 1}, &hit), 2);
    EXPECT_EQ(hit, (Vertex3{0, -5, 1}));
    EXPECT_EQ(b.PortalOnSegment({0, 0, 1}, {3, 0, 1}), 0);
}

TEST_F(RoomObjectsTest, MarkersTakenAwayOffTheRenderThreadAreDeletedThere)
{
    Room& room = RoomAt(1);
    auto markers = std::make_unique<DrawableList>();
    markers->Append(UprightQuad({0, 0, 0}, {1, 0, 0}, 1, 1));
    room.SetMarkerList(std::move(markers), world.app);
    ASSERT_NE(room.MarkerList(), nullptr);

    world.app.renderThread = std::thread::id();
    room.DeleteMarkerList(world.app);
    EXPECT_EQ(room.MarkerList(), nullptr);
    EXPECT_EQ(world.app.realTime.Size(), 1u);
    world.app.realTime.Flush();
}

// ---- Line of sight ----

class SightTest : public LinkedRoomsTest {
protected:
    void SetUp() override
    {
        Build();
        observer.room_ = 1;
    }

    // Placed in a room's list.
    FakeObject& Place(FakeObject& object)
    {
        RoomAt(object.room_).AddObject(&object);
        return object;
    }

    bool Sees(FakeObject& target, std::int32_t flags = 0) { return RoomAt(1).CheckSight(0, observer, target, flags); }

    FakeObject observer{31, 1, {0, 0, 0}};
};

TEST_F(SightTest, WithinTheRoomGeometryBlocks)
{
    FakeObject clear(31, 1, {8, 0, 0});
    FakeObject behindPillar(31, 1, {8, 6.4f, 0});
    EXPECT_TRUE(Sees(clear));
    EXPECT_FALSE(Sees(behindPillar));
}

TEST_F(SightTest, ThroughTheLinkIntoTheNextRoom)
{
    // 4 beyond the portal, seen past the slab that stands beyond A's portal plane.
    FakeObject target(31, 2, InB({14, 0, 0}));
    EXPECT_TRUE(Sees(target));

    // Off to the side, where the line misses the opening.
    FakeObject aside(31, 2, InB({14, 6, 0}));
    EXPECT_FALSE(Sees(aside));

    // Behind B's own wall.
    FakeObject behindWall(31, 2, InB({24, 0, 0}));
    EXPECT_FALSE(Sees(behindWall));

    // A's pillar between the observer and the portal.
    observer.position = {0, 7, 0};
    FakeObject pastPillar(31, 2, InB({14, -1, 0}));
    EXPECT_FALSE(Sees(pastPillar));
    observer.position = {0, 0, 0};
}

TEST_F(SightTest, DoorsInThePortal)
{
    FakeObject target(31, 2, InB({14, 0, 0}));
    FakeDoor& door = static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
    Link(1, 1).door = &door;
    struct Case {
        std::int32_t state;
        bool solid;
        bool seen;
    };
    for (const Case& c : {Case{WorldDoor::StateClosed, false, false}, Case{WorldDoor::StateOpening, false, true},
                          Case{WorldDoor::StateOpen, false, true}, Case{WorldDoor::StateOpen, true, false}}) {
        door.state = c.state;
        door.solid.reset();
        if (c.solid)
            door.solid = BBox({9.8f, -2, 0}, {10, 2, 4});
        EXPECT_EQ(Sees(target), c.seen) << "state " << c.state << (c.solid ? ", solid" : "");
    }
}

TEST_F(SightTest, OnlyRoomsLinkedToTheObserversAreTried)
{
    // C lies beyond B; even a target on the line through both portals is out of sight.
    FakeObject target(31, 3, {4, 0, 0});
    EXPECT_FALSE(Sees(target));
}

TEST_F(SightTest, TheTargetIsLookedAtFromHalfItsOwnHeight)
{
    // A box up to z 2.5 between them. The observer's eye is at z 1; a tall target's middle at z 5
    // is seen over the box, a short one's at z 1 is not.
    FakeObject box(29, 1, {});
    box.solid = BBox({5, -1, 0}, {6, 1, 2.5f});
    Place(box);
    FakeObject tall(31, 1, {8, 0, 0}, 10.0f);
    FakeObject shortOne(31, 1, {8, 0, 0}, 2.0f);
    EXPECT_TRUE(Sees(tall, Room::TroopsBlock));
    EXPECT_FALSE(Sees(shortOne, Room::TroopsBlock));
}

TEST_F(SightTest, ObjectsBlockAsTheFlagsSay)
{
    FakeObject target(31, 1, {8, 0, 0});
    const BBox between({4, -1, 0}, {5, 1, 4});
    struct Case {
        std::int32_t type;
        std::int32_t flags;
        bool seen;
    };
    for (const Case& c : {Case{29, 0, true}, Case{29, 1, false}, Case{31, 2, true}, Case{31, 1, false},
                          Case{54, 1, true}, Case{54, 2, false}, Case{67, 2, false}}) {
        FakeObject object(c.type, 1, {});
        object.solid = between;
        Place(object);
        EXPECT_EQ(Sees(target, c.flags), c.seen) << "type " << c.type << ", flags " << c.flags;
        RoomAt(1).RemoveObject(&object);
    }
    // Observer and target never block themselves.
    observer.solid = target.solid = between;
    Place(observer);
    Place(target);
    EXPECT_TRUE(Sees(target, 3));
}

TEST_F(SightTest, ObjectsBlockThroughThePortalOnEitherSide)
{
    FakeObject target(31, 2, InB({18, 0, 0}));
    FakeObject hereObject(29, 1, {});
    hereObject.solid = BBox({6, -1, 0}, {7, 1, 4});
    FakeObject thereObject(29, 2, {});
    const Vertex3 there = InB({15, 0, 0});
    thereObject.solid = BBox(there - Vertex3{1, 1, 0}, there + Vertex3{1, 1, 4});
    // Beyond the target, in B: not in the way.
    FakeObject pastTarget(29, 2, {});
    const Vertex3 past = InB({22, 0, 0});
    pastTarget.solid = BBox(past - Vertex3{1, 1, 0}, past + Vertex3{1, 1, 4});

    EXPECT_TRUE(Sees(target, 1));
    for (FakeObject* object : {&hereObject, &thereObject}) {
        Place(*object);
        EXPECT_FALSE(Sees(target, 1)) << "in room " << object->room_;
        EXPECT_TRUE(Sees(target, 0));
        RoomAt(object->room_).RemoveObject(object);
    }
    Place(pastTarget);
    EXPECT_TRUE(Sees(target, 1));
}

// ---- Drawing through portals ----

class RoomDrawTest : public LinkedRoomsTest {
protected:
    void SetUp() override
    {
        world.app.renderer = &renderer;
        renderer.Resize(64, 48);
        cameraA = LookAt({0, 0, 2}, {10, 0, 2});
    }

    void Draw(const Matrix34& eye)
    {
        renderer.calls.clear();
        renderer.SetCameraMatrix(eye);
        RoomAt(1).Draw(renderer, eye, BBox2({-1, -1}, {1, 1}), 0, nullptr);
    }
    void Draw() { Draw(cameraA); }

    int Count(const std::string& name) const
    {
        return static_cast<int>(std::ranges::count_if(
            renderer.calls, [&](const std::string& call) { return call.starts_with(name + "("); }));
    }
    // Room geometry drawn: A has two meshes, B and C one each.
    int MeshesDrawn() const { return Count("DrawColoredTriangles"); }
    int DeepestPush() const
    {
        int depth = 0;
        int deepest = 0;
        for (const std::string& call : renderer.calls) {
            depth += call.starts_with("PushMatrix(") ? 1 : call.starts_with("PopMatrix(") ? -1 : 0;
            deepest = std::max(deepest, depth);
        }
        return deepest;
    }

    std::vector<std::pair<int, Vertex4>> ClipPlanes() const
    {
        std::vector<std::pair<int, Vertex4>> planes;
        for (const std::string& call : renderer.calls) {
            int slot = 0;
            Vertex4 p;
            if (std::sscanf(call.c_str(), "SetClipPlane(%d,(%f,%f,%f,%f))", &slot, &p.x, &p.y, &p.z, &p.w) == 5)
                planes.emplace_back(slot, p);
        }
        return planes;
    }
    static ::testing::AssertionResult Same(const Vertex4& got, const Vertex4& want)
    {
        if (std::fabs(got.x - want.x) < 1e-4f && std::fabs(got.y - want.y) < 1e-4f &&
            std::fabs(got.z - want.z) < 1e-4f && std::fabs(got.w - want.w) < 1e-4f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "plane " << got.x << "," << got.y << "," << got.z << "," << got.w;
    }
    static BBox2 WindowOf(const std::string& call)
    {
        Vertex2 a, b;
        EXPECT_EQ(std::sscanf(call.c_str(), "SetViewWindow((%f,%f)-(%f,%f))", &a.x, &a.y, &b.x, &b.y), 4) << call;
        return BBox2(a, b);
    }

    RecordingRenderer renderer{world.app};
};

TEST_F(RoomDrawTest, RoomDepthDecidesHowManyPortalLevelsDrawGeometry)
{
    Build();
    FakeObject inB(29, 2, {}), inC(29, 3, {});
    RoomAt(2).AddObject(&inB);
    RoomAt(3).AddObject(&inC);
    struct Case {
        std::int32_t roomDepth;
        int meshes;
        int objectsInB;
        int objectsInC;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 2, 1, 0}, Case{2, 3, 1, 1}, Case{3, 4, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "RoomDepth " << c.roomDepth);
        world.app.prefs.portals.roomDepth = c.roomDepth;
        inB.draws = inC.draws = 0;
        Draw();
        EXPECT_EQ(MeshesDrawn(), c.meshes);
        EXPECT_EQ(inB.draws, c.objectsInB);
        EXPECT_EQ(inC.draws, c.objectsInC);
    }
    EXPECT_EQ(inB.drawnWithLights, RoomAt(2).GetTemplate().lights.get());
}

TEST_F(RoomDrawTest, ObjectsThatDrawOpaqueFindBlendingOffAndTheOthersFindItOn)
{
    // Notes the blend mode it finds when drawn.
    struct Probe : FakeObject {
        Probe(bool opaque, RecordingRenderer& renderer) : FakeObject(29, 1, {}), opaque(opaque), renderer(renderer) { }
        bool DrawsOpaque() const override { return opaque; }
        void Draw(Renderer&, const ::Light*) override { found = renderer.blendMode; }
        bool opaque;
        RecordingRenderer& renderer;
        std::int32_t found = -1;
    };
    Build();
    world.app.prefs.portals.roomDepth = 0;
    const std::vector<std::vector<bool>> orders{
        {false, true, true, false, true}, {true, false}, {false, false}, {true, true}};
    for (const std::vector<bool>& order : orders) {
        std::vector<std::unique_ptr<Probe>> probes;
        for (const bool opaque : order) {
            probes.push_back(std::make_unique<Probe>(opaque, renderer));
            RoomAt(1).AddObject(probes.back().get());
        }
        Draw();
        int switches = 0;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(probes[i]->found, order[i] ? Renderer::BlendOpaque : Renderer::BlendAlpha) << "object " << i;
            switches += i > 0 && order[i] != order[i - 1];
            RoomAt(1).RemoveObject(probes[i].get());
        }
        // A run of either kind is one setting; the room ends opaque.
        EXPECT_EQ(Count("SetBlendMode"), 2 + switches + (order.front() ? 1 : 0));
        EXPECT_EQ(renderer.blendMode, Renderer::BlendOpaque);
    }
}

TEST_F(RoomDrawTest, OpaqueObjectsBetweenBlendedOnesDrawNearestTheEyeFirst)
{
    // Notes its place in the drawing order.
    struct Probe : FakeObject {
        Probe(char name, bool opaque, float x, std::string& drawn)
            : FakeObject(29, 1, {x, 0, 2}), name(name), opaque(opaque), drawn(drawn)
        {
        }
        bool DrawsOpaque() const override { return opaque; }
        void Draw(Renderer&, const ::Light*) override { drawn += name; }
        char name;
        bool opaque;
        std::string& drawn;
    };
    Build();
    world.app.prefs.portals.roomDepth = 0;
    // Listed as added; the eye at x 0 looks along +x.
    const struct {
        const char* added;
        const char* drawn;
    } cases[] = {
        // Opaque: a at 9, b at 3, c at 6, d at 1 (behind nothing). Blended: P at 2, Q at 8.
        {"abc", "bca"}, {"aPbc", "aPbc"}, {"cbPad", "bcPda"}, {"PacbQ", "PbcaQ"}, {"PQ", "PQ"},
    };
    const auto placeOf = [](char name) {
        switch (name) {
        case 'a':
            return 9.0f;
        case 'b':
            return 3.0f;
        case 'c':
            return 6.0f;
        case 'd':
            return 1.0f;
        case 'P':
            return 2.0f;
        default:
            return 8.0f;
        }
    };
    for (const auto& c : cases) {
        std::string drawn;
        std::vector<std::unique_ptr<Probe>> probes;
        for (const char* name = c.added; *name; ++name) {
            probes.push_back(std::make_unique<Probe>(*name, *name >= 'a', placeOf(*name), drawn));
            RoomAt(1).AddObject(probes.back().get());
        }
        Draw();
        EXPECT_EQ(drawn, c.drawn) << c.added;
        for (const auto& probe : probes)
            RoomAt(1).RemoveObject(probe.get());
    }
    // From the other end of the room the same crowd draws the other way round.
    std::string drawn;
    std::vector<std::unique_ptr<Probe>> probes;
    for (const char name : std::string("abc")) {
        probes.push_back(std::make_unique<Probe>(name, true, placeOf(name), drawn));
        RoomAt(1).AddObject(probes.back().get());
    }
    Draw(LookAt({12, 0, 2}, {0, 0, 2}));
    EXPECT_EQ(drawn, "acb");
    for (const auto& probe : probes)
        RoomAt(1).RemoveObject(probe.get());
}

TEST_F(RoomDrawTest, TheNeighbourIsDrawnInTheFrameOfThePortalTransform)
{
    Build();
    world.app.prefs.portals.roomDepth = 2;
    Draw();
    const Matrix34 transform = Link(1, 1).GetTransform();
    const auto push = std::ranges::find(renderer.calls, "PushMatrix()");
    ASSERT_NE(push, renderer.calls.end());
    RecordingRenderer expected(world.app);
    expected.MultMatrix(transform);
    EXPECT_EQ(*(push + 1), expected.calls.front());
    // The stack back where it was, and the blend mode opaque again.
    EXPECT_EQ(renderer.view.StackTop(), 0);
    EXPECT_EQ(renderer.blendMode, 0);
}

TEST_F(RoomDrawTest, APortalSeenFromBehindIsCulled)
{
    Build();
    world.app.prefs.portals.roomDepth = 2;
    Draw(LookAt({11, 0, 2}, {20, 0, 2}));
    EXPECT_EQ(Count("PushMatrix"), 0);
    world.app.prefs.portals.culling = false;
    Draw(LookAt({11, 0, 2}, {20, 0, 2}));
    // A.1 into B, and from B at depth 1 both of its portals.
    EXPECT_EQ(Count("PushMatrix"), 3);
}

TEST_F(RoomDrawTest, ClosedDoorsHideWhatTheirTypeHides)
{
    Build();
    world.app.prefs.portals.roomDepth = 3;
    FakeDoor& door = static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
    Link(1, 1).door = &door;
    struct Case {
        std::int32_t doorType;
        bool flip;
        int meshes;
    };
    // Open, A, B and C are drawn; a see-through door shows B only (exactly one room beyond).
    for (const Case& c : {Case{1, false, 2}, Case{1, true, 2}, Case{2, false, 2}, Case{2, true, 3}, Case{3, false, 3},
                          Case{3, true, 2}, Case{4, false, 4}}) {
        SCOPED_TRACE(testing::Message() << "DoorType " << c.doorType << (c.flip ? " flipped" : ""));
        door.doorType = c.doorType;
        Link(1, 1).flip = c.flip;
        door.calls.clear();
        Draw();
        EXPECT_EQ(MeshesDrawn(), c.meshes);
    }
    door.state = WorldDoor::StateOpen;
    door.doorType = 1;
    door.calls.clear();
    Draw();
    EXPECT_EQ(MeshesDrawn(), 4);
    // A's door drawn by A, in its link's flip (and by B only when B holds it too).
    EXPECT_EQ(door.calls, std::vector<std::string>{"Draw"});
}

TEST_F(RoomDrawTest, ClippingPlanesUseTheDepthSlotAndFaceBeyondThePortal)
{
    Build();
    world.app.prefs.portals.roomDepth = 3;
    world.app.prefs.portals.clipping = true;
    Draw();
    // A's portal at x = 10 in slot 1 keeps x > 10; B's portal 2 (y = -5, facing +y) in slot 2
    // keeps y < -5. B's way back into A is culled.
    auto planes = ClipPlanes();
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].first, 1);
    EXPECT_TRUE(Same(planes[0].second, {1, 0, 0, -10}));
    EXPECT_EQ(planes[1].first, 2);
    EXPECT_TRUE(Same(planes[1].second, {0, -1, 0, -5}));
    EXPECT_EQ(Count("ClearClipPlane"), 2);

    world.app.prefs.portals.clipFlip = true;
    Draw();
    planes = ClipPlanes();
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_TRUE(Same(planes[0].second, {-1, 0, 0, 10}));

    // A link's own switch clips without the preference.
    world.app.prefs.portals.clipping = false;
    world.app.prefs.portals.clipFlip = false;
    Link(2, 2).clipping = true;
    Draw();
    EXPECT_EQ(Count("SetClipPlane"), 1);
}

TEST_F(RoomDrawTest, BoundingNarrowsTheViewWindowToThePortalAndRestoresIt)
{
    Build();
    world.app.prefs.portals.roomDepth = 2;
    world.app.prefs.portals.bounding = true;
    Draw();
    std::vector<std::string> windows;
    std::ranges::copy_if(renderer.calls, std::back_inserter(windows),
                         [](const std::string& call) { return call.starts_with("SetViewWindow("); });
    // A.1 narrows, B.2 (10 further on) narrows more, each gives back what it was given.
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[2], windows[0]);
    EXPECT_EQ(windows[3], "SetViewWindow((-1,-1)-(1,1))");
    const BBox2 portal = WindowOf(windows[0]);
    const BBox2 further = WindowOf(windows[1]);
    // A.1 stands 10 ahead at the eye's height, 4 wide and 4 high: a small box round the middle.
    EXPECT_NEAR(portal.min.x, -portal.max.x, 1e-4f);
    EXPECT_NEAR(portal.min.y, -portal.max.y, 1e-4f);
    EXPECT_GT(portal.max.x, 0.0f);
    EXPECT_LT(portal.max.x, 0.5f);
    EXPECT_TRUE(portal.Contains(further));
    EXPECT_LT(further.max.x - further.min.x, portal.max.x - portal.min.x);

    // Turned to the right (towards -y), the portal moves to the left of the screen, lower when
    // the eye rises.
    Draw(LookAt({0, 0, 3}, {10, -3, 3}));
    const auto leftBox =
        std::ranges::find_if(renderer.calls, [](const std::string& c) { return c.starts_with("SetViewWindow("); });
    ASSERT_NE(leftBox, renderer.calls.end());
    const BBox2 left = WindowOf(*leftBox);
    EXPECT_LT(left.max.x, 0.0f);
    EXPECT_GT(left.min.x, -1.0f);
    EXPECT_LT(left.min.y + left.max.y, 0.0f);

    // A portal wholly out of view draws nothing beyond.
    Draw(LookAt({0, 0, 2}, {0, -10, 2}));
    EXPECT_EQ(Count("PushMatrix"), 0);
}

TEST_F(RoomDrawTest, ZBufferWritesThePortalsDepthAndClearsAfterEachNeighbour)
{
    Build();
    world.app.prefs.portals.roomDepth = 1;
    world.app.prefs.portals.zBuffer = true;
    Draw();
    // One clear after B, then A's portal (two triangles) before A's own meshes.
    const auto firstDepth = std::ranges::find_if(
        renderer.calls, [](const std::string& c) { return c.starts_with("DrawTriangleDepthOnly("); });
    const auto clear = std::ranges::find(renderer.calls, "ClearDepth()");
    ASSERT_NE(firstDepth, renderer.calls.end());
    ASSERT_NE(clear, renderer.calls.end());
    EXPECT_LT(clear, firstDepth);
    EXPECT_EQ(Count("ClearDepth"), 1);
    EXPECT_EQ(Count("DrawTriangleDepthOnly"), 2);
    const auto firstMesh = std::ranges::find_if(
        renderer.calls, [](const std::string& c) { return c.starts_with("DrawColoredTriangles("); });
    EXPECT_LT(firstDepth, firstMesh);
}

TEST_F(RoomDrawTest, NestingStopsAtFiveLevelsWhateverRoomDepthSays)
{
    // A room whose two portals lead into each other: a hall of mirrors.
    Level mirrors(world, 1);
    RoomTemplate& hall = mirrors.AddTemplate(
        "M",
        MakeTemplate(Drawables(UprightQuad({5, 0, 2}, {0, 1, 0}, 5, 2)),
                     Portals(MakePortal(1, {10, 0, 0}, {-1, 0, 0}), MakePortal(2, {0, 0, 0}, {1, 0, 0}))));
    mirrors.SetRoom(
        std::make_unique<Room>(Description("[Room1]\nRoom1=1\nPortal1=2\nRoom2=1\nPortal2=1\n"), hall, mirrors, 1));
    mirrors.RelinkPortals();
    Room& room = *mirrors.GetRoom(1);
    world.app.prefs.portals.clipping = true;

    // Closed see-through doors seen from their open side on every link must not restart the count.
    FakeDoor& door = static_cast<FakeDoor&>(mirrors.AddDoor(std::make_unique<FakeDoor>()));
    for (const bool withDoors : {false, true}) {
        SCOPED_TRACE(withDoors ? "closed doors of type 2" : "open portals");
        door.doorType = 2;
        for (const std::int32_t id : {1, 2}) {
            room.GetPortal(id)->door = withDoors ? &door : nullptr;
            room.GetPortal(id)->flip = true;
        }
        world.app.prefs.portals.roomDepth = 9;
        renderer.calls.clear();
        const Matrix34 eye = LookAt({5, 0, 2}, {10, 0, 2});
        renderer.SetCameraMatrix(eye);
        room.Draw(renderer, eye, BBox2({-1, -1}, {1, 1}), 0, nullptr);

        // Open portals nest to the limit; the doors jump to the last level at once.
        EXPECT_EQ(DeepestPush(), withDoors ? 2 : Room::MaxRoomDepth);
        for (const std::string& call : renderer.calls) {
            int slot = -1;
            if (std::sscanf(call.c_str(), "SetClipPlane(%d,", &slot) == 1) {
                EXPECT_LE(slot, Room::MaxRoomDepth) << call;
            }
        }
        EXPECT_EQ(renderer.view.StackTop(), 0);
    }
}

} // namespace
