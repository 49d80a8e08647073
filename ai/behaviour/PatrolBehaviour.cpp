// Extends AIController.
// The patrol: an NPC walks from point to point of its patrol room, pausing 10 to 30 s at each,
// fights what it meets on the way and, healthy with an enemy about, asks to be taken along. The
// points are the room's nodes, the corners of a box, or a ring of points; the patrol task's
// parameters hold them (filled once from the goal's objective) and the NPC's wake time says
// whether a pause is due.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"
#include "core/BBox.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The kinds of patrol a patrol task's used count names.
constexpr std::int32_t PatrolLastBoxCount = 5;
constexpr std::int32_t PatrolFirstListCount = 6;
// An NPC this healthy asks to be taken along when an enemy is about.
constexpr std::uint8_t PatrolTakeAlongHealth = 90;
// The pause at a point: 10 s and up to 20 s more.
constexpr std::int32_t PatrolPauseMs = 10000;
constexpr std::int32_t PatrolPauseSpreadMs = 20000;
// The next step of a hurried patrol that found no way.
constexpr std::int32_t PatrolRetryMs = 100;
// The move states of the patrol's moves: 1 unless health, sight or the box ask for 3 or 4.
constexpr std::int32_t PatrolWalk = 1;
constexpr std::int32_t PatrolSneak = 3;
constexpr std::int32_t PatrolRun = 4;
// Health at or below which an NPC that sees an enemy goes prone, and below which it kneels.
constexpr std::uint8_t PatrolProneHealth = 95;
constexpr std::uint8_t PatrolFullHealth = 100;
// The coin of the ring walk.
constexpr std::int32_t PatrolCoinRange = 32767;

Vertex3 PatrolTriple(const TaskRecord& task, std::int32_t first)
{
    return {static_cast<float>(task.GetParam(first)), static_cast<float>(task.GetParam(first + 1)),
            static_cast<float>(task.GetParam(first + 2))};
}

bool IsPatrolTripleSet(const TaskRecord& task, std::int32_t first)
{
    return task.GetParam(first) != 0 || task.GetParam(first + 1) != 0 || task.GetParam(first + 2) != 0;
}

void StorePatrolTriple(TaskRecord& task, std::int32_t first, const Vertex3& point)
{
    task.SetParam(first, TruncToInt(point.x));
    task.SetParam(first + 1, TruncToInt(point.y));
    task.SetParam(first + 2, TruncToInt(point.z));
}

// The stance and move state of a patrol move by health and whether an enemy is in view.
std::pair<std::int32_t, std::int32_t> PatrolGait(std::uint8_t health, bool inView, std::int32_t moveState)
{
    if (health >= PatrolFullHealth)
        return {CodeOf(NpcStance::Stand), moveState};
    if (inView) {
        if (health <= PatrolProneHealth)
            return {CodeOf(NpcStance::Prone), moveState};
        return {CodeOf(NpcStance::Kneel), PatrolRun};
    }
    return {CodeOf(NpcStance::Kneel), PatrolSneak};
}

// What a step reads of the record's fields that the game thread also writes, in one locked look.
struct PatrolLook {
    std::uint8_t control = 0;
    std::uint8_t health = 0;
    std::int32_t room = 0;
    Vertex3 position;
};

PatrolLook LookAtPatroller(std::recursive_mutex& lock, const NpcRecord& npc)
{
    const std::scoped_lock world(lock);
    return {npc.control, npc.health, npc.room, npc.position};
}

// The node for a point of the room: a node whose box holds the point (which then moves onto it),
// else one the game places (on the floor height nearest the point when the point is off the
// floor), else the room's node nearest the point.
NavNode* PatrolNodeAt(AIContext& context, const NpcRecord& npc, std::int32_t room, Vertex3& point, TempNode& temp)
{
    std::array<float, kNavHeightBufferFloats> heights{};
    if (NavNode* node = context.receiver.Attach(&npc, point, room, temp, heights.data(), false)) {
        if (!temp.Placed())
            point = node->position;
        return node;
    }
    PickNearestHeight(heights.data(), point);
    return context.NearestNode(point, room);
}

} // namespace

