// Extends AIController.
// The formation task: a squad moves as one group. The leader walks its route leg by leg and stops
// at every change of direction until each member stands in its slot beside it; the members keep
// their slots, and the last one to arrive sends the leader on.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t FormationStand = CodeOf(NpcStance::Stand);
constexpr std::int32_t FormationGait = 4;

bool IsUnknownFormationPoint(const Vertex3& point)
{
    return point.x == kUnsetCoordinate;
}

// The node for one end of a leader's leg in its room: the node whose box holds the point, else one
// the game places there (the start tries the nearest floor height too), else the room's nearest.
NavNode* FormationLegNode(AIContext& context, const NpcRecord& npc, std::int32_t room, const Vertex3& point,
                          TempNode& temp, bool start)
{
    if (NavNode* node = context.NodeForPosition(point, room, npc.radius, npc.halfHeight))
        return node;
    if (start) {
        std::array<float, kNavHeightBufferFloats> heights{};
        if (NavNode* node = temp.Place(point, false, heights.data()))
            return node;
        Vertex3 onFloor = point;
        if (heights[0] > 0.0f && PickNearestHeight(heights.data(), onFloor)) {
            if (NavNode* node = temp.Place(onFloor, true, nullptr))
                return node;
        }
    } else if (NavNode* node = temp.Place(point, false, nullptr)) {
        return node;
    }
    return context.NearestNode(point, room);
}

struct FormationLeg {
    std::vector<Vertex3> path;
    // Where the leg's end node stands.
    Vertex3 end;
};

// The leader's path from its position to the target; none when an end has no node or the search
// finds no way. With sameSpotFallback, two ends on one spot away from the leader or the target
// make a one-point path to the target. Every node placed here is handed back before the return.
std::optional<FormationLeg> PlanFormationLeg(AIContext& context, const NpcRecord& npc, const Vertex3& target,
                                             bool sameSpotFallback)
{
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    const auto nav = context.LockNav(at.room);
    TempNode startTemp(context, at.room);
    TempNode endTemp(context, at.room);
    NavNode* start = FormationLegNode(context, npc, at.room, at.position, startTemp, true);
    NavNode* end = FormationLegNode(context, npc, at.room, target, endTemp, false);
    if (!start || !end)
        return std::nullopt;
    std::int32_t length = 0;
    FormationLeg leg{context.pathSearches[0].Search(&npc, start, end, length), end->position};
    if (leg.path.empty()) {
        const Vertex3 spot = start->position;
        if (!sameSpotFallback || !(spot == end->position) || (spot == at.position && spot == target))
            return std::nullopt;
        leg.path = {target};
    }
    return leg;
}

// The next point of the record's path, or, with the path used up, the task's route point.
Vertex3 NextFormationTarget(AIContext& context, NpcRecord& npc, TaskRecord& task)
{
    std::optional<Vertex3> next;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        next = npc.NextPathPoint();
    }
    if (next)
        return *next;
    Vertex3 target = kUnsetPoint;
    StoreTaskPoint(npc, task, target);
    return target;
}

// Sends the leader along its next leg, or, at a turn, holds it and re-forms the members round its
// new heading.
void AdvanceFormationLeader(AIController& controller, NpcRecord& leader, TaskRecord& task)
{
    AIContext& context = *controller.Context();
    NpcRegistry& registry = context.registry;
    const Vertex3 target = NextFormationTarget(context, leader, task);
    if (IsUnknownFormationPoint(target) || target == leader.position)
        return;
    auto leg = PlanFormationLeg(context, leader, target, true);
    if (!leg)
        return;
    MessageReceiver::ThinPathPoints(leg->path, leader.position);
    std::optional<Vertex3> next;
    bool turned = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        leader.SetPath(std::move(leg->path));
        leader.farTarget = kUnsetPoint;
        leader.taskPoint = leader.destination;
        leader.destination = leg->end;
        leader.destinationRoom = leader.room;
        next = leader.NextPathPoint();
        if (!next || *next == leader.position)
            return;
        leader.waypoint = *next;
        leader.legStart = leader.position;
        const Vertex3 before = leader.facing;
        const Vertex3 heading = *next - leader.position;
        if (heading.x != 0.0f || heading.y != 0.0f)
            leader.facing = heading;
        turned = !(leader.facing == before);
        if (turned) {
            // The leader waits at the turn; the members re-form round its new heading first.
            leader.ClearPath();
            leader.destination = leader.taskPoint;
            leader.destinationRoom = leader.room;
        } else {
            leader.flags &= ~kFlagFormationHold;
            leader.moveState = FormationGait;
            leader.moveProgress = 0;
        }
    }
    if (turned) {
        controller.OrderFormationMembers(leader);
        const std::scoped_lock world(registry.WorldLock());
        leader.flags |= kFlagFormationHold;
        return;
    }
    controller.MoveToFormationSlot(leader);
    if (context.registry.PlaceOf(leader).stance != FormationStand)
        context.receiver.SendStance(leader, FormationStand);
    context.receiver.SendMoveCommand(leader, *next);
}

