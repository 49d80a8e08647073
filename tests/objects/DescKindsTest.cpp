/*
 * Feeds small object files, written as text, to a fake game world and checks the description that
 * each kind of object builds from them. Files go into the world's in-memory store, loading one by
 * name picks the kind from its Type key, and the tests read the resulting fields, or the error
 * text when a load is refused. One world serves a whole test, so a description, model or file that
 * was loaded once is shared by the later loads of that test, and file names matter. Two further
 * tests turn animation names into numeric codes without any world, and a recording renderer stands
 * in where a description draws or sets the view.
 */
#include "DescTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include "objects/CharacterDesc.h"
#include "objects/ProjectileDesc.h"
#include "objects/ShardDesc.h"
#include "objects/WeaponDesc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Every kind's files may name these: a weapon using ammunition types 2 and 5, a shot, a spark,
// and a model.
class DescKindsTest : public DescTest {
protected:
    // googletest runs this before each test of the fixture, so the files are in place before a
    // test loads a description that names them.
    void SetUp() override
    {
        // The highest ammunition type here, 5, sets the length of the ammo table in the troop case
        // that carries this gun.
        world.files.Add("gun.kof",
                        "[Info]\nType=WEAPON\n[Stats]\nNumModes=2\n[Mode1]\nAmmoType=2\n[Mode2]\nAmmoType=5\n");
        // A valid object file that is not a weapon, so a troop that lists it among its weapons
        // gets an empty slot.
        world.files.Add("shot.kof", "[Info]\nType=LASER\n");
        // A burst that names no shard type falls back to this name, and loading it would fail
        // without the file.
        world.files.Add("Spark.kof", "[Info]\nType=LASER\n[Stats]\nDamage=0\n");
        // Eleven keys at even spacing let the drawing test tell from the current frame which time
        // the model was drawn at.
        world.files.Add("Slide.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(11)))));
    }
};

// ---- characters ----

TEST_F(DescKindsTest, CharacterKeysAndTheirDefaults)
{
    // The member defaults are what a file holding only its Type must give. A case therefore names
    // just the fields its text changes, and a changed default in the description shows up in
    // several cases at once.
    struct Case {
        const char* name;
        const char* text;
        float mass = 100.0f;
        float walk = 0.012f, jog = 0.018f, run = 0.025f, jump = 0.027f;
        Vertex3 prone{0, 0, 1.5f}, kneel{0, 0, 3.5f}, stand{0, 0, 5.25f};
        const char* hud = "Main.rsc";
        std::vector<std::string> weaponFiles{"SQDn17.kof"};
        std::vector<bool> loaded{false};
        std::vector<bool> has{false};
        std::vector<std::int32_t> ammo{};
        std::int32_t stances = 15;
        const char* convert = "";
        bool sees = false;
        float width = 2.5f, height = 6.5f;
    };
    // The stances value is a bit mask: 1 for standing, 2 for kneeling, 4 for prone, 8 for flying.
    // All four give 15; Prone=0 leaves 15 - 4 = 11; Kneel=0 with Fly=0 leaves 15 - 2 - 8 = 5;
    // refusing all three leaves 1, as standing has no key here to refuse it.
    const Case cases[] = {
        {.name = "a Type-only file: one unowned SQDn17.kof, which is missing", .text = "[Info]\nType=TROOP\n"},
        {.name = "every key; Mass is read again over the plain description's",
         .text = "[Info]\nType=troop\nWalkSpeed=0.1\nJogSpeed=0.2\nRunSpeed=0.3\nJumpSpeed=0.4\nProneOff=1 2 3\n"
                 "KneelOff=4 5 6\nStandOff=7 8 9\nKneel=0\nProne=1\nFly=0\nConvertType=zombie.kof\nWidth=3\n"
                 "Height=7\n[HUD]\nMain=Squad.rsc\n[Physics]\nMass=80\n[Sounds]\nSee=hey.wav\n"
                 "[Weapons]\nWeaponCount=3\n1=gun.kof\n2=shot.kof\n3=missing.kof\nAmmoDef1=10\nAmmoDef2=20\n"
                 "AmmoDef5=50\nAmmoDef6=60\nHasWeapon1=1\nHasWeapon3=true\n",
         .mass = 80,
         .walk = 0.1f,
         .jog = 0.2f,
         .run = 0.3f,
         .jump = 0.4f,
         .prone = {1, 2, 3},
         .kneel = {4, 5, 6},
         .stand = {7, 8, 9},
         .hud = "Squad.rsc",
         .weaponFiles = {"gun.kof", "shot.kof", "missing.kof"},
         .loaded = {true, false, false},
         .has = {true, false, true},
         .ammo = {10, 20, 0, 0, 50},
         .stances = 5,
         .convert = "zombie.kof",
         .sees = true,
         .width = 3,
         .height = 7},
        {.name = "no weapons",
         .text = "[Info]\nType=TROOP\n[Weapons]\nWeaponCount=0\n",
         .weaponFiles = {},
         .loaded = {},
         .has = {}},
        {.name = "prone refused", .text = "[Info]\nType=TROOP\nProne=0\n", .stances = 11},
        {.name = "every stance refused", .text = "[Info]\nType=TROOP\nKneel=0\nProne=0\nFly=0\n", .stances = 1},
    };
    // Each case needs a file name of its own, because the world hands back the description it
    // already holds for a name it has loaded.
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* desc = LoadAs<CharacterDesc>("troop" + std::to_string(++file) + ".kof", c.text);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->TypeId(), 31);
        EXPECT_EQ(desc->GetMass(), c.mass);
        // No case sets a step height, so it stays the same whatever width and height the file
        // gives.
        EXPECT_EQ(desc->stepHeight, 2.0f);
        EXPECT_EQ(desc->GetWidth(), c.width);
        EXPECT_EQ(desc->GetHeight(), c.height);
        EXPECT_EQ(desc->walkSpeed, c.walk);
        EXPECT_EQ(desc->jogSpeed, c.jog);
        EXPECT_EQ(desc->runSpeed, c.run);
        EXPECT_EQ(desc->jumpSpeed, c.jump);
        // Stances are numbered 1 stand, 2 kneel, 3 prone, which is the reverse of the order of the
        // offsets in the case table.
        EXPECT_EQ(desc->GetStanceOffset(1), c.stand);
        EXPECT_EQ(desc->GetStanceOffset(2), c.kneel);
        EXPECT_EQ(desc->GetStanceOffset(3), c.prone);
        // Stance 4 has no offset of its own in these files and takes the description's general
        // offset.
        EXPECT_EQ(desc->GetStanceOffset(4), desc->GetOffset());
        EXPECT_EQ(desc->hudFile, c.hud);
        EXPECT_EQ(desc->weaponFiles, c.weaponFiles);
        // This must stop the test on a mismatch, since the loop below indexes the weapons by the
        // expected count. The list keeps one slot for each named file, with null where the file is
        // missing or is not a weapon, so weapon numbers still match the keys.
        ASSERT_EQ(desc->weapons.size(), c.loaded.size());
        for (std::size_t i = 0; i < c.loaded.size(); ++i)
            EXPECT_EQ(desc->weapons[i] != nullptr, c.loaded[i]) << i;
        // Ownership is read from HasWeapon keys alone and does not depend on the load: slot 3 of
        // the full case is owned although missing.kof gave no weapon. Code that uses an owned
        // weapon has to check the pointer as well.
        EXPECT_EQ(desc->hasWeapon, c.has);
        // The table reaches up to the highest ammo type of the weapons that loaded. With gun.kof
        // that is 5: AmmoDef1 and AmmoDef2 give 10 and 20, the absent 3 and 4 give 0, AmmoDef5
        // gives 50, and AmmoDef6 is dropped. With no weapon loaded the table is empty.
        EXPECT_EQ(desc->ammoTypeCount, static_cast<std::int32_t>(c.ammo.size()));
        EXPECT_EQ(desc->startingAmmo, c.ammo);
        EXPECT_EQ(desc->allowedStances, c.stances);
        // No zombie.kof exists in this world and the load still succeeds, so a wrong name here
        // does not show at load time.
        EXPECT_EQ(desc->convertType, c.convert);
        EXPECT_EQ(desc->seeSound != nullptr, c.sees);
    }
}

