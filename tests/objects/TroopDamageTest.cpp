// Blows to troops: what gets through block and shields, health and morale, scores, conversion,
// level targets and the messages to the AI library; then hits and deaths played out over time in
// the headless world, and the condition event that ends them.
#include "DescTestSupport.h"
#include "TroopTestSupport.h"
#include "tests/support/WorldFixture.h"

#include "aibridge/CAIMessage.h"
#include "core/BlockTypes.h"
#include "objects/ConditionRestoreEvent.h"
#include "objects/LaunchProjectile.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/WeaponHandler.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Strikes troops through TakeDamage and checks what comes of it: health, morale, experience,
// messages, level targets and team. The first three tests use a DamageWorld without a clock, where
// a blow is settled within the call and its messages gather in sent in the order they were made.
// The TroopHitTest group adds time: a blow starts an animation, and ticks have to pass before the
// condition moves on. The last test runs the event behind that change by hand.
constexpr std::int32_t Team = 1;
// The level keys below are a group in thousands plus a number: 21001 and 23001 end in the team,
// 22005 and 24005 in this id. Groups 21 and 22 answer a conversion, 23 and 24 a death.
constexpr std::int32_t TargetId = 5;

// A level target that writes down the key it was addressed by.
class KeyProbe : public ActiveObjectBase {
public:
    // The level addresses a target by its targetId, so the key is stored there. The probes share
    // one log, which keeps the order in which different keys were hit.
    KeyProbe(std::vector<std::int32_t>& log, std::int32_t key) : log_(log) { targetId = key; }
    void Dump(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 29; }
    bool OnEvent(AppContext&, std::int32_t, std::int32_t code, std::int32_t) override
    {
        EXPECT_EQ(code, 3) << "targets count up";
        log_.push_back(targetId);
        return true;
    }

private:
    std::vector<std::int32_t>& log_;
};

// A troop world with a level whose targets listen on every key a troop of team 1 and 2 with
// target id 5 can address, and the sounds played on objects written down.
class DamageWorld : public TroopWorld {
public:
    DamageWorld()
    {
        for (const std::int32_t key : {21001, 22005, 23001, 23002, 24005})
            probes.push_back(std::make_unique<KeyProbe>(targets, key));
        // The level is handed plain pointers; ownership stays with probes.
        for (auto& probe : probes)
            level.AddTarget(probe.get());
        currentLevel = &level;
        // NewTeam is what makes a projectile convert. straight.kof leaves it out and merely hits.
        files.Add("convert.kof", "[Info]\nType=LASER\n[Stats]\nNewTeam=2\n");
        files.Add("straight.kof", "[Info]\nType=LASER\n");
    }
    void PlaySoundOnObject(Sound* sound, std::int32_t objectId, std::int32_t, std::int32_t flags, float range) override
    {
        played.push_back({sound, objectId, flags, range});
    }

    struct Played {
        Sound* sound;
        std::int32_t objectId;
        std::int32_t flags;
        float range;
    };

    Level level{*this, 0};
    // Declared before probes because each probe holds a reference to it: members are destroyed in
    // reverse order, so the log outlives them.
    std::vector<std::int32_t> targets;
    std::vector<std::unique_ptr<KeyProbe>> probes;
    std::vector<Played> played;
};

// In the lists compared below, 9 is a hit, 8 a kill, 38 broken morale and 41 the report that goes
// with a conversion.
std::vector<std::int32_t> Types(const std::vector<AiMessagePtr>& sent)
{
    std::vector<std::int32_t> types;
    for (const auto& message : sent)
        types.push_back(message->GetType());
    return types;
}

