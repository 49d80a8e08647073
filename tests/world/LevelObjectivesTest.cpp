// The level's objectives read from a statistics file in a temporary folder: the trigger values, the
// actions' counting, enabling and firing, and what the fired events do when their time comes.
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "world/ActionEvent.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Serves both as the limit that parsed numbers are held at and as a time by which a posted event
// is due.
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();

// The text gives code, value, delay and message in that order, while LevelTrigger lists the
// message before the delay. The delay is in seconds and is kept in milliseconds.
TEST(LevelTriggerTest, ValuesParseAsThreeRealsAndAText)
{
    // Fractions are cut toward zero: 1.9 gives 1, -2.9 gives -2, and 0.0015 s is 1.5 ms, kept as
    // 1. A delay of 3e6 s would be 3e9 ms, above the int32 range, so it is held at Max32. The
    // message ends at a semicolon or a double quote.
    const struct {
        const char* text;
        std::optional<LevelTrigger> expected;
    } cases[] = {
        {"9000 0 2.5 ;x", LevelTrigger{9000, 0, "", 2500}},
        {"5 3 0", LevelTrigger{5, 3, "", 0}},
        {"9010 0 0 Welcome to the demo level.", LevelTrigger{9010, 0, "Welcome to the demo level.", 0}},
        {"9010 0 0 Say \"hi\"", LevelTrigger{9010, 0, "Say ", 0}},
        {"9010 0 0 first; second", LevelTrigger{9010, 0, "first", 0}},
        {"9020 1.9 -1 Menu.hud", LevelTrigger{9020, 1, "Menu.hud", -1000}},
        {"7.8 -2.9 0.0015", LevelTrigger{7, -2, "", 1}},
        // Beyond the int32 range the numbers are held at its limits, the delay after scaling.
        {"1e20 0 0", LevelTrigger{Max32, 0, "", 0}},
        {"5 -1e20 3e6", LevelTrigger{5, std::numeric_limits<std::int32_t>::min(), "", Max32}},
        // A value or delay that does not parse is 0, and so is what follows.
        {"9010 x 5 text", LevelTrigger{9010, 0, "", 0}},
        {"9010 1 x text", LevelTrigger{9010, 1, "", 0}},
        // No code, no trigger.
        {"", std::nullopt},
        {"win 0 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<LevelTrigger> got = LevelTrigger::Parse(c.text);
        // A mismatch ends the test here, so past the next check both sides hold a trigger and can
        // be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->code, c.expected->code);
        EXPECT_EQ(got->value, c.expected->value);
        EXPECT_EQ(got->text, c.expected->text);
        EXPECT_EQ(got->delayMs, c.expected->delayMs);
    }
}

// An object on the target list that logs the messages it gets.
class ObjectiveTargetProbe : public ActiveObjectBase {
public:
    // The log is held by reference and must outlive the probe. targetId belongs to the base class,
    // so it is set in the body and not in the initializer list.
    ObjectiveTargetProbe(std::vector<std::string>& log, std::int32_t target) : log_(log) { targetId = target; }
    void Dump(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 29; }
    bool OnEvent(AppContext&, std::int32_t time, std::int32_t code, std::int32_t value) override
    {
        // Gives lines such as "probe 200 3 42": time, code, value.
        log_.push_back("probe " + std::to_string(time) + " " + std::to_string(code) + " " + std::to_string(value));
        return true;
    }

private:
    std::vector<std::string>& log_;
};

// Make writes the statistics file and loads a level from an empty description, which has no rooms,
// so no types need registering. A test then sends messages with RunAction, which posts events on
// the game-time queue, runs them with RunDue, and looks at world.requests or the probes' log.
class LevelObjectivesTest : public ::testing::Test {
protected:
    // The level, with its statistics file holding the text.
    Level& Make(const std::string& statistics)
    {
        cwd.Dir().Write("t.KAF", statistics);
        const std::string text;
        MemoryInputStream stream(text.data(), text.size(), "t.lev");
        // If Load throws, as it does under MakeError, neither level nor world.currentLevel is
        // changed.
        level = Level::Load(stream, world, registry, "t.lev", "t.lev");
        // Fired events reach the level through this pointer; while it is null they do nothing when
        // run.
        world.currentLevel = level.get();
        return *level;
    }
    std::string MakeError(const std::string& statistics)
    {
        return KivErrorText([&] { Make(statistics); });
    }
    LevelObjectives& Objectives() { return *level->Objectives(); }
    // GetAction gives null outside 1 to ActionCount, so n must be the number of an action that was
    // read.
    LevelAction& Action(std::int32_t n) { return *Objectives().GetAction(n); }

    // Runs the game-time events due before now; at most limit of them.
    int RunDue(std::int32_t now, int limit = 100)
    {
        int ran = 0;
        // The limit is needed because an event may post another that is due at once; an action
        // that triggers itself would keep this loop going for ever.
        while (ran < limit) {
            // Due means strictly earlier than now: an event at 3500 stays queued for now = 3500
            // and comes out for 3501.
            std::unique_ptr<Event> event = world.app.gameTime.PopDue(now);
            if (!event)
                break;
            event->Execute();
            ++ran;
        }
        return ran;
    }

    WorkingDirectory cwd;
    TypeRegistry registry;
    // Declared before level and so destroyed after it, since the level was loaded with this world.
    FakeWorld world;
    std::unique_ptr<Level> level;
    std::vector<std::string> log;
};

TEST_F(LevelObjectivesTest, ActionsAreReadInOrderAndListedAsTargets)
{
    // Section [n] describes action n. Action 2 announces three triggers but gives only the second,
    // and action 3 has no section at all.
    Make("[Stats]\nActionCount=3\n[1]\nTriggers=2\nTrigger1=9010 0 0 a\nTrigger2=9010 0 0 b\nAuto=1\n"
         "[2]\nTargetID=5\nCount=2\nTriggers=3\nTrigger2=9999 0 1\n");
    ASSERT_EQ(Objectives().ActionCount(), 3);
    EXPECT_TRUE(Action(1).Auto());
    EXPECT_EQ(Action(1).Triggers().size(), 2u);
    EXPECT_EQ(Action(2).targetId, 5);
    EXPECT_EQ(Action(2).NeededCount(), 2);
    // Triggers 1 and 3 have no key: no trigger.
    ASSERT_EQ(Action(2).Triggers().size(), 1u);
    // The delay of 1 s shows that the trigger kept is the one from Trigger2.
    EXPECT_EQ(Action(2).Triggers()[0].delayMs, 1000);
    // A missing section still makes an action, one with no triggers.
    EXPECT_EQ(Action(3).Triggers().size(), 0u);
    // Actions are targets themselves, listed in number order whether or not they have a TargetID.
    EXPECT_EQ(level->Targets(), (std::vector<ActiveObjectBase*>{&Action(1), &Action(2), &Action(3)}));
    EXPECT_EQ(Objectives().GetAction(0), nullptr);
    EXPECT_EQ(Objectives().GetAction(4), nullptr);
}

TEST_F(LevelObjectivesTest, CountsAboveTheLimitAreRefusedNamingTheFile)
{
    // 4096 is the highest count allowed, so 4097 is the first one refused.
    EXPECT_EQ(MakeError("[Stats]\nActionCount=4097\n"), "t.KAF: ActionCount 4097 is more than 4096.");
    EXPECT_EQ(MakeError("[Stats]\nActionCount=1\n[1]\nTriggers=2000000000\n"),
              "t.KAF: Triggers 2000000000 is more than 4096.");
    // A negative count is read as no actions and is not an error.
    EXPECT_EQ(MakeError("[Stats]\nActionCount=-3\n"), NothingThrown);
    EXPECT_EQ(Objectives().ActionCount(), 0);
}

TEST_F(LevelObjectivesTest, AWinTriggerFiresAfterItsDelay)
{
    world.app.prefs.misc.victoryHud = "Victory.hud";
    Make("[Stats]\nActionCount=1\n[1]\nTriggers=1\nTrigger1=9000 0 2.5 ;x\n");
    // Posted at 1000 with a delay of 2.5 s, the event falls at 3500. It is not yet due at now =
    // 3500, and runs at 3501.
    EXPECT_TRUE(Objectives().RunAction(1000, 1, ActionMessage::Go, 0));
    EXPECT_EQ(RunDue(3500), 0);
    EXPECT_FALSE(level->won);
    EXPECT_EQ(RunDue(3501), 1);
    EXPECT_TRUE(level->won);
    // The win asks for the victory screen alone. The message about winning appears only in the
    // test that turns actionDebug on.
    EXPECT_EQ(world.requests, (std::vector<std::string>{"top Victory.hud"}));
}

TEST_F(LevelObjectivesTest, ATargetTriggerCountsUpEveryObjectAndActionOfItsIdAtOnce)
{
    // Action 1 sends message 3 to target id 5, which is shared by the probe and action 2. The
    // second probe, with id 6, must hear nothing.
    Make("[Stats]\nActionCount=2\n[1]\nTriggers=1\nTrigger1=5 3 0\n"
         "[2]\nTargetID=5\nCount=1\nTriggers=1\nTrigger1=9010 0 0 counted\n");
    ObjectiveTargetProbe probe(log, 5);
    ObjectiveTargetProbe other(log, 6);
    level->AddTarget(&probe);
    level->AddTarget(&other);
    Objectives().RunAction(200, 1, ActionMessage::Go, 42);
    // The first event is the send at 200. It counts action 2 up to its needed 1, so that action
    // posts its own message event, also at 200, and the same RunDue call picks it up.
    EXPECT_EQ(RunDue(201), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"probe 200 3 42"}));
    EXPECT_EQ(Action(2).Counter(), 1);
    EXPECT_EQ(world.requests, (std::vector<std::string>{"message counted 10000"}));
    // The level outlives these local probes, so they come off its list before they are destroyed.
    level->RemoveTarget(&probe);
    level->RemoveTarget(&other);
}

