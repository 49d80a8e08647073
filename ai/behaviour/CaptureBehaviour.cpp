// Extends AIController.
// Capture: the NPC picks one of the characters its goal lists as targets, walks up to it along an
// A* path and, standing close enough in the same room, captures it: it announces the capture,
// queues the capture order for the AI thread and looks again half a second to a second later.
// With no target left it hands over to the next room or the goal's advance.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/GoalTable.h"

#include <mutex>
#include <vector>

namespace {

// Under training a capture task below this priority waits.
constexpr std::int32_t CaptureTrainingPriority = 9;
constexpr std::int32_t CaptureWaitMs = 1000;
// After a capture the NPC looks again within this base plus a draw of up to as much again.
constexpr std::int32_t CaptureAfterMs = 500;
constexpr std::int32_t CaptureResponse = 120;
// A path of fewer points than this is short enough to capture from.
constexpr std::size_t CaptureMostPathPoints = 2;
constexpr std::int32_t CaptureFarDistance = 32767;
// The stance the portal fall-back moves with.
constexpr std::int32_t CapturePortalStance = 2;

// A record that is neither disabled nor captured already.
bool IsCapturable(const NpcRecord& record)
{
    return (record.flags & (kFlagDisabled | kFlagCaptured)) == 0;
}

// The node that holds the point for the NPC's body, else the room's nearest one.
NavNode* CaptureNodeAt(AIContext& context, const NpcRecord& npc, const Vertex3& point, std::int32_t room)
{
    if (NavNode* node = context.NodeForPosition(point, room, npc.radius, npc.halfHeight))
        return node;
    return context.NearestNode(point, room);
}

} // namespace

void AIController::RunCapture(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    const TaskRecord* targets = npc.taskList.Find(npc.goal, CodeOf(NpcTask::Targets));
    if (!targets || targets->usedCount <= 0)
        return;
    const bool training = goal.code == CodeOf(NpcGoal::Training);
    if (training && task.priority < CaptureTrainingPriority) {
        receiver.RequestCallbackIn(npc.characterId, CaptureWaitMs);
        return;
    }
    std::int32_t arrivalRoom = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        arrivalRoom = npc.lastRoom;
    }
    if (registry.PlaceOf(npc).room != arrivalRoom && TakeCoverOrReact(npc))
        return;

    NpcRecord* target = PickCaptureTarget(npc, *targets, task, training);
    if (!target) {
        RefreshTaskSquadmates(npc);
        if (goal.linkedGoal == 0) {
            {
                const std::scoped_lock world(registry.WorldLock());
                npc.task = CodeOf(NpcTask::ShootCover);
            }
            receiver.RequestCallbackIn(npc.characterId, CaptureWaitMs);
            return;
        }
        if (training) {
            if (const NpcRecord* callee = registry.FindByObjectNumber(task.GetParam(TaskSlot::Notify))) {
                const Vertex3 point{static_cast<float>(task.GetParam(TaskSlot::TrainingX)), 0.0f,
                                    static_cast<float>(task.mode)};
                PostOrder(callee->characterId, CodeOf(OrderCode::StepNotice), npc.characterId, point);
            }
        }
        NextRoomOrAdvance(npc);
        return;
    }
    if (!training && task.GetParam(TaskSlot::Second) == 0) {
        const std::scoped_lock world(registry.WorldLock());
        task.SetParam(TaskSlot::Second, target->objectNumber);
    }

    const NpcRegistry::Place its = registry.PlaceOf(*target);
    Vertex3 dest = its.position;
    if (its.room != registry.PlaceOf(npc).room) {
        std::int32_t room = its.room;
        if (!receiver.ShareCaptureRoom(npc, task, room)) {
            FindApproachSpot(npc, room);
            if (room == registry.PlaceOf(npc).room)
                room = its.room;
            receiver.SetGroupTaskParam(npc, room);
        }
        if (room != its.room)
            dest = kUnsetPoint;
        receiver.StepTowardRoom(npc, room, dest, 0);
        if (!IsUnsetPoint(dest) && npc.control != 0) {
            {
                const std::scoped_lock world(registry.WorldLock());
                npc.destination = dest;
                npc.destinationRoom = room;
            }
            RunRoutine(Routine::Overwatch, npc, goal, task);
            return;
        }
    }
    ApproachCaptureTarget(npc, *target, task, dest, training);
}

