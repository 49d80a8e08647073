/*
 * Maps command names to small handler functions and keys to command names, then fills the game's
 * and the HUD's key tables from those lists. A key press reaches a handler as a KeyPress, whose
 * table leads to the host and so to the queues, the clock and the world. Most handlers only build
 * an event and post it: PostNow puts it on the real-time queue, while PostWeapon and RefreshRoom
 * use the game-time queue, which stands still in a pause. In both constructors the commands are
 * added before the keys are bound, since a binding refers to its command by name.
 */
#include "app/GameCommands.h"

#include "app/CommandEvent.h"
#include "app/CommandHost.h"
#include "app/ParentScreenEvent.h"
#include "app/RefreshRoomEvent.h"
#include "app/ScreenshotEvent.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/IniFile.h"
#include "core/Preferences.h"
#include "hud/NextSelectEvent.h"
#include "objects/MoveCommandEvent.h"
#include "objects/WeaponEvent.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace {

using Command = CommandEvent::Command;
using Weapon = WeaponCommandEvent::Operation;

// Handlers are plain functions without state of their own, so the host is found through the table
// that received the key.
CommandHost& HostOf(const KeyPress& press)
{
    return press.table.Host();
}

// The stamp comes from the table that got the key, made from the system time at this call. The
// queue takes over the event.
void PostNow(const KeyPress& press, std::unique_ptr<Event> event)
{
    AppContext& app = HostOf(press).App();
    app.RealTimeQueue().Post(press.table.RealTimeStamp(app.SystemTime()), std::move(event));
}

// The command runs later on another thread, when the keys and the clock may have moved on, so what
// it needs to know of the press is copied here. EditNode, for one, chooses its step by the keys
// held with it.
void Defer(const KeyPress& press, Command command)
{
    CommandSeen seen;
    seen.value = press.value;
    seen.pressed = press.pressed;
    seen.held = press.table.HeldKeys();
    seen.gameTime = HostOf(press).GameTime();
    PostNow(press, std::make_unique<CommandEvent>(HostOf(press), command, seen));
}

// Reads the preferences as they were at start, which any thread may do. PlayPrefs belongs to the
// game thread and must not be used from a handler.
bool WizardMode(const KeyPress& press)
{
    return HostOf(press).App().Prefs().edit.wizardMode;
}

// The command is a template argument because a table row holds a bare function pointer: each
// command gets an instance with the common handler signature, and nothing has to be captured.
template <Command C> void PressOnly(const KeyPress& press)
{
    if (press.pressed)
        Defer(press, C);
}

// The mode is tested at the press, before anything is posted, so without it no event reaches the
// queue.
template <Command C> void NeedsWizard(const KeyPress& press)
{
    if (press.pressed && WizardMode(press))
        Defer(press, C);
}

// Carries the pressed state along, so one function serves both edges of a key.
void PostMove(const KeyPress& press, std::int32_t code)
{
    PostNow(press, std::make_unique<MoveCommandEvent>(HostOf(press).CommandWorld(), code, press.pressed));
}

// Posts on press and on release. Without the release event the game thread would not learn that
// the key went up, and a held movement could not end.
template <std::int32_t Code> void Move(const KeyPress& press)
{
    PostMove(press, Code);
}

// Unlike the held movements this is a single act, so code 12 is posted for the press and has no
// release to match.
void LookLevel(const KeyPress& press)
{
    if (press.pressed)
        PostMove(press, 12);
}

// For the player, at the game time of the press: it waits while play is paused.
void PostWeapon(const KeyPress& press, Weapon operation, std::int32_t value)
{
    CommandHost& host = HostOf(press);
    host.App().GameTimeQueue().Post(press.table.GameTimeStamp(host.GameTime()),
                                    std::make_unique<WeaponCommandEvent>(host.CommandWorld(), WorldEvent::PlayerId,
                                                                         operation, value,
                                                                         WeaponCommandEvent::From::Keys));
}

// Value matters for SelectSlot, where Weapon3 passes 3; the other rows leave it at -1.
template <Weapon Operation, std::int32_t Value = -1> void WeaponKey(const KeyPress& press)
{
    if (press.pressed)
        PostWeapon(press, Operation, Value);
}

// Both edges are posted, to the same queue, so a release follows its press in order even when both
// wait out a pause.
void Trigger(const KeyPress& press)
{
    PostWeapon(press, press.pressed ? Weapon::PullTrigger : Weapon::ReleaseTrigger, -1);
}

// Blocking lasts as long as the key is held, so the release must post StopBlock just as the press
// posts StartBlock.
void Defend(const KeyPress& press)
{
    PostWeapon(press, press.pressed ? Weapon::StartBlock : Weapon::StopBlock, -1);
}

