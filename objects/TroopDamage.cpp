// A troop's blows: team conversion, block, shields, health and morale, and the hit or death that
// follows, with its scores, level targets, sounds and messages to the AI library.
#include "objects/Troop.h"

#include "aibridge/CAIMessage.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/FloatToInteger.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/CharacterDesc.h"
#include "objects/ConditionRestoreEvent.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/ShardDesc.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponHandler.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <algorithm>
#include <string>

namespace {

// A blow this strong goes through everything the troop has.
constexpr float OverwhelmingDamage = 200.0f;
// Goes on top of health and shields when a blow counts as overwhelming, so the replaced damage
// exceeds both together before block and shields scale it.
constexpr float OverwhelmingExtra = 20.0f;
// Morale falling below this breaks the troop.
constexpr float BrokenMorale = 20.0f;
// The level targets a troop's conversion and death address: its team and its own target id.
constexpr std::int32_t ConvertedTeamKey = 21000;
// Added to the troop's targetId, so targetId 5 counts under 22005.
constexpr std::int32_t ConvertedTargetKey = 22000;
constexpr std::int32_t KilledTeamKey = 23000;
constexpr std::int32_t KilledTargetKey = 24000;
constexpr float HitExperience = 10.0f;
constexpr float KillExperience = 20.0f;
constexpr std::int32_t TroopSoundFlags = 2;
constexpr float DefaultSoundRange = 100.0f;
// The block sound's range.
constexpr float BlockSoundRange = 100.0f;
constexpr std::int32_t DebugMessageMs = 10000;

// One CountUp for the level targets listening under key; with no current level the call does
// nothing.
void SendCountUp(GameWorld& world, std::int32_t timeMs, std::int32_t key, std::int32_t objectId)
{
    if (Level* level = world.CurrentLevel())
        level->SendToTargets(timeMs, key, ActionMessage::CountUp, objectId);
}

void ShowDebug(GameWorld& world, const std::string& text)
{
    if (world.App().Prefs().misc.actionDebug)
        world.ShowMessage(text, Color4{1.0f, 1.0f, 0.0f, -1.0f}, DebugMessageMs);
}

// Anything but Stand and Kneel gives P, so there is a letter for whatever value stance holds.
const char* StanceLetter(std::int32_t stance)
{
    if (stance == CharacterInfo::Stand)
        return "S";
    return stance == CharacterInfo::Kneel ? "K" : "P";
}

} // namespace

