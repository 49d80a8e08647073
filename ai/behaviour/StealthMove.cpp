// Extends AIController.
// The stealth move (and avoid): the NPC creeps toward its objective area, or a cover spot, one nav
// hop a run. Each run plans a fresh path out of enemies' sight where it can, sends a move to its
// first point only and keeps no path, so every hop is planned from where the NPC then stands. With
// no path it heads for a portal, a cover spot or a spot near it instead.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <mutex>
#include <vector>

namespace {

// An exposed NPC below this health creeps prone, else kneeling.
constexpr std::uint8_t StealthProneBelowHealth = 90;

// The node at the point for the NPC's body; else a temporary node placed there (with a heights
// buffer, at the floor height nearest the point when the game finds none there); else the room's
// nearest node.
NavNode* StealthEndNode(AIContext& context, const NpcRecord& npc, const Vertex3& point, TempNode& temp, float* heights)
{
    if (NavNode* node = context.NodeForPosition(point, npc.room, npc.radius, npc.halfHeight))
        return node;
    if (NavNode* node = temp.Place(point, false, heights))
        return node;
    Vertex3 onFloor = point;
    if (heights && heights[0] != 0.0f && PickNearestHeight(heights, onFloor)) {
        if (NavNode* node = temp.Place(onFloor, true, nullptr))
            return node;
    }
    return context.NearestNode(point, npc.room);
}

std::int32_t StealthStance(const NpcRecord& npc)
{
    if ((npc.flags & kFlagInView) == 0)
        return CodeOf(NpcStance::Stand);
    return npc.health < StealthProneBelowHealth ? CodeOf(NpcStance::Prone) : CodeOf(NpcStance::Kneel);
}

} // namespace

void AIController::RunStealthMove(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    // The game thread keeps the flag up to date: each test reads it afresh.
    const auto exposed = [&npc] { return (npc.flags & kFlagInView) != 0; };

    Vertex3 spot = kUnsetPoint;
    std::int32_t room = 0;
    if (receiver.IsInObjectiveArea(npc, spot, room) && goal.linkedGoal != 0) {
        NextRoomOrAdvance(npc);
        return;
    }
    if (room == 0 && spot == kUnsetPoint) {
        if (goal.code == CodeOf(NpcGoal::Escape) && (npc.flags & kFlagCaptured) != 0) {
            if (TaskRecord* flocking = npc.taskList.Find(goal.id, CodeOf(NpcTask::Flocking)))
                RunRoutine(Routine::Flocking, npc, goal, *flocking);
            return;
        }
        room = npc.room;
        FindCoverSpot(npc, spot, true);
    }

    // Escorts left behind: back into cover near where the NPC stands.
    if (!exposed() && receiver.AreEscortsElsewhere(npc)) {
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.moveState = CharacterInfo::Run;
            npc.moveProgress = 0;
        }
        FindCoverNode(npc, npc.position, spot, false);
        MoveNpcTo(npc, spot, CodeOf(NpcStance::Stand));
        if (npc.path.empty())
            receiver.RefreshNpcAndPostArrived(npc);
        return;
    }

    if (room != npc.room) {
        receiver.StepTowardRoom(npc, room, spot, 0);
        if (spot == kUnsetPoint) {
            RunRoutine(Routine::Panic, npc, goal, task);
            return;
        }
    }

    if (room == npc.room && IsNpcAtPoint(npc, spot) && !exposed()) {
        if (npc.savedLinkedGoal == 0)
            return;
        {
            const std::scoped_lock world(registry.WorldLock());
            goal.linkedGoal = npc.savedLinkedGoal;
            npc.savedLinkedGoal = 0;
        }
        NextRoomOrAdvance(npc);
        return;
    }

    // Nodes placed for the ends go back to the game on every way out, after the move is sent.
    TempNode placedTo(context, npc.room);
    TempNode placedFrom(context, npc.room);
    NavNode* fromNode = nullptr;
    std::vector<Vertex3> path;
    {
        const auto nav = context.LockNav(npc.room);
        NavNode* toNode = StealthEndNode(context, npc, spot, placedTo, nullptr);
        std::array<float, kNavHeightBufferFloats> heights{};
        fromNode = StealthEndNode(context, npc, npc.position, placedFrom, heights.data());
        if (!toNode || !fromNode)
            return;
        path = SearchUnseenFirst(npc, fromNode, toNode);
    }

    // One hop: the path's first point is walked to and the path itself is not kept.
    const auto hop = [&](const Vertex3& p) {
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.ClearPath();
            npc.destination = p;
            npc.destinationRoom = npc.room;
            npc.farTarget = kUnsetPoint;
            npc.waypoint = p;
            npc.legStart = npc.position;
            npc.facing = p - npc.position;
            npc.moveState = CharacterInfo::Run;
            npc.moveProgress = 0;
        }
        const std::int32_t stance = StealthStance(npc);
        if (npc.stance != stance)
            receiver.SendStance(npc, stance);
        receiver.SendMoveCommand(npc, p);
    };

    if (!path.empty()) {
        hop(path.front());
        return;
    }

    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = CharacterInfo::Run;
        npc.moveProgress = 0;
    }
    if (const std::int32_t beyond = context.NearestPortalNode(&npc, spot); beyond != 0) {
        spot = kUnsetPoint;
        receiver.StepTowardRoom(npc, beyond, spot, 0);
        MoveNpcTo(npc, spot, npc.stance);
        if (!npc.path.empty())
            return;
    }

    Vertex3 hide = kUnsetPoint;
    if (FindCoverSpot(npc, hide, true)) {
        const std::scoped_lock world(registry.WorldLock());
        npc.ClearPath();
    }
    if (hide == npc.position) {
        hide = spot;
        FindCoverNode(npc, npc.position, hide, true);
        if (hide != npc.position)
            MoveNpcTo(npc, hide, CodeOf(NpcStance::Stand));
        return;
    }

    // With an alerted enemy about, the NPC makes for a place by its spot that the enemy cannot see,
    // in place of the cover spot.
    const std::int32_t enemy = receiver.FindNearestAlertedEnemy(npc.teamId, npc.position, npc.room, 0);
    if (enemy != MessageReceiver::NoAlertedEnemy && spot != kUnsetPoint) {
        if (const ObjInfoPtr info = receiver.CharacterSnapshot(enemy)) {
            Vertex3 hiding = spot;
            FindHidingSpot(npc, hiding, MessageReceiver::SnapshotPosition(*info), true);
            if (hiding != spot)
                hide = hiding;
        }
    }
    if (hide == kUnsetPoint)
        return;
    {
        const auto nav = context.LockNav(npc.room);
        NavNode* hideNode = context.NearestNode(hide, npc.room);
        if (!hideNode)
            return;
        std::int32_t length = 0;
        path = context.pathSearches[0].Search(&npc, fromNode, hideNode, length);
    }
    if (!path.empty())
        hop(path.front());
}
