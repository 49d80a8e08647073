// The check that every troop stands in its room, over the demo's hall, corridor and office, with
// the places a player's report found troops at as its cases.
#include "tests/support/FakeWorld.h"

#include "tools/DemoRooms.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomCheck.h"
#include "world/RoomTemplate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float FloorCos = 0.866025f;
// These numbers follow the order in which BuildDemoRooms returns the rooms; a change of that order
// breaks every case below.
constexpr std::int32_t Hall = 1;
constexpr std::int32_t Corridor = 2;
constexpr std::int32_t Office = 3;

class RoomCheckTest : public ::testing::Test {
protected:
    RoomCheckTest() : level_(world_, 3)
    {
        std::int32_t index = 0;
        for (DemoRoom& demo : BuildDemoRooms()) {
            // The regions are built while demo still owns the room, since the next line moves it
            // into the level.
            demo.room->BuildFloorRegions(FloorCos);
            RoomTemplate& shared = level_.AddTemplate(demo.fileName, std::move(demo.room));
            // The index is raised before use, so the first room is number 1, not 0.
            auto room = std::make_unique<Room>(shared, ++index, world_.GetWorldLock());
            room->name = demo.fileName;
            level_.SetRoom(std::move(room));
        }
        world_.currentLevel = &level_;
    }

    // level_ is constructed with world_, so world_ has to be declared first; it is then also
    // destroyed last.
    FakeWorld world_;
    Level level_;
};

TEST_F(RoomCheckTest, ATroopStandsInItsRoomOverItsFloorOrInItsDoorway)
{
    struct Case {
        const char* what;
        std::int32_t room;
        Vertex3 at;
        bool inside;
    };
    // Near an opening two rooms may both accept a troop: around x = 80 the corridor accepts x =
    // 79.9 and the office x = 79.4. The tolerance is small, though: the hall takes x = 40.3 in its
    // doorway but refuses x = 45.
    for (const Case& c : {
             Case{"Bravo's start", Hall, {28, 8, 0}, true},
             Case{"beside the pillar", Hall, {9, 22, 0}, true},
             Case{"beyond the hall's south wall", Hall, {19.65f, -9.79f, 0}, false},
             Case{"an arrival outside every room", Hall, {54.1f, -11.2f, 0}, false},
             Case{"the hall's doorway, not yet crossed", Hall, {40.3f, 15, 0}, true},
             Case{"in the corridor, still in the hall's list", Hall, {45, 15, 0}, false},
             Case{"the corridor", Corridor, {60, 15, 0}, true},
             Case{"beyond the corridor's wall", Corridor, {65.1f, 20.8f, 0}, false},
             Case{"in the office's doorway", Corridor, {79.9f, 15.3f, 0}, true},
             Case{"off the map", Corridor, {-18.7f, 45.9f, 0}, false},
             Case{"Bravo's one long step", Corridor, {241, 16, 0}, false},
             Case{"a guard in the doorway, on the corridor's side", Office, {79.4f, 14.7f, 0}, true},
             Case{"the office", Office, {90, 8, 0}, true},
             Case{"the corridor, in the office's list", Office, {70, 15, 0}, false},
         }) {
        EXPECT_EQ(StandsInRoom(*level_.GetRoom(c.room), c.at), c.inside) << c.what;
    }
}

TEST_F(RoomCheckTest, TheBreachesNameEachTroopOutsideItsRoom)
{
    FakeObject inHall(WorldObject::TroopType, Hall, {20, 15, 0});
    FakeObject pushedOut(WorldObject::TroopType, Corridor, {65.1f, 20.8f, 0});
    // There is no room 7. The position itself lies inside the office, so the room number alone
    // makes this a breach.
    FakeObject noRoom(WorldObject::TroopType, 7, {90, 8, 0});
    inHall.objectId = 4;
    pushedOut.objectId = 5;
    noRoom.objectId = 6;
    const std::vector<RoomBreach> breaches = FindRoomBreaches(level_, {&inHall, &pushedOut, &noRoom}, 1000);
    // The troop in the hall is left out, and the others keep the order in which they were passed.
    ASSERT_EQ(breaches.size(), 2u);
    EXPECT_EQ(breaches[0].objectId, 5);
    EXPECT_EQ(breaches[0].room, Corridor);
    EXPECT_EQ(DescribeBreach(breaches[0], 1000),
              "kiv: troop 5 stands outside its room 2 (Corridor.kiv) at (65.1, 20.8, 0), game time 1000 ms");
    EXPECT_EQ(breaches[1].objectId, 6);
    // With no room to ask, the name stays empty.
    EXPECT_EQ(breaches[1].roomName, "");
}

} // namespace
