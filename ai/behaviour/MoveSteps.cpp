// Extends AIController.
// The steps with which the behaviours move an NPC: start a walk along a planned path, change the
// gait and re-send the move, queue a call order, wake or re-task the NPC's squad, and the point
// operations they share.
#include "ai/behaviour/MoveSteps.h"

#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "aibridge/NavNode.h"

#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t TaskPointSource = CodeOf(NpcTask::Objectives);
constexpr std::int32_t OverwatchTask = CodeOf(NpcTask::Overwatch);
constexpr std::int32_t CaptureTask = CodeOf(NpcTask::Capture);
// The game's arrival reach, squared, on the ground.
constexpr float GameArrivalReachSquared = 4.0f;

// Comparing the goal as well as team and squad leaves out squadmates already working on another
// goal, so the squad-wide changes below do not disturb them.
bool SameSquadAndGoal(const NpcRecord& a, const NpcRecord& b)
{
    return a.teamId == b.teamId && a.squadId == b.squadId && a.goal == b.goal;
}

// Reads three parameters in a row as x, y and z: first = 3 takes parameters 3, 4 and 5.
Vertex3 ParamPoint(const TaskRecord& task, std::int32_t first)
{
    return {static_cast<float>(task.GetParam(first)), static_cast<float>(task.GetParam(first + 1)),
            static_cast<float>(task.GetParam(first + 2))};
}

} // namespace

bool WithinGameArrivalReach(const Vertex3& a, const Vertex3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    // Squared lengths avoid a root, and height is left out. The limit is strict: dx = 2, dy = 0
    // gives 4, which is not within reach.
    return dx * dx + dy * dy < GameArrivalReachSquared;
}

void DivideVector(Vertex3& vector, Vertex3& out, float divisor)
{
    if (divisor != 0.0f) {
        const double d = divisor;
        vector = {static_cast<float>(vector.x / d), static_cast<float>(vector.y / d), static_cast<float>(vector.z / d)};
    }
    out = vector;
}

void MidpointOf(const NpcRecord& npc, float x, float y, float z, Vertex3& out)
{
    out = (Vertex3{x, y, z} - npc.position) * 0.5f + npc.position;
}

Vertex3& StoreTaskPoint(NpcRecord& npc, TaskRecord& task, Vertex3& out)
{
    const TaskRecord* objectives = npc.taskList.Find(task.goalId, TaskPointSource);
    // The early return leaves out as the caller set it, so a caller that starts from kUnsetPoint
    // can test for that value afterwards.
    if (!objectives)
        return out;
    if (task.usedCount >= TaskSlot::Room)
        task.SetParam(TaskSlot::Room, objectives->GetParam(TaskSlot::Room));
    Vertex3 point = kUnsetPoint;
    if (objectives->usedCount >= 2 && objectives->GetParam(TaskSlot::First) != kOpenParam)
        point = ParamPoint(*objectives, 0);
    if (objectives->usedCount >= 6 && objectives->GetParam(3) < kOpenParam) {
        Vertex3 second = ParamPoint(*objectives, 3);
        // Two points on the floor of a flat area: the midpoint stays on the floor.
        if (objectives->GetParam(2) + objectives->GetParam(5) == 0) {
            point.z = 0.0f;
            second.z = 0.0f;
        }
        // With (0, 0, 10) and (20, 8, 30) the result is (10, 4, 20).
        point = point + (second - point) * 0.5f;
    }
    out = point;
    return out;
}

// For an NPC already standing at a doorway point, where a normal move would neither move it nor
// report arrival. True means a walk into the room beyond was ordered; false means nothing was
// changed and the caller still has to act.
bool AIController::StepThroughDoorway(NpcRecord& npc, const Vertex3& point, std::int32_t stance, std::int32_t moveState)
{
    const NpcRegistry::Place at = context_->registry.PlaceOf(npc);
    if (!WithinGameArrivalReach(point, at.position))
        return false;
    std::int32_t beyondRoom = 0;
    {
        // Only the room number is copied out under the nav lock, so the door node is not used once
        // the lock is gone.
        const auto nav = context_->LockNav(at.room);
        if (const NavPortalNode* door = context_->PortalNodeAt(at.room, point))
            beyondRoom = door->partner->roomIndex;
    }
    if (beyondRoom == 0 || beyondRoom == at.room)
        return false;
    Vertex3 beyond = point;
    SpotBeyondDoorway(npc, beyondRoom, beyond);
    // beyond starts as the doorway point, so finding it unchanged means there is no spot to step
    // to.
    if (beyond == point)
        return false;
    WalkStraightTo(npc, beyond, stance, moveState);
    return true;
}

