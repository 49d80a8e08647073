/*
 * Gives the player what a pickup holds on contact, and lets numbered events destroy, repair,
 * enable or disable it. OnBump passes the contact to Apply, which grants the effect or refuses it;
 * only after a grant does OnBump use the pickup up through TakeDamage. Hits above zero mark a
 * pickup that can still be taken, and both collision modes go off when it is used up or disabled.
 */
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

// The world is kept because OnEvent is not handed one.
Pickup::Pickup(GameWorld& world, PickupDesc& description, const Mover& start, std::int32_t spawnTimeMs,
               std::int32_t targetIdGiven)
    : Destroyable(description, start, world, spawnTimeMs, targetIdGiven), world_(&world), description_(&description)
{
}

void Pickup::OnBump(GameWorld& world, ActiveObject& other, const Vertex3&, const Vertex3&, std::int32_t timeMs)
{
    // A destroyed pickup has given what it had.
    if (hits <= 0.0f || other.TypeId() != TroopType || &other != world.Player())
        return;
    auto* troop = dynamic_cast<Troop*>(&other);
    // Damage equal to the hits left sends a taken pickup down the same path as one shot to pieces.
    // A refused pickup stays for a later contact.
    if (troop && Apply(world, timeMs, *troop))
        TakeDamage(world, hits, troop, timeMs, troop->objectId);
}

bool Pickup::Apply(GameWorld& world, std::int32_t timeMs, Troop& troop)
{
    const float amount = description_->amount;
    CharacterInfo& info = troop.info;
    switch (description_->pickupType) {
    case PickupDesc::Health:
        // At full health the pickup is left lying, unless it carries an action.
        if (info.Health() >= MaxHealth && description_->actionId == 0)
            return false;
        info.SetHealth(info.Health() + amount, timeMs);
        break;
    case PickupDesc::Shields:
        // Raises shields to the amount and never adds: with amount 100, 40 becomes 100 and 120
        // stays. The pickup is used up either way.
        if (amount > info.shields)
            info.shields = amount;
        break;
    case PickupDesc::Weapon:
        // The result is not looked at: the pickup is used up even when no weapon could be given.
        GiveWeapon(world, timeMs, troop);
        break;
    case PickupDesc::Ammunition:
        // Text without a leading number gives 0, which adds no ammunition.
        if (const int type = std::atoi(description_->pickupString.c_str()); type >= 1) {
            if (float* ammo = troop.AmmoAmount(type))
                *ammo += amount;
        }
        break;
    case PickupDesc::WhenLowered:
        // Gives nothing itself; it can be taken only with no current weapon or with that weapon
        // fully lowered.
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
        // Slots count from 1 and the weapon list from 0, so slot 1 is weapons[0]. Comparing
        // pointers is enough because the loader keeps one description per object file.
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
    // Without a current weapon the lowest int32 stands in, so the new weapon is selected. An equal
    // priority keeps the weapon in hand.
    const std::int32_t currentPriority = currentDesc ? currentDesc->priority : std::numeric_limits<std::int32_t>::min();
    if (weapon->priority > currentPriority) {
        if (current)
            current->Lower(timeMs);
        world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, WeaponSelectDelayMs),
                                         std::make_unique<WeaponSelectEvent>(world, troop.objectId, slot));
    }
    if (!weapon->modes.empty()) {
        // Ammunition goes to the type of the first mode, also when the troop already had the
        // weapon.
        if (float* ammo = troop.AmmoAmount(weapon->modes.front().ammoType))
            *ammo += description_->amount;
    }
    return true;
}

void Pickup::TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                        std::int32_t sourceId)
{
    // The base class goes first, because the test below reads the hits it leaves.
    Destroyable::TakeDamage(world, amount, source, timeMs, sourceId);
    // Taken or shot to pieces, it is out of the way for good.
    if (hits <= 0.0f) {
        objectCollisionMode = NoCollision;
        projectileCollisionMode = NoCollision;
    }
}

bool Pickup::OnEvent(AppContext&, std::int32_t timeMs, std::int32_t code, std::int32_t value)
{
    const auto say = [&](const char* what) {
        ShowActionDebug(*world_, FormatText("Pickup %d is %s.", targetId, what));
    };
    const bool alive = hits > 0.0f;
    switch (code) {
    case 0:
        return RunAction(*world_, timeMs, value);
    case 1:
        say("destroyed");
        // One more than the hits left, so 50 hits take 51 damage.
        if (alive)
            TakeDamage(*world_, hits + 1.0f, nullptr, timeMs, 0);
        return alive;
    case 2:
        say("repaired");
        // Repair restores the hits of a damaged pickup but does not bring back a used one.
        if (alive)
            hits = description_->hits;
        return alive;
    case 3:
        say("enabled");
        // A taken pickup stays out of the way.
        if (alive) {
            objectCollisionMode = description_->objectCollisionMode;
            projectileCollisionMode = description_->projectileCollisionMode;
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