// The order matters: conversion, the overwhelming replacement and block come first, then the
// return for a troop without health, then shields, health and morale, and last Die or PlayHit.
// What follows the return may rely on the troop having been alive when the blow came.
void Troop::TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs, std::int32_t sourceId)
{
    ActiveObject* attackerObject = world.FindObject(sourceId);
    // Taken before the blow lowers morale, so that PlayHit can tell a fall through BrokenMorale
    // from morale that was low already.
    const float oldMorale = info.morale;
    const Vertex3 facing = mover.transform.GetYAxis();
    // Stays null for falls, blasts or other sources that are no projectile, which keeps conversion
    // and blocking to shots.
    const Projectile* shot =
        source && source->TypeId() == BlockType::Projectile ? dynamic_cast<Projectile*>(source) : nullptr;
    float damage = amount;

    // Only a living troop of another team is converted: a corpse would fire the targets again.
    if (shot && shot->Desc() && shot->Desc()->newTeam != 0 && info.Health() > 0.0f &&
        info.Health() < info.maxHealth * 0.5f && info.team != shot->Desc()->newTeam)
        Convert(world, shot->Desc()->newTeam, timeMs);

    // Sized from what the troop has now, but still scaled below: 100 health and 50 shields give
    // 170, which the shields halve to 85, leaving 15 health.
    if (damage >= OverwhelmingDamage)
        damage = info.Health() + info.shields + OverwhelmingExtra;

    if (shot) {
        WeaponHandler* weapon = CurrentWeapon();
        // The troop faces its -y, so a shot moving along +y is coming at its front. With the y
        // axis at (0, 1, 0), a velocity of (0, 30, 0) gives 30 and is blocked; a shot from behind
        // gives -30 and is not.
        if (weapon && weapon->state == WeaponHandler::Blocking && shot->mover.velocity.Dot(facing) > 0.0f) {
            damage *= weapon->blockMultiplier;
            if (const WeaponDesc* desc = weapon->Description(); desc && desc->blockSound)
                world.PlaySoundOnObject(desc->blockSound, objectId, timeMs, TroopSoundFlags, BlockSoundRange);
        }
    }

    // Written as a negated comparison so that a health that is not a number also counts as dead.
    if (!(info.Health() > 0.0f))
        return;
    // A troop never scores off itself (falls and hard stops name the troop as the source).
    Troop* attacker = sourceId != objectId && attackerObject && attackerObject->TypeId() == BlockType::Troop
        ? dynamic_cast<Troop*>(attackerObject)
        : nullptr;
    const Preferences& prefs = world.App().Prefs();
    // Despite the preference's name, blows still lower health and morale; only death is held off.
    const bool noDeath = prefs.physics.noDamage;
    // A player spared by this preference keeps health and morale, but the blow still goes on to
    // PlayHit with its sound and messages.
    if (!(prefs.physics.noPcDamage && IsPlayer())) {
        // The share of health left before this blow weighs the two morale multipliers: at 75 of
        // 100 health, three quarters of lowMoraleMul and one quarter of highMoraleMul. A maxHealth
        // of 0 gives 0 instead of a division by zero.
        const float whole = info.maxHealth > 0.0f ? info.Health() / info.maxHealth : 0.0f;
        const float moraleFactor = whole * static_cast<float>(prefs.misc.lowMoraleMul) +
            (1.0f - whole) * static_cast<float>(prefs.misc.highMoraleMul);
        // Shields above 100 must not turn a blow into healing.
        if (info.shields > 0.0f && sourceId != objectId)
            damage *= std::clamp((100.0f - info.shields) * 0.01f, 0.0f, 1.0f);
        // By now damage is what passed the shields, and the same reduced value goes to Die and
        // PlayHit. With 30 shields a blow of 20 becomes 14, so 50 health falls to 36.
        float health = info.Health() - damage;
        // The no-death flag stops a blow short of death, or where health already stands.
        if (noDeath && health < 1.0f)
            health = std::min(info.Health(), 1.0f);
        info.SetHealth(health, timeMs);
        // With a factor of 0.5, a damage of 20 takes morale from 25 to 15; it stops at 0.
        info.morale = std::max(oldMorale - moraleFactor * damage, 0.0f);
    }

    // Evaluated after SetHealth, so the health is the one this blow left.
    const bool dying =
        info.condition == CharacterInfo::Dead || info.condition == CharacterInfo::Dying || !(info.Health() > 0.0f);
    if (!noDeath && dying)
        Die(world, damage, attacker, timeMs, sourceId);
    else
        PlayHit(world, damage, oldMorale, attacker, timeMs, sourceId);
}

void Troop::Convert(GameWorld& world, std::int32_t newTeam, std::int32_t timeMs)
{
    // Both counts go out before the team changes, because the first key is built from the team
    // being left: team 2 counts under 21002.
    SendCountUp(world, timeMs, info.team + ConvertedTeamKey, objectId);
    SendCountUp(world, timeMs, targetId + ConvertedTargetKey, objectId);
    info.team = newTeam;
    const CharacterDesc* description = Desc();
    // A name of a single character counts as no kind to change to.
    if (description && description->convertType.size() > 1) {
        // Loaded in play: a file that is missing, or describes something else, leaves the kind alone.
        try {
            ObjDesc* kind = world.LoadObjectFile(description->convertType);
            if (kind && kind->TypeId() == BlockType::Troop && dynamic_cast<CharacterDesc*>(kind)) {
                SetDescription(kind);
                CreateLights();
            } else {
                ShowDebug(world, FormatText("%s is no character description.", description->convertType.c_str()));
            }
        } catch (const KivError& error) {
            ShowDebug(world, error.what());
        }
    }
    // The team and description are final here, so the snapshot sent to the AI library shows the
    // converted troop. This also runs when loading the new kind failed.
    info.UpdateAnimCode(timeMs);
    world.SendToAi(MakeAiMessage<TroopHitInfoMessage>(timeMs, objectId, MakeObjInfo(timeMs)));
}

