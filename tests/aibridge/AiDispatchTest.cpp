// The game's side of the AI library's orders: what each message posts (and when), over a headless
// world of an armed troop, an unarmed one and a plain object; then what the posted events do when
// they run (spawns from the rosters, fire and block orders, poses, team changes, sampled speech).
#include "tests/aibridge/AiBindSupport.h"
#include "tests/objects/TroopTestSupport.h"
#include "tests/support/TempDir.h"

#include "aibridge/AiSpawnEvent.h"
#include "aibridge/Roster.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "objects/AiShootEvent.h"
#include "objects/AiStanceEvent.h"
#include "objects/ChangeTeamEvent.h"
#include "objects/FlushNavDeletionsEvent.h"
#include "objects/LockedTroop.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/PlaySoundEvent.h"
#include "objects/PoseEvent.h"
#include "objects/RallyEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/SpeakEvent.h"
#include "objects/TimedCallbackEvent.h"
#include "objects/WeaponHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Follows the library's orders in two stages. Send passes a message through the binding's callback
// table, after which a test either drains the queues and compares the events as text, or runs them
// with RunGameTime and inspects troops, sounds and spawned objects. The fixture's world and its
// queues are the shared state, so a test has to empty a queue before it can judge the next case.
// Messages that the world sends back to the library end in this function, which takes ownership
// and frees them.
long Swallow(AIContext*, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    return 0;
}

// Turns speech and sounds into text in one list, so a test can check what was heard and shown, and
// in which order, without any audio.
class DispatchWorld : public TroopWorldOf<AiWorld> {
public:
    std::int32_t SoundLengthMs(Sound*) const override { return soundLengthMs; }
    void Speak(const std::string& text) override { requests.push_back("say " + text); }
    void PlaySound(Sound*, std::int32_t) override { requests.push_back("play"); }
    // The length reported for whichever sound is asked about, which makes speech times computable:
    // a sound started at 1100 ends at 1400.
    std::int32_t soundLengthMs = 300;
};

// Gives an event's due time, kind and main values as one string, so whole queues can be compared
// as lists. A kind tested for nowhere here still yields "other", so an unexpected event fails the
// comparison and does not vanish.
std::string Describe(const Event& event)
{
    const std::string at = "@" + std::to_string(event.time) + " ";
    if (auto* e = dynamic_cast<const AiMoveEvent*>(&event))
        return at + "move " + std::to_string(e->TroopId()) + " gait " + std::to_string(e->Gait());
    if (auto* e = dynamic_cast<const AiShootEvent*>(&event))
        return at + "shoot " + std::to_string(e->ShooterId()) + " at " + std::to_string(e->TargetId());
    if (auto* e = dynamic_cast<const AiStanceEvent*>(&event))
        return at + "stance " + std::to_string(e->TroopId()) + " " + std::to_string(e->Stance());
    if (auto* e = dynamic_cast<const RallyEvent*>(&event))
        return at + "rally " + std::to_string(e->RallyingId()) + " " + std::to_string(e->RalliedId());
    if (dynamic_cast<const TimedCallbackEvent*>(&event))
        return at + "callback";
    if (auto* e = dynamic_cast<const AiSpawnEvent*>(&event)) {
        const AiSpawnEvent::Order& o = e->GetOrder();
        return at + "spawn " + o.rosterName + " room " + std::to_string(o.placement.room) + " ai " +
            std::to_string(o.aiId) + " control " + std::to_string(o.controlValue);
    }
    if (auto* e = dynamic_cast<const SpeakEvent*>(&event))
        return at + "speak " + e->Text();
    if (dynamic_cast<const AiSpeechEvent*>(&event))
        return at + "speech";
    if (auto* e = dynamic_cast<const AiDefendEvent*>(&event))
        return at + "defend " + std::to_string(e->DefenderId()) + " against " + std::to_string(e->AttackerId());
    if (auto* e = dynamic_cast<const ChangeTeamEvent*>(&event))
        return at + "team " + std::to_string(e->TroopId()) + " " + std::to_string(e->Team()) + " " +
            std::to_string(e->Squad());
    if (dynamic_cast<const FlushNavDeletionsEvent*>(&event))
        return at + "flush";
    if (auto* e = dynamic_cast<const PoseEvent*>(&event))
        return at + "pose " + std::to_string(e->TroopId()) + " " + std::to_string(e->Pose());
    // The velocity itself is not looked at; a test that sees "stop" has checked the event's kind
    // and time, not its value.
    if (dynamic_cast<const SetVelocityEvent*>(&event))
        return at + "stop";
    if (dynamic_cast<const PlaySoundEvent*>(&event))
        return at + "sound";
    return at + "other";
}

