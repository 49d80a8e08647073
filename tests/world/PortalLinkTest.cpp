// Portal links: the transform into the linked room, linking and relinking with doors, the door
// rule, and what a link leaves behind when it goes.
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"

#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

::testing::AssertionResult Near(const Vertex3& got, const Vertex3& want, float tolerance = 1e-4f)
{
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
        std::fabs(got.z - want.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not " << want;
}

::testing::AssertionResult IsIdentity(const Matrix34& m)
{
    // A default-made Matrix34 is the identity; the twelve elements are compared one by one, and
    // the first that is off is named in the failure.
    const Matrix34 identity;
    for (int i = 0; i < 12; ++i) {
        if (std::fabs(m.m[i] - identity.m[i]) > 1e-4f)
            return ::testing::AssertionFailure() << "element " << i << " is " << m.m[i] << "\n" << m;
    }
    return ::testing::AssertionSuccess();
}

Vertex3 Centre(const Portal& portal)
{
    // The matrix is stored as three rows of four, with the translation last in each row, hence
    // elements 3, 7 and 11.
    return {portal.frame.m[3], portal.frame.m[7], portal.frame.m[11]};
}

using PortalTransformTest = LinkedRoomsTest;

TEST_F(PortalTransformTest, APortalsCentreAndNormalGoToItsPartnersCentreAndAgainstItsNormal)
{
    Build();
    const Portal& a = *Link(1, 1).portal;
    const Portal& b = *Link(2, 1).portal;
    ASSERT_TRUE(Near(a.frame.GetZAxis(), {-1, 0, 0}));
    ASSERT_TRUE(Near(b.frame.GetZAxis(), {0, -1, 0}));

    for (const auto& [from, to] : {std::pair{&Link(1, 1), &b}, std::pair{&Link(2, 1), &a}}) {
        const Matrix34 t = from->GetTransform();
        EXPECT_TRUE(Near(t.TransformPoint(Centre(*from->portal)), Centre(*to)));
        // The normal is reversed because both portals face into their own room: walking out
        // against A's normal must become walking in along B's.
        EXPECT_TRUE(Near(t.RotateVector(from->portal->frame.GetZAxis()), -to->frame.GetZAxis()));
        // Up stays up: the rooms stand on the same floor level.
        EXPECT_TRUE(Near(t.RotateVector(Up), Up));
    }
    // What lies 4 beyond A's portal lies 4 inside B.
    EXPECT_TRUE(Near(InB({14, 0, 2}), {0, 1, 2}));
    EXPECT_EQ(Link(1, 1).GetTargetRoom(), &RoomAt(2));
    EXPECT_EQ(Link(2, 2).GetTargetRoom(), &RoomAt(3));
}

// A link's angle turns about the partner's normal, and the two normals oppose each other once
// mapped, so going there and back leaves the difference of the angles: 90 and 90 cancel, while 90
// and -90 add up to half a turn.
TEST_F(PortalTransformTest, TheTwoSidesAreInversesOnlyWhenTheirAnglesMatch)
{
    struct Case {
        float angleA;
        float angleB;
        bool inverses;
    };
    for (const Case& c : {Case{0, 0, true}, Case{90, 90, true}, Case{30, 30, true}, Case{90, 0, false},
                          Case{0, 90, false}, Case{90, -90, false}}) {
        SCOPED_TRACE(testing::Message() << "angles " << c.angleA << ", " << c.angleB);
        Build(FormatText("[Room1]\nRoom1=2\nPortal1=1\nAngle1=%g\n[Room2]\nRoom1=1\nPortal1=1\nAngle1=%g\n",
                         static_cast<double>(c.angleA), static_cast<double>(c.angleB)));
        const Matrix34 there = Link(1, 1).GetTransform();
        const Matrix34 back = Link(2, 1).GetTransform();
        EXPECT_EQ(IsIdentity(back.Multiply(there)), c.inverses);
        // The turn is about the partner's normal through its centre: centres still meet.
        EXPECT_TRUE(Near(there.TransformPoint(Centre(*Link(1, 1).portal)), Centre(*Link(2, 1).portal)));
    }
}

TEST_F(PortalTransformTest, ALinkToAMissingRoomOrPortalStaysUnlinked)
{
    for (const char* keys :
         {"[Room1]\nRoom1=7\nPortal1=1\n", "[Room1]\nRoom1=2\nPortal1=9\n", "[Room1]\nRoom1=-1\nPortal1=1\n"}) {
        SCOPED_TRACE(keys);
        Build(keys);
        const PortalLink& link = Link(1, 1);
        EXPECT_EQ(link.partner, nullptr);
        EXPECT_EQ(link.GetTargetRoom(), nullptr);
        EXPECT_TRUE(IsIdentity(link.GetTransform()));
    }
}

TEST_F(PortalTransformTest, IsNearMeansInFrontAndWithinHalfTheBoxDiagonal)
{
    Build();
    // The portal's box is 4 by 4 across: near within sqrt(8) of its centre (10, 0, 2).
    struct Case {
        Vertex3 point;
        bool near;
    };
    // The portal faces -x, so points with x below 10 are in front. (11, 0, 2) is only 1 away but
    // behind. (9, 2, 3) has squared distance 1 + 4 + 1 = 6, within 8; (9, 2.5, 3) has 1 + 6.25 + 1
    // = 8.25, just beyond.
    for (const Case& c : {Case{{9, 0, 2}, true}, Case{{8, 0, 2}, true}, Case{{7, 0, 2}, false}, Case{{11, 0, 2}, false},
                          Case{{9, 2, 3}, true}, Case{{9, 2.5f, 3}, false}}) {
        EXPECT_EQ(Link(1, 1).IsNear(c.point), c.near) << c.point;
    }
    EXPECT_EQ(RoomAt(1).FindPortalNear({9, 0, 2}), &Link(1, 1));
    EXPECT_EQ(RoomAt(1).FindPortalNear({0, 0, 2}), nullptr);
}

// ---- Linking, doors and what a link leaves behind ----

using PortalLinkingTest = LinkedRoomsTest;

TEST_F(PortalLinkingTest, DoorsOnBothSidesAreSharedAndTheLevelKeepsBoth)
{
    // The numbers are the doors' target ids; a door file with 0 has none.
    world.doorFiles = {{"GateA.kof", 5}, {"GateB.kof", 6}};
    Build("[Room1]\nRoom1=2\nPortal1=1\nDoor1=GateA.kof\n[Room2]\nRoom1=1\nPortal1=1\nDoor1=GateB.kof\n");
    ASSERT_EQ(level->Doors().size(), 2u);
    WorldDoor& gateA = *level->Doors()[0];
    WorldDoor& gateB = *level->Doors()[1];
    // When both portals name a door, linking settles on one of them, here the door of room 2, and
    // both links point to it.
    EXPECT_EQ(Link(1, 1).door, &gateB);
    EXPECT_EQ(Link(2, 1).door, &gateB);
    EXPECT_EQ(gateB.firstSide, &Link(1, 1));
    EXPECT_EQ(gateB.secondSide, &Link(2, 1));
    // The door let go of is still the level's, and still a target of level actions.
    EXPECT_EQ(gateA.firstSide, nullptr);
    EXPECT_EQ(level->Targets(), (std::vector<ActiveObjectBase*>{&gateA, &gateB}));

    // Relinking again (the editor does) records no side twice.
    level->RelinkPortals();
    EXPECT_EQ(gateB.firstSide, &Link(1, 1));
    EXPECT_EQ(gateB.secondSide, &Link(2, 1));
}

TEST_F(PortalLinkingTest, ADoorForOneSideOnlyIsDroppedFromTheLinkButKept)
{
    world.doorFiles = {{"Gate.kof", 0}};
    Build("[Room1]\nRoom1=2\nPortal1=1\nDoor1=Gate.kof\n[Room2]\nRoom1=1\nPortal1=1\n");
    // Linking keeps a door only if both portals have one; room 2's does not, so the door loses its
    // link and its side. The level owns it and goes on listing it.
    EXPECT_EQ(Link(1, 1).door, nullptr);
    EXPECT_EQ(Link(2, 1).door, nullptr);
    ASSERT_EQ(level->Doors().size(), 1u);
    EXPECT_EQ(level->Doors()[0]->firstSide, nullptr);
    // No TargetID: not a target.
    EXPECT_TRUE(level->Targets().empty());
}

TEST_F(PortalLinkingTest, ADoorNamedForAnUnlinkedPortalIsMadeAndRegisteredButNotAttached)
{
    world.doorFiles = {{"Gate.kof", 7}};
    Build("[Room3]\nDoor1=Gate.kof\n");
    // Room 3's section has a door but no target room, so the link stays unlinked and takes no
    // door. Making the door does not depend on that: it is in the level's list, and its id 7 makes
    // it a target.
    EXPECT_EQ(Link(3, 1).targetRoom, PortalLink::None);
    EXPECT_EQ(Link(3, 1).door, nullptr);
    ASSERT_EQ(level->Doors().size(), 1u);
    EXPECT_EQ(level->Targets(), (std::vector<ActiveObjectBase*>{level->Doors()[0].get()}));
}

TEST_F(PortalLinkingTest, AnObjectFileOfAnotherKindMakesNoDoorAndAMissingOneFailsTheRoom)
{
    Build("[Room1]\nRoom1=2\nPortal1=1\nDoor1=Crate.kof\n");
    EXPECT_TRUE(level->Doors().empty());
    EXPECT_EQ(Link(1, 1).door, nullptr);
    EXPECT_NE(Link(1, 1).partner, nullptr);

    EXPECT_EQ(KivErrorText([&] { Build("[Room1]\nRoom1=2\nPortal1=1\nDoor1=Missing.kof\n"); }),
              "Can't open object file: Missing.kof");
}

TEST_F(PortalLinkingTest, ASecondPortalOfTheSameIdReplacesAndFreesTheFirstLink)
{
    world.doorFiles = {{"Gate.kof", 0}};
    Level twice(world, 2);
    RoomTemplate& doubled = twice.AddTemplate(
        "D", MakeTemplate({}, Portals(MakePortal(1, {0, 0, 0}, {1, 0, 0}), MakePortal(1, {5, 0, 0}, {1, 0, 0}))));
    RoomTemplate& other = twice.AddTemplate("B", TemplateB());
    const IniFile description = Description("[Room1]\nRoom1=2\nPortal1=1\nDoor1=Gate.kof\n");
    twice.SetRoom(std::make_unique<Room>(description, doubled, twice, 1));
    twice.SetRoom(std::make_unique<Room>(description, other, twice, 2));
    twice.RelinkPortals();
    const PortalLink* link = twice.GetRoom(1)->GetPortal(1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->targetRoom, 2);
    // Both portals named a door; the level holds both and the surviving link the second.
    ASSERT_EQ(twice.Doors().size(), 2u);
    EXPECT_EQ(link->door, nullptr) << "dropped by Relink: room 2's portal has no door";
    // (The sanitizer build reports the first link if it leaked.)
}

TEST_F(PortalLinkingTest, LinkPortalChecksItsIdAndRetargetsInPlace)
{
    Level gaps(world, 2);
    // Ids 1, 2 and 4 leave a hole at 3, so an id can lie within the range and still have no
    // portal.
    RoomTemplate& withGap =
        gaps.AddTemplate("G",
                         MakeTemplate({},
                                      Portals(MakePortal(1, {0, 0, 0}, {1, 0, 0}), MakePortal(2, {0, 9, 0}, {1, 0, 0}),
                                              MakePortal(4, {0, 18, 0}, {1, 0, 0}))));
    auto made = std::make_unique<Room>(withGap, 1, world.lock);
    Room& room = *made;
    gaps.SetRoom(std::move(made));
    made = std::make_unique<Room>(gaps.AddTemplate("B", TemplateB()), 2, world.lock);
    Room& target = *made;
    gaps.SetRoom(std::move(made));

    EXPECT_EQ(room.MaxPortalId(), 4);
    EXPECT_EQ(room.GetPortal(3), nullptr);
    for (const std::int32_t id : {0, -1, 3, 5, 1000}) {
        EXPECT_FALSE(room.LinkPortal(id, &target, 2, 1)) << id;
    }
    // Set beforehand so the check further down can show that LinkPortal clears it.
    room.GetPortal(2)->clipping = true;
    ASSERT_TRUE(room.LinkPortal(2, &target, 2, 1));
    // This reference is kept across the second LinkPortal call and then reads the new state, which
    // works because the link object is changed and not replaced.
    const PortalLink& link = *room.GetPortal(2);
    EXPECT_EQ(link.partner, target.GetPortal(1));
    EXPECT_EQ(link.targetRoom, 2);
    EXPECT_EQ(link.targetPortal, 1);
    EXPECT_FALSE(link.clipping);
    EXPECT_EQ(link.portal, withGap.FindPortal(2));
    // The partner is not changed.
    EXPECT_EQ(target.GetPortal(1)->partner, nullptr);
    // A target portal the room lacks leaves no partner.
    ASSERT_TRUE(room.LinkPortal(2, &target, 2, 3));
    // The call still succeeded: its result depends on the room's own portal id, not on whether a
    // partner was found.
    EXPECT_EQ(link.partner, nullptr);
}

TEST_F(PortalLinkingTest, ALinkThatGoesIsForgottenOnlyByAPartnerThatPointsBack)
{
    const auto a = TemplateA();
    const auto b = TemplateB();
    const auto c = TemplateC();
    auto roomA = std::make_unique<Room>(*a, 1, world.lock);
    auto roomB = std::make_unique<Room>(*b, 2, world.lock);
    auto roomC = std::make_unique<Room>(*c, 3, world.lock);
    // A.1 -> B.1 -> C.1 -> B.1: B.1 does not point back to A.1.
    roomA->LinkPortal(1, roomB.get(), 2, 1);
    roomB->LinkPortal(1, roomC.get(), 3, 1);
    roomC->LinkPortal(1, roomB.get(), 2, 1);

    roomA.reset();
    // A.1 pointed to B.1, but B.1's partner is C.1. Clearing B.1 just because A.1 named it would
    // cut a link that is still good.
    EXPECT_EQ(roomB->GetPortal(1)->partner, roomC->GetPortal(1));
    roomC.reset();
    // Here the two did point at each other, so the end of C.1 has to reset B.1; otherwise it would
    // keep a pointer to a freed link.
    EXPECT_EQ(roomB->GetPortal(1)->partner, nullptr);
}

TEST_F(PortalLinkingTest, ALevelWithOneWayLinksComesDownCleanly)
{
    // B.1 leads to A.1, which leads on to C.1: whichever room goes first, no link is left
    // pointing to one that went (the sanitizer build checks the reads).
    world.doorFiles = {{"Gate.kof", 3}};
    Build("[Room1]\nRoom1=3\nPortal1=1\nDoor1=Gate.kof\n[Room2]\nRoom1=1\nPortal1=1\n[Room3]\nRoom1=1\nPortal1=1\n"
          "Door1=Gate.kof\n");
    // A and C point at each other while B only points at A, so following A's partner does not lead
    // back to B when A goes.
    EXPECT_EQ(Link(2, 1).partner, &Link(1, 1));
    EXPECT_EQ(Link(1, 1).partner, &Link(3, 1));
    // Destroying the level here puts the teardown inside the test, while the world it refers to
    // still exists.
    level.reset();
}

// ---- The door rule ----

class DoorRuleTest : public LinkedRoomsTest {
protected:
    void SetUp() override
    {
        // Build has to come first, as it makes the level and the links. The door is then set on
        // the link directly, with no relinking after it, which would drop a door that only one
        // side has.
        Build();
        door = &static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
        Link(1, 1).door = door;
    }

    FakeDoor* door = nullptr;
};

// The portal's centre is (10, 0, 2); the door's Range 5.
constexpr Vertex3 InRange{8, 0, 2};
constexpr Vertex3 OutOfRange{0, 0, 2};
const Ray lookingAtPortal({8, 0, 2}, {1, 0, 0});
const Ray lookingAway({8, 0, 2}, {-1, 0, 0});

TEST_F(DoorRuleTest, DecisionTable)
{
    using Calls = std::vector<std::string>;
    // The defaults describe a non-player object in range of an unlocked door without trigger bits,
    // which opens; a row names only what departs from that.
    struct Case {
        const char* name;
        bool withObject = true;
        Vertex3 position = InRange;
        bool player = false;
        std::int32_t trigger = 0;
        bool flip = false;
        // 31 is a troop and 29 is not, which matters for how the two keys below count.
        std::int32_t type = 29;
        std::int32_t key = 0;
        std::int32_t troopKey = 0;
        bool locked = false;
        bool gameMode = true;
        Ray eye = lookingAtPortal;
        // With 2 the two calls swap: the door closes on approach and opens when nobody is there.
        std::int32_t moveType = 1;
        // Added to the door's Range: (4, 0, 2) is 6 from the centre, not less than 5 + 1, so the
        // door closes; (4.1, 0, 2) is 5.9 away and it opens. The limit itself is out of reach.
        float width = 0.0f;
        Calls calls;
    };
    // Expected calls are compared in order. LockedTouch comes before Close and appears only for
    // the player who is within reach but refused; other objects get just Close. For a troop, bit
    // 0x08 compares its target id with the door's key 9, while 0x40 compares its own key; 0x40
    // does not hold back an object that is no troop.
    const Case cases[] = {
        {.name = "nobody closes", .withObject = false, .calls = {"Close"}},
        {.name = "nobody opens a door that closes when approached",
         .withObject = false,
         .moveType = 2,
         .calls = {"Open"}},
        {.name = "an object in range opens", .calls = {"Open"}},
        {.name = "in range closes a door that closes when approached", .moveType = 2, .calls = {"Close"}},
        {.name = "out of range closes", .position = OutOfRange, .calls = {"Close"}},
        {.name = "just out of reach", .position = {4, 0, 2}, .width = 1.0f, .calls = {"Close"}},
        {.name = "width brings it into reach", .position = {4.1f, 0, 2}, .width = 1.0f, .calls = {"Open"}},
        {.name = "0x20: not for others", .trigger = 0x20, .calls = {"Close"}},
        {.name = "0x20: the player may", .player = true, .trigger = 0x20, .calls = {"Open"}},
        {.name = "0x10: not the player", .player = true, .trigger = 0x10, .calls = {"LockedTouch", "Close"}},
        {.name = "0x02: not through a flipped link", .trigger = 0x02, .flip = true, .calls = {"Close"}},
        {.name = "0x02: through an unflipped one", .trigger = 0x02, .calls = {"Open"}},
        {.name = "0x04: not through an unflipped link", .trigger = 0x04, .calls = {"Close"}},
        {.name = "0x08: the wrong key", .trigger = 0x08, .key = 4, .calls = {"Close"}},
        {.name = "0x08: the right key", .trigger = 0x08, .key = 9, .calls = {"Open"}},
        {.name = "0x08: a troop's target id is its key",
         .trigger = 0x08,
         .type = 31,
         .key = 9,
         .troopKey = 4,
         .calls = {"Open"}},
        {.name = "0x40: a troop with the wrong key",
         .trigger = 0x40,
         .type = 31,
         .key = 9,
         .troopKey = 4,
         .calls = {"Close"}},
        {.name = "0x40: a troop's own key, whatever its target id",
         .trigger = 0x40,
         .type = 31,
         .key = 4,
         .troopKey = 9,
         .calls = {"Open"}},
        {.name = "0x40: not a troop", .trigger = 0x40, .troopKey = 4, .calls = {"Open"}},
        {.name = "locked: the player touches it", .player = true, .locked = true, .calls = {"LockedTouch", "Close"}},
        {.name = "locked: others just stay out", .locked = true, .calls = {"Close"}},
        {.name = "locked, out of reach: no touch",
         .position = OutOfRange,
         .player = true,
         .locked = true,
         .calls = {"Close"}},
        {.name = "outside game mode the player must look at it",
         .player = true,
         .gameMode = false,
         .eye = lookingAway,
         .calls = {"LockedTouch", "Close"}},
        {.name = "outside game mode, looking at it", .player = true, .gameMode = false, .calls = {"Open"}},
        {.name = "outside game mode others need not look", .gameMode = false, .eye = lookingAway, .calls = {"Open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObject object(c.type, 1, c.position);
        object.key = c.key;
        object.troopKey = c.troopKey;
        object.width = c.width;
        object.eye = c.eye;
        // The player is recognised as the object world.player points to. It is set anew for each
        // row because the object lives for one pass only.
        world.player = c.player ? &object : nullptr;
        world.app.prefs.misc.gameMode = c.gameMode;
        door->trigger = c.trigger;
        // The same for each row, so 9 is the right key and 4 a wrong one.
        door->key = 9;
        door->locked = c.locked;
        door->moveType = c.moveType;
        // The door is shared by the rows; without this, calls from earlier rows would count.
        door->calls.clear();
        Link(1, 1).flip = c.flip;

        // True does not mean that the door opened: rows ending in Close return it as well.
        EXPECT_TRUE(Link(1, 1).DoorCheck(world, c.withObject ? &object : nullptr, 100));
        EXPECT_EQ(door->calls, c.calls);
    }
}

TEST_F(DoorRuleTest, WithoutADoorNothingHappens)
{
    FakeObject object(29, 1, {8, 0, 2});
    // SetUp gave a door to Link(1, 1) only, so this link has none and the result is false.
    EXPECT_FALSE(Link(2, 2).DoorCheck(world, &object, 0));
}

} // namespace
