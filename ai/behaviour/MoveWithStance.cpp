// Extends AIController.
// Moving with a fixed stance toward a task's point, and hit-and-run: phases of firing steps
// between dashes to the squadmate nearest the objective area. Both are one step of an NPC's task,
// run on the AI thread; what they must remember between steps lives in the task's parameters.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/GoalTable.h"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// A dash draws the next phase's firing steps, 0 to this many.
constexpr std::int32_t MostFiringSteps = 6;
// Training moves below this priority wait; so does a training NPC already in its area.
constexpr std::int32_t TrainingMovePriority = 9;
constexpr std::int32_t StanceMoveWaitMs = 1000;
// The front runner with no enemy in sight waits this long and up to as long again.
constexpr std::int32_t FrontRunnerWaitMs = 1000;

std::int32_t StanceOfMove(std::int32_t taskCode)
{
    switch (static_cast<NpcTask>(taskCode)) {
    case NpcTask::MoveCrawl:
        return CodeOf(NpcStance::Prone);
    case NpcTask::MoveCrouch:
        return CodeOf(NpcStance::Kneel);
    default:
        return CodeOf(NpcStance::Stand);
    }
}

bool IsTrainingGoal(const GoalRecord& goal)
{
    return goal.code == CodeOf(NpcGoal::Training);
}

bool SeesEnemy(const NpcRecord& npc)
{
    return (npc.flags & kFlagInView) != 0;
}

// The node that holds the point for the NPC's body, else the room's nearest one.
NavNode* NodeForNpcAt(AIContext& context, const NpcRecord& npc, const Vertex3& point)
{
    if (NavNode* node = context.NodeForPosition(point, npc.room, npc.radius, npc.halfHeight))
        return node;
    return context.NearestNode(point, npc.room);
}

} // namespace

std::vector<Vertex3> AIController::SearchUnseenFirst(const NpcRecord& npc, NavNode* from, NavNode* to)
{
    PathSearch& search = context_->pathSearches[0];
    for (const int mode : {2, 1, 0}) {
        const ScopedExposureMode scoped(search, mode);
        std::int32_t length = 0;
        std::vector<Vertex3> path = search.Search(&npc, from, to, length);
        if (!path.empty())
            return path;
    }
    return {};
}

void AIController::MoveWithStanceBehaviour(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    const bool training = IsTrainingGoal(goal);
    const std::int32_t stance = StanceOfMove(task.code);
    // A finished move hands over to the goal's next room or goal, or asks for a fresh look.
    const auto finish = [&] {
        if (goal.linkedGoal != 0)
            NextRoomOrAdvance(npc);
        else
            receiver.RefreshNpcAndPostArrived(npc);
    };

    if (!training)
        receiver.ReactShoot(&npc, nullptr);
    Vertex3 point = kUnsetPoint;
    std::int32_t room = npc.room;
    if (!training) {
        if (receiver.IsInObjectiveArea(npc, point, room)) {
            finish();
            return;
        }
    } else {
        if (receiver.IsGroupInObjectiveArea(npc)) {
            finish();
            return;
        }
        if (receiver.IsInObjectiveArea(npc, point, room)) {
            receiver.RequestCallbackIn(npc.characterId, StanceMoveWaitMs);
            return;
        }
    }
    if (training && task.priority < TrainingMovePriority) {
        receiver.RequestCallbackIn(npc.characterId, StanceMoveWaitMs);
        return;
    }

    if (point == kUnsetPoint) {
        point = {static_cast<float>(task.GetParam(TaskSlot::First)),
                 static_cast<float>(task.GetParam(TaskSlot::First + 1)),
                 static_cast<float>(task.GetParam(TaskSlot::First + 2))};
        room = task.GetParam(TaskSlot::Room);
        if (room == 0) {
            // Only the room is wanted: the objective's point stays out of the move.
            Vertex3 objective = kUnsetPoint;
            const std::scoped_lock world(context.registry.WorldLock());
            StoreTaskPoint(npc, task, objective);
            room = task.GetParam(TaskSlot::Room);
        }
    }

    if (room != npc.room) {
        receiver.StepTowardRoom(npc, room, point, 0);
    } else {
        if (SeesEnemy(npc)) {
            if (IsWeaponReady(npc) && EngageEnemy(npc, nullptr))
                return;
            CloseOnEnemy(npc, goal);
        }
        if (context.registry.IsPointOccupied(point, npc.room, npc.characterId))
            receiver.FindReachableSpotNear(npc, point, point, npc.halfHeight + npc.radius, false);
    }
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc.moveState = CharacterInfo::Run;
    }
    MoveNpcTo(npc, point, stance);
}