NpcRecord* AIController::PickCaptureTarget(NpcRecord& npc, const TaskRecord& targets, const TaskRecord& task,
                                           bool training)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    if (!training && task.GetParam(TaskSlot::Second) != 0) {
        NpcRecord* kept = registry.FindByObjectNumber(task.GetParam(TaskSlot::Second));
        if (kept && IsCapturable(*kept) && registry.PlaceOf(*kept).health > 1 && !HasBehaviourFlag(*kept))
            return kept;
    }
    // The bookkeeping of the walk: once a candidate in the NPC's room was reachable, its distance
    // is compared (against a fresh best whenever a route was found as well).
    std::int32_t best = CaptureFarDistance;
    bool sameFound = false;
    bool routeFound = false;
    std::int32_t lastSame = 0;
    std::int32_t lastRoute = 0;
    NpcRecord* chosen = nullptr;
    for (std::int32_t i = 0; i < targets.usedCount; ++i) {
        NpcRecord* cand = registry.FindByObjectNumber(targets.GetParam(i));
        if (!cand || !IsCapturable(*cand))
            continue;
        const NpcRegistry::Place own = registry.PlaceOf(npc);
        const NpcRegistry::Place its = registry.PlaceOf(*cand);
        if (its.room != own.room) {
            lastRoute = context.receiver.RouteDistance(npc, own.position, own.room, its.position, its.room, 0);
            if (lastRoute != 0)
                routeFound = true;
        } else if (IsNpcAtPoint(npc, its.position)) {
            lastSame = 1;
            sameFound = true;
        } else {
            lastSame = context.receiver.PathDistance(cand, its.position, own.position, own.room, false);
            if (lastSame != 0)
                sameFound = true;
        }
        if (sameFound) {
            if (routeFound)
                best = CaptureFarDistance;
            if (lastSame < best) {
                best = lastSame;
                chosen = cand;
            }
        } else if (routeFound && lastRoute < best) {
            best = lastRoute;
            chosen = cand;
        }
    }
    return chosen;
}

void AIController::ApproachCaptureTarget(NpcRecord& npc, NpcRecord& target, TaskRecord& task, Vertex3 dest,
                                         bool training)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    std::vector<Vertex3> path;
    std::int32_t length = 0;
    Vertex3 end;
    for (bool firstTry = true;; firstTry = false) {
        {
            const NpcRegistry::Place own = registry.PlaceOf(npc);
            const auto nav = context.LockNav(own.room);
            NavNode* toNode = CaptureNodeAt(context, npc, dest, own.room);
            NavNode* fromNode = CaptureNodeAt(context, npc, own.position, own.room);
            if (!toNode || !fromNode)
                return;
            end = toNode->position;
            path = context.pathSearches[0].Search(&npc, fromNode, toNode, length);
        }
        if (!path.empty())
            break;
        if (const std::int32_t portalRoom = context.NearestPortalNode(&npc, dest); portalRoom != 0) {
            dest = kUnsetPoint;
            receiver.StepTowardRoom(npc, portalRoom, dest, 0);
            {
                const std::scoped_lock world(registry.WorldLock());
                npc.moveState = CharacterInfo::Run;
            }
            MoveNpcTo(npc, dest, CapturePortalStance);
            if (!npc.path.empty())
                return;
        }
        if (!firstTry) {
            receiver.RefreshNpcAndPostArrived(npc);
            return;
        }
        const Vertex3 from = dest;
        FindCoverNode(npc, from, dest, false);
    }

    const NpcRegistry::Place own = registry.PlaceOf(npc);
    const NpcRegistry::Place its = registry.PlaceOf(target);
    if (its.room == own.room && (target.flags & kFlagCaptured) == 0 && path.size() < CaptureMostPathPoints &&
        length <= static_cast<std::int32_t>(npc.observation)) {
        AnnounceResponse(&npc, &npc, CaptureResponse, 1);
        PostOrder(target.characterId, CodeOf(OrderCode::JoinEscape), npc.characterId);
        {
            const std::scoped_lock world(registry.WorldLock());
            if (!training)
                task.SetParam(TaskSlot::Second, 0);
            npc.ClearPath();
            npc.ClearRoute();
            npc.moveState = CharacterInfo::Still;
            npc.destinationRoom = npc.room;
        }
        receiver.RequestCallbackIn(npc.characterId, CaptureAfterMs + registry.DrawOnSeed(npc, CaptureAfterMs));
        return;
    }

    Vertex3 waypoint;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.farTarget = kUnsetPoint;
        npc.moveState = CharacterInfo::Run;
        waypoint = npc.TakePath(std::move(path), end);
    }
    if (registry.PlaceOf(npc).stance != CodeOf(NpcStance::Stand))
        receiver.SendStance(npc, CodeOf(NpcStance::Stand));
    SetMoveStateAndMove(npc, waypoint, CharacterInfo::Walk);
}
