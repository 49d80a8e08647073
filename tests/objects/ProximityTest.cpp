/*
 * Takes proximity triggers through their cycle of released, triggering, triggered and releasing,
 * and through their death. Each test writes an object file, places a trigger made from it and then
 * moves the clock by hand. A request made through Trigger, Release, OnEvent or TakeDamage starts a
 * change at once, but the end of an animation is an event that takes effect only when the clock is
 * moved and due events run. Results are read from the trigger's state and from the actions,
 * messages and sounds that the fixture gathers.
 */
#include "LevelKindsSupport.h"

#include "aibridge/CAIMessage.h"
#include "objects/ProximityDesc.h"
#include "objects/ProximityObj.h"
#include "objects/ProximityStateEvent.h"
#include "objects/RemoveObjectEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Triggering lasts 300 ms, releasing 200 ms; the triggering plays a sound. The destroyed
// animation ("e", type 5) lasts 400 ms when asked for.
std::string TriggerText(const std::string& info, bool withEnd = false)
{
    // A frame lasts 100 ms and both ends of a range count: frames 0 to 2 make 300 ms, 2 to 3 make
    // 200, and 4 to 7 make 400. NumAnims has to agree with the number of sections that follow.
    return "[Info]\nType=PROXIMITY\n" + info + "\n[Stats]\nNumRooms=1\nNumAnims=" + (withEnd ? "5" : "4") +
        "\n[Room1]\nRoom=Slab.kiv\n"
        "[1]\nRoom=1\nLastFrame=0\nType=released\n"
        "[2]\nRoom=1\nLastFrame=2\nLoop=0\nType=triggering\nSound=click.wav\n"
        "[3]\nRoom=1\nFirstFrame=2\nLastFrame=2\nType=triggered\n"
        "[4]\nRoom=1\nFirstFrame=2\nLastFrame=3\nLoop=0\nType=releasing\n" +
        (withEnd ? "[5]\nRoom=1\nFirstFrame=4\nLastFrame=7\nLoop=0\nType=end\n" : "");
}

// Adds to the level fixture the making of a description, the placing of a trigger and the moving
// of time.
class ProximityTest : public LevelKindsTest {
protected:
    ProximityDesc& Desc(const std::string& info, bool withEnd = false)
    {
        // A fresh number for each call, Plate1.kof, Plate2.kof and so on, keeps a test's second
        // description from meeting the first under the same name.
        const std::string name = "Plate" + std::to_string(++files_) + ".kof";
        world().files.Add(name, TriggerText(info, withEnd));
        auto* desc = dynamic_cast<ProximityDesc*>(world().LoadObjectFile(name));
        EXPECT_NE(desc, nullptr);
        return *desc;
    }
    ProximityObj& Place(const std::string& info, bool withEnd = false)
    {
        Mover start;
        start.room = WorldFixture::FlatRoom;
        start.startTime = fixture.now;
        start.SetTranslation({5, 5, 0});
        auto& trigger = fixture.Add(
            std::make_unique<ProximityObj>(world(), Desc(info, withEnd), start, fixture.now, Vertex3{5, 5, 0}, 0));
        // Id 0 means the trigger has no target id. Any other id is entered in the level, so that
        // events sent to that target can find the trigger.
        if (trigger.targetId != 0)
            fixture.level->AddTarget(&trigger);
        return trigger;
    }
    // Both clocks are set before the events run, so that whatever an event looks up already shows
    // the new time. Time does not move in these tests unless they call this.
    void At(std::int32_t timeMs)
    {
        fixture.now = timeMs;
        world().gameTime = timeMs;
        fixture.RunDueEvents();
    }

private:
    int files_ = 0;
};

// The names are not compared whole. The results fit a choice by single letters: "triggexi" counts
// as triggering through the i in eighth place, "trigger" is too short to have one and gives 0, and
// "release" is settled by its seventh letter. For dead and end the first letter is enough.
TEST(ProximityDescTest, StateNamesInEitherCase)
{
    const struct {
        const char* text;
        std::int32_t state;
    } cases[] = {
        {"triggered", 1}, {"TRIGGERED", 1}, {"triggering", 3}, {"trigger", 0}, {"triggexi", 3},
        {"released", 2},  {"Releasing", 4}, {"release", 2},    {"releas", 0},  {"dead", 6},
        {"d", 6},         {"end", 5},       {"E", 5},          {"open", 0},    {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProximityDesc::StateFromName(c.text), c.state);
    }
}

