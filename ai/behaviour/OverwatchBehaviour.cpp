// Extends AIController.
// Overwatch: a squad advances on its objective by bounds. One part of the squad kneels and covers
// while another moves to the next overwatch spot; the flags carry the bound (0x10 covering, 0x10000
// bounding, 0x80000 announced). The main step fights, checks the arrival, follows the path and
// picks the objective point; the pair step runs while the squad is spread over rooms, the lead
// step once it stands together.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace {

// These are the two npc.moveState values the behaviour writes. OverwatchCheckArrival and
// OverwatchPairStep also read them back to tell a bound in progress from one that has ended.
constexpr std::int32_t OverwatchMoving = 4;
constexpr std::int32_t OverwatchStill = 7;
constexpr std::int32_t OverwatchStand = CodeOf(NpcStance::Stand);
constexpr std::int32_t OverwatchKneel = CodeOf(NpcStance::Kneel);
constexpr std::int32_t OverwatchProne = CodeOf(NpcStance::Prone);
// A velocity component below this counts as standing still.
constexpr float OverwatchStillSpeed = 0.0001f;
// A training goal's low-priority task looks again after this.
constexpr std::int32_t OverwatchTrainingPauseMs = 1000;
constexpr std::int32_t OverwatchTrainingPriority = 9;
// A bound point farther than this many body half-widths from the nearest squadmate is searched for
// a spot nearer.
constexpr float OverwatchSpreadWidths = 10.0f;
// Only the lowest bit of the draw is used, so the range merely has to cover both even and odd
// numbers.
constexpr std::int32_t OverwatchCoinRange = 32767;

// The x coordinate alone marks a point as unset; y and z are not looked at. Points handed to the
// search calls therefore start as kUnsetPoint and are tested here afterwards.
bool IsOverwatchPointUnknown(const Vertex3& point)
{
    return point.x == kUnsetCoordinate;
}

// Asked again between the longer steps of a run, because the controller can be told to stop, or
// the NPC be disabled, while one of them is at work.
bool IsOverwatchOff(const AIContext& context, const NpcRecord& npc)
{
    return context.Stopping() || (npc.flags & kFlagDisabled) != 0;
}

// Tells whether a MoveNpcTo or PlanPath call left the NPC a path to walk. It takes the world lock
// itself, so it is called with that lock released.
bool OverwatchHasPath(NpcRegistry& registry, const NpcRecord& npc)
{
    const std::scoped_lock world(registry.WorldLock());
    return !npc.path.empty();
}

// The snapshot shows a character that has come to a stop: a still troop, or no velocity component
// above the threshold.
bool OverwatchSnapshotStopped(const GameObjInfo& snapshot)
{
    // The kind is tested before the cast, which is valid for a troop snapshot only. A troop with
    // another move code still goes on to the velocity test.
    if (snapshot.GetType() == TroopObjInfo::Kind &&
        static_cast<const TroopObjInfo&>(snapshot).character.moveCode == CharacterInfo::Still)
        return true;
    const Vertex3& velocity = snapshot.mover.velocity;
    return velocity.x < OverwatchStillSpeed && velocity.y < OverwatchStillSpeed && velocity.z < OverwatchStillSpeed;
}

// The node at the bound point for the length of the lead step: an existing one, else one the game
// places (on the floor height nearest the point when it offers heights).
void PlaceOverwatchNode(AIContext& context, const NpcRecord& npc, const Vertex3& point, TempNode& temp)
{
    if (context.NodeForPosition(point, npc.room, npc.radius, npc.halfHeight))
        return;
    // The buffer starts zeroed and the first placing attempt may fill it. A zero first entry reads
    // as no height offered, which skips the second attempt; that attempt leaves out the floor
    // check because the height is already a floor's.
    std::array<float, kNavHeightBufferFloats> heights{};
    if (temp.Place(point, false, heights.data()))
        return;
    Vertex3 onFloor = point;
    if (heights[0] != 0.0f && PickNearestHeight(heights.data(), onFloor))
        temp.Place(onFloor, true, nullptr);
}

// Sends nothing when the recorded stance already matches, so a step can ask for a stance on each
// run without repeating the command.
void SendOverwatchStance(AIContext& context, NpcRecord& npc, std::int32_t stance)
{
    if (context.registry.PlaceOf(npc).stance != stance)
        context.receiver.SendStance(npc, stance);
}

} // namespace

