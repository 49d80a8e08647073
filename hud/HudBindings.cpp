/*
 * Supplies the functions that HUD files call by name, and registers them. Clicks run actions that
 * drive the host or manager; drawing asks for views, numbers, colours and strings. A setting is
 * read from the preferences and written by one Apply function, which the slider and the typed text
 * share, so both obey the same limits. Test values and the level help live in the manager's
 * BindingState and outlast a single call. The manager, a character or the renderer may be absent,
 * and the readers then fall back to zero, an empty string, the given colour or no view.
 */
#include "hud/HudBindings.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/FloatToInteger.h"
#include "core/Path.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "hud/Button.h"
#include "hud/HudElement.h"
#include "hud/HudHost.h"
#include "hud/HudManager.h"
#include "hud/NextSelectEvent.h"
#include "hud/Text.h"
#include "render/Renderer.h"
#include "world/View.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Compared with the host's PlayerWeaponState in WeaponStateColour, so the two must keep the same
// numbering.
constexpr std::int32_t WeaponFiring = 4;
const Color4 Red{1.0f, 0.0f, 0.0f, 1.0f};
const Color4 Yellow{1.0f, 1.0f, 0.0f, 1.0f};

// ---- numbers ----

// The float plus 0.5, truncated; NaN is 0 and the rest stays within 32 bits.
std::int32_t Rounded(float value)
{
    // The sum is made in double, so adding the half loses nothing for ordinary figures: 12.7
    // becomes 13.2 and gives 13.
    return SaturatingInteger<std::int32_t>(static_cast<double>(value) + 0.5);
}

std::string IntegerText(float value)
{
    return std::to_string(Rounded(value));
}

std::string TenthsText(float value)
{
    // NaN would otherwise reach the screen as text.
    if (std::isnan(value))
        value = 0.0f;
    // Rounding before formatting sends halves away from zero: 1.25 becomes 12.5, then 13, then
    // "1.3", where the format alone could print "1.2".
    return FormatText("%.1f", static_cast<double>(std::round(static_cast<double>(value) * 10.0) / 10.0));
}

std::string YesNo(bool flag)
{
    return flag ? "Yes" : "No";
}

// A value in [low, high]; text that is no number, or NaN, is low.
float ClampedText(const std::string& text, float low, float high)
{
    // atof reads a leading number and ignores what follows, so "12abc" is 12. Text without a
    // number gives 0, which the clamp raises to low, as no range here starts below 0.
    const double value = std::atof(text.c_str());
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(value))
        return low;
    return static_cast<float>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

// The range of a setting. Sliders and text setters take it by reference: a float template
// parameter is newer than some compilers we build with (clang 14).
struct SettingRange {
    // Also the value at a slider's left edge. It may not exceed high, because std::clamp is
    // undefined for reversed limits.
    float low;
    float high;
};

// The Apply functions repeat these limits as literals. A range widened only here would let the
// slider or text offer values that Apply still cuts back.
constexpr SettingRange Percent{0.0f, 100.0f};
constexpr SettingRange GammaRange{0.5f, 2.0f};
constexpr SettingRange SoundCount{0.0f, 16.0f};
constexpr SettingRange MouseSpeedRange{0.2f, 2.0f};

// ---- where the functions reach ----

const Preferences& Prefs(HudHost& host)
{
    return host.App().Prefs();
}

// The pointer leads to the manager's own state, so writes through it last. It is null without a
// manager, and each caller has to test for that.
HudManager::BindingState* State(HudHost& host)
{
    HudManager* hud = ManagerOf(&host);
    return hud ? &hud->BindingValues() : nullptr;
}