TEST_F(ProximityTest, DescriptionKeysAndDefaults)
{
    const ProximityDesc& plain = Desc("");
    EXPECT_FLOAT_EQ(plain.range, 5.0f);
    EXPECT_EQ(plain.restMs, 500);
    EXPECT_EQ(plain.triggerOn, 1);
    EXPECT_FLOAT_EQ(plain.hits, 20.0f);
    EXPECT_EQ(plain.moveType, 1);
    EXPECT_EQ(plain.TypeId(), 67);
    EXPECT_EQ(plain.GetAnimLength(ProximityObj::Triggering), 300);

    // Rest is written in seconds and kept in milliseconds. A value that is not a number becomes 0.
    const ProximityDesc& full = Desc("Range=3\nRest=NaN\nLocked=1\nTriggerType=48\nMoveType=2\nKeyID=9\nTriggerOn=6\n"
                                     "ActionID=1\nHits=4\nCorpse=1");
    EXPECT_FLOAT_EQ(full.range, 3.0f);
    EXPECT_EQ(full.restMs, 0);
    EXPECT_TRUE(full.locked);
    EXPECT_EQ(full.triggerType, 48);
    EXPECT_EQ(full.moveType, 2);
    EXPECT_EQ(full.keyId, 9);
    EXPECT_EQ(full.triggerOn, 6);
    EXPECT_EQ(full.actionId, 1);
    EXPECT_TRUE(full.corpse);
    // Converting a float that does not fit into an integer is undefined in C++, so a huge rest has
    // to end at the largest value instead.
    EXPECT_EQ(Desc("Rest=1e30").restMs, std::numeric_limits<std::int32_t>::max());
}

// The wait runs from the last request to trigger, even a refused one. With a rest of 500 ms and
// the request at 1400, the limit is 1400 + 500 + 550 = 2450. It must be passed and not just
// reached: 2449 and 2450 are refused, 2451 releases.
TEST_F(ProximityTest, TriggersThenReleasesOnlyAfterRestPlus550)
{
    ProximityObj& plate = Place("Rest=0.5\nActionID=1\nTriggerOn=2");
    FixtureWalker& walker = fixture.AddWalker(WorldFixture::FlatRoom, {5, 5, 0});
    At(1000);
    // A trigger that is already released has nothing to release.
    EXPECT_FALSE(plate.Release(world(), 1000));
    ASSERT_TRUE(plate.Trigger(world(), &walker, 1000));
    EXPECT_EQ(plate.GetState(), ProximityObj::Triggering);
    // Heard at the plate, at the default range.
    const std::vector<SoundCall> played = world().PlayedOn(plate.objectId);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_FLOAT_EQ(played[0].range, 100.0f);
    At(1300);
    EXPECT_EQ(plate.GetState(), ProximityObj::Triggered);
    // Standing on it keeps asking; the last request counts.
    EXPECT_FALSE(plate.Trigger(world(), &walker, 1400));
    EXPECT_FALSE(plate.Release(world(), 1400 + 1049));
    EXPECT_FALSE(plate.Release(world(), 1400 + 1050));
    EXPECT_TRUE(ActionRuns().empty());
    At(1400 + 1051);
    EXPECT_TRUE(plate.Release(world(), 1400 + 1051));
    // TriggerOn=2 ties the action to the release, so neither the triggering nor the two refused
    // releases have run it.
    EXPECT_EQ(ActionRuns(), std::vector<std::int32_t>{0});
    EXPECT_EQ(plate.GetState(), ProximityObj::Releasing);
    At(1400 + 1051 + 200);
    EXPECT_EQ(plate.GetState(), ProximityObj::Released);
}