void AIController::RunPatrolTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    std::recursive_mutex& lock = context.registry.WorldLock();
    const PatrolLook look = LookAtPatroller(lock, npc);
    if (look.control == 0)
        return;

    if (look.health >= PatrolTakeAlongHealth && receiver.IsGroupInOneRoom(npc) && receiver.IsAnyEnemyAlerted(npc) &&
        receiver.AskSquadmateToTakeAlong(npc))
        return;
    const auto inView = [&npc] { return (npc.flags & kFlagInView) != 0; };
    if (goal.code != CodeOf(NpcGoal::Training) && inView())
        receiver.ReactShoot(&npc, nullptr);

    // A step after a move pauses; an enemy in sight of a ready weapon leaves no time for one.
    const bool hurry = IsWeaponReady(npc) && inView();
    const std::int32_t now = context.GameClock();
    std::int32_t pause = 0;
    {
        const std::scoped_lock world(lock);
        if (hurry)
            npc.wakeTime = 0;
        if (npc.wakeTime != 0) {
            pause = PatrolPauseMs + context.registry.DrawOnSeed(npc, PatrolPauseSpreadMs);
            npc.wakeTime = pause;
        } else {
            // Non-zero even at the clock's start, so that the next step pauses.
            npc.wakeTime = std::max(now, 1);
        }
    }
    if (pause != 0) {
        receiver.RequestCallbackIn(npc.characterId, pause);
        const std::scoped_lock world(lock);
        npc.wakeTime = 0;
        return;
    }

    const TaskRecord* objectives = npc.taskList.Find(goal.id, CodeOf(NpcTask::Objectives));
    if (!objectives)
        return;
    if (!IsPatrolTripleSet(task, 3)) {
        if (IsPatrolTripleSet(*objectives, 0) && !IsPatrolTripleSet(*objectives, 3)) {
            PatrolBoxFromRoutePoint(npc, task, *objectives);
        } else if (IsPatrolTripleSet(*objectives, 0)) {
            const std::scoped_lock world(lock);
            for (std::int32_t i = 0; i < 6; ++i)
                task.SetParam(i, objectives->GetParam(i));
            task.usedCount = PatrolLastBoxCount;
            task.SetParam(TaskSlot::Room, objectives->GetParam(TaskSlot::Room));
        }
        if (task.GetParam(TaskSlot::Room) == 0 && objectives->GetParam(TaskSlot::Room) != 0) {
            const std::scoped_lock world(lock);
            task.SetParam(TaskSlot::Room, objectives->GetParam(TaskSlot::Room));
        }
    }

    Vertex3 point = kUnsetPoint;
    std::int32_t moveState = PatrolWalk;
    const std::int32_t patrolRoom = task.GetParam(TaskSlot::Room);
    // Fights an enemy on the way: true when that took the step.
    const auto engage = [&](const BBox* area) {
        if (IsWeaponReady(npc))
            return EngageEnemy(npc, area);
        CloseOnEnemy(npc, goal);
        return false;
    };
    if (look.room != patrolRoom) {
        point = PatrolTriple(task, 0);
        receiver.StepTowardRoom(npc, patrolRoom, point, 0);
        moveState = PatrolRun;
    } else if (task.usedCount <= 0) {
        if (engage(nullptr))
            return;
        PickPatrolNode(npc, task, point);
    } else if (task.usedCount <= PatrolLastBoxCount) {
        const Vertex3 a = PatrolTriple(task, 0);
        const Vertex3 b = PatrolTriple(task, 3);
        const BBox area(a, b);
        if (engage(&area))
            return;
        PickRandomPatrolPoint(npc, a, b, point);
        if (!area.Contains(look.position))
            moveState = PatrolRun;
    } else {
        if (engage(nullptr))
            return;
        PickNeighbourPatrolPoint(npc, task, point);
    }
    if (point.z == kUnsetCoordinate)
        return;

    // Plain names, not a structured binding: the leg's lambda below captures them.
    const std::pair<std::int32_t, std::int32_t> stanceAndGait = PatrolGait(look.health, inView(), moveState);
    const std::int32_t stance = stanceAndGait.first;
    const std::int32_t gait = stanceAndGait.second;
    {
        const std::scoped_lock world(lock);
        npc.destination = point;
        npc.destinationRoom = look.room;
    }

    // Nodes placed for either end go back to the game on every way out, the destination's first
    // (the guards end in the opposite order of their making).
    TempNode ownTemp(context, look.room);
    TempNode destTemp(context, look.room);
    const auto handBack = [&] {
        destTemp.HandBack();
        ownTemp.HandBack();
    };
    std::vector<Vertex3> path;
    bool straight = false;
    {
        const auto nav = context.LockNav(look.room);
        NavNode* dest = PatrolNodeAt(context, npc, look.room, point, destTemp);
        if (!dest)
            return;
        Vertex3 at = look.position;
        NavNode* own = PatrolNodeAt(context, npc, look.room, at, ownTemp);
        if (!own)
            return;
        straight = own == dest && point != look.position;
        if (!straight) {
            std::int32_t length = 0;
            path = context.pathSearches[0].Search(&npc, own, dest, length);
            handBack();
        }
    }

    // The leg starts: straight to the point, or along the path to its first point.
    const auto startLeg = [&](std::vector<Vertex3> steps) {
        Vertex3 waypoint = point;
        bool restance = false;
        {
            const std::scoped_lock world(lock);
            if (!steps.empty()) {
                npc.SetPath(std::move(steps));
                // A path whose every point lies in the NPC's body box still ends somewhere: its last point.
                waypoint = npc.NextPathPoint().value_or(npc.path.back());
            }
            npc.destination = point;
            npc.waypoint = waypoint;
            npc.legStart = npc.position;
            npc.facing = waypoint - npc.position;
            npc.moveState = gait;
            npc.moveProgress = 0;
            restance = npc.stance != stance;
        }
        if (restance)
            receiver.SendStance(npc, stance);
        receiver.SendMoveCommand(npc, waypoint);
    };
    if (straight) {
        startLeg({});
        handBack();
        return;
    }
    if (!path.empty()) {
        startLeg(std::move(path));
        return;
    }

    // No way there: toward the nearest portal's room, else to cover near where it stands; the
    // arrival brings the next step.
    if (const std::int32_t room = context.NearestPortalNode(&npc, point); room != 0) {
        point = kUnsetPoint;
        receiver.StepTowardRoom(npc, room, point, 0);
    } else {
        point = look.position;
        FindCoverNode(npc, look.position, point, false);
    }
    MoveNpcTo(npc, point, stance);
    // The posted arrival brings the next step at once. That step pauses, unless an enemy is in
    // sight of a ready weapon: then it would find no way again at the same instant, without end,
    // so its next step comes a moment later instead.
    if (hurry) {
        receiver.RequestCallbackIn(npc.characterId, PatrolRetryMs);
        return;
    }
    receiver.RefreshNpcAndPostArrived(npc);
}

