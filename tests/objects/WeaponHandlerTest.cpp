// The weapon handler's state machine over timed animation ends, firing with ammunition, launches
// now and delayed, the change of weapon when a character runs dry, and the events that name a
// weapon by its character's id and slot.
#include "tests/objects/WeaponTestSupport.h"

#include "tests/support/RecordingRenderer.h"
#include "tests/support/VertexNear.h"

#include "objects/WeaponEvent.h"
#include "world/Light.h"
#include "world/Room.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using State = WeaponHandler::State;
// Commands are given at 1000 ms, well after the 0 at which tests set up starting states, so an
// animTime of T0 can only come from the command under test.
constexpr std::int32_t T0 = 1000;
// Stands in a row's endsAfterMs for a command that starts no animation; the timing checks are then
// skipped and only the settled state is compared.
constexpr std::int32_t Never = -1;

// Two weapon kinds whose differences the tests lean on: the rifle has a drop animation and its
// first mode needs rounds, while the pistol needs none and has no drop animation, so lowering it
// takes no time.
class WeaponHandlerTest : public WeaponTest {
protected:
    // Mode 1 uses a round of type 1 a shot and has every animation: lift 100 ms, drop 150, fire
    // 200, reload 250, switch to mode 2 300, block 125. Mode 2 uses nothing and has none, so its
    // states pass on at once.
    WeaponDesc& Rifle()
    {
        // The third argument of each animation scales 200 ms: "0.5" lasts 100 ms, "1.25" lasts 250
        // and "0.625" lasts 125. The times expected below follow from these numbers, so a change
        // here moves them all.
        return Weapon("rifle.kof",
                      {Anim(1, "L1", "0.5"), Anim(2, "D1", "0.75"), Anim(3, "F1", "1"), Anim(4, "R1", "1.25"),
                       Anim(5, "S12", "1.5"), Anim(6, "B1", "0.625")},
                      "NumModes=2\nNumLaunchs=1\n[Mode1]\nAmmoType=1\nAmmoUsed=1\n[Mode2]\n"
                      "[Launch1]\nOffsetRight=0.5\nOffsetDown=0.25\nOffsetOut=2\nBullet=bullet.kof\n",
                      "Priority=20\n");
    }
    // Uses nothing, fires launch 1 with a 200 ms fire animation; priority 5.
    WeaponDesc& Pistol()
    {
        // With no D1 among its animations, a pistol told to lower is Lowered within the same call.
        return Weapon("pistol.kof", {Anim(1, "F1", "1"), Anim(2, "L1", "0.5")},
                      "NumModes=1\nNumLaunchs=1\n[Mode1]\n[Launch1]\nBullet=bullet.kof\n", "Priority=5\n");
    }
};

// ---- the state machine ----

struct MachineRow {
    const char* name;
    // Forced on the handler with SetState before the command, so a row can begin in a state
    // without playing the way into it.
    std::int32_t from;
    std::function<void(WeaponHandler&, std::int32_t)> command;
    // Right after the command, when the animation ends (Never: no animation), and then.
    std::int32_t during;
    // Counted from T0, and exact: the state must still hold one millisecond earlier.
    std::int32_t endsAfterMs;
    std::int32_t settled;
    std::int32_t modeAfter;
};

// Every row arms a fresh soldier, forces the starting state, gives the command at T0 and then
// looks at four moments: at once, a millisecond before the animation ends, at its end, and long
// after. For the reload row these are 1000, 1249, 1250 and 2000.
TEST_F(WeaponHandlerTest, EachCommandGoesThroughItsStateForItsAnimationAndOn)
{
    // The trigger is let go in the same breath, because one still held when the fire animation
    // ends would start another shot and the row would never settle in Ready.
    const auto pull = [](WeaponHandler& h, std::int32_t t) {
        h.PullTrigger(t, -1);
        h.ReleaseTrigger();
    };
    // Defend is let go for the same reason: held, it would start the block again at each end.
    const auto block = [](WeaponHandler& h, std::int32_t t) {
        h.StartBlock(t);
        h.StopBlock();
    };
    const auto lift = [](WeaponHandler& h, std::int32_t t) { h.Lift(t); };
    const auto lower = [](WeaponHandler& h, std::int32_t t) { h.Lower(t); };
    const auto next = [](WeaponHandler& h, std::int32_t t) { h.NextMode(t); };
    const auto reload = [](WeaponHandler& h, std::int32_t t) { h.Reload(t); };
    // Commands split into those that interrupt and those that are refused. Lowering cuts short a
    // shot or a reload and reloading cuts short a lift, but pulling the trigger or blocking
    // outside Ready changes no state, and neither does lifting a ready weapon or lowering a
    // lowered one.
    const std::vector<MachineRow> rows = {
        {"fire", State::Ready, pull, State::Firing, 200, State::Ready, 1},
        {"block", State::Ready, block, State::Blocking, 125, State::Ready, 1},
        {"lift", State::Lowered, lift, State::Lifting, 100, State::Ready, 1},
        {"lower", State::Ready, lower, State::Dropping, 150, State::Lowered, 1},
        {"lower while firing", State::Firing, lower, State::Dropping, 150, State::Lowered, 1},
        {"lower while reloading", State::Reloading, lower, State::Dropping, 150, State::Lowered, 1},
        {"next mode", State::Ready, next, State::SwitchingMode, 300, State::Ready, 2},
        {"next mode while lowered", State::Lowered, next, State::SwitchingMode, 300, State::Ready, 2},
        {"reload", State::Ready, reload, State::Reloading, 250, State::Ready, 1},
        {"reload while lifting", State::Lifting, reload, State::Reloading, 250, State::Ready, 1},
        {"lower a lowered weapon", State::Lowered, lower, State::Lowered, Never, State::Lowered, 1},
        {"lift a ready weapon", State::Ready, lift, State::Ready, Never, State::Ready, 1},
        {"fire while lowered", State::Lowered, pull, State::Lowered, Never, State::Lowered, 1},
        {"fire while reloading", State::Reloading, pull, State::Reloading, Never, State::Reloading, 1},
        {"block while lowered", State::Lowered, block, State::Lowered, Never, State::Lowered, 1},
    };
    WeaponDesc& rifle = Rifle();
    for (const MachineRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops whatever an earlier row left waiting, so this row sees its own events alone.
        world.app.gameTime.Flush();
        FakeSoldier& soldier = Soldier();
        // Entry 0 holds the rounds of ammunition type 1, the type the rifle's first mode uses up.
        soldier.ammo = {10.0f};
        WeaponHandler& handler = soldier.Arm(rifle, world, 0);
        // SetState puts the handler in the state without arranging its end. The "fire while
        // reloading" row depends on this: the reload set at 0 is still there at T0 + 1000, though
        // its animation lasts only 250 ms.
        handler.SetState(row.from, 0);
        RunTo(T0);

        row.command(handler, T0);
        EXPECT_EQ(handler.state, row.during);
        if (row.endsAfterMs != Never) {
            // The animation counts from the command's time, not from the 0 of the forced state.
            EXPECT_EQ(handler.animTime, T0);
            RunTo(T0 + row.endsAfterMs - 1);
            EXPECT_EQ(handler.state, row.during) << "a millisecond before the animation ends";
            RunTo(T0 + row.endsAfterMs);
        }
        EXPECT_EQ(handler.state, row.settled);
        EXPECT_EQ(handler.currentMode, row.modeAfter);
        // Runs far past the longest animation, 300 ms, so a second end event posted by mistake
        // would show as a changed state.
        RunTo(T0 + 1000);
        EXPECT_EQ(handler.state, row.settled) << "nothing more is due";
    }
}