// The steps are ordered by urgency, and most of those that give the NPC something to do end the
// run. Choosing a new bound is thus left to runs in which the NPC has no enemy to engage, no bound
// under way and no path point to walk to.
void AIController::RunOverwatchTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    const bool training = goal.code == CodeOf(NpcGoal::Training);

    // Engage first; a bounding NPC also covers for each squadmate, then checks its arrival.
    if ((npc.flags & kFlagInView) != 0 && !training) {
        // With a ready weapon a successful engagement ends the run. Otherwise the NPC closes on
        // the enemy and the run goes on, so it can still advance.
        if (IsWeaponReady(npc)) {
            if (EngageEnemy(npc, nullptr))
                return;
        } else {
            CloseOnEnemy(npc, goal);
        }
        if ((npc.flags & kFlagOverwatchBound) != 0)
            receiver.ReactShootPerSquadmate(npc);
    }
    if (OverwatchCheckArrival(npc))
        return;
    // Follow the path.
    if (npc.control != 0) {
        // The next point is taken and the record updated under the lock, but the commands go out
        // after its release, as the game is not called with the world lock held.
        std::optional<Vertex3> next;
        {
            const std::scoped_lock world(registry.WorldLock());
            next = npc.NextPathPoint();
            if (next) {
                npc.waypoint = *next;
                npc.legStart = npc.position;
                npc.moveState = OverwatchMoving;
                npc.facing = *next - npc.position;
            }
        }
        if (next) {
            SendOverwatchStance(context, npc, OverwatchStand);
            receiver.SendMoveCommand(npc, *next);
            return;
        }
    }
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    std::int32_t lastRoom = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        lastRoom = npc.lastRoom;
    }
    // Cover or a reaction is considered only when the NPC's room differs from its recorded last
    // room; in the same room the call is skipped altogether.
    if (own.room != lastRoom && TakeCoverOrReact(npc))
        return;
    if (OverwatchUnstick(npc))
        return;

    // These are outputs of OverwatchObjectivePoint. A true result with the point still unset means
    // that no exact place is known, and OverwatchApproach then looks for one itself.
    Vertex3 point = kUnsetPoint;
    std::int32_t targetRoom = 0;
    NpcRecord* target = nullptr;
    if (!OverwatchObjectivePoint(npc, goal, point, targetRoom, target))
        return;

    // A training task of priority 8 stops here and looks again after the pause, while one of
    // priority 9 goes on to the bound. The fight, arrival and path steps above do not depend on
    // the priority.
    if (training && task.priority < OverwatchTrainingPriority) {
        receiver.RequestCallbackIn(npc.characterId, OverwatchTrainingPauseMs);
        return;
    }
    const bool uncontrolled = receiver.GroupHasUncontrolledMember(npc);
    if (IsOverwatchOff(context, npc))
        return;
    if (!receiver.IsGroupInOneRoom(npc)) {
        OverwatchPairStep(npc, targetRoom, uncontrolled);
    } else {
        // When the objective lies in another room, the point is replaced by the next step toward
        // that room. A capture goal keeps its point, which came from the NPC's own stored
        // destination.
        if (targetRoom != registry.PlaceOf(npc).room && goal.code != CodeOf(NpcGoal::Capture)) {
            if (goal.code == CodeOf(NpcGoal::SeekDestroy) && target && (target->flags & kFlagAlert) == 0)
                FindApproachSpot(npc, targetRoom);
            if (goal.code == CodeOf(NpcGoal::SeekDestroy)) {
                // The target may have moved since it was picked, so its place is read afresh. If
                // it has left targetRoom, or there is no target, the point goes back to unset and
                // StepTowardRoom works from the room alone.
                const NpcRegistry::Place there = target ? registry.PlaceOf(*target) : NpcRegistry::Place{};
                point = target && targetRoom == there.room ? there.position : kUnsetPoint;
            }
            receiver.StepTowardRoom(npc, targetRoom, point, 0);
            if (IsOverwatchOff(context, npc))
                return;
        }
        if (!OverwatchApproach(npc, goal, point, targetRoom, uncontrolled))
            return;
    }
    if (!training)
        receiver.ReactShoot(&npc, nullptr);
}