void AIController::PatrolBoxFromRoutePoint(NpcRecord& npc, TaskRecord& patrol, const TaskRecord& objectives)
{
    AIContext& context = *context_;
    // The neighbours of the point's node in link order, read under the nav lock alone.
    const std::int32_t room = LookAtPatroller(context.registry.WorldLock(), npc).room;
    std::vector<Vertex3> linked;
    {
        const auto nav = context.LockNav(room);
        const NavNode* node = context.NearestNode(PatrolTriple(objectives, 0), room);
        if (!node)
            return;
        for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
            if (const NavNode* other = link->OtherEnd(*node))
                linked.push_back(other->position);
        }
    }
    const auto count = static_cast<std::int32_t>(linked.size());
    std::int32_t k = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        k = context.registry.DrawOnSeed(npc, count);
    }
    // A draw of the link count, or a node without links, leaves no link to follow.
    if (k >= count)
        return;
    const Vertex3 near = linked[static_cast<std::size_t>(k)];
    std::optional<Vertex3> far;
    float best = 0.0f;
    for (const Vertex3& other : linked) {
        if (other == near)
            continue;
        const float d = Distance(near, other);
        if (d > best) {
            best = d;
            far = other;
        }
    }
    if (!far)
        return;
    const std::scoped_lock world(context.registry.WorldLock());
    StorePatrolTriple(patrol, 0, near);
    StorePatrolTriple(patrol, 3, *far);
    patrol.usedCount = PatrolLastBoxCount;
}

void AIController::PickNeighbourPatrolPoint(NpcRecord& npc, const TaskRecord& patrol, Vertex3& out)
{
    AIContext& context = *context_;
    const std::int32_t n = patrol.usedCount;
    if (n < PatrolFirstListCount)
        return;
    // Points past the parameters all read (0, 0, 0): after the first of them none comes nearer.
    const std::int32_t count = std::min(n / 3, patrol.Capacity() / 3 + 2);
    const PatrolLook look = LookAtPatroller(context.registry.WorldLock(), npc);
    const auto nav = context.LockNav(look.room);
    Vertex3 prior = PatrolTriple(patrol, n - 3);
    float best = kUnsetCoordinate;
    Vertex3 before{0, 0, 0};
    std::int32_t next = n;
    for (std::int32_t k = 0; k < count; ++k) {
        const NavNode* node = context.NearestNode(PatrolTriple(patrol, 3 * k), look.room);
        if (!node)
            continue;
        const float d = Distance(look.position, node->position);
        if (d < best) {
            best = d;
            before = prior;
            next = k == n / 3 - 1 ? 0 : 3 * (k + 1);
        }
        prior = node->position;
    }
    // The ring is walked one neighbour at a time, back or on at random.
    if (context.Draw(PatrolCoinRange) % 2 != 0) {
        out = before;
        return;
    }
    if (next >= n - 2)
        return;
    const NavNode* node = context.NearestNode(PatrolTriple(patrol, next), look.room);
    out = node ? node->position : before;
}