// A slider's value from a click in the element's box: the box's left edge is low, its right edge
// high. A click outside it, or a box without width, keeps the current value.
float FromClick(const HudElement& element, Vertex2 point, float low, float high, float current)
{
    // Only a Button has the corners and hit test needed here; another element type keeps the
    // current value.
    const auto* button = dynamic_cast<const Button*>(&element);
    if (!button || !button->Contains(point))
        return current;
    // The corners may come in either order, so the left edge is the smaller x and the width is
    // taken without its sign.
    const float left = std::min(button->Corner1().x, button->Corner2().x);
    const float width = std::abs(button->Corner2().x - button->Corner1().x);
    // Written as a negated test so that a NaN width is turned away along with zero, before the
    // division.
    if (!(width > 0.0f))
        return current;
    // With a range of 0 to 100 and a box from x 0.2 to 0.6, a click at 0.3 gives 0 + 0.1 * 100 /
    // 0.4 = 25.
    return low + (point.x - left) * (high - low) / width;
}

// ---- settings: each value with its range, its preference and what applies it ----

void ApplyVolume(HudHost& host, float volume)
{
    // The percent is made whole first, so the stored preference and the level sent to the host
    // come from the same number.
    const std::int32_t percent = Rounded(std::clamp(volume, 0.0f, 100.0f));
    host.WritePreferenceInt("Sounds", "Volume", percent);
    // The factor stretches 0 to 100 onto 0 to 127: 40 percent is 50.8 and goes out as 51, and 100
    // goes out as 127.
    host.SetMasterVolume(Rounded(static_cast<float>(percent) * 1.27f));
}

void ApplyCdVolume(HudHost& host, float volume)
{
    const std::int32_t percent = Rounded(std::clamp(volume, 0.0f, 100.0f));
    host.WritePreferenceInt("Sounds", "CDVolume", percent);
    host.SetCdVolume(Rounded(static_cast<float>(percent) * 1.27f));
}

void ApplyGamma(HudHost& host, float gamma)
{
    // Gamma keeps its fraction, unlike the whole percents; only sGamma rounds it, for display.
    host.WritePreferenceDouble("Graphics", "Gamma", std::clamp(gamma, 0.5f, 2.0f));
}

void ApplyMaxSounds(HudHost& host, float count)
{
    // Zero is a valid count and is passed on like any other, both to the preference and to the
    // voice limit.
    const std::int32_t voices = Rounded(std::clamp(count, 0.0f, 16.0f));
    host.WritePreferenceInt("Sounds", "MaxSounds", voices);
    host.SetVoiceLimit(voices);
}

void ApplyMouseSpeed(HudHost& host, float speed)
{
    // Stored in tenths so that the setting matches what sMouseSpeed shows: 0.26 becomes 2.6, then
    // 3, then 0.3. Both limits are whole tenths, so rounding after the clamp can't leave the
    // range.
    const float tenths = std::round(std::clamp(speed, 0.2f, 2.0f) * 10.0f) / 10.0f;
    host.WritePreferenceDouble("Mouse", "MouseSpeed", tenths);
}

void ApplyTestValue(HudHost& host, float value)
{
    // Kept in the binding state and not in the preferences; without a manager the value is
    // dropped.
    if (HudManager::BindingState* state = State(host))
        state->testValue = std::clamp(value, 0.0f, 100.0f);
}

float TestValue(HudHost& host)
{
    const HudManager::BindingState* state = State(host);
    return state ? state->testValue : 0.0f;
}

// ---- actions ----

bool FlashBorder(HudHost&, Vertex2, HudElement& element, std::int32_t)
{
    // An element that is no button is left alone, yet the click still counts as used. The other
    // actions here likewise return true whether or not they could do anything.
    if (auto* button = dynamic_cast<Button*>(&element))
        button->Flash();
    return true;
}

// The direction is a template argument because a HudAction is a plain function pointer and can
// carry no data of its own.
template <bool Up> bool Scroll(HudHost& host, Vertex2, HudElement& element, std::int32_t)
{
    const auto* button = dynamic_cast<const Button*>(&element);
    HudManager* hud = ManagerOf(&host);
    if (hud && button) {
        if (Up)
            hud->ScrollUp(button->Id());
        else
            hud->ScrollDown(button->Id());
    }
    return true;
}

