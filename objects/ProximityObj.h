#pragma once
// A proximity trigger: a switch or pressure plate that turns to "triggered" when an allowed object
// comes near and back to "released" once nobody has been near for its rest time, each change
// with its animation, its sound and optionally the level action. Level-action codes lock, unlock,
// trigger and release it; it has hit points, and its destruction tells the AI and may run the
// action. The room's proximity pass calls Trigger and Release.
//
// State changes end with a ProximityStateEvent that names the trigger by object id.
#include "objects/Destroyable.h"
#include "objects/ProximityDesc.h"

#include <cstdint>

class ProximityObj final : public Destroyable {
public:
    enum State : std::int32_t { Triggered = 1, Released = 2, Triggering = 3, Releasing = 4 };
    // Trigger bits: who may not trigger it.
    enum Bits : std::int32_t { WithoutKey = 0x08, ByPlayer = 0x10, ByOthers = 0x20, TroopWithoutKey = 0x40 };
    // It stays triggered at least Rest and this long after the last request.
    static constexpr std::int32_t ReleaseDelayMs = 550;
    // Level-action messages it takes at one game time; later ones at that time are ignored, so an
    // action that reaches the trigger itself without delay ends.
    static constexpr std::int32_t MaxEventsAtOneTime = 16;

    // Placed as the start mover says; position is the trigger point. A targetId of 0 keeps the
    // description's.
    ProximityObj(GameWorld& world, ProximityDesc& description, const Mover& start, std::int32_t spawnTimeMs,
                 const Vertex3& position, std::int32_t targetId);

    ProximityDesc& Desc() const { return *description_; }

    // An object, or none (a level action), asks to trigger it; true when it starts triggering.
    bool Trigger(WorldContext& world, WorldObject* object, std::int32_t timeMs);
    // True when it starts releasing.
    bool Release(WorldContext& world, std::int32_t timeMs);
    // The end of a change: 1 triggered, 2 released.
    void SetState(std::int32_t timeMs, std::int32_t state);
    const Vertex3& GetTriggerPoint() const { return triggerPoint_; }
    std::int32_t GetState() const { return state_; }
    float Hits() const { return hits; }
    std::int32_t AnimStart() const { return animationStart; }
    // The state.
    std::int32_t GetAnimType(std::int32_t timeMs) const override;

    // ---- GameObject and WorldObject ----
    std::int32_t TypeId() const override { return BlockType::ProximityTrigger; }
    // Codes 1 lock, 2 unlock, 3 toggle the lock, 4 trigger, 5 release, 6 toggle; after each the
    // action runs with the value. True.
    bool OnEvent(AppContext& app, std::int32_t timeMs, std::int32_t code, std::int32_t value) override;
    bool ProximityTrigger(WorldContext& world, WorldObject* other, std::int32_t timeMs) override
    {
        return Trigger(world, other, timeMs);
    }
    bool ProximityRelease(WorldContext& world, std::int32_t timeMs) override { return Release(world, timeMs); }
    void Draw(Renderer& renderer, const ::Light* lights) override;

    // ---- ActiveObject ----
    // Silent while hits remain; the killing blow ends it.
    void TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                    std::int32_t sourceId) override;

    std::int32_t triggerType = 0;
    std::int32_t keyId = 0;
    bool locked = false;

private:
    // Whether the object may trigger it by the trigger bits.
    bool Allows(WorldContext& world, const WorldObject& object) const;
    void RunActionOn(std::int32_t occasion, std::int32_t timeMs, std::int32_t target);
    void PostStateEnd(std::int32_t timeMs, std::int32_t animType, std::int32_t kind);

    GameWorld* world_;
    ProximityDesc* description_;
    Vertex3 triggerPoint_;
    std::int32_t state_ = Released;
    std::int32_t lastTriggerRequest_ = 0;
    // The game time of the latest level-action messages and how many came at it.
    std::int32_t eventTime_ = 0;
    std::int32_t eventsAtTime_ = 0;
};

static_assert(FitsActiveObjectPool<ProximityObj>);