// A state whose animation is missing must not wait for an end event that nobody posts. The handler
// goes straight on to the following state inside the call, so no RunTo is needed between the
// commands.
TEST_F(WeaponHandlerTest, StatesWithoutAnimationsPassOnAtOnce)
{
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(Rifle(), world);
    // Written directly, since NextMode would play the 300 ms switch animation that mode 1 has. The
    // SetState after it enters Ready again with mode 2 in force.
    handler.currentMode = 2;
    handler.SetState(State::Ready, 0);

    handler.Reload(T0);
    EXPECT_EQ(handler.state, State::Ready);
    handler.Lower(T0);
    EXPECT_EQ(handler.state, State::Lowered);
    // The animation code follows the state even though the rifle has no animation for being
    // lowered in mode 2.
    EXPECT_EQ(handler.animCode, 0x720);
    handler.Lift(T0);
    EXPECT_EQ(handler.state, State::Ready);
    // Mode 2 has no switch animation: the switch to 1 is immediate.
    handler.NextMode(T0);
    EXPECT_EQ(handler.state, State::Ready);
    EXPECT_EQ(handler.currentMode, 1);
    // Nothing was posted on the way: passing on at once leaves no end event that could strike a
    // later state.
    EXPECT_TRUE(world.app.gameTime.Empty());
}

// End events are not taken back when a state is cut short, so a handler must tell an end that
// belongs to its present state from one left by an earlier state.
TEST_F(WeaponHandlerTest, AStaleAnimationEndLeavesTheNewStateAlone)
{
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {10.0f};
    WeaponHandler& handler = soldier.Arm(Rifle(), world);
    handler.PullTrigger(T0, -1);
    handler.ReleaseTrigger();
    // Reloading 50 ms into the 200 ms shot: the shot's end at +200 falls inside the reload.
    RunTo(T0 + 50);
    // The reload starts at 1050 and lasts 250 ms, so its own end is due at 1300, after the
    // abandoned shot's end at 1200.
    handler.Reload(T0 + 50);
    RunTo(T0 + 200);
    EXPECT_EQ(handler.state, State::Reloading);
    RunTo(T0 + 299);
    EXPECT_EQ(handler.state, State::Reloading);
    RunTo(T0 + 300);
    EXPECT_EQ(handler.state, State::Ready);
}

// What follows a block is decided when its animation ends, from the two held flags at that moment:
// defend held starts another block, and with defend released a held trigger fires.
TEST_F(WeaponHandlerTest, BlockingRepeatsWhileDefendIsHeldThenFiresWhenTheTriggerIs)
{
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {10.0f};
    WeaponHandler& handler = soldier.Arm(Rifle(), world);
    handler.StartBlock(T0);
    // The first block ends with defend still held, so a second one begins at 1125 and runs to
    // 1250.
    RunTo(T0 + 125);
    EXPECT_EQ(handler.state, State::Blocking);
    EXPECT_EQ(handler.animTime, T0 + 125);
    handler.StopBlock();
    // Pulling the trigger during a block only records that it is held. Defend is already released,
    // so the end at 1250 turns to the trigger, and the shot carries that time and not the 1130 of
    // the pull.
    handler.PullTrigger(T0 + 130, -1);
    EXPECT_EQ(handler.state, State::Blocking) << "the trigger waits for the block to end";
    EXPECT_TRUE(Shots().empty());
    RunTo(T0 + 250);
    EXPECT_EQ(handler.state, State::Firing);
    EXPECT_EQ(ShotTimes(), (std::vector<std::int32_t>{T0 + 250}));
}

// Unlike reloading or lowering, a block without an animation never becomes a state that could be
// passed through; what remains is the flag, with the weapon left Ready.
TEST_F(WeaponHandlerTest, WithoutABlockAnimationStartBlockOnlyHoldsDefend)
{
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(Rifle(), world);
    handler.currentMode = 2;
    handler.SetState(State::Ready, 0);
    EXPECT_FALSE(handler.HasBlockAnim());
    handler.StartBlock(T0);
    EXPECT_TRUE(handler.defendHeld);
    EXPECT_EQ(handler.state, State::Ready);
    EXPECT_TRUE(world.app.gameTime.Empty());
}

// A weapon with the given number of modes, standing in mode current, is asked for the next or the
// prior one and must end in target.
struct ModeRow {
    std::int32_t modes;
    std::int32_t current;
    bool next;
    std::int32_t target;
};

// Modes count from 1. Going on from the last, or from anything outside the range, gives 1; going
// back from 1, or from beyond the last, gives the last. With 3 modes, 7 goes on to 1 and back to
// 3.
TEST_F(WeaponHandlerTest, NextAndPriorModeWrapAndDoNothingWithoutModes)
{
    const std::vector<ModeRow> rows = {
        {3, 1, false, 3},
        {3, 3, true, 1},
        {3, 2, true, 3},
        {3, 2, false, 1},
        {1, 1, true, 1},
        {1, 1, false, 1},
        // A mode out of range from a record comes back into range.
        {3, 7, true, 1},
        {3, 7, false, 3},
        {3, 0, true, 1},
        // No modes: nothing at all.
        {0, 1, true, 1},
        {0, 1, false, 1},
    };
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.modes << " modes, mode " << row.current << (row.next ? " next" : " prior"));
        // The name carries the count of modes, so rows with the same count share one weapon file
        // and rows with different counts cannot load each other's.
        const std::string name = "modes" + std::to_string(row.modes) + ".kof";
        world.files.Add(name, "[Info]\nType=WEAPON\n[Stats]\nNumModes=" + std::to_string(row.modes) + "\n");
        FakeSoldier& soldier = Soldier();
        WeaponHandler& handler = soldier.Arm(*dynamic_cast<WeaponDesc*>(world.LoadObjectFile(name)), world);
        handler.currentMode = row.current;
        // Both fields are set so that the handler starts settled in the row's mode and not partway
        // through a switch.
        handler.targetMode = row.current;
        if (row.next)
            handler.NextMode(T0);
        else
            handler.PriorMode(T0);
        // These weapons have no animations, so the switch is complete when the call returns and
        // the clock need not run.
        EXPECT_EQ(handler.currentMode, row.target);
        EXPECT_EQ(handler.state, State::Ready);
    }
}