// Play starts from a loaded level's briefing, and resumes from a menu or briefing over the game;
// anywhere else it would start a second world tick or play without a level.
bool StartGame(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    // Read once, so that both branches judge the same state even if a host call changes it.
    const std::int32_t state = host.RunnerState();
    if (state == 3 && host.LevelLoadStatus() == 3)
        host.StartPlaying();
    else if (state == 5 || state == 7)
        host.ResumePlaying();
    return true;
}

bool Continue(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    // The resuming half of StartGame: it never starts a level, and in other states the click has
    // no effect.
    const std::int32_t state = host.RunnerState();
    if (state == 5 || state == 7)
        host.ResumePlaying();
    return true;
}

// The button's string is the argument of the actions that load a level or change the screen. Any
// other element gives an empty string, which they pass on as it is.
std::string StringOf(const HudElement& element)
{
    const auto* button = dynamic_cast<const Button*>(&element);
    return button ? button->String() : std::string();
}

bool ChooseLevel(HudHost& host, Vertex2, HudElement& element, std::int32_t)
{
    // The host is told to keep the troop before the load is asked for. NewGame makes the opposite
    // request at the same point, and that is their only difference.
    host.KeepPlayerTroop();
    host.LoadLevel(StringOf(element));
    return true;
}

bool NewGame(HudHost& host, Vertex2, HudElement& element, std::int32_t)
{
    host.ForgetKeptTroop();
    host.LoadLevel(StringOf(element));
    return true;
}

bool Restart(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    host.RestartLevel();
    return true;
}

bool ActivateElement(HudHost& host, Vertex2, HudElement& element, std::int32_t)
{
    // Activate is virtual and does nothing in the base, so a type without its own version ignores
    // this.
    element.Activate(&host);
    return true;
}

bool DeactivateElement(HudHost& host, Vertex2, HudElement& element, std::int32_t)
{
    element.Deactivate(&host);
    return true;
}

// Through the runner, so that an empty name on a menu over the game goes back to play rather than
// leaving no screen at all.
bool ChangeHud(HudHost& host, Vertex2, HudElement& element, std::int32_t)
{
    host.ShowScreen(StringOf(element));
    return true;
}

bool DefaultKeys(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    // The keys are installed before the manager updates, so the update already runs with the new
    // ones.
    host.InstallDefaultPlayKeys();
    if (HudManager* hud = ManagerOf(&host))
        hud->Update();
    return true;
}

// A slider: the value from the click, written back even when the click missed.
template <const SettingRange& Range, float (*Current)(HudHost&), void (*Apply)(HudHost&, float)>
bool Slider(HudHost& host, Vertex2 point, HudElement& element, std::int32_t)
{
    // On a miss the current value still passes through Apply, so it is clamped, rounded and stored
    // again: a volume preference of 120 would come back as 100.
    Apply(host, FromClick(element, point, Range.low, Range.high, Current(host)));
    return true;
}

// The section and key must name the same setting as the field the caller read for current. With a
// mismatch the field would not change, and every click would write the same value again.
bool ToggleFlag(HudHost& host, std::string_view section, std::string_view key, bool current)
{
    host.WritePreferenceBool(section, key, !current);
    return true;
}

bool ToggleMipMap(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    return ToggleFlag(host, "Graphics", "MipMap", Prefs(host).graphics.mipMap);
}

bool ToggleLinear(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    return ToggleFlag(host, "Graphics", "Linear", Prefs(host).graphics.linear);
}

bool ToggleLightMaps(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    return ToggleFlag(host, "Graphics", "Lightmaps", Prefs(host).graphics.lightmaps);
}

bool ToggleMouseInvert(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    return ToggleFlag(host, "Mouse", "MouseInvert", Prefs(host).mouse.mouseInvert);
}

bool QuitGame(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    host.PostClose();
    return true;
}

bool LoadGame(HudHost& host, Vertex2, HudElement&, std::int32_t number)
{
    // The number means the same slot here as in SavedField and SetSavedDescription, so the
    // elements that belong to one save need equal numbers.
    host.LoadSlot(number);
    return true;
}