// False means there is no bound to finish and the run goes on. True ends the run, either because
// the NPC is still on its way or because its bound has just been closed. An NPC in mid-bound is
// thereby kept from picking a new objective.
bool AIController::OverwatchCheckArrival(NpcRecord& npc)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    {
        const std::scoped_lock world(registry.WorldLock());
        // Any one of these rules out a bound in progress: the flag is missing, the destination is
        // where the NPC stands, it is already marked still, or it has no path. OverwatchCover
        // leaves a covering NPC in such a state.
        if ((npc.flags & kFlagOverwatchBound) == 0 || npc.destination == npc.position ||
            npc.moveState == OverwatchStill || npc.path.empty())
            return false;
        if (npc.waypoint == npc.position)
            return true;
    }
    // The snapshot is fetched without the world lock. A missing one is treated like a character
    // still moving: the bound stays open and a later run asks again.
    const ObjInfoPtr snapshot = context.receiver.CharacterSnapshot(npc.characterId);
    if (!snapshot || !OverwatchSnapshotStopped(*snapshot))
        return true;
    {
        // The bound is closed in the record before the refresh below, so that the planning it sets
        // off finds a still NPC with no old path and no bounding flag.
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = OverwatchStill;
        npc.moveProgress = 0;
        npc.ClearPath();
        npc.flags &= ~kFlagOverwatchBound;
    }
    context.receiver.RefreshNpcAndPostArrived(npc);
    return true;
}

// Frees a bounding NPC whose own position is also taken by another character. It first tries the
// next path point, if the current waypoint has been reached, and then a reachable spot close by.
// True means the NPC now has a path and the run can end.
bool AIController::OverwatchUnstick(NpcRecord& npc)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    if ((npc.flags & kFlagOverwatchBound) == 0 || !registry.IsPointOccupied(own.position, own.room, npc.characterId))
        return false;
    std::optional<Vertex3> next;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = OverwatchMoving;
        if (!npc.path.empty() && IsNpcAtPoint(npc, npc.waypoint))
            next = npc.NextPathPoint();
    }
    if (next) {
        MoveNpcTo(npc, *next, OverwatchStand);
        if (OverwatchHasPath(registry, npc))
            return true;
    }
    // The spot starts as the NPC's own position, which is what the move uses if the search writes
    // nothing to it.
    Vertex3 spot = own.position;
    context.receiver.FindReachableSpotNear(npc, own.position, spot, npc.radius + npc.halfHeight, false);
    MoveNpcTo(npc, spot, OverwatchStand);
    return OverwatchHasPath(registry, npc);
}

