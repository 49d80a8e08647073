/*
 * Takes doors from description text to behaviour in a level: reading keys and state names,
 * opening, closing and refusing, locked touches, sounds, level actions and placement on a portal.
 * The fixture stores a description as a file, loads it through the world and hangs the door in the
 * two links of one portal. Time moves when a test calls At, which sets both clocks and then runs
 * the due events. Opening and closing end through such events, so a test has to step the clock 300
 * or 400 ms on before it sees the next state.
 */
#include "LevelKindsSupport.h"

#include "objects/Door.h"
#include "objects/DoorDesc.h"
#include "objects/DoorStateEvent.h"
#include "world/Portal.h"
#include "world/PortalLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Opening lasts 300 ms, closing 400 ms; the opening plays a sound.
std::string DoorText(const std::string& info)
{
    // The info text lands inside [Info] and may open a further section at its end, since [Stats]
    // starts on a fresh line. At 100 ms a frame, opening covers frames 0 to 2, so 300 ms, and
    // closing frames 2 to 5, so 400 ms.
    return "[Info]\nType=DOOR\n" + info +
        "\n[Stats]\nNumRooms=1\nNumAnims=4\n[Room1]\nRoom=Slab.kiv\n"
        "[1]\nRoom=1\nLastFrame=0\nType=closed\n"
        "[2]\nRoom=1\nLastFrame=2\nLoop=0\nType=opening\nSound=open.wav\n"
        "[3]\nRoom=1\nFirstFrame=2\nLastFrame=2\nType=open\n"
        "[4]\nRoom=1\nFirstFrame=2\nLastFrame=5\nLoop=0\nType=closing\n";
}

// Doors placed here belong to the level, so the references handed out hold until RemoveDoor or the
// end of the test.
class DoorTest : public LevelKindsTest {
protected:
    // Two different texts in one test need two names, because a name already loaded keeps its
    // first description. The check is an EXPECT since ASSERT cannot be used in a function that
    // returns a value.
    const DoorDesc& Desc(const std::string& info, const std::string& name = "Door.kof")
    {
        world().files.Add(name, DoorText(info));
        auto* desc = dynamic_cast<DoorDesc*>(world().LoadObjectFile(name));
        EXPECT_NE(desc, nullptr);
        return *desc;
    }
    // A closed door of the level standing in the portal between rooms A and B.
    Door& Place(const std::string& info)
    {
        // Each its own file: the cache keeps one description per name.
        const std::string name = "Door" + std::to_string(++placed_) + ".kof";
        // The cast holds because the object handed to the level was made as a Door.
        auto& door = static_cast<Door&>(
            fixture.level->AddDoor(std::make_unique<Door>(world(), Desc(info, name), WorldDoor::StateClosed, 3)));
        // Link and door must know each other: the link leads from the room to the door, and the
        // sides tell the door where its sounds play. A later Place overwrites link->door, so the
        // links hold the door placed last.
        for (const auto room : {WorldFixture::PortalRoomA, WorldFixture::PortalRoomB}) {
            PortalLink* link = fixture.RoomAt(room).GetPortal(1);
            link->door = &door;
            door.AddSide(link);
        }
        // Target id 0 means no target, and such a door stays off the list SendToTargets goes
        // through.
        if (door.targetId != 0)
            fixture.level->AddTarget(&door);
        return door;
    }
    void At(std::int32_t timeMs)
    {
        // Both clocks change before the events run, so an event that reads either one sees the new
        // time.
        fixture.now = timeMs;
        world().gameTime = timeMs;
        fixture.RunDueEvents();
    }
    // Opened at timeMs and left to finish opening.
    void OpenFully(Door& door, std::int32_t timeMs)
    {
        At(timeMs);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(door.Open(world(), timeMs));
        At(timeMs + 300);
        ASSERT_EQ(door.GetState(), WorldDoor::StateOpen);
    }

private:
    int placed_ = 0;
};