template <class SelectEvent> bool PostSelect(HudHost& host, Vertex2, HudElement&, std::int32_t)
{
    AppContext& app = host.App();
    // The event is queued with the current system time and not handled inside the click. The queue
    // takes ownership of it.
    app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<SelectEvent>());
    return true;
}

// ---- current values ----

float Volume(HudHost& host)
{
    // This is the stored percent, not the 0 to 127 level that ApplyVolume sends to the host, so a
    // slider reads back the scale it writes.
    return static_cast<float>(Prefs(host).sounds.volume);
}
float CdVolume(HudHost& host)
{
    return static_cast<float>(Prefs(host).sounds.cdVolume);
}
float Gamma(HudHost& host)
{
    return static_cast<float>(Prefs(host).graphics.gamma);
}
float MaxSounds(HudHost& host)
{
    return static_cast<float>(Prefs(host).sounds.maxSounds);
}
float MouseSpeed(HudHost& host)
{
    return static_cast<float>(Prefs(host).mouse.mouseSpeed);
}

float FrameRate(HudHost& host)
{
    HudManager* hud = ManagerOf(&host);
    return hud ? hud->FrameRate() : 0.0f;
}

float TrisPerSec(HudHost& host)
{
    const Renderer* renderer = host.App().GetRenderer();
    // A float holds whole numbers exactly up to 16777216; a larger count may come out rounded.
    return renderer ? static_cast<float>(renderer->lastCount) : 0.0f;
}

float TrisPerFrame(HudHost& host)
{
    const Renderer* renderer = host.App().GetRenderer();
    return renderer ? renderer->callsPerFrame : 0.0f;
}

// ---- character figures ----

enum class Figure { Health, Shield, Morale };

// Number picks the character and Which the figure, so one body serves the value, text and colour
// bindings.
template <Figure Which> float FigureOf(HudHost& host, std::int32_t number)
{
    // No character reads as 0, which FigureText shows as "0" and StatusColour draws in red.
    const std::optional<HudCharacter> character = host.Character(number);
    if (!character)
        return 0.0f;
    switch (Which) {
    case Figure::Health:
        return character->health;
    case Figure::Shield:
        return character->shield;
    case Figure::Morale:
        return character->morale;
    }
    // Each Figure has returned by now; this only gives the compiler a value for the path past the
    // switch.
    return 0.0f;
}

template <Figure Which> Color4 StatusColour(HudHost& host, const Color4& colour, std::int32_t number)
{
    const float value = FigureOf<Which>(host, number);
    // The limits belong to the lower band: 40 is already yellow and 20 already red.
    if (value > 40.0f)
        return colour;
    return value > 20.0f ? Yellow : Red;
}

template <Figure Which> std::string FigureText(HudHost& host, std::int32_t number, const HudElement*)
{
    // Rounding can show "0" for a living character: health 0.4 prints as "0", while MoraleWord
    // tests the unrounded figure and does not say "dead".
    return IntegerText(FigureOf<Which>(host, number));
}

std::string MoraleWord(HudHost& host, std::int32_t number, const HudElement*)
{
    const std::optional<HudCharacter> character = host.Character(number);
    if (!character)
        return {};
    // Tested before morale, so a dead character with high morale is still "dead".
    if (character->health <= 0.0f)
        return "dead";
    const float morale = character->morale;
    // Here the limits belong to the upper band: 20 is "shaky", 40 is "ok" and 60 is "good".
    // StatusColour puts 20 and 40 in the lower one.
    if (morale < 20.0f)
        return "broken";
    if (morale < 40.0f)
        return "shaky";
    return morale >= 60.0f ? "good" : "ok";
}

// ---- message lines ----

template <std::int32_t Line> std::string MessageText(HudHost& host, std::int32_t, const HudElement*)
{
    HudManager* hud = ManagerOf(&host);
    return hud ? hud->GetMessage(Line) : std::string();
}

