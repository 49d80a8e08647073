// Extends AIController.
// Move-to-cover and run-away: the NPC heads for its objective point or a cover spot; while an
// alerted enemy is known it takes fresh cover, or, running away, a hiding place from that enemy.
// How far it has to go, its health and whether it is exposed choose its stance and gait.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/runtime/AiCodes.h"

#include <cstddef>
#include <mutex>
#include <optional>

namespace {

constexpr std::int32_t RunAwayTask = CodeOf(NpcTask::RunAway);
constexpr std::int32_t OverwatchTaskCode = CodeOf(NpcTask::Overwatch);
constexpr std::int32_t CoverStand = CodeOf(NpcStance::Stand);
constexpr std::int32_t CoverKneel = CodeOf(NpcStance::Kneel);
constexpr std::int32_t CoverProne = CodeOf(NpcStance::Prone);
// Health from which an NPC moves upright.
constexpr std::uint8_t SoundHealth = 90;
constexpr std::int32_t CoverRunGait = 4;

bool IsUnknownCoverPoint(const Vertex3& point)
{
    return point.x == kUnsetCoordinate;
}

// A cover spot round the NPC into out, out unchanged when there is none. The nearest choice is
// measured from the NPC itself: measured from the unknown point, no candidate counts as near and
// none of several would be taken.
void FindCoverRoundNpc(AIController& controller, NpcRecord& npc, Vertex3& out)
{
    Vertex3 spot = npc.position;
    if (controller.FindCoverSpot(npc, spot, true))
        out = spot;
}

struct CoverMove {
    std::int32_t stance;
    std::int32_t moveState;
};

// A long way goes upright unless hurt; a short one prone. Exposure hurries the sound on a long way
// and the hurt on a short one.
CoverMove ChooseCoverMove(std::size_t pathPoints, std::uint8_t health, bool exposed)
{
    const bool sound = health >= SoundHealth;
    if (pathPoints > 2) {
        if (!sound)
            return {CoverKneel, 2};
        if (exposed)
            return {CoverStand, pathPoints > 4 ? 4 : 3};
        return {CoverStand, 2};
    }
    if (!sound)
        return {CoverProne, exposed ? 4 : 3};
    return {CoverProne, 2};
}

} // namespace

void AIController::RunMoveCover(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    if (npc.control == 0)
        return;
    Vertex3 spot = kUnsetPoint;
    StoreTaskPoint(npc, task, spot);
    if (IsUnknownCoverPoint(spot))
        FindCoverRoundNpc(*this, npc, spot);
    Vertex3 areaPoint{};
    std::int32_t areaRoom = 0;
    if (receiver.IsInObjectiveArea(npc, areaPoint, areaRoom) && goal.linkedGoal != 0) {
        NextRoomOrAdvance(npc);
        return;
    }

    const std::int32_t enemy = receiver.FindNearestAlertedEnemy(npc.teamId, npc.position, npc.room, 0);
    if (enemy != MessageReceiver::NoAlertedEnemy) {
        if (const ObjInfoPtr info = receiver.CharacterSnapshot(enemy)) {
            Vertex3 hide = kUnsetPoint;
            FindCoverRoundNpc(*this, npc, hide);
            const Vertex3 enemyPosition = MessageReceiver::SnapshotPosition(*info);
            // Running away, the hiding place is sought round the fresh cover spot (round the
            // first spot when there is none), so the NPC ends out of the enemy's way.
            if (Vertex3& around = IsUnknownCoverPoint(hide) ? spot : hide;
                task.code == RunAwayTask && !IsUnknownCoverPoint(around))
                FindHidingSpot(npc, around, enemyPosition, true);
            if (!IsUnknownCoverPoint(hide))
                spot = hide;
        }
    }

    if (IsUnknownCoverPoint(spot)) {
        if (receiver.sendAllStances && npc.taskList.Find(npc.goal, OverwatchTaskCode)) {
            {
                const std::scoped_lock world(registry.WorldLock());
                npc.task = OverwatchTaskCode;
            }
            DispatchTask(npc, goal);
            return;
        }
        MoveOrArrive(npc, areaPoint, areaRoom);
        return;
    }
    if ((npc.flags & kFlagEscorted) != 0)
        receiver.CheckEscortArrivals(npc);
    if (npc.stance != CoverStand)
        receiver.SendStance(npc, CoverStand);
    if (!(npc.destination == spot)) {
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.ClearPath();
            npc.destination = spot;
        }
        receiver.PlanPath(npc, 0);
    }

    std::optional<Vertex3> next;
    {
        const std::scoped_lock world(registry.WorldLock());
        next = npc.NextPathPoint();
    }
    if (next) {
        const CoverMove move = ChooseCoverMove(npc.path.size(), npc.health, (npc.flags & kFlagInView) != 0);
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.waypoint = *next;
            npc.facing = *next - npc.position;
            npc.farTarget = npc.position;
            npc.moveProgress = 0;
        }
        if (npc.stance != move.stance)
            receiver.SendStance(npc, move.stance);
        SetMoveStateAndMove(npc, npc.waypoint, move.moveState);
        return;
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = CoverRunGait;
    }
    if (npc.stance != CoverKneel)
        receiver.SendStance(npc, CoverKneel);
    Vertex3 dest = npc.position;
    FindCoverNode(npc, npc.position, dest, false);
    MoveNpcTo(npc, dest, CoverStand);
}

void AIController::MoveOrArrive(NpcRecord& npc, Vertex3 dest, std::int32_t room)
{
    if (room != npc.room)
        context_->receiver.StepTowardRoom(npc, room, dest, 0);
    if (dest == Vertex3{0.0f, 0.0f, 0.0f})
        context_->receiver.RefreshNpcAndPostArrived(npc);
    else
        MoveNpcTo(npc, dest, CoverStand);
}
