#pragma once
// A pickup: the player's troop takes it by touching it and gets what it gives; taking it destroys
// it through its hit points, so its removal, the AI's notice and its level action follow as for any
// destroyable. Once destroyed, however, it neither collides nor gives anything again.
#include "objects/Destroyable.h"
#include "objects/PickupDesc.h"

#include <cstdint>

class Troop;

class Pickup final : public Destroyable {
public:
    // A weapon taken becomes current this long after the current one starts lowering.
    static constexpr std::int32_t WeaponSelectDelayMs = 600;
    static constexpr float MaxHealth = 200.0f;

    // Placed as the start mover says. A targetId of 0 keeps the description's.
    Pickup(GameWorld& world, PickupDesc& description, const Mover& start, std::int32_t spawnTimeMs,
           std::int32_t targetId);

    PickupDesc& Desc() const { return *description_; }
    float Hits() const { return hits; }
    // Gives the pickup to the troop; true when taken.
    bool Apply(GameWorld& world, std::int32_t timeMs, Troop& troop);

    // ---- GameObject and WorldObject ----
    std::int32_t TypeId() const override { return BlockType::Pickup; }
    // 0 runs the action; 1 destroys, 2 repairs, 3 enables, 4 disables.
    bool OnEvent(AppContext& app, std::int32_t timeMs, std::int32_t code, std::int32_t value) override;

    // ---- ActiveObject ----
    // Touched by the player's troop: taken when Apply gives it.
    void OnBump(GameWorld& world, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal,
                std::int32_t timeMs) override;
    // A destroyable's blow; destroyed, it no longer collides.
    void TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                    std::int32_t sourceId) override;

private:
    bool GiveWeapon(GameWorld& world, std::int32_t timeMs, Troop& troop);

    GameWorld* world_;
    PickupDesc* description_;
};

static_assert(FitsActiveObjectPool<Pickup>);
