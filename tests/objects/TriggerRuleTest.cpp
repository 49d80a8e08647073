// The door rule of portal links and the trigger rule of proximity triggers decide alike who may
// open or trigger: one table over the trigger bits, the player, other troops, plain objects,
// their target ids and their characters' tags.
#include "LevelKindsSupport.h"

#include "objects/Door.h"
#include "objects/ProximityObj.h"
#include "objects/Troop.h"
#include "world/PortalLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Puts one object through the door check of a portal and through a proximity trigger, with the
// same bits, key and lock, and expects the same verdict from both. Make places the object;
// DoorOpensFor hangs a door on the portal and reads its state afterwards; TriggersFor makes a
// plate and takes what Trigger returns. World, level and portal carry over from row to row, so the
// door pointer and the player are cleared before the next row starts.
enum Who { Player, OtherTroop, Thing };

class TriggerRuleTest : public LevelKindsTest {
protected:
    TriggerRuleTest()
    {
        // The player opens doors by walking up to them, not only those looked at.
        world().app.prefs.misc.gameMode = true;
        for (const char* kind : {"Door", "Plate"}) {
            const bool door = kind[0] == 'D';
            // The range of 5 is more than the 2 between object and portal, so a refusal should
            // come from the rule and not from the distance.
            world().files.Add(std::string(kind) + ".kof",
                              std::string("[Info]\nType=") + (door ? "DOOR" : "PROXIMITY") +
                                  "\nRange=5\n[Stats]\nNumRooms=1\nNumAnims=0\n[Room1]\nRoom=Slab.kiv\n");
        }
    }

    // Standing 2 in front of room A's portal, with that target id and tag.
    ActiveObject& Make(Who who, std::int32_t targetId, std::int32_t tag)
    {
        const Vertex3 at{8, 0, 0};
        ActiveObject* made = nullptr;
        // A plain object has no character to carry a tag, so the tag argument goes unused for it.
        // The target id, set at the end, is common to the three kinds.
        if (who == Thing) {
            Mover start;
            start.room = WorldFixture::PortalRoomA;
            start.SetTranslation(at);
            made = &fixture.Add(std::make_unique<ActiveObject>(nullptr, start));
        } else {
            Troop& troop = fixture.AddTroop(WorldFixture::PortalRoomA, at);
            troop.info.tag = tag;
            if (who == Player)
                world().TakeOverPlayer(troop);
            made = &troop;
        }
        made->targetId = targetId;
        return *made;
    }

    // Whether the door between rooms A and B opens for the object.
    bool DoorOpensFor(ActiveObject& object, std::int32_t bits, bool locked)
    {
        auto& desc = dynamic_cast<DoorDesc&>(*world().LoadObjectFile("Door.kof"));
        // A new closed door for each call: one that an earlier row had opened could not show the
        // change to opening.
        auto& door = static_cast<Door&>(
            fixture.level->AddDoor(std::make_unique<Door>(world(), desc, WorldDoor::StateClosed, 3)));
        door.triggerType = bits;
        // 5 is the number that bit 0x08 compares with the target id and bit 0x40 with the tag.
        door.keyId = 5;
        door.locked = locked;
        PortalLink& link = *fixture.RoomAt(WorldFixture::PortalRoomA).GetPortal(1);
        link.door = &door;
        link.DoorCheck(world(), &object, 1000);
        // The portal outlives this call, so the door is taken off again and cannot answer for a
        // later row. The level still holds the door, which lets its state be read below.
        link.door = nullptr;
        return door.GetState() == WorldDoor::StateOpening;
    }

    bool TriggersFor(ActiveObject& object, std::int32_t bits, bool locked)
    {
        auto& desc = dynamic_cast<ProximityDesc&>(*world().LoadObjectFile("Plate.kof"));
        Mover start;
        start.room = WorldFixture::PortalRoomA;
        // (8, 0, 0) is the spot where Make puts the object.
        ProximityObj& plate = fixture.Add(std::make_unique<ProximityObj>(world(), desc, start, 0, Vertex3{8, 0, 0}, 0));
        plate.triggerType = bits;
        plate.keyId = 5;
        plate.locked = locked;
        return plate.Trigger(world(), &object, 1000);
    }
};

TEST_F(TriggerRuleTest, BitsPlayerTroopsTargetIdsAndTags)
{
    // Where several bits are set, each must be satisfied: 0x48 with target id 4 and tag 5 fails on
    // the target id. A lock refuses even an object whose target id and tag are both 5.
    const struct {
        const char* name;
        std::int32_t bits;
        Who who;
        std::int32_t targetId;
        std::int32_t tag;
        bool locked;
        bool allowed;
    } cases[] = {
        {"no bits, player", 0, Player, 0, 0, false, true},
        {"no bits, troop", 0, OtherTroop, 0, 0, false, true},
        {"no bits, thing", 0, Thing, 0, 0, false, true},
        {"locked, player", 0, Player, 5, 5, true, false},
        {"locked, thing", 0, Thing, 5, 5, true, false},
        {"0x10 keeps the player off", 0x10, Player, 0, 0, false, false},
        {"0x10 lets troops on", 0x10, OtherTroop, 0, 0, false, true},
        {"0x20 lets the player on", 0x20, Player, 0, 0, false, true},
        {"0x20 keeps troops off", 0x20, OtherTroop, 0, 0, false, false},
        {"0x20 keeps things off", 0x20, Thing, 0, 0, false, false},
        {"0x08 target id matches", 0x08, Thing, 5, 0, false, true},
        {"0x08 target id differs", 0x08, Thing, 4, 0, false, false},
        {"0x08 reads a troop's target id, not its tag", 0x08, OtherTroop, 4, 5, false, false},
        {"0x08 troop whose target id matches", 0x08, OtherTroop, 5, 4, false, true},
        {"0x40 tag matches", 0x40, OtherTroop, 0, 5, false, true},
        {"0x40 tag differs", 0x40, OtherTroop, 5, 4, false, false},
        {"0x40 player's tag", 0x40, Player, 0, 5, false, true},
        {"0x40 passes what is no troop", 0x40, Thing, 4, 0, false, true},
        {"0x48 both keys", 0x48, OtherTroop, 5, 5, false, true},
        {"0x48 tag alone", 0x48, OtherTroop, 4, 5, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveObject& object = Make(c.who, c.targetId, c.tag);
        EXPECT_EQ(DoorOpensFor(object, c.bits, c.locked), c.allowed) << "door";
        EXPECT_EQ(TriggersFor(object, c.bits, c.locked), c.allowed) << "trigger";
        // Left in place, this row's player would still be the world's player while the next row is
        // tested.
        world().player = nullptr;
        world().playerObject = nullptr;
    }
}

TEST_F(TriggerRuleTest, WithoutAnObjectNeitherTestIsMade)
{
    auto& desc = dynamic_cast<ProximityDesc&>(*world().LoadObjectFile("Plate.kof"));
    Mover start;
    start.room = WorldFixture::PortalRoomA;
    ProximityObj& plate = fixture.Add(std::make_unique<ProximityObj>(world(), desc, start, 0, Vertex3{}, 0));
    // 0x7f contains 0x10 and 0x20 together, which in the table above turn away the player and the
    // others, and the lock would refuse too. Trigger returns true all the same, so with a null
    // object neither decides.
    plate.triggerType = 0x7f;
    plate.locked = true;
    EXPECT_TRUE(plate.Trigger(world(), nullptr, 1000));
}

} // namespace
