#pragma once
// One weapon in one character's hands: a small state machine over the weapon's description. Each
// state plays the weapon animation whose code the handler computes; the end of that animation is
// a timed event on the game-time queue that moves the machine on. Firing spends the owner's
// ammunition and fires the mode's launches, now or after each launch's delay.
//
// Game thread only. Timed events name the handler through its owner's id and slot, never by
// pointer, so a handler may go while its events wait.
#include "core/Vertex3.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class BinaryReader;
class ColorBufferSet;
class GameWorld;
class Renderer;
class Sound;
class WeaponOwner;
class View;
class WeaponDesc;

class WeaponHandler {
public:
    enum State : std::int32_t {
        Lifting = 1,
        Dropping = 2,
        Ready = 3,
        Firing = 4,
        Reloading = 5,
        SwitchingMode = 6,
        Lowered = 7,
        Blocking = 8
    };
    static constexpr std::int32_t RecordVersion = 16;
    // The record's size field counts this plus the file name's length.
    static constexpr std::int32_t RecordFixedSize = 39;

    // In the ready state with mode 1; the ready state's sound starts and the HUD shows. The
    // description is the object-file cache's.
    WeaponHandler(WeaponDesc& description, WeaponOwner& owner, GameWorld& world, std::int32_t timeMs);
    // Everything but the lighting caches; the copy plays no sound.
    WeaponHandler(const WeaponHandler& other);
    WeaponHandler& operator=(const WeaponHandler&) = delete;
    // The record (its version word first); the description is found again by file name through
    // the world's object-file loader. No owner until SetOwner.
    WeaponHandler(BinaryReader& reader, GameWorld& world);
    ~WeaponHandler();

    void Write(std::ostream& out) const;
    std::int32_t goSize() const;
    void SetOwner(WeaponOwner& owner, GameWorld& world);

    // ---- commands (game time) ----
    void PullTrigger(std::int32_t timeMs, std::int32_t mode = -1);
    void ReleaseTrigger();
    void StartBlock(std::int32_t timeMs);
    void StopBlock();
    void Lift(std::int32_t timeMs);
    void Lower(std::int32_t timeMs);
    void NextMode(std::int32_t timeMs);
    void PriorMode(std::int32_t timeMs);
    void Reload(std::int32_t timeMs);
    // The current mode's AmmoType; -1 without a description, a mode out of range or no AmmoUsed.
    std::int32_t GetAmmoType() const;
    bool HasBlockAnim() const;
    // The current mode's Range (mode 1's when the current one is out of range).
    float GetRange() const;
    void SetState(std::int32_t state, std::int32_t timeMs);
    // For the player's character: the mode's HUD file, else the weapon's, opened in the HUD.
    void ShowHud();
    void DrawFirstPerson(View& view, Renderer& renderer);

    // The weapon-state event: moves the machine on once the current animation has ended.
    void OnAnimEnd(std::int32_t timeMs);
    // The launch event: fires launch index now.
    void FireLaunch(std::int32_t timeMs, std::int32_t launchIndex);
    // How long the current mode's animation of that state (Firing, Blocking) lasts; 0 without one.
    std::int32_t StateAnimMs(std::int32_t animState) const;

    WeaponDesc* Description() const { return description_; }
    const std::string& DescriptionName() const { return descriptionName_; }
    WeaponOwner* Owner() const { return owner_; }

    float blockMultiplier = 0.0f;
    std::int32_t currentMode = 1;
    std::int32_t firingMode = 1;
    std::int32_t targetMode = 1;
    std::int32_t state = Ready;
    std::int32_t animCode = 0x300;
    std::int32_t animTime = 0;
    bool triggerHeld = false;
    bool defendHeld = false;
    bool hasWeapon = false;

private:
    // Computes the animation code of the state and modes; the time changes only with the code.
    void UpdateAnimCode(std::int32_t timeMs);
    void Transition(std::int32_t timeMs, std::int32_t newState, std::int32_t next);
    void Fire(std::int32_t timeMs);
    void UpdateSound();
    // The owner's slot holding this handler; 0 when no slot does (a copy, or no owner).
    std::int32_t SlotNumber() const;
    // The owner's weapon with the highest priority that it carries and can still feed; slot 1
    // when none qualifies.
    std::int32_t BestSlot() const;

    WeaponDesc* description_ = nullptr;
    std::string descriptionName_;
    // A play of a state's sound, as the world's StartVoice names it; 0 for none.
    struct Voice {
        Sound* sound = nullptr;
        std::int32_t play = 0;
        bool loops = false;
    };
    void StopVoice(Voice& voice);
    // The latest state's sound, and a looping one that a one-shot sound played over.
    Voice voice_;
    Voice underVoice_;
    GameWorld* world_ = nullptr;
    WeaponOwner* owner_ = nullptr;
    // Per sub-model of the first-person model; a copy or a read handler has none until drawn.
    std::vector<std::unique_ptr<ColorBufferSet>> lights_;
    Vertex3 lastLitPosition;
    float lastLitHeading = 1e8f;
};