// Counts taken from a file size the description's lists, so values outside the range must end the
// load with an error. Both ends are tried: -1 and 1025 fail for the weapon count, and 1024 passes
// for the ammo type.
TEST_F(DescKindsTest, TroopCountsAndTheTopAmmoTypeStayWithinBounds)
{
    // The huge.kof and top.kof cases need no WeaponCount, because the default count of one already
    // reads key 1. The error for the ammo type names the troop's file, A.KOF, though the number
    // stands in the weapon's file.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[Weapons]\nWeaponCount=-1\n", "A.KOF: WeaponCount -1 is outside 0..1024"},
        {"[Weapons]\nWeaponCount=1025\n", "A.KOF: WeaponCount 1025 is outside 0..1024"},
        {"[Weapons]\n1=huge.kof\n", "A.KOF: AmmoType 1025 is outside 0..1024"},
        {"[Weapons]\n1=top.kof\n", NothingThrown},
        {"[Stats]\nNumRooms=4096\n", "A.KOF: NumRooms 4096 is outside 0..1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All the cases load the same name, a.kof, so each one gets a world that has not loaded it
        // yet.
        FakeGameWorld fresh;
        fresh.files.Add("a.kof", std::string("[Info]\nType=TROOP\n") + c.text);
        fresh.files.Add("huge.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\n[Mode1]\nAmmoType=1025\n");
        fresh.files.Add("top.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\n[Mode1]\nAmmoType=1024\n");
        EXPECT_EQ(KivErrorText([&] { fresh.LoadObjectFile("a.kof"); }), c.error);
    }
}

