// Extends AIController.
// Shoot-from-cover: while an enemy is alerted the NPC fights from one cover spot to the next, its
// stance chosen by how far it has to go, whether an enemy sees it and its health. With nothing to
// fight it hands over to its goal's strafing, bounding or running task, or heads for its area.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"

#include <cstddef>
#include <mutex>
#include <optional>

namespace {

// The in-view bit doubles as the exposed mark: an enemy sees the NPC where it stands.
constexpr std::uint32_t ShootCoverExposedFlag = kFlagInView;
// Below this health an exposed NPC crawls to its cover.
constexpr std::uint8_t ShootCoverSoundHealth = 90;
// A way of this many path points or more is walked upright.
constexpr std::size_t ShootCoverLongWay = 3;
constexpr std::int32_t ShootCoverRunGait = 4;

bool IsShootCoverExposed(const NpcRecord& npc)
{
    return (npc.flags & ShootCoverExposedFlag) != 0;
}

// Seek-and-destroy and destroy goals are done when no target is left, the others when their area
// holds no enemy.
bool IsHuntingGoal(const GoalRecord& goal)
{
    return goal.code == CodeOf(NpcGoal::SeekDestroy) || goal.code == CodeOf(NpcGoal::Destroy);
}

std::int32_t ShootCoverStance(std::size_t pathPoints, bool exposed, std::uint8_t health)
{
    if (exposed && health < ShootCoverSoundHealth)
        return CodeOf(NpcStance::Prone);
    return pathPoints >= ShootCoverLongWay ? CodeOf(NpcStance::Stand) : CodeOf(NpcStance::Kneel);
}

// The next point of the NPC's path, now its waypoint seen from where it stands (none at the end of
// the path), with what the choice of stance and gait reads, all in one locked look: the game
// thread's reactions walk the path and change the stance too.
struct ShootCoverStep {
    std::optional<Vertex3> waypoint;
    std::int32_t moveState = 0;
    std::size_t pathPoints = 0;
    std::int32_t stance = 0;
    std::uint8_t health = 0;
};

ShootCoverStep TakeShootCoverStep(NpcRegistry& registry, NpcRecord& npc)
{
    const std::scoped_lock world(registry.WorldLock());
    ShootCoverStep step;
    step.waypoint = npc.NextPathPoint();
    if (step.waypoint) {
        npc.waypoint = *step.waypoint;
        npc.farTarget = npc.position;
        npc.facing = *step.waypoint - npc.position;
        npc.moveProgress = 0;
    }
    step.moveState = npc.moveState;
    step.pathPoints = npc.path.size();
    step.stance = npc.stance;
    step.health = npc.health;
    return step;
}

} // namespace

void AIController::RunShootCover(NpcRecord& npc, GoalRecord& goal, TaskRecord& /*task*/)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    if (npc.control == 0)
        return;
    receiver.ReactShoot(&npc, nullptr);
    const bool linked = goal.linkedGoal != 0;
    if (linked && (IsHuntingGoal(goal) ? !receiver.HasLiveTarget(npc) : receiver.IsObjectiveAreaClear(npc))) {
        NextRoomOrAdvance(npc);
        return;
    }
    Vertex3 areaPoint{};
    std::int32_t areaRoom = 0;
    const bool inArea = receiver.IsInObjectiveArea(npc, areaPoint, areaRoom);
    if (inArea && linked) {
        NextRoomOrAdvance(npc);
        return;
    }

    Vertex3 position;
    std::int32_t wakeTime = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        position = npc.position;
        wakeTime = npc.wakeTime;
    }
    if (context.pathSearches[0].IsPointExposed(&npc, position)) {
        if (!IsShootCoverExposed(npc)) {
            const std::scoped_lock world(registry.WorldLock());
            npc.flags |= ShootCoverExposedFlag;
        }
        receiver.ReactShoot(&npc, nullptr);
    } else if (IsShootCoverExposed(npc)) {
        const std::scoped_lock world(registry.WorldLock());
        npc.flags &= ~ShootCoverExposedFlag;
    }
    // A callback is on its way: it brings the NPC back.
    if (wakeTime > context.GameClock())
        return;

    if (receiver.IsAnyEnemyAlerted(npc) && FightFromCover(npc))
        return;
    ShootCoverFallBack(npc, goal, inArea, areaPoint, areaRoom);
}

