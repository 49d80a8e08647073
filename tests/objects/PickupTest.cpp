/*
 * Checks what a pickup gives to a troop, when it refuses, and what remains of it afterwards. Place
 * writes a numbered object file, loads its description and puts the pickup in the room; Player
 * adds a troop and makes it the player. A test then calls Apply directly, or goes through OnBump
 * to include the check on who touched it. Weapon changes take time, so At moves the clock forward
 * and runs the events that have fallen due.
 */
#include "LevelKindsSupport.h"

#include "aibridge/CAIMessage.h"
#include "objects/Pickup.h"
#include "objects/PickupDesc.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

// "Heavy.kof" carries the gun and a cannon of higher priority that fires ammunition type 2.
class PickupTest : public LevelKindsTest {
protected:
    PickupTest()
    {
        world().files.Add("cannon.kof",
                          "[Info]\nType=WEAPON\nPriority=50\n[Stats]\nNumModes=1\n[Mode1]\n"
                          "AmmoUsed=1\nAmmoType=2\n");
        // The negative mode count makes this file fail to load, which gives the table below a
        // weapon that exists by name but can't be built.
        world().files.Add("broken.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=-1\n");
        world().files.Add("Heavy.kof", "[Info]\nType=TROOP\n[Weapons]\nWeaponCount=2\n1=gun.kof\n2=cannon.kof\n");
    }

    Pickup& Place(const std::string& info)
    {
        // The counter gives each pickup a new file name. With a repeated name the loader would
        // return the first description and ignore the new keys.
        const std::string name = "Pickup" + std::to_string(++files_) + ".kof";
        world().files.Add(name,
                          "[Info]\nType=PICKUP\n" + info +
                              "\n[Stats]\nNumRooms=1\nNumAnims=2\n[Room1]\n"
                              "Room=Slab.kiv\n[1]\nRoom=1\nType=1\n[2]\nRoom=1\nLastFrame=2\nType=2\n");
        auto* desc = dynamic_cast<PickupDesc*>(world().LoadObjectFile(name));
        EXPECT_NE(desc, nullptr);
        Mover start;
        start.room = WorldFixture::FlatRoom;
        start.SetTranslation({3, 0, 0});
        return fixture.Add(std::make_unique<Pickup>(world(), *desc, start, fixture.now, 0));
    }
    Troop& Player(const std::string& kind = "Grunt.kof")
    {
        Troop& troop = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0}, kind);
        world().TakeOverPlayer(troop);
        return troop;
    }
    void At(std::int32_t timeMs)
    {
        // The fixture and the world each keep a time, and both must be set before the events run,
        // so that handlers see the same moment.
        fixture.now = timeMs;
        world().gameTime = timeMs;
        fixture.RunDueEvents();
    }
    // The amount is read through a pointer, so the troop must have an entry for this type.
    static float Ammo(Troop& troop, std::int32_t type) { return *troop.AmmoAmount(type); }

private:
    int files_ = 0;
};

TEST_F(PickupTest, DescriptionKeysAndDefaults)
{
    // No keys are passed in, so the values from the amount to the range are the defaults.
    const PickupDesc& plain = Place("").Desc();
    EXPECT_FLOAT_EQ(plain.amount, 10.0f);
    EXPECT_EQ(plain.pickupString, "Zip");
    EXPECT_EQ(plain.pickupType, 0);
    EXPECT_EQ(plain.objectCollisionMode, 1);
    EXPECT_EQ(plain.projectileCollisionMode, 0);
    EXPECT_FLOAT_EQ(plain.range, 70.0f);
    EXPECT_EQ(plain.TypeId(), 66);
}