// Finds where the squad should go next, by kind of goal. False ends the run: the list was finished
// and OverwatchListDone has dealt with it, or no node was found near the target. True lets the run
// go on, with or without an exact point.
bool AIController::OverwatchObjectivePoint(NpcRecord& npc, const GoalRecord& goal, Vertex3& point,
                                           std::int32_t& targetRoom, NpcRecord*& target)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    switch (static_cast<NpcGoal>(goal.code)) {
    case NpcGoal::SeekDestroy:
    case NpcGoal::Destroy: {
        if (!receiver.HasLiveTarget(npc)) {
            OverwatchListDone(npc, goal);
            return false;
        }
        const TaskRecord* targets = npc.taskList.Find(goal.id, CodeOf(NpcTask::Targets));
        // A missing Targets task skips the loop, leaving the point unset and no target chosen.
        // Object numbers that match no NPC are passed over.
        for (std::int32_t i = 0; targets && i < TaskSlot::TargetCount; ++i) {
            NpcRecord* candidate = registry.FindByObjectNumber(targets->GetParam(i));
            if (!candidate)
                continue;
            const NpcRegistry::Place there = registry.PlaceOf(*candidate);
            if (there.room != own.room)
                continue;
            // The room is set before the shooting test. If the NPC can shoot at none of the
            // candidates in its room, the caller still gets that room, with an unset point and no
            // target.
            targetRoom = there.room;
            if (!receiver.TryShootAt(npc, *candidate))
                continue;
            target = candidate;
            NavNode* node = context.NearestNode(there.position, there.room);
            if (!node)
                return false;
            point = receiver.CanReachNode(&npc, node) ? node->position : there.position;
            if (there.room == receiver.outsideRoom) {
                // The start is copied because the search writes its result into point, the same
                // variable it would otherwise be reading from.
                const Vertex3 from = point;
                FindCoverNode(npc, from, point, false);
            } else {
                PointTowardNearestNode(npc, point.x, point.y, point.z, point);
            }
            // A result equal to the target's position or to the NPC's own is no use as a bound.
            // The search is repeated from where the NPC stands, with point reset to the target's
            // position first.
            if (point == there.position || point == own.position) {
                point = there.position;
                FindCoverNode(npc, own.position, point, true);
            }
            break;
        }
        return true;
    }
    case NpcGoal::Capture: {
        // Point and room are read under one lock so that they belong to the same destination.
        const std::scoped_lock world(registry.WorldLock());
        point = npc.destination;
        targetRoom = npc.destinationRoom;
        return true;
    }
    default:
        break;
    }
    bool inArea = false;
    // Training asks about the whole group first. If the group is in the area, the point stays
    // unset and the room list below moves on. If not, IsInObjectiveArea is called just for the
    // point and room it fills in, and its result is dropped.
    if (goal.code == CodeOf(NpcGoal::Training)) {
        inArea = receiver.IsGroupInObjectiveArea(npc);
        if (!inArea)
            receiver.IsInObjectiveArea(npc, point, targetRoom);
    } else {
        inArea = receiver.IsInObjectiveArea(npc, point, targetRoom);
    }
    if (!inArea || !IsOverwatchPointUnknown(point))
        return true;
    // In the area with nowhere further to go: on to the next objective room.
    if (TaskRecord* objectives = npc.taskList.Find(goal.id, CodeOf(NpcTask::Objectives))) {
        const bool attack = goal.code == CodeOf(NpcGoal::Attack) || goal.code == CodeOf(NpcGoal::AttackRooms);
        // Read before the loop, which overwrites the Room parameter on each pass and would
        // otherwise lose the room the squad was working on.
        std::int32_t current = 0;
        if (objectives->GetParam(TaskSlot::FirstListedRoom) != 0)
            current = objectives->GetParam(TaskSlot::Room);
        for (std::int32_t i = TaskSlot::FirstListedRoom;
             i < TaskSlot::LastListedRoom + 1 && objectives->GetParam(i) != 0; ++i) {
            const std::int32_t room = objectives->GetParam(i);
            {
                const std::scoped_lock world(registry.WorldLock());
                objectives->SetParam(TaskSlot::Room, room);
            }
            // An attack holds at the first listed room that still has an enemy in it. The list
            // makes the area a whole room, which the area test always finds clear: ask the room.
            if (attack && receiver.HasEnemyInRoom(npc, room))
                return true;
            // With rooms 5, 7 and 9 listed, 7 current and no enemy holding an attack back, Room is
            // set to 5, then 7, then 9, and the run goes on. With 9 current no room follows, so
            // the loop ends and the list counts as done.
            if (room == current && objectives->GetParam(i + 1) != 0) {
                const std::scoped_lock world(registry.WorldLock());
                objectives->SetParam(TaskSlot::Room, objectives->GetParam(i + 1));
                return true;
            }
        }
    }
    OverwatchListDone(npc, goal);
    return false;
}

// With a linked goal the whole squad is advanced by an order. That order carries the linked goal's
// id, so if several members post it, a later one finds its NPC already on that goal and does
// nothing. Without a linked goal the squadmates are refreshed instead.
void AIController::OverwatchListDone(NpcRecord& npc, const GoalRecord& goal)
{
    if (goal.linkedGoal != 0)
        PostAdvanceOrder(npc.characterId);
    else
        RefreshTaskSquadmates(npc);
}

