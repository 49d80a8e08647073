// Extends AIController.
// Bounding: a group advances one member at a time. The member carrying the bounding flag moves to
// its next point while the others hold low and cover; once it has stopped, the next member is
// picked and bounds. Each run is one step of one member; the flag is the group's only memory.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"

#include <cmath>
#include <mutex>

namespace {

// How long a member still on its way, or waiting on the player's move, waits to look again.
constexpr std::int32_t BoundingWaitMs = 1000;
constexpr std::int32_t BoundingMoving = 4;

bool BoundingHasPath(NpcRegistry& registry, const NpcRecord& npc)
{
    const std::scoped_lock world(registry.WorldLock());
    return !npc.path.empty();
}

float BoundingDistance(const Vertex3& a, const Vertex3& b)
{
    return std::sqrt((a - b).LengthSquared());
}

bool IsBoundingDestroyGoal(const GoalRecord& goal)
{
    return goal.code == CodeOf(NpcGoal::SeekDestroy) || goal.code == CodeOf(NpcGoal::Destroy);
}

} // namespace

void AIController::RunBounding(NpcRecord& npc, GoalRecord& goal, TaskRecord&)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    constexpr std::int32_t still = CharacterInfo::Still;

    NpcRegistry::Place at = registry.PlaceOf(npc);
    const std::int32_t low = at.room == receiver.outsideRoom ? CodeOf(NpcStance::Prone) : CodeOf(NpcStance::Kneel);
    if (at.stance != low)
        receiver.SendStance(npc, low);

    if (goal.code != CodeOf(NpcGoal::Training) && npc.control != 0) {
        if (IsWeaponReady(npc) && EngageEnemy(npc, nullptr))
            return;
        CloseOnEnemy(npc, goal);
    }

    std::int32_t referenceRoom = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        referenceRoom = npc.lastRoom;
    }
    at = registry.PlaceOf(npc);
    if (at.room != referenceRoom) {
        if (TakeCoverOrReact(npc))
            return;
    } else if (registry.IsPointOccupied(at.position, at.room, npc.characterId)) {
        // Someone stands where the member lies: it crawls aside.
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.moveState = BoundingMoving;
        }
        Vertex3 spot = at.position;
        receiver.FindReachableSpotNear(npc, at.position, spot, npc.halfHeight + npc.radius, false);
        MoveNpcTo(npc, spot, CodeOf(NpcStance::Prone));
        if (BoundingHasPath(registry, npc))
            return;
    }

    at = registry.PlaceOf(npc);
    Vertex3 waypoint;
    {
        const std::scoped_lock world(registry.WorldLock());
        waypoint = npc.waypoint;
    }
    if (npc.control != 0 && at.moveState != still && !IsNpcAtPoint(npc, waypoint)) {
        receiver.RequestCallbackIn(npc.characterId, BoundingWaitMs);
        return;
    }

    Vertex3 point = at.position;
    std::int32_t room = at.room;
    if (IsBoundingDestroyGoal(goal)) {
        if (!BoundingTargetPoint(npc, goal, point, room))
            return;
    } else if (receiver.IsInObjectiveArea(npc, point, room)) {
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.flags &= ~(kFlagBoundingTurn | kFlagBoundingMover);
        }
        if (receiver.IsGroupInObjectiveArea(npc)) {
            if (goal.linkedGoal != 0) {
                NextRoomOrAdvance(npc);
            } else {
                receiver.RequestCallbackIn(npc.characterId, BoundingWaitMs);
                const std::scoped_lock world(registry.WorldLock());
                npc.task = 0;
            }
        }
        RefreshTaskSquadmates(npc);
        return;
    }

    const bool uncontrolled = receiver.GroupHasUncontrolledMember(npc);
    if (npc.control == 0 && uncontrolled && registry.PlaceOf(npc).moveState != still) {
        receiver.RequestCallbackIn(npc.characterId, BoundingWaitMs);
        return;
    }

    if (room != registry.PlaceOf(npc).room)
        receiver.StepTowardRoom(npc, room, point, 0);
    const std::int32_t flagged = receiver.FindGroupMemberWithFlag(npc);
    if (flagged == 0) {
        BoundMember(npc, npc, point, room, uncontrolled);
        return;
    }
    if (flagged == npc.characterId) {
        // Its bound is over: the next member goes.
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.flags &= ~kFlagBoundingMover;
            npc.ClearPath();
            npc.ClearRoute();
        }
        const std::int32_t nextId = receiver.PickGroupMemberByDistance(npc, point);
        NpcRecord* next = nextId != 0 ? registry.Find(nextId, true) : nullptr;
        if (!next) {
            RefreshTaskSquadmates(npc);
            return;
        }
        BoundMember(npc, *next, point, room, uncontrolled);
        return;
    }
    NpcRecord* bounder = registry.Find(flagged, true);
    if (!bounder || registry.PlaceOf(*bounder).moveState != still)
        return;
    // Our record may lag behind the game: the bounder's own arrival hands over when it has stopped.
    const ObjInfoPtr info = receiver.CharacterSnapshot(bounder->characterId);
    if (!info || info->GetType() != TroopObjInfo::Kind)
        return;
    const std::int32_t moveCode = static_cast<const TroopObjInfo&>(*info).character.moveCode;
    {
        const std::scoped_lock world(registry.WorldLock());
        bounder->moveState = moveCode;
    }
    if (moveCode == still)
        receiver.RefreshNpcAndPostArrived(*bounder);
}