// At full health the morale factor is 0.2. A blow of 40 halved by shields of 50 takes 20 health
// and 20 * 0.2 = 4 morale, from 50 to 46; the same blow past the shields takes 40 and 8, leaving
// 42. The attacker earns 10 for a hit and 10 more if it kills.
TEST(TroopDamage, BlowsAsTheRulesTakeThem)
{
    enum Source { Other, Self, NoOne };
    // NoShot hands TakeDamage a null projectile. Converting flies in from the front like
    // FromFront, but is made from convert.kof.
    enum Shot { NoShot, FromFront, FromBehind, Converting };
    struct Case {
        const char* what;
        float health = 100;
        float shields = 0;
        float morale = 50;
        float amount = 40;
        int blows = 1;
        Source source = Other;
        Shot shot = NoShot;
        bool blocking = false;
        bool player = false;
        bool invulnerable = false;
        bool noDeath = false;
        float healthAfter = 0;
        float moraleAfter = NAN; // NAN: not checked
        float experience = 10; // the attacker's gain
        // The defaults describe a plain hit that is survived: one damage message, no target fired,
        // the team unchanged.
        std::vector<std::int32_t> messages = {9};
        std::vector<std::int32_t> targets = {};
        std::int32_t teamAfter = Team;
    };
    // A row names just the fields that differ from the defaults, in the order of their
    // declaration, as C++20 demands. A block turns 40 into 40 * 0.1 = 4, which leaves 96. Shields
    // of 150 count as full protection: the factor 1 - 1.5 = -0.5 taken literally would add 20
    // health.
    const Case cases[] = {
        {.what = "shields halve another's blow", .shields = 50, .healthAfter = 80, .moraleAfter = 46},
        {.what = "the troop's own blow passes its shields and scores nothing",
         .shields = 50,
         .source = Self,
         .healthAfter = 60,
         .moraleAfter = 42,
         .experience = 0},
        // 160 after the rule, 80 after the shields; morale falls below 20 on the way.
        {.what = "200 or more is health and shields and 20, then shielded",
         .health = 90,
         .shields = 50,
         .amount = 250,
         .source = NoOne,
         .healthAfter = 10,
         .experience = 0,
         .messages = {38, 9}},
        {.what = "a block from the front", .shot = FromFront, .blocking = true, .healthAfter = 96},
        {.what = "no block from behind", .shot = FromBehind, .blocking = true, .healthAfter = 60},
        {.what = "no block without blocking", .shot = FromFront, .healthAfter = 60},
        // Health 200 of 200: the factor is 0.2, so 50 takes 10 morale; the second blow at 15 breaks nothing.
        {.what = "morale falling below 20 breaks the troop once",
         .health = 200,
         .morale = 25,
         .amount = 50,
         .blows = 2,
         .healthAfter = 100,
         .moraleAfter = 0,
         .experience = 20,
         .messages = {38, 9, 9}},
        {.what = "a troop at 0 health takes nothing and tells nothing",
         .health = 0,
         .shields = 50,
         .healthAfter = 0,
         .moraleAfter = 50,
         .experience = 0,
         .messages = {}},
        {.what = "the invulnerable player loses nothing but is hit",
         .shields = 50,
         .player = true,
         .invulnerable = true,
         .healthAfter = 100,
         .moraleAfter = 50},
        {.what = "invulnerability is the player's alone",
         .shields = 50,
         .invulnerable = true,
         .healthAfter = 80,
         .moraleAfter = 46},
        // The death targets address the new team.
        {.what = "a conversion fires its targets once, a corpse none",
         .health = 40,
         .amount = 45,
         .blows = 2,
         .shot = Converting,
         .healthAfter = -5,
         .experience = 20,
         .messages = {41, 9, 8},
         .targets = {21001, 22005, 23002, 24005},
         .teamAfter = 2},
        {.what = "a corpse is not converted",
         .health = 0,
         .amount = 45,
         .shot = Converting,
         .healthAfter = 0,
         .experience = 0,
         .messages = {}},
        {.what = "shields above 100 take the whole blow", .shields = 150, .healthAfter = 100, .moraleAfter = 50},
        {.what = "no-death keeps 1",
         .health = 30,
         .amount = 100,
         .noDeath = true,
         .healthAfter = 1,
         .messages = {38, 9}},
        {.what = "no-death leaves a lower health where it is",
         .health = 0.5f,
         .amount = 100,
         .noDeath = true,
         .healthAfter = 0.5f,
         .messages = {38, 9}},
        {.what = "a killing blow",
         .health = 30,
         .healthAfter = -10,
         .experience = 20,
         .messages = {9, 8},
         .targets = {23001, 24005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a world of its own, so messages, fired targets and experience start from
        // nothing.
        DamageWorld world;
        world.app.prefs.physics.noPcDamage = c.invulnerable;
        world.app.prefs.physics.noDamage = c.noDeath;
        auto& victim = dynamic_cast<Troop&>(world.Insert(world.Make()));
        auto& attacker = dynamic_cast<Troop&>(world.Insert(world.Make({10, 0, 0})));
        victim.targetId = TargetId;
        victim.info.team = Team;
        victim.info.SetHealth(c.health, 0);
        victim.info.shields = c.shields;
        victim.info.morale = c.morale;
        // The morale factor goes by health as a share of this value. A row with 200 must count as
        // 200 of 200 to keep the factor at 0.2, while one with 30 is 30 of 100.
        victim.info.maxHealth = std::max(c.health, 100.0f);
        if (c.player)
            world.TakeOverPlayer(victim);
        if (c.blocking) {
            victim.CurrentWeapon()->state = WeaponHandler::Blocking;
            victim.CurrentWeapon()->blockMultiplier = 0.1f;
        }
        std::unique_ptr<Projectile> shot;
        if (c.shot != NoShot) {
            Mover flight;
            // The troop faces -y: a shot from the front flies along +y.
            flight.velocity = {0, c.shot == FromBehind ? -1.0f : 1.0f, 0};
            auto* kind = dynamic_cast<ProjectileDesc*>(
                world.LoadObjectFile(c.shot == Converting ? "convert.kof" : "straight.kof"));
            shot = std::make_unique<Projectile>(kind, flight, attacker.objectId, 0);
        }
        // Id 0 stands for a blow without a source, for which nobody earns experience.
        const std::int32_t sourceId = c.source == Self ? victim.objectId : c.source == Other ? attacker.objectId : 0;
        // The same projectile strikes on each pass, at times 100 and 101. That is how a second
        // blow comes to meet a corpse or a troop whose morale is already broken.
        for (int i = 0; i < c.blows; ++i)
            victim.TakeDamage(world, c.amount, shot.get(), 100 + i, sourceId);

        EXPECT_FLOAT_EQ(victim.info.Health(), c.healthAfter);
        if (!std::isnan(c.moraleAfter)) {
            EXPECT_FLOAT_EQ(victim.info.morale, c.moraleAfter);
        }
        // Checked in each row: when the blow comes from the victim itself or from no one, the
        // attacker is a bystander and must stay at 0.
        EXPECT_FLOAT_EQ(attacker.info.experience, c.experience);
        EXPECT_FLOAT_EQ(victim.info.experience, 0.0f);
        EXPECT_EQ(Types(world.sent), c.messages);
        EXPECT_EQ(world.targets, c.targets);
        EXPECT_EQ(victim.info.team, c.teamAfter);
    }
}

// Halved by the shields, 41.5 becomes 20.75 and health goes from 60 to 39.25. The blow of 200 is
// first cut to 39.25 + 50 + 20 = 109.25, then halved to 54.625, which ends at -15.375. Morale
// starts at 20, just not broken, so the first blow sends the one broken message and the second
// sends none.
TEST(TroopDamage, MessagesCarryTheBlowAndTheAttacker)
{
    DamageWorld world;
    auto& victim = dynamic_cast<Troop&>(world.Insert(world.Make()));
    auto& attacker = dynamic_cast<Troop&>(world.Insert(world.Make({10, 0, 0})));
    victim.info.SetHealth(60, 0);
    victim.info.shields = 50;
    victim.info.morale = 20;
    victim.TakeDamage(world, 41.5f, nullptr, 100, attacker.objectId);
    victim.TakeDamage(world, 200, nullptr, 200, attacker.objectId);

    // An ASSERT, since the static casts below rely on the number, order and types of these
    // messages.
    ASSERT_EQ(Types(world.sent), (std::vector<std::int32_t>{38, 9, 9, 8}));
    const auto& broken = static_cast<const BrokenMessage&>(*world.sent[0]);
    EXPECT_EQ(broken.time, 100);
    EXPECT_EQ(broken.characterId, victim.objectId);
    EXPECT_EQ(broken.secondId, attacker.objectId);
    const auto& hit = static_cast<const DamagedMessage&>(*world.sent[1]);
    EXPECT_EQ(hit.damage, 20); // 20.75, truncated
    EXPECT_EQ(hit.sourceId, attacker.objectId);
    // 200 is health (39.25) + shields + 20, halved: 54.6, truncated.
    EXPECT_EQ(static_cast<const DamagedMessage&>(*world.sent[2]).damage, 54);
    const auto& killed = static_cast<const KilledMessage&>(*world.sent[3]);
    EXPECT_EQ(killed.time, 200);
    EXPECT_EQ(killed.victimId, victim.objectId);
    EXPECT_EQ(killed.killerId, attacker.objectId);
    EXPECT_FLOAT_EQ(attacker.info.kills, 1.0f);
    EXPECT_FLOAT_EQ(attacker.info.killsSecond, 1.0f);
    // Two hits at 10 each and 10 more for the kill.
    EXPECT_FLOAT_EQ(attacker.info.experience, 30.0f);
    // The body no longer blocks.
    EXPECT_EQ(victim.objectCollisionMode, 0);
    EXPECT_EQ(victim.projectileCollisionMode, 0);
    EXPECT_EQ(victim.contactMode, Troop::MovingToPoint);
    EXPECT_EQ(victim.info.condition, CharacterInfo::Dying);
}

// The team changes in each row, even where the new kind cannot be loaded. The description name
// tells whether the kind changed with it.
TEST(TroopDamage, AConversionTakesTheKindItNamesOrKeepsItsOwn)
{
    const struct {
        const char* what;
        // Written into the victim's own description, not the projectile's: the troop says what it
        // turns into, the shot says for which team.
        const char* convertType;
        const char* kindAfter;
        std::vector<std::string> debugLines;
    } cases[] = {
        {"a character file", "Plain.kof", "PLAIN.KOF", {}},
        {"no file named", "", "TURNCOAT.KOF", {}},
        {"a missing file", "nowhere.kof", "TURNCOAT.KOF", {"message Can't open file for input: NOWHERE.KOF 10000"}},
        {"a file of another kind",
         "convert.kof",
         "TURNCOAT.KOF",
         {"message convert.kof is no character description. 10000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DamageWorld world;
        // With this on, complaints about an unusable file come out as debug requests, which
        // debugLines lists. The first two rows must produce none.
        world.app.prefs.misc.actionDebug = true;
        world.files.Add("Turncoat.kof",
                        std::string("[Info]\nType=TROOP\nConvertType=") + c.convertType +
                            "\n[Weapons]\nWeaponCount=0\n");
        auto& victim = dynamic_cast<Troop&>(world.Insert(world.Make({}, "Turncoat.kof")));
        victim.info.team = Team;
        victim.info.SetHealth(40, 0);
        victim.info.shields = 0;
        Projectile shot(dynamic_cast<ProjectileDesc*>(world.LoadObjectFile("convert.kof")), Mover(), 0, 0);
        // A blow of 1 leaves the troop alive with 39 health, so the changes checked below come
        // from the conversion and not from a death.
        victim.TakeDamage(world, 1, &shot, 100, 0);

        EXPECT_EQ(victim.info.team, 2);
        EXPECT_EQ(victim.DescriptionName(), c.kindAfter);
        EXPECT_EQ(world.requests, c.debugLines);
        ASSERT_FALSE(world.sent.empty());
        ASSERT_EQ(world.sent[0]->GetType(), TroopHitInfoMessage::Type);
        // The report comes first in the list and already carries the new team, so the team has
        // changed by the time it is filled in.
        const auto& info = static_cast<const TroopHitInfoMessage&>(*world.sent[0]);
        EXPECT_EQ(info.troopId, victim.objectId);
        EXPECT_EQ(static_cast<const TroopObjInfo&>(*info.hitTroop).character.team, 2);
    }
}

// ---- hits and deaths over time ----

// "Hurt.kof": a troop whose hit animations last 200 ms and whose prone death lasts 500 ms, with a
// sound on the standing hit; the rest of its codes have no animation.
constexpr const char* HurtFile = "[Info]\nType=TROOP\n[Weapons]\nWeaponCount=0\n[Stats]\nNumRooms=1\nNumAnims=4\n"
                                 "[Room1]\nRoom=Body.kiv\n"
                                 "[1]\nRoom=1\nLastFrame=1\nLoop=0\nType=SIXX\nSound=wav\\ouch.wav\n"
                                 "[2]\nRoom=1\nLastFrame=1\nLoop=0\nType=KIXX\n"
                                 "[3]\nRoom=1\nLastFrame=4\nLoop=0\nType=PYXX\n"
                                 "[4]\nRoom=1\nLastFrame=4\nLoop=0\nType=SYXX\n";

void AddHurtFiles(TestFileSource& files)
{
    // The description takes its frames from Body.kiv, so both files are needed. LastFrame counts
    // from 0: a value of 1 means two frames and 200 ms, 4 means five frames and 500 ms.
    files.Add("Body.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(6)))));
    files.Add("Hurt.kof", HurtFile);
}

class TroopHitTest : public ::testing::Test {
protected:
    TroopHitTest() { AddHurtFiles(fixture.world.files); }

    // Passes a null projectile in spite of the name, so block, flight direction and conversion
    // stay out of it. The blow is struck at the fixture's current time, which is where its
    // animation starts.
    Troop& Shoot(Troop& victim, std::int32_t sourceId, float damage)
    {
        victim.TakeDamage(fixture.world, damage, nullptr, fixture.now, sourceId);
        return victim;
    }

    WorldFixture fixture;
};

TEST_F(TroopHitTest, ThreeHitsWoundThenKneel)
{
    Troop& victim = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0}, "Hurt.kof");
    Troop& attacker = fixture.AddTroop(WorldFixture::FlatRoom, {20, 0, 0}, "Plain.kof");
    victim.info.shields = 50;
    const struct {
        float health;
        std::int32_t stance;
    } after[] = {{80, CharacterInfo::Stand}, {60, CharacterInfo::Stand}, {40, CharacterInfo::Kneel}};
    // Shields halve each blow of 40 to 20. Morale goes from 50 to 46, 30.8 and 4.4: the second
    // blow stays above 20 and the third does not, which is why 38 stands just before the third 9.
    // The troop still stands at 60 health and kneels at 40.
    for (const auto& a : after) {
        SCOPED_TRACE(a.health);
        Shoot(victim, attacker.objectId, 40);
        EXPECT_FLOAT_EQ(victim.info.Health(), a.health);
        EXPECT_EQ(victim.info.condition, CharacterInfo::BeingHit);
        fixture.Tick(6); // past the 200 ms of the hit animation
        // Once the animation is over the health decides the condition, and 80 already counts as
        // wounded.
        EXPECT_EQ(victim.info.condition, CharacterInfo::Wounded);
        EXPECT_EQ(victim.info.stance, a.stance);
    }
    // Morale 50 falls by 4, 15.2 and 26.4 (the factor grows as health falls): the third breaks it.
    EXPECT_EQ(Types(fixture.world.sent), (std::vector<std::int32_t>{9, 9, 38, 9}));
    EXPECT_FLOAT_EQ(attacker.info.experience, 30.0f);
}

// The sound belongs to the animation and not to the blow: SIXX, the standing hit, names one, and
// KIXX, the kneeling hit, does not.
TEST_F(TroopHitTest, TheHitCodePlaysItsSoundOnlyWhileStanding)
{
    Troop& victim = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0}, "Hurt.kof");
    victim.info.shields = 0;
    Shoot(victim, 0, 10);
    const auto played = fixture.world.PlayedOn(victim.objectId);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].flags, 64 | 2); // directional, and on the object
    EXPECT_EQ(played[0].range, 100.0f);
    // Lets the first hit animation run out, so that the second blow starts one of its own.
    fixture.Tick(6);
    // Two blows of 10 leave 80 health, at which a troop still stands, so the stance has to be set
    // by hand.
    victim.info.SetStance(CharacterInfo::Kneel, fixture.now);
    Shoot(victim, 0, 10);
    // The record of sounds has not been cleared: the 1 is still the sound of the standing hit.
    EXPECT_EQ(fixture.world.PlayedOn(victim.objectId).size(), 1u) << "no sound for the kneeling hit";
}

