/*
 * Checks a troop from its saved bytes to its use in a world: records, arming from object files,
 * copying, movement, contacts, frames, arrival as the player's and access by id. The record tests
 * go through a block reader that looks descriptions up in a world, while the others get their
 * troops straight from that world. A troop that must be found by id is inserted first, and the
 * world then owns it. The world also notes the messages, screens and requests it receives, and
 * tests compare these lists with what they expect. Many tests run through a table of cases.
 */
#include "ObjectTestSupport.h"
#include "TroopTestSupport.h"
#include "tests/support/FixtureWalker.h"

#include "aibridge/CAIMessage.h"
#include "core/BlockTypes.h"
#include "core/MemoryInputStream.h"
#include "objects/AddObjectEvent.h"
#include "objects/LockedTroop.h"
#include "objects/WeaponHandler.h"
#include "objects/WorldEvent.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Reading and building share this one world, so a test can compare the description of a troop read
// back with the world's own by address.
class TroopRecordTest : public ObjectBlockTest {
protected:
    std::unique_ptr<Troop> Grunt() { return RecordedGrunt(world); }
    // Reads one block with the world as the source of descriptions and checks that the record was
    // used up to its last byte. An object that is no Troop comes back as null, so callers assert
    // on the result before they use it.
    std::unique_ptr<Troop> ReadInWorld(const std::string& bytes)
    {
        MemoryInputStream stream(bytes.data(), bytes.size(), "save.sav");
        WorldDescriptionSource source(world);
        BlockReader reader(stream, registry, &source);
        auto object = reader.ReadObject();
        EXPECT_EQ(stream.Tell(), static_cast<std::int32_t>(bytes.size()));
        return std::unique_ptr<Troop>(dynamic_cast<Troop*>(object.release()));
    }

    TroopWorld world;
};

} // namespace

TEST_F(TroopRecordTest, TwoWeaponsAndAnEmptyEntryWriteReadAndWriteTheSameBytes)
{
    const auto troop = Grunt();
    // The 24 taken off below is the 12 bytes of the block's head plus the 12 that the size word
    // leaves out.
    const std::string record = GruntRecord();
    // The size word counts 12 less than the bytes after it.
    EXPECT_EQ(troop->goSize(), static_cast<std::int32_t>(record.size()) - 24);
    EXPECT_EQ(WrittenBytes(*troop), record);

    const auto read = ReadInWorld(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(WrittenBytes(*read), record);
    EXPECT_EQ(read->Desc(), &world.Desc());
    // Slots are numbered from 1, and the empty entry counts as one. Slot 2 is therefore null while
    // slot 3 keeps its number.
    ASSERT_EQ(read->WeaponSlotCount(), 3);
    EXPECT_EQ(read->WeaponSlot(2), nullptr);
    ASSERT_NE(read->WeaponSlot(3), nullptr);
    // The weapon must point to the troop just read, not to the one that was written.
    EXPECT_EQ(read->WeaponSlot(3)->Owner(), read.get());
    EXPECT_EQ(read->CurrentWeapon(), read->WeaponSlot(1));
    EXPECT_EQ(read->info.Name(), "Ann");
}

TEST_F(TroopRecordTest, TheCurrentWeaponComesBackByItsIndex)
{
    auto troop = Grunt();
    troop->SetCurrentWeapon(3);
    const auto read = ReadInWorld(WrittenBytes(*troop));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->CurrentSlot(), 3);
    // An index naming the empty entry, or none, falls back to the first weapon.
    troop->SetCurrentWeapon(2);
    // Slot 2 is the empty entry, and asking for it leaves slot 3 current.
    EXPECT_EQ(troop->CurrentSlot(), 3);
}

