// Extends AIController.
// Circle-strafing: the NPC keeps firing at one chosen enemy while it moves from strafing spot to
// strafing spot round it; with the enemy gone it falls back to the engage steps. Each run is one
// step; the NPC's arrival brings the next. The chosen enemy is the task's parameter 0.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"

#include <cstdint>
#include <mutex>

namespace {

// After an engage step that acted a kneeling NPC drops prone; any other kneels. Both threads
// change the stance: it is read under the world lock.
void ToggleStrafeStance(NpcRegistry& registry, MessageReceiver& receiver, NpcRecord& npc)
{
    bool kneels = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        kneels = npc.stance == CodeOf(NpcStance::Kneel);
    }
    receiver.SendStance(npc, kneels ? CodeOf(NpcStance::Prone) : CodeOf(NpcStance::Kneel));
}

} // namespace

void AIController::RunCircleStrafe(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    std::uint8_t control = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        control = npc.control;
    }
    if (control == 0)
        return;

    std::int32_t targetId = task.GetParam(TaskSlot::First);
    if (targetId == 0) {
        receiver.ReactShoot(&npc, nullptr);
        targetId = receiver.FindNearestVisibleEnemy(npc);
        const std::scoped_lock world(registry.WorldLock());
        task.SetParam(TaskSlot::First, targetId);
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = CharacterInfo::Run;
    }

    NpcRecord* target = registry.Find(targetId, true);
    if (!target) {
        if (IsWeaponReady(npc)) {
            if (!EngageEnemy(npc, nullptr))
                receiver.RefreshNpcAndPostArrived(npc);
        } else if (CloseOnEnemy(npc, goal)) {
            ToggleStrafeStance(registry, receiver, npc);
        } else {
            receiver.RefreshNpcAndPostArrived(npc);
        }
        return;
    }

    receiver.TryShootAt(npc, *target);
    Vertex3 dest;
    std::int32_t room = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        dest = target->position;
        room = npc.room;
    }
    if (const ObjInfoPtr info = receiver.CharacterSnapshot(targetId)) {
        dest = MessageReceiver::SnapshotPosition(*info);
        const std::int32_t targetRoom = info->mover.room;
        if (targetRoom == room) {
            if (IsWeaponReady(npc) && EngageEnemy(npc, nullptr))
                return;
            if (CloseOnEnemy(npc, goal))
                ToggleStrafeStance(registry, receiver, npc);
            if (!PickStrafeNode(npc, dest)) {
                const Vertex3 around = dest;
                FindCoverNode(npc, around, dest, false);
            }
        } else {
            receiver.StepTowardRoom(npc, targetRoom, dest, 0);
        }
    }
    MoveNpcTo(npc, dest, CodeOf(NpcStance::Stand));
    bool noPath = false;
    Vertex3 here;
    {
        const std::scoped_lock world(registry.WorldLock());
        noPath = npc.path.empty();
        here = npc.position;
    }
    if (noPath) {
        dest = here;
        FindCoverNode(npc, here, dest, false);
        MoveNpcTo(npc, dest, CodeOf(NpcStance::Stand));
    }
    receiver.TryShootAt(npc, *target);
}
