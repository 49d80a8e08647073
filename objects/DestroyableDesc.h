#pragma once
// The description of an object that breaks (object files of Type DESTROYABLE): its hit points,
// how others collide with it, its hit sound and reach, the burst it leaves where it breaks, and
// the level action its hits or its end run. Its animations are numbered 1 (whole) up to NumAnims
// (destroyed, or the corpse that stays); with Corpse the one before the last is the dying one.
// Kinds built on it (pickups, proximity triggers) read their models in their own constructors.
#include "objects/AnimObjDesc.h"

#include <cstdint>

class DestroyableDesc : public AnimObjDesc {
public:
    // When the level action runs.
    enum Trigger : std::int32_t { OnEveryHit = 1, OnDestruction = 2 };

    // The animated part, then [Info] Range (default the DoorRange preference), Hits, Corpse,
    // ActionID, TriggerOn, [Physics] Objects and Projectiles, [Info] DeathImpactHeight; the models
    // and animations when the Type is DESTROYABLE itself; last [Sounds] Hit.
    DestroyableDesc(const IniFile& file, std::string name, GameWorld& world);
    ~DestroyableDesc() override;

    std::int32_t TypeId() const override { return BlockType::Destroyable; }
    std::int32_t NumAnims() const { return static_cast<std::int32_t>(anims.size()); }

    std::int32_t objectCollisionMode = 1;
    std::int32_t projectileCollisionMode = 2;
    float range = 70.0f;
    // Null without a sound system or a Hit key.
    Sound* hitSound = nullptr;
    // The death impact bursts this far above the centre of the object's box.
    float deathImpactHeight = 0.0f;
    bool corpse = false;
    float hits = 20.0f;
    std::int32_t actionId = 0;
    std::int32_t triggerOn = OnDestruction;
};