TEST_F(TroopRecordTest, BadCountsAndBlocksAreRefused)
{
    const std::string record = GruntRecord();
    // Offsets into the record: the character's block id, the weapon count, the ammunition count.
    const std::size_t infoAt = 12 + 185 + 10;
    // With infoAt = 12 + 185 + 10 = 207 this is 207 + 128 + 4 = 339. The first weapon record
    // begins four bytes later with its version, which a case below changes.
    const std::size_t weaponCountAt = infoAt + 128 + 4;
    // 339 + 4 + 134 = 477: past the weapon count and the 134 bytes of weapon entries. A change in
    // the layout of the record moves these offsets.
    const std::size_t ammoCountAt = weaponCountAt + 4 + 134;
    // Returns a copy of the record with one four-byte word replaced. The length stays the same, so
    // the reader meets just that one wrong value.
    const auto with = [&](std::size_t at, std::int32_t value) {
        std::string changed = record;
        const std::string word = Bytes().I(value).str();
        changed.replace(at, 4, word);
        return changed;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // The two large counts are plain positive numbers, and they are refused because the rest of
    // the record could not hold so many entries. Only the last case changes the length, by
    // dropping two bytes.
    const Case cases[] = {
        {"character block", with(infoAt, 71), "save.sav: block 71 where a troop's character belongs"},
        {"negative weapon count", with(weaponCountAt, -1), "save.sav: troop weapon count -1"},
        {"weapon count beyond the bytes", with(weaponCountAt, 100000), "save.sav: troop weapon count 100000"},
        {"ammunition count beyond the bytes", with(ammoCountAt, 1000), "save.sav: troop ammunition count 1000"},
        {"weapon record version", with(weaponCountAt + 4, 17), "save.sav: weapon record version 17"},
        {"cut short", record.substr(0, record.size() - 2), "save.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInputStream stream(c.bytes.data(), c.bytes.size(), "save.sav");
        WorldDescriptionSource source(world);
        BlockReader reader(stream, registry, &source);
        const std::string error = KivErrorText([&] { reader.ReadObject(); });
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The cut record is thereby bound to name its file but not to use a certain
        // wording.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A kind without weapon slots reads and writes back the same bytes with no world at hand. The
// armed record is refused with an error instead of losing its weapons.
TEST_F(TroopRecordTest, WithoutAWorldOnlyAnUnarmedRecordReads)
{
    auto plain = world.Make({}, "Plain.kof");
    const std::string unarmed = WrittenBytes(*plain);
    const auto read = ReadAs<Troop>(unarmed);
    ASSERT_TRUE(read);
    EXPECT_EQ(WrittenBytes(*read), unarmed);
    EXPECT_EQ(ErrorOf(GruntRecord()), "room.kiv: a troop's weapons are read only into a world");
}

// ---- made from a description ----

TEST(TroopArming, AmmunitionFollowsTheWeaponsAndTheirStartingAmounts)
{
    TroopWorld world;
    world.files.Add("NoWeapons.kof", "[Info]\nType=TROOP\n");
    struct Case {
        const char* kind;
        std::vector<float> amounts;
        std::int32_t slots;
        std::int32_t current;
    };
    // A slot counts even if its weapon could not be loaded, so the second case has one slot but no
    // current weapon. A current slot of 0 stands for none.
    const Case cases[] = {
        {"Grunt.kof", {60, 5, 0}, 3, 1},
        // One default entry, whose file is missing: no weapon, no ammunition.
        {"NoWeapons.kof", {}, 1, 0},
        {"Plain.kof", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto troop = world.Make({}, c.kind);
        std::vector<float> amounts;
        for (const Troop::Ammo& record : troop->AmmoRecords()) {
            amounts.push_back(record.amount);
            EXPECT_EQ(record.maximum, 100.0f);
        }
        EXPECT_EQ(amounts, c.amounts);
        EXPECT_EQ(troop->WeaponSlotCount(), c.slots);
        EXPECT_EQ(troop->CurrentSlot(), c.current);
        if (troop->CurrentWeapon()) {
            EXPECT_TRUE(troop->CurrentWeapon()->hasWeapon);
        }
        // Ammunition is numbered from 1. For the first case 0 and 4 lie just outside the three
        // records, and both give null, not a neighbouring record.
        EXPECT_EQ(troop->AmmoAmount(0), nullptr);
        EXPECT_EQ(troop->AmmoAmount(static_cast<std::int32_t>(c.amounts.size()) + 1), nullptr);
    }
}

// Name, accuracy and team come from the character passed in. The allowed stances do not: 15 is
// passed, and the 1 of the kind wins.
TEST(TroopArming, AGivenCharacterIsCopiedButTheStancesAreTheKinds)
{
    TroopWorld world;
    CharacterInfo given;
    given.SetName("Bea");
    given.accuracy = 60;
    given.team = 4;
    given.allowedStances = 15;
    Mover start;
    start.room = 1;
    start.SetTranslation({5, 6, 7});
    // At 0.1 a millisecond the mover is at x = 5 + 0.1 * 100 = 15 at the construction time of 100.
    // The target point has to be taken there and not at the start.
    start.velocity = {0.1f, 0, 0};
    const Troop troop(world.Desc("Stiff.kof"), &given, start, world, 100);
    EXPECT_EQ(troop.info.Name(), "Bea");
    EXPECT_EQ(troop.info.accuracy, 60.0f);
    EXPECT_EQ(troop.Team(), 4);
    EXPECT_EQ(troop.info.allowedStances, 1);
    // The target point is where the mover is at the time.
    EXPECT_EQ(troop.targetPoint, (Vertex3{15, 6, 7}));
    EXPECT_EQ(troop.contactMode, Troop::Idle);
    EXPECT_EQ(troop.ObjectCollisionMode(), ActiveObject::Cylinder);
    EXPECT_EQ(troop.GetMass(), 100.0f);
}

// The values set on the source differ from those of a new troop, so a field left out of the copy
// shows up.
TEST(TroopCopy, CopiesOwnTheirWeaponsAndKeepTheCurrentOneByIndex)
{
    TroopWorld world;
    auto source = world.Make({1, 2, 3});
    source->SetCurrentWeapon(3);
    source->AmmoRecords()[1].amount = 42;
    source->requestedGait = 4;
    source->info.SetName("Cid");
    Troop copy;
    EXPECT_TRUE(copy.CarriesNothing());
    copy.CopyFrom(*source);
    EXPECT_FALSE(copy.CarriesNothing());
    EXPECT_EQ(copy.Desc(), source->Desc());
    // The current weapon is carried over as a slot number. A copied pointer would lead to the
    // source's weapon, which the copy does not own; the two checks after this tell them apart.
    EXPECT_EQ(copy.CurrentSlot(), 3);
    ASSERT_NE(copy.CurrentWeapon(), nullptr);
    EXPECT_NE(copy.CurrentWeapon(), source->CurrentWeapon());
    EXPECT_EQ(copy.CurrentWeapon()->Owner(), &copy);
    // The gap is copied as a gap, or the weapon in slot 3 would move up and the index would name
    // another one.
    EXPECT_EQ(copy.WeaponSlot(2), nullptr);
    EXPECT_EQ(copy.AmmoRecords()[1].amount, 42.0f);
    EXPECT_EQ(copy.requestedGait, 4);
    EXPECT_EQ(copy.info.Name(), "Cid");
}

TEST(TroopCopy, TheCarriedCharacterIsTakenOverByWeaponFileName)
{
    TroopWorld world;
    // The pistol is in slot 1 here and in slot 3 of Grunt.kof, so matching weapons by slot number
    // would give a wrong result.
    world.files.Add("Swapped.kof", "[Info]\nType=TROOP\n[Weapons]\nWeaponCount=2\n1=pistol.kof\n2=gun.kof\n");
    auto player = world.Make({}, "Grunt.kof");
    player->SetCurrentWeapon(3);
    // A new pistol has hasWeapon false and mode 1. Setting both to something else makes the
    // takeover visible.
    player->WeaponSlot(3)->hasWeapon = true;
    player->WeaponSlot(3)->currentMode = 2;
    player->AmmoRecords()[0].amount = 7;
    player->info.SetName("Kept");
    Troop carried;
    carried.CopyFrom(*player);

    struct Case {
        const char* kind;
        bool carrying;
        std::string name;
        std::int32_t current;
        float firstAmmo;
    };
    // The pistol was current in slot 3. In the swapped kind it becomes current in slot 1, and in
    // the same kind it stays in 3. With nothing carried, the new troop keeps its own name, first
    // weapon and 60 rounds.
    const Case cases[] = {
        {"Swapped.kof", true, "Kept", 1, 7},
        {"Grunt.kof", true, "Kept", 3, 7},
        {"Grunt.kof", false, "Pelmar", 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.carrying ? " carrying" : " empty"));
        // TakeOver changes the new troop, so each case makes one. The carried troop serves two
        // cases and must come through the first unchanged.
        auto fresh = world.Make({}, c.kind);
        Troop nothing;
        fresh->TakeOver(c.carrying ? carried : nothing, 100);
        EXPECT_EQ(fresh->info.Name(), c.name);
        EXPECT_EQ(fresh->CurrentSlot(), c.current);
        EXPECT_EQ(fresh->AmmoRecords()[0].amount, c.firstAmmo);
        const WeaponHandler* pistol = fresh->WeaponSlot(std::string(c.kind) == "Swapped.kof" ? 1 : 3);
        ASSERT_NE(pistol, nullptr);
        EXPECT_EQ(pistol->hasWeapon, c.carrying);
        EXPECT_EQ(pistol->currentMode, c.carrying ? 2 : 1);
    }
}

// ---- gaits, stances and the velocity they ask for ----

TEST(TroopMovement, GaitsFollowTheStance)
{
    TroopWorld world;
    struct Case {
        std::int32_t stance;
        std::int32_t gait;
        std::int32_t moveCode;
        bool forward;
        bool running;
    };
    // Gaits 3 and 4 run in stance 1 but give move code 2 without running in stance 2. Gaits 1 and
    // 2 give code 2, and gait 7 sets no forward request in either stance.
    const Case cases[] = {
        {1, 4, 4, true, true},  {1, 3, 4, true, true},  {2, 4, 2, true, false},  {2, 3, 2, true, false},
        {1, 1, 2, true, false}, {1, 2, 2, true, false}, {1, 7, 7, false, false}, {2, 7, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stance " << c.stance << " gait " << c.gait);
        auto troop = world.Make();
        troop->SetStance(c.stance, 0);
        // All requests start switched on, so the flags expected to be off pass only if SetGait
        // clears them.
        troop->requests.fill(1);
        troop->SetGait(c.gait, 10);
        EXPECT_EQ(troop->info.moveCode, c.moveCode);
        EXPECT_EQ(troop->RequestSet(Troop::Forward), c.forward);
        EXPECT_EQ(troop->RequestSet(Troop::Running), c.running);
        EXPECT_FALSE(troop->RequestSet(Troop::Backward));
        EXPECT_FALSE(troop->RequestSet(Troop::StrafeFirst));
        EXPECT_FALSE(troop->RequestSet(Troop::StrafeSecond));
    }
}

TEST(TroopMovement, StancesTheKindRefusesAreDropped)
{
    TroopWorld world;
    // The same three stances are tried on both kinds. The stiff one stays in stance 1, while the
    // grunt takes each of them and can go back to 1.
    for (const std::int32_t stance : {2, 3, 4}) {
        auto stiff = world.Make({}, "Stiff.kof");
        stiff->SetStance(stance, 0);
        EXPECT_EQ(stiff->info.stance, 1) << stance;
        auto grunt = world.Make();
        grunt->SetStance(stance, 0);
        EXPECT_EQ(grunt->info.stance, stance) << stance;
        grunt->SetStance(1, 0);
        EXPECT_EQ(grunt->info.stance, 1) << stance;
    }
}

TEST(TroopMovement, MoveVelocityOfTheRequestsOverATick)
{
    TroopWorld world;
    struct Case {
        const char* what;
        std::vector<std::int32_t> keys;
        bool alwaysFly;
        Vertex3 velocity;
    };
    // A velocity is speed * 0.75 * 40 ms: walking 0.012 gives 0.36, jumping 0.03 gives 0.9, and a
    // strafe is 0.6 of walking, 0.216. Running gives 0.75, which corresponds to a speed of 0.025.
    const Case cases[] = {
        {"forward walks along -y", {1}, true, {0, -0.36f, 0}},
        {"backward", {2}, true, {0, 0.36f, 0}},
        {"forward and backward cancel", {1, 2}, true, {0, 0, 0}},
        {"running", {1, 7}, true, {0, -0.75f, 0}},
        {"first strafe", {9}, true, {0.216f, 0, 0}},
        {"second strafe", {10}, true, {-0.216f, 0, 0}},
        {"jumping", {8}, true, {0, 0, 0.9f}},
        {"no jumping where the world forbids it", {8}, false, {0, 0, 0}},
        {"nothing", {}, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share this world, so each sets the preference again or it would keep the value
        // of the case before.
        world.app.prefs.physics.alwaysFly = c.alwaysFly;
        // Key states stay on the troop until released, hence a new troop for each case.
        auto troop = world.Make();
        for (const std::int32_t key : c.keys)
            troop->SetKeyState(key, true);
        const Vertex3 v = troop->GetMoveVelocity(40.0);
        EXPECT_NEAR(v.x, c.velocity.x, 1e-6f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-6f);
        EXPECT_NEAR(v.z, c.velocity.z, 1e-6f);
    }
    // The world's tick is its drag: the terminal speed of walking is the gait's.
    auto walker = world.Make();
    // Without an argument the world's drag of 0.004 takes the place of the 40 ms. The result is
    // 0.012 * 0.75 * 0.004 = 3.6e-5, and dividing by the drag gives back the speed of 0.009.
    walker->SetKeyState(1, true);
    EXPECT_NEAR(walker->GetMoveVelocity().y / 0.004f, -0.012f * 0.75f, 1e-7f);
    walker->SetKeyState(1, false);
    EXPECT_EQ(walker->GetMoveVelocity(), Vertex3());
}

// ---- contacts ----

TEST(TroopContacts, PartnersWithinReach)
{
    TroopWorld world;
    struct Case {
        const char* what;
        Vertex3 other;
        std::int32_t room;
        bool partners;
    };
    // The limit of 24 is itself out of reach, and a height of 3 is accepted where 3.5 is not. The
    // offsets 12 and 11.9 add up to 23.9, though the straight distance is only about 16.9. Being
    // in another room rules a partner out even at a distance of 1.
    const Case cases[] = {
        {"23 apart in x, 3 up", {23, 0, 3}, 1, true}, {"24 apart", {24, 0, 0}, 1, false},
        {"3.5 up", {0, 0, 3.5f}, 1, false},           {"23.9 apart in x and y together", {12, 11.9f, 0}, 1, true},
        {"another room", {1, 0, 0}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are inserted because a partner is remembered by its object id. Troops of earlier
        // cases stay in the world but do not matter, since each check names the other troop.
        Troop& mine = dynamic_cast<Troop&>(world.Insert(world.Make()));
        Troop& other = dynamic_cast<Troop&>(world.Insert(world.Make(c.other, "Grunt.kof", 0, c.room)));
        EXPECT_EQ(mine.CheckContact(other, 30.0f, 1000), c.partners);
        // No partner is stored as -1, with the mode at Idle and the value at None.
        EXPECT_EQ(mine.contactPartner, c.partners ? other.objectId : -1);
        EXPECT_EQ(mine.contactMode, c.partners ? Troop::Closing : Troop::Idle);
        EXPECT_EQ(mine.contactValue, c.partners ? 30.0f : Troop::None);
        // Checked again: the same partner is no news.
        EXPECT_FALSE(mine.CheckContact(other, 30.0f, 2000));
    }
}

TEST(TroopContacts, ARecentPartnerIsOnlyCheckedForDistance)
{
    TroopWorld world;
    Troop& mine = dynamic_cast<Troop&>(world.Insert(world.Make()));
    Troop& near = dynamic_cast<Troop&>(world.Insert(world.Make({10, 0, 0})));
    Troop& nearer = dynamic_cast<Troop&>(world.Insert(world.Make({5, 0, 0})));
    ASSERT_TRUE(mine.CheckContact(near, 30.0f, 1000));
    // Within 30 ms the partner is kept, whoever else is close.
    EXPECT_FALSE(mine.CheckContact(nearer, 8.0f, 1030));
    EXPECT_EQ(mine.contactPartner, near.objectId);
    // The check at 1030 renewed the time, so the one at 1050 falls 20 ms after it and still looks
    // only at the old partner.
    EXPECT_EQ(mine.partnerTime, 1030);
    // A partner gone 24 away is dropped.
    near.mover.SetTranslation({30, 0, 0});
    // Dropping a partner and taking a new one do not happen in the same call: the nearer troop is
    // refused here and accepted at 1100.
    EXPECT_FALSE(mine.CheckContact(nearer, 8.0f, 1050));
    EXPECT_EQ(mine.contactPartner, -1);
    // A partner that left the world is no partner.
    ASSERT_TRUE(mine.CheckContact(nearer, 8.0f, 1100));
    world.Remove(nearer.objectId);
    // The partner is looked up by its id, so after the removal it is simply not found and no
    // pointer to it is left over.
    EXPECT_EQ(mine.Partner(), nullptr);
    EXPECT_EQ(mine.PartnerPosition(1100), std::nullopt);
}

TEST(TroopContacts, OnlyAnArmedTroopTakesPartnersInTheSightPass)
{
    TroopWorld world;
    Troop& armed = dynamic_cast<Troop&>(world.Insert(world.Make()));
    Troop& plain = dynamic_cast<Troop&>(world.Insert(world.Make({5, 0, 0}, "Plain.kof")));
    // The cast picks the overload that takes a world object and a time, without a value. That one
    // refuses an unarmed troop and otherwise fills in the value itself.
    EXPECT_FALSE(plain.CheckContact(static_cast<WorldObject&>(armed), 100));
    EXPECT_TRUE(armed.CheckContact(static_cast<WorldObject&>(plain), 100));
    // The value is the current weapon's range.
    EXPECT_EQ(armed.contactValue, 30.0f);
}

TEST(TroopContacts, BumpsShareTheNormalComponentByMass)
{
    struct Case {
        const char* what;
        float mine;
        float theirs;
        float kept;
    };
    // For equal masses the normal speed goes from 0.01 to 0.01 * 0.4375 = 0.004375. Against an
    // immovable other the troop loses all of it but does not bounce back. A mass of 0 leaves the
    // speed as it was.
    const Case cases[] = {
        {"equal masses take 0.5625", 150, 150, 1.0f - 0.5625f},
        {"an immovable other takes it all", 150, 1e8f, 0.0f},
        {"an immovable troop takes none", 1e8f, 150, 1.0f},
        {"a massless other does nothing", 150, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TroopWorld world;
        world.gameTime = 1000;
        Troop& mine = dynamic_cast<Troop&>(world.Insert(world.Make()));
        Troop& other = dynamic_cast<Troop&>(world.Insert(world.Make({2, 0, 0})));
        mine.mass = c.mine;
        other.mass = c.theirs;
        // The normal runs along x, so only that component may change. The small y part slides
        // along the contact and has to stay exactly the same.
        mine.mover.velocity = {0.01f, 0.002f, 0};
        mine.OnBump(world, other, Vertex3(), {1, 0, 0}, 1000);
        EXPECT_NEAR(mine.mover.velocity.x, 0.01f * c.kept, 1e-7f);
        EXPECT_EQ(mine.mover.velocity.y, 0.002f);
    }
}

TEST(TroopContacts, BumpingAnEnemyTellsTheAiUnlessItIsThePlayers)
{
    struct Case {
        const char* what;
        std::int32_t otherTeam;
        bool player;
        bool told;
    };
    // The second and third case each change one condition of the first: the other's team, or who
    // controls the troop. Either is enough to keep the message back.
    const Case cases[] = {
        {"an enemy", 2, false, true},
        {"a friend", 1, false, false},
        {"the player bumping an enemy", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TroopWorld world;
        world.gameTime = 1000;
        Troop& mine = dynamic_cast<Troop&>(world.Insert(world.Make()));
        Troop& other = dynamic_cast<Troop&>(world.Insert(world.Make({2, 0, 0})));
        // The clock has run on since the query that met the other: the bump keeps the query's time.
        world.gameTime = 1007;
        mine.info.team = 1;
        other.info.team = c.otherTeam;
        if (c.player)
            world.TakeOverPlayer(mine);
        mine.OnBump(world, other, Vertex3(), {1, 0, 0}, 1000);
        // Fatal, because the message is then taken by its index.
        ASSERT_EQ(world.sent.size(), c.told ? 1u : 0u);
        if (c.told) {
            const auto& message = dynamic_cast<const TroopContactMessage&>(*world.sent[0]);
            // The time is the 1000 passed to OnBump, not the 1007 the clock shows by now.
            EXPECT_EQ(message.time, 1000);
            EXPECT_EQ(message.id, mine.objectId);
            EXPECT_EQ(message.otherId, other.objectId);
            EXPECT_NE(message.info, nullptr);
            EXPECT_NE(message.otherInfo, nullptr);
        }
        // Woken within 200 ms.
        EXPECT_EQ(mine.mover.wakeTime, 1200);
    }
}

// ---- events, sight and shots ----

TEST(TroopEvents, KilledAndRepairedEnd)
{
    struct Case {
        const char* what;
        std::int32_t kind;
        float health;
        bool onScreenText;
        float after;
        std::vector<std::string> requests;
    };
    // The blow of 81 is 30 health, 50 shields and 1. Halved it is 40.5, and 30 - 40.5 = -10.5. A
    // repair fills the health up to the maximum of 120, but not from 0.
    const Case cases[] = {
        // One blow of health + shields + 1 (81), halved by the shields, kills.
        {"killed, quietly", 1, 30, false, -10.5f, {}},
        {"killed, with the game's text", 1, 30, true, -10.5f, {"message Troop Ann 9 is killed. 10000"}},
        {"repaired", 2, 30, false, 120, {}},
        {"a dead troop is not repaired", 2, 0, false, 0, {}},
        {"other kinds do nothing", 3, 30, false, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TroopWorld world;
        world.onScreenText = c.onScreenText;
        auto troop = world.Make();
        troop->objectId = 4;
        // Different from the object id of 4, so the 9 in the expected text shows which of the two
        // numbers the message uses.
        troop->targetId = 9;
        troop->info.SetName("Ann");
        troop->info.maxHealth = 120;
        troop->info.SetHealth(c.health, 0);
        troop->OnEvent(world.app, 100, c.kind, 0);
        EXPECT_EQ(troop->info.Health(), c.after);
        EXPECT_EQ(world.requests, c.requests);
    }
}

TEST(TroopFrames, TheFiringFrameLooksWhereTheTroopFacesFromItsEye)
{
    TroopWorld world;
    auto troop = world.Make({1, 2, 3});
    // Heading along +y: the troop faces its frame's -y, which is +x.
    troop->mover.SetHeading(std::numbers::pi_v<float> / 2);
    const Matrix34 frame = troop->FiringFrame(0);
    // The frame looks along its negative third axis, so that axis is turned round to get the
    // facing direction.
    const Vertex3 forward = frame.GetZAxis().Negated();
    EXPECT_NEAR(forward.x, 1, 1e-6f);
    EXPECT_NEAR(forward.y, 0, 1e-6f);
    EXPECT_NEAR(forward.z, 0, 1e-6f);
    // Up is its second axis, right its first.
    EXPECT_NEAR(frame.GetYAxis().z, 1, 1e-6f);
    // The matrix is stored row by row with four values in each, so index 4 is the y part of the
    // first axis. Facing +x with z up, right is -y, hence -1. Indices 3, 7 and 11 hold the
    // position.
    EXPECT_NEAR(frame.m[4], -1, 1e-6f);
    EXPECT_EQ((Vertex3{frame.m[3], frame.m[7], frame.m[11]}), (Vertex3{1, 2, 3}));
    // The frame stays at the troop's own position, and the height comes separately: 3 + 5.25 =
    // 8.25 for the eye. Kneeling brings the eye to 6.5, which is 3.5 above the position.
    EXPECT_EQ(troop->ShotOffset(), (Vertex3{0, 0, 5.25f}));
    const Ray eye = troop->EyeRay(0);
    EXPECT_EQ(eye.origin, (Vertex3{1, 2, 8.25f}));
    EXPECT_NEAR(eye.direction.x, 1, 1e-6f);
    // A sound on its right plays in the right ear: the pan axis is the frame's right, not its back.
    const Vertex3 pan = troop->PanAxis(0);
    EXPECT_NEAR(pan.x, 0, 1e-6f);
    EXPECT_NEAR(pan.y, -1, 1e-6f);
    EXPECT_NEAR(pan.z, 0, 1e-6f);
    // Kneeling lowers the eye.
    troop->SetStance(2, 0);
    EXPECT_EQ(troop->EyeRay(0).origin, (Vertex3{1, 2, 6.5f}));
}

TEST(TroopFrames, ThePlayersOwnTroopIsNotDrawn)
{
    TroopWorld world;
    auto troop = world.Make();
    // The world takes ownership and the local pointer is empty from here on, so the test goes on
    // with the returned reference.
    Troop& added = dynamic_cast<Troop&>(world.Insert(std::move(troop)));
    EXPECT_FALSE(added.IsPlayer());
    world.TakeOverPlayer(added);
    EXPECT_TRUE(added.IsPlayer());
    EXPECT_EQ(world.Player(), &added);
}

TEST(TroopFrames, SnapshotsCarryThePersonAndTheWeaponsRanges)
{
    TroopWorld world;
    auto troop = world.Make({4, 5, 6});
    troop->info.team = 3;
    const ObjInfoPtr info = troop->MakeObjInfo(250);
    const auto* snapshot = dynamic_cast<const TroopObjInfo*>(info.get());
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetType(), 31);
    EXPECT_EQ(snapshot->character.team, 3);
    EXPECT_EQ(snapshot->weapons.count, 3);
    // The ranges keep the order of the slots. The empty second slot gives 0 and does not let the 8
    // of slot 3 move up.
    EXPECT_EQ(snapshot->weapons.ranges, (std::array<float, 3>{30, 0, 8}));
}

// ---- arriving as the player's ----

TEST(TroopArrival, BecomingThePlayersOpensItsScreens)
{
    struct Case {
        const char* what;
        const char* kind; // null: a plain object
        std::int32_t flags;
        bool player;
        std::vector<std::string> hud;
    };
    // Plain.kof carries no weapon, so the overlay of a current weapon is missing from its list,
    // and its main screen falls back to Main.rsc. An object that is no troop becomes the player's
    // without opening a screen.
    const Case cases[] = {
        // The last overlay is the current weapon's own HUD, which names none here.
        {"a troop of the player",
         "Grunt.kof",
         AddObjectEvent::BecomesPlayer,
         true,
         {"main grunt.hud", "overlay ", "overlay "}},
        {"a troop of the player, as a spawn gives it",
         "Grunt.kof",
         96,
         true,
         {"main grunt.hud", "overlay ", "overlay "}},
        {"a placed troop", "Grunt.kof", 0, false, {}},
        {"a kind without a HUD file of its own",
         "Plain.kof",
         AddObjectEvent::BecomesPlayer,
         true,
         {"main Main.rsc", "overlay "}},
        {"any other object", nullptr, AddObjectEvent::BecomesPlayer, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TroopWorld world;
        TestDesc crate;
        std::unique_ptr<ActiveObject> object;
        if (c.kind)
            object = world.Make({}, c.kind);
        else
            object = std::make_unique<ActiveObject>(&crate, Mover());
        // Taken before the move below, after which the local pointer is empty. It is used only to
        // compare addresses.
        const ActiveObject* made = object.get();
        AddObjectEvent arrival(world, std::move(object), 1, c.flags, 5, AddObjectEvent::NoRemoval);
        // The event is executed directly and not from a queue, so the test gives it its time.
        arrival.time = 300;
        arrival.Execute();
        EXPECT_EQ(world.PlayerObject() == made, c.player);
        EXPECT_EQ(world.hud, c.hud);
        // The AI library hears of the player's arrival.
        EXPECT_EQ(world.sent.size(), c.flags != 0 ? 1u : 0u);
    }
}

TEST(TroopArrival, AScreenThatCannotOpenNamesTheObjectFileAndItsKey)
{
    struct Case {
        const char* kind;
        const char* missing;
        const char* error;
    };
    // The first error names the file and the key whose screen failed. The second kind has no such
    // key, so its text says that instead and names the fallback screen that could not be opened.
    const Case cases[] = {
        {"Grunt.kof", "grunt.hud", "GRUNT.KOF [HUD] Main=grunt.hud: Couldn't open HUD file: grunt.hud"},
        {"Plain.kof", "Main.rsc",
         "PLAIN.KOF has no [HUD] Main, so it cannot be the player's character (CONTROL=0 in the mission file): "
         "Couldn't open HUD file: Main.rsc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TroopWorld world;
        // Names the screens this world fails to open, so the error arises while the arrival is
        // executed.
        world.missingScreens = {c.missing};
        AddObjectEvent arrival(world, world.Make({}, c.kind), 1, AddObjectEvent::BecomesPlayer, 5,
                               AddObjectEvent::NoRemoval);
        EXPECT_EQ(KivErrorText([&] { arrival.Execute(); }), c.error);
    }
}

// ---- a troop named by id ----

TEST(LockedTroopTest, OnlyATroopInTheWorldIsFoundAndTheWorldLockIsHeldWhileItIsUsed)
{
    TroopWorld world;
    const std::int32_t troopId = world.Insert(world.Make()).objectId;
    WalkerDesc walkerDesc;
    // Of the troop block type, but no troop.
    const std::int32_t walkerId = world.Insert(std::make_unique<FixtureWalker>(&walkerDesc, 1, Vertex3{})).objectId;
    const std::int32_t goneId = world.Insert(world.Make()).objectId;
    world.Remove(goneId);
    // With a real player in the world, the case with the player's id shows that the lookup takes
    // object ids only and does not resolve the special one.
    world.TakeOverPlayer(*world.FindObject(troopId));

    const struct {
        const char* name;
        std::int32_t id;
        bool found;
    } cases[] = {
        {"troop", troopId, true},
        {"another kind", walkerId, false},
        {"gone", goneId, false},
        {"the player's id", WorldEvent::PlayerId, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> seen;
        // The function runs only for a troop that was found, and with the world lock held. The
        // list shows that it ran exactly once with the right troop, or not at all.
        WithTroop(&world, c.id, [&](GameWorld& in, Troop& troop) {
            EXPECT_EQ(&in, &world);
            EXPECT_TRUE(world.GetWorldLock().HeldByThisThread());
            seen.push_back(troop.objectId);
        });
        EXPECT_EQ(seen, c.found ? std::vector<std::int32_t>{c.id} : std::vector<std::int32_t>{});
        EXPECT_FALSE(world.GetWorldLock().HeldByThisThread());
        {
            // Takes the lock when it is made and holds it to the end of its scope, even if it
            // found nothing. The inner braces end that scope, so the check after them can see the
            // lock released.
            const LockedTroop locked(world, c.id);
            EXPECT_EQ(static_cast<bool>(locked), c.found);
            EXPECT_TRUE(world.GetWorldLock().HeldByThisThread()) << "held also when nothing was found";
        }
        EXPECT_FALSE(world.GetWorldLock().HeldByThisThread());
    }

    bool ran = false;
    // A null world is allowed: the function is not run, although the id belongs to a troop.
    WithTroop(nullptr, troopId, [&](GameWorld&, Troop&) { ran = true; });
    EXPECT_FALSE(ran) << "no world, nothing";
}