void NextMouseMode(const KeyPress& press)
{
    if (!press.pressed)
        return;
    // The pointer belongs to the main thread, so its mode changes at once here instead of through
    // an event.
    CommandHost& host = HostOf(press);
    static constexpr std::array<const char*, 3> Modes{"buttons as keys", "menu pointer", "mouse look"};
    const std::int32_t mode = host.NextPointerMode();
    // Modes count from 1 and the names from 0: mode 2 shows "Mouse mode 2: menu pointer". Without
    // a pointer the mode is 0, which shows nothing and must not reach the array.
    if (mode >= 1 && mode <= 3)
        host.CommandWorld().ShowMessage("Mouse mode " + std::to_string(mode) + ": " +
                                            Modes[static_cast<std::size_t>(mode - 1)],
                                        ElementMessageColour, -1);
}

void ScreenShot(const KeyPress& press)
{
    if (press.pressed)
        PostNow(press, std::make_unique<ScreenshotEvent>(HostOf(press).Screenshots()));
}

// Passes both edges straight to the host on this thread, since listening lasts from press to
// release.
void PushToTalk(const KeyPress& press)
{
    HostOf(press).PushToTalk(press.pressed);
}

void NextSelect(const KeyPress& press)
{
    if (press.pressed)
        PostNow(press, std::make_unique<NextSelectEvent>());
}

void PrevSelect(const KeyPress& press)
{
    if (press.pressed)
        PostNow(press, std::make_unique<PrevSelectEvent>());
}

// The main screen's name may be asked for only on the main thread, so it is read at the press and
// travels inside the event.
void ParentHud(const KeyPress& press)
{
    if (press.pressed)
        PostNow(press, std::make_unique<ParentScreenEvent>(HostOf(press), HostOf(press).MainScreenName()));
}

// The level editor's room reload waits for game time, as the world it rebuilds does.
void RefreshRoom(const KeyPress& press)
{
    // Both tests come before the post, so a reload that waits in the queue through a pause was
    // allowed when the key went down.
    if (!press.pressed || !WizardMode(press))
        return;
    CommandHost& host = HostOf(press);
    host.App().GameTimeQueue().Post(press.table.GameTimeStamp(host.GameTime()),
                                    std::make_unique<RefreshRoomEvent>(host));
}

// Commands that do nothing, each a handler of its own so that a binding saves its own name. None
// has a default key: a key that does nothing would only puzzle the player.
enum Inert : std::int32_t {
    CrossHairs,
    EndRecord,
    NextVideoMode,
    Pray,
    // Serves the StartRecord command and the typed code QJ alike.
    StartRecord,
    // Stands behind a typed code only. It has no row among the commands, so no key can be bound to
    // it.
    Nurf,
};

template <Inert> void Nothing(const KeyPress&)
{
}

// A row of a command list or of the typed codes: the name is what a binding refers to, or the
// letters to type. The arrays have fixed sizes, so a new row needs its count raised. A count too
// high compiles but leaves rows with a null name and handler.
struct Named {
    const char* name;
    CommandHandler handler;
};