// ---- firing ----

TEST_F(WeaponHandlerTest, FullAutoFiresEveryFireAnimationThenChangesToTheBestWeaponLeft)
{
    WeaponDesc& pistol = Pistol();
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {3.0f};
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    WeaponHandler& sidearm = soldier.Arm(pistol, world);
    // Arming leaves a weapon Ready, so the one not in hand is lowered by the test.
    sidearm.SetState(State::Lowered, 0);

    rifle.PullTrigger(T0, -1);
    // Looks a millisecond before each shot's end: at 1199, 1399 and 1599 the rifle is inside its
    // first, second and third fire animation.
    for (const std::int32_t t : {T0 + 199, T0 + 399, T0 + 599}) {
        RunTo(t);
        EXPECT_EQ(rifle.state, State::Firing) << t;
    }
    // Each shot starts exactly where the one before ended, and the three rounds last for three
    // shots.
    EXPECT_EQ(ShotTimes(), (std::vector<std::int32_t>{T0, T0 + 200, T0 + 400}));
    EXPECT_EQ(soldier.ammo[0], 0.0f);

    // The third shot's animation ends with the magazine empty: the rifle goes down (150 ms) and
    // the pistol comes up.
    RunTo(T0 + 600);
    EXPECT_EQ(rifle.state, State::Dropping);
    // The slot changes only when the old weapon is down; until then the character's current weapon
    // is the one being lowered.
    EXPECT_EQ(soldier.current, 1);
    RunTo(T0 + 749);
    EXPECT_EQ(soldier.current, 1);
    RunTo(T0 + 750);
    EXPECT_EQ(rifle.state, State::Lowered);
    EXPECT_EQ(soldier.current, 2);
    EXPECT_EQ(sidearm.state, State::Lifting);
    EXPECT_EQ(sidearm.animTime, T0 + 750);
    RunTo(T0 + 850);
    EXPECT_EQ(sidearm.state, State::Ready);
    // The held trigger belongs to the rifle's handler and is not passed on to the pistol's.
    EXPECT_EQ(ShotTimes().size(), 3u) << "the trigger still held does not fire the new weapon";
}

// If a zero-length animation ended at the very time it began, a held trigger would fire again and
// again at T0 and the clock could not move on. The repeat is put off by a millisecond instead.
TEST_F(WeaponHandlerTest, AFireAnimationWithoutLengthRepeatsOnceAMillisecondNotForEver)
{
    // The animation has no model to play, so it lasts no time at all.
    WeaponDesc& gun =
        Weapon("instant.kof", {"[1]\nType=F1\n"}, "NumModes=1\nNumLaunchs=1\n[Launch1]\nBullet=bullet.kof\n");
    // The test rests on this zero: with any real length the count of shots below would differ.
    ASSERT_EQ(gun.GetAnimLength(0x410), 0);
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(gun, world);
    handler.PullTrigger(T0, -1);
    RunTo(T0 + 9);
    // Both ends count: shots at 1000, 1001 and so on to 1009 make ten.
    EXPECT_EQ(ShotTimes().size(), 10u);
    EXPECT_EQ(ShotTimes().back(), T0 + 9);
    // The release is noticed at the next end, so the ten shots stay ten and the weapon comes to
    // rest.
    handler.ReleaseTrigger();
    RunTo(T0 + 20);
    EXPECT_EQ(ShotTimes().size(), 10u);
    EXPECT_EQ(handler.state, State::Ready);
}

TEST_F(WeaponHandlerTest, AReleasedTriggerFiresOnceAndAnEmptyMagazineFiresNothing)
{
    FakeSoldier& soldier = Soldier();
    // Rounds are fractional. The first shot takes 1 of 1.5, and the 0.5 left is less than the 1 a
    // shot uses.
    soldier.ammo = {1.5f};
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    rifle.PullTrigger(T0, -1);
    rifle.ReleaseTrigger();
    RunTo(T0 + 1000);
    EXPECT_EQ(ShotTimes(), (std::vector<std::int32_t>{T0}));
    EXPECT_EQ(rifle.state, State::Ready);

    // Half a round left: not enough for a shot, so nothing happens and nothing is said.
    rifle.PullTrigger(T0 + 1000, -1);
    EXPECT_EQ(rifle.state, State::Ready);
    // The flag records the trigger itself and not whether a shot came of it.
    EXPECT_TRUE(rifle.triggerHeld);
    EXPECT_EQ(soldier.ammo[0], 0.5f);
    EXPECT_EQ(ShotTimes().size(), 1u);
}

// The soldier has no ammunition entries at all. That is different from an entry of 0: a missing
// record lets the shot go, while an empty one stops it.
TEST_F(WeaponHandlerTest, ACharacterWithoutARecordOfTheTypeFiresFreely)
{
    FakeSoldier& soldier = Soldier();
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    rifle.PullTrigger(T0, -1);
    rifle.ReleaseTrigger();
    RunTo(T0 + 200);
    EXPECT_EQ(ShotTimes().size(), 1u);
}

TEST_F(WeaponHandlerTest, AFiringModeOutsideTheWeaponsFiresNothing)
{
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {5.0f};
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    // The rifle has modes 1 and 2, so these lie on both sides of the range. The value -1 is left
    // out because it asks for the current mode.
    for (const std::int32_t mode : {0, 3, -2, 99}) {
        SCOPED_TRACE(mode);
        rifle.PullTrigger(T0, mode);
        rifle.ReleaseTrigger();
        RunTo(T0 + 500);
        EXPECT_EQ(rifle.state, State::Ready);
        EXPECT_TRUE(Shots().empty());
        EXPECT_EQ(soldier.ammo[0], 5.0f);
    }
}