TEST_F(LevelObjectivesTest, AnActionFiresOnceItsCountIsReachedAndEveryTimeAfter)
{
    Make("[Stats]\nActionCount=1\n[1]\nCount=2\nTriggers=1\nTrigger1=9010 0 0 go\n");
    // Clears the old requests first, so the result counts only what the events waiting now ask
    // for. RunDue gets 1 because events posted at time 0 are not due until now is past 0.
    const auto fired = [&] {
        world.requests.clear();
        RunDue(1);
        return world.requests.size();
    };
    // With Count=2 the first message brings the counter to 1 and nothing fires. The second reaches
    // 2 and fires, and the third, at 3, fires again, since the counter is not set back.
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    EXPECT_EQ(fired(), 0u);
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    EXPECT_EQ(fired(), 1u);
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    EXPECT_EQ(fired(), 1u);
    Objectives().RunAction(0, 1, ActionMessage::Go, 0);
    EXPECT_EQ(fired(), 1u);
    // Other types do nothing.
    Objectives().RunAction(0, 1, 7, 0);
    EXPECT_EQ(fired(), 0u);
}

TEST_F(LevelObjectivesTest, ADisabledActionCountsButFiresOnlyOnceEnabledAndGoneOn)
{
    Make("[Stats]\nActionCount=1\n[1]\nCount=1\nTriggers=1\nTrigger1=9010 0 0 go\n");
    Objectives().RunAction(0, 1, ActionMessage::Disable, 0);
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    // Counting goes on while disabled, here to 2 with only 1 needed, and nothing is fired.
    EXPECT_EQ(Action(1).Counter(), 2);
    // Enabling does not make up for the missed firing though the count is already reached; the
    // next Go does fire.
    Objectives().RunAction(0, 1, ActionMessage::Enable, 0);
    EXPECT_EQ(RunDue(1), 0);
    Objectives().RunAction(0, 1, ActionMessage::Go, 0);
    EXPECT_EQ(RunDue(1), 1);
}