// Each letter fills one hex digit, from the fifth digit down to the second, and its value depends
// on its place: in PWNN the first N gives 1 and the second gives 2, so the code is 0x32120. Case
// does not matter, and a letter unknown in its place or a missing one gives 0, so "S" alone is
// 0x10000.
TEST(CharacterDescNames, FourLettersMakeAnAnimationCode)
{
    const struct {
        const char* name;
        std::int32_t code;
    } cases[] = {
        {"sHxS", 0x11070}, {"SYXX", 0x15000}, {"KIXX", 0x24000}, {"PWNN", 0x32120},
        {"FDBK", 0x43360}, {"SHFO", 0x11210}, {"QQQQ", 0},       {"GJLM", 0},
        {"", 0},           {"S", 0x10000},    {"shnf", 0x11140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharacterDesc::ParseAnimName(c.name), c.code);
    }
}

// ---- weapons ----

TEST_F(DescKindsTest, WeaponKeysModesAndLaunches)
{
    const auto* plain = LoadAs<WeaponDesc>("plain.kof", "[Info]\nType=weapon\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->TypeId(), 56);
    EXPECT_EQ(plain->focal, 200.0f);
    EXPECT_EQ(plain->GetFocal(), 200.0f);
    EXPECT_EQ(plain->nearDistance, 1.0f);
    EXPECT_EQ(plain->farDistance, 10.0f);
    EXPECT_EQ(plain->blockMultiplier, 0.1f);
    EXPECT_EQ(plain->hud, "");
    EXPECT_EQ(plain->priority, 10);
    EXPECT_EQ(plain->ModeCount(), 0);
    EXPECT_EQ(plain->LaunchCount(), 0);
    EXPECT_EQ(plain->blockSound, nullptr);
    // The weapon keeps a pointer to the world that loaded it, so that world has to outlive the
    // description.
    EXPECT_EQ(plain->gameWorld, &world);
    EXPECT_EQ(plain->GetMass(), 1e8f);

    // Two modes from NumModes alone: range 6, each firing launch 1, which does not exist.
    const auto* twoModes = LoadAs<WeaponDesc>("two.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=2\n");
    ASSERT_EQ(twoModes->ModeCount(), 2);
    // Modes are numbered from 1, like the [Mode1] sections they are read from.
    for (std::int32_t n = 1; n <= 2; ++n) {
        const WeaponMode* mode = twoModes->GetMode(n);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->range, 6.0f);
        EXPECT_EQ(mode->firstLaunch, 1);
        EXPECT_EQ(mode->launchCount, 1);
        EXPECT_EQ(mode->ammoType, 0);
        EXPECT_EQ(mode->ammoUsed, 0.0f);
    }
    // A mode holds its launch as a number only. How many launches exist comes from NumLaunchs in
    // [Stats], which this file leaves out, so the lookup gives null and a caller must expect that.
    EXPECT_EQ(twoModes->GetLaunch(1), nullptr);

    // NumLaunchs appears twice with different owners: in [Stats] it says how many [LaunchN]
    // sections the weapon has, in [Mode1] it belongs to that mode.
    const auto* full = LoadAs<WeaponDesc>(
        "full.kof",
        "[Info]\nType=WEAPON\nFocal=150\nNear=0.5\nFar=30\nBlockMultiplier=0.25\nHUD=Rifle.rsc\n"
        "Priority=3\n[Sounds]\nBlock=clank.wav\n[Stats]\nNumModes=1\nNumLaunchs=2\n"
        "[Mode1]\nAmmoUsed=0.5\nAmmoType=4\nRange=80\nLaunch=2\nNumLaunchs=1\nHUD=Auto.rsc\n"
        "[Launch1]\n[Launch2]\nOffsetRight=0.1\nOffsetDown=0.2\nOffsetOut=0.3\nTime=40\nBullet=bullet.kof\n");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->focal, 150.0f);
    EXPECT_EQ(full->nearDistance, 0.5f);
    EXPECT_EQ(full->farDistance, 30.0f);
    EXPECT_EQ(full->blockMultiplier, 0.25f);
    EXPECT_EQ(full->hud, "Rifle.rsc");
    EXPECT_EQ(full->priority, 3);
    EXPECT_NE(full->blockSound, nullptr);
    const WeaponMode* mode = full->GetMode(1);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->ammoUsed, 0.5f);
    EXPECT_EQ(mode->ammoType, 4);
    EXPECT_EQ(mode->range, 80.0f);
    EXPECT_EQ(mode->firstLaunch, 2);
    EXPECT_EQ(mode->hud, "Auto.rsc");
    EXPECT_EQ(full->MaxAmmoType(), 4);
    // The [Launch1] section is empty, so this is the default bullet name.
    EXPECT_EQ(full->GetLaunch(1)->bullet, "laser.kof");
    const WeaponLaunch* launch = full->GetLaunch(2);
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->offsetRight, 0.1f);
    EXPECT_EQ(launch->offsetDown, 0.2f);
    EXPECT_EQ(launch->offsetOut, 0.3f);
    EXPECT_EQ(launch->delayMs, 40);
    EXPECT_EQ(launch->bullet, "bullet.kof");
    // Numbers start at 1, so 0 and below are outside, and 3 is past the end of both lists. The
    // largest 32-bit value guards against a range check that adds to the number and overflows.
    for (std::int32_t outside : {0, -1, 3, 2147483647}) {
        EXPECT_EQ(full->GetMode(outside), nullptr) << outside;
        EXPECT_EQ(full->GetLaunch(outside), nullptr) << outside;
    }
    // Number 2 is tested apart from the loop because it is outside for the single mode but valid
    // for the two launches.
    EXPECT_EQ(full->GetMode(2), nullptr);

    RecordingRenderer renderer(world.app);
    // The comparison covers the whole list of recorded calls, so ApplyView may send the renderer
    // the lens and the clip distances, in that order, and nothing else.
    full->ApplyView(renderer);
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"SetFocal(150)", "SetNearFar(0.5,30)"}));

    EXPECT_EQ(KivErrorText([&] { Load("few.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=-3\n"); }),
              "FEW.KOF: NumModes -3 is outside 0..1024");
    EXPECT_EQ(KivErrorText([&] { Load("many.kof", "[Info]\nType=WEAPON\n[Stats]\nNumLaunchs=1025\n"); }),
              "MANY.KOF: NumLaunchs 1025 is outside 0..1024");
}

