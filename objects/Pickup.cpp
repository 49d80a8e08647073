#include "objects/Pickup.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/CharacterDesc.h"
#include "objects/Troop.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponEvent.h"
#include "objects/WeaponHandler.h"
#include "render/Renderer.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>

Pickup::Pickup(GameWorld& world, PickupDesc& description, const Mover& start, std::int32_t spawnTimeMs,
               std::int32_t targetIdGiven)
    : ActiveObject(&description, start), world_(&world), description_(&description), hits_(description.keys.hits),
      animStart_(spawnTimeMs)
{
    if (targetIdGiven != 0)
        targetId = targetIdGiven;
    objectCollisionMode = description.keys.objectCollision;
    projectileCollisionMode = description.keys.projectileCollision;
}

void Pickup::OnBump(GameWorld& world, ActiveObject& other, const Vertex3&, const Vertex3&)
{
    // A destroyed pickup has given what it had.
    if (hits_ <= 0.0f || other.TypeId() != TroopType || &other != world.Player())
        return;
    auto* troop = dynamic_cast<Troop*>(&other);
    const std::int32_t now = world.GameTime();
    if (troop && Apply(world, now, *troop))
        TakeDamage(world, hits_, troop, now, troop->objectId);
}

bool Pickup::Apply(GameWorld& world, std::int32_t timeMs, Troop& troop)
{
    const float amount = description_->amount;
    CharacterInfo& info = troop.info;
    switch (description_->pickupType) {
    case PickupDesc::Health:
        if (info.Health() >= MaxHealth && description_->keys.actionId == 0)
            return false;
        info.SetHealth(info.Health() + amount, timeMs);
        break;
    case PickupDesc::Shields:
        if (amount > info.shields)
            info.shields = amount;
        break;
    case PickupDesc::Weapon:
        GiveWeapon(world, timeMs, troop);
        break;
    case PickupDesc::Ammunition:
        if (const int type = std::atoi(description_->pickupString.c_str()); type >= 1) {
            if (float* ammo = troop.AmmoAmount(type))
                *ammo += amount;
        }
        break;
    case PickupDesc::WhenLowered:
        if (const WeaponHandler* current = troop.CurrentWeapon(); current && current->state != WeaponHandler::Lowered)
            return false;
        break;
    case PickupDesc::LevelTime:
        if (Level* level = world.CurrentLevel())
            level->CountDown(-SaturatingMs(std::trunc(amount)));
        break;
    default:
        break;
    }
    objectCollisionMode = NoCollision;
    projectileCollisionMode = NoCollision;
    return true;
}

bool Pickup::GiveWeapon(GameWorld& world, std::int32_t timeMs, Troop& troop)
{
    const WeaponDesc* weapon = nullptr;
    try {
        weapon = dynamic_cast<const WeaponDesc*>(world.LoadObjectFile(description_->pickupString));
    } catch (const std::exception& e) {
        // A bad file met in play costs the pickup, not the game.
        ShowActionDebug(world, e.what());
        return false;
    }
    const CharacterDesc* character = troop.Desc();
    if (!weapon || !character)
        return false;
    std::int32_t slot = 0;
    for (std::int32_t i = 1; i <= troop.WeaponSlotCount() && i <= character->WeaponCount(); ++i) {
        if (character->weapons[static_cast<std::size_t>(i - 1)] == weapon && troop.WeaponSlot(i)) {
            slot = i;
            break;
        }
    }
    if (slot == 0)
        return false;
    troop.WeaponSlot(slot)->hasWeapon = true;

    WeaponHandler* current = troop.CurrentWeapon();
    const WeaponDesc* currentDesc = current ? current->Description() : nullptr;
    const std::int32_t currentPriority = currentDesc ? currentDesc->priority : std::numeric_limits<std::int32_t>::min();
    if (weapon->priority > currentPriority) {
        if (current)
            current->Lower(timeMs);
        world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, WeaponSelectDelayMs),
                                         std::make_unique<WeaponSelectEvent>(world, troop.objectId, slot));
    }
    if (!weapon->modes.empty()) {
        if (float* ammo = troop.AmmoAmount(weapon->modes.front().ammoType))
            *ammo += description_->amount;
    }
    return true;
}

std::int32_t Pickup::GetAnimType(std::int32_t timeMs) const
{
    const auto count = static_cast<std::int32_t>(description_->anims.size());
    const bool corpse = description_->keys.corpse;
    if (hits_ > 0.0f) {
        const float hurt = 1.0f - hits_ / description_->keys.hits;
        return 1 + static_cast<std::int32_t>(static_cast<float>(count - 2 + (corpse ? 0 : 1)) * hurt + 0.001f);
    }
    if (corpse && std::int64_t{timeMs} - animStart_ <= description_->GetAnimLength(count - 1))
        return count - 1;
    return count;
}

void Pickup::TakeDamage(GameWorld& world, float amount, ActiveObject*, std::int32_t timeMs, std::int32_t sourceId)
{
    if (hits_ <= 0.0f)
        return;
    hits_ -= amount;
    const HitPointKeys& keys = description_->keys;
    if (amount >= 1.0f && keys.hitSound)
        world.PlaySoundOnObject(keys.hitSound, objectId, timeMs, 2, keys.range);
    if (hits_ > 0.0f) {
        if (keys.actionId != 0 && keys.triggerOn == 1)
            RunLevelAction(world, timeMs, keys.actionId, LiveSourceId(world, sourceId));
        return;
    }
    animStart_ = timeMs;
    objectCollisionMode = NoCollision;
    projectileCollisionMode = NoCollision;
    EndDestroyedObject(world, *this, timeMs, sourceId,
                       description_->GetAnimLength(static_cast<std::int32_t>(description_->anims.size())), keys.corpse);
    if (keys.actionId != 0 && keys.triggerOn == 2)
        RunLevelAction(world, timeMs, keys.actionId, LiveSourceId(world, sourceId));
}

bool Pickup::OnEvent(AppContext&, std::int32_t timeMs, std::int32_t code, std::int32_t value)
{
    const auto say = [&](const char* what) {
        ShowActionDebug(*world_, FormatText("Pickup %d is %s.", targetId, what));
    };
    const bool alive = hits_ > 0.0f;
    switch (code) {
    case 0:
        if (description_->keys.actionId != 0)
            RunLevelAction(*world_, timeMs, description_->keys.actionId, value);
        return false;
    case 1:
        say("destroyed");
        if (alive)
            TakeDamage(*world_, hits_ + 1.0f, nullptr, timeMs, 0);
        return alive;
    case 2:
        say("repaired");
        if (alive)
            hits_ = description_->keys.hits;
        return alive;
    case 3:
        say("enabled");
        // A taken pickup stays out of the way.
        if (alive) {
            objectCollisionMode = description_->keys.objectCollision;
            projectileCollisionMode = description_->keys.projectileCollision;
        }
        SetDisabled(false);
        return false;
    case 4:
        say("disabled");
        objectCollisionMode = NoCollision;
        projectileCollisionMode = NoCollision;
        SetDisabled(true);
        return false;
    default:
        return false;
    }
}

void Pickup::Draw(Renderer& renderer, const ::Light*)
{
    if (IsDisabled())
        return;
    const std::int32_t timeMs = renderer.frameTime.load();
    description_->DrawAnim(renderer, mover.TransformAt(timeMs), 0, GetAnimType(timeMs), animStart_, nullptr);
}