// Takes the events out without executing them: no follow-ups are posted, the world stays as it
// was, and the queue is left empty for the next case. The bound lies far beyond the times used in
// these tests.
std::vector<std::string> Drain(EventQueue& queue)
{
    std::vector<std::string> seen;
    while (std::unique_ptr<Event> event = queue.PopDue(1 << 30))
        seen.push_back(Describe(*event));
    return seen;
}

class AiDispatchTest : public ::testing::Test {
protected:
    AiDispatchTest()
    {
        // The clock the cases reckon from. An order dated 0 comes out at 1000, and the limit on
        // early shots is measured from here.
        world_.gameTime = 1000;
        world_.binding = &binding_;
        binding_.SetWorld(&world_);
        AiEntries entries;
        entries.receiveMessage = &Swallow;
        binding_.SetEntries(entries);
        armed_ = world_.AddObject(1, world_.Make({0, 0, 0}));
        unarmed_ = world_.AddObject(1, world_.Make({5, 0, 0}, "Plain.kof"));
        // An object that exists but is no troop. Orders for it test the check on the kind, while
        // id 999 tests the lookup itself.
        plain_ = world_.Place(1, {9, 9, 0});
    }
    // Takes the receiver away again before the members are destroyed.
    ~AiDispatchTest() override { binding_.SetEntries({}); }

    // Ordinary messages are made with new and given up here, so a test must not touch them
    // afterwards. The crash report is the exception and remains the sender's.
    void Send(CAIMessage* message) { AiInterface::CallbackTable().receiveMessage(&binding_, message); }
    // Dereferences the lookup unchecked: the id must name a living troop. Where the troop may be
    // missing, use FindTroop and test for null.
    Troop& TroopOf(std::int32_t id) { return *FindTroop(world_, id); }
    // Runs what is due on the game-time queue, again and again, until nothing is.
    void RunGameTime(std::int32_t until)
    {
        while (std::unique_ptr<Event> event = world_.app.GameTimeQueue().PopDue(until)) {
            // Noted before it runs, so an event stands in the list ahead of the follow-ups it
            // posts. Events are popped one at a time, which lets a follow-up that is already due
            // run in the same call. The list grows over several calls until a test clears it.
            ran_.push_back(Describe(*event));
            event->Execute();
        }
    }

    DispatchWorld world_;
    AiInterface binding_;
    std::int32_t armed_ = 0;
    std::int32_t unarmed_ = 0;
    std::int32_t plain_ = 0;
    std::vector<std::string> ran_;
};

