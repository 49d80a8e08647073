// The game's and the HUD's command tables with their default keys: keys pressed on another thread
// (standing in for the window's) post their work, which then runs here, as on the game thread,
// against a world of test rooms whose player is a troop.
#include "tests/app/CommandFakes.h"
#include "tests/support/Golden.h"
#include "tests/support/Latest.h"
#include "tests/support/ScanCodes.h"
#include "tests/support/TempDir.h"

#include "aibridge/CAIMessage.h"
#include "aibridge/NavNet.h"
#include "app/CommandEvent.h"
#include "app/GameCommands.h"
#include "app/ParentScreenEvent.h"
#include "core/Path.h"
#include "hud/NextSelectEvent.h"
#include "objects/MoveCommandEvent.h"
#include "objects/RallyEvent.h"
#include "objects/WeaponEvent.h"
#include "objects/WeaponHandler.h"
#include "world/DrawableList.h"
#include "world/Markers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Slots of gun.kof (ammunition type 1): every one carried unless its number is in notCarried.
std::string ArmedKind(int slots, std::vector<int> carried)
{
    // Slot 3 holds the two-mode weapon and the other slots a plain gun, so a kind needs at least
    // three slots before a mode can be switched.
    std::string text = "[Info]\nType=TROOP\n[Weapons]\nWeaponCount=" + std::to_string(slots) + "\n";
    for (int slot = 1; slot <= slots; ++slot)
        text += std::to_string(slot) + "=" + (slot == 3 ? "twomode.kof" : "gun.kof") + "\n";
    // A slot gets its HasWeapon line from the carried list alone. ArmedKind(4, {1}) therefore has
    // four slots, of which only the first is in the troop's possession.
    for (const int slot : carried)
        text += "HasWeapon" + std::to_string(slot) + "=1\n";
    // There is one ammunition definition for the whole kind. Tests that set the amount of
    // AmmoRecords()[0] to zero rely on this to leave the guns with nothing to fire.
    return text + "AmmoDef1=10\n";
}

// Holds a world, a host that logs, and the game's key table over both. A test makes a player,
// presses keys on another thread, calls Run to execute what they posted, and then compares three
// records: the events that ran, the world's requests and the host's log.
class CommandsTest : public ::testing::Test {
public:
    CommandsTest()
    {
        // Two modes give the Weapon3 key something to switch when its slot is already in hand.
        fixture.world.files.Add("twomode.kof",
                                "[Info]\nType=WEAPON\n[Stats]\nNumModes=2\n[Mode1]\nRange=30\n"
                                "[Mode2]\nRange=8\n");
        // The kinds sit on both sides of a limit. Seven.kof lacks the slot Weapon8 asks for and
        // Eight.kof has it; from slot 1 the next carried slot is 16 steps away in Twenty17.kof and
        // 17 in Twenty18.kof. Lonely.kof has no second weapon to change to. They must be added
        // before a troop of that kind is made.
        fixture.world.files.Add("Seven.kof", ArmedKind(7, {1, 2, 3, 4, 5, 6, 7}));
        fixture.world.files.Add("Eight.kof", ArmedKind(8, {1, 2, 3, 4, 5, 6, 7, 8}));
        fixture.world.files.Add("Twenty17.kof", ArmedKind(20, {1, 17}));
        fixture.world.files.Add("Twenty18.kof", ArmedKind(20, {1, 18}));
        fixture.world.files.Add("Lonely.kof", ArmedKind(4, {1}));
    }

    // The player's troop of that kind in the flat room.
    Troop& Player(const std::string& kind = "Eight.kof", const Vertex3& at = {0, 0, 0})
    {
        // Each call adds another troop and moves the player into it, so a test that calls this
        // twice has two troops in the room and plays the second.
        Troop& troop = fixture.AddTroop(WorldFixture::FlatRoom, at, kind);
        fixture.world.TakeOverPlayer(troop);
        return troop;
    }
    // The debug and editor keys look at this preference, so a test may turn it on after the table
    // has been built.
    void Wizard(bool on) { fixture.world.app.prefs.edit.wizardMode = on; }

    // Positive codes are presses, negative ones releases, made on another thread.
    void Press(const std::vector<std::int32_t>& keys) { PressKeys(table, keys); }
    // The access sequence and the letters.
    void TypeCode(const std::vector<std::int32_t>& letters)
    {
        // Each key is released before the next goes down, because a second press of a held key
        // counts as a repeat. The code F L Y N needs this: its F comes right after the F and W of
        // the access sequence.
        std::vector<std::int32_t> keys{KeyF, -KeyF, KeyW, -KeyW};
        for (const std::int32_t letter : letters) {
            keys.push_back(letter);
            keys.push_back(-letter);
        }
        // The whole sequence goes out in one call, hence on one thread and in the order typed.
        Press(keys);
    }

    // Runs what the keys posted, real-time events first, and what they post in turn; the events
    // of the kinds the commands make, described in the order they ran.
    std::vector<std::string> Run()
    {
        // The outer loop goes round until neither queue gave an event. A weapon event that posts a
        // select event is thus followed by that select in the same call, and the queues are empty
        // on return.
        std::vector<std::string> ran;
        for (bool any = true; any;) {
            any = false;
            // The real-time queue is drained before the game-time one is looked at, so the list
            // shows the order of running, which can differ from the order of the key presses.
            for (EventQueue* queue : {&fixture.world.app.realTime, &fixture.world.app.gameTime}) {
                // Latest as the time makes the queued events due whatever stamp they carry; a test
                // that cares about stamps pops the queue itself.
                while (std::unique_ptr<Event> event = queue->PopDue(Latest)) {
                    any = true;
                    // The text is taken before the event executes, so it tells what was posted and
                    // not what executing may have changed. An event without a description still
                    // runs and is merely left out of the list.
                    if (std::string text = Describe(*event); !text.empty())
                        ran.push_back(text);
                    event->Execute();
                }
            }
        }
        return ran;
    }
    // Hands over the list and leaves an empty one behind, so a second call returns what was
    // requested since the first.
    std::vector<std::string> Requests() { return std::exchange(fixture.world.requests, {}); }