// A mode names its first launch and how many follow on from it. Mode 2 starts at launch 3 and
// takes two, so launches 3 and 4 fire and the first two stay silent.
TEST_F(WeaponHandlerTest, AModeFiresItsLaunchesNowOrAfterTheirDelays)
{
    WeaponDesc& gun = Weapon("burst.kof", {},
                             "NumModes=2\nNumLaunchs=4\n[Mode2]\nLaunch=3\nNumLaunchs=2\n"
                             "[Launch1]\nBullet=bullet.kof\n[Launch2]\nBullet=bullet.kof\n"
                             "[Launch3]\nOffsetRight=1\nBullet=bullet.kof\n"
                             "[Launch4]\nOffsetRight=2\nTime=100\nBullet=bullet.kof\n");
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(gun, world);
    // The mode goes with the pull of the trigger; the weapon is not switched to mode 2 first.
    handler.PullTrigger(T0, 2);
    handler.ReleaseTrigger();
    RunTo(T0 + 99);
    ASSERT_EQ(ShotTimes(), (std::vector<std::int32_t>{T0}));
    // Right is -y for the soldier facing +x; the offset adds 1 up.
    EXPECT_TRUE(Near(Shots()[0]->mover.Translation(), {0, -1, 6}, 1e-5f));
    // Launch 4 has Time=100, so its shot leaves at 1100. Its OffsetRight of 2, against 1 for
    // launch 3, tells the two apart.
    RunTo(T0 + 100);
    ASSERT_EQ(ShotTimes(), (std::vector<std::int32_t>{T0, T0 + 100}));
    EXPECT_TRUE(Near(Shots()[1]->mover.Translation(), {0, -2, 6}, 1e-5f));
}

// The counts and starts come from a file and may be anything. Mode 1 runs from -5 across both
// launches, and mode 2 starts beyond them; there, start plus count is over four thousand million,
// more than 32 bits can hold, so the range has to be cut without that sum overflowing.
TEST_F(WeaponHandlerTest, LaunchCountsBeyondTheWeaponsLaunchesFireOnlyThoseThatExist)
{
    WeaponDesc& gun = Weapon("wild.kof", {},
                             "NumModes=2\nNumLaunchs=2\n[Mode1]\nLaunch=-5\nNumLaunchs=2147483647\n"
                             "[Mode2]\nLaunch=2147483647\nNumLaunchs=2147483647\n"
                             "[Launch1]\nBullet=bullet.kof\n[Launch2]\nBullet=bullet.kof\n");
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(gun, world);
    handler.PullTrigger(T0, 1);
    handler.PullTrigger(T0, 2);
    RunTo(T0);
    // Both come from mode 1; mode 2 adds none.
    EXPECT_EQ(Shots().size(), 2u);
}

TEST_F(WeaponHandlerTest, AShotLeavesFromTheLaunchOffsetsAlongTheFrame)
{
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {5.0f};
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    rifle.PullTrigger(T0, -1);
    RunTo(T0);
    ASSERT_EQ(Shots().size(), 1u);
    const Projectile& shot = *Shots()[0];
    // 0.5 right (-y), 0.25 down, 2 out (+x), from (0, 0, 5) plus the offset (0, 0, 1).
    EXPECT_TRUE(Near(shot.mover.Translation(), {2.0f, -0.5f, 5.75f}, 1e-5f));
    // The launch offsets move the starting point only; the direction stays the soldier's facing.
    EXPECT_TRUE(Near(shot.mover.velocity, {0.5f, 0, 0}, 1e-5f));
    // The projectile carries its shooter as an id and a team.
    EXPECT_EQ(shot.shooterId, soldier.objectId);
    EXPECT_EQ(shot.shooterTeam, 2);
}

// One shot by a soldier with the given partner, or with none, and the velocity it must leave with.
// The speed is 0.5 in every row, so only the direction varies.
struct AimRow {
    const char* name;
    bool player;
    std::optional<Vertex3> partner;
    Vertex3 velocity;
};

// The aim is the direction from the shot's start to the partner, which has no meaning when the two
// coincide. Within 1e-6 the shot keeps the facing instead. As a float, 6.0000005 is about 4.8e-7
// above 6, so that row falls under the limit without being exactly zero.
TEST_F(WeaponHandlerTest, OthersAimAtTheirPartnerUnlessItIsWhereTheShotStarts)
{
    // The shot starts at the frame's origin (0, 0, 5) plus the offset (0, 0, 1).
    const std::vector<AimRow> rows = {
        {"no partner", false, std::nullopt, {0.5f, 0, 0}},
        {"partner above", false, Vertex3{0, 0, 16}, {0, 0, 0.5f}},
        {"partner to the left", false, Vertex3{0, 3, 6}, {0, 0.5f, 0}},
        {"partner on the origin", false, Vertex3{0, 0, 6}, {0.5f, 0, 0}},
        {"partner within 1e-6", false, Vertex3{0, 0, 6.0000005f}, {0.5f, 0, 0}},
        {"the player ignores it", true, Vertex3{0, 0, 16}, {0.5f, 0, 0}},
    };
    // The launch has no offsets, so the start is a round (0, 0, 6) and each partner lies along one
    // axis from it.
    world.files.Add("plain.kof",
                    "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\nNumLaunchs=1\n[Launch1]\n"
                    "Bullet=bullet.kof\n");
    auto& gun = *dynamic_cast<WeaponDesc*>(world.LoadObjectFile("plain.kof"));
    for (const AimRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSoldier& soldier = Soldier();
        soldier.player = row.player;
        soldier.partner = row.partner;
        // Shots of earlier rows stay in the world, so the row checks for one more than before and
        // reads the last.
        const std::size_t before = Shots().size();
        // Firing the launch directly leaves out the trigger, the mode and the ammunition, none of
        // which bear on the aim.
        soldier.Arm(gun, world).FireLaunch(T0, 1);
        RunTo(T0);
        const std::vector<Projectile*> shots = Shots();
        ASSERT_EQ(shots.size(), before + 1);
        const Vertex3 velocity = shots.back()->mover.velocity;
        // Dividing by a zero distance would give NaN or infinity, which this reports by itself.
        EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z));
        EXPECT_TRUE(Near(velocity, row.velocity, 1e-5f));
    }
}

TEST_F(WeaponHandlerTest, NoShotLeavesADeadCharacterOrAMissingBulletFile)
{
    world.files.Add("lost.kof",
                    "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\nNumLaunchs=2\n[Mode1]\nNumLaunchs=2\n[Launch1]\n"
                    "Bullet=missing.kof\n[Launch2]\nBullet=rifle.kof\n");
    // Called for its effect: it puts rifle.kof among the world's files, so launch 2 names a file
    // that loads but is a weapon and not a bullet.
    Rifle();
    auto& lost = *dynamic_cast<WeaponDesc*>(world.LoadObjectFile("lost.kof"));
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(lost, world);
    // A file that is not there, and one that describes no shot.
    EXPECT_NO_THROW(handler.PullTrigger(T0, -1));
    RunTo(T0);
    EXPECT_TRUE(Shots().empty());

    WeaponHandler& gun = soldier.Arm(Pistol(), world);
    // In each of these conditions a character other than the player fires nothing.
    for (const std::int32_t condition : {3, 4, 5}) {
        soldier.condition = condition;
        gun.FireLaunch(T0, 1);
    }
    // Run before looking, so a launch that had been posted instead of refused would show up here.
    RunTo(T0);
    EXPECT_TRUE(Shots().empty());
    // The player fires whatever its condition.
    soldier.player = true;
    // The condition is still 5 from the loop, so the soldier being the player is all that has
    // changed.
    gun.FireLaunch(T0, 1);
    RunTo(T0);
    EXPECT_EQ(Shots().size(), 1u);
}