TEST_F(AiDispatchTest, EachOrderPostsItsEventOrNothing)
{
    const float nan = std::nanf("");
    Mover placement;
    placement.room = 1;
    placement.SetTranslation({1, 2, 0});
    Mover lost = placement;
    lost.SetTranslation({nan, 2, 0});
    // The message is built by a function, so it comes into being only when its case runs and goes
    // straight to Send. An empty list means that nothing may reach the game-time queue.
    struct Case {
        const char* name;
        std::function<CAIMessage*()> make;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"move a troop",
         [&] {
             return new MoveCmdMessage(1100, armed_, {3, 4, 0}, 2);
         },
         {"@1100 move " + std::to_string(armed_) + " gait 2"}},
        {"move an object that is no troop",
         [&] {
             return new MoveCmdMessage(1100, plain_, {3, 4, 0}, 2);
         },
         {}},
        {"move no one",
         [&] {
             return new MoveCmdMessage(1100, 999, {3, 4, 0}, 2);
         },
         {}},
        {"move nowhere",
         [&] {
             return new MoveCmdMessage(1100, armed_, {nan, 4, 0}, 2);
         },
         {}},
        {"move to infinity",
         [&] {
             // Infinity equals itself, so a test that only looks for NaN would let it through; the
             // target has to be checked for being finite.
             return new MoveCmdMessage(1100, armed_, {INFINITY, 4, 0}, 2);
         },
         {}},
        {"stance",
         [&] { return new StanceCmdMessage(1050, armed_, 2); },
         {"@1050 stance " + std::to_string(armed_) + " 2"}},
        {"stance of an object", [&] { return new StanceCmdMessage(1050, plain_, 2); }, {}},
        {"poke",
         [&] {
             // The troop exists and the values are ordinary, yet this kind of message posts
             // nothing.
             return new ObjectPokeMessage(1050, armed_, {1, 1, 1}, 3);
         },
         {}},
        {"rally, not looked up", [&] { return new RallyCmdMessage(1100, 998, 999); }, {"@1100 rally 998 999"}},
        {"callback at its call time",
         [&] {
             // The two times differ on purpose: the event must be due at the second, 1500, and not
             // at the message's own 1100.
             return new RequestCallbackMessage(1100, 1500, std::make_unique<AiCallbackRecord>(),
                                               [](std::unique_ptr<AiCallbackRecord>, std::int32_t) {});
         },
         {"@1500 callback"}},
        {"spawn",
         [&] { return new CreateCmdMessage(1200, 77, placement, "a", 1, "Kestrel", 0, 2, 3, "c", "d", 55); },
         {"@1200 spawn Kestrel room 1 ai 77 control 55"}},
        {"spawn now",
         [&] { return new CreateCmdMessage(0, 77, placement, "", 0, "Kestrel", 0, 2, 3, "", "", 0); },
         {"@1000 spawn Kestrel room 1 ai 77 control 0"}},
        {"spawn nowhere", [&] { return new CreateCmdMessage(0, 77, lost, "", 0, "Kestrel", 0, 2, 3, "", "", 0); }, {}},
        {"talk: the spoken text",
         [&] {
             return new TalkCmdMessage(1100, "", "Hold here", {1, 1, 1, 1}, 2000, "", "");
         },
         {"@1100 speak Hold here"}},
        {"talk: the display text when nothing else",
         [&] {
             // With no spoken text the display text is spoken instead. This case is also the
             // source of the one "message" request checked after the loop.
             return new TalkCmdMessage(1100, "Moving up", "", {1, 1, 1, 1}, 2000, "", "");
         },
         {"@1100 speak Moving up"}},
        {"talk: nothing at all",
         [&] {
             return new TalkCmdMessage(1100, "", "", {1, 1, 1, 1}, 2000, "", "");
         },
         {}},
        {"flush order: the real-time queue", [&] { return new DeleteNodesCmdMessage(1100, nullptr); }, {}},
        {"defend",
         [&] { return new DefendCmdMessage(1100, armed_, plain_); },
         {"@1100 defend " + std::to_string(armed_) + " against " + std::to_string(plain_)}},
        {"defend without a weapon", [&] { return new DefendCmdMessage(1100, unarmed_, plain_); }, {}},
        {"defend no one", [&] { return new DefendCmdMessage(1100, 999, plain_); }, {}},
        {"team",
         [&] { return new ChangeTeamMessage(1000, armed_, 4, 5); },
         {"@1000 team " + std::to_string(armed_) + " 4 5"}},
        {"team of an object", [&] { return new ChangeTeamMessage(1000, plain_, 4, 5); }, {}},
        {"shoot",
         [&] { return new ShootCmdMessage(1050, armed_, plain_); },
         {"@1050 shoot " + std::to_string(armed_) + " at " + std::to_string(plain_)}},
        {"shoot without a weapon", [&] { return new ShootCmdMessage(1050, unarmed_, plain_); }, {}},
        {"an order the game does not know", [&] { return new FormationCmdMessage(1050, armed_, 2); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted shot books its time on the troop. Resetting it keeps each case's expected
        // time independent of the cases before it.
        TroopOf(armed_).info.shotTime = 0;
        Send(c.make());
        EXPECT_EQ(Drain(world_.app.GameTimeQueue()), c.posted);
    }
    // The real-time queue is drained only here, so the single entry also shows that no other case
    // posted to it. The order's time of 1100 is not carried over; the event stands at 0.
    EXPECT_THAT(Drain(world_.app.RealTimeQueue()), ElementsAre("@0 flush"));
    // DisplayTalk shows a talk's display text at once.
    EXPECT_THAT(world_.requests, ElementsAre("message Moving up 2000"));
}

TEST_F(AiDispatchTest, DefenceOnlyFromTheOrdinaryPoseWithAReadyWeapon)
{
    // The first row meets both conditions; each of the others breaks exactly one, so either check
    // going missing would show.
    for (const auto& [pose, state, posted] : {std::tuple{1, WeaponHandler::Ready, true},
                                              {2, WeaponHandler::Ready, false},
                                              {1, WeaponHandler::Firing, false}}) {
        TroopOf(armed_).info.pose = pose;
        TroopOf(armed_).CurrentWeapon()->state = state;
        Send(new DefendCmdMessage(1100, armed_, plain_));
        EXPECT_EQ(Drain(world_.app.GameTimeQueue()).size(), posted ? 1u : 0u) << pose << " " << state;
    }
}

TEST_F(AiDispatchTest, ShotsQueueBehindTheTroopsLastShotAndNeverASecondAhead)
{
    Troop& troop = TroopOf(armed_);
    Send(new ShootCmdMessage(1010, armed_, plain_));
    // The time is booked when the order arrives, before the event has run. That is what lets a
    // second order sent at once see the first.
    EXPECT_EQ(troop.info.shotTime, 1010);
    // Busy until later: the next starts then.
    troop.info.shotTime = 1990;
    // The later of the order's time and the booked time wins: 1010 against 1990 gives 1990. That
    // is 990 ahead of the clock at 1000 and still accepted.
    Send(new ShootCmdMessage(1010, armed_, plain_));
    EXPECT_EQ(troop.info.shotTime, 1990);
    // A start a whole second ahead of the clock is dropped, and books nothing.
    troop.info.shotTime = 2000;
    // Here the start would be 2000, exactly 1000 ahead of the clock, and the order is refused. The
    // limit itself is therefore already too far.
    Send(new ShootCmdMessage(1010, armed_, plain_));
    EXPECT_EQ(troop.info.shotTime, 2000);
    EXPECT_THAT(Drain(world_.app.GameTimeQueue()),
                ElementsAre("@1010 shoot " + std::to_string(armed_) + " at " + std::to_string(plain_),
                            "@1990 shoot " + std::to_string(armed_) + " at " + std::to_string(plain_)));
}

TEST_F(AiDispatchTest, SampledSpeechQueuesBehindWhatIsStillSaid)
{
    // With sampled speech on, the talks below post speech events and not the spoken text; with the
    // display off, "Shown" must not appear either.
    world_.app.prefs.sounds.sampledSpeech = true;
    world_.app.prefs.graphics.displayTalk = false;
    Send(new TalkCmdMessage(1100, "Shown", "Said", {1, 1, 1, 1}, 2000, "a.wav", "b.wav"));
    Send(new TalkCmdMessage(1200, "Shown", "Said", {1, 1, 1, 1}, 2000, "c.wav", ""));
    // Without a sound file there is nothing to play, and the text is not spoken in its place: this
    // order leaves no event at all.
    Send(new TalkCmdMessage(1200, "Shown", "Said", {1, 1, 1, 1}, 2000, "", ""));
    // Stops short of 1400, so the second sound of the first talk and the sound of the second talk
    // are still queued for the check below.
    RunGameTime(1300);
    // The first plays at 1100 and 1400, busy until 1700; the second waits 500 after that.
    EXPECT_THAT(ran_, ElementsAre("@1100 speech", "@1100 sound", "@1200 speech"));
    EXPECT_THAT(Drain(world_.app.GameTimeQueue()), ElementsAre("@1400 sound", "@2200 sound"));
    // The second talk starts at 1700 + 500 = 2200 and lasts 300, so speech is busy until 2500.
    EXPECT_EQ(binding_.SpeechBusy().load(), 2500);
    EXPECT_THAT(world_.soundsAsked, ElementsAre("a.wav", "b.wav", "c.wav"));
    // Neither spoken nor shown: only the one sound that was due played.
    EXPECT_THAT(world_.requests, ElementsAre("play"));
}

TEST_F(AiDispatchTest, TheCrashReportEndsTheGameAndStaysTheLibrarys)
{
    // Lives on the stack and is sent twice, which works only if the receiver neither frees nor
    // keeps it. Both reports must come through, the repeat included.
    AiCrashMessage report;
    report.SetText("AI Crashed: fake failure");
    Send(&report);
    Send(&report);
    EXPECT_THAT(world_.failures, ElementsAre("AI Crashed: fake failure", "AI Crashed: fake failure"));
}

// ---- the events, when they run ----

TEST_F(AiDispatchTest, FireAndBlockHoldTheirPoseThenGoBack)
{
    Troop& troop = TroopOf(armed_);
    world_.app.GameTimeQueue().Post(1100, std::make_unique<AiShootEvent>(world_, armed_, plain_));
    RunGameTime(1101);
    // The return to pose 1 is due at 1101 and has not run yet: a bound of 1101 takes only what
    // lies before it. That is why the fire pose can be seen here, and why the tests run to one
    // past the time they want executed.
    EXPECT_EQ(troop.info.pose, 2);
    EXPECT_EQ(troop.contactPartner, plain_);
    RunGameTime(1200);
    EXPECT_EQ(troop.info.pose, 1);
    EXPECT_THAT(ran_,
                ElementsAre("@1100 shoot " + std::to_string(armed_) + " at " + std::to_string(plain_), "@1100 stop",
                            "@1101 pose " + std::to_string(armed_) + " 1"));
    // Not in the ordinary pose, or the target gone: nothing; without a weapon it only stops.
    ran_.clear();
    // Any pose other than 1 will do for this refusal. The event still runs and is listed, but
    // posts no stop and no pose change.
    troop.info.pose = 3;
    world_.app.GameTimeQueue().Post(1300, std::make_unique<AiShootEvent>(world_, armed_, plain_));
    RunGameTime(1301);
    // Back to the ordinary pose, so that the missing target 999 is the only reason left for the
    // block to be refused.
    troop.info.pose = 1;
    world_.app.GameTimeQueue().Post(1301, std::make_unique<AiDefendEvent>(world_, armed_, 999));
    world_.app.GameTimeQueue().Post(1302, std::make_unique<AiShootEvent>(world_, unarmed_, plain_));
    RunGameTime(1400);
    const std::string armed = std::to_string(armed_);
    const std::string unarmed = std::to_string(unarmed_);
    const std::string target = std::to_string(plain_);
    EXPECT_THAT(ran_,
                ElementsAre("@1300 shoot " + armed + " at " + target, "@1301 defend " + armed + " against 999",
                            "@1302 shoot " + unarmed + " at " + target, "@1302 stop"));
    // No partner remains from the first shot, and the refused orders have not set one.
    EXPECT_EQ(troop.contactPartner, -1);
    EXPECT_EQ(TroopOf(unarmed_).info.pose, 1);
}

TEST_F(AiDispatchTest, BlocksTurnTowardTheAttackerSomewhatAtRandom)
{
    Troop& troop = TroopOf(armed_);
    std::vector<float> headings;
    for (int k = 0; k < 2; ++k) {
        // The rounds lie ten apart, at 1100 and 1110, so the first block has ended and the pose is
        // 1 again before the second begins; otherwise the second would be refused.
        world_.app.GameTimeQueue().Post(1100 + 10 * k, std::make_unique<AiDefendEvent>(world_, armed_, plain_));
        RunGameTime(1100 + 10 * k + 1);
        EXPECT_EQ(troop.info.pose, 3);
        // Read from the transform as an angle while the block is still held.
        headings.push_back(std::atan2(troop.mover.transform.m[4], troop.mover.transform.m[0]));
        RunGameTime(1100 + 10 * k + 5);
        EXPECT_EQ(troop.info.pose, 1);
    }
    // Nothing in the test moves the troop or its attacker between the rounds, so the difference
    // comes from the random part of the turn.
    EXPECT_NE(headings[0], headings[1]);
    // Toward (9, 9) from the origin: the heading is the direction's angle + pi/2, give or take.
    for (float heading : headings)
        EXPECT_NEAR(std::remainder(heading - 3.0f * 3.14159265f / 4.0f, 2.0f * 3.14159265f), 0.0f, 0.2f);
}

TEST_F(AiDispatchTest, TeamAndStanceChangesFindTheirTroopByIdOnly)
{
    world_.app.GameTimeQueue().Post(1100, std::make_unique<ChangeTeamEvent>(world_, armed_, 6, 7));
    world_.app.GameTimeQueue().Post(1100, std::make_unique<AiStanceEvent>(world_, armed_, 2));
    RunGameTime(1101);
    EXPECT_EQ(TroopOf(armed_).info.team, 6);
    EXPECT_EQ(TroopOf(armed_).info.squad, 7);
    EXPECT_EQ(TroopOf(armed_).info.stance, 2);
    // A standing troop that does not move posts no move.
    EXPECT_EQ(ran_.size(), 2u);
    // Gone: nothing.
    world_.RemoveObject(armed_);
    // The events carry an id and look the troop up when they run, so a troop removed in the
    // meantime is simply not found. The check is that running them does no harm.
    world_.app.GameTimeQueue().Post(1200, std::make_unique<ChangeTeamEvent>(world_, armed_, 1, 1));
    world_.app.GameTimeQueue().Post(1200, std::make_unique<AiStanceEvent>(world_, armed_, 3));
    world_.app.GameTimeQueue().Post(1200, std::make_unique<PoseEvent>(world_, armed_, 1));
    RunGameTime(1201);
}

// Spawns: the roster entry in the first file, the second, or neither; failures spawn nothing.
class AiSpawnTest : public AiDispatchTest {
protected:
    // The base fixture is already built here, so its world can be pointed at the temporary
    // directory before the first spawn reads a roster. Kestrel has no Morale line, which tests the
    // default; Odd and Lost are entries that are found but name an unusable type.
    AiSpawnTest()
    {
        world_.app.installDir = dir_.Path().string();
        std::ofstream(dir_.Path() / "Roster1.ini") << "[Kestrel]\nAccuracy=70\nHealth=80\nType=Grunt.kof\n";
        std::ofstream(dir_.Path() / "Roster2.ini") << "[Wren]\nAccuracy=40\nMorale=30\nType=Plain.kof\n"
                                                      "[Odd]\nAccuracy=40\nType=gun.kof\n"
                                                      "[Lost]\nAccuracy=40\nType=nothere.kof\n";
        // A name in neither roster falls back to this type, so it must be loadable.
        world_.files.Add(Roster::DefaultType, DefaultPlayerKind);
    }

    // The troop the spawn brought in, or null.
    Troop* Spawn(const std::string& roster, std::int32_t room = 1)
    {
        Mover placement;
        placement.room = room;
        placement.SetTranslation({2, 2, 0});
        const std::vector<std::int32_t> before = world_.ObjectIds();
        // The numbers differ so that a mix-up shows: 31 is the library's id, 4 the team, 8 the
        // squad and 66 the control value.
        Send(new CreateCmdMessage(1100, 31, placement, "", 0, roster, 0, 4, 8, "", "", 66));
        RunGameTime(1200);
        const std::vector<std::int32_t> after = world_.ObjectIds();
        // Success is judged by the number of objects having grown, and the last id listed is taken
        // as the new one. This holds only while nothing else is added or removed in the same run.
        return after.size() > before.size() ? FindTroop(world_, after.back()) : nullptr;
    }

    TempDir dir_;
};

TEST_F(AiSpawnTest, TheRosterEntryComesFromEitherFileOrNeither)
{
    struct Case {
        const char* roster;
        float accuracy;
        float morale;
        const char* kind;
    };
    // Kestrel's morale of 50 is the default for an entry without that line. Nobody has no entry at
    // all and gets accuracy 100 and morale 50.
    for (const Case& c : {Case{"Kestrel", 70, 50, "Grunt.kof"}, Case{"Wren", 40, 30, "Plain.kof"},
                          Case{"Nobody", 100, 50, "SQD_NCO.KOF"}}) {
        SCOPED_TRACE(c.roster);
        // Drops the messages of earlier spawns, so the count of one below belongs to this case
        // alone.
        world_.sent.clear();
        Troop* troop = Spawn(c.roster);
        ASSERT_NE(troop, nullptr);
        EXPECT_EQ(troop->info.accuracy, c.accuracy);
        EXPECT_EQ(troop->info.morale, c.morale);
        // Compared by address: the troop must use the description the world holds for that file,
        // not a second copy.
        EXPECT_EQ(troop->Desc(), &world_.Desc(c.kind));
        // The order's side, also without a roster entry; the control value is the target id.
        EXPECT_EQ(troop->info.team, 4);
        EXPECT_EQ(troop->info.squad, 8);
        EXPECT_EQ(troop->targetId, 66);
        ASSERT_EQ(world_.sent.size(), 1u);
        // The cast is unchecked and relies on the creation report being the one message sent. The
        // report pairs the library's id 31 with the object id the game gave out.
        const auto& created = static_cast<const CreateMessage&>(*world_.sent.front());
        EXPECT_EQ(created.aiId, 31);
        EXPECT_EQ(created.objectId, troop->objectId);
    }
}

TEST_F(AiSpawnTest, SpawnsThatCannotBeMadeAreSkipped)
{
    // With this switch on, each failure leaves a request, so a skipped spawn can be told from an
    // order that was lost.
    world_.app.prefs.misc.actionDebug = true;
    EXPECT_EQ(Spawn("Odd"), nullptr) << "a weapon is no character";
    EXPECT_EQ(Spawn("Lost"), nullptr) << "a missing type file";
    EXPECT_EQ(Spawn("Kestrel", 9), nullptr) << "no such room";
    EXPECT_EQ(world_.requests.size(), 3u) << "each told with ActionDebug";
    // Done after the count, because without a level only the null result is checked.
    world_.currentLevel = nullptr;
    EXPECT_EQ(Spawn("Kestrel"), nullptr) << "no level";
}

} // namespace