TEST_F(TroopHitTest, AKillingShotLaysTheTroopDeadAfterItsDeathAnimation)
{
    Troop& victim = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0}, "Hurt.kof");
    Troop& attacker = fixture.AddTroop(WorldFixture::FlatRoom, {20, 0, 0}, "Plain.kof");
    victim.info.shields = 0;
    victim.info.SetHealth(20, 0);
    const std::int32_t shotAt = fixture.now;
    Shoot(victim, attacker.objectId, 40);
    EXPECT_EQ(victim.info.condition, CharacterInfo::Dying);
    // The fatal SetHealth laid it prone: the death animation is "PYXX", 500 ms.
    EXPECT_EQ(victim.info.stance, CharacterInfo::Prone);
    // Asserting after each tick shows that death does not come early. The loop stops at 480 ms or
    // a little later, and the single tick after it has to carry the clock past 500.
    while (fixture.now < shotAt + 480) {
        fixture.Tick();
        ASSERT_EQ(victim.info.condition, CharacterInfo::Dying) << fixture.now;
    }
    fixture.Tick();
    EXPECT_EQ(victim.info.condition, CharacterInfo::Dead);
    EXPECT_EQ(Types(fixture.world.sent), (std::vector<std::int32_t>{9, 8}));
    EXPECT_EQ(static_cast<const KilledMessage&>(*fixture.world.sent[1]).killerId, attacker.objectId);
    EXPECT_FLOAT_EQ(attacker.info.kills, 1.0f);

    // Another troop walks through the body.
    Troop& walker = fixture.AddTroop(WorldFixture::FlatRoom, {-10, 0, 0}, "Plain.kof");
    fixture.world.app.gameTime.Post(
        fixture.now, std::make_unique<AiMoveEvent>(fixture.world, walker.objectId, Vertex3{10, 0, 0}, 2));
    fixture.Tick(150);
    // The body lies at 0, on the straight line from -10 to 10. A walker beyond 5 has not been
    // stopped by it.
    EXPECT_GT(walker.GetPosition(fixture.now).x, 5.0f);
}