// The letter gives the third hex digit and the number after it the second: F1 is 0x410. A further
// digit counts for s23, giving 0x623, but is ignored for F12. An unknown letter gives 0 and keeps
// its number, so x9 is 0x090.
TEST(WeaponDescNames, WeaponAnimationCodes)
{
    const struct {
        const char* name;
        std::int32_t code;
    } cases[] = {
        {"Q", 0x300},  {"s23", 0x623}, {"F12", 0x410}, {"B1", 0x810}, {"l1", 0x110}, {"D1", 0x210},
        {"W1", 0x710}, {"R1", 0x510},  {"Q1", 0x310},  {"x9", 0x090}, {"", 0},       {"S2", 0x620},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WeaponDesc::ParseWeaponAnimCode(c.name), c.code);
    }
}

// ---- projectiles and shards ----

TEST_F(DescKindsTest, ProjectileKeysAndTheirDefaults)
{
    // As with the characters, the defaults describe a file holding only its Type, and a case lists
    // just what its text changes.
    struct Case {
        const char* name;
        const char* text;
        float mass = 0.0f;
        std::int32_t objects = 1, projectiles = 0, bounces = 0, damage = 10, team = 0, life = 10000;
        float speed = 0.5f;
        Vertex3 colour{1, 1, 0};
        bool impactOnTroops = false, hasImpact = false, shoots = false, ricochets = false, drawn = false;
        float timeScale = 1.0f, gravity = 0.0f, drag = 0.0f, elasticity = 1.0f;
        const char* impact = "None";
    };
    const Case cases[] = {
        {.name = "a Type-only file: massless, yellow, no impact", .text = "[Info]\nType=LASER\n"},
        {.name = "every key; Mass is read again over the plain description's",
         .text = "[Info]\nType=Laser\n[Physics]\nMass=3\nGravMul=1\nDragMul=0.5\nElasticityMul=0.25\nObjects=2\n"
                 "Projectiles=1\n[Stats]\nBounceCount=2\nDamage=30\nSpeed=1.5\nLifeTime=900\nNewTeam=4\n"
                 "ImpactOnTO=1\nTimeScale=0.5\nImpact=Sparks.kof\nColorR=0\nColorG=51\nColorB=255\n"
                 "[Sounds]\nShoot=bang.wav\nRicochet=zing.wav\n[Graphics]\nDraw=Slide.kiv\n",
         .mass = 3,
         .objects = 2,
         .projectiles = 1,
         .bounces = 2,
         .damage = 30,
         .team = 4,
         .life = 900,
         .speed = 1.5f,
         .colour = {0, 0.2f, 1},
         .impactOnTroops = true,
         .hasImpact = true,
         .shoots = true,
         .ricochets = true,
         .drawn = true,
         .timeScale = 0.5f,
         .gravity = 1,
         .drag = 0.5f,
         .elasticity = 0.25f,
         .impact = "Sparks.kof"},
        {.name = "only None in that case names no impact",
         .text = "[Info]\nType=LASER\n[Stats]\nImpact=none\n",
         .hasImpact = true,
         .impact = "none"},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* desc = LoadAs<ProjectileDesc>("shot" + std::to_string(++file) + ".kof", c.text);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->TypeId(), 39);
        EXPECT_EQ(desc->GetMass(), c.mass);
        EXPECT_EQ(desc->GetOffset(), Vertex3(0, 0, 0));
        EXPECT_EQ(desc->objectCollisionMode, c.objects);
        EXPECT_EQ(desc->projectileCollisionMode, c.projectiles);
        EXPECT_EQ(desc->bounceCount, c.bounces);
        EXPECT_EQ(desc->damage, c.damage);
        EXPECT_EQ(desc->newTeam, c.team);
        EXPECT_EQ(desc->lifeTimeMs, c.life);
        EXPECT_EQ(desc->speed, c.speed);
        // The file gives colours as 0 to 255 and the description holds them as 0 to 1, so
        // ColorG=51 becomes 51 / 255 = 0.2. The division rounds, hence the tolerant comparison.
        EXPECT_FLOAT_EQ(desc->colour.x, c.colour.x);
        EXPECT_FLOAT_EQ(desc->colour.y, c.colour.y);
        EXPECT_FLOAT_EQ(desc->colour.z, c.colour.z);
        EXPECT_EQ(desc->impactOnTroops, c.impactOnTroops);
        EXPECT_EQ(desc->hasImpact, c.hasImpact);
        // The impact is held by name. Sparks.kof is not in this world, yet the description loads,
        // unlike a burst, which fails when a shard type is missing.
        EXPECT_EQ(desc->impactName, c.impact);
        EXPECT_EQ(desc->shootSound != nullptr, c.shoots);
        EXPECT_EQ(desc->ricochetSound != nullptr, c.ricochets);
        EXPECT_EQ(desc->model != nullptr, c.drawn);
        EXPECT_EQ(desc->timeScale, c.timeScale);
        EXPECT_EQ(desc->gravityFactor, c.gravity);
        EXPECT_EQ(desc->dragFactor, c.drag);
        EXPECT_EQ(desc->elasticityFactor, c.elasticity);
    }
}

