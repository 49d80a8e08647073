// Extends GoalPlanner.
// Where a mission's NPCs left at the origin start: on a free node of their goal's room from which
// a portal is reached, or in rows inside a start area linked to their goal's objective.
#include "ai/AIContext.h"
#include "ai/behaviour/GoalPlanner.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/NodeWalk.h"
#include "ai/runtime/TempNode.h"
#include "core/BBox.h"

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint8_t GoalObjectiveKind = 4;
constexpr std::int32_t StartAreaCode = CodeOf(NpcGoal::MissionStartArea);
constexpr std::int32_t PlacementTask = CodeOf(NpcTask::Objectives);
constexpr float RowStep = 10.0f;
// The start area's box reaches this far below the first corner and above the second.
constexpr float BoxMargin = 1.0f;

// The origin is the mark of an NPC that has no start yet. Both ways of placing test it, so an NPC
// the mission file put somewhere, or one already placed for an earlier goal, is left where it
// stands.
bool AtOrigin(const NpcRecord& npc)
{
    return npc.position.x == 0.0f && npc.position.y == 0.0f && npc.position.z == 0.0f;
}

// The corner's z becomes the floor height nearest to it that the game offers where it places no
// node; a node it does place is handed back at once.
void ProbeCornerHeight(AIContext& context, std::int32_t room, Vertex3& corner, float* heights)
{
    // The probe node belongs to this call and goes with it; what is kept is the corner's new z,
    // picked from the heights the failed placing left in the buffer.
    TempNode probe(context, room);
    if (!probe.Place(corner, false, heights))
        PickNearestHeight(heights, corner);
}

} // namespace

void GoalPlanner::PrepareGoal(const MissionObjective& objective)
{
    const GoalRecord* goal = context_->goals.Find(objective.goalId);
    if (!goal)
        return;
    // The goal's own room comes first, the start areas are the fallback. With a room set and 6
    // parameters in use that are all zero, the NPCs go on the room's nodes; with exactly 3 in use
    // the start areas decide, even though a room is set.
    if (const TaskRecord* task = context_->tasks.Find(goal->id, PlacementTask)) {
        bool noArea = true;
        for (std::int32_t i = 0; i < 6; ++i)
            noArea = noArea && task->GetParam(i) == 0;
        const bool hasRoom = task->GetParam(TaskSlot::Room) != 0;
        if (hasRoom && (task->usedCount == 0 || (task->usedCount != 3 && noArea))) {
            PlaceOnRoomNodes(objective);
            return;
        }
    }
    // Start areas point at the goal's objective through its objective id, not its goal id. When
    // none does, the NPCs stay at the origin.
    std::vector<MissionObjective*> areas;
    for (const auto& other : context_->objectives.All()) {
        if (other->team == objective.team && other->kind == GoalObjectiveKind && other->code == StartAreaCode &&
            other->linkedTo == objective.objectiveId)
            areas.push_back(other.get());
    }
    if (areas.empty())
        return;
    const std::int32_t n = static_cast<std::int32_t>(areas.size());
    const std::int32_t k = n == 1 ? 0 : context_->Draw(n);
    // A draw of n names no start area.
    if (k < 0 || k >= n)
        return;
    MissionObjective& area = *areas[static_cast<std::size_t>(k)];
    bool noCorners = true;
    for (std::size_t i = 0; i < 6; ++i)
        noCorners = noCorners && area.parameters[i] == 0;
    if (noCorners && area.room != 0) {
        // PlaceOnRoomNodes picks NPCs by the objective's goal id, and ApplyObjectiveGoals gave the
        // area the id of its own start-area goal. Without this no NPC of the mission goal would
        // match. The new id stays in the area's objective.
        area.goalId = goal->id;
        PlaceOnRoomNodes(area);
        return;
    }
    LayOutStartArea(area, objective, goal->id);
}

void GoalPlanner::LayOutStartArea(const MissionObjective& area, const MissionObjective& objective, std::int32_t goalId)
{
    const auto& p = area.parameters;
    Vertex3 e{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    Vertex3 f{static_cast<float>(p[3]), static_cast<float>(p[4]), static_cast<float>(p[5])};
    const std::int32_t room = area.room;
    {
        // The nav lock covers the two corner probes and is released before the world lock is taken
        // for the NPCs below. Both probes use the one height buffer in turn.
        const auto nav = context_->LockNav(room);
        std::array<float, kNavHeightBufferFloats> heights{};
        ProbeCornerHeight(*context_, room, e, heights.data());
        ProbeCornerHeight(*context_, room, f, heights.data());
    }
    const BBox box({e.x, e.y, e.z - BoxMargin}, {f.x, f.y, f.z + BoxMargin});
    Vertex3 diagonal = f - e;
    Vertex3 step;
    // The step is RowStep long along the diagonal, and its x and y parts serve as the spacing
    // within and between rows. A diagonal of (30, 40, 0) is 50 long, so neighbours stand 6 apart
    // in x and rows 8 apart in y.
    DivideVector(diagonal, step, std::sqrt(diagonal.LengthSquared()));
    step = step * RowStep;
    Vertex3 at = e;
    for (const auto& [id, npc] : context_->registry.Walk()) {
        if (npc->teamId != objective.team || npc->goal != goalId || !AtOrigin(*npc))
            continue;
        {
            const std::lock_guard world(context_->registry.WorldLock());
            npc->position = at;
            npc->room = room;
            npc->lastRoom = room;
        }
        // The z never advances, so the whole group stands at the height found for the first
        // corner. Leaving the box in x starts the next row back at that corner's x.
        at.x += step.x;
        if (!box.Contains(at)) {
            at.x = e.x;
            at.y += step.y;
        }
    }
}

void GoalPlanner::PlaceOnRoomNodes(const MissionObjective& objective)
{
    for (const auto& [id, npc] : context_->registry.Walk()) {
        if (npc->teamId == objective.team && npc->goal == objective.goalId && AtOrigin(*npc))
            PlaceOnFreeNode(*npc, objective.room);
    }
}

void GoalPlanner::PlaceOnFreeNode(NpcRecord& npc, std::int32_t room)
{
    // The lock is held from choosing a node to writing the position. NodeReachesPortal locks the
    // same room again inside it, so LockNav has to allow nesting on one thread.
    const auto nav = context_->LockNav(room);
    for (NodeWalk walk(*context_, room, false); !walk.Done(); walk.Next()) {
        NavNode& node = walk.Node();
        // Occupancy is tested first because the portal test may run a path search for each portal.
        // If no node passes both, the NPC keeps its origin position.
        if (context_->registry.IsPointOccupied(node.position, room, 0) || !NodeReachesPortal(node, npc, room))
            continue;
        const std::lock_guard world(context_->registry.WorldLock());
        npc.position = node.position;
        npc.room = room;
        return;
    }
}

bool GoalPlanner::NodeReachesPortal(NavNode& node, const NpcRecord& npc, std::int32_t room)
{
    const auto nav = context_->LockNav(room);
    // One reachable portal is enough. In a room without portals each node fails, so
    // PlaceOnFreeNode places nobody there.
    for (NodeWalk walk(*context_, room, true); !walk.Done(); walk.Next()) {
        if (!walk.Node().IsPortal())
            continue;
        std::int32_t length = 0;
        if (!context_->pathSearches[0].Search(&npc, &node, &walk.Node(), length).empty())
            return true;
    }
    return false;
}