TEST_F(LevelObjectivesTest, TheLevelCodesAndNumbersOutsideTheActions)
{
    // Turns on the messages that report wins, losses, level ends and counts, which the expected
    // list below relies on.
    world.app.prefs.misc.actionDebug = true;
    Make("[Stats]\nActionCount=1\n[1]\nTriggers=1\nTrigger1=9020 0 0 Brief.hud\n");
    // The only action is number 1, so 0, 2 and -1 are refused. The level codes are accepted
    // although no action has such a number.
    EXPECT_FALSE(Objectives().RunAction(0, 0, 0, 0));
    EXPECT_FALSE(Objectives().RunAction(0, 2, 0, 0));
    EXPECT_FALSE(Objectives().RunAction(0, -1, 0, 0));
    EXPECT_TRUE(Objectives().RunAction(0, ActionCode::Win, 0, 0));
    // The order matters: ending the level after Win reports it as won, and Lose then clears won,
    // so the second end reports it as lost.
    EXPECT_TRUE(Objectives().RunAction(0, ActionCode::EndLevel, 0, 0));
    EXPECT_TRUE(Objectives().RunAction(0, ActionCode::Lose, 0, 0));
    EXPECT_FALSE(level->won);
    EXPECT_TRUE(Objectives().RunAction(0, ActionCode::EndLevel, 0, 0));
    // Without a Count the action needs 0, so the first count, to 1, already fires it and posts the
    // event for Brief.hud.
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    RunDue(1);
    EXPECT_EQ(world.requests,
              (std::vector<std::string>{
                  "message Well done! You won the level! 10000", "top ", "message Level ended. You won. 10000",
                  "end level", "message You lost the level! 10000", "message Level ended. You lost. 10000", "end level",
                  "message Action count incremented to 1 needs 0 10000", "top Brief.hud"}));
}