// With a known point the lead step takes over. Without one the NPC kneels and waits, or goes
// looking for cover. False tells the caller to end the run without reaction fire. The point is
// passed by value because the steps here rewrite it.
bool AIController::OverwatchApproach(NpcRecord& npc, const GoalRecord& goal, Vertex3 point, std::int32_t targetRoom,
                                     bool uncontrolled)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    if (!IsOverwatchPointUnknown(point)) {
        const TaskRecord* objectives = npc.taskList.Find(goal.id, CodeOf(NpcTask::Objectives));
        // A point at zero on all three axes, together with three zero parameters in the Objectives
        // task, is taken as no place given, and a route is picked instead. If there is no
        // Objectives task, the zero point is used as it is.
        if (TruncToInt(point.x) == 0 && TruncToInt(point.y) == 0 && TruncToInt(point.z) == 0 && objectives &&
            objectives->GetParam(TaskSlot::First) == 0 && objectives->GetParam(TaskSlot::First + 1) == 0 &&
            objectives->GetParam(TaskSlot::First + 2) == 0)
            PickOverwatchRoute(npc, targetRoom, point);
        OverwatchLeadStep(npc, point, targetRoom, uncontrolled);
        return true;
    }
    if (uncontrolled && npc.control != 0) {
        // The loop stops at the first active squad member, so one class is announced per run; that
        // member can be the NPC itself.
        for (const auto& [id, record] : registry.Walk()) {
            if (record->IsActive() && record->teamId == npc.teamId && record->squadId == npc.squadId) {
                AnnounceClass(*record);
                break;
            }
        }
        SendOverwatchStance(context, npc, OverwatchKneel);
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.moveProgress = 0;
        }
        RefreshTaskSquadmates(npc);
        return false;
    }
    // Separate outputs keep the area test from touching point, which the cover search further down
    // still has to fill.
    Vertex3 areaPoint = kUnsetPoint;
    std::int32_t areaRoom = 0;
    if (receiver.IsInObjectiveArea(npc, areaPoint, areaRoom)) {
        SendOverwatchStance(context, npc, OverwatchKneel);
        RefreshTaskSquadmates(npc);
        return false;
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = OverwatchMoving;
    }
    const Vertex3 position = registry.PlaceOf(npc).position;
    FindCoverNode(npc, position, point, false);
    MoveNpcTo(npc, point, OverwatchStand);
    if (OverwatchHasPath(registry, npc))
        return true;
    RefreshTaskSquadmates(npc);
    return false;
}

// Turns the NPC into the covering part of the squad. Covering and bounding exclude each other, so
// setting one flag clears the other. The destination becomes its own position, which
// OverwatchCheckArrival reads as no bound in progress.
void AIController::OverwatchCover(NpcRecord& npc)
{
    const std::scoped_lock world(context_->registry.WorldLock());
    npc.flags |= kFlagCovering;
    npc.flags &= ~kFlagOverwatchBound;
    // Forgetting the announcement here lets OverwatchBound announce this NPC once more on its next
    // bound.
    if (npc.control == 0)
        npc.flags &= ~kFlagClassAnnounced;
    npc.moveState = OverwatchStill;
    npc.destination = npc.position;
    npc.destinationRoom = npc.room;
}

