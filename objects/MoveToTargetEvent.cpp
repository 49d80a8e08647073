/*
 * Drives a troop to a point and decides when it is there. AiMoveEvent stores the target and takes
 * a move step; MoveToTargetEvent measures the distance, then either posts another AiMoveEvent or
 * stops the troop. They share two points on the troop: secondPoint is made equal to targetPoint on
 * arrival, which marks that target as dealt with.
 */
#include "objects/MoveToTargetEvent.h"

#include "aibridge/CAIMessage.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "objects/LockedTroop.h"
#include "objects/MoverWakeEvent.h"
#include "objects/Troop.h"
#include "objects/TroopMoveInputEvent.h"
#include "objects/WeaponHandler.h"

#include <memory>

void AiMoveEvent::Execute()
{
    WithTroop(World(), troopId_, [&](GameWorld& world, Troop& troop) {
        CharacterInfo& info = troop.info;
        if (info.condition == CharacterInfo::Dead || info.condition == CharacterInfo::Dying) {
            troop.contactMode = Troop::Idle;
            return;
        }
        // Clears the mark of the last arrival, so that reaching the same point again is reported
        // again.
        troop.secondPoint = Vertex3{Troop::None, Troop::None, Troop::None};
        troop.targetPoint = target_;
        if (info.pose == 2) {
            // The pose's reset after the fire animation carries the move on.
            troop.SetRequestedGait(gait_);
            return;
        }
        troop.contactMode = Troop::MovingToPoint;
        troop.mover.CommitRotation(time);
        const Vertex3 away = target_ - troop.GetPosition(time);
        // Squared lengths without z: 0.3 away gives 0.09 and the troop stands still, 0.4 gives
        // 0.16 and it moves.
        const bool near = away.x * away.x + away.y * away.y < StopReach;
        troop.SetRequestedGait(near ? CharacterInfo::Still : gait_);
        troop.MoveStep(world, time, false);
    });
}

void MoveToTargetEvent::Execute()
{
    WithTroop(World(), troopId_, [&](GameWorld& world, Troop& troop) {
        const Vertex3 position = troop.GetPosition(time);
        Vertex3 away = position - troop.targetPoint;
        float reach = ArrivalReach;
        if (troop.contactMode == Troop::Closing) {
            if (const ActiveObject* partner = troop.Partner()) {
                away = position - partner->GetPosition(time);
                const WeaponHandler* weapon = troop.CurrentWeapon();
                const float range = weapon ? weapon->GetRange() : 0.0f;
                // A weapon range of 10 gives a reach of 100. Without a weapon the reach is 0, and
                // even a distance of 0 does not count as arrived.
                reach = range * range;
            }
        }
        EventQueue& queue = world.App().GameTimeQueue();
        if (away.x * away.x + away.y * away.y >= reach) {
            // This target's arrival was already handled, so a troop that has moved off since is
            // not sent back.
            if (troop.targetPoint == troop.secondPoint)
                return;
            // An order with the gait Still would leave the troop standing short of its goal.
            const std::int32_t gait =
                troop.requestedGait == CharacterInfo::Still ? CharacterInfo::Run : troop.requestedGait;
            queue.Post(time, std::make_unique<AiMoveEvent>(world, troopId_, troop.targetPoint, gait));
            return;
        }
        Mover& mover = troop.mover;
        mover.CommitRotation(time);
        mover.velocity = mover.velocity * ArrivalSpeedShare;
        queue.Post(time, std::make_unique<TroopMoveInputEvent>(world, troopId_, Vertex3()));
        troop.SetGait(CharacterInfo::Still, time);
        troop.SetRequestedGait(CharacterInfo::Still);
        ScheduleMoverWake(world, troop, time, SaturatingAddMs(time, ArrivalWakeMs));
        // Must come before secondPoint is set below, or the points would be equal and no arrival
        // told.
        if (!(troop.targetPoint == troop.secondPoint))
            world.SendToAi(MakeAiMessage<ArrivedMessage>(time, troopId_, troop.targetPoint));
        troop.contactMode = Troop::Idle;
        troop.secondPoint = troop.targetPoint;
    });
}
