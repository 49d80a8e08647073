// Extends AIController.
// The escort: an NPC picks a teammate from its goal's targets (its charge), keeps it marked as
// escorted, takes its stance, waits beside it while it stands and follows it through the rooms.
// The charge is remembered in the escort task's parameter 0; with nobody left to escort, the NPC
// hands its follow-up goal to the goal and the goal advances.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// How near (in walking units) the NPC may wait beside a standing charge; more room outside.
constexpr std::int32_t EscortReach = 15;
constexpr std::int32_t EscortReachOutside = 25;
// The NPC looks again this soon while it waits beside its charge.
constexpr std::int32_t EscortWaitMs = 200;
// An AI-driven charge the NPC stands on is looked at again this late, so it can walk off first.
constexpr std::int32_t ChargeWaitMs = 1000;
// A charge the player moves goes on moving: the NPC walks only the start of the way to it.
constexpr std::size_t PlayerChargePathPoints = 3;
// The path search's exposure modes: exposed nodes left out, exposed steps dearer, none.
constexpr int AvoidExposed = 2;
constexpr int ShunExposed = 1;
constexpr int IgnoreExposure = 0;

bool EscortStops(const AIContext& context, const NpcRecord& npc)
{
    return context.Stopping() || (npc.flags & kFlagDisabled) != 0;
}

// The node for a point of the NPC's room: one whose box round it holds the NPC, else one the game
// places (on the floor height nearest the point when the point is off the floor), else the room's
// nearest node.
NavNode* EscortNodeAt(AIContext& context, const NpcRecord& npc, const Vertex3& point, TempNode& temp)
{
    if (NavNode* node = context.NodeForPosition(point, npc.room, npc.radius, npc.halfHeight))
        return node;
    std::array<float, kNavHeightBufferFloats> heights{};
    if (NavNode* node = temp.Place(point, false, heights.data()))
        return node;
    Vertex3 onFloor = point;
    if (heights[0] != 0.0f && PickNearestHeight(heights.data(), onFloor)) {
        if (NavNode* node = temp.Place(onFloor, true, nullptr))
            return node;
    }
    return context.NearestNode(point, npc.room);
}

} // namespace