// Used while the squad is spread over rooms. If SquadPathExtremes names another member, this NPC
// covers and that partner moves; if it names nobody or the NPC itself, the NPC moves. The order
// matters: the NPC is covering before the partner is sent on.
void AIController::OverwatchPairStep(NpcRecord& npc, std::int32_t room, bool uncontrolled)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    std::int32_t boundRoom = 0;
    std::int32_t nearestId = 0;
    const std::int32_t partnerId = SquadPathExtremes(npc, room, boundRoom, nearestId);
    NpcRecord* mover = &npc;
    if (partnerId != 0 && partnerId != npc.characterId) {
        OverwatchCover(npc);
        context.receiver.SendStance(npc, OverwatchKneel);
        if (npc.task == CodeOf(NpcTask::Capture))
            receiver.SetGroupTaskParam(npc, boundRoom);
        NpcRecord* partner = registry.Find(partnerId, true);
        if (!partner)
            return;
        bool sendOn = false;
        {
            // A partner without the bounding flag is started below. One that has the flag and is
            // not yet still is left to finish. One that has the flag and stands still becomes the
            // mover and is given its next step here.
            const std::scoped_lock world(registry.WorldLock());
            if ((partner->flags & kFlagOverwatchBound) == 0)
                sendOn = true;
            else if (partner->moveState != OverwatchStill)
                return;
        }
        if (sendOn) {
            // The decision is made under the lock and the announcement after its release. It is
            // made when the partner was covering until now, so a partner that was not covering is
            // sent on silently.
            bool announce = false;
            {
                const std::scoped_lock world(registry.WorldLock());
                if ((partner->flags & kFlagCovering) != 0) {
                    partner->flags &= ~kFlagCovering;
                    announce = uncontrolled && partner->control == 0;
                }
            }
            if (announce)
                AnnounceClass(*partner);
            {
                // The old path and route are dropped and the flag and room set before the refresh,
                // so that the partner plans afresh toward boundRoom.
                const std::scoped_lock world(registry.WorldLock());
                partner->ClearPath();
                partner->ClearRoute();
                partner->flags |= kFlagOverwatchBound;
                partner->destinationRoom = boundRoom;
            }
            receiver.RefreshNpcAndPostArrived(*partner);
            return;
        }
        mover = partner;
    }
    const NpcRegistry::Place at = registry.PlaceOf(*mover);
    Vertex3 point = kUnsetPoint;
    // A mover already in boundRoom heads for the objective room, any other for boundRoom. With
    // objective room 9 and boundRoom 6, a mover in 4 steps toward 6 and a mover in 6 steps toward
    // 9.
    receiver.StepTowardRoom(*mover, at.room == boundRoom ? room : boundRoom, point, 0);
    // The next step is the spot the mover already stands on, so a cover node is searched from
    // there to get it moving.
    if (point == at.position) {
        {
            const std::scoped_lock world(registry.WorldLock());
            mover->moveState = OverwatchMoving;
        }
        const Vertex3 from = point;
        FindCoverNode(*mover, from, point, false);
        MoveNpcTo(*mover, point, OverwatchStand);
        return;
    }
    if (IsOverwatchPointUnknown(point)) {
        RefreshTaskSquadmates(*mover);
        return;
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        mover->destination = point;
        mover->destinationRoom = boundRoom;
        mover->flags &= ~kFlagCovering;
        mover->moveState = OverwatchMoving;
        mover->moveProgress = 0;
        // A mover whose control is 0 gets its destination recorded, but no path is planned and no
        // command is sent for it here.
        if (mover->control == 0)
            return;
    }
    receiver.PlanPath(*mover, 0);
    // The bound point is the fallback. Without a path, or with no path point left to reach, the
    // move command goes straight to it.
    Vertex3 waypoint = point;
    bool hasPath = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        hasPath = !mover->path.empty();
        if (hasPath) {
            waypoint = mover->NextPathPoint().value_or(point);
            mover->moveState = OverwatchMoving;
            mover->waypoint = waypoint;
            mover->legStart = mover->position;
            mover->facing = waypoint - mover->position;
        }
    }
    SendOverwatchStance(context, *mover, OverwatchStand);
    receiver.SendMoveCommand(*mover, waypoint);
}

// Used while the squad stands in one room. IsRearmostInRoom decides the roles: an NPC that passes
// it makes the next bound, the others kneel and cover. The bound is laid near the closest
// squadmate if there is one.
void AIController::OverwatchLeadStep(NpcRecord& npc, Vertex3& point, std::int32_t room, bool uncontrolled)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    // The node stands at the bound point while the step plans; it goes again on every way out.
    TempNode temp(context, own.room);
    PlaceOverwatchNode(context, npc, point, temp);

    if (!IsRearmostInRoom(npc, point, room)) {
        OverwatchCover(npc);
        if (!receiver.IsSquadmateStillMoving(npc))
            FarthestSquadmateByPath(npc, point, room);
        const std::int32_t stance = registry.PlaceOf(npc).stance;
        // SendOverwatchStance is not used because it would raise a prone NPC to a kneel; prone is
        // accepted for covering too.
        if (stance != OverwatchProne && stance != OverwatchKneel)
            receiver.SendStance(npc, OverwatchKneel);
        return;
    }
    Vertex3 mate = kUnsetPoint;
    NearestSquadmateByPath(npc, point, room, mate);
    if (!IsOverwatchPointUnknown(mate))
        OverwatchBound(npc, point, mate);
    else if (npc.control != 0)
        OverwatchCloseIn(npc, point, room);
    // OverwatchBound announces NPCs whose control is 0 and this line those whose control is 1, so
    // an NPC is not announced by both.
    if (uncontrolled && npc.control == 1)
        AnnounceClass(npc);
}

