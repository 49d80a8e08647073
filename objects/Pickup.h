#pragma once
// A pickup: the player's troop takes it by touching it and gets what it gives; taking it destroys
// it through its hit points, so its removal, the AI's notice and its level action follow as for any
// shootable object. Once destroyed, however, it neither collides nor gives anything again.
#include "objects/ActiveObject.h"
#include "objects/PickupDesc.h"

#include <cstdint>

class Troop;

class Pickup final : public ActiveObject {
public:
    // A weapon taken becomes current this long after the current one starts lowering.
    static constexpr std::int32_t WeaponSelectDelayMs = 600;
    static constexpr float MaxHealth = 200.0f;

    // Placed as the start mover says. A targetId of 0 keeps the description's.
    Pickup(GameWorld& world, PickupDesc& description, const Mover& start, std::int32_t spawnTimeMs,
           std::int32_t targetId);

    PickupDesc& Desc() const { return *description_; }
    float Hits() const { return hits_; }
    // Gives the pickup to the troop; true when taken.
    bool Apply(GameWorld& world, std::int32_t timeMs, Troop& troop);
    // The animation shown: rising with damage from 1, the last one once destroyed.
    std::int32_t GetAnimType(std::int32_t timeMs) const;

    // ---- GameObject and WorldObject ----
    std::int32_t TypeId() const override { return BlockType::Pickup; }
    // 0 runs the action; 1 destroys, 2 repairs, 3 enables, 4 disables.
    bool OnEvent(AppContext& app, std::int32_t timeMs, std::int32_t code, std::int32_t value) override;
    float Range() const override { return description_->keys.range; }
    void Draw(Renderer& renderer, const ::Light* lights) override;

    // ---- ActiveObject ----
    // Touched by the player's troop: taken when Apply gives it.
    void OnBump(GameWorld& world, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal) override;
    void TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                    std::int32_t sourceId) override;

private:
    bool GiveWeapon(GameWorld& world, std::int32_t timeMs, Troop& troop);

    GameWorld* world_;
    PickupDesc* description_;
    float hits_;
    std::int32_t animStart_;
};

static_assert(FitsActiveObjectPool<Pickup>);