// True means the NPC stays where it is and has a wake-up due in waitMs. False means the caller
// goes on with its move, and point may by then have been replaced with a free spot beside the
// doorway.
bool AIController::WaitBesideTakenDoorway(NpcRecord& npc, Vertex3& point, std::int32_t waitMs)
{
    const NpcRegistry::Place at = context_->registry.PlaceOf(npc);
    Vertex3 beside = point;
    {
        const auto nav = context_->LockNav(at.room);
        const NavPortalNode* door = context_->PortalNodeAt(at.room, point);
        if (!door || !context_->registry.IsPointOccupied(point, at.room, npc.characterId))
            return false;
        FreeSpotNextTo(npc, *door, beside);
    }
    if (beside == point)
        return false;
    // A move this short would bring no arrival report to start the next step, so a timed callback
    // does that instead.
    if (WithinGameArrivalReach(beside, at.position)) {
        context_->receiver.RequestCallbackIn(npc.characterId, waitMs);
        return true;
    }
    point = beside;
    return false;
}

// Skips PlanPath and gives the NPC a path of a single point, so nothing is routed round obstacles.
// MoveNpcTo is the planned counterpart.
void AIController::WalkStraightTo(NpcRecord& npc, const Vertex3& point, std::int32_t stance, std::int32_t moveState)
{
    {
        const std::lock_guard world(context_->registry.WorldLock());
        // Must be set before WalkPath, because SendMoveCommand takes the gait it sends from
        // moveState.
        npc.moveState = moveState;
        npc.ClearPath();
        npc.destination = point;
        npc.farTarget = npc.position;
        npc.SetPath({point});
    }
    WalkPath(npc, stance);
}

// Path, destination and waypoint are left alone, so the caller sets those itself.
void AIController::SetMoveStateAndMove(NpcRecord& npc, const Vertex3& point, std::int32_t moveState)
{
    {
        const std::lock_guard world(context_->registry.WorldLock());
        npc.moveState = moveState;
    }
    context_->receiver.SendMoveCommand(npc, point);
}

void AIController::QueueCallOrder(const NpcRecord& npc, std::int32_t value, const Vertex3& point)
{
    auto order = MakeAiMessage<CallCmdMessage>(0, value, CodeOf(OrderCode::MoveToPoint), npc.characterId, point);
    // An equal order already waiting makes this one redundant, so calling this at every step does
    // not fill the queue. The unsent order is freed by its own pointer.
    if (context_->queue.HasEquivalent(*order))
        return;
    context_->queue.Push(AiMessagePtr(order.release()));
}

// Squadmates may refresh one another without looping: a second refresh of the same NPC at the same
// game time becomes a callback 100 ms later.
void AIController::RefreshTaskSquadmates(const NpcRecord& npc)
{
    for (const auto& [id, other] : context_->registry.Walk()) {
        if (other->IsActive() && other->characterId != npc.characterId && other->task == npc.task &&
            other->teamId == npc.teamId && other->squadId == npc.squadId)
            context_->receiver.RefreshNpcAndPostArrived(*other);
    }
}