void AIController::RunEscortTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    MessageReceiver& receiver = context.receiver;
    std::recursive_mutex& lock = registry.WorldLock();
    if (goal.code != CodeOf(NpcGoal::Escort) || EscortStops(context, npc))
        return;
    receiver.ReactShoot(&npc, nullptr);
    bool roomChanged = false;
    {
        const std::scoped_lock world(lock);
        roomChanged = npc.room != npc.lastRoom;
    }
    if (roomChanged && TakeCoverOrReact(npc))
        return;

    // The charge: the one chosen before, else one of the goal's targets.
    NpcRecord* charge = nullptr;
    const TaskRecord* targets = npc.taskList.Find(goal.id, CodeOf(NpcTask::Targets));
    if (targets && targets->usedCount != 0) {
        std::int32_t id = task.GetParam(TaskSlot::First);
        if (id == 0)
            id = PickEscortCharge(npc, *targets);
        if (id != NoEscortCharge)
            charge = registry.Find(id, true);
        if (charge) {
            {
                const ObjInfoPtr info = receiver.CharacterSnapshot(charge->characterId);
                const Vertex3 position = info ? MessageReceiver::SnapshotPosition(*info) : Vertex3{};
                const std::scoped_lock world(lock);
                if (info) {
                    charge->room = info->mover.room;
                    charge->position = position;
                    if (charge->control == 0 && info->GetType() == TroopObjInfo::Kind) {
                        const CharacterInfo& character = static_cast<const TroopObjInfo&>(*info).character;
                        charge->stance = character.stance;
                        charge->moveState = character.moveCode;
                    }
                }
                charge->flags |= kFlagEscorted;
                task.SetParam(TaskSlot::First, id);
            }
            const NpcRegistry::Place its = registry.PlaceOf(*charge);
            if (its.stance != registry.PlaceOf(npc).stance)
                receiver.SendStance(npc, its.stance);
        } else if (task.GetParam(TaskSlot::First) == id) {
            // The charge is gone.
            const std::scoped_lock world(lock);
            task.SetParam(TaskSlot::First, 0);
        }
    }

    Vertex3 point = kUnsetPoint;
    if (charge) {
        // Both places as they stand now: the game thread goes on moving the records.
        const NpcRegistry::Place own = registry.PlaceOf(npc);
        const NpcRegistry::Place its = registry.PlaceOf(*charge);
        if (its.room != own.room) {
            point = its.position;
            receiver.StepTowardRoom(npc, its.room, point, 0);
            if (EscortStops(context, npc) || StepThroughDoorway(npc, point, its.stance, CharacterInfo::Run) ||
                WaitBesideTakenDoorway(npc, point, EscortWaitMs))
                return;
        } else {
            bool near = false;
            if (its.moveState == CharacterInfo::Still) {
                const std::int32_t d = receiver.PathDistance(&npc, own.position, its.position, own.room, false);
                const std::int32_t reach = its.room == receiver.outsideRoom ? EscortReachOutside : EscortReach;
                if (charge->control != 0 && static_cast<float>(d) <= npc.radius * 0.5f) {
                    receiver.RequestCallbackIn(charge->characterId, ChargeWaitMs);
                    receiver.ReactShoot(&npc, nullptr);
                    return;
                }
                near = d <= reach;
            }
            if (near) {
                if (its.stance != own.stance)
                    receiver.SendStance(npc, its.stance);
                if ((charge->flags & kFlagWaiting) != 0)
                    CheckEscortZone(npc, task);
                else
                    receiver.RequestCallbackIn(npc.characterId, EscortWaitMs);
                receiver.ReactShoot(&npc, nullptr);
                return;
            }
            point = its.position;
            FindCoverPointNear(npc, its.position, point);
        }
    }
    if (!charge || charge->control == 0)
        CheckEscortZone(npc, task);

    if (!charge) {
        // The charge of an earlier step, while it is still marked.
        const NpcRecord* earlier = registry.Find(task.GetParam(TaskSlot::First), true);
        if (!earlier || (earlier->flags & kFlagEscorted) == 0) {
            if (npc.savedLinkedGoal != 0) {
                const std::scoped_lock world(lock);
                goal.linkedGoal = npc.savedLinkedGoal;
                npc.savedLinkedGoal = 0;
            }
            NextRoomOrAdvance(npc);
            return;
        }
        const NpcRegistry::Place its = registry.PlaceOf(*earlier);
        point = its.position;
        if (its.room == registry.PlaceOf(npc).room) {
            FindCoverPointNear(npc, its.position, point);
        } else {
            receiver.StepTowardRoom(npc, its.room, point, 0);
            if (!EscortStops(context, npc) &&
                (StepThroughDoorway(npc, point, its.stance, CharacterInfo::Run) ||
                 WaitBesideTakenDoorway(npc, point, EscortWaitMs)))
                return;
        }
    }
    if (EscortStops(context, npc))
        return;

    // Both ends on the net; nodes placed for them go back to the game on every way out.
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    TempNode endTemp(context, own.room);
    TempNode startTemp(context, own.room);
    std::vector<Vertex3> path;
    Vertex3 end;
    {
        const auto nav = context.LockNav(own.room);
        NavNode* endNode = EscortNodeAt(context, npc, point, endTemp);
        NavNode* startNode = EscortNodeAt(context, npc, own.position, startTemp);
        if (endNode)
            end = endNode->position;
        PathSearch& search = context.pathSearches[0];
        const ScopedExposureMode exposure(search, IgnoreExposure);
        // An AI-driven charge under fire is followed by ways the enemy does not see, if there are any.
        const bool guarded = charge && charge->control != 0;
        if (guarded && receiver.IsAnyEnemyAlerted(npc))
            search.exposureMode = AvoidExposed;
        std::int32_t length = 0;
        path = search.Search(&npc, startNode, endNode, length);
        if (path.empty() && guarded && search.exposureMode != IgnoreExposure) {
            search.exposureMode = ShunExposed;
            path = search.Search(&npc, startNode, endNode, length);
        }
        search.exposureMode = IgnoreExposure;
        if (path.empty())
            path = search.Search(&npc, startNode, endNode, length);
    }
    if (EscortStops(context, npc))
        return;

    if (path.empty()) {
        receiver.ReactShoot(&npc, nullptr);
        {
            const std::scoped_lock world(lock);
            npc.moveState = CharacterInfo::Run;
        }
        if (const std::int32_t portalRoom = context.NearestPortalNode(&npc, point); portalRoom != 0) {
            point = kUnsetPoint;
            receiver.StepTowardRoom(npc, portalRoom, point, 0);
            MoveNpcTo(npc, point, registry.PlaceOf(npc).stance);
            if (!npc.path.empty())
                return;
        }
        FindCoverNode(npc, registry.PlaceOf(npc).position, point, false);
        MoveNpcTo(npc, point, CodeOf(NpcStance::Stand));
        return;
    }

    Vertex3 waypoint;
    std::int32_t moveState = 0;
    std::int32_t stance = CodeOf(NpcStance::Stand);
    std::int32_t ownStance = 0;
    {
        const std::scoped_lock world(lock);
        if (charge && charge->control == 0 && charge->room == npc.room && path.size() > PlayerChargePathPoints)
            path.resize(PlayerChargePathPoints);
        npc.farTarget = npc.destination;
        waypoint = npc.TakePath(std::move(path), end);
        if (charge) {
            const bool chargeWalks = charge->control != 0 && charge->moveState != CharacterInfo::Still;
            npc.moveState = chargeWalks ? charge->moveState : CharacterInfo::Run;
        }
        moveState = npc.moveState;
        if (charge)
            stance = charge->stance;
        ownStance = npc.stance;
    }
    if (ownStance != stance)
        receiver.SendStance(npc, stance);
    receiver.ReactShoot(&npc, nullptr);
    SetMoveStateAndMove(npc, waypoint, moveState);
}