namespace {

// The older sight test toward a point: who looks, from where, and what may stand in the way.
TEST_F(AiDispatchTest, TheOlderSightTestTowardAPoint)
{
    // A troop of known width and height, placed halfway along the line from (0, 0, 2) to (20, 0,
    // 2), so that it stands across the line of sight.
    world_.files.Add("Wide.kof", "[Info]\nType=TROOP\nWidth=4\nHeight=6\n[Weapons]\nWeaponCount=0\n");
    const std::int32_t eye = world_.Place(1, {0, 0, 2});
    // The same coordinates as the first eye but in room 2, so the room is the only difference
    // between the two cases.
    const std::int32_t inRoom2 = world_.Place(2, {0, 0, 2});
    const std::int32_t blocker = world_.AddObject(1, world_.Make({10, 0, 0}, "Wide.kof"));
    // Both other troops go 30 units to the side, and the plain object is removed, leaving the wide
    // troop as the only thing that can block.
    TroopOf(armed_).mover.SetTranslation({0, 30, 0});
    TroopOf(unarmed_).mover.SetTranslation({0, -30, 0});
    world_.RemoveObject(plain_);
    const Vertex3 ahead{20, 0, 2};
    const float nan = std::nanf("");
    const Vertex3 lost{nan, 0, 2};
    struct Case {
        const char* name;
        std::int32_t observer;
        float range;
        // A pointer, so that the case without a point can pass null.
        const Vertex3* point;
        std::int32_t room;
        std::uint32_t flags;
        bool visible;
    };
    // Flag 1 lets troops block, while 0 and 2 do not. The range frees a blocker near the point:
    // the troop at x = 10 is about 10 from the point at x = 20, so a range of 15 ignores it and a
    // range of 1 does not.
    const Case cases[] = {
        {"clear, nothing may block", eye, 1.0f, &ahead, 1, 0, true},
        {"a troop in the way", eye, 1.0f, &ahead, 1, 1, false},
        {"troops may not block", eye, 1.0f, &ahead, 1, 2, true},
        {"the blocker within range of the point", eye, 15.0f, &ahead, 1, 1, true},
        {"the observer in another room", inRoom2, 1.0f, &ahead, 1, 0, false},
        {"no such observer", 999, 1.0f, &ahead, 1, 0, false},
        {"no point", eye, 1.0f, nullptr, 1, 0, false},
        {"a point that is not finite", eye, 1.0f, &lost, 1, 0, false},
        {"the view without a player", -1, 1.0f, &ahead, 1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(binding_.CheckVisibleOld(c.observer, c.range, 0.0f, c.point, c.room, c.flags), c.visible) << c.name;
    EXPECT_NE(blocker, 0);
    // The view's eye is the player's: room 1 must exist, the point is raised by three quarters of
    // the height.
    world_.TakeOverPlayer(*world_.FindObject(eye));
    // The same call as the table's last row, which failed; only the player has been added since.
    EXPECT_TRUE(binding_.CheckVisibleOld(-1, 1.0f, 0.0f, &ahead, 1, 0));
    world_.currentLevel = nullptr;
    world_.level = nullptr;
    // The player is still there, but without a level there is no room 1 to look through, so the
    // view sees nothing.
    EXPECT_FALSE(binding_.CheckVisibleOld(-1, 1.0f, 0.0f, &ahead, 1, 0));
}

} // namespace