TEST_F(LevelObjectivesTest, AutoActionsRunOncePerStartOfTheLevel)
{
    Make("[Stats]\nActionCount=2\n[1]\nAuto=1\nTriggers=1\nTrigger1=9010 0 0 Welcome\n[2]\nTriggers=1\n"
         "Trigger1=9010 0 0 Never\n");
    // The second start also returns true but runs nothing more, so only one event is found. Action
    // 2 has no Auto and stays silent.
    EXPECT_TRUE(level->StartObjectives(50));
    EXPECT_TRUE(level->StartObjectives(60));
    EXPECT_EQ(RunDue(100), 1);
    EXPECT_EQ(world.requests, (std::vector<std::string>{"message Welcome 10000"}));
    // A restart reads them afresh: counters back to 0, the old actions off the target list.
    Objectives().RunAction(0, 1, ActionMessage::CountUp, 0);
    EXPECT_EQ(Action(1).Counter(), 1);
    // As a restart does, the fired events go first.
    world.app.gameTime.Flush();
    level->ReloadObjectives();
    EXPECT_EQ(Action(1).Counter(), 0);
    // Still two and not four, so the old actions have left the list.
    EXPECT_EQ(level->Targets().size(), 2u);
    EXPECT_TRUE(level->StartObjectives(70));
    // One event again, from the new auto run at 70. Without the flush, the event posted by the
    // CountUp at time 0 would make it two.
    EXPECT_EQ(RunDue(100), 1);
}

TEST_F(LevelObjectivesTest, AFiredEventCarriesTheObjectIdNotTheObject)
{
    // A delay of 10 s posted at time 0 gives the event time 10000.
    Make("[Stats]\nActionCount=1\n[1]\nTriggers=1\nTrigger1=6 2 10\n");
    Objectives().RunAction(0, 1, ActionMessage::Go, 42);
    // Taken off the queue long before its time, so that the event can be looked at and then run by
    // hand. The unique_ptr keeps owning it, and action only borrows it.
    std::unique_ptr<Event> event = world.app.gameTime.PopDue(Max32);
    const auto* action = dynamic_cast<ActionEvent*>(event.get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->time, 10000);
    EXPECT_EQ(action->Target(), 42);
    // This probe joins the list after the event was fired and still gets the message, so targets
    // are looked up when the event runs.
    ObjectiveTargetProbe probe(log, 6);
    level->AddTarget(&probe);
    event->Execute();
    EXPECT_EQ(log, (std::vector<std::string>{"probe 10000 2 42"}));
    level->RemoveTarget(&probe);
}

TEST_F(LevelObjectivesTest, AnActionTriggeringItselfWithoutDelayPostsAgainAtTheSameTime)
{
    // The game loop bounds how many it runs in one pass; here every run posts the next.
    Make("[Stats]\nActionCount=1\n[1]\nTargetID=7\nAuto=1\nTriggers=1\nTrigger1=7 0 0\n");
    level->StartObjectives(100);
    // Each run posts the next event at 100 again, which is always before 101, so the queue never
    // runs dry and only the limit of 500 stops it.
    EXPECT_EQ(RunDue(101, 500), 500);
    ASSERT_EQ(world.app.gameTime.Size(), 1u);
    // With no delay the time does not move on: the one event left is still at 100.
    EXPECT_EQ(world.app.gameTime.PopDue(101)->time, 100);
}

TEST_F(LevelObjectivesTest, EventsOfALevelThatIsGoneDoNothing)
{
    Make("[Stats]\nActionCount=1\n[1]\nTriggers=2\nTrigger1=9000 0 0\nTrigger2=6 0 0\n");
    Objectives().RunAction(0, 1, ActionMessage::Go, 0);
    // The level object itself is still alive in the fixture. Clearing the world's pointer is what
    // makes it gone for the events.
    world.currentLevel = nullptr;
    // Both events are still popped and run, the win and the send to target 6, but neither asks for
    // anything.
    EXPECT_EQ(RunDue(1), 2);
    EXPECT_TRUE(world.requests.empty());
}

} // namespace