// In the order they are entered.
const std::array<Named, GameCommands::CommandCount> Commands{{
    {"GameMenu", &PressOnly<Command::GameMenu>},
    {"Backward", &Move<2>},
    {"Briefing", &PressOnly<Command::Briefing>},
    {"CrossHairs", &Nothing<CrossHairs>},
    {"Defend", &Defend},
    {"Display2D", &NeedsWizard<Command::Display2D>},
    {"DropWeapon", &WeaponKey<Weapon::Lower>},
    {"EditNode", &PressOnly<Command::EditNode>},
    {"EndRecord", &Nothing<EndRecord>},
    {"Forward", &Move<1>},
    {"Help", &PressOnly<Command::Help>},
    {"HurtMe", &PressOnly<Command::HurtMe>},
    {"Jump", &Move<8>},
    {"LiftWeapon", &WeaponKey<Weapon::Lift>},
    {"Location", &NeedsWizard<Command::Location>},
    {"LookDown", &Move<6>},
    {"LookLevel", &LookLevel},
    {"LookUp", &Move<5>},
    {"NextMode", &WeaponKey<Weapon::NextMode>},
    {"NextMouseMode", &NextMouseMode},
    {"NextVideoMode", &Nothing<NextVideoMode>},
    {"NextView", &PressOnly<Command::NextView>},
    {"NextWeapon", &WeaponKey<Weapon::NextWeapon>},
    {"Pause", &PressOnly<Command::Pause>},
    {"Pray", &Nothing<Pray>},
    {"PrevMode", &WeaponKey<Weapon::PriorMode>},
    {"PushToTalk", &PushToTalk},
    {"RallyTroop", &PressOnly<Command::RallyTroop>},
    {"Reload", &WeaponKey<Weapon::Reload>},
    {"Restart", &PressOnly<Command::Restart>},
    {"Run", &Move<7>},
    {"ScreenShot", &ScreenShot},
    {"StartRecord", &Nothing<StartRecord>},
    {"StrafeLeft", &Move<9>},
    {"StrafeRight", &Move<10>},
    {"Trigger", &Trigger},
    {"TurnLeft", &Move<4>},
    {"TurnRight", &Move<3>},
    {"TimePlus", &NeedsWizard<Command::TimePlus>},
    {"TimeMinus", &NeedsWizard<Command::TimeMinus>},
    {"ToggleStance", &PressOnly<Command::ToggleStance>},
    {"ToggleStats", &PressOnly<Command::ToggleStats>},
    {"Weapon1", &WeaponKey<Weapon::SelectSlot, 1>},
    {"Weapon2", &WeaponKey<Weapon::SelectSlot, 2>},
    {"Weapon3", &WeaponKey<Weapon::SelectSlot, 3>},
    {"Weapon4", &WeaponKey<Weapon::SelectSlot, 4>},
    {"Weapon5", &WeaponKey<Weapon::SelectSlot, 5>},
    {"Weapon6", &WeaponKey<Weapon::SelectSlot, 6>},
    {"Weapon7", &WeaponKey<Weapon::SelectSlot, 7>},
    {"Weapon8", &WeaponKey<Weapon::SelectSlot, 8>},
    {"ChangeNextRoom", &NeedsWizard<Command::ChangeNextRoom>},
    {"ChangePrevRoom", &NeedsWizard<Command::ChangePrevRoom>},
    {"ChangePrevPortal", &NeedsWizard<Command::ChangePrevPortal>},
    {"ChangeNextPortal", &NeedsWizard<Command::ChangeNextPortal>},
    {"CompletePortalChange", &NeedsWizard<Command::CompletePortalChange>},
    {"RefreshRoom", &RefreshRoom},
    {"NextDoor", &NeedsWizard<Command::NextDoor>},
    {"PrevDoor", &NeedsWizard<Command::PrevDoor>},
    {"FlipDoor", &NeedsWizard<Command::FlipDoor>},
    {"NextDoorBank", &NeedsWizard<Command::NextDoorBank>},
    {"PrevDoorBank", &NeedsWizard<Command::PrevDoorBank>},
    {"DeleteDoor", &NeedsWizard<Command::DeleteDoor>},
    {"NextCameraPos", &NeedsWizard<Command::NextCameraPos>},
}};

// None of these asks for WizardMode, unlike the editor commands above. ZIMPOL posts the same
// command as the ToggleStats key.
const std::array<Named, 11> TypedCodes{{
    {"PELMOK", &PressOnly<Command::WinLevel>},
    {"BRUNDEX", &PressOnly<Command::ClearWon>},
    {"KOTHAR", &PressOnly<Command::EndLevel>},
    {"FLYN", &PressOnly<Command::ToggleFly>},
    {"DROBE", &PressOnly<Command::Heal>},
    {"QUASLE", &PressOnly<Command::FullShields>},
    {"TOVK", &PressOnly<Command::ArmFully>},
    {"ZIMPOL", &PressOnly<Command::ToggleStats>},
    {"GRISTVAL", &PressOnly<Command::SaveNavNet>},
    {"NURF", &Nothing<Nurf>},
    {"QJ", &Nothing<StartRecord>},
}};

// A key may stand in several rows and a command under several keys: 28 has NextWeapon and then
// CompletePortalChange, while Trigger is on both 29 and 94. Reordering the rows therefore changes
// what runs first.
struct Binding {
    std::uint8_t code;
    // Must match the name of a command already added to the same table.
    const char* name;
};

