// Extends AIController.
// The squad-help tasks (rally, repair, support, recharge, reload): the NPC walks to a squadmate, to
// where the mate is heading when it is under way, and calls a far mate over toward the meeting
// point (not when supporting). A meeting point off the net gets a temporary node for the search.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"
#include "objects/CharacterInfo.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The stance to walk in: exposed and hurt goes prone, exposed and scratched kneels.
std::int32_t SquadHelpStance(std::uint32_t flags, std::int32_t health)
{
    if ((flags & kFlagInView) == 0 || health >= 100)
        return CodeOf(NpcStance::Stand);
    return health <= 95 ? CodeOf(NpcStance::Prone) : CodeOf(NpcStance::Kneel);
}

// The node at the meeting point in the room: one whose box round the point holds the body, else one
// the game places (on the nearest floor height when the point is off the floor), else the room's
// nearest node.
NavNode* MeetingNodeAt(AIContext& context, Vertex3& point, std::int32_t room, float width, float height, TempNode& temp)
{
    if (NavNode* node = context.NodeForPosition(point, room, width, height))
        return node;
    std::array<float, kNavHeightBufferFloats> heights{};
    if (NavNode* node = temp.Place(point, false, heights.data()))
        return node;
    if (heights[0] >= 1.0f && PickNearestHeight(heights.data(), point)) {
        if (NavNode* node = temp.Place(point, true, nullptr))
            return node;
    }
    return context.NearestNode(point, room);
}

} // namespace

void AIController::RunSquadHelp(NpcRecord& npc, GoalRecord& /*goal*/, TaskRecord& task)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    MessageReceiver& receiver = context.receiver;
    std::recursive_mutex& lock = registry.WorldLock();

    if (task.GetParam(TaskSlot::First) == 0) {
        if (task.code == CodeOf(NpcTask::Repair))
            PickNeedySquadmate(npc, task);
        else if (task.code == CodeOf(NpcTask::Rally))
            PickFlaggedSquadmate(npc, task);
        else if (task.code == CodeOf(NpcTask::Support))
            PickHelpTarget(npc, task);
    }
    if (task.GetParam(TaskSlot::First) == 0) {
        if (registry.PlaceOf(npc).stance != CodeOf(NpcStance::Kneel))
            receiver.SendStance(npc, CodeOf(NpcStance::Kneel));
        return;
    }
    NpcRecord* mate = registry.Find(task.GetParam(TaskSlot::First), true);
    if (!mate) {
        {
            const std::scoped_lock world(lock);
            task.SetParam(TaskSlot::First, 0);
        }
        receiver.RefreshNpcAndPostArrived(npc);
        return;
    }

    const NpcRegistry::Place own = registry.PlaceOf(npc);
    const NpcRegistry::Place its = registry.PlaceOf(*mate);
    std::uint32_t mateFlags = 0;
    std::uint8_t mateControl = 0;
    float mateRadius = 0.0f;
    float mateHalfHeight = 0.0f;
    std::int32_t mateId = 0;
    {
        const std::scoped_lock world(lock);
        mateFlags = mate->flags.load();
        mateControl = mate->control;
        mateRadius = mate->radius;
        mateHalfHeight = mate->halfHeight;
        mateId = mate->characterId;
    }

    NavNode* myNode = context.NearestNode(own.position, own.room);
    if (!myNode)
        return;

    const bool mateUnderWay =
        its.moveState != CharacterInfo::Still && its.health >= 1 && (mateFlags & kFlagPinned) == 0 && mateControl != 0;
    Vertex3 point = mateUnderWay ? its.destination : its.position;
    const bool sameRoom = its.room == own.room;
    if (sameRoom) {
        // The step compares its out point with the point asked about: they must not be one.
        const Vertex3 near = point;
        FindCoverPointNear(npc, near, point);
    } else
        receiver.StepTowardRoom(npc, its.room, point, 0);

    // Looked up, placed and handed back in one room: the NPC's, where the search runs (the mate's
    // room is the same one when they share it).
    const float width = sameRoom ? mateRadius : npc.radius;
    const float height = sameRoom ? mateHalfHeight : npc.halfHeight;
    TempNode temp(context, own.room);
    std::vector<Vertex3> path;
    std::int32_t length = 0;
    Vertex3 target;
    {
        const auto nav = context.LockNav(own.room);
        NavNode* node = MeetingNodeAt(context, point, own.room, width, height, temp);
        if (!node)
            return;
        if (task.code == CodeOf(NpcTask::Support)) {
            bool found = false;
            node = receiver.FindSupportSpot(npc, node, found);
            if (!node)
                return;
        }
        target = node->position;
        path = context.pathSearches[0].Search(&npc, myNode, node, length);
    }
    temp.HandBack();
    const std::int32_t stance = SquadHelpStance(npc.flags.load(), own.health);

    if (path.empty()) {
        {
            const std::scoped_lock world(lock);
            npc.moveState = CharacterInfo::Run;
        }
        if (const std::int32_t portalRoom = context.NearestPortalNode(&npc, point); portalRoom != 0) {
            point = kUnsetPoint;
            receiver.StepTowardRoom(npc, portalRoom, point, 0);
            MoveNpcTo(npc, point, stance);
            if (!npc.path.empty())
                return;
        }
        FindCoverNode(npc, registry.PlaceOf(npc).position, point, false);
        MoveNpcTo(npc, point, stance);
        if (npc.path.empty())
            receiver.RefreshNpcAndPostArrived(npc);
        return;
    }

    Vertex3 waypoint;
    std::int32_t ownStance = 0;
    {
        const std::scoped_lock world(lock);
        task.SetParam(TaskSlot::SupportPoint, TruncToInt(target.x));
        task.SetParam(TaskSlot::SupportPoint + 1, TruncToInt(target.y));
        task.SetParam(TaskSlot::SupportPoint + 2, TruncToInt(target.z));
        npc.SetPath(std::move(path));
        const std::optional<Vertex3> next = npc.NextPathPoint();
        if (!next)
            return;
        waypoint = *next;
        npc.farTarget = npc.position;
        npc.destination = target;
        npc.destinationRoom = npc.room;
        npc.waypoint = waypoint;
        npc.facing = waypoint - npc.position;
        ownStance = npc.stance;
    }
    if (ownStance != stance)
        receiver.SendStance(npc, stance);
    SetMoveStateAndMove(npc, waypoint, 2);

    // A far mate comes toward the meeting point too; one being supported stays where it fights.
    const std::int32_t reach = 5 * TruncToInt(mateRadius + npc.radius);
    if (length > reach && mateControl != 0 && its.health >= 1 && task.code != CodeOf(NpcTask::Support))
        QueueCallOrder(npc, mateId, target);
}