TEST_F(DescKindsTest, AProjectileDrawsItsModelAtItsOwnTimeScale)
{
    const auto* desc = LoadAs<ProjectileDesc>("slow.kof",
                                              "[Info]\nType=LASER\n[Stats]\nTimeScale=0.5\n"
                                              "[Graphics]\nDraw=Slide.kiv\n");
    ASSERT_NE(desc, nullptr);
    // Drawing leaves its frame in the animation, so holding on to the model's first drawable shows
    // which time the draw used.
    const BoneAnim& anim = *dynamic_cast<BoneAnim*>(&dynamic_cast<DrawableList&>(*desc->model->objects).Member(0));
    RecordingRenderer renderer(world.app);
    // A value unlike the time passed to Draw, so the later check can tell that the renderer's own
    // frame time was put back.
    renderer.frameTime = 5;
    // 998 at half speed is 499: frame 4 of 11 over 1099 ms.
    desc->Draw(renderer, 998, Matrix34(), nullptr);
    // 499 * 11 / 1099 is 4.99, which is cut to frame 4. Unscaled, 998 would give frame 9, and the
    // renderer's earlier time of 5 would give frame 0.
    EXPECT_EQ(anim.CurrentFrame(), 4);
    EXPECT_EQ(renderer.frameTime.load(), 5);
    // The matrix is pushed before anything else reaches the renderer, so the model is drawn under
    // the placement given to Draw.
    EXPECT_EQ(renderer.Names().front(), "PushMatrix");

    // A scale of about zero leaves the frame time alone.
    const auto* still = LoadAs<ProjectileDesc>("still.kof",
                                               "[Info]\nType=LASER\n[Stats]\nTimeScale=0\n"
                                               "[Graphics]\nDraw=Slide.kiv\n");
    renderer.frameTime = 220;
    still->Draw(renderer, 220, Matrix34(), nullptr);
    // The animation was taken from the first description's model, and it moves from frame 4 to 2
    // when the second one draws, so both share one loaded Slide.kiv. Multiplying the time by the
    // zero scale would have given frame 0.
    EXPECT_EQ(anim.CurrentFrame(), 2);
    EXPECT_EQ(renderer.frameTime.load(), 220);
}