// In the expected runs, 42 is the value handed to OnEvent and comes after every code, even one
// that does nothing, such as 0 or 7. The 0 before it is the run for the change of state, and
// appears only where the code really made the change that TriggerOn names.
TEST_F(ProximityTest, CodesRunTheActionAfterEveryCode)
{
    SetActionDebug(true);
    const struct {
        const char* name;
        std::int32_t triggerOn;
        bool startTriggered;
        bool startLocked;
        std::int32_t code;
        std::int32_t endState;
        bool endLocked;
        std::vector<std::int32_t> runs;
        std::vector<std::string> messages;
    } cases[] = {
        {"lock, on locking", 3, false, false, 1, 2, true, {0, 42}, {"ProximityObj 8 is locked"}},
        {"toggle unlocked, on locking", 3, false, false, 3, 2, true, {0, 42}, {"ProximityObj 8 is locked"}},
        {"unlock, on unlocking", 4, false, true, 2, 2, false, {0, 42}, {"ProximityObj 8 is unlocked"}},
        {"trigger released, on triggering", 1, false, false, 4, 3, false, {0, 42}, {"ProximityObj 8 is triggered"}},
        {"a lock keeps objects off, not codes", 2, false, true, 4, 3, true, {42}, {"ProximityObj 8 is triggered"}},
        {"trigger triggered", 1, true, false, 4, 1, false, {42}, {}},
        {"release within the rest", 2, true, false, 5, 1, false, {42}, {"ProximityObj 8 is released"}},
        {"toggle triggered within the rest", 1, true, false, 6, 1, false, {42}, {}},
        {"toggle released", 1, false, false, 6, 3, false, {0, 42}, {}},
        {"code 0", 1, false, false, 0, 2, false, {42}, {}},
        {"code 7", 1, false, false, 7, 2, false, {42}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProximityObj& plate = Place("TargetID=8\nActionID=1\nTriggerOn=" + std::to_string(c.triggerOn));
        At(fixture.now + 1000);
        if (c.startTriggered) {
            // Triggered without an object, and 300 ms later the animation is over and the state is
            // triggered. This is too recent for a release, so codes 5 and 6 leave the state at 1.
            plate.Trigger(world(), nullptr, fixture.now);
            At(fixture.now + 300);
        }
        // Set directly and only now, since a lock would have refused the Trigger call above.
        plate.locked = c.startLocked;
        // Reading the runs and messages also empties them, so what the preparation caused is not
        // counted for the code.
        ActionRuns();
        Messages();
        EXPECT_TRUE(plate.OnEvent(world().app, fixture.now, c.code, 42));
        EXPECT_EQ(plate.GetState(), c.endState);
        EXPECT_EQ(plate.locked, c.endLocked);
        EXPECT_EQ(ActionRuns(), c.runs);
        EXPECT_EQ(Messages(), c.messages);
        // Lets a triggering begun by this case finish, so that its event does not fall into the
        // next one.
        At(fixture.now + 1000);
    }
}

// Of 10 hits the first blow takes 4 and leaves 6, with no sound, message or action. The second
// takes exactly the rest: reaching zero is enough to kill. TriggerOn=6 makes the death run the
// action, with the shooter's id as its value.
TEST_F(ProximityTest, DamageIsSilentUntilTheKillingBlow)
{
    for (const bool withEnd : {true, false}) {
        SCOPED_TRACE(withEnd);
        ProximityObj& plate = Place("Hits=10\nActionID=1\nTriggerOn=6", withEnd);
        FixtureWalker& shooter = fixture.AddWalker(WorldFixture::FlatRoom, {0, 0, 0});
        // Kept because the reference is no longer valid once the trigger has been removed.
        const std::int32_t id = plate.objectId;
        At(fixture.now + 1000);
        world().sounds.clear();
        world().sent.clear();
        plate.TakeDamage(world(), 4.0f, &shooter, fixture.now, shooter.objectId);
        EXPECT_FLOAT_EQ(plate.Hits(), 6.0f);
        EXPECT_TRUE(world().sounds.empty());
        EXPECT_TRUE(world().sent.empty());
        EXPECT_TRUE(ActionRuns().empty());

        const std::int32_t death = fixture.now;
        plate.TakeDamage(world(), 6.0f, &shooter, death, shooter.objectId);
        ASSERT_EQ(world().sent.size(), 1u);
        const auto* killed = dynamic_cast<const KilledMessage*>(world().sent[0].get());
        ASSERT_NE(killed, nullptr);
        EXPECT_EQ(killed->victimId, id);
        EXPECT_EQ(killed->killerId, shooter.objectId);
        // A dead trigger refuses to be triggered, and further damage must not report its death a
        // second time.
        EXPECT_FALSE(plate.Trigger(world(), nullptr, death));
        plate.TakeDamage(world(), 5.0f, &shooter, death, shooter.objectId);
        EXPECT_EQ(world().sent.size(), 1u);
        // Runs what is due: without a removal animation the trigger goes now.
        EXPECT_EQ(ActionRuns(), std::vector<std::int32_t>{shooter.objectId});

        // Removed once the type-5 animation has played (at once without one).
        const std::int32_t removal = death + (withEnd ? 400 : 0);
        if (withEnd) {
            At(removal - 1);
            EXPECT_NE(world().FindObject(id), nullptr);
        }
        At(removal);
        EXPECT_EQ(world().FindObject(id), nullptr);
    }
}

// Action 2 sends its code back to the target that started it. The trigger must ignore a code that
// reaches it at the same time, or the chain would go on for ever.
TEST_F(ProximityTest, AnActionThatTriggersItsOwnTriggerEnds)
{
    ProximityObj& plate = Place("TargetID=" + std::to_string(LoopTarget) + "\nActionID=2");
    At(1000);
    plate.OnEvent(world().app, 1000, 4, 0);
    int events = 0;
    // Events are taken out one by one under a limit. Running all due events in one call would hang
    // on an endless chain instead of failing the test.
    while (std::unique_ptr<Event> event = world().app.gameTime.PopDue(fixture.now + 1)) {
        event->Execute();
        ASSERT_LT(++events, 1000) << "the trigger feeds itself without end";
    }
    EXPECT_EQ(plate.GetState(), ProximityObj::Triggering);
    // A later time is served again.
    At(1300);
    EXPECT_EQ(plate.GetState(), ProximityObj::Triggered);
}

// The triggering has left an event for 1300, and the trigger is gone by then. There is nothing to
// compare: the test passes if neither that event nor the one run by hand crashes or throws.
TEST_F(ProximityTest, StateEventForAGoneTriggerDoesNothing)
{
    ProximityObj& plate = Place("");
    const std::int32_t id = plate.objectId;
    At(1000);
    ASSERT_TRUE(plate.Trigger(world(), nullptr, 1000));
    world().RemoveObject(id);
    At(1300);
    // The same for an id that belongs to no trigger.
    ProximityStateEvent stray(world(), WorldEvent::PlayerId, 1);
    stray.Execute();
}

} // namespace