// 1 is open, 2 closed, 3 opening, 4 closing and 0 no state. The near misses mark the borders:
// "opens" is still open but "opened" means opening, and "closi" is enough for closing while "clos"
// is too short for either.
TEST(DoorDescTest, StateNamesInEitherCase)
{
    const struct {
        const char* text;
        std::int32_t state;
    } cases[] = {
        {"open", 1},    {"OPEN", 1},   {"o", 1},     {"opens", 1},   {"opened", 3},
        {"Opening", 3}, {"closed", 2}, {"close", 2}, {"CLOSING", 4}, {"closi", 4},
        {"clos", 0},    {"clasp", 0},  {"shut", 0},  {"", 0},        {"1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DoorDesc::StateFromName(c.text), c.state);
    }
}

// The first description leaves the keys out and shows the defaults; the second gives them other
// values, so an ignored key would be noticed.
TEST_F(DoorTest, DescriptionKeysAndDefaults)
{
    const DoorDesc& plain = Desc("", "Plain.kof");
    EXPECT_FLOAT_EQ(plain.range, 5.0f);
    EXPECT_EQ(plain.restMs, 500);
    EXPECT_EQ(plain.doorType, 1);
    EXPECT_FALSE(plain.locked);
    EXPECT_EQ(plain.moveType, 1);
    EXPECT_EQ(plain.triggerOn, 1);
    EXPECT_EQ(plain.objectCollision, 2);
    EXPECT_EQ(plain.projectileCollision, 2);
    EXPECT_NE(plain.lockedSound, nullptr);
    EXPECT_EQ(plain.TypeId(), 50);
    // The state names index the animations.
    EXPECT_EQ(plain.GetAnimLength(WorldDoor::StateOpening), 300);
    EXPECT_EQ(plain.GetAnimLength(WorldDoor::StateClosing), 400);

    const DoorDesc& full = Desc("Range=9\nDoorType=3\nLocked=1\nTriggerType=72\nMoveType=2\nKeyID=5\nTargetID=8\n"
                                "TriggerOn=4\nActionID=2\nLockedMsg=Shut tight\n[Physics]\nObjects=0\nProjectiles=1",
                                "Full.kof");
    EXPECT_FLOAT_EQ(full.range, 9.0f);
    EXPECT_EQ(full.doorType, 3);
    EXPECT_TRUE(full.locked);
    EXPECT_EQ(full.triggerType, 72);
    EXPECT_EQ(full.moveType, 2);
    EXPECT_EQ(full.keyId, 5);
    EXPECT_EQ(full.targetId, 8);
    EXPECT_EQ(full.triggerOn, 4);
    EXPECT_EQ(full.actionId, 2);
    EXPECT_EQ(full.lockedMessage, "Shut tight");
    EXPECT_EQ(full.objectCollision, 0);
    EXPECT_EQ(full.projectileCollision, 1);
}

// Seconds times 1000 are cut, not rounded: 2.0019 makes 2001.9 and so 2001. Negative rests stay
// negative, NaN gives 0, and values too large for 32 bits stop at the nearer limit.
TEST_F(DoorTest, RestSecondsBecomeMillisecondsHeldInRange)
{
    const struct {
        const char* rest;
        std::int32_t ms;
    } cases[] = {
        {"0.5", 500},
        {"2.0019", 2001},
        {"-3", -3000},
        {"NaN", 0},
        {"1e30", std::numeric_limits<std::int32_t>::max()},
        {"-1e30", std::numeric_limits<std::int32_t>::min()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        // The counter gives each case its own file; a repeated name would bring back the first
        // case's description.
        EXPECT_EQ(Desc(std::string("Rest=") + c.rest, "Rest" + std::to_string(n++) + ".kof").restMs, c.ms);
    }
}

TEST_F(DoorTest, OpensClosedOnlyAndStaysOpenRestPlus550AfterTheLastRequest)
{
    Door& door = Place("Rest=0.5");
    At(1000);
    EXPECT_FALSE(door.Close(world(), 1000));
    ASSERT_TRUE(door.Open(world(), 1000));
    EXPECT_EQ(door.GetState(), WorldDoor::StateOpening);
    // Refused, yet it restarts the wait of 500 + 550 = 1050 ms. Counted from 1000 the door could
    // close at 2051; now it holds through 2150 and gives way at 2151.
    EXPECT_FALSE(door.Open(world(), 1100));
    At(1299);
    EXPECT_EQ(door.GetState(), WorldDoor::StateOpening);
    At(1300);
    EXPECT_EQ(door.GetState(), WorldDoor::StateOpen);

    // The refused request at 1100 counts as the last one.
    EXPECT_FALSE(door.Close(world(), 1100 + 1050));
    EXPECT_TRUE(door.Close(world(), 1100 + 1051));
    EXPECT_EQ(door.GetState(), WorldDoor::StateClosing);
    // The closing counts from the accepted request, so it ends at 2151 + 400 = 2551.
    EXPECT_EQ(door.StateStart(), 2151);
    At(2151 + 400);
    EXPECT_EQ(door.GetState(), WorldDoor::StateClosed);
}

TEST_F(DoorTest, RestOfAnHourNeverOverflowsTheCloseTest)
{
    // This rest is held at 2147483647 ms. Adding 550 and the request time in 32 bits would wrap to
    // a negative number and let the door close, so the comparison must not wrap.
    Door& door = Place("Rest=1e30");
    OpenFully(door, 1000);
    EXPECT_FALSE(door.Close(world(), std::numeric_limits<std::int32_t>::max()));
}

TEST_F(DoorTest, LockedTouchesReactAtOnceThenOncePer15Seconds)
{
    Door& door = Place("Locked=1\nLockedMsg=Locked tight");
    FixtureWalker& player = fixture.AddWalker(WorldFixture::PortalRoomA, {8, 0, 0});
    world().TakeOverPlayer(player);
    std::vector<std::int32_t> reactions;
    // The first touch reacts at once, the next after exactly 15000 ms: 1000, 16000, 31000. Touches
    // in between do not restart the wait, or a door touched every second would fall silent for
    // good.
    for (std::int32_t t = 1000; t <= 32000; t += 1000) {
        // Sounds are cleared and messages taken out per touch, so whatever is found belongs to
        // time t.
        world().sounds.clear();
        door.OnLockedTouch(world(), player, t);
        const std::vector<std::string> shown = Messages();
        if (!shown.empty()) {
            EXPECT_EQ(shown, std::vector<std::string>{"Locked tight"});
            ASSERT_EQ(world().PlayedWith(2).size(), 1u) << t;
            reactions.push_back(t);
        } else {
            EXPECT_TRUE(world().sounds.empty()) << t;
        }
    }
    EXPECT_EQ(reactions, (std::vector<std::int32_t>{1000, 16000, 31000}));
}

TEST_F(DoorTest, LockedMessagesOfOneCharacterNeverShowAndNoPlayerHearsNothing)
{
    const struct {
        const char* message;
        bool shown;
    } cases[] = {{"", false}, {"X", false}, {"No", true}};
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::PortalRoomA, {8, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new door has no earlier touch, so the 15 second wait cannot be what hides a message.
        Door& door = Place(std::string("LockedMsg=") + c.message);
        world().sounds.clear();
        door.OnLockedTouch(world(), walker, 1000);
        EXPECT_EQ(Messages().size(), c.shown ? 1u : 0u);
        // Without a player troop the locked sound stays silent.
        EXPECT_TRUE(world().sounds.empty());
    }
}

TEST_F(DoorTest, StateSoundsPlayAtTheSidesInThePlayersRoomOnly)
{
    Door& door = Place("");
    // No player: the state changes and nothing plays.
    door.SetState(world(), WorldDoor::StateOpening);
    EXPECT_EQ(door.GetState(), WorldDoor::StateOpening);
    EXPECT_TRUE(world().sounds.empty());

    FixtureWalker& player = fixture.AddWalker(WorldFixture::PortalRoomB, {0, 0, 0});
    world().TakeOverPlayer(player);
    // The door is already opening, but setting the same state again still plays the sound. Of its
    // two sides only the one in room B counts, hence a single call.
    door.SetState(world(), WorldDoor::StateOpening);
    const std::vector<SoundCall> played = world().PlayedWith(AnimRecord::DirectionalFlag);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].point, fixture.RoomAt(WorldFixture::PortalRoomB).GetPortal(1)->Centre());
    EXPECT_FLOAT_EQ(played[0].range, 70.0f);
}