// The leader's step: under way it starts its next leg; standing or holding it waits for the
// members, then goes on.
void LeadFormation(AIController& controller, NpcRecord& npc, TaskRecord& task)
{
    AIContext& context = *controller.Context();
    NpcRegistry& registry = context.registry;
    const bool holding = (npc.flags & kFlagFormationHold) != 0;
    bool atWaypoint = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        atWaypoint = npc.position == npc.waypoint;
    }
    if (!atWaypoint && !holding) {
        // Under way: the next leg starts from where the leader stands.
        const Vertex3 target = NextFormationTarget(context, npc, task);
        if (IsUnknownFormationPoint(target))
            return;
        auto leg = PlanFormationLeg(context, npc, target, false);
        if (!leg)
            return;
        Vertex3 waypoint;
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.farTarget = kUnsetPoint;
            waypoint = npc.TakePath(std::move(leg->path), leg->end);
            npc.moveState = FormationGait;
            npc.moveProgress = 0;
            npc.flags &= ~kFlagFormationHold;
        }
        if (registry.PlaceOf(npc).stance != FormationStand)
            context.receiver.SendStance(npc, FormationStand);
        context.receiver.SendMoveCommand(npc, waypoint);
        return;
    }
    if (!controller.AreMembersInFormation(npc)) {
        const std::scoped_lock world(registry.WorldLock());
        npc.flags |= kFlagFormationHold;
        return;
    }
    AdvanceFormationLeader(controller, npc, task);
}

// A member's step: off its slot it walks straight there; in it, it holds, and the last one in
// sends the leader on.
void KeepFormationSlot(AIController& controller, NpcRecord& npc, std::int32_t leaderId, TaskRecord& task)
{
    AIContext& context = *controller.Context();
    NpcRegistry& registry = context.registry;
    {
        const ObjInfoPtr info = context.receiver.CharacterSnapshot(npc.characterId);
        if (!info)
            return;
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(registry.WorldLock());
        npc.position = position;
    }
    Vertex3 slot = kUnsetPoint;
    if (!controller.FormationSlotPoint(npc, leaderId, slot)) {
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.flags &= ~kFlagFormationHold;
            if (IsUnknownFormationPoint(slot))
                return;
            npc.SetPath({slot});
            npc.destination = slot;
            npc.destinationRoom = npc.room;
            npc.farTarget = kUnsetPoint;
            npc.moveState = FormationGait;
            npc.waypoint = slot;
            npc.legStart = npc.position;
            npc.facing = slot - npc.position;
            npc.moveProgress = 0;
        }
        if (registry.PlaceOf(npc).stance != FormationStand)
            context.receiver.SendStance(npc, FormationStand);
        context.receiver.SendMoveCommand(npc, slot);
        return;
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.flags |= kFlagFormationHold;
    }
    NpcRecord* leader = registry.Find(leaderId, true);
    if (!leader || !controller.AreMembersInFormation(*leader))
        return;
    // The last member in its slot sends the leader on.
    AdvanceFormationLeader(controller, *leader, task);
}

} // namespace

void AIController::RunFormationTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    if (task.GetParam(TaskSlot::First) == 0)
        return;
    Vertex3 areaPoint{};
    std::int32_t areaRoom = 0;
    if (context_->receiver.IsInObjectiveArea(npc, areaPoint, areaRoom) && goal.linkedGoal != 0) {
        ForEachSquadMember(npc);
        return;
    }
    const std::int32_t leader = FindSquadLeader(npc);
    if (leader == npc.characterId)
        LeadFormation(*this, npc, task);
    else
        KeepFormationSlot(*this, npc, leader, task);
}