    // Turns an event into the short text the tables expect, such as "move 1 0" for movement code 1
    // released or "weapon 10 8" for operation 10 with slot 8. The numbers are the enumerators'
    // values, so renumbering an enum changes the expected strings.
    static std::string Describe(const Event& event)
    {
        if (const auto* move = dynamic_cast<const MoveCommandEvent*>(&event))
            return FormatText("move %d %d", move->Code(), move->Pressed() ? 1 : 0);
        if (const auto* weapon = dynamic_cast<const WeaponCommandEvent*>(&event))
            return FormatText("weapon %d %d", static_cast<int>(weapon->GetOperation()), weapon->Mode());
        if (const auto* select = dynamic_cast<const WeaponSelectEvent*>(&event))
            return FormatText("select %d", select->Slot());
        if (const auto* command = dynamic_cast<const CommandEvent*>(&event))
            return FormatText("command %d", static_cast<int>(command->GetCommand()));
        if (const auto* rally = dynamic_cast<const RallyEvent*>(&event))
            return FormatText("rally %d %d", rally->RallyingId(), rally->RalliedId());
        if (const auto* parent = dynamic_cast<const ParentScreenEvent*>(&event))
            return "parent " + parent->Name();
        if (dynamic_cast<const ScreenshotEvent*>(&event))
            return "screenshot";
        if (dynamic_cast<const NextSelectEvent*>(&event))
            return "next select";
        if (dynamic_cast<const PrevSelectEvent*>(&event))
            return "prev select";
        // Other kinds of event give an empty text, which Run takes as a sign to leave them out.
        return {};
    }

    // The order of these members matters. The host needs the fixture's world, and the table needs
    // the host, the input and a path inside dir. Destruction runs the other way round, so the
    // table, which writes changed bindings when it ends, still finds its folder there.
    TempDir dir;
    WorldFixture fixture;
    FakeCommandHost host{fixture.world};
    KeyInput input;
    // No such file exists in the new folder, so this table starts with the default keys.
    GameCommands table{host, input, (dir.Path() / "GameKeys.dat").string()};
};

// ---- families of commands: the events their keys post, and what those do ----

