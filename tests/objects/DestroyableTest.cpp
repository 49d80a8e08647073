// Objects that break: their descriptions, the damage stage they show, blows and destruction with
// their sounds, bursts, messages, level actions and removal, the level actions' codes, collision
// in both modes, boxes, snapshots, drawing and placement.
#include "DescTestSupport.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldFixture.h"

#include "aibridge/CAIMessage.h"
#include "core/TextFormat.h"
#include "objects/AddObjectEvent.h"
#include "objects/Destroyable.h"
#include "objects/DestroyableDesc.h"
#include "objects/PlacedObjects.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs destroyable objects through a fake world with no real object files: each test builds a
// description as text, registers it with the world's file source, loads it and places an object of
// it in the flat room. The test then strikes the object, sends it event codes or collides, draws
// and copies it directly, and reads the outcome from the object's fields and from the logs of
// sounds, requests and messages that the fake world keeps. Those logs grow through a test, so
// tests that loop over cases clear them where a case needs a fresh count. Time moves only when a
// test ticks the fixture or passes a time itself, and a destroyed object can leave the world at a
// tick, so its id is noted beforehand.
constexpr std::int32_t BurstFlags = 0x42;

// Four animations, one per stage, with a sound on the second.
std::string Anims(std::int32_t lastFrame = 0, std::int32_t subModel = 1)
{
    // Type equals the section number, so the type a test gets back names the stage directly. The
    // default lastFrame of 0 gives animations without length, with which a destroyed crate leaves
    // at once; Anims(2) over Slide.kiv gives 300 ms each.
    std::string text;
    for (int n = 1; n <= 4; ++n) {
        text += FormatText("[%d]\nRoom=%d\nLastFrame=%d\nLoop=0\nType=%d\n", n, subModel, lastFrame, n);
        // The key belongs to the section opened just before it, so it has to be appended before
        // the next pass writes the header of [3].
        if (n == 2)
            text += "Sound=wav\\creak.wav\n";
    }
    return text;
}

// A destroyable of four stages over the model, with the [Info] keys given.
std::string CrateFile(const std::string& info, const std::string& model = "Box.kiv", const std::string& anims = Anims())
{
    // The info text stands last in [Info], just ahead of [Stats], so it may end by opening a
    // section of its own: "Width=4\n[Physics]\nObjects=1" puts Width in [Info] and Objects in
    // [Physics]. The model is the only room, so a subModel above 1 in the animations names a room
    // the file does not have.
    return "[Info]\nType=DESTROYABLE\n" + info + "\n[Stats]\nNumRooms=1\nNumAnims=4\n[Room1]\nRoom=" + model + "\n" +
        anims + "[Sounds]\nHit=wav\\thud.wav\n";
}