bool AIController::BoundingTargetPoint(NpcRecord& npc, const GoalRecord& goal, Vertex3& point, std::int32_t& room)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    if (!receiver.HasLiveTarget(npc)) {
        if (goal.linkedGoal != 0)
            NextRoomOrAdvance(npc);
        RefreshTaskSquadmates(npc);
        return false;
    }
    const TaskRecord* targets = npc.taskList.Find(goal.id, CodeOf(NpcTask::Targets));
    if (!targets)
        return true;
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    for (std::int32_t slot = 0; slot < TaskSlot::TargetCount; ++slot) {
        const std::int32_t object = targets->GetParam(slot);
        if (object == 0)
            break;
        NpcRecord* target = registry.FindByObjectNumber(object);
        if (!target) {
            // Not one of ours: the game knows where it is (the object number is asked for as a
            // character id).
            if (const ObjInfoPtr info = receiver.CharacterSnapshot(object)) {
                room = info->mover.room;
                point = MessageReceiver::SnapshotPosition(*info);
            }
            continue;
        }
        const NpcRegistry::Place there = registry.PlaceOf(*target);
        if (there.room != own.room) {
            room = there.room;
            if (point == own.position) {
                if (const NavNode* node = context.NearestNode(there.position, there.room))
                    point = node->position;
            }
            continue;
        }
        if (!receiver.TryShootAt(npc, *target))
            continue;
        // Fired: move up on it, to cover in the open, else toward the room's nodes.
        Vertex3 near = there.position;
        NavNode* node = context.NearestNode(there.position, there.room);
        if (node && receiver.CanReachNode(&npc, node))
            near = node->position;
        if (own.room == receiver.outsideRoom) {
            Vertex3 cover = near;
            FindCoverNode(npc, near, cover, false);
            point = cover;
        } else {
            PointTowardNearestNode(npc, near.x, near.y, near.z, point);
        }
    }
    return true;
}