struct KeyRun {
    // Also the name of the generated test, so it must be unique within its suite and made of
    // letters and digits.
    const char* what;
    // May be left empty; otherwise it runs on the test object before the keys go down and usually
    // makes the player.
    std::function<void(CommandsTest&)> setup;
    std::vector<std::int32_t> keys;
    // What Run must return: the descriptions in the order the events ran.
    std::vector<std::string> ran;
    // The world's messages and restarts, then the host's calls.
    std::vector<std::string> requests;
    // Calls made while a key goes down, such as the HUD key lines, stand before calls made by
    // events, since those execute later in Run. A HUD key line appears once for a press and not
    // for its repeats or its release.
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument lookup and prints the case name with it. It has to stay in the
// namespace of KeyRun to be found.
void PrintTo(const KeyRun& run, std::ostream* out)
{
    *out << run.what;
}

// Runs one KeyRun per test on a new CommandsTest, so keys held or weapons chosen in one case do
// not reach another.
class CommandFamilies : public CommandsTest, public ::testing::WithParamInterface<KeyRun> { };

TEST_P(CommandFamilies, PostTheirWork)
{
    if (GetParam().setup)
        GetParam().setup(*this);
    // Drops what the setup made the host log. The world's requests are not emptied here, so a
    // setup that caused a message would see it in the comparison.
    host.log.Take();
    Press(GetParam().keys);
    EXPECT_EQ(Run(), GetParam().ran);
    // Requests are read after Run because the messages come both from key presses and from the
    // events they post.
    EXPECT_EQ(Requests(), GetParam().requests);
    EXPECT_EQ(host.log.Take(), GetParam().calls);
}

// The kind is one this class does not define, a troop whose trigger and weapon keys find no gun.
void Plain(CommandsTest& test)
{
    test.Player("Plain.kof");
}
// The default kind, with eight slots that are all carried and slot 3 holding the two-mode weapon.
void Armed(CommandsTest& test)
{
    test.Player();
}
// The armed player again, with the preference on that the time scale and location keys ask for.
void WizardOn(CommandsTest& test)
{
    test.Player();
    test.Wizard(true);
}

// The first case presses the up arrow three times before releasing it and expects one press event,
// one release event and one HUD key: repeats are swallowed. The second pairs each key with its
// movement code, for example scan code 75 with code 4 and 77 with code 3. Looking level is a
// single act, so its release posts nothing.
INSTANTIATE_TEST_SUITE_P(
    Movement, CommandFamilies,
    ::testing::Values(KeyRun{"PressAndReleaseWithRepeatsBetween",
                             Armed,
                             {ArrowUp, ArrowUp, ArrowUp, -ArrowUp},
                             {"move 1 1", "move 1 0"},
                             {},
                             {"hud key 72"}},
                      KeyRun{"EachMovementKeyItsCode",
                             Armed,
                             {ArrowDown, -ArrowDown, 75, -75, 77, -77, KeyA, -KeyA, KeyD, -KeyD, 56, -56, KeyZ, -KeyZ,
                              79, -79, 81, -81},
                             {"move 2 1", "move 2 0", "move 4 1", "move 4 0", "move 3 1", "move 3 0", "move 5 1",
                              "move 5 0", "move 6 1", "move 6 0", "move 7 1", "move 7 0", "move 8 1", "move 8 0",
                              "move 9 1", "move 9 0", "move 10 1", "move 10 0"},
                             {},
                             {"hud key 80", "hud key 75", "hud key 77", "hud key 30", "hud key 32", "hud key 56",
                              "hud key 44", "hud key 79", "hud key 81"}},
                      KeyRun{"LookLevelOnPressOnly", Armed, {KeyS, -KeyS}, {"move 12 1"}, {}, {"hud key 31"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A weapon key posts a weapon event, and only when that event finds a usable slot does a select
// event follow; a case listing "weapon" without "select" is a refusal. The last number is the slot
// asked for, or -1 for keys that name none. Scan codes of the digits lie one above the digit, so
// code 3 asks for slot 2. The search for the next weapon makes sixteen tries: from slot 1 it ends
// at 17, which finds the gun of Twenty17.kof but not the one in slot 18.
INSTANTIATE_TEST_SUITE_P(
    Weapons, CommandFamilies,
    ::testing::Values(
        KeyRun{"NoGun",
               Plain,
               {13, -13, 12, 27, 26, 43},
               {"weapon 5 -1", "weapon 6 -1", "weapon 7 -1", "weapon 8 -1", "weapon 9 -1"},
               {"message No gun. -1", "message No gun. -1", "message No gun. -1", "message No gun. -1",
                "message No gun. -1"},
               {"hud key 13", "hud key 12", "hud key 27", "hud key 26", "hud key 43"}},
        KeyRun{"TriggerWithoutAGun",
               Plain,
               {Ctrl, -Ctrl},
               {"weapon 1 -1", "weapon 2 -1"},
               {"message Bang! No gun. -1"},
               {"hud key 29"}},
        KeyRun{"TriggerOfTheDead",
               [](CommandsTest& test) { test.Player().info.condition = CharacterInfo::Dead; },
               {Ctrl, -Ctrl},
               {"weapon 1 -1", "weapon 2 -1"},
               {"restart"},
               {"hud key 29"}},
        KeyRun{"DefendWithoutAGunSaysNothing",
               Plain,
               {Space, -Space, RightMouse, -RightMouse},
               {"weapon 3 -1", "weapon 4 -1", "weapon 3 -1", "weapon 4 -1"},
               {},
               {"hud key 57", "hud key 95"}},
        KeyRun{"AWeaponOfAPlayerThatIsNoTroopIsNobodysBusiness",
               [](CommandsTest& test) {
                   // A walker is a player that is not a troop. The weapon events are still posted
                   // and run, but they cause no message and no selection.
                   test.fixture.world.TakeOverPlayer(test.fixture.AddWalker(1, {0, 0, 0}));
               },
               {Ctrl, 13},
               {"weapon 1 -1", "weapon 5 -1"},
               {},
               {"hud key 29", "hud key 13"}},
        KeyRun{"Weapon8With7Slots",
               [](CommandsTest& test) { test.Player("Seven.kof"); },
               {Digit8},
               {"weapon 10 8"},
               {},
               {"hud key 9"}},
        KeyRun{"Weapon8With8Slots", Armed, {Digit8}, {"weapon 10 8", "select 8"}, {}, {"hud key 9"}},
        KeyRun{"Weapon1WhileCurrentSelectsItAgain", Armed, {Digit1}, {"weapon 10 1", "select 1"}, {}, {"hud key 2"}},
        KeyRun{"ASlotNotCarried",
               [](CommandsTest& test) { test.Player().WeaponSlot(2)->hasWeapon = false; },
               {3},
               {"weapon 10 2"},
               {},
               {"hud key 3"}},
        KeyRun{"ASlotOutOfAmmunition",
               [](CommandsTest& test) { test.Player().AmmoRecords()[0].amount = 0.0f; },
               {3},
               {"weapon 10 2"},
               {},
               {"hud key 3"}},
        KeyRun{"NextWeaponFindsTheNextCarried",
               [](CommandsTest& test) { test.Player("Lonely.kof").WeaponSlot(3)->hasWeapon = true; },
               {Enter},
               {"weapon 11 -1", "select 3"},
               {},
               {"hud key 28"}},
        KeyRun{"NextWeaponWithNoOtherTakesTheCurrentAgain",
               [](CommandsTest& test) { test.Player("Lonely.kof"); },
               {Enter},
               {"weapon 11 -1", "select 1"},
               {},
               {"hud key 28"}},
        KeyRun{"NextWeaponWithNothingToFeed",
               [](CommandsTest& test) { test.Player("Lonely.kof").AmmoRecords()[0].amount = 0.0f; },
               {Enter},
               {"weapon 11 -1"},
               {},
               {"hud key 28"}},
        KeyRun{"NextWeaponTriesSixteenSlots",
               [](CommandsTest& test) { test.Player("Twenty17.kof"); },
               {Enter},
               {"weapon 11 -1", "select 17"},
               {},
               {"hud key 28"}},
        KeyRun{"NextWeaponGivesUpAfterSixteen",
               [](CommandsTest& test) { test.Player("Twenty18.kof"); },
               {Enter},
               {"weapon 11 -1"},
               {},
               {"hud key 28"}}),
    [](const auto& info) { return std::string(info.param.what); });

// These keys act on the game as a whole. Without the wizard preference its keys post nothing, yet
// the HUD is still told of them. The time scale moves by a tenth a press, 1 to 0.9, back to 1,
// then 1.1; the release between the two presses of PadPlus makes the second a new one. Keys with
// no binding leave just their HUD key line.
INSTANTIATE_TEST_SUITE_P(
    Play, CommandFamilies,
    ::testing::Values(KeyRun{"WithoutWizardModeTheDebugKeysDoNothing",
                             Armed,
                             {PadPlus, PadMinus, 15, F6},
                             {},
                             {},
                             {"hud key 78", "hud key 74", "hud key 15", "hud key 64"}},
                      KeyRun{"TimeScaleSteps",
                             WizardOn,
                             {PadMinus, -PadMinus, PadPlus, -PadPlus, PadPlus},
                             {"command 4", "command 3", "command 3"},
                             {"message TimeScale: 0.9 -1", "message TimeScale: 1 -1", "message TimeScale: 1.1 -1"},
                             {"hud key 74", "hud key 78", "hud key 78"}},
                      KeyRun{"ScreensAndViews",
                             Armed,
                             {F1, -F1, 60, -60, 67, -67, 87, -87, F12, -F12},
                             {"command 1", "command 2", "command 11", "command 9", "screenshot"},
                             {},
                             {"hud key 59", "hud key 60", "hud key 67", "hud key 87", "hud key 88", "briefing",
                              "next troop", "toggle stats"}},
                      KeyRun{"TheMenuWithoutAScreenDoesNothing", Armed, {Esc}, {"command 0"}, {}, {"hud key 1"}},
                      KeyRun{"TheMenuOpensItsScreen",
                             [](CommandsTest& test) { test.fixture.world.app.prefs.misc.gameMenuHud = "menu.hud"; },
                             {Esc},
                             {"command 0"},
                             {},
                             {"hud key 1", "open screen menu.hud"}},
                      // The mode changes at once, and a message line names it.
                      KeyRun{"TheMouseModeChangesAtOnce",
                             [](CommandsTest& test) {
                                 // The setup has to make the player itself, as each case has one
                                 // setup function.
                                 Armed(test);
                                 // The fake reports this number whatever the mode was before, so
                                 // the 2 in the message shows that the text is built from the
                                 // host's answer.
                                 test.host.pointerMode = 2;
                             },
                             {F8, -F8},
                             {},
                             {"message Mouse mode 2: menu pointer -1"},
                             {"next pointer mode", "hud key 66"}},
                      KeyRun{"PauseAndRestart",
                             Armed,
                             {KeyP, -KeyP, 68, -68},
                             {"command 12", "command 13"},
                             {"restart"},
                             {"hud key 25", "hud key 68", "toggle pause"}},
                      // C, V, F3 and F4 have no default binding; the editor's keys need WizardMode.
                      KeyRun{"DoNothingKeys",
                             Armed,
                             {46, 47, 61, 62, 14, 82, 83, 71, 10, 11},
                             {},
                             {},
                             {"hud key 46", "hud key 47", "hud key 61", "hud key 62", "hud key 14", "hud key 82",
                              "hud key 83", "hud key 71", "hud key 10", "hud key 11"}}),
    [](const auto& info) { return std::string(info.param.what); });

// The same key does two things: with another slot in hand it selects slot 3, and with slot 3 in
// hand it steps the weapon's mode.
TEST_F(CommandsTest, Weapon3SwitchesTheModeOfTheWeaponInHand)
{
    Troop& player = Player();
    Press({Digit3});
    EXPECT_THAT(Run(), ElementsAre("weapon 10 3", "select 3"));
    ASSERT_EQ(player.CurrentSlot(), 3);
    EXPECT_EQ(player.CurrentWeapon()->currentMode, 1);
    // Digit3 is still down from the first Press, since the held keys live in input and not in the
    // call. Without the release this press would be a repeat and post nothing.
    Press({-Digit3, Digit3});
    // There is no select this time: the weapon event itself moved the mode from 1 to 2 and left
    // the slot alone.
    EXPECT_THAT(Run(), ElementsAre("weapon 10 3"));
    EXPECT_EQ(player.CurrentSlot(), 3);
    EXPECT_EQ(player.CurrentWeapon()->currentMode, 2);
}

// Nothing is run here; the queues are looked at directly to see which one got the event and when
// it falls due.
TEST_F(CommandsTest, WeaponKeysWaitForGameTimeAndTakeTheTimeOfThePress)
{
    Player();
    fixture.world.gameTime = 500;
    Press({Ctrl});
    EXPECT_TRUE(fixture.world.app.realTime.Empty());
    // Pressed at 500, the event is not yet due at 500 but is at 501. The first call finds nothing
    // due and so leaves the event for the second.
    EXPECT_EQ(fixture.world.app.gameTime.PopDue(500), nullptr);
    EXPECT_NE(fixture.world.app.gameTime.PopDue(501), nullptr);
}

// Shields before one press of HurtMe and after it.
struct ShieldCase {
    float before;
    float after;
};

TEST_F(CommandsTest, HurtMeTakesTenShieldsOrRefillsThem)
{
    Troop& player = Player();
    // The command has no default key here, so the test gives it one.
    table.Bind(KeyM, "HurtMe");
    // The boundary is ten. With 5 left there are not ten to take and the shields go back to 100;
    // exactly 10 can be taken and gives 0; 50 gives 40.
    for (const ShieldCase c : {ShieldCase{5.0f, 100.0f}, ShieldCase{10.0f, 0.0f}, ShieldCase{50.0f, 40.0f}}) {
        player.info.shields = c.before;
        // The release lets the next round's press count as a new one.
        Press({KeyM, -KeyM});
        EXPECT_THAT(Run(), ElementsAre("command 8"));
        EXPECT_EQ(player.info.shields, c.after) << c.before;
    }
}

// The player starts standing, so the recorded stances begin with the one after it: prone, then
// kneeling, then standing again after the third press.
TEST_F(CommandsTest, ToggleStanceGoesStandProneKneel)
{
    Troop& player = Player();
    table.Bind(KeyK, "ToggleStance");
    std::vector<std::int32_t> stances;
    for (int i = 0; i < 3; ++i) {
        Press({KeyK, -KeyK});
        // The stance changes when the posted command runs, not when the key goes down, so each
        // round must run the queue before it reads the stance.
        Run();
        stances.push_back(player.info.stance);
    }
    EXPECT_THAT(stances, ElementsAre(CharacterInfo::Prone, CharacterInfo::Kneel, CharacterInfo::Stand));
}

TEST_F(CommandsTest, LocationShowsWhereThePlayerIs)
{
    // Turned a quarter clockwise: the heading reads 270 degrees, not -90.
    Player("Eight.kof", {1.5f, -2.0f, 0.0f}).mover.SetHeading(-Pi / 2);
    // F6 is one of the debug keys and posts nothing without this.
    Wizard(true);
    Press({F6});
    Run();
    // The position is written without trailing zeros, so -2.0 shows as -2, while the heading keeps
    // one decimal. The room's number is followed by its name.
    EXPECT_THAT(Requests(),
                ElementsAre("message Loc: (1.5,-2,0) ID: 1 " + fixture.RoomAt(1).name + " Heading: 270.0 -1"));
}

TEST_F(CommandsTest, RallyTroopPicksTheNearestLowInMorale)
{
    Troop& player = Player();
    table.Bind(KeyR, "RallyTroop");
    // With no other troop in the world the command runs but posts no rally.
    Press({KeyR});
    EXPECT_THAT(Run(), ElementsAre("command 10"));

    // Each of the four tests one rule. The far one has low morale but is 20 away; the near one, 8
    // away with 19.5, is the right choice; the brave one is closest in the room, yet 20 is no
    // longer low; the last has the lowest morale but stands in another room.
    Troop& far = fixture.AddTroop(WorldFixture::FlatRoom, {20, 0, 0});
    Troop& near = fixture.AddTroop(WorldFixture::FlatRoom, {8, 0, 0});
    Troop& brave = fixture.AddTroop(WorldFixture::FlatRoom, {2, 0, 0});
    Troop& elsewhere = fixture.AddTroop(WorldFixture::CornerRoom, {1, 0, 0});
    far.info.morale = 5.0f;
    near.info.morale = 19.5f;
    near.info.maxMorale = 60.0f;
    brave.info.morale = 20.0f;
    elsewhere.info.morale = 1.0f;
    // R is still held from the first press and must come up before it can act again.
    Press({-KeyR, KeyR});
    EXPECT_THAT(Run(), ElementsAre("command 10", FormatText("rally %d %d", player.objectId, near.objectId)));
    // Rallying raises the morale to the troop's own maximum, set to 60 above, and not by a fixed
    // amount. One status message goes out for it.
    EXPECT_EQ(near.info.morale, 60.0f);
    ASSERT_EQ(fixture.world.sent.size(), 1u);
    EXPECT_EQ(fixture.world.sent[0]->GetType(), StatusMessage::Type);
}

TEST_F(CommandsTest, CommandsSeeTheKeysHeldAndTheGameTime)
{
    fixture.world.gameTime = 1234;
    // P stays down on purpose: the second command must carry it among the held keys.
    Press({KeyP, 60});
    // P's own command first, then F2's, which sees P held.
    std::unique_ptr<Event> first = fixture.world.app.realTime.PopDue(Latest);
    const auto* pause = dynamic_cast<const CommandEvent*>(first.get());
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->GetCommand(), CommandEvent::Pause);
    // The events are popped and kept but not executed, as the test is about what they recorded at
    // the press. The owning pointers stay in scope because the casts below point into them.
    std::unique_ptr<Event> event = fixture.world.app.realTime.PopDue(Latest);
    const auto* command = dynamic_cast<const CommandEvent*>(event.get());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetCommand(), CommandEvent::Briefing);
    // What the command saw was taken when F2 went down: a press, scan code 60, the game time of
    // 1234, P held and A not.
    EXPECT_TRUE(command->Seen().pressed);
    EXPECT_EQ(command->Seen().value, 60);
    EXPECT_EQ(command->Seen().gameTime, 1234);
    EXPECT_TRUE(command->Seen().held[KeyP]);
    EXPECT_FALSE(command->Seen().held[KeyA]);
}

// Five codes are typed before the queues run once, and their joint effect is then checked on the
// one player.
TEST_F(CommandsTest, TypedCodes)
{
    Troop& player = Player();
    // Health, shields and the missing gun start away from the values the codes give, so that a
    // code without effect would show.
    player.info.shields = 3.0f;
    player.info.SetHealth(50.0f, 0);
    player.WeaponSlot(2)->hasWeapon = false;
    player.AmmoRecords()[0].maximum = 25.0f;
    // Ammunition and flying are compared with what they were. The record's maximum, 25, is added
    // to the amount and does not merely fill it up, and the flying preference is flipped whichever
    // way it stood.
    const float ammo = player.AmmoRecords()[0].amount;
    const bool fly = fixture.world.app.prefs.physics.alwaysFly;

    TypeCode({KeyD, KeyR, KeyO, KeyB, KeyE});
    TypeCode({16, KeyU, KeyA, KeyS, KeyL, KeyE});
    TypeCode({KeyT, KeyO, KeyV, KeyK});
    TypeCode({KeyF, KeyL, KeyY, KeyN});
    TypeCode({KeyZ, KeyI, KeyM, KeyP, KeyO, KeyL});
    Run();
    EXPECT_EQ(player.info.Health(), 200.0f);
    EXPECT_EQ(player.info.shields, 100.0f);
    EXPECT_TRUE(player.WeaponSlot(2)->hasWeapon);
    EXPECT_EQ(player.AmmoRecords()[0].amount, ammo + 25.0f);
    EXPECT_NE(fixture.world.app.prefs.physics.alwaysFly, fly);
    EXPECT_TRUE(host.log.Has("toggle stats"));
}

// ---- navigation-net editing: EditNode with the keys held, and the typed save ----

class NavEditTest : public CommandsTest {
protected:
    NavEditTest()
    {
        // Net files are named under this folder, so the typed save writes into the temporary
        // directory.
        fixture.world.app.installDir = dir.Path().string();
        Room& room = fixture.RoomAt(WorldFixture::FlatRoom);
        // The fixture's rooms are made for motion, without the floor regions a net is built on.
        room.GetTemplate().BuildFloorRegions(fixture.world.app.prefs.floorCos);
        // The net gets the very mutex the host hands out through NavLock, so both sides lock the
        // same object.
        room.GetNavNet().SetMutex(&host.navMutex);
        // Needs the floor regions made above. The tests then start from a built net and take their
        // node counts from it instead of from fixed numbers.
        room.GetNavNet().Build(room, fixture.world.app);
    }

    NavNet& Net() { return fixture.RoomAt(WorldFixture::FlatRoom).GetNavNet(); }
    std::size_t Markers() const
    {
        // A room may have no marker list at all, which counts as no markers.
        const DrawableList* markers = fixture.level->GetRoom(WorldFixture::FlatRoom)->MarkerList();
        return markers ? markers->Size() : 0;
    }
    std::size_t Links() const
    {
        std::size_t count = 0;
        // A link hangs on the chains of both nodes it joins and so is met twice. Counting it only
        // at its a end gives one for each link: for two nodes with a link between them, one visit
        // adds 1 and the other 0.
        for (const auto& node : fixture.level->GetRoom(WorldFixture::FlatRoom)->GetNavNet().nodes) {
            for (const NavLink* link = node->links; link; link = link->NextFor(*node))
                count += link->a == node.get() ? 1 : 0;
        }
        return count;
    }
    // EditNode pressed with those keys held, from the player standing at the point.
    void EditAt(const Vertex3& at, std::vector<std::int32_t> held)
    {
        // The edit takes place where the player stands, so the player is moved before the keys go
        // down.
        player->mover.SetTranslation(at);
        // The held keys go down before N, because the command records the keys that are down at
        // that moment, and come up after it. They keep their own commands as well: P, for one,
        // also posts its pause.
        std::vector<std::int32_t> keys = held;
        keys.push_back(KeyN);
        keys.push_back(-KeyN);
        for (const std::int32_t key : held)
            keys.push_back(-key);
        Press(keys);
        Run();
    }

    // Initialised after the base class has added the kinds and before this class's constructor
    // body, so the player is already in the room when the net is built.
    Troop* player = &Player("Eight.kof", {3.3f, 2.7f, 0.0f});
};

TEST_F(NavEditTest, PlaceAddsANodeWithItsMarkersUnlessOneIsWithinAnEighth)
{
    const std::size_t before = Net().nodes.size();
    // Guards the rest of the test: the built net must have nodes close enough for a new one to be
    // linked to.
    ASSERT_GT(before, 4u);
    EditAt({3.3f, 2.7f, 0.0f}, {KeyP});
    ASSERT_EQ(Net().nodes.size(), before + 1);
    // A placed node goes to the end of the list. The reference is to the node itself, held by
    // pointer, so it does not depend on where the list stores that pointer.
    const NavNode& placed = *Net().nodes.back();
    EXPECT_NEAR(placed.position.x, 3.3f, 1e-5f);
    // Walks the new node's own chain; NextFor needs the node because a link has a next link for
    // each of its two ends.
    std::size_t links = 0;
    for (const NavLink* link = placed.links; link; link = link->NextFor(placed))
        ++links;
    EXPECT_GT(links, 0u);
    // Its point and a line to each linked node.
    EXPECT_EQ(Markers(), 1 + links);

    // 0.1 away the new node stands for the spot; 0.2 away is another spot.
    for (const auto& [dx, added] : {std::pair{0.1f, 0u}, std::pair{0.2f, 1u}}) {
        // Counted anew in each round. The first round adds nothing, so the second is still
        // measured from the node at x = 3.3: 0.1 is below an eighth, 0.2 above.
        const std::size_t nodes = Net().nodes.size();
        EditAt({3.3f + dx, 2.7f, 0.0f}, {KeyP});
        EXPECT_EQ(Net().nodes.size(), nodes + added) << dx;
    }
}

TEST_F(NavEditTest, DeleteTakesTheNearestNodeUnlessAnAiLibraryHoldsTheNodes)
{
    const std::size_t before = Net().nodes.size();
    const NavNode* nearest = Net().FindNearest({3.3f, 2.7f, 0.0f});
    ASSERT_NE(nearest, nullptr);
    // Copied out now, because the node behind the pointer is gone after the deletion.
    const Vertex3 where = nearest->position;

    // While an AI library is bound the command runs but must neither remove the node nor leave a
    // mark.
    host.aiBound = true;
    EditAt({3.3f, 2.7f, 0.0f}, {KeyD});
    EXPECT_EQ(Net().nodes.size(), before);
    EXPECT_EQ(Markers(), 0u);

    host.aiBound = false;
    EditAt({3.3f, 2.7f, 0.0f}, {KeyD});
    EXPECT_EQ(Net().nodes.size(), before - 1);
    // The nearest node is now a different one, which shows that the right node went and not just
    // some node.
    EXPECT_NE(Net().FindNearest({3.3f, 2.7f, 0.0f})->position, where);
    // The deleted node's mark, bigger than a node's.
    ASSERT_EQ(Markers(), 1u);
    // The mark is recognised by its box: the same place and size as a point marker made here with
    // 2.5.
    const BBox box = fixture.RoomAt(WorldFixture::FlatRoom).MarkerList()->Member(0).GetBBox();
    const BBox expected = MakePointMarker(where, 2.5f, {0, 0, 0})->GetBBox();
    EXPECT_EQ(box.min, expected.min);
    EXPECT_EQ(box.max, expected.max);
}

TEST_F(NavEditTest, RelinkRedrawsTheNetAndTheToggleShowsAndHidesIt)
{
    // A reference to the live preference, so it follows each edit below without being read again.
    bool& shown = fixture.world.app.prefs.graphics.showNodes;
    EditAt({3.3f, 2.7f, 0.0f}, {KeyR});
    // One marker for each node and one for each link. R redraws the net but leaves the preference
    // off.
    EXPECT_EQ(Markers(), Net().nodes.size() + Links());
    EXPECT_FALSE(shown);

    // T flips the preference and draws when it turns on. The number of markers matches the
    // redraw's, so the earlier ones were replaced and not added to.
    EditAt({3.3f, 2.7f, 0.0f}, {KeyT});
    EXPECT_TRUE(shown);
    EXPECT_EQ(Markers(), Net().nodes.size() + Links());
    EditAt({3.3f, 2.7f, 0.0f}, {KeyT});
    EXPECT_FALSE(shown);

    // Without a player nothing is edited.
    fixture.world.playerObject = nullptr;
    // The troop still exists and EditAt still moves it; what is missing is the world's link to it
    // as the player.
    const std::size_t before = Net().nodes.size();
    EditAt({9.0f, 9.0f, 0.0f}, {KeyP});
    EXPECT_EQ(Net().nodes.size(), before);
}

TEST_F(NavEditTest, TheTypedSaveWritesTheFileTheNextLoadReads)
{
    // Worked out with the same function a load would use, for the room's template and the folder
    // set in the constructor.
    const std::string file =
        NavNet::FileNameFor(fixture.RoomAt(WorldFixture::FlatRoom).GetTemplate(), fixture.world.app.installDir);
    TypeCode({34, KeyR, KeyI, KeyS, KeyT, KeyV, KeyA, KeyL});
    Run();
    // The file as the system names it: its own separator, not the data name's.
    EXPECT_THAT(Requests(),
                ElementsAre("message Wrote: " + fixture.world.app.installDir + "/" + Path::GetFileName(file) + " -1"));
    // A net of its own, so the nodes counted can only have come from the file.
    NavNet read;
    EXPECT_TRUE(read.Load(file));
    EXPECT_EQ(read.nodes.size(), Net().nodes.size());

    // A folder that is not there: the error in its place, and play goes on.
    fixture.world.app.installDir = (dir.Path() / "missing").string();
    TypeCode({34, KeyR, KeyI, KeyS, KeyT, KeyV, KeyA, KeyL});
    Run();
    const std::vector<std::string> shown = Requests();
    ASSERT_EQ(shown.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the path after it open.
    EXPECT_EQ(shown[0].rfind("message Can't open file for output: ", 0), 0u) << shown[0];
}

TEST_F(CommandsTest, TheTypedCloseEndsTheGame)
{
    // There is no Run: the last letter calls the host straight from the key press, without an
    // event.
    TypeCode({KeyV, KeyE, KeyL, KeyD});
    EXPECT_TRUE(host.log.Has("close"));
}

// ---- the tables ----

TEST_F(CommandsTest, WithoutAKeyFileTheDefaultsAreWrittenAtTheEnd)
{
    // The inner block ends the table's life before the file is read, since it is the table's end
    // that writes it.
    const std::string file = (dir.Path() / "fresh.dat").string();
    {
        KeyInput fresh;
        GameCommands commands(host, fresh, file);
        // Default keys that came from no file count as a change, which is why they are saved.
        EXPECT_TRUE(commands.Changed());
    }
    // Rising codes, each code's commands in binding order: GameMenu=1, Weapon1=2 ... Defend=95.
    EXPECT_TRUE(MatchesGolden(std::string(KIV_FIXTURES) + "/GameKeys.dat", ReadWholeFile(file)));
}

TEST_F(CommandsTest, AKeyFileIsReadAndLeftAloneWhenNothingChanged)
{
    // Key 17 is bound to Forward, and the second line names no command. The plain line feeds are
    // there to show whether the file was written again.
    const std::string file = dir.Write("mine.dat", "Forward=17\nNope=3\n");
    {
        KeyInput mine;
        GameCommands commands(host, mine, file);
        EXPECT_FALSE(commands.Changed());
        // Keys come back as one character per scan code, so 17 is \x11. Backward has none: once a
        // key file exists, commands it leaves out do not get their defaults.
        EXPECT_EQ(commands.GetKeys("Forward"), "\x11");
        EXPECT_EQ(commands.GetKeys("Backward"), "");
    }
    EXPECT_EQ(ReadWholeFile(file), "Forward=17\nNope=3\n");
    {
        KeyInput mine;
        GameCommands commands(host, mine, file);
        // One binding is enough to have the file rewritten when the table ends.
        commands.Bind(KeyB, "Backward");
    }
    // The rewritten file holds the known commands only, in rising key order with carriage returns,
    // and the unknown line is gone.
    EXPECT_EQ(ReadWholeFile(file), "Forward=17\r\nBackward=48\r\n");
}

// The demo's Keys pages name each row's command by the key table's name: a row naming no command
// would show no keys and bind nothing. Every row has a default key, push-to-talk included.
TEST_F(CommandsTest, EveryRowOfTheDemoKeysPagesNamesAPlayCommandWithDefaultKeys)
{
    KeyInput mine;
    GameCommands commands(host, mine, (dir.Path() / "none.dat").string());
    std::vector<std::string> rows;
    for (const char* page : {"Keys.hud", "Keys2.hud", "Keys3.hud", "Keys4.hud"}) {
        const std::string screen = ReadWholeFile(std::string(KIV_DATA) + "/hud/" + page);
        // Takes the word after each KeyRow.hud reference, up to the next space, as the command's
        // name. Searching on from at + 1 keeps the loop moving forward.
        for (std::size_t at = screen.find("=KeyRow.hud "); at != std::string::npos;
             at = screen.find("=KeyRow.hud ", at + 1)) {
            const std::size_t name = at + std::string("=KeyRow.hud ").size();
            rows.push_back(screen.substr(name, screen.find(' ', name) - name));
        }
    }
    // The list is exact and in page order, so a row added, dropped or moved on a page has to be
    // changed here too.
    EXPECT_EQ(rows, (std::vector<std::string>{"Forward",     "Backward",      "TurnLeft",    "TurnRight",  "StrafeLeft",
                                              "StrafeRight", "Run",           "Jump",        "LookUp",     "LookDown",
                                              "LookLevel",   "Trigger",       "Defend",      "Reload",     "NextWeapon",
                                              "NextMode",    "PrevMode",      "LiftWeapon",  "DropWeapon", "Weapon1",
                                              "Weapon2",     "Weapon3",       "Weapon4",     "Weapon5",    "Weapon6",
                                              "Weapon7",     "Weapon8",       "PushToTalk",  "Help",       "Briefing",
                                              "NextView",    "NextMouseMode", "ToggleStats", "ScreenShot"}));
    // An empty answer would mean a row without a default key.
    for (const std::string& row : rows)
        EXPECT_NE(commands.GetKeys(row), "") << row;
}

// Binds the listed names to one code and compares the saved table as a whole. A name the table did
// not know would lack its line, and a command with a default key that is missing from the list
// would add one.
TEST_F(CommandsTest, EveryCommandHasAHandlerOfItsOwn)
{
    KeyInput mine;
    GameCommands commands(host, mine, (dir.Path() / "all.dat").string());
    std::string text;
    for (const char* name : {"GameMenu",
                             "Backward",
                             "Briefing",
                             "CrossHairs",
                             "Defend",
                             "Display2D",
                             "DropWeapon",
                             "EditNode",
                             "EndRecord",
                             "Forward",
                             "Help",
                             "HurtMe",
                             "Jump",
                             "LiftWeapon",
                             "Location",
                             "LookDown",
                             "LookLevel",
                             "LookUp",
                             "NextMode",
                             "NextMouseMode",
                             "NextVideoMode",
                             "NextView",
                             "NextWeapon",
                             "Pause",
                             "Pray",
                             "PrevMode",
                             "PushToTalk",
                             "RallyTroop",
                             "Reload",
                             "Restart",
                             "Run",
                             "ScreenShot",
                             "StartRecord",
                             "StrafeLeft",
                             "StrafeRight",
                             "Trigger",
                             "TurnLeft",
                             "TurnRight",
                             "TimePlus",
                             "TimeMinus",
                             "ToggleStance",
                             "ToggleStats",
                             "Weapon1",
                             "Weapon2",
                             "Weapon3",
                             "Weapon4",
                             "Weapon5",
                             "Weapon6",
                             "Weapon7",
                             "Weapon8",
                             "ChangeNextRoom",
                             "ChangePrevRoom",
                             "ChangePrevPortal",
                             "ChangeNextPortal",
                             "CompletePortalChange",
                             "RefreshRoom",
                             "NextDoor",
                             "PrevDoor",
                             "FlipDoor",
                             "NextDoorBank",
                             "PrevDoorBank",
                             "DeleteDoor",
                             "NextCameraPos",
                             "DestroyWind",
                             "FWKey"}) {
        // Default keys are removed first; otherwise a command would be saved under those codes as
        // well as under 0.
        commands.Unbind(name);
        commands.Bind(0, name);
        // Commands on the same code are saved in the order they were bound, so the expected text
        // simply grows with the loop.
        text += std::string(name) + "=0\r\n";
    }
    const std::string file = (dir.Path() / "out.dat").string();
    ASSERT_TRUE(commands.Save(file));
    EXPECT_EQ(ReadWholeFile(file), text);
}

// T, a key of its own by default, so spoken commands need no hand-made binding.
TEST_F(CommandsTest, PushToTalkIsHeldOnTAndActsOnTheWindowAtOnce)
{
    EXPECT_EQ(table.GetKeys("PushToTalk"), std::string(1, static_cast<char>(KeyT)));
    // The second press is a repeat and must not start talking twice.
    Press({KeyT, KeyT, -KeyT});
    // The talk call comes before the HUD key line of the same press, and nothing was left in the
    // queues for Run: the host is called directly from the key.
    EXPECT_THAT(host.log.Take(), ElementsAre("talk", "hud key 20", "talk off"));
    EXPECT_THAT(Run(), IsEmpty());
}

// T talks only as itself: not as a letter of a code being typed, nor as a key of the node editor's
// chord (N held), and then its release says nothing either. Past the start of every code, letters
// act again.
TEST_F(CommandsTest, PushToTalkAnswersOnlyItsOwnKey)
{
    // Built from the enumerator, so the expected text follows it if its number changes.
    const std::string editNode = FormatText("command %d", static_cast<int>(CommandEvent::EditNode));
    // After F and W, a T may be the first letter of the code T O V K and stays silent. A second T
    // continues no code, so it talks again; so does a T after a code has been completed. With N
    // down T belongs to the editor, even if N comes up first.
    const struct {
        const char* what;
        std::vector<std::int32_t> keys;
        std::vector<std::string> talk;
        std::vector<std::string> ran;
    } cases[] = {
        {"alone", {KeyT, -KeyT}, {"talk", "talk off"}, {}},
        {"a code's first letter", {KeyF, -KeyF, KeyW, -KeyW, KeyT, -KeyT}, {}, {}},
        {"the code's last letter ran it",
         {KeyF,  -KeyF, KeyW,  -KeyW, KeyG,  -KeyG, KeyR,  -KeyR, KeyI,  -KeyI, KeyS,
          -KeyS, KeyT,  -KeyT, KeyV,  -KeyV, KeyA,  -KeyA, KeyL,  -KeyL, KeyT,  -KeyT},
         {"talk", "talk off"},
         {FormatText("command %d", static_cast<int>(CommandEvent::SaveNavNet))}},
        {"past every code", {KeyF, -KeyF, KeyW, -KeyW, KeyT, -KeyT, KeyT, -KeyT}, {"talk", "talk off"}, {}},
        {"N held", {KeyN, KeyT, -KeyT, -KeyN}, {}, {editNode, editNode}},
        {"N let go first", {KeyN, KeyT, -KeyN, -KeyT}, {}, {editNode, editNode}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New input for each row, so that keys held and letters typed in one row are forgotten in
        // the next. The first row's table writes its default keys to none.dat when it ends, and
        // later rows read them back.
        KeyInput fresh;
        GameCommands commands(host, fresh, (dir.Path() / "none.dat").string());
        host.log.Take();
        PressKeys(commands, c.keys);
        std::vector<std::string> talk;
        // Just the talk calls are compared; the HUD key lines in the same log are passed over.
        for (const std::string& call : host.log.Take()) {
            if (call.starts_with("talk"))
                talk.push_back(call);
        }
        EXPECT_EQ(talk, c.talk);
        // Run also empties the queues for the next row. This test has made no player, so the
        // EditNode commands have nothing to edit.
        EXPECT_EQ(Run(), c.ran);
    }
}

class HudCommandsTest : public CommandsTest {
public:
    // The HUD's table shares the host and the key state with the game's table. Keys reach it only
    // through PressHud or a direct KeyDown, as Press feeds the other one.
    HudCommands hud{host, input};

    void PressHud(const std::vector<std::int32_t>& keys) { PressKeys(hud, keys); }
};

TEST_F(HudCommandsTest, TheMenuKeys)
{
    Wizard(true);
    host.mainScreen = "options.hud";
    // Esc comes before F12, yet its parent event is expected last, after the screenshot. Scan code
    // 62 and W post no event and show up in the host's log alone.
    PressHud({ArrowDown, -ArrowDown, ArrowUp, 15, PadPlus, PadMinus, 62, F8, Esc, -Esc, F12, KeyW});
    EXPECT_THAT(Run(),
                ElementsAre("next select", "prev select", "command 5", "command 3", "command 4", "screenshot",
                            "parent options.hud"));
    EXPECT_THAT(host.log.Take(),
                ElementsAre("hud key 80", "hud key 72", "hud key 15", "hud key 78", "hud key 74", "hud key 62",
                            "next pointer mode", "hud key 66", "hud key 1", "hud key 88", "hud key 17",
                            "show screen options.hud", "back sound"));
    // The back key is scan code 1, and FWKey holds two codes, 17 and 33, one character each.
    EXPECT_EQ(hud.GetKeys("ParentHUD"), "\x01");
    EXPECT_EQ(hud.GetKeys("FWKey"), std::string("\x11\x21"));
}

TEST_F(HudCommandsTest, WithoutAScreenTheBackKeyResumes)
{
    // No main screen has been set, and the back key must still post its event and get as far as
    // ShowScreen.
    PressHud({Esc});
    EXPECT_THAT(Run(), ElementsAre("parent "));
    EXPECT_TRUE(host.log.Has("show screen "));
}

TEST_F(HudCommandsTest, ItsTypedCodeShowsTheStatistics)
{
    std::thread window([&] {
        // The eight letters differ from one another, so none can be taken for a repeat and they
        // need no releases between them.
        for (const std::int32_t key : {KeyF, KeyW, KeyZ, KeyI, KeyM, KeyP, KeyO, KeyL})
            hud.KeyDown(key);
    });
    window.join();
    Run();
    EXPECT_TRUE(host.log.Has("toggle stats"));
}

} // namespace