// Box.kiv: a wall 2 wide and 2 high facing -x at the origin. Slide.kiv: the sliding triangle over
// six key times 100 apart, so an animation of frames 0..2 lasts 300 ms. Burst.kof throws three
// harmless chips; Shot10.kof is a bullet of damage 10 with no impact of its own.
class DestroyableTest : public ::testing::Test {
protected:
    DestroyableTest()
    {
        // The files refer to each other by name (Burst.kof to Chip.kof, the crates to the models),
        // so all of them are registered before a test loads its first description.
        TestFileSource& files = fixture.world.files;
        // The quad is centred at (0, 0, 1) with half sizes of 1, so it covers y -1..1 and z 0..2
        // with no depth in x. The expected boxes, centres and hit points below all follow from
        // this.
        files.Add("Box.kiv", RoomFileBytes(Drawables(UprightQuad({0, 0, 1}, {-1, 0, 0}, 1, 1))));
        files.Add("Slide.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(6)))));
        files.Add("Chip.kof", "[Info]\nType=LASER\n[Stats]\nDamage=0\nSpeed=0.1\nLifeTime=100\n[Physics]\nObjects=0\n");
        files.Add("Burst.kof",
                  "[Info]\nType=IMPACT\n[Stats]\nShardCount=3\nShardTypes=1\nType1=Chip.kof\n"
                  "[Sounds]\nImpact=wav\\crash.wav\n");
        files.Add("Shot10.kof", "[Info]\nType=LASER\n[Stats]\nDamage=10\nSpeed=0.5\nLifeTime=2000\n");
    }

    DestroyableDesc& Desc(const std::string& name, const std::string& text)
    {
        // Loading a name again gives back the same description, which the deathImpact check relies
        // on, so within a test each different text gets a file name of its own.
        fixture.world.files.Add(name, text);
        auto* desc = dynamic_cast<DestroyableDesc*>(fixture.world.LoadObjectFile(name));
        EXPECT_NE(desc, nullptr) << name;
        return *desc;
    }
    // A destroyable of the description standing at the position of the flat room, in the world.
    Destroyable& Place(DestroyableDesc& desc, const Vertex3& at = {10, 0, 0})
    {
        Mover start;
        start.room = WorldFixture::FlatRoom;
        // The mover starts at the present time, so the object is exactly at the given position
        // now, and a velocity set later counts from here.
        start.startTime = fixture.now;
        start.SetTranslation(at);
        return fixture.Add(std::make_unique<Destroyable>(desc, start, fixture.world, fixture.now));
    }
    // The level's actions from the statistics text, as a level reads them from its file.
    void Objectives(const std::string& statistics)
    {
        // The level reads its actions from a real file, so the text is written to the temporary
        // directory and named in the level before the reload.
        fixture.level->statsName = dir.Write("Test.KAF", statistics);
        fixture.level->ReloadObjectives();
    }
    std::size_t Messages(const std::string& text) const
    {
        // The whole request line must match, the trailing 10000 included; a line that merely
        // contains the text does not count.
        return static_cast<std::size_t>(std::ranges::count(fixture.world.requests, "message " + text + " 10000"));
    }

    // Declared before the fixture and so destroyed after it: the statistics file outlives the
    // level that names it.
    TempDir dir;
    WorldFixture fixture;
};

TEST_F(DestroyableTest, TheDescriptionReadsItsKeys)
{
    // A description without a Range key takes this preference, so it has to be set before the
    // load.
    fixture.world.app.prefs.sounds.doorRange = 33;
    const DestroyableDesc& plain = Desc("Plain.kof", CrateFile(""));
    EXPECT_EQ(plain.TypeId(), 54);
    EXPECT_EQ(plain.range, 33.0f);
    EXPECT_EQ(plain.hits, 20.0f);
    EXPECT_FALSE(plain.corpse);
    EXPECT_EQ(plain.actionId, 0);
    EXPECT_EQ(plain.triggerOn, 2);
    EXPECT_EQ(plain.objectCollisionMode, 1);
    EXPECT_EQ(plain.projectileCollisionMode, 2);
    EXPECT_EQ(plain.deathImpactHeight, 0.0f);
    EXPECT_EQ(plain.NumAnims(), 4);
    EXPECT_NE(plain.hitSound, nullptr);

    // Each number and flag here differs from the default checked above, so a key that was not read
    // would show.
    const DestroyableDesc& given =
        Desc("Given.kof",
             CrateFile("Range=12\nHits=7.5\nCorpse=1\nActionID=4\nTriggerOn=1\nDeathImpactHeight=2\n"
                       "DeathImpact=Burst.kof\n[Physics]\nObjects=2\nProjectiles=0"));
    EXPECT_EQ(given.range, 12.0f);
    EXPECT_EQ(given.hits, 7.5f);
    EXPECT_TRUE(given.corpse);
    EXPECT_EQ(given.actionId, 4);
    EXPECT_EQ(given.triggerOn, 1);
    EXPECT_EQ(given.objectCollisionMode, 2);
    EXPECT_EQ(given.projectileCollisionMode, 0);
    EXPECT_EQ(given.deathImpactHeight, 2.0f);
    // The same pointer is expected, not an equal copy: the description shares the loaded impact
    // with whoever else loads that name.
    EXPECT_EQ(given.deathImpact, fixture.world.LoadObjectFile("Burst.kof"));
}

TEST_F(DestroyableTest, TheStageFollowsTheHitsLeft)
{
    // Animation 3 of Slide.kiv lasts 300 ms: the corpse's dying animation.
    DestroyableDesc& crate = Desc("Crate.kof", CrateFile("Hits=20", "Slide.kiv", Anims(2)));
    DestroyableDesc& corpse = Desc("Corpse.kof", CrateFile("Hits=20\nCorpse=1", "Slide.kiv", Anims(2)));
    // A crate's stage grows with the share of hits lost: at 0.1 of 20 the share is 0.995, and 1 +
    // trunc(2.985 + 0.001) is 3, so stage 4 is kept for no hits left. With 30 of 20 the same sum
    // would give 0, hence the case that expects 1. A corpse uses stage 3 for dying and 4 for lying
    // dead, so while it lives it stops at 2. The dying stage includes its last moment: 300 ms is
    // still 3, 301 is 4.
    const struct {
        const char* what;
        bool corpse;
        float hits;
        std::int32_t sinceDeathMs;
        std::int32_t type;
    } cases[] = {
        {"whole", false, 20, 0, 1},
        {"half", false, 10, 0, 2}, // 1 + trunc(3 x 0.5 + 0.001)
        {"nearly gone", false, 0.1f, 0, 3},
        {"destroyed", false, 0, 0, 4},
        {"more than whole", false, 30, 0, 1},
        {"a corpse whole", true, 20, 0, 1},
        {"a corpse nearly gone", true, 0.1f, 0, 2},
        {"dying", true, -1, 300, 3},
        {"a corpse", true, -1, 301, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Destroyable& object = Place(c.corpse ? corpse : crate);
        // Hits and the animation's start are set by hand, so the stage is tested without the
        // sounds, actions and removal that a real blow would bring.
        object.hits = c.hits;
        object.animationStart = 1000;
        EXPECT_EQ(object.GetAnimType(1000 + c.sinceDeathMs), c.type);
    }
}

TEST_F(DestroyableTest, TwoShotsBreakACrateThatBurstsTellsAndLeaves)
{
    // ActionID=1 in the crate's description picks the section [1] of this text.
    Objectives("[Stats]\nActionCount=1\n[1]\nTriggers=1\nTrigger1=9010 0 0 Crate down\n");
    DestroyableDesc& desc = Desc("Crate.kof", CrateFile("Hits=20\nActionID=1\nDeathImpact=Burst.kof"));
    Destroyable& crate = Place(desc);
    // The second shot removes the crate from the world, after which the reference must not be
    // used; the id still serves for the lookups.
    const std::int32_t crateId = crate.objectId;
    Troop& shooter = fixture.AddTroop(WorldFixture::FlatRoom, {-20, 0, 0}, "Plain.kof");
    auto* shot = dynamic_cast<ProjectileDesc*>(fixture.world.LoadObjectFile("Shot10.kof"));
    // The shot starts 10 units short of the wall at height 1, the middle of its 0..2, and covers
    // 0.5 a millisecond, so it arrives after 20 ms. Two ticks are 80 ms, ample for the strike and
    // what follows it. The shooter stands behind the start, out of the line of flight.
    auto fire = [&] {
        Mover flight;
        flight.room = WorldFixture::FlatRoom;
        flight.startTime = fixture.now;
        flight.SetTranslation({0, 0, 1});
        flight.velocity = {0.5f, 0, 0};
        fixture.Add(std::make_unique<Projectile>(shot, flight, shooter.objectId, fixture.now));
        fixture.Tick(2);
    };

    fire();
    ASSERT_NE(fixture.world.FindObject(crateId), nullptr);
    // 20 - 10 leaves half the hits, which is stage 2, the one stage with a sound of its own. The
    // crate still stands, so neither the killed message nor the action (TriggerOn defaults to 2,
    // at destruction) may have come yet.
    EXPECT_EQ(crate.hits, 10.0f);
    EXPECT_EQ(crate.GetAnimType(fixture.now), 2);
    EXPECT_EQ(fixture.world.PlayedOn(crateId).size(), 2u) << "the hit sound and the second stage's";
    EXPECT_TRUE(fixture.world.sent.empty());
    EXPECT_EQ(Messages("Crate down"), 0u);

    fire();
    EXPECT_EQ(fixture.world.FindObject(crateId), nullptr) << "the last animation has no length";
    ASSERT_EQ(fixture.world.sent.size(), 1u);
    const auto& killed = static_cast<const KilledMessage&>(*fixture.world.sent[0]);
    EXPECT_EQ(killed.GetType(), KilledMessage::Type);
    EXPECT_EQ(killed.victimId, crateId);
    EXPECT_EQ(killed.killerId, shooter.objectId);
    // The bullet has no impact of its own, so a sound with these flags can only come from the
    // crate's DeathImpact.
    const auto bursts = fixture.world.PlayedWith(BurstFlags);
    ASSERT_EQ(bursts.size(), 1u);
    // The centre of the wall the crate was.
    EXPECT_EQ(bursts[0].point, Vertex3(10, 0, 1));
    // The action shows its text through a later event, not within the blow, so some time has to
    // pass before the count.
    fixture.Tick(5);
    EXPECT_EQ(Messages("Crate down"), 1u);
}

TEST_F(DestroyableTest, BlowsSoundAndRunTheActionAsTheDescriptionSays)
{
    Objectives("[Stats]\nActionCount=1\n[1]\nTriggers=1\nTrigger1=9010 0 0 Crate hit\n");
    // With blows 5, 5, 20, 5 the hits go 15, 10, -10, and the last blow finds the crate destroyed
    // and does nothing. The three that count each sound, the fatal one too. TriggerOn=1 runs the
    // action for the two survived blows but not for the fatal one; TriggerOn=2 runs it for the
    // fatal one alone. A blow of 0.5 is silent yet still runs the action.
    const struct {
        const char* what;
        const char* info;
        std::vector<float> blows;
        std::size_t hitSounds;
        std::size_t actions;
    } cases[] = {
        {"on every surviving hit", "ActionID=1\nTriggerOn=1", {5, 5, 20, 5}, 3, 2},
        {"at destruction", "ActionID=1\nTriggerOn=2", {5, 5, 20, 5}, 3, 1},
        {"a blow below 1 is silent", "ActionID=1\nTriggerOn=1", {0.5f}, 0, 1},
        {"no action without an id", "TriggerOn=1", {5}, 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one world, so messages of the case before would be counted again.
        fixture.world.requests.clear();
        DestroyableDesc& desc =
            Desc("Crate" + std::to_string(++n) + ".kof", CrateFile(std::string("Hits=20\n") + c.info));
        Destroyable& crate = Place(desc);
        const std::int32_t id = crate.objectId;
        // No tick comes between the blows, so the destroyed crate is still there to take the
        // fourth.
        for (const float blow : c.blows)
            crate.TakeDamage(fixture.world, blow, nullptr, fixture.now, 0);
        // A destroyed crate leaves the world here.
        fixture.Tick();
        std::size_t hitSounds = 0;
        // At 10 hits the crate enters stage 2, whose own sound may play on it too, so only calls
        // with the hit sound, its flags and the description's range are counted.
        for (const SoundCall& call : fixture.world.PlayedOn(id))
            hitSounds += call.sound == desc.hitSound && call.flags == 2 && call.range == desc.range ? 1 : 0;
        EXPECT_EQ(hitSounds, c.hitSounds);
        EXPECT_EQ(Messages("Crate hit"), c.actions);
    }
}

TEST_F(DestroyableTest, LevelActionCodes)
{
    Objectives("[Stats]\nActionCount=1\n[1]\nTriggers=1\nTrigger1=9010 0 0 Ran\n");
    DestroyableDesc& desc = Desc("Crate.kof", CrateFile("Hits=20\nActionID=1\nTargetID=8"));
    // The result does not simply tell whether something changed: 3 and 4 return false although
    // they switch the object. Codes 1 and 2 leave a destroyed object as it is and return false,
    // but still report. Destruction by code leaves hits at -1, and repair goes back to the
    // description's 20. Modes of 12 are the defaults, objects 1 and projectiles 2; disabling sets
    // both to 0, and enabling must bring both back.
    const struct {
        const char* what;
        std::int32_t code;
        float hits;
        bool result;
        float hitsAfter;
        bool disabled;
        std::int32_t modes; // both collision modes as objects * 10 + projectiles
        std::vector<std::string> lines;
    } cases[] = {
        {"0 runs the action", 0, 20, true, 20, false, 12, {"message Ran 10000"}},
        // Destroyed, it runs its action (TriggerOn 2) as well.
        {"1 destroys", 1, 20, true, -1, false, 12, {"message Destroyable 8 is destroyed. 10000", "message Ran 10000"}},
        {"1 on the destroyed", 1, 0, false, 0, false, 12, {"message Destroyable 8 is destroyed. 10000"}},
        {"2 repairs", 2, 3, true, 20, false, 12, {"message Destroyable 8 is repaired. 10000"}},
        {"2 on the destroyed", 2, 0, false, 0, false, 12, {"message Destroyable 8 is repaired. 10000"}},
        {"3 enables", 3, 20, false, 20, false, 12, {"message Destroyable 8 is enabled. 10000"}},
        {"4 disables", 4, 20, false, 20, true, 0, {"message Destroyable 8 is disabled. 10000"}},
        {"others do nothing", 5, 20, false, 20, false, 12, {}},
    };
    for (const bool debug : {true, false}) {
        fixture.world.app.prefs.misc.actionDebug = debug;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (debug ? " with ActionDebug" : ""));
            fixture.world.requests.clear();
            Destroyable& crate = Place(desc);
            crate.hits = c.hits;
            // Enabling is only worth testing on a disabled object, so it is disabled first, and
            // the message of that step is dropped from the log.
            if (c.code == 3) {
                crate.OnEvent(fixture.world.app, fixture.now, 4, 0);
                fixture.world.requests.clear();
            }
            EXPECT_EQ(crate.OnEvent(fixture.world.app, fixture.now, c.code, 0), c.result);
            EXPECT_EQ(crate.hits, c.hitsAfter);
            EXPECT_EQ(crate.IsDisabled(), c.disabled);
            EXPECT_EQ(crate.objectCollisionMode * 10 + crate.projectileCollisionMode, c.modes);
            // The action's text shows; a destroyed crate leaves the world here.
            fixture.RunDueEvents();
            // The action's own text is the level's, whatever the preference.
            std::vector<std::string> expected;
            for (const std::string& line : c.lines) {
                // The reports about the object itself all contain this word and the action's "Ran"
                // does not, so without the preference only the action's line is expected.
                if (debug || line.find("Destroyable") == std::string::npos)
                    expected.push_back(line);
            }
            // The whole log is compared in order, so a stray message fails, and so does the
            // action's text coming before the report of the destruction.
            EXPECT_EQ(fixture.world.requests, expected);
        }
    }
}

TEST_F(DestroyableTest, CollisionByCylinderOrByModel)
{
    // Mode 1 collides with an upright cylinder of Width and Height, here radius 2 and height 3;
    // mode 2 collides with the model's triangles.
    DestroyableDesc& cylinder = Desc("Cyl.kof", CrateFile("Width=4\nHeight=3\n[Physics]\nObjects=1\nProjectiles=1"));
    DestroyableDesc& model = Desc("Model.kof", CrateFile("[Physics]\nObjects=2\nProjectiles=2"));
    Troop& walker = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0}, "Plain.kof");
    auto* shotDesc = dynamic_cast<ProjectileDesc*>(fixture.world.LoadObjectFile("Shot10.kof"));
    // Never put in the world: it only tells CollideWith that a projectile is asking, so that the
    // projectile mode applies. The path tested is the probe's.
    Projectile shot(shotDesc, Mover(), 0, 0);

    // A walker of radius 1 and height 6 against the cylinder of radius 2 at x = 10.
    const struct {
        const char* what;
        Vertex3 at;
        bool hits;
    } walks[] = {{"touching", {7.1f, 0, 0}, true}, {"apart", {6.9f, 0, 0}, false}, {"above", {10, 0, 3.5f}, false}};
    // The radii add up to 3. From x = 7.1 the distance to the axis is 2.9, a touch; from 6.9 it is
    // 3.1, clear. At z = 3.5 the walker's feet are above the cylinder's top at 3, though it stands
    // right over the axis.
    for (const auto& w : walks) {
        SCOPED_TRACE(w.what);
        Destroyable& object = Place(cylinder);
        ContactProbe probe;
        probe.position = w.at;
        probe.previousPosition = w.at - Vertex3(0.1f, 0, 0);
        // In the probes here motion is position minus previousPosition, so the three have to be
        // changed together.
        probe.motion = {0.1f, 0, 0};
        probe.radius = 1;
        probe.height = 6;
        ContactList contacts;
        EXPECT_EQ(object.CollideWith(fixture.now, walker, probe, contacts), w.hits);
        EXPECT_EQ(contacts.count, 0) << "the cylinder adds no contact";
    }

    // The model turned a quarter: its wall faces -y at (10, 0).
    Destroyable& turned = Place(model);
    // The quarter turn carries the wall's y -1..1 onto x 9..11 in the plane y = 0. The segment at
    // x = 10.5 then crosses it halfway, at (10.5, 0, 1), while unturned the wall would lie in the
    // plane x = 10 and be missed. At x = 12 the segment passes beyond the edge.
    turned.mover.SetHeading(1.5707964f);
    ContactProbe segment;
    segment.previousPosition = {10.5f, -5, 1};
    segment.position = {10.5f, 5, 1};
    segment.motion = {0, 10, 0};
    ContactList hit;
    ASSERT_TRUE(turned.CollideWith(fixture.now, shot, segment, hit));
    ASSERT_TRUE(hit.hasHitPoint);
    EXPECT_NEAR(hit.hitPoint.x, 10.5f, 1e-4f);
    EXPECT_NEAR(hit.hitPoint.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.firstNormal.y, -1.0f, 1e-4f);
    ContactList miss;
    segment.previousPosition.x = segment.position.x = 12;
    EXPECT_FALSE(turned.CollideWith(fixture.now, shot, segment, miss));

    // The walker against the turned wall, overlapping it by half a unit: one contact, facing it.
    ContactProbe body;
    body.previousPosition = {10, -1.5f, 0};
    body.position = {10, -0.5f, 0};
    body.motion = {0, 1, 0};
    body.radius = 1;
    body.height = 6;
    ContactList touched;
    ASSERT_TRUE(turned.CollideWith(fixture.now, walker, body, touched));
    EXPECT_GE(touched.count, 1);
    EXPECT_NEAR(touched.firstNormal.y, -1.0f, 1e-3f);

    // Disabled, nothing collides.
    turned.OnEvent(fixture.world.app, fixture.now, 4, 0);
    ContactList none;
    // Back on the line that hit before, so that a miss now can only come from the object being
    // disabled.
    segment.previousPosition.x = segment.position.x = 10.5f;
    EXPECT_FALSE(turned.CollideWith(fixture.now, shot, segment, none));
}