// Shots fired by one troop at another across the floor: whether they land goes by the two teams,
// and a troop of no team (placed in a level, or the player's without an AI) is nobody's team mate.
TEST_F(TroopHitTest, ShotsLandByTeamAndKillAfterTheirHits)
{
    // Here the damage comes from the round: 60 takes an unshielded troop from 100 to 40 and then
    // to -20. The first hit costs 60 * 0.2 = 12 of 50 morale, and the 38 that remain are enough to
    // keep the broken message away.
    fixture.world.files.Add("round.kof", "[Info]\nType=LASER\n[Stats]\nDamage=60\nSpeed=0.5\nImpact=None\n");
    auto& round = dynamic_cast<ProjectileDesc&>(*fixture.world.LoadObjectFile("round.kof"));
    const struct {
        const char* what;
        std::int32_t shooterTeam;
        std::int32_t victimTeam;
        bool lands;
    } cases[] = {
        {"neither has a team", -1, -1, true},
        {"a shooter of no team at a team", -1, 1, true},
        {"a team at a troop of none", 1, -1, true},
        {"enemies", 1, 2, true},
        {"team mates", 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the messages of the row before have to go.
        fixture.world.sent.clear();
        Troop& victim = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0}, "Hurt.kof");
        Troop& shooter = fixture.AddTroop(WorldFixture::FlatRoom, {-10, 0, 0}, "Plain.kof");
        victim.info.team = c.victimTeam;
        shooter.info.team = c.shooterTeam;
        shooter.info.accuracy = 100;
        victim.info.shields = 0;
        // The round starts one unit in front of the shooter and nine from the victim. Two ticks
        // are enough for it to land but too few for the hit animation to end, so BeingHit can
        // still be seen after the call.
        const auto fire = [&] {
            LaunchProjectile(fixture.world, round, {-9, 0, 2}, WorldFixture::FlatRoom, {1, 0, 0}, fixture.now, shooter);
            fixture.Tick(2);
        };
        fire();
        if (!c.lands) {
            EXPECT_FLOAT_EQ(victim.info.Health(), 100.0f);
            EXPECT_TRUE(fixture.world.sent.empty());
        } else {
            // The first round wounds it: it kneels and flinches through its hit animation.
            EXPECT_FLOAT_EQ(victim.info.Health(), 40.0f);
            EXPECT_EQ(victim.info.stance, CharacterInfo::Kneel);
            EXPECT_EQ(victim.info.condition, CharacterInfo::BeingHit);
            fixture.Tick(6);
            EXPECT_EQ(victim.info.condition, CharacterInfo::Wounded);
            // The second kills it; it lies dead once its death animation has played.
            fire();
            EXPECT_EQ(victim.info.condition, CharacterInfo::Dying);
            // Twenty ticks are more than the 500 ms of the death animation.
            fixture.Tick(20);
            EXPECT_EQ(victim.info.condition, CharacterInfo::Dead);
            EXPECT_EQ(Types(fixture.world.sent), (std::vector<std::int32_t>{9, 9, 8}));
            ASSERT_EQ(fixture.world.sent.size(), 3u);
            EXPECT_EQ(static_cast<const KilledMessage&>(*fixture.world.sent[2]).killerId, shooter.objectId);
            EXPECT_FLOAT_EQ(shooter.info.kills, 1.0f);
        }
        fixture.Tick(20);
        // The next row puts its troops at the same two spots, so this pair must be gone before
        // then.
        fixture.world.RemoveObject(victim.objectId);
        fixture.world.RemoveObject(shooter.objectId);
    }
}