template <std::int32_t Line> Color4 MessageColour(HudHost& host, const Color4& colour, std::int32_t)
{
    const HudManager* hud = ManagerOf(&host);
    // A colour the manager holds for the line wins; otherwise the element's own is used.
    return hud ? hud->MessageColour(Line).value_or(colour) : colour;
}

std::string AllMessages(HudHost& host, std::int32_t, const HudElement*)
{
    HudManager* hud = ManagerOf(&host);
    if (!hud)
        return {};
    std::string text;
    for (std::int32_t line = 1; line <= HudManager::MessageLines; ++line) {
        // The break goes before every line but the first, so the text has no trailing one. An
        // empty message still takes up its row, which keeps the others in place.
        if (line > 1)
            text += '\n';
        text += hud->GetMessage(line);
    }
    return text;
}

// ---- strings ----

template <float (*Value)(HudHost&)> std::string IntegerOf(HudHost& host, std::int32_t, const HudElement*)
{
    return IntegerText(Value(host));
}

template <float (*Value)(HudHost&)> std::string TenthsOf(HudHost& host, std::int32_t, const HudElement*)
{
    return TenthsText(Value(host));
}

// The player's name is also the preferences' (typed on the main menu's settings, with no
// character yet), which names the player's troop at every start.
std::string TroopName(HudHost& host, std::int32_t number, const HudElement*)
{
    // Only a missing character leads to the preference; a character whose name is empty shows as
    // empty.
    const std::optional<HudCharacter> character = host.Character(number);
    if (character)
        return character->name;
    return number == 0 ? Prefs(host).misc.playerName : std::string();
}

std::string TestString(HudHost& host, std::int32_t, const HudElement*)
{
    const HudManager::BindingState* state = State(host);
    return state ? state->testString : std::string();
}

// The field is a template argument, so one body gives the level file, level name and description.
// A slot without info gives an empty string.
template <std::string HudSaveInfo::*Field> std::string SavedField(HudHost& host, std::int32_t number, const HudElement*)
{
    const std::optional<HudSaveInfo> info = host.SaveSlotInfo(number);
    return info ? (*info).*Field : std::string();
}

// The Number-th key (from 1) of the command the element's "KeyFunc" names.
std::string KeyAssignment(HudHost& host, std::int32_t number, const HudElement* element)
{
    const auto* text = dynamic_cast<const Text*>(element);
    // A null element also fails the cast. Numbers below 1 must stop here, because 0 would turn
    // into a huge index once 1 is taken off and the result made unsigned.
    if (!text || number <= 0)
        return {};
    // Each character of the string is one key code. For two keys, number 1 picks index 0, number 2
    // picks index 1, and number 3 gives an empty string.
    const std::string keys = host.CommandKeys(text->KeyFunction());
    if (static_cast<std::size_t>(number) > keys.size())
        return {};
    // The cast to an unsigned byte keeps codes above 127 from turning negative where char is
    // signed.
    return host.KeyName(static_cast<std::uint8_t>(keys[static_cast<std::size_t>(number - 1)]));
}

std::string LevelHelp(HudHost& host, std::int32_t, const HudElement*)
{
    HudManager::BindingState* state = State(host);
    if (!state)
        return {};
    const std::string level = host.CurrentLevelFile();
    if (level.empty()) {
        // Forgetting the level as well as its text makes the help file be read afresh when the
        // same level is loaded again.
        state->helpLevel.clear();
        state->helpText.clear();
        return {};
    }
    // The file is read only when the level changes, not at each call. A file that can't be read is
    // remembered as empty text and not tried again while the level stays the same.
    if (level != state->helpLevel) {
        state->helpLevel = level;
        state->helpText = Text::ReadFile(Path::ReplaceExtension(level, "txt")).value_or(std::string());
    }
    return state->helpText;
}

std::string AmmoText(HudHost& host, std::int32_t, const HudElement*)
{
    // Without an ammo figure this shows "0", not an empty string.
    return IntegerText(host.PlayerAmmo().value_or(0.0f));
}