TEST_F(DestroyableTest, BoxesPositionsAndSnapshots)
{
    DestroyableDesc& desc = Desc("Crate.kof", CrateFile("Hits=20"));
    Destroyable& crate = Place(desc, {10, 4, 0});
    crate.hits = 10;
    const BBox box = crate.GetBoxAt(fixture.now);
    EXPECT_EQ(box.min, Vertex3(10, 3, 0));
    EXPECT_EQ(box.max, Vertex3(10, 5, 2));
    // The position is the centre of the box, not the mover's point: the wall stands on z = 0 and
    // reaches 2, so z is 1.
    EXPECT_EQ(crate.GetPosition(fixture.now), Vertex3(10, 4, 1));

    // A moving object's snapshot names the box centre at the snapshot's time.
    crate.mover.velocity = {0.01f, 0, 0};
    const ObjInfoPtr info = crate.MakeObjInfo(fixture.now + 100);
    ASSERT_EQ(info->GetType(), 54);
    const auto& snapshot = static_cast<const DestroyableObjInfo&>(*info);
    EXPECT_EQ(snapshot.state, 2);
    EXPECT_EQ(snapshot.mover.startTime, fixture.now + 100);
    // x is 10 + 0.01 x 100 = 11, and z is the box centre's 1. The snapshot's mover also starts at
    // the later time, so whoever moves it on does not count those 100 ms twice.
    EXPECT_EQ(snapshot.mover.Translation(), Vertex3(11, 4, 1));

    // Without models a description has no box: empty, not an error in play.
    DestroyableDesc& bare = Desc("Bare.kof", "[Info]\nType=DESTROYABLE\n");
    Destroyable& nothing = Place(bare);
    EXPECT_TRUE(nothing.GetBoxAt(fixture.now).empty);
    // With no box there is no centre, so the position is the origin although the object was placed
    // at (10, 0, 0).
    EXPECT_EQ(nothing.GetPosition(fixture.now), Vertex3());
    EXPECT_EQ(nothing.GetAnimType(fixture.now), 1);
}

