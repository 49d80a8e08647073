/*
 * Runs two fight orders along one path: find the troop by id, note its opponent, work the weapon,
 * stop the troop and hold a pose. The stop and the return to pose 1 go through the game time queue
 * and name the troop by id, so no pointer to it outlives the call. Pose 1 is also the entry
 * condition, so a troop still holding a pose ignores further orders.
 */
#include "objects/AiShootEvent.h"

#include "core/EventQueue.h"
#include "core/KivRand.h"
#include "core/TimeMath.h"
#include "objects/CharacterDesc.h"
#include "objects/LockedTroop.h"
#include "objects/PoseEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/Troop.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponHandler.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <numbers>

namespace {

// The pose held for the weapon's animation of that state, then set back.
void HoldPose(GameWorld& world, Troop& troop, WeaponHandler& weapon, std::int32_t pose, std::int32_t animState,
              std::int32_t timeMs)
{
    troop.info.pose = pose;
    troop.info.UpdateAnimCode(timeMs);
    // The floor of 2 puts the return at least 1 ms after the start: a length of 0 posts it at
    // timeMs + 1, a length of 500 at timeMs + 499.
    const std::int32_t duration = std::max(weapon.StateAnimMs(animState), 2);
    world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, duration - 1),
                                     std::make_unique<PoseEvent>(world, troop.objectId, 1));
}

} // namespace

void AiShootEvent::Execute()
{
    WithTroop(World(), shooterId_, [&](GameWorld& world, Troop& troop) {
        if (troop.info.pose != 1)
            return;
        ActiveObject* target = world.FindObject(targetId_);
        // Set before the early return, so an order whose target is gone clears the old partner to
        // -1.
        troop.contactPartner = target ? targetId_ : -1;
        if (!target)
            return;
        WeaponHandler* weapon = troop.CurrentWeapon();
        if (weapon) {
            weapon->PullTrigger(time, -1);
            weapon->ReleaseTrigger();
        }
        // Keep the first launch's projectile resident for the shots; one that cannot load is skipped.
        const CharacterDesc* description = troop.Desc();
        if (description && !description->weapons.empty() && description->weapons.front()) {
            if (const WeaponLaunch* launch = description->weapons.front()->GetLaunch(1)) {
                // A failed load must not end the order: the stop and the pose below still have to
                // follow.
                try {
                    world.LoadObjectFile(launch->bullet);
                } catch (const std::exception& e) {
                    if (world.App().Prefs().misc.actionDebug)
                        world.ShowMessage(e.what(), {1.0f, 1.0f, 0.0f, -1.0f}, 10000);
                }
            }
        }
        world.App().GameTimeQueue().Post(time, std::make_unique<SetVelocityEvent>(world, shooterId_, Vertex3{}));
        if (weapon)
            HoldPose(world, troop, *weapon, 2, WeaponHandler::Firing, time);
    });
}

void AiDefendEvent::Execute()
{
    WithTroop(World(), defenderId_, [&](GameWorld& world, Troop& troop) {
        if (troop.info.pose != 1)
            return;
        ActiveObject* attacker = world.FindObject(attackerId_);
        troop.contactPartner = attacker ? attackerId_ : -1;
        if (!attacker)
            return;
        const Vertex3 base = troop.GetPosition(time);
        const Vertex3 eye{base.x, base.y, base.z + 3.0f};
        const Vertex3 offset = attacker->Description() ? attacker->Description()->GetOffset() : Vertex3{};
        Vertex3 direction = attacker->GetPosition(time) + offset - eye;
        // A draw of 16384 leaves the axis alone; one of 20000 shifts it by 3616 * 0.0001, about
        // 0.36. Each axis takes its own draw.
        direction.z += static_cast<float>(KivRand() - 16384) * AimJitter;
        direction.y += static_cast<float>(KivRand() - 16384) * AimJitter;
        direction.x += static_cast<float>(KivRand() - 16384) * AimJitter;
        const float length = std::sqrt(direction.LengthSquared());
        // A zero or non-finite length cannot be normalised; the troop then keeps its heading but
        // still blocks.
        if (length > 0.0f && std::isfinite(length)) {
            direction = direction * (1.0f / length);
            const float pi = std::numbers::pi_v<float>;
            const float sine = std::clamp(direction.y, -1.0f, 1.0f);
            // The arcsine covers half a turn, so a negative x is mirrored through pi. For level
            // directions, +x gives pi/2, +y gives pi and -x gives 3 pi/2.
            const float heading = (direction.x >= 0.0f ? std::asin(sine) : pi - std::asin(sine)) + pi / 2.0f;
            troop.mover.SetHeading(heading);
        }
        WeaponHandler* weapon = troop.CurrentWeapon();
        if (weapon) {
            weapon->StartBlock(time);
            weapon->StopBlock();
        }
        world.App().GameTimeQueue().Post(time, std::make_unique<SetVelocityEvent>(world, defenderId_, Vertex3{}));
        if (weapon)
            HoldPose(world, troop, *weapon, 3, WeaponHandler::Blocking, time);
    });
}