void AIController::BoundMember(NpcRecord& npc, NpcRecord& bounder, const Vertex3& point, std::int32_t room,
                               bool uncontrolled)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    {
        const std::scoped_lock world(registry.WorldLock());
        bounder.moveState = BoundingMoving;
        bounder.flags |= kFlagBoundingMover;
    }
    Vertex3 next = point;
    if (PlanBoundingStep(bounder, next)) {
        if (uncontrolled)
            AnnounceClass(bounder);
        if (bounder.control != 0) {
            const NpcRegistry::Place at = registry.PlaceOf(bounder);
            // A bound to the doorway of the bound room that the member already stands at would
            // never end: it goes on through the doorway, straight to the first free spot beyond.
            bool throughDoorway = false;
            if (room != at.room && WithinGameArrivalReach(next, at.position)) {
                const Vertex3 door = next;
                SpotBeyondDoorway(bounder, room, next);
                throughDoorway = !(next == door);
            }
            const bool shortBound = BoundingDistance(next, at.position) < 2.0f * bounder.halfHeight;
            const std::int32_t stance = shortBound ? CodeOf(NpcStance::Prone) : CodeOf(NpcStance::Stand);
            if (throughDoorway)
                WalkStraightTo(bounder, next, stance, BoundingMoving);
            else
                MoveNpcTo(bounder, next, stance);
        } else {
            // The player makes this bound, and no arrival of ours will end it: the player's own
            // step looks again, and hands over once the player stands still.
            receiver.RequestCallbackIn(bounder.characterId, BoundingWaitMs);
        }
        return;
    }
    if (bounder.control != 0) {
        if (const std::int32_t beyond = context.NearestPortalNode(&bounder, point); beyond != 0) {
            Vertex3 door = kUnsetPoint;
            receiver.StepTowardRoom(bounder, beyond, door, 0);
            MoveNpcTo(bounder, door, CodeOf(NpcStance::Prone));
            if (BoundingHasPath(registry, bounder))
                return;
        }
        const Vertex3 from = registry.PlaceOf(bounder).position;
        Vertex3 cover = from;
        FindCoverNode(bounder, from, cover, false);
        MoveNpcTo(bounder, cover, CodeOf(NpcStance::Prone));
    }
    if (BoundingHasPath(registry, bounder))
        return;
    // Nowhere to go: the bound is over and the task is chosen again at the next re-plan.
    RefreshTaskSquadmates(npc);
    const std::scoped_lock world(registry.WorldLock());
    bounder.task = 0;
    bounder.flags &= ~kFlagBoundingMover;
    bounder.moveState = CharacterInfo::Still;
}

void AIController::SpotBeyondDoorway(NpcRecord& npc, std::int32_t room, Vertex3& out)
{
    AIContext& context = *context_;
    const NavPortalNode* door = context.PortalNodeFor(context.registry.PlaceOf(npc).room, room);
    if (!door || !door->partner)
        return;
    const NavPortalNode& beyond = door->partner->roomIndex == room ? *door->partner : *door;
    if (beyond.roomIndex != room)
        return;
    const auto nav = context.LockNav(beyond.roomIndex);
    FreeSpotNextTo(npc, beyond, out);
}

void AIController::FreeSpotNextTo(NpcRecord& npc, const NavPortalNode& portal, Vertex3& out)
{
    AIContext& context = *context_;
    const std::int32_t room = portal.roomIndex;
    const auto free = [&](const NavNode* node) {
        return node && !node->IsPortal() && context.registry.IsSpotFree(npc, node->position, room, npc.characterId);
    };
    // The floor nodes next to the doorway first, then theirs: a squadmate may hold the nearest.
    for (const NavLink* link = portal.links; link; link = link->NextFor(portal)) {
        if (const NavNode* floor = link->OtherEnd(portal); free(floor)) {
            out = floor->position;
            return;
        }
    }
    for (const NavLink* link = portal.links; link; link = link->NextFor(portal)) {
        const NavNode* floor = link->OtherEnd(portal);
        if (!floor || floor->IsPortal())
            continue;
        for (const NavLink* next = floor->links; next; next = next->NextFor(*floor)) {
            if (const NavNode* spot = next->OtherEnd(*floor); free(spot)) {
                out = spot->position;
                return;
            }
        }
    }
}