// The change of weapon must act on the handler's own character. Both characters carry the same
// weapons, so a change wrongly sent to the player would show in the player's slot or states.
TEST_F(WeaponHandlerTest, AnNpcThatRunsDryChangesItsOwnWeaponAndLeavesThePlayersAlone)
{
    WeaponDesc& rifle = Rifle();
    WeaponDesc& pistol = Pistol();
    FakeSoldier& player = Soldier();
    player.player = true;
    player.ammo = {10.0f};
    WeaponHandler& playerRifle = player.Arm(rifle, world);
    player.Arm(pistol, world);
    world.player = &player;

    FakeSoldier& npc = Soldier();
    // One round, so the first shot empties the rifle and the change begins at that shot's end.
    npc.ammo = {1.0f};
    WeaponHandler& npcRifle = npc.Arm(rifle, world);
    npc.Arm(pistol, world).SetState(State::Lowered, 0);

    npcRifle.PullTrigger(T0, -1);
    // The change takes 450 ms in all: 200 for the shot, 150 to drop the rifle and 100 to lift the
    // pistol.
    RunTo(T0 + 1000);
    EXPECT_EQ(npc.current, 2);
    EXPECT_EQ(npcRifle.state, State::Lowered);
    EXPECT_EQ(npc.weapons[1]->state, State::Ready);
    EXPECT_EQ(player.current, 1);
    EXPECT_EQ(playerRifle.state, State::Ready);
    EXPECT_EQ(player.weapons[1]->state, State::Ready);
}

// The ammunition and the weapons carried when slot 1 runs dry, and the slot that must be current
// afterwards. Entry 0 of ammo is type 1, entry 1 is type 2, and a shorter list means that the type
// has no record.
struct BestRow {
    const char* name;
    std::vector<float> ammo;
    // Has-weapon bytes of slots 1 (rifle, priority 20, type 1), 2 (pistol, 5, none) and 3
    // (carbine, 30, type 2).
    std::vector<bool> carried;
    std::int32_t chosen;
};

// A candidate must be carried and able to fire; priority decides only among those left. The
// carbine's 30 beats the pistol's 5 when it has rounds or no record of any, and loses when it is
// empty or not carried. With no candidate the empty rifle stays in hand.
TEST_F(WeaponHandlerTest, RunningDryPicksTheCarriedWeaponOfHighestPriorityThatCanFire)
{
    const std::vector<BestRow> rows = {
        {"the carbine has rounds", {1.0f, 4.0f}, {true, true, true}, 3},
        {"the carbine is empty", {1.0f, 0.0f}, {true, true, true}, 2},
        {"the carbine is not carried", {1.0f, 4.0f}, {true, true, false}, 2},
        {"no record of the carbine's rounds", {1.0f}, {true, true, true}, 3},
        {"nothing can fire", {1.0f, 0.0f}, {true, false, true}, 1},
    };
    WeaponDesc& rifle = Rifle();
    WeaponDesc& pistol = Pistol();
    // It is never fired here, so it needs neither launches nor a fire animation; its priority, its
    // ammunition type and its lift are what count.
    WeaponDesc& carbine =
        Weapon("carbine.kof", {Anim(1, "L1", "0.5")}, "NumModes=1\n[Mode1]\nAmmoType=2\nAmmoUsed=1\n", "Priority=30\n");
    for (const BestRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSoldier& soldier = Soldier();
        soldier.ammo = row.ammo;
        WeaponHandler& first = soldier.Arm(rifle, world);
        soldier.Arm(pistol, world).SetState(State::Lowered, 0);
        soldier.Arm(carbine, world).SetState(State::Lowered, 0);
        for (std::size_t i = 0; i < row.carried.size(); ++i)
            soldier.weapons[i]->hasWeapon = row.carried[i];
        // Each row starts with a single round of type 1, which this shot uses up, so the rifle is
        // dry when its animation ends.
        first.PullTrigger(T0, -1);
        first.ReleaseTrigger();
        RunTo(T0 + 1000);
        EXPECT_EQ(soldier.current, row.chosen);
        // Holds also when nothing was chosen: the rifle must come back to Ready and not be left
        // halfway through a drop.
        EXPECT_EQ(soldier.CurrentWeapon()->state, State::Ready);
        world.app.gameTime.Flush();
    }
}

// ---- weapon selection and the events ----

TEST_F(WeaponHandlerTest, SelectingASlotWaitsForTheLoweringAnimation)
{
    FakeSoldier& soldier = Soldier();
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    WeaponHandler& pistol = soldier.Arm(Pistol(), world);
    // The present weapon starts its 150 ms drop now, and the change of slot waits for its end.
    SelectWeaponSlot(world, soldier, 2, T0);
    EXPECT_EQ(rifle.state, State::Dropping);
    RunTo(T0 + 149);
    EXPECT_EQ(soldier.current, 1);
    RunTo(T0 + 150);
    EXPECT_EQ(soldier.current, 2);
    EXPECT_EQ(rifle.state, State::Lowered);
    EXPECT_EQ(pistol.state, State::Lifting);
    EXPECT_EQ(pistol.animTime, T0 + 150);
    RunTo(T0 + 250);
    // The lift starts when the drop ends, so the pistol is ready at 150 + 100 = 250 ms.
    EXPECT_EQ(pistol.state, State::Ready);
}

TEST_F(WeaponHandlerTest, ASlotWithoutAHandlerNeverBecomesCurrent)
{
    FakeSoldier& soldier = Soldier();
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    // Slot 2 exists but is empty, while 3, 0 and -1 lie outside the list; the loop treats them
    // alike.
    soldier.weapons.push_back(nullptr);
    for (const std::int32_t slot : {2, 3, 0, -1}) {
        SelectWeaponSlot(world, soldier, slot, T0);
        RunTo(T0 + 1000);
        EXPECT_EQ(soldier.current, 1) << slot;
        // The request must be turned down before the rifle is lowered. Otherwise it would be
        // Lowered by now with no weapon to take its place.
        EXPECT_EQ(rifle.state, State::Ready) << slot;
    }
    // An event for an empty slot, however it came to be posted, does nothing.
    world.app.gameTime.Post(T0 + 1000, std::make_unique<WeaponSelectEvent>(world, soldier.objectId, 2));
    RunTo(T0 + 1000);
    EXPECT_EQ(soldier.current, 1);
}