// Codes against the states: what the door does, the action runs and the values they carry.
TEST_F(DoorTest, LevelActionCodesAgainstStates)
{
    SetActionDebug(true);
    const struct {
        const char* name;
        // The occasion that runs the action: 1 opening, 2 closing, 3 locking, 4 unlocking.
        std::int32_t triggerOn;
        std::int32_t startState; // 1 open (left to rest), 2 closed, 3 opening
        bool startLocked;
        // 1 locks, 2 unlocks, 3 toggles the lock, 4 opens, 5 closes, 6 toggles between open and
        // closed.
        std::int32_t code;
        std::int32_t endState;
        bool endLocked;
        // The value carried by each action run, in order. A refused close within the rest still
        // runs the action, with the event's 42.
        std::vector<std::int32_t> runs;
        std::vector<std::string> messages;
    } cases[] = {
        {"lock runs on locking", 3, 2, false, 1, 2, true, {0}, {"Door 8 is locked"}},
        {"lock without its occasion", 1, 2, false, 1, 2, true, {}, {"Door 8 is locked"}},
        {"unlock runs on unlocking", 4, 2, true, 2, 2, false, {0}, {"Door 8 is unlocked"}},
        {"toggle while unlocked, on locking", 3, 2, false, 3, 2, true, {0}, {"Door 8 is locked"}},
        {"toggle while locked, on locking", 3, 2, true, 3, 2, false, {}, {"Door 8 is unlocked"}},
        {"toggle while locked, on unlocking", 4, 2, true, 3, 2, false, {0}, {"Door 8 is unlocked"}},
        // Once inside Open with value 0, once with the code's value.
        {"open closed, on opening", 1, 2, false, 4, 3, false, {0, 42}, {"Door 8 is opened"}},
        {"open a locked door", 2, 2, true, 4, 3, true, {}, {"Door 8 is opened"}},
        {"open an opening door", 1, 3, false, 4, 3, false, {}, {}},
        {"close an opening door", 2, 3, false, 5, 3, false, {}, {}},
        {"close within the rest", 2, 1, false, 5, 1, false, {42}, {"Door 8 is closed"}},
        {"toggle open within the rest, on closing", 2, 1, false, 6, 1, false, {42}, {}},
        {"toggle open within the rest, on opening", 1, 1, false, 6, 1, false, {}, {}},
        {"toggle closed, on opening", 1, 2, false, 6, 3, false, {0, 42}, {}},
        {"unknown code", 1, 2, false, 7, 2, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Door& door = Place("TargetID=8\nActionID=1\nRest=0.5\nTriggerOn=" + std::to_string(c.triggerOn));
        // Later than anything the previous case did, so the clock never runs backwards.
        const std::int32_t start = fixture.now + 1000;
        if (c.startState != WorldDoor::StateClosed) {
            At(start);
            // An opening case stops here. An open one waits 300 ms more, which is well inside the
            // 1050 ms hold, so its close request is refused.
            door.Open(world(), start);
            if (c.startState == WorldDoor::StateOpen)
                At(start + 300);
        }
        // Set on the field after the opening, so it causes no action run and no message itself.
        door.locked = c.startLocked;
        // Throws away what the setup caused: with TriggerOn=1 the opening above has already run
        // the action.
        ActionRuns();
        Messages();
        EXPECT_TRUE(door.OnEvent(world().app, fixture.now, c.code, 42));
        EXPECT_EQ(door.GetState(), c.endState);
        EXPECT_EQ(door.Locked(), c.endLocked);
        EXPECT_EQ(ActionRuns(), c.runs);
        EXPECT_EQ(Messages(), c.messages);
        // Lets an opening started by this case finish before the next door is placed.
        At(fixture.now + 1000);
    }
}

TEST_F(DoorTest, DebugTextsNeedActionDebug)
{
    Door& door = Place("TargetID=8");
    door.OnEvent(world().app, 0, 1, 0);
    EXPECT_TRUE(Messages().empty());
    // The lock takes hold all the same; only the text depends on the debug setting.
    EXPECT_TRUE(door.Locked());
}

TEST_F(DoorTest, DoorIdsCountFromOneAndAGoneDoorIsNotReachedAgain)
{
    Door& first = Place("TargetID=8");
    Door& second = Place("TargetID=8");
    EXPECT_EQ(first.doorId, 1);
    EXPECT_EQ(second.doorId, 2);
    EXPECT_EQ(fixture.level->FindDoor(2), &second);

    At(1000);
    // Leaves a state change for door 2 waiting at 1300, so the door is removed while an event
    // still names it.
    ASSERT_TRUE(second.Open(world(), 1000));
    ASSERT_TRUE(fixture.level->RemoveDoor(2));
    EXPECT_EQ(fixture.level->FindDoor(2), nullptr);
    EXPECT_FALSE(fixture.level->RemoveDoor(2));
    // No link still holds it, and the target list reaches the live door only.
    EXPECT_EQ(fixture.RoomAt(WorldFixture::PortalRoomA).GetPortal(1)->door, nullptr);
    // Code 1 locks the doors with target id 8, of which first is the one left.
    EXPECT_EQ(fixture.level->SendToTargets(1000, 8, 1, 0), true);
    EXPECT_TRUE(first.Locked());

    // Its pending state change finds nothing; a new door does not take the old id.
    Door& third = Place("");
    EXPECT_EQ(third.doorId, 3);
    At(1300);
    EXPECT_EQ(third.GetState(), WorldDoor::StateClosed);

    DoorStateEvent stray(world(), 99, 1);
    stray.Execute();
    world().currentLevel = nullptr;
    // Door 1 still exists, so only the lack of a current level keeps this event from opening it.
    DoorStateEvent noLevel(world(), 1, 1);
    noLevel.Execute();
    EXPECT_EQ(first.GetState(), WorldDoor::StateClosed);
}

TEST_F(DoorTest, TransformStandsTheFirstAnchorOnThePortalFrame)
{
    std::vector<std::unique_ptr<KivAnchor>> anchors;
    anchors.push_back(AnchorAt(1, {{1, 0, 0}, {3, 0, 0}, {2, 0, 3}}));
    // Copied now, because the anchors are moved into the file bytes next.
    const Matrix34 anchorFrame = anchors.front()->frame;
    world().files.Add("Anchored.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(4))), std::move(anchors)));
    world().files.Add("Anchored.kof",
                      "[Info]\nType=DOOR\n[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\n"
                      "Room=Anchored.kiv\n[1]\nRoom=1\nType=closed\n");
    const auto& anchored = dynamic_cast<const DoorDesc&>(*world().LoadObjectFile("Anchored.kof"));
    // Stands outside the level: GetTransform is given the portal directly and needs no links.
    const Door door(world(), anchored, WorldDoor::StateClosed, 3);
    const Portal& portal = *fixture.RoomAt(WorldFixture::PortalRoomA).GetPortal(1)->portal;

    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        const Matrix34 transform = door.GetTransform(portal, flipped);
        const Matrix34 placed = transform.Multiply(anchorFrame);
        // The anchor's origin lands on the portal's centre, its z axis along the portal's normal
        // (against it on the flipped side), its x axis along the portal's x either way.
        const Vertex3 origin{placed.m[3], placed.m[7], placed.m[11]};
        // The limit is on the squared distance, so the origins may lie about 0.00003 apart.
        EXPECT_NEAR((origin - Vertex3{portal.frame.m[3], portal.frame.m[7], portal.frame.m[11]}).LengthSquared(), 0.0f,
                    1e-9f);
        const float facing = placed.GetZAxis().Dot(portal.frame.GetZAxis());
        EXPECT_NEAR(facing, flipped ? -1.0f : 1.0f, 1e-5f);
        const auto xAxis = [](const Matrix34& m) { return Vertex3{m.m[0], m.m[4], m.m[8]}; };
        EXPECT_NEAR(xAxis(placed).Dot(xAxis(portal.frame)), 1.0f, 1e-5f);
    }

    // A model without anchors stands in the room's own frame.
    const Door plain(world(), Desc(""), WorldDoor::StateClosed, 3);
    // Flipping changes nothing here, since there is no anchor to turn.
    EXPECT_EQ(plain.GetTransform(portal, true), Matrix34());
}

} // namespace