std::string CountDown(HudHost& host, std::int32_t, const HudElement*)
{
    const std::optional<std::int32_t> seconds = host.CountDownSeconds();
    if (!seconds)
        return {};
    // A negative time is held at 0, since division and remainder would both carry the sign. 95
    // seconds gives "1:35"; no countdown at all gives an empty string.
    const std::int32_t t = std::max(*seconds, 0);
    return FormatText("%d:%d", t / 60, t % 60);
}

// ---- colours ----

Color4 WeaponStateColour(HudHost& host, const Color4& colour, std::int32_t)
{
    return host.PlayerWeaponState() == WeaponFiring ? Red : colour;
}

// ---- views ----

View* PlayerView(HudHost& host, Room*, std::int32_t)
{
    HudManager* hud = ManagerOf(&host);
    return hud ? hud->ViewFromPlayer() : nullptr;
}

View* PlayerRearView(HudHost& host, Room* room, std::int32_t number)
{
    View* view = PlayerView(host, room, number);
    if (view) {
        // A turn on the right leaves the translation, so the eye stays where it was.
        Matrix34 turn;
        // The turn is applied in place to the view the manager returned. Turning the same matrix
        // twice without setting it anew would make it face forward again.
        turn.SetRotationY(Pi);
        view->matrix = view->matrix.Multiply(turn);
    }
    return view;
}

View* SomebodyElse(HudHost& host, Room*, std::int32_t)
{
    HudManager* hud = ManagerOf(&host);
    const std::optional<CharacterEye> troop = host.FollowedTroopEye();
    // The eye is a local copy, so the pointer is good only for the length of this call.
    return hud && troop ? hud->ViewFromCharacter(&*troop, nullptr, 0) : nullptr;
}

// A registered name that yields no view, unlike an unknown name, for which the lookup finds no
// function at all.
View* NoView(HudHost&, Room*, std::int32_t)
{
    return nullptr;
}

// ---- text setters ----

template <void (*Apply)(HudHost&, float), const SettingRange& Range>
void SetNumber(HudHost& host, const std::string& text, std::int32_t)
{
    // Typed text ends in the same Apply as the slider: "150" for the volume is cut to 100, stored,
    // and sent out as 127.
    Apply(host, ClampedText(text, Range.low, Range.high));
}

// A blank name changes nothing: a troop always has one.
void SetTroopName(HudHost& host, const std::string& text, std::int32_t number)
{
    if (text.empty())
        return;
    // The host gets the name for any number, but only number 0 also goes to the preferences, where
    // TroopName finds it when no character exists.
    host.SetCharacterName(number, text);
    if (number == 0)
        host.WritePreferenceText("Misc", "PlayerName", text);
}

void SetTestString(HudHost& host, const std::string& text, std::int32_t)
{
    if (HudManager::BindingState* state = State(host))
        state->testString = text;
}

void SetSavedDescription(HudHost& host, const std::string& text, std::int32_t number)
{
    // In any other state the text is discarded and nothing is saved.
    if (host.RunnerState() != 5)
        return;
    host.SaveSlot(number, text);
    // The empty name leaves the menu for the game, as in ChangeHud, once the save has been
    // requested.
    host.ShowScreen("");
}

