#pragma once
// A character of the world, the player's or a computer's: an active object driven by a character
// description, with its person (CharacterInfo), a weapon handler per weapon of its description,
// its ammunition, and the state of its movement: the requests its keys or its gait set, the point
// a move order leads to and the troop it closes on (its contact partner, held by id).
//
// Movement input is in the troop's own frame, which faces its -y: forward is -y, the first strafe
// +x. A move order turns the heading (the frame's x axis) to the goal's angle + pi/2 and walks.
//
// Game thread only, like every active object; MakeObjInfo may run on the AI thread.
#include "core/Matrix34.h"
#include "core/Vertex3.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/WeaponOwner.h"
#include "world/WorldTroop.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CharacterDesc;
class GameWorld;
class WeaponHandler;

class Troop final : public ActiveObject, public WorldTroop, public WeaponOwner {
public:
    // Contact modes: moving to a point, closing on the partner, idle (arrived or stopped).
    enum ContactMode : std::uint8_t { MovingToPoint = 1, Closing = 2, Idle = 3 };
    // The movement requests, one byte each.
    enum Request : std::size_t {
        Forward = 0,
        Backward,
        Running,
        Jumping,
        StrafeFirst,
        StrafeSecond,
        RequestCount = 16
    };
    // A requested gait never given: the move step leaves the troop alone.
    static constexpr std::int32_t NoGait = 0;
    // The second point and the contact value when there is none.
    static constexpr float None = 1e8f;
    // The y of the target point that marks a carried-over troop as holding nothing.
    static constexpr float NothingCarried = -999.0f;
    // Seen or closed on within this (|dx| + |dy|, |dz|), a troop becomes the contact partner.
    static constexpr float ContactReach = 24.0f;
    static constexpr float ContactHeight = 3.5f;
    // A partner refreshed this recently is only checked for distance.
    static constexpr std::int32_t ContactRefreshMs = 30;
    // The move step turns at most this much a step (radians).
    static constexpr float MaxTurn = 0.28274333f;
    // An ammunition record.
    struct Ammo {
        std::int32_t spare = 0;
        float amount = 0.0f;
        float maximum = 100.0f;
    };
    static constexpr std::int32_t AmmoRecordVersion = 16;
    static constexpr std::int32_t AmmoRecordSize = 20;

    // The carried-over character of the application: no description, nothing carried.
    Troop();
    // Placed by its mover at the time, armed from the description; info, when given, is the
    // person (else the defaults). A targetId of 0 keeps the description's.
    Troop(CharacterDesc& description, const CharacterInfo* info, const Mover& start, GameWorld& world,
          std::int32_t timeMs, std::int32_t targetId = 0);
    // The record after the block header. With a WorldDescriptionSource as the reader's context
    // the descriptions and the world come back; without one a record holding a weapon is a KivError.
    explicit Troop(BlockReader& reader);
    ~Troop() override;

    // Everything a saved game or a carried-over character keeps, with copies of the weapons; not
    // where the other stands, as the next player's troop starts at its level's start.
    void CopyFrom(const Troop& other);
    // The carried-over character's person, ammunition and weapons (matched by file name) onto this
    // troop, unless it carries nothing.
    void TakeOver(const Troop& carried, std::int32_t timeMs);
    bool CarriesNothing() const { return targetPoint.y == NothingCarried; }

    CharacterDesc* Desc() const;
    GameWorld* World() const { return world_; }
    // The player's screens: the description's HUD file as the main screen, the current weapon's
    // HUD part (or none) as the overlay.
    void ShowHud();

    // ---- movement ----
    // 1..4 walk or run (running only standing), 7 stops; the character's move code follows.
    void SetGait(std::int32_t gait, std::int32_t timeMs);
    // A stance the description does not allow is dropped.
    void SetStance(std::int32_t stance, std::int32_t timeMs);
    void SetRequestedGait(std::int32_t gait) { requestedGait = gait; }
    // The velocity the requests ask for over one tick of tickLength, in the troop's frame.
    Vertex3 GetMoveVelocity(double tickLength) const;
    // With the world's tick length.
    Vertex3 GetMoveVelocity() const;
    float GetGaitSpeed() const;
    float GetJumpSpeed() const;
    // The player's key of that movement code (1, 2, 7, 8, 9, 10) pressed or released; other codes
    // change nothing.
    void SetKeyState(std::int32_t code, bool pressed);
    bool RequestSet(Request request) const { return requests[request] != 0; }
    // The sight pass's contact rule: true when other just became the partner.
    bool CheckContact(Troop& other, float value, std::int32_t timeMs);
    // The partner while it is in the world; null otherwise.
    ActiveObject* Partner() const;
    // One step of a move order (blocked: the motion stopped at a contact).
    void MoveStep(GameWorld& world, std::int32_t timeMs, bool blocked);
    // When the player's next movement input goes: at the time, but at least 1 ms after the one
    // before, so a press and its release never share a time (equal times run in any order).
    std::int32_t NextInputTime(std::int32_t timeMs);

    // ---- GameObject ----
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override;
    std::int32_t goSize() const override;
    std::int32_t goVersion() const override;
    // Code 1 kills (at most three blows: shields or an invulnerable player may leave it standing),
    // code 2 restores a living troop's health; others do nothing.
    bool OnEvent(AppContext& app, std::int32_t time, std::int32_t code, std::int32_t value) override;