TEST_F(TroopHitTest, ADeathTargetWithACountFiresAtTheSecondDeath)
{
    // An action listening on team 1's deaths.
    const IniFile stats = Description("[Stats]\nActionCount=1\n[1]\nTargetID=23001\nCount=2\nTriggers=1\n"
                                      "Trigger1=9010 0 0 Two down\n");
    // Has to live through the whole loop, since it holds the action that counts the deaths. 23001
    // is the death key of team 1, the team given to both victims.
    LevelObjectives objectives(fixture.world, *fixture.level, stats, "Stats.kaf");
    for (int i = 0; i < 2; ++i) {
        Troop& victim = fixture.AddTroop(WorldFixture::FlatRoom, {static_cast<float>(i * 10), 0, 0}, "Plain.kof");
        victim.info.team = Team;
        victim.info.shields = 0;
        // A blow of 500 is cut to the victim's health and shields plus 20, which still kills
        // whatever the health was.
        Shoot(victim, 0, 500);
        fixture.Tick();
        // The first pass gives count 1 and no request, the second count 2 and one request.
        EXPECT_EQ(objectives.GetAction(1)->Counter(), i + 1);
        EXPECT_EQ(fixture.world.requests.size(), static_cast<std::size_t>(i)) << "fires at the second death only";
    }
}

