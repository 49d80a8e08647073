// The placement file makes pickups, triggers and vehicles from their object files; doors come from
// the level description only; a placed troop sounds its room.
#include "LevelKindsSupport.h"

#include "objects/AddObjectEvent.h"
#include "objects/ControlObject.h"
#include "objects/Door.h"
#include "objects/PlacedObjects.h"
#include "objects/ProximityObj.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every file added here carries TargetID=3, so a test can tell a target id given by the placement
// from the one the file falls back on.
class PlacedKindsTest : public LevelKindsTest {
protected:
    PlacedKindsTest()
    {
        // The text ends inside the [1] section, so a Type= line appended to it belongs to the
        // first animation and not to [Info]. That is how the pickup, the plate and the door get
        // their animation types; the car needs none.
        const std::string model = "\n[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\nRoom=Slab.kiv\n[1]\nRoom=1\n";
        world().files.Add("pickup.kof", "[Info]\nType=PICKUP\nTargetID=3" + model + "Type=1\n");
        world().files.Add("plate.kof", "[Info]\nType=PROXIMITY\nTargetID=3" + model + "Type=released\n");
        world().files.Add("car.kof", "[Info]\nType=CONTROLOBJ\nTargetID=3" + model);
        world().files.Add("door.kof", "[Info]\nType=DOOR\nTargetID=3" + model + "Type=closed\n");
    }
};

// Grunt.kof is not added by the constructor above. It runs through the same placement path to show
// that a troop arrives at its place like the other kinds.
TEST_F(PlacedKindsTest, EachKindIsMadeWhereItIsPlacedWithItsTargetId)
{
    const struct {
        const char* file;
        std::int32_t typeId; // 0: nothing placed
    } cases[] = {{"pickup.kof", 66}, {"plate.kof", 67}, {"car.kof", 72}, {"door.kof", 0}, {"Grunt.kof", 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Target 0 means the placement names none and the file's 3 must stand; 12 must win over
        // the file's value.
        for (const std::int32_t targetId : {0, 12}) {
            Mover placement;
            placement.room = WorldFixture::FlatRoom;
            placement.SetTranslation({4, 5, 0});
            const std::unique_ptr<AddObjectEvent> arrival = CreateObject(world(), c.file, placement, nullptr, targetId);
            // A door file read through the placement path yields no arrival at all, rather than an
            // object of another type.
            if (c.typeId == 0) {
                EXPECT_EQ(arrival, nullptr);
                continue;
            }
            ASSERT_NE(arrival, nullptr);
            const ActiveObject& object = *arrival->Object();
            EXPECT_EQ(object.TypeId(), c.typeId);
            EXPECT_EQ(object.mover.Translation(), Vertex3(4, 5, 0));
            if (c.typeId != 31) {
                EXPECT_EQ(object.targetId, targetId != 0 ? targetId : 3);
            }
            // The plate's trigger point has to follow the placement, since nothing in plate.kof
            // gives one.
            if (const auto* plate = dynamic_cast<const ProximityObj*>(&object)) {
                EXPECT_EQ(plate->GetTriggerPoint(), Vertex3(4, 5, 0));
            }
        }
    }
}

// A troop placed in a room with an ambient sound starts it when it arrives, looping at the room's
// point within its range, as the player's troop does; no other kind sounds the room.
TEST_F(PlacedKindsTest, APlacedTroopStartsItsRoomsAmbientSoundOnArrival)
{
    // Only the address of this char matters: it serves as a recognisable Sound pointer which the
    // test compares and never reads through.
    char hum = 0;
    Room& room = *world().GetRoom(WorldFixture::FlatRoom);
    room.ambient = {"wav\\hum.wav", reinterpret_cast<Sound*>(&hum), {1, 2, 3}, 40.0f};
    for (const char* file : {"pickup.kof", "plate.kof", "car.kof", "Grunt.kof"}) {
        SCOPED_TRACE(file);
        // Cleared for each file, so a sound left by one kind cannot be counted for the next.
        world().sounds.clear();
        Mover placement;
        placement.room = WorldFixture::FlatRoom;
        placement.SetTranslation({4, 5, 0});
        const std::unique_ptr<AddObjectEvent> arrival = CreateObject(world(), file, placement, nullptr, 0);
        ASSERT_NE(arrival, nullptr);
        // Creating the object must stay silent. The room's sound belongs to executing the arrival,
        // when the object really enters the world.
        EXPECT_TRUE(world().PlayedWith(Room::Ambient::PlayFlags).empty()) << "before the arrival";
        arrival->Execute();
        const std::vector<SoundCall> played = world().PlayedWith(Room::Ambient::PlayFlags);
        if (std::string(file) != "Grunt.kof") {
            EXPECT_TRUE(played.empty());
            continue;
        }
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].sound, reinterpret_cast<Sound*>(&hum));
        EXPECT_EQ(played[0].point, Vertex3(1, 2, 3));
        EXPECT_EQ(played[0].range, 40.0f);
    }
    // A room without an ambient sound stays quiet.
    room.ambient = {};
    world().sounds.clear();
    Mover placement;
    placement.room = WorldFixture::FlatRoom;
    const std::unique_ptr<AddObjectEvent> arrival = CreateObject(world(), "Grunt.kof", placement, nullptr, 0);
    ASSERT_NE(arrival, nullptr);
    arrival->Execute();
    EXPECT_TRUE(world().PlayedWith(Room::Ambient::PlayFlags).empty());
}

// The two refusals differ: a readable file of another type gives null, while a file that does not
// exist throws KivError. The 3 in both checks comes from TargetID in door.kof.
TEST_F(PlacedKindsTest, DoorsComeFromDoorFilesOnly)
{
    const std::unique_ptr<Door> door = Door::FromFile(world(), "door.kof");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetState(), WorldDoor::StateClosed);
    EXPECT_EQ(door->CreationArgument(), 3);
    EXPECT_EQ(door->targetId, 3);
    EXPECT_EQ(Door::FromFile(world(), "pickup.kof"), nullptr);
    EXPECT_THROW(Door::FromFile(world(), "nosuch.kof"), KivError);
}

} // namespace