// In binding order: a key with several commands runs them in this order.
const std::array<Binding, GameCommands::DefaultCount> Defaults{{
    {1, "GameMenu"},
    {57, "Defend"},
    {29, "Trigger"},
    {56, "Run"},
    {15, "Display2D"},
    {72, "Forward"},
    {80, "Backward"},
    {75, "TurnLeft"},
    {76, "Weapon2"},
    {77, "TurnRight"},
    {79, "StrafeLeft"},
    {81, "StrafeRight"},
    {78, "TimePlus"},
    {74, "TimeMinus"},
    {13, "LiftWeapon"},
    {12, "DropWeapon"},
    {27, "NextMode"},
    {26, "PrevMode"},
    {43, "Reload"},
    {28, "NextWeapon"},
    {2, "Weapon1"},
    {3, "Weapon2"},
    {4, "Weapon3"},
    {5, "Weapon4"},
    {6, "Weapon5"},
    {7, "Weapon6"},
    {8, "Weapon7"},
    {9, "Weapon8"},
    {30, "LookUp"},
    {32, "LookDown"},
    {49, "EditNode"},
    {25, "Pause"},
    {31, "LookLevel"},
    {44, "Jump"},
    {59, "Help"},
    {60, "Briefing"},
    {64, "Location"},
    {66, "NextMouseMode"},
    {67, "NextView"},
    {68, "Restart"},
    {87, "ToggleStats"},
    {88, "ScreenShot"},
    {94, "Trigger"},
    {95, "Defend"},
    {10, "ChangePrevRoom"},
    {11, "ChangeNextRoom"},
    {10, "ChangePrevPortal"},
    {11, "ChangeNextPortal"},
    {28, "CompletePortalChange"},
    {14, "RefreshRoom"},
    {82, "NextDoor"},
    {83, "PrevDoor"},
    {82, "FlipDoor"},
    {71, "NextDoorBank"},
    {79, "PrevDoorBank"},
    {83, "DeleteDoor"},
    {82, "NextCameraPos"},
    // Held while speaking, so spoken commands need no hand-made binding.
    {20, "PushToTalk"},
}};

// Five of these share their handlers with the game's table; the two select commands and ParentHUD
// exist only here.
const std::array<Named, 8> HudCommandList{{
    {"NextSelect", &NextSelect},
    {"PrevSelect", &PrevSelect},
    {"Display2D", &NeedsWizard<Command::Display2D>},
    {"TimePlus", &NeedsWizard<Command::TimePlus>},
    {"TimeMinus", &NeedsWizard<Command::TimeMinus>},
    {"ScreenShot", &ScreenShot},
    {"NextMouseMode", &NextMouseMode},
    {"ParentHUD", &ParentHud},
}};

// The same key can mean something else than in play: 80 is Backward there and NextSelect here, and
// the screenshot is on 62 instead of 88.
const std::array<Binding, 8> HudDefaults{{
    {80, "NextSelect"},
    {72, "PrevSelect"},
    {15, "Display2D"},
    {78, "TimePlus"},
    {74, "TimeMinus"},
    {62, "ScreenShot"},
    {66, "NextMouseMode"},
    {1, "ParentHUD"},
}};

} // namespace

GameCommands::GameCommands(CommandHost& host, KeyInput& input, std::string keyFile)
    : KeyBindings(host, input), keyFile_(std::move(keyFile))
{
    // Comes before Load and the defaults, as both bind keys to these names.
    for (const Named& command : Commands)
        AddCommand(command.name, command.handler);
    // The parameter has been moved from by now, so the member is used. The virtual call reaches
    // this class's own defaults because the base part is already built; made from the base
    // constructor it would run only the base version.
    if (!Load(keyFile_))
        InstallDefaultBindings();
    // Added whether the bindings came from the file or from the defaults, so a player's key file
    // has no influence on the codes.
    for (const Named& code : TypedCodes)
        AddTypedCode(code.name, code.handler);
    // Held with N, the node editor's keys edit the net rather than pause, talk or look down.
    SetChord("EditNode",
             {CommandEvent::PlaceKey, CommandEvent::DeleteKey, CommandEvent::RelinkKey, CommandEvent::ToggleKey});
}

GameCommands::~GameCommands()
{
    // Bindings that did not change leave the key file untouched. The base class is destroyed after
    // this body, so its bindings can still be written here.
    if (Changed())
        Save(keyFile_);
}

void GameCommands::InstallDefaultBindings()
{
    KeyBindings::InstallDefaultBindings();
    // Follows the base version, so what that installs stands ahead of the game's own keys in
    // binding order.
    for (const Binding& binding : Defaults)
        Bind(binding.code, binding.name);
}

HudCommands::HudCommands(CommandHost& host, KeyInput& input) : KeyBindings(host, input)
{
    // Its bindings are not read: the HUD's keys are fixed.
    const IniFile unread(IniName, true);
    for (const Named& command : HudCommandList)
        AddCommand(command.name, command.handler);
    // Naming the class makes this a direct call, not a virtual one. It has to follow the loop
    // above, which adds the names it binds.
    HudCommands::InstallDefaultBindings();
    // Typed codes belong to one table, so the statistics code is added here again to work on the
    // HUD screens; the other ten work only in play.
    AddTypedCode("ZIMPOL", &PressOnly<Command::ToggleStats>);
}

void HudCommands::InstallDefaultBindings()
{
    // The base installs its own bindings first, as for the game's table; the fixed HUD keys are
    // added after them.
    KeyBindings::InstallDefaultBindings();
    for (const Binding& binding : HudDefaults)
        Bind(binding.code, binding.name);
}