// Kind 1 is the end of a hit and kind 3 the end of a death. A hit's end can fall due after a
// killing blow has landed, so it must not bring a dying troop back to wounded or healthy.
TEST(ConditionRestore, TheEndOfAnAnimationSetsTheConditionFromTheHealth)
{
    TroopWorld world;
    const struct {
        const char* what;
        std::int32_t condition;
        std::int32_t kind;
        float health;
        std::int32_t after;
    } cases[] = {
        {"a hit ends healthy", CharacterInfo::BeingHit, 1, 90, CharacterInfo::Healthy},
        {"a hit ends wounded", CharacterInfo::BeingHit, 1, 50, CharacterInfo::Wounded},
        {"a death ends dead", CharacterInfo::Dying, 3, -5, CharacterInfo::Dead},
        {"a hit's end leaves the dying alone", CharacterInfo::Dying, 1, -5, CharacterInfo::Dying},
        {"the dead stay dead", CharacterInfo::Dead, 3, 90, CharacterInfo::Dead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& troop = dynamic_cast<Troop&>(world.Insert(world.Make()));
        troop.info.SetHealth(c.health, 0);
        // Set after SetHealth, which can itself change the troop's state, so that the event finds
        // exactly the condition of the row.
        troop.info.condition = c.condition;
        ConditionRestoreEvent restore(world, troop.objectId, c.kind);
        restore.time = 50;
        // Run directly and not through the queue, which is why the time is filled in by hand.
        restore.Execute();
        EXPECT_EQ(troop.info.condition, c.after);
    }

    // A troop that left the world is not looked for.
    auto& gone = dynamic_cast<Troop&>(world.Insert(world.Make()));
    // Copied while the troop still exists: after Remove the reference must not be used.
    const std::int32_t id = gone.objectId;
    world.Remove(id);
    ConditionRestoreEvent late(world, id, 3);
    // The event was given an id and not a pointer, so a troop that is gone means a lookup without
    // result and nothing to change.
    late.Execute();
    EXPECT_EQ(world.FindObject(id), nullptr);
}

} // namespace