// Events hold the character's id and look it up when they run. One that kept a pointer to the
// soldier or the handler would reach freed memory here.
TEST_F(WeaponHandlerTest, EventsForACharacterThatLeftTheWorldDoNothing)
{
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {5.0f};
    WeaponHandler& rifle = soldier.Arm(Weapon("slow.kof", {Anim(1, "F1", "1"), Anim(2, "D1", "1")},
                                              "NumModes=1\nNumLaunchs=1\n[Mode1]\nAmmoType=1\nAmmoUsed=1\n"
                                              "[Launch1]\nTime=50\nBullet=bullet.kof\n"),
                                       world);
    soldier.Arm(Pistol(), world);
    rifle.PullTrigger(T0, -1);
    SelectWeaponSlot(world, soldier, 2, T0 + 10);
    // Copied out beforehand, because the soldier and its handlers are gone once it is removed.
    const std::int32_t id = soldier.objectId;
    // A state end, a delayed launch and a selection wait for a character that is then freed.
    EXPECT_EQ(world.app.gameTime.Size(), 4u);
    world.Remove(id);
    RunTo(T0 + 1000);
    EXPECT_TRUE(Shots().empty());
    EXPECT_TRUE(world.app.gameTime.Empty());
}

// The rifle is armed second, and the event must name slot 2 whatever else the soldier carries.
// Slots count from 1.
TEST_F(WeaponHandlerTest, EventsNameTheWeaponByCharacterIdAndSlot)
{
    FakeSoldier& soldier = Soldier();
    soldier.ammo = {5.0f};
    soldier.Arm(Pistol(), world);
    WeaponHandler& rifle = soldier.Arm(Rifle(), world);
    rifle.PullTrigger(T0, -1);
    rifle.ReleaseTrigger();
    // Lets the shot due at T0 go first, so the end of the fire animation is the next event
    // waiting.
    RunTo(T0);
    // Asked with a limit one millisecond late, so the time read below is shown to be the event's
    // own, 1200, and not the limit.
    auto event = world.app.gameTime.PopDue(T0 + 201);
    auto* stateEvent = dynamic_cast<WeaponStateEvent*>(event.get());
    ASSERT_NE(stateEvent, nullptr);
    EXPECT_EQ(stateEvent->OwnerId(), soldier.objectId);
    EXPECT_EQ(stateEvent->Slot(), 2);
    EXPECT_EQ(stateEvent->time, T0 + 200);
    EXPECT_EQ(stateEvent->TypeId(), BlockType::Event);
}

// One command with its mode argument, and what the current weapon must show after it: its state
// and the two held flags. A mode of -1 stands for the current mode.
struct CommandRow {
    WeaponCommandEvent::Operation operation;
    std::int32_t mode;
    std::int32_t state;
    bool trigger;
    bool defend;
};

// The command is posted for T0 and reaches the weapon in hand when it runs. Pulling the trigger
// with mode 2 ends in Ready because that mode has no fire animation to wait for, yet the trigger
// stays held.
TEST_F(WeaponHandlerTest, ACommandEventActsOnTheCurrentWeaponAtItsTime)
{
    using Op = WeaponCommandEvent::Operation;
    const std::vector<CommandRow> rows = {
        {Op::PullTrigger, -1, State::Firing, true, false},       {Op::PullTrigger, 2, State::Ready, true, false},
        {Op::ReleaseTrigger, -1, State::Ready, false, false},    {Op::StartBlock, -1, State::Blocking, false, true},
        {Op::StopBlock, -1, State::Ready, false, false},         {Op::Lift, -1, State::Ready, false, false},
        {Op::Lower, -1, State::Dropping, false, false},          {Op::NextMode, -1, State::SwitchingMode, false, false},
        {Op::PriorMode, -1, State::SwitchingMode, false, false}, {Op::Reload, -1, State::Reloading, false, false},
    };
    WeaponDesc& rifle = Rifle();
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.operation);
        world.app.gameTime.Flush();
        FakeSoldier& soldier = Soldier();
        soldier.ammo = {5.0f};
        soldier.Arm(Pistol(), world);
        WeaponHandler& current = soldier.Arm(rifle, world);
        // Slot 2 is made current by hand, so a command that always went to the first weapon would
        // change the pistol and fail the last check.
        soldier.current = 2;
        world.app.gameTime.Post(T0,
                                std::make_unique<WeaponCommandEvent>(world, soldier.objectId, row.operation, row.mode));
        // A millisecond early nothing has happened, so it is the event and not its posting that
        // acts.
        RunTo(T0 - 1);
        EXPECT_EQ(current.state, State::Ready);
        RunTo(T0);
        EXPECT_EQ(current.state, row.state);
        EXPECT_EQ(current.triggerHeld, row.trigger);
        EXPECT_EQ(current.defendHeld, row.defend);
        // A pull with -1 is stored as the mode it stands for, here 1; the other commands leave the
        // 1 that was there.
        EXPECT_EQ(current.firingMode, row.mode == -1 ? 1 : row.mode);
        EXPECT_EQ(soldier.weapons[0]->state, State::Ready) << "the other weapon is left alone";
    }
}

// PlayerId is resolved when the event runs and not when it is posted, so a change of player in
// between redirects the command.
TEST_F(WeaponHandlerTest, ACommandForThePlayerFindsWhoeverIsThePlayerThen)
{
    FakeSoldier& first = Soldier();
    WeaponHandler& firstGun = first.Arm(Pistol(), world);
    FakeSoldier& second = Soldier();
    WeaponHandler& secondGun = second.Arm(Pistol(), world);
    world.playerObject = &first;
    world.app.gameTime.Post(
        T0, std::make_unique<WeaponCommandEvent>(world, WorldEvent::PlayerId, WeaponCommandEvent::Lower));
    world.playerObject = &second;
    RunTo(T0);
    EXPECT_EQ(firstGun.state, State::Ready);
    // The pistol has no drop animation, so Lowered is reached at T0 itself.
    EXPECT_EQ(secondGun.state, State::Lowered);

    // Without a weapon, without a player or for a character that left, nothing happens.
    FakeSoldier& unarmed = Soldier();
    world.playerObject = nullptr;
    // Three ways to find no weapon: a character with none, the player's id while there is no
    // player, and an id that no character has.
    for (const std::int32_t id : {unarmed.objectId, WorldEvent::PlayerId, 999}) {
        world.app.gameTime.Post(T0, std::make_unique<WeaponCommandEvent>(world, id, WeaponCommandEvent::PullTrigger));
        EXPECT_NO_THROW(RunTo(T0));
    }
    EXPECT_TRUE(Shots().empty());
}