void AIController::OverwatchBound(NpcRecord& npc, const Vertex3& point, const Vertex3& mate)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    const std::int32_t room = registry.PlaceOf(npc).room;
    // Out in the open a coin may forbid the second try.
    bool secondTry = room != receiver.outsideRoom || (context.Draw(OverwatchCoinRange) & 1) == 0;
    // The body runs at most twice: the one continue below needs secondTry and clears it first.
    for (;;) {
        Vertex3 spot = point;
        bool found = true;
        // With a radius of 0.5 the limit is 5 units. A free point 4 units from the squadmate is
        // used as it is; one 6 units away, or one that is occupied, is replaced through the
        // search.
        if (Distance(point, mate) > OverwatchSpreadWidths * npc.radius ||
            registry.IsPointOccupied(point, room, npc.characterId))
            found = SearchOverwatchSpot(npc, point, mate, spot);
        bool announce = false;
        {
            const std::scoped_lock world(registry.WorldLock());
            const std::uint32_t flags = npc.flags;
            announce =
                found && npc.control == 0 && (flags & kFlagOverwatchBound) != 0 && (flags & kFlagClassAnnounced) == 0;
        }
        if (announce) {
            AnnounceClass(npc);
            // The flag is set once the announcement is out and keeps later runs of the same bound
            // silent until OverwatchCover clears it.
            const std::scoped_lock world(registry.WorldLock());
            npc.flags |= kFlagClassAnnounced;
        }
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.destination = spot;
            npc.destinationRoom = npc.room;
            npc.flags &= ~kFlagCovering;
            npc.moveState = OverwatchMoving;
            npc.moveProgress = 0;
        }
        if (npc.control == 0)
            return;
        receiver.PlanPath(npc, 0);
        if (OverwatchHasPath(registry, npc)) {
            std::optional<Vertex3> next;
            {
                const std::scoped_lock world(registry.WorldLock());
                next = npc.NextPathPoint();
            }
            Vertex3 waypoint = next.value_or(spot);
            // Becomes true when the waypoint or the spot had to be shifted to a free place. The
            // planned path then no longer fits and is dropped before the command goes out.
            bool freed = false;
            if (!next || registry.IsPointOccupied(waypoint, room, npc.characterId))
                freed = receiver.FindFreeSpotOnLine(npc, waypoint);
            {
                const std::scoped_lock world(registry.WorldLock());
                npc.waypoint = waypoint;
                npc.legStart = npc.position;
                npc.facing = waypoint - npc.position;
            }
            // The call stands left of the || on purpose: the other way round, a waypoint already
            // shifted would skip the search and leave the spot on top of a teammate.
            if (registry.TeammatePointAtA(npc, spot))
                freed = receiver.FindFreeSpotOnLine(npc, spot) || freed;
            if (freed) {
                const std::scoped_lock world(registry.WorldLock());
                npc.ClearPath();
            }
        } else if (secondTry) {
            secondTry = false;
            continue;
        }
        // The command names the spot itself, not the first waypoint, and is also sent when no try
        // produced a path.
        SendOverwatchStance(context, npc, OverwatchStand);
        receiver.SendMoveCommand(npc, spot);
        return;
    }
}

// Moves an NPC that has no squadmate to bound beside. The tries go from the direct way to the
// nearest portal and then to a cover node, each one made only if the one before left no path.
void AIController::OverwatchCloseIn(NpcRecord& npc, Vertex3& point, std::int32_t room)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    if (IsNpcAtPoint(npc, point)) {
        FindCoverNode(npc, own.position, point, false);
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = OverwatchMoving;
    } else {
        MoveOrArrive(npc, point, room);
        if (OverwatchHasPath(registry, npc))
            return;
        {
            const std::scoped_lock world(registry.WorldLock());
            npc.moveState = OverwatchMoving;
        }
        // In the objective's own room with no way to the point, the NPC heads for the nearest
        // portal instead; 0 means none was found. The point is reset first so that StepTowardRoom
        // does not work from the unreachable one.
        if (own.room == room) {
            if (const std::int32_t portal = context.NearestPortalNode(&npc, point); portal != 0) {
                point = kUnsetPoint;
                receiver.StepTowardRoom(npc, portal, point, 0);
                MoveNpcTo(npc, point, OverwatchStand);
            }
        }
        // Position is read again here because the NPC may have moved since own was taken.
        if (!OverwatchHasPath(registry, npc))
            FindCoverNode(npc, registry.PlaceOf(npc).position, point, false);
    }
    MoveNpcTo(npc, point, OverwatchStand);
}
