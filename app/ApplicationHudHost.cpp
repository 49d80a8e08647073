// The Application as the HUD's HudHost: HUD files, menu sounds, the pointer, the key tables, the
// runner's states the screens start, and the player's and squad's figures the screens show.
#include "app/Application.h"

#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/GameWindow.h"
#include "app/KeyBindings.h"
#include "app/audio/Sound.h"
#include "core/IniFile.h"
#include "hud/HudManager.h"
#include "objects/ActiveObject.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "render/Renderer.h"
#include "world/Level.h"

#include <cassert>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

std::int32_t Application::RunnerState() const
{
    // With no runner the state reads as 0, so callers can compare the result without a null test
    // of their own.
    const GameRunner* runner = runnerView_.load();
    return runner ? runner->GetState() : 0;
}

void Application::DrawPointer(Renderer& renderer)
{
    if (PointerService* pointer = window_ ? window_->Pointer() : nullptr) {
        pointer->Draw(renderer);
    }
}

void Application::SetPointerMode(std::int32_t mode)
{
    if (PointerService* pointer = window_ ? window_->Pointer() : nullptr) {
        pointer->SetMode(mode);
    }
}

void Application::TurnPlayer(float turn, float pitch)
{
    // Tested before the lock is taken, so input outside play never waits for the world.
    if (RunnerState() != GameRunner::Playing) {
        return;
    }
    // Held from the lookup of the player to the end of both rotations, so another holder of this
    // lock cannot see the turn applied without the pitch.
    const std::lock_guard<WorldLock> hold(registry_.Lock());
    ActiveObject* player = PlayerObject();
    if (!player) {
        return;
    }
    if (turn != 0.0f) {
        player->mover.Turn(turn);
    }
    if (pitch != 0.0f) {
        player->mover.Pitch(pitch);
    }
}

// An empty result means there is no player or the player is not a Troop; zero kills is a real
// figure and comes back as 0. The cast passes a null player through as null, so one test covers
// both cases, and the figure is read while the lock is still held.
std::optional<float> Application::PlayerKills()
{
    const std::lock_guard<WorldLock> hold(registry_.Lock());
    const auto* troop = dynamic_cast<const Troop*>(PlayerObject());
    if (!troop) {
        return std::nullopt;
    }
    return troop->info.kills;
}

std::string Application::CommandKeys(const std::string& command)
{
    GameRunner* runner = runnerView_.load();
    return runner ? runner->PlayKeys().GetKeys(command) : std::string();
}

void Application::BindKey(std::uint8_t key, const std::string& command)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().Bind(key, command);
    }
}

void Application::UnbindCommand(const std::string& command)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().Unbind(command);
    }
}

void Application::MarkKeysChanged()
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().MarkChanged();
    }
}

std::string Application::KeyName(std::uint8_t key)
{
    const char* name = KeyBindings::ScanCodeName(key);
    // ScanCodeName can give null, and a std::string must not be built from a null pointer, so such
    // a key gets an empty name.
    return name ? name : "";
}

char Application::KeyCharacter(std::uint8_t key)
{
    return KeyBindings::ScanCodeToChar(key);
}

void Application::UseKeyTable(HudKeyTable table)
{
    if (GameRunner* runner = runnerView_.load()) {
        runner->UseKeyTable(table);
    }
}

IniFile Application::OpenHudFile(const std::string& nameString)
{
    // The IniFile gets a plain pointer to the archive; hudArchive_ keeps ownership.
    return IniFile(nameString, hudArchive_.get());
}

bool Application::LevelLoading() const
{
    // A level that is ready and waits for the player to begin is drawn.
    const GameRunner* runner = runnerView_.load();
    return runner && runner->GetState() == GameRunner::Loading && loadStatus_.load() != StatusLoaded;
}

::Sound* Application::GetSound(const std::string& name, std::int32_t slots)
{
    // The loading thread starts after the sound system exists and ends before it goes.
    return sound_ ? sound_->GetSound(name, slots) : nullptr;
}

void Application::PlaySound(::Sound& sound, std::int32_t flags)
{
    // Passing the address selects the overload that takes a pointer. Passing the reference itself
    // would call this function again without end.
    PlaySound(&sound, flags);
}