// ---- HUD and sound ----

TEST_F(WeaponHandlerTest, ThePlayersWeaponShowsTheModesHudElseItsOwn)
{
    // Both switches have a 200 ms animation, and only mode 2 names a HUD of its own; mode 1 falls
    // back on the weapon's rifle.hud.
    WeaponDesc& gun = Weapon("sights.kof", {Anim(1, "S12", "1"), Anim(2, "S21", "1")},
                             "NumModes=2\n[Mode2]\nHUD=scope.hud\n", "HUD=rifle.hud\n");
    FakeSoldier& npc = Soldier();
    WeaponHandler& npcGun = npc.Arm(gun, world);
    npcGun.NextMode(T0);
    RunTo(T0 + 200);
    // The other character went through a full switch to the mode with a HUD, and the screen stayed
    // as it was.
    EXPECT_TRUE(world.overlays.empty());

    FakeSoldier& player = Soldier();
    player.player = true;
    // Making the player's handler already opens the overlay, before any command.
    WeaponHandler& handler = player.Arm(gun, world, T0);
    EXPECT_EQ(world.overlays, (std::vector<std::string>{"rifle.hud"}));
    world.overlays.clear();
    handler.NextMode(T0);
    RunTo(T0 + 200);
    EXPECT_EQ(handler.currentMode, 2);
    EXPECT_EQ(world.overlays.back(), "scope.hud");
    handler.PriorMode(T0 + 200);
    RunTo(T0 + 400);
    EXPECT_EQ(world.overlays.back(), "rifle.hud");
}

// A looping sound, or a state without an animation, ends the handler's voices first. A sound that
// plays once is laid over them, so the idle hum goes on under the shot.
TEST_F(WeaponHandlerTest, EachStatePlaysItsAnimationsSoundInAVoiceItStopsForALoopOrNoAnimation)
{
    WeaponDesc& gun = Weapon("loud.kof",
                             {Anim(1, "Q1", "1", "Sound=idle.wav\nSoundLoop=1\n"),
                              Anim(2, "F1", "1", "Sound=shot.wav\nSoundDirectional=0\n"),
                              Anim(3, "R1", "1", "Sound=clip.wav\nSoundLoop=1\n")},
                             "NumModes=1\n");
    FakeSoldier& soldier = Soldier();
    WeaponHandler& handler = soldier.Arm(gun, world, T0);
    using Call = WeaponWorld::VoiceCall;
    // Writes the voice calls as text, "start file voice flags" or "stop file voice", so that a
    // whole sequence can be compared at once. The flags are left out for a stop.
    const auto calls = [&] {
        std::vector<std::string> text;
        for (const Call& call : world.voices) {
            std::string name;
            for (const auto& [file, token] : world.soundTokens) {
                // A call records only the sound's handle, so the name is found by asking for each
                // known file's handle and comparing.
                if (world.SoundNamed(file) == call.sound)
                    name = file;
            }
            text.push_back((call.start ? "start " : "stop ") + name + " " + std::to_string(call.voice) +
                           (call.start ? " " + std::to_string(call.flags) : ""));
        }
        return text;
    };
    // Ready loops 0x10 | directional 0x40, with 0xC; the shot is neither; the reload loops.
    EXPECT_EQ(calls(), (std::vector<std::string>{"start idle.wav 1 92"}));
    handler.PullTrigger(T0, -1);
    handler.ReleaseTrigger();
    EXPECT_EQ(calls().back(), "start shot.wav 2 12") << "a shot does not cut the idle sound";
    // The shot's end brings Ready back, whose sound loops, so voices 2 and 1 stop and the idle
    // sound starts afresh in voice 3.
    RunTo(T0 + 200);
    handler.Reload(T0 + 200);
    // Comes 100 ms into the 250 ms reload, so the clip is cut by the change of state and not by
    // its own end.
    handler.Lower(T0 + 300);
    // Back to the loop, both plays end; the drop has no animation, so the reload's sound stops.
    EXPECT_EQ(
        calls(),
        (std::vector<std::string>{"start idle.wav 1 92", "start shot.wav 2 12", "stop shot.wav 2", "stop idle.wav 1",
                                  "start idle.wav 3 92", "stop idle.wav 3", "start clip.wav 4 92", "stop clip.wav 4"}));
}

// The voice belongs to the handler that started it. A copy that stopped it as well would silence a
// weapon still in use.
TEST_F(WeaponHandlerTest, AWeaponThatGoesStopsItsLoopingSoundAndACopyStopsNothing)
{
    WeaponDesc& gun = Weapon("hum.kof", {Anim(1, "Q1", "1", "Sound=idle.wav\nSoundLoop=1\n")}, "NumModes=1\n");
    FakeSoldier& soldier = Soldier();
    // Held by the test and not by the soldier, so that the moment of its destruction can be
    // chosen.
    auto handler = std::make_unique<WeaponHandler>(gun, soldier, world, T0);
    ASSERT_EQ(world.voices.size(), 1u);
    auto copy = std::make_unique<WeaponHandler>(*handler);
    copy.reset();
    EXPECT_EQ(world.voices.size(), 1u);
    handler.reset();
    ASSERT_EQ(world.voices.size(), 2u);
    EXPECT_FALSE(world.voices[1].start);
    // The stop must name the voice that the start was given.
    EXPECT_EQ(world.voices[1].voice, world.voices[0].voice);
}

// ---- the first-person model ----

class FirstPersonTest : public WeaponHandlerTest {
protected:
    // Puts one red ambient light in the room and an eye at (10, 20, 5). The view's lens differs
    // from the gun's in all three values, so the lens in force can be told from the recorded
    // calls.
    FirstPersonTest()
    {
        auto* list = dynamic_cast<LightList*>(roomTemplate->lights.get());
        auto ambient = std::make_unique<AmbientLight>(Vertex3{1, 0, 0});
        // The pointer is taken before ownership moves to the list. It stays good as long as the
        // room template, and lets a test change the colour later.
        light = ambient.get();
        list->Append(std::move(ambient));
        view.room = &room;
        view.matrix.SetTranslation(10, 20, 5);
        view.focal = 26.0f;
        view.nearDistance = 0.75f;
        view.farDistance = 300.0f;
    }
    // Ready and lowered have animations; the gun draws with its own lens.
    WeaponDesc& Gun()
    {
        return Weapon("view.kof", {Anim(1, "Q1", "1"), Anim(2, "W1", "1")}, "NumModes=1\n",
                      "Focal=150\nNear=0.5\nFar=20\n");
    }
    // The vertex colours of the drawn triangle; empty when nothing was drawn.
    std::string Drawn(WeaponHandler& handler)
    {
        // Starts from an empty record, so the result describes this draw and no earlier one.
        renderer.calls.clear();
        handler.DrawFirstPerson(view, renderer);
        for (const std::string& call : renderer.calls) {
            // Cuts away everything before the last "[" of the first "],[", leaving the colours
            // with the closing brackets, as in "[(1,0,0)(1,0,0)(1,0,0);])". The renderer must have
            // logVertices on for them to be in the call.
            if (call.rfind("DrawColoredTriangles", 0) == 0)
                return call.substr(call.find("],[") + 2);
        }
        return "";
    }