TEST_F(PickupTest, ApplyByType)
{
    // Each row places a pickup with its keys, prepares a fresh troop with "before", and checks the
    // result of Apply and then the troop. Health is added up to a cap: 180 plus 50 stops at 200.
    // Shields take the larger value instead of the sum: 50 and 80 give 80, while 50 and 30 stay at
    // 50.
    const struct {
        const char* name;
        std::string info;
        std::string kind;
        std::function<void(Troop&)> before;
        // Taken doesn't mean that the troop gained something: weaker shields, unknown types and
        // weapons that fail to load are used up too. Full health refuses the pickup unless it has
        // an action to run.
        bool taken;
        std::function<void(Troop&)> after;
    } cases[] = {
        {"health rises to the cap", "PickupType=1\nAmount=50", "Grunt.kof", [](Troop& t) { t.info.SetHealth(180, 0); },
         true, [](Troop& t) { EXPECT_FLOAT_EQ(t.info.Health(), 200.0f); }},
        {"full health leaves it", "PickupType=1\nAmount=50", "Grunt.kof", [](Troop& t) { t.info.SetHealth(200, 0); },
         false, [](Troop& t) { EXPECT_FLOAT_EQ(t.info.Health(), 200.0f); }},
        {"full health takes it for its action", "PickupType=1\nAmount=50\nActionID=1", "Grunt.kof",
         [](Troop& t) { t.info.SetHealth(200, 0); }, true, [](Troop&) {}},
        {"weaker shields are taken and kept", "PickupType=2\nAmount=30", "Grunt.kof",
         [](Troop& t) { t.info.shields = 50; }, true, [](Troop& t) { EXPECT_FLOAT_EQ(t.info.shields, 50.0f); }},
        {"stronger shields", "PickupType=2\nAmount=80", "Grunt.kof", [](Troop& t) { t.info.shields = 50; }, true,
         [](Troop& t) { EXPECT_FLOAT_EQ(t.info.shields, 80.0f); }},
        {"the default only disappears", "", "Grunt.kof", [](Troop&) {}, true,
         [](Troop& t) { EXPECT_FLOAT_EQ(t.info.Health(), 100.0f); }},
        {"ammunition of a type carried", "PickupType=4\nAmount=20\nPickupString=3", "Grunt.kof", [](Troop&) {}, true,
         [](Troop& t) { EXPECT_FLOAT_EQ(Ammo(t, 3), 20.0f); }},
        {"ammunition of a type not carried", "PickupType=4\nAmount=20\nPickupString=9", "Grunt.kof", [](Troop&) {},
         true, [](Troop& t) { EXPECT_FLOAT_EQ(Ammo(t, 3), 0.0f); }},
        {"a weapon not above the current one gives ammunition only", "PickupType=3\nAmount=7\nPickupString=pistol.kof",
         "Grunt.kof", [](Troop& t) { t.WeaponSlot(3)->hasWeapon = false; }, true,
         [](Troop& t) {
             // The pistol's slot gets both its ammunition and its weapon back, but the gun in slot
             // 1 stays current and ready because the pistol doesn't rank above it.
             EXPECT_FLOAT_EQ(Ammo(t, 3), 7.0f);
             EXPECT_TRUE(t.WeaponSlot(3)->hasWeapon);
             EXPECT_EQ(t.CurrentSlot(), 1);
             EXPECT_EQ(t.WeaponSlot(1)->state, WeaponHandler::Ready);
         }},
        {"a weapon the troop does not carry", "PickupType=3\nPickupString=cannon.kof", "Grunt.kof", [](Troop&) {}, true,
         [](Troop& t) { EXPECT_EQ(t.CurrentSlot(), 1); }},
        {"a string that names no weapon", "PickupType=3\nPickupString=Grunt.kof", "Grunt.kof", [](Troop&) {}, true,
         [](Troop& t) { EXPECT_EQ(t.CurrentSlot(), 1); }},
        {"a weapon file that fails to load", "PickupType=3\nPickupString=broken.kof", "Grunt.kof", [](Troop&) {}, true,
         [](Troop& t) { EXPECT_EQ(t.CurrentSlot(), 1); }},
        {"a weapon to a troop without any", "PickupType=3\nPickupString=gun.kof", "Plain.kof", [](Troop&) {}, true,
         [](Troop&) {}},
        {"refused while the weapon is up", "PickupType=5", "Grunt.kof", [](Troop&) {}, false, [](Troop&) {}},
        {"taken once the weapon is lowered", "PickupType=5", "Grunt.kof",
         [](Troop& t) { t.WeaponSlot(1)->state = WeaponHandler::Lowered; }, true, [](Troop&) {}},
        {"taken without a weapon", "PickupType=5", "Plain.kof", [](Troop&) {}, true, [](Troop&) {}},
        {"unknown types are taken", "PickupType=9", "Grunt.kof", [](Troop&) {}, true, [](Troop&) {}},
    };
    // This must be on before the loop, because the load that fails happens inside it and its
    // message is looked for afterwards.
    SetActionDebug(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pickup& pickup = Place(c.info);
        Troop& troop = Player(c.kind);
        c.before(troop);
        EXPECT_EQ(pickup.Apply(world(), fixture.now, troop), c.taken);
        c.after(troop);
        // A taken pickup stops colliding at once, while a refused one keeps mode 1 and can be
        // touched again later.
        EXPECT_EQ(pickup.ObjectCollisionMode(), c.taken ? 0 : 1);
        // Moving on by a second runs events due from this case before the next one starts.
        At(fixture.now + 1000);
    }
    // The file that failed is named to the designer.
    bool named = false;
    // Apply doesn't pass the load error on to its caller, so the message is the evidence that it
    // was reported. It carries the normalised name, not the spelling in the pickup's file.
    for (const std::string& line : Messages())
        named = named || line.find("BROKEN.KOF") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(PickupTest, AHigherWeaponIsRaisedAfterTheCurrentOneLowers)
{
    Pickup& pickup = Place("PickupType=3\nAmount=4\nPickupString=cannon.kof");
    Troop& troop = Player("Heavy.kof");
    At(1000);
    ASSERT_EQ(troop.CurrentSlot(), 1);
    ASSERT_TRUE(pickup.Apply(world(), 1000, troop));
    // The ammunition arrives at once, but the switch waits for the gun to lower. Applied at 1000,
    // it leaves slot 1 current at 1599 and reaches slot 2 at 1600, a delay of 600 ms.
    EXPECT_FLOAT_EQ(Ammo(troop, 2), 4.0f);
    EXPECT_NE(troop.WeaponSlot(1)->state, WeaponHandler::Ready);
    At(1599);
    EXPECT_EQ(troop.CurrentSlot(), 1);
    At(1600);
    EXPECT_EQ(troop.CurrentSlot(), 2);
}

TEST_F(PickupTest, LevelTimeAddsToTheCountDown)
{
    Pickup& pickup = Place("PickupType=6\nAmount=2.7");
    Troop& troop = Player();
    const std::int32_t before = fixture.level->CountDownLeft();
    ASSERT_TRUE(pickup.Apply(world(), 0, troop));
    // The fraction is dropped, not rounded: 2.7 adds 2, where rounding would add 3.
    EXPECT_EQ(fixture.level->CountDownLeft(), before + 2);
}

TEST_F(PickupTest, OnlyThePlayersTouchTakesItAndOnlyOnce)
{
    Pickup& pickup = Place("PickupType=1\nAmount=10\nActionID=1\nTriggerOn=2\nHits=5\nCorpse=1");
    Troop& other = fixture.AddTroop(WorldFixture::FlatRoom, {0, 2, 0});
    Troop& player = Player();
    player.info.SetHealth(50, 0);
    // Both troops start at 50, well below the cap, so an unchanged value means that the touch was
    // refused and not that there was no room for more.
    other.info.SetHealth(50, 0);
    At(1000);

    pickup.OnBump(world(), other, {}, {}, 1000);
    EXPECT_FLOAT_EQ(other.info.Health(), 50.0f);
    EXPECT_FLOAT_EQ(pickup.Hits(), 5.0f);

    pickup.OnBump(world(), player, {}, {}, 1000);
    EXPECT_FLOAT_EQ(player.info.Health(), 60.0f);
    EXPECT_LE(pickup.Hits(), 0.0f);
    // The action runs once and is given the id of the troop that took the pickup.
    EXPECT_EQ(ActionRuns(), std::vector<std::int32_t>{player.objectId});
    // A single message also proves that the other troop's touch sent none.
    ASSERT_EQ(world().sent.size(), 1u);
    EXPECT_NE(dynamic_cast<const KilledMessage*>(world().sent[0].get()), nullptr);

    // A corpse stays, out of the way and empty.
    pickup.OnBump(world(), player, {}, {}, 1000);
    EXPECT_FLOAT_EQ(player.info.Health(), 60.0f);
    EXPECT_EQ(pickup.ObjectCollisionMode(), 0);
    At(5000);
    // Four seconds later the object can still be found by its id, so with Corpse=1 being taken
    // doesn't remove it from the world.
    EXPECT_EQ(world().FindObject(pickup.objectId), &pickup);
}

TEST_F(PickupTest, DestroyedByALevelActionItGivesNothing)
{
    SetActionDebug(true);
    Pickup& pickup = Place("PickupType=1\nAmount=10\nTargetID=8\nCorpse=1");
    Troop& player = Player();
    player.info.SetHealth(50, 0);
    // Event 1 destroys the pickup and returns true. The same event at the end returns false
    // because nothing is left to destroy.
    EXPECT_TRUE(pickup.OnEvent(world().app, 0, 1, 0));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Pickup 8 is destroyed."});
    EXPECT_EQ(pickup.ObjectCollisionMode(), 0);
    // Enabling it again brings no collision back, and a touch gives nothing.
    EXPECT_FALSE(pickup.OnEvent(world().app, 0, 3, 0));
    EXPECT_EQ(pickup.ObjectCollisionMode(), 0);
    pickup.OnBump(world(), player, {}, {}, 0);
    // Health stays at 50 although the player touched it: destruction by an event uses up the
    // contents just as taking them would.
    EXPECT_FLOAT_EQ(player.info.Health(), 50.0f);
    EXPECT_FALSE(pickup.OnEvent(world().app, 0, 1, 0));
}

} // namespace