void Application::ReleaseSound(::Sound& sound)
{
    // The address selects the pointer overload here too, as in PlaySound.
    ReleaseSound(&sound);
}

void Application::SetMasterVolume(std::int32_t volume)
{
    if (sound_) {
        sound_->SetMasterVolume(volume);
    }
}

void Application::SetCdVolume(std::int32_t volume)
{
    if (sound_) {
        sound_->SetCdVolume(volume);
    }
}

void Application::SetVoiceLimit(std::int32_t limit)
{
    if (sound_) {
        sound_->SetVoiceLimit(limit);
    }
}

// Number 0 is the player; any other number is looked up within the player's own squad and team.
// With a player in squad 2 of team 1, number 3 becomes FindTroop(2, 1, 3). The HUD's character,
// weapon and ammo figures all go through this lookup.
Troop* Application::CharacterTroop(std::int32_t number)
{
    ActiveObject* player = PlayerObject();
    auto* troop = player && player->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(player) : nullptr;
    // One return serves two cases: null when the player is missing or no troop, whatever the
    // number, and the player's troop for number 0.
    if (!troop || number == 0) {
        return troop;
    }
    WorldObject* other = registry_.FindTroop(troop->info.squad, troop->info.team, number);
    // The type is tested before the cast, so a found object of another type gives null, just like
    // a number that finds nothing.
    return other && other->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(other) : nullptr;
}

std::optional<HudCharacter> Application::Character(std::int32_t number)
{
    const Troop* troop = CharacterTroop(number);
    if (!troop) {
        return std::nullopt;
    }
    return HudCharacter{troop->info.Health(), troop->info.shields, troop->info.morale, troop->info.Name()};
}

void Application::SetCharacterName(std::int32_t number, const std::string& name)
{
    if (Troop* troop = CharacterTroop(number)) {
        troop->info.SetName(name);
    }
}

// Empty both when the player has no troop and when that troop has no current weapon; the caller
// cannot tell the two apart.
std::optional<std::int32_t> Application::PlayerWeaponState()
{
    Troop* troop = CharacterTroop(0);
    const WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr;
    return weapon ? std::optional<std::int32_t>(weapon->state) : std::nullopt;
}

std::optional<float> Application::PlayerAmmo()
{
    Troop* troop = CharacterTroop(0);
    const WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr;
    // A weapon can only have come from a troop, so testing weapon also covers the use of troop. A
    // null amount gives an empty result, whereas an amount of 0 is returned as 0.
    const float* amount = weapon ? troop->AmmoAmount(weapon->GetAmmoType()) : nullptr;
    return amount ? std::optional<float>(*amount) : std::nullopt;
}

std::optional<std::int32_t> Application::CountDownSeconds()
{
    // No level or no count down gives an empty result; a count down that has reached 0 still
    // returns 0.
    return level_ && level_->HasCountDown() ? std::optional<std::int32_t>(level_->CountDownLeft()) : std::nullopt;
}

void Application::StartPlaying()
{
    assert(OnGameThread());
    GameRunner* runner = runnerView_.load();
    if (!runner) {
        return;
    }
    runner->Begin();
}

void Application::ResumePlaying()
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->ResumePlaying();
    }
}

void Application::LoadLevel(const std::string& name)
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->LoadLevel(name);
    }
}

// Copies the player's troop into the existing carriedTroop_, which must already have been made.
// Without a player troop, what was kept before stays as it is.
void Application::KeepPlayerTroop()
{
    if (Troop* troop = CharacterTroop(0)) {
        carriedTroop_->CopyFrom(*troop);
        // Cleared after the copy, which would otherwise bring the old count back. A player with 7
        // kills keeps them; only the carried troop starts at 0.
        carriedTroop_->info.kills = 0.0f;
    }
}

void Application::ForgetKeptTroop()
{
    // The y of the target point doubles as the mark for an empty carry. The troop object stays
    // allocated, so KeepPlayerTroop can copy into it again.
    carriedTroop_->targetPoint.y = Troop::NothingCarried;
}

void Application::InstallDefaultPlayKeys()
{
    assert(OnGameThread());
    if (GameRunner* runner = runnerView_.load()) {
        runner->PlayKeys().InstallDefaultBindings();
    }
}