    RecordingRenderer renderer{world.app};
    // Declared ahead of the room, which is built from it: members are made in the order of
    // declaration and destroyed in reverse, so the template outlives the room.
    std::unique_ptr<RoomTemplate> roomTemplate = MakeTemplate(Drawables(), {});
    Room room{*roomTemplate, 1, world.GetWorldLock()};
    // Not owned; the template's light list holds the light.
    AmbientLight* light = nullptr;
    View view;
};

TEST_F(FirstPersonTest, TheModelDrawsAtTheEyeWithItsOwnLensOverAClearedDepth)
{
    renderer.logVertices = true;
    WeaponHandler& handler = Soldier().Arm(Gun(), world);
    handler.DrawFirstPerson(view, renderer);
    const std::vector<std::string> names = renderer.Names();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(renderer.calls[0], "SetCameraMatrix([1,0,0,10,0,1,0,20,0,0,1,5])");
    EXPECT_EQ(renderer.calls[1], "SetFocal(150)");
    EXPECT_EQ(renderer.calls[2], "SetNearFar(0.5,20)");
    // Clearing the depth before the model is drawn keeps nearby walls from covering the weapon.
    EXPECT_EQ(renderer.calls[3], "ClearDepth()");
    // The model's frame is the eye's: drawing carries the view into it.
    EXPECT_EQ(renderer.calls[5], "MultMatrix([1,0,0,-10,0,1,0,-20,0,0,1,-5])");
    EXPECT_NE(std::find(names.begin(), names.end(), "DrawColoredTriangles"), names.end());
    // The view's own lens is back for whatever draws next.
    const std::vector<std::string> last(renderer.calls.end() - 2, renderer.calls.end());
    // These are the very last calls, so nothing of the model is drawn after the lens is put back.
    EXPECT_EQ(last, (std::vector<std::string>{"SetFocal(26)", "SetNearFar(0.75,300)"}));
}

TEST_F(FirstPersonTest, NothingDrawsWithoutAnAnimationForTheStateOrWithoutModels)
{
    WeaponHandler& handler = Soldier().Arm(Gun(), world);
    // The gun has animations for Ready and Lowered only, so this state has nothing to show.
    handler.SetState(State::Reloading, 0);
    handler.DrawFirstPerson(view, renderer);
    // Not even the camera or the lens is set, so a weapon with nothing to draw leaves the renderer
    // as it was.
    EXPECT_TRUE(renderer.calls.empty());

    // This one has an animation for Ready, but the animation names no model.
    world.files.Add("bare.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\nNumAnims=1\n[1]\nType=Q1\n");
    WeaponHandler& bare = Soldier().Arm(*dynamic_cast<WeaponDesc*>(world.LoadObjectFile("bare.kof")), world);
    bare.DrawFirstPerson(view, renderer);
    EXPECT_TRUE(renderer.calls.empty());
}

// The model keeps its lit colours until the eye is more than 3 from where they were computed, or
// has turned more than a quarter of pi, about 0.785. A change of the light alone does not relight
// it, so the tests change the colour and watch for the draw that picks it up.
TEST_F(FirstPersonTest, TheModelIsRelitOnlyWhenTheEyeMovedOrTurned)
{
    renderer.logVertices = true;
    WeaponHandler& handler = Soldier().Arm(Gun(), world);
    const std::string red = "[(1,0,0)(1,0,0)(1,0,0);])";
    const std::string blue = "[(0,0,1)(0,0,1)(0,0,1);])";
    // Looking along +x, then along the heading given.
    const auto look = [&](const Vertex3& eye, float heading) {
        view.matrix = LookAt(eye, eye + Vertex3{std::cos(heading), std::sin(heading), 0});
    };
    look({10, 20, 5}, 0);
    EXPECT_EQ(Drawn(handler), red);
    light->colour = {0, 0, 1};
    // The distance is the square root of 4 + 1, about 2.24.
    look({12, 21, 5}, 0);
    EXPECT_EQ(Drawn(handler), red) << "moved by less than 3";
    look({13, 20, 5}, 0);
    EXPECT_EQ(Drawn(handler), red) << "moved by 3";
    // Only 0.5 from the last draw but 3.5 from where the model was last lit, so the distance is
    // measured from the last lighting. Otherwise an eye moving in small steps would never relight
    // the gun.
    look({13.5f, 20, 5}, 0);
    EXPECT_EQ(Drawn(handler), blue) << "moved by more than 3";

    light->colour = {1, 0, 0};
    // The lighting just done was at heading 0, and 0.75 is below 0.785.
    look({13.5f, 20, 5}, 0.75f);
    EXPECT_EQ(Drawn(handler), blue) << "turned by less than a quarter of a half turn";
    // A turn of 0.8 to the other side of heading 0, just over the limit; the direction of the turn
    // does not matter.
    look({13.5f, 20, 5}, -0.8f);
    EXPECT_EQ(Drawn(handler), red) << "turned by more";

    // The lowered state's animation draws from the same model's cache.
    light->colour = {0, 0, 1};
    handler.SetState(State::Lowered, 0);
    EXPECT_EQ(Drawn(handler), red);
}

// A copy starts with no lit colours of its own, so its first draw takes the light as it is then,
// though the eye has not moved.
TEST_F(FirstPersonTest, ACopyLightsItsOwnCachesWhenFirstDrawn)
{
    renderer.logVertices = true;
    WeaponHandler& handler = Soldier().Arm(Gun(), world);
    EXPECT_EQ(Drawn(handler), "[(1,0,0)(1,0,0)(1,0,0);])");
    light->colour = {0, 1, 0};
    WeaponHandler copy(handler);
    EXPECT_EQ(Drawn(copy), "[(0,1,0)(0,1,0)(0,1,0);])");
    // The original still shows the old red: lighting the copy did not write into its cache.
    EXPECT_EQ(Drawn(handler), "[(1,0,0)(1,0,0)(1,0,0);])");
}

} // namespace