// Runs in two passes. The first only asks whether another active member with the same goal is
// covering; if none is, nothing changes. The second clears the marks of the whole group, this NPC
// included.
void AIController::ClearSquadRoleMarks(const NpcRecord& npc)
{
    const auto members = context_->registry.Walk();
    bool covered = false;
    for (const auto& [id, other] : members)
        covered = covered ||
            (other != &npc && other->IsActive() && SameSquadAndGoal(*other, npc) &&
             (other->flags & kFlagCovering) != 0);
    if (!covered)
        return;
    std::vector<NpcRecord*> refresh;
    {
        const std::lock_guard world(context_->registry.WorldLock());
        for (const auto& [id, other] : members) {
            if (!other->IsActive() || !SameSquadAndGoal(*other, npc))
                continue;
            // Must be tested before the flags are cleared below, or no member would be refreshed.
            if ((other->flags & kFlagCovering) != 0)
                refresh.push_back(other);
            other->flags &= ~(kFlagCovering | kFlagOverwatchBound);
            if (other->task == OverwatchTask || other->task == CaptureTask) {
                other->moveProgress = 0;
                other->pathValues = {};
                other->hopValues = {};
            }
        }
    }
    // The game is asked only after the world lock is let go.
    for (NpcRecord* other : refresh)
        context_->receiver.RefreshNpcAndPostArrived(*other);
}

// Gives this NPC's task to the active squadmates that share its goal. Those already on the task
// are skipped, so a repeated call changes and refreshes nobody.
void AIController::SyncSquadTask(const NpcRecord& npc)
{
    std::vector<NpcRecord*> refresh;
    {
        const std::lock_guard world(context_->registry.WorldLock());
        for (const auto& [id, other] : context_->registry.Walk()) {
            if (other == &npc || !other->IsActive() || !SameSquadAndGoal(*other, npc) || other->task == npc.task)
                continue;
            other->task = npc.task;
            refresh.push_back(other);
        }
    }
    for (NpcRecord* other : refresh)
        context_->receiver.RefreshNpcAndPostArrived(*other);
}

// Looks for a node near the halfway point: from (0, 0, 0) toward (20, 0, 0) it searches round (10,
// 0, 0).
void AIController::PointTowardNearestNode(const NpcRecord& npc, float x, float y, float z, Vertex3& out)
{
    const Vertex3 target{x, y, z};
    const Vertex3 candidate = npc.position + (target - npc.position) * 0.5f;
    NavNode* node = context_->NearestNode(candidate, npc.room);
    // Set before the checks, so out holds a usable point on every return. The NPC's own position
    // means no node was found to step to.
    out = npc.position;
    if (!node || node->position == target || node->position == npc.position)
        return;
    if (context_->receiver.CanReachNode(&npc, node))
        out = node->position;
}
// The gait is not chosen here: set moveState first if it has to change. When planning leaves the
// path empty no move is sent, which BerserkBehaviour detects by testing npc.path afterwards.
void AIController::MoveNpcTo(NpcRecord& npc, const Vertex3& point, std::int32_t stance)
{
    {
        const std::lock_guard world(context_->registry.WorldLock());
        npc.ClearPath();
        npc.destination = point;
        npc.farTarget = npc.position;
    }
    context_->receiver.PlanPath(npc, 0);
    WalkPath(npc, stance);
}

void AIController::WalkPath(NpcRecord& npc, std::int32_t stance)
{
    // Copied out under the lock, so the orders below can be sent after it is released.
    Vertex3 waypoint;
    {
        const std::lock_guard world(context_->registry.WorldLock());
        // This check also guards the call to back() below, which is undefined on an empty path.
        if (npc.path.empty())
            return;
        // A path whose every point lies in the NPC's body box still ends somewhere: its last point.
        waypoint = npc.NextPathPoint().value_or(npc.path.back());
        npc.waypoint = waypoint;
        npc.legStart = npc.position;
        // An offset, not a unit direction: from (10, 10, 0) to (13, 14, 0) it is (3, 4, 0).
        npc.facing = waypoint - npc.position;
        npc.moveProgress = 0;
    }
    if (npc.stance != stance)
        context_->receiver.SendStance(npc, stance);
    // Sends nothing when npc.control is 0. Otherwise it also sets when the move counts as overdue:
    // for 15 feet, about 10000 ms of travel plus 3000 ms of grace.
    context_->receiver.SendMoveCommand(npc, waypoint);
}