HudBindings::Maps GameMaps()
{
    HudBindings::Maps maps;
    auto& b = maps.actions;
    // A chained assignment registers one function under two names. A name repeated within a map
    // would silently replace the earlier entry, so names must be unique per map.
    b["FlashBorder"] = b["bFlashBorder"] = &FlashBorder;
    b["ScrollUp"] = b["bScrollUp"] = &Scroll<true>;
    b["ScrollDown"] = b["bScrollDown"] = &Scroll<false>;
    // bQuitMenu shares StartGame, which resumes play when a menu or briefing is open over the
    // game.
    b["bQuitMenu"] = b["bStartGame"] = &StartGame;
    b["bContinue"] = &Continue;
    b["bChooseLevel"] = &ChooseLevel;
    b["bNewGame"] = &NewGame;
    b["bRestart"] = &Restart;
    b["bActivate"] = &ActivateElement;
    b["bDeactivate"] = &DeactivateElement;
    b["bChangeHUD"] = &ChangeHud;
    b["bDefaultKeys"] = &DefaultKeys;
    // Range, reader and writer must belong to the same setting; the compiler can't tell one float
    // setting from another.
    b["bTestNumeric"] = &Slider<Percent, &TestValue, &ApplyTestValue>;
    b["bVolume"] = &Slider<Percent, &Volume, &ApplyVolume>;
    b["bCDVolume"] = &Slider<Percent, &CdVolume, &ApplyCdVolume>;
    b["bGamma"] = &Slider<GammaRange, &Gamma, &ApplyGamma>;
    b["bMaxSounds"] = &Slider<SoundCount, &MaxSounds, &ApplyMaxSounds>;
    b["bMouseSpeed"] = &Slider<MouseSpeedRange, &MouseSpeed, &ApplyMouseSpeed>;
    b["bMipMap"] = &ToggleMipMap;
    b["bLinear"] = &ToggleLinear;
    b["bLightMaps"] = &ToggleLightMaps;
    b["bMouseInvert"] = &ToggleMouseInvert;
    b["bQuitGame"] = &QuitGame;
    b["bLoadGame"] = &LoadGame;
    b["bNextSelect"] = &PostSelect<NextSelectEvent>;
    b["bPrevSelect"] = &PostSelect<PrevSelectEvent>;

    auto& l = maps.views;
    l["PlayerLocation"] = l["lPlayer"] = &PlayerView;
    l["PlayerRearView"] = l["lPlayerRearView"] = &PlayerRearView;
    l["SomebodyElse"] = l["lSomebodyElse"] = &SomebodyElse;
    l["NoLocation"] = l["lNone"] = &NoView;

    auto& v = maps.values;
    v["Health"] = v["vHealth"] = &FigureOf<Figure::Health>;
    v["Shield"] = v["vShield"] = &FigureOf<Figure::Shield>;
    v["vMorale"] = &FigureOf<Figure::Morale>;
    // The getters take only the host, so these lambdas drop the number. They capture nothing,
    // which lets them convert to the plain pointers the map stores.
    v["FrameRate"] = v["vFrameRate"] = [](HudHost& host, std::int32_t) { return FrameRate(host); };
    v["vTestNumeric"] = [](HudHost& host, std::int32_t) { return TestValue(host); };
    v["vVolume"] = [](HudHost& host, std::int32_t) { return Volume(host); };
    v["vCDVolume"] = [](HudHost& host, std::int32_t) { return CdVolume(host); };
    v["vGamma"] = [](HudHost& host, std::int32_t) { return Gamma(host); };
    v["vMaxSounds"] = [](HudHost& host, std::int32_t) { return MaxSounds(host); };
    v["vMouseSpeed"] = [](HudHost& host, std::int32_t) { return MouseSpeed(host); };
    v["vTrisPerSec"] = [](HudHost& host, std::int32_t) { return TrisPerSec(host); };
    v["vTrisPerFrame"] = [](HudHost& host, std::int32_t) { return TrisPerFrame(host); };

    auto& c = maps.colours;
    c["WeaponStateColor"] = c["cWeaponState"] = &WeaponStateColour;
    c["HealthStatusColor"] = c["cHealthStatus"] = &StatusColour<Figure::Health>;
    c["ShieldStatusColor"] = c["cShieldStatus"] = &StatusColour<Figure::Shield>;
    c["cMorale"] = &StatusColour<Figure::Morale>;
    c["MessageColor1"] = c["cMessage1"] = &MessageColour<1>;
    c["MessageColor2"] = c["cMessage2"] = &MessageColour<2>;
    c["MessageColor3"] = c["cMessage3"] = &MessageColour<3>;
    c["MessageColor4"] = c["cMessage4"] = &MessageColour<4>;

    auto& s = maps.strings;
    s["HealthString"] = s["sHealth"] = &FigureText<Figure::Health>;
    s["ShieldString"] = s["sShield"] = &FigureText<Figure::Shield>;
    s["sMorale"] = &FigureText<Figure::Morale>;
    s["sMoraleWord"] = &MoraleWord;
    s["FrameRateString"] = s["sFrameRate"] = &IntegerOf<&FrameRate>;
    s["FrameRateStringTenths"] = s["sFrameRateTenths"] = &TenthsOf<&FrameRate>;
    s["Message1"] = s["sMessage1"] = &MessageText<1>;
    s["Message2"] = s["sMessage2"] = &MessageText<2>;
    s["Message3"] = s["sMessage3"] = &MessageText<3>;
    s["Message4"] = s["sMessage4"] = &MessageText<4>;
    s["Messages"] = s["sMessages"] = &AllMessages;
    s["sTroopName"] = &TroopName;
    s["sTestString"] = &TestString;
    s["sTestNumeric"] = &IntegerOf<&TestValue>;
    s["sVolume"] = &IntegerOf<&Volume>;
    s["sCDVolume"] = &IntegerOf<&CdVolume>;
    s["sMaxSounds"] = &IntegerOf<&MaxSounds>;
    // Gamma and mouse speed lie between 0.2 and 2, where whole numbers would hide nearly every
    // step, so they are shown in tenths.
    s["sGamma"] = &TenthsOf<&Gamma>;
    s["sMouseSpeed"] = &TenthsOf<&MouseSpeed>;
    s["sMipMap"] = [](HudHost& host, std::int32_t, const HudElement*) { return YesNo(Prefs(host).graphics.mipMap); };
    s["sLinear"] = [](HudHost& host, std::int32_t, const HudElement*) { return YesNo(Prefs(host).graphics.linear); };
    s["sLightMaps"] = [](HudHost& host, std::int32_t, const HudElement*) {
        return YesNo(Prefs(host).graphics.lightmaps);
    };
    s["sMouseInvert"] = [](HudHost& host, std::int32_t, const HudElement*) {
        return YesNo(Prefs(host).mouse.mouseInvert);
    };
    s["sTrisPerSec"] = &IntegerOf<&TrisPerSec>;
    s["sTrisPerFrame"] = &IntegerOf<&TrisPerFrame>;
    s["sSavedLevel"] = &SavedField<&HudSaveInfo::levelFile>;
    s["sSavedLevelName"] = &SavedField<&HudSaveInfo::levelName>;
    s["sSavedDescription"] = &SavedField<&HudSaveInfo::description>;
    s["sKeyAssignment"] = &KeyAssignment;
    s["sLevelHelp"] = &LevelHelp;
    s["AMMOString"] = &AmmoText;
    s["sCountDown"] = &CountDown;

    // Each setter has the same name as an entry in the strings map, so an editable can show and
    // store a value under one name.
    auto& t = maps.textSetters;
    t["sTroopName"] = &SetTroopName;
    t["sTestString"] = &SetTestString;
    t["sTestNumeric"] = &SetNumber<&ApplyTestValue, Percent>;
    t["sVolume"] = &SetNumber<&ApplyVolume, Percent>;
    t["sCDVolume"] = &SetNumber<&ApplyCdVolume, Percent>;
    t["sGamma"] = &SetNumber<&ApplyGamma, GammaRange>;
    t["sMaxSounds"] = &SetNumber<&ApplyMaxSounds, SoundCount>;
    t["sMouseSpeed"] = &SetNumber<&ApplyMouseSpeed, MouseSpeedRange>;
    t["sSavedDescription"] = &SetSavedDescription;
    return maps;
}

} // namespace

// Delegates to the constructor that takes maps, so the table is complete before anyone can look up
// a name.
HudBindings::HudBindings() : HudBindings(GameMaps())
{
}