bool AIController::FightFromCover(NpcRecord& npc)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    if (IsWeaponReady(npc) && EngageEnemy(npc, nullptr))
        return true;
    const bool exposed = IsShootCoverExposed(npc);
    Vertex3 cover = kUnsetPoint;
    const bool found = FindCoverSpot(npc, cover, exposed);
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = ShootCoverRunGait;
    }
    if (!found)
        return false;

    // Already on its way to that spot: on along the path.
    bool onTheWay = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        onTheWay = npc.destination == cover && !npc.path.empty();
    }
    if (onTheWay) {
        if (const ShootCoverStep step = TakeShootCoverStep(registry, npc); step.waypoint) {
            SetMoveStateAndMove(npc, *step.waypoint, step.moveState);
            return true;
        }
    }

    Vertex3 position;
    std::int32_t room = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.ClearPath();
        if (!(npc.destination == cover))
            npc.destination = cover;
        position = npc.position;
        room = npc.room;
    }
    receiver.PlanPath(npc, 0);
    bool planned = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        planned = !npc.path.empty();
    }
    if (!planned)
        return false;
    if (context.NodeForPosition(position, room, npc.radius, npc.halfHeight))
        receiver.FindShootCoverSpot(npc, cover, exposed);
    const ShootCoverStep step = TakeShootCoverStep(registry, npc);
    if (!step.waypoint)
        return false;
    const std::int32_t stance = ShootCoverStance(step.pathPoints, IsShootCoverExposed(npc), step.health);
    if (step.stance != stance)
        receiver.SendStance(npc, stance);
    SetMoveStateAndMove(npc, *step.waypoint, ShootCoverRunGait);
    return true;
}

void AIController::ShootCoverFallBack(NpcRecord& npc, GoalRecord& goal, bool inArea, Vertex3 areaPoint,
                                      std::int32_t areaRoom)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    if (IsShootCoverExposed(npc)) {
        receiver.SendStance(npc, CodeOf(NpcStance::Kneel));
        receiver.ReactShoot(&npc, nullptr);
    }
    const TaskRecord* next = npc.taskList.Find(npc.goal, CodeOf(NpcTask::CircleStrafe));
    if (!next)
        next = npc.taskList.Find(npc.goal, CodeOf(receiver.sendAllStances ? NpcTask::Bounding : NpcTask::MoveRun));
    if (next) {
        {
            const std::scoped_lock world(context.registry.WorldLock());
            npc.task = next->code;
        }
        DispatchTask(npc, goal);
        return;
    }

    // Nothing to hand over to: the objective area. A point of (0, 0, 0) names no spot.
    const Vertex3 none{};
    if (inArea && areaPoint == none) {
        receiver.RefreshNpcAndPostArrived(npc);
        return;
    }
    Vertex3 position;
    std::int32_t room = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        position = npc.position;
        room = npc.room;
    }
    if (areaRoom != 0 && areaRoom != room)
        receiver.StepTowardRoom(npc, areaRoom, areaPoint, 0);
    else
        FindCoverNode(npc, position, areaPoint, false);
    if (areaPoint == none) {
        receiver.RefreshNpcAndPostArrived(npc);
        return;
    }
    MoveNpcTo(npc, areaPoint, CodeOf(NpcStance::Stand));
    bool moving = false;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        moving = !npc.path.empty();
    }
    if (!moving)
        receiver.RefreshNpcAndPostArrived(npc);
}