void AIController::HitAndRunBehaviour(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    // Nothing to run to, or no way there: the NPC shoots from cover instead.
    const auto shootFromCover = [&](bool restartSteps) {
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.task = CodeOf(NpcTask::ShootCover);
            if (restartSteps)
                npc.stepCounter = 0;
        }
        receiver.RefreshNpcAndPostArrived(npc);
    };

    if (npc.room != npc.lastRoom && TakeCoverOrReact(npc))
        return;

    if (task.GetParam(TaskSlot::First) != 0) {
        if (SeesEnemy(npc)) {
            RunRoutine(Routine::ShootFromCover, npc, goal, task);
            {
                const std::scoped_lock world(registry.WorldLock());
                task.SetParam(TaskSlot::First, task.GetParam(TaskSlot::First) - 1);
            }
            RefreshTaskSquadmates(npc);
        } else {
            receiver.ReactHitRun(npc, nullptr);
        }
        return;
    }

    Vertex3 area = kUnsetPoint;
    std::int32_t areaRoom = 0;
    if (receiver.IsInObjectiveArea(npc, area, areaRoom)) {
        if (goal.linkedGoal != 0)
            NextRoomOrAdvance(npc);
        else
            shootFromCover(false);
        return;
    }
    // The room route keeps no search state between runs: nothing to reset after it.
    if (areaRoom != npc.room)
        receiver.StepTowardRoom(npc, areaRoom, area, 0);

    Vertex3 dest = kUnsetPoint;
    std::int32_t squad = 0;
    if (npc.room != areaRoom)
        squad = NearestSquadmateByPath(npc, area, areaRoom, dest);
    NearestSquadmateByPath(npc, area, areaRoom, dest);
    if (dest == kUnsetPoint) {
        shootFromCover(true);
        return;
    }

    // The NPC is the one nearest the area: the others run to it.
    if (npc.position == dest && squad != 1) {
        if (squad > 1)
            RefreshTaskSquadmates(npc);
        if (!SeesEnemy(npc)) {
            {
                const std::scoped_lock world(registry.WorldLock());
                npc.stepCounter = 0;
            }
            const std::int32_t wait = FrontRunnerWaitMs + context.Draw(FrontRunnerWaitMs);
            receiver.RequestCallbackIn(npc.characterId, wait);
            return;
        }
        if (!IsTrainingGoal(goal))
            receiver.ReactShoot(&npc, nullptr);
    }

    std::vector<Vertex3> path;
    Vertex3 end;
    {
        auto nav = context.LockNav(npc.room);
        NavNode* destNode = NodeForNpcAt(context, npc, dest);
        NavNode* own = NodeForNpcAt(context, npc, npc.position);
        if (!destNode || !own)
            return;
        PathSearch& search = context.pathSearches[0];
        const std::vector<Vertex3> plan = SearchUnseenFirst(npc, own, destNode);
        // The dash ends at the second of two path points in a row that no enemy sees, or at the
        // last point when that one is unseen; else at the squadmate's node.
        if (plan.size() > 1)
            destNode = nullptr;
        for (const Vertex3& step : plan) {
            if (search.IsPointExposed(&npc, step)) {
                destNode = nullptr;
                continue;
            }
            const bool taken = destNode != nullptr;
            destNode = context.NearestNode(step, npc.room);
            if (taken)
                break;
        }
        if (!destNode)
            destNode = NodeForNpcAt(context, npc, dest);
        if (destNode) {
            end = destNode->position;
            const ScopedExposureMode plain(search, 0);
            std::int32_t length = 0;
            path = search.Search(&npc, own, destNode, length);
        }
    }
    if (path.empty()) {
        shootFromCover(false);
        return;
    }

    Vertex3 waypoint;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.farTarget = kUnsetPoint;
        waypoint = npc.TakePath(std::move(path), end);
    }
    if (npc.stance != CodeOf(NpcStance::Stand))
        receiver.SendStance(npc, CodeOf(NpcStance::Stand));
    SetMoveStateAndMove(npc, waypoint, CharacterInfo::Walk);
    const std::scoped_lock world(registry.WorldLock());
    task.SetParam(TaskSlot::First, context.Draw(MostFiringSteps));
}