// Sounds of [Sounds] are loaded with as many plays at once as their use needs: a burst's impact
// two (two bursts are both heard), a shot's bounce three, the others one.
TEST_F(DescKindsTest, DescriptionSoundsAreLoadedWithTheirNumberOfPlays)
{
    // This text replaces the fixture's shot.kof, which works because nothing in this test has
    // loaded that name before.
    Load("shot.kof", "[Info]\nType=LASER\n[Sounds]\nShoot=bang.wav\nRicochet=zing.wav\n");
    Load("burst.kof", "[Info]\nType=IMPACT\n[Sounds]\nImpact=crash.wav\n");
    Load("box.kof", "[Info]\nType=DESTROYABLE\n[Sounds]\nHit=knock.wav\n");
    Load("troop.kof", "[Info]\nType=TROOP\n[Sounds]\nSee=hey.wav\n");
    // The whole map is compared, so a sound loaded beyond these five fails the test too.
    EXPECT_EQ(world.soundSlots,
              (std::map<std::string, std::int32_t>{
                  {"bang.wav", 1}, {"zing.wav", 3}, {"crash.wav", 2}, {"knock.wav", 1}, {"hey.wav", 1}}));
}

TEST_F(DescKindsTest, ShardKeysLoadEveryTypeAsTheyAreRead)
{
    const auto* plain = LoadAs<ShardDesc>("burst.kof", "[Info]\nType=IMPACT\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->TypeId(), 64);
    EXPECT_EQ(plain->impactSound, nullptr);
    EXPECT_EQ(plain->shardCount, 6);
    EXPECT_EQ(plain->GetTypeCount(), 1);
    EXPECT_EQ(plain->GetTypeName(0), "Spark.kof");
    EXPECT_EQ(plain->dispersion, 0);
    EXPECT_EQ(plain->typeSelection, 0);
    EXPECT_EQ(plain->GetMass(), 1e8f);
    // The shard type is opened while the burst itself loads, not when the first shard is thrown.
    EXPECT_EQ(world.files.Opens("SPARK.KOF"), 1);

    const auto* full = LoadAs<ShardDesc>("full.kof",
                                         "[Info]\nType=impact\n[Sounds]\nImpact=crash.wav\n"
                                         "[Stats]\nShardCount=3\nShardTypes=2\nType1=shot\n"
                                         "Type2=spark.kof\nDispersion=1\nTypeSelection=1\n");
    ASSERT_NE(full, nullptr);
    EXPECT_NE(full->impactSound, nullptr);
    EXPECT_EQ(full->shardCount, 3);
    EXPECT_EQ(full->GetTypeCount(), 2);
    // The name is kept as the file writes it, while the file opened for it is SHOT.KOF: the
    // extension is added for the lookup only.
    EXPECT_EQ(full->GetTypeName(0), "shot");
    EXPECT_EQ(full->GetTypeName(1), "spark.kof");
    EXPECT_EQ(full->dispersion, 1);
    EXPECT_EQ(full->typeSelection, 1);
    EXPECT_EQ(world.files.Opens("SHOT.KOF"), 1);
    // The count is still 1 after a second burst named the same file in other letter case, so names
    // are matched without regard to case and a loaded type is not read again.
    EXPECT_EQ(world.files.Opens("SPARK.KOF"), 1);

    // A missing shard type ends the load of the burst, where a troop's missing weapon only leaves
    // an empty slot. The message starts with the file being loaded and then names the one that
    // could not be opened.
    EXPECT_EQ(KivErrorText([&] { Load("lost.kof", "[Info]\nType=IMPACT\n[Stats]\nType1=gone.kof\n"); }),
              "LOST.KOF: Can't open file for input: GONE.KOF");
    EXPECT_EQ(KivErrorText([&] { Load("many.kof", "[Info]\nType=IMPACT\n[Stats]\nShardTypes=1025\n"); }),
              "MANY.KOF: ShardTypes 1025 is outside 0..1024");
}

} // namespace