    // ---- WorldObject and ActiveObject ----
    std::int32_t TroopKeyValue() const override { return info.tag; }
    Ray EyeRay(std::int32_t timeMs) const override;
    void Draw(Renderer& renderer, const ::Light* lights) override;
    // The current animation's model; never for the player, who is not drawn.
    bool DrawsOpaque() const override;
    WorldTroop* AsTroop() override { return this; }
    // Lights the current animation's model by its room's lights.
    void Relight(GameWorld& world, std::int32_t timeMs) override;
    Vertex3 GetStanceOffset() const override;
    void OnBump(GameWorld& world, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal,
                std::int32_t timeMs) override;
    // A blow: a converting shot may change the troop's team first; then weapon block and shields
    // take their share, health and morale fall, and the troop plays its hit or its death. A troop
    // already at or below 0 health takes nothing more. The attacker (a troop other than this one)
    // scores; the AI library hears of every blow to a living troop.
    void TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                    std::int32_t sourceId) override;
    ObjInfoPtr MakeObjInfo(std::int32_t timeMs) const override;
    bool UpdateMotionState(GameWorld& world, std::int32_t timeMs, const ContactList* contacts) override;
    float GetMass() const override { return mass; }
    void PrefetchForTick() const override;

    // ---- WorldTroop and WeaponOwner ----
    std::int32_t Condition() const override { return info.condition; }
    std::int32_t Team() const override { return info.team; }
    std::int32_t Squad() const override { return info.squad; }
    std::set<std::int32_t>& SightSet() override { return sightSet; }
    std::int32_t NextChatterTime() const override { return seeSoundTime; }
    void SetNextChatterTime(std::int32_t timeMs) override { seeSoundTime = timeMs; }
    Sound* ChatterSound() override;
    bool CheckContact(WorldObject& other, std::int32_t timeMs) override;
    ObjInfoPtr Snapshot(std::int32_t timeMs) const override { return MakeObjInfo(timeMs); }
    void SetMoveCode(std::int32_t code, std::int32_t timeMs) override { info.SetMoveCode(code, timeMs); }
    float MovementFactor() const override { return (info.speed + 100.0f) * 0.005f; }

    ActiveObject& Body() override { return *this; }
    bool IsPlayer() const override;
    float* AmmoAmount(std::int32_t type) override;
    std::int32_t WeaponSlotCount() const override { return static_cast<std::int32_t>(handlers_.size()); }
    WeaponHandler* WeaponSlot(std::int32_t slot) override;
    WeaponHandler* CurrentWeapon() override;
    void SetCurrentWeapon(std::int32_t slot) override;
    // The mover's frame turned as a camera looks (forward -z, up y), at the position; no bob.
    Matrix34 FiringFrame(std::int32_t timeMs) const override;
    Vertex3 ShotOffset() const override { return GetStanceOffset(); }
    std::optional<Vertex3> PartnerPosition(std::int32_t timeMs) const override;
    Vertex3 ApplyAimError(const Vertex3& direction) const override { return info.ApplyAimError(direction); }

    // 1-based slot of the current weapon; 0 for none.
    std::int32_t CurrentSlot() const { return currentSlot_; }
    const std::vector<Ammo>& AmmoRecords() const { return ammo_; }
    std::vector<Ammo>& AmmoRecords() { return ammo_; }

    std::array<std::uint8_t, RequestCount> requests{};
    // Kept and written; nothing reads it.
    std::uint8_t flag = 0;
    float mass = 0.0f;
    std::uint8_t contactMode = Idle;
    float contactValue = None;
    CharacterInfo info;
    Vertex3 targetPoint;
    // The target point last reported reached; None for none.
    Vertex3 secondPoint{None, None, None};
    std::set<std::int32_t> sightSet;
    std::int32_t requestedGait = NoGait;
    // The partner's object id; -1 for none.
    std::int32_t contactPartner = -1;
    std::int32_t seeSoundTime = 0;
    std::int32_t partnerTime = 0;

private:
    void ArmFrom(CharacterDesc& description, std::int32_t timeMs);
    // The first slot holding a handler; 0 for none.
    std::int32_t FirstArmedSlot() const;
    // Relights the current sub-model's cache from lights, remembering where.
    void LightFrom(const ::Light& lights, std::int32_t timeMs);
    void PostInput(GameWorld& world, std::int32_t timeMs, const Vertex3& movement);
    // The shot's team change: targets, team, kind and the AI library told.
    void Convert(GameWorld& world, std::int32_t newTeam, std::int32_t timeMs);
    void Die(GameWorld& world, float damage, Troop* attacker, std::int32_t timeMs, std::int32_t sourceId);
    void PlayHit(GameWorld& world, float damage, float oldMorale, Troop* attacker, std::int32_t timeMs,
                 std::int32_t sourceId);
    // The sound of the animation the current code names, on the troop.
    void PlayAnimSound(GameWorld& world, std::int32_t timeMs);
    // The condition event for the end of the animation of that name for the troop's stance
    // ("S..", "K.." or "P.." then rest).
    void PostConditionRestore(GameWorld& world, const char* rest, std::int32_t kind, std::int32_t timeMs);

    GameWorld* world_ = nullptr;
    std::vector<std::unique_ptr<WeaponHandler>> handlers_;
    std::int32_t currentSlot_ = 0;
    std::vector<Ammo> ammo_;
    std::int32_t lastInputTime_ = 0;
    bool inputPosted_ = false;
    // A move order's event and the tick's update both step at the same time: one turn a time.
    std::int32_t lastTurnTime_ = 0;
    bool turned_ = false;
    Vertex3 lastLitPosition_;
    float lastLitHeading_ = None;
    std::int32_t frameCounter_ = 0;
};

static_assert(FitsActiveObjectPool<Troop>);