void Troop::Die(GameWorld& world, float damage, Troop* attacker, std::int32_t timeMs, std::int32_t sourceId)
{
    objectCollisionMode = NoCollision;
    projectileCollisionMode = NoCollision;
    const CharacterDesc* description = Desc();
    if (description && description->deathImpact && description->deathImpact->TypeId() == BlockType::Shard) {
        if (auto* burst = dynamic_cast<ShardDesc*>(description->deathImpact))
            burst->Spawn(world, RoomIndex(), GetPosition(timeMs), timeMs);
    }
    // A killing blow earns KillExperience alone, 20 and not 30, since PlayHit with its
    // HitExperience is not run for it.
    if (attacker) {
        attacker->info.experience += KillExperience;
        attacker->info.kills += 1.0f;
        attacker->info.killsSecond += 1.0f;
    }
    // A zero movement, so the dying troop is no longer driven by its last input.
    PostInput(world, timeMs, Vertex3());
    SendCountUp(world, timeMs, info.team + KilledTeamKey, objectId);
    SendCountUp(world, timeMs, targetId + KilledTargetKey, objectId);
    // The AI library is told of the damage first and of the death second.
    world.SendToAi(MakeAiMessage<DamagedMessage>(timeMs, objectId, SaturatingInteger<std::int32_t>(damage), sourceId));
    world.SendToAi(MakeAiMessage<KilledMessage>(timeMs, objectId, sourceId));
    // The condition has to change before UpdateAnimCode, and the code before PlayAnimSound, which
    // looks up its sound by that code.
    info.condition = CharacterInfo::Dying;
    info.UpdateAnimCode(timeMs);
    PlayAnimSound(world, timeMs);
    // Dying turns to Dead when this animation ends; for a standing troop that is "SYXX".
    PostConditionRestore(world, "YXX", CharacterInfo::Dead, timeMs);
    contactMode = MovingToPoint;
}

void Troop::PlayHit(GameWorld& world, float damage, float oldMorale, Troop* attacker, std::int32_t timeMs,
                    std::int32_t sourceId)
{
    if (attacker)
        attacker->info.experience += HitExperience;
    // Sent only on the crossing: 25 to 15 reports the troop broken, a further fall from 15 to 10
    // does not.
    if (info.morale < BrokenMorale && oldMorale >= BrokenMorale)
        world.SendToAi(MakeAiMessage<BrokenMessage>(timeMs, objectId, sourceId));
    // Computer troops are stopped by a hit; the player's movement stays with the keys.
    if (!IsPlayer())
        PostInput(world, timeMs, Vertex3());
    // The hit condition is put on just long enough to find and play the hit's sound. The old
    // condition is back before pose is tested, and only at pose 1 does the troop stay in BeingHit
    // until the "IXX" animation ends. Otherwise the sound is all that the hit plays here.
    const std::int32_t saved = info.condition;
    info.condition = CharacterInfo::BeingHit;
    info.UpdateAnimCode(timeMs);
    PlayAnimSound(world, timeMs);
    info.condition = saved;
    info.UpdateAnimCode(timeMs);
    if (info.pose == 1) {
        info.condition = CharacterInfo::BeingHit;
        info.UpdateAnimCode(timeMs);
        PostConditionRestore(world, "IXX", saved, timeMs);
    }
    world.SendToAi(MakeAiMessage<DamagedMessage>(timeMs, objectId, SaturatingInteger<std::int32_t>(damage), sourceId));
}

void Troop::PlayAnimSound(GameWorld& world, std::int32_t timeMs)
{
    const CharacterDesc* description = Desc();
    const AnimRecord* anim = description ? description->FindAnim(info.animCode) : nullptr;
    if (!anim || !anim->sound)
        return;
    // A range of 0 in the animation record means none was given.
    const float range = anim->soundRange != 0.0f ? anim->soundRange : DefaultSoundRange;
    world.PlaySoundOnObject(anim->sound, objectId, timeMs, anim->soundFlags | TroopSoundFlags, range);
}

void Troop::PostConditionRestore(GameWorld& world, const char* rest, std::int32_t kind, std::int32_t timeMs)
{
    const CharacterDesc* description = Desc();
    // Without a description the length is 0, so the restore comes at timeMs itself and is not
    // lost.
    const std::int32_t length = description
        ? description->GetAnimLength(CharacterDesc::ParseAnimName(std::string(StanceLetter(info.stance)) + rest))
        : 0;
    // The event is given the troop's id and no pointer to it, and a time near the integer's limit
    // saturates instead of wrapping.
    world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, length),
                                     std::make_unique<ConditionRestoreEvent>(world, objectId, kind));
}