TEST_F(DestroyableTest, DrawingWithAndWithoutLightBuffers)
{
    RecordingRenderer renderer(fixture.world.app);
    const Light* noLights = nullptr;
    const struct {
        const char* what;
        // The last case's animations name room 5 while the file has one, so drawing has to skip
        // the model and not reach past the end of either list.
        std::string file;
        bool draws;
    } cases[] = {
        {"lit", CrateFile(""), true},
        {"without local light: unlit", CrateFile("LocalLight=0"), true},
        // Its number is past the models, and past the light buffers.
        {"an animation of a model it does not have", CrateFile("", "Box.kiv", Anims(0, 5)), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Destroyable& crate = Place(Desc("Draw" + std::to_string(++n) + ".kof", c.file));
        renderer.calls.clear();
        crate.Draw(renderer, noLights);
        EXPECT_EQ(!renderer.calls.empty(), c.draws);
        // Cleared again so that the calls of the first drawing do not pass for calls of the
        // disabled object. Only the first two cases prove anything here, as the third draws
        // nothing even when enabled.
        renderer.calls.clear();
        crate.OnEvent(fixture.world.app, fixture.now, 4, 0);
        crate.Draw(renderer, noLights);
        EXPECT_TRUE(renderer.calls.empty()) << "disabled, not drawn";
    }
}

TEST_F(DestroyableTest, ADestroyedObjectLeavesAfterItsLastAnimationAndACorpseStays)
{
    for (const bool corpse : {false, true}) {
        SCOPED_TRACE(corpse ? "corpse" : "crate");
        DestroyableDesc& desc =
            Desc(corpse ? "Corpse.kof" : "Crate.kof", CrateFile(corpse ? "Corpse=1" : "", "Slide.kiv", Anims(2)));
        Destroyable& object = Place(desc);
        const std::int32_t id = object.objectId;
        // Code 1 destroys without a blow and starts the last animation at the present time, from
        // which its 300 ms are counted.
        EXPECT_TRUE(object.OnEvent(fixture.world.app, fixture.now, 1, 0));
        EXPECT_EQ(object.animationStart, fixture.now);
        fixture.Tick(7); // 280 ms: within the 300 of the last animation
        ASSERT_NE(fixture.world.FindObject(id), nullptr);
        // A tick is 40 ms, so nine make 360, past the end of the animation: the crate is gone,
        // while the corpse goes on to its lying stage and stays.
        fixture.Tick(2);
        EXPECT_EQ(fixture.world.FindObject(id) != nullptr, corpse);
    }
}

TEST_F(DestroyableTest, TheStateSoundIsThePlayersAlone)
{
    DestroyableDesc& desc = Desc("Crate.kof", CrateFile("Hits=20"));
    Destroyable& crate = Place(desc);
    crate.hits = 10; // stage 2, which has a sound
    Troop& player = fixture.AddTroop(WorldFixture::FlatRoom, {5, 0, 0}, "Plain.kof");
    Troop& other = fixture.AddTroop(WorldFixture::FlatRoom, {5, 5, 0}, "Plain.kof");
    // The same distance and stage as for the player below, but a troop that is not the player must
    // not start the sound.
    EXPECT_FALSE(crate.ProximityTrigger(fixture.world, &other, 100));
    fixture.world.TakeOverPlayer(player);
    EXPECT_TRUE(crate.ProximityTrigger(fixture.world, &player, 100));
    EXPECT_TRUE(crate.ProximityTrigger(fixture.world, &player, 200)) << "already playing";
    EXPECT_EQ(fixture.world.PlayedOn(crate.objectId).size(), 1u);
    // The second trigger at 200 must not start the sound anew, only count as still near. Release
    // is refused at 699 and granted at 700, which is 500 after that trigger, and then clears
    // currentSound.
    EXPECT_FALSE(crate.ProximityRelease(fixture.world, 699));
    EXPECT_TRUE(crate.ProximityRelease(fixture.world, 700));
    EXPECT_EQ(crate.currentSound, nullptr);
}

TEST_F(DestroyableTest, APlacementMakesOneStandingWhole)
{
    // Called only to register and load the file; CreateObject finds it again by its name.
    Desc("Crate.kof", CrateFile("Hits=20\nTargetID=3"));
    Mover at;
    at.room = WorldFixture::FlatRoom;
    at.SetTranslation({1, 2, 0});
    fixture.now = 400;
    // CreateObject is given no time, so the world's clock is set along with the fixture's;
    // animationStart is expected to be this 400.
    fixture.world.gameTime = 400;
    // A placement's target of 0 means none given, so the description's TargetID of 3 holds; 7
    // takes its place.
    for (const std::int32_t target : {0, 7}) {
        const auto arrival = CreateObject(fixture.world, "Crate.kof", at, nullptr, target);
        ASSERT_NE(arrival, nullptr);
        // The object is looked at inside its arrival, which this test never hands to the world.
        const auto* crate = dynamic_cast<const Destroyable*>(arrival->Object());
        ASSERT_NE(crate, nullptr);
        EXPECT_EQ(crate->hits, 20.0f);
        EXPECT_EQ(crate->animationStart, 400);
        EXPECT_EQ(crate->targetId, target == 0 ? 3 : target);
        EXPECT_EQ(crate->mover.Translation(), Vertex3(1, 2, 0));
    }
}

} // namespace
