// Extends AIController.
// Pursue: what the NPC goes after depends on its goal. A defender chases the character it is
// engaged with while that one stays within two rooms, an attacker heads for its objective area, a
// hunter for the nearest target. Every way ends in one move step, which falls back to a portal,
// to cover and last to a random wait when no path can be found.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/GoalTable.h"

#include <mutex>

namespace {

// A target more room crossings away than this is let go.
constexpr std::int32_t PursueMostHops = 2;
// With no path at all, the NPC looks again within this many milliseconds.
constexpr std::int32_t PursueRetryWindowMs = 1000;
constexpr std::int32_t PursueRunGait = 4;

// A copy of the place fields, so callers can measure and plan after the world lock is released. It
// can be out of date by then, which is why the code below reads it again after steps that take
// time.
struct PursuePlace {
    Vertex3 position;
    std::int32_t room = 0;
    std::uint8_t team = 0;
};

// The record's room, position and side in one locked look: the game thread writes them.
PursuePlace PursuePlaceOf(NpcRegistry& registry, const NpcRecord& record)
{
    const std::scoped_lock world(registry.WorldLock());
    return {record.position, record.room, record.teamId};
}

// The success test of PursueMoveStep: a move call counts as having worked once it leaves a path on
// the record.
bool PursueHasPath(NpcRegistry& registry, const NpcRecord& npc)
{
    const std::scoped_lock world(registry.WorldLock());
    return !npc.path.empty();
}

} // namespace

// dest and room start as the NPC's own place and the goal's helper overwrites them. A helper
// returning false has already dealt with this call in its own way, by a refresh, another routine
// or an advance, so no move may follow. Goal codes outside the switch keep move true and run the
// move step on the NPC's own position.
void AIController::RunPursue(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    NpcRegistry& registry = context_->registry;
    std::int32_t arrivalRoom = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        arrivalRoom = npc.lastRoom;
    }
    // Only an NPC whose room differs from lastRoom gets this reaction first. When TakeCoverOrReact
    // returns true, the pursuit is skipped for this call.
    if (PursuePlaceOf(registry, npc).room != arrivalRoom && TakeCoverOrReact(npc))
        return;
    const PursuePlace own = PursuePlaceOf(registry, npc);
    Vertex3 dest = own.position;
    std::int32_t room = own.room;
    bool move = true;
    switch (static_cast<NpcGoal>(goal.code)) {
    case NpcGoal::Defend:
    case NpcGoal::DefendRooms:
        move = ChaseEngagedTarget(npc, dest, room);
        break;
    case NpcGoal::Attack:
    case NpcGoal::AttackRooms:
        move = PursueObjective(npc, goal, task, dest, room);
        break;
    case NpcGoal::SeekDestroy:
    case NpcGoal::Destroy:
        move = HuntNearestTarget(npc, goal, task, dest, room);
        break;
    default:
        break;
    }
    if (move)
        PursueMoveStep(npc, dest, room);
}

// Returns true with dest and room ready for the move step. Without a target, or with one out of
// reach, it refreshes the NPC instead and returns false.
bool AIController::ChaseEngagedTarget(NpcRecord& npc, Vertex3& dest, std::int32_t& room)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    receiver.ReactShoot(&npc, nullptr);
    std::int32_t targetId = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        targetId = npc.target;
    }
    // Id 0 stands for no target, and an id that Find can't resolve ends in the same branch.
    NpcRecord* target = targetId != 0 ? registry.Find(targetId, true) : nullptr;
    if (!target) {
        receiver.RefreshNpcAndPostArrived(npc);
        return false;
    }
    // The record's place is brought up to date before any distance is judged. Without a snapshot
    // the last recorded place is used.
    if (const ObjInfoPtr info = receiver.CharacterSnapshot(target->characterId)) {
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(registry.WorldLock());
        target->room = info->mover.room;
        target->position = position;
    }
    const PursuePlace there = PursuePlaceOf(registry, *target);
    if (there.room == room) {
        ShootAndCoverNear(npc, *target, there.position, dest);
        return true;
    }
    // RoomHops gives 0 when it finds no route, so the lower bound matters as much as the upper
    // one: 1 and 2 are followed, while 0 and 3 both drop the target.
    const std::int32_t hops =
        receiver.RoomHops(npc, PursuePlaceOf(registry, npc).position, room, there.position, there.room, 0);
    if (hops >= 1 && hops <= PursueMostHops) {
        dest = there.position;
        // When a route is found, dest changes from the target's position to that of the route's
        // first portal. That is a point on the NPC's side of the way, so room goes back to the
        // NPC's own room.
        receiver.StepTowardRoom(npc, there.room, dest, 0);
        room = PursuePlaceOf(registry, npc).room;
        return true;
    }
    // Out of reach: the chase is over.
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.target = 0;
    }
    receiver.RefreshNpcAndPostArrived(npc);
    return false;
}

// True means the NPC still has to travel. Nothing else here touches dest and room, so a new
// destination can only come from IsInObjectiveArea.
bool AIController::PursueObjective(NpcRecord& npc, GoalRecord& goal, TaskRecord& task, Vertex3& dest,
                                   std::int32_t& room)
{
    MessageReceiver& receiver = context_->receiver;
    if (goal.linkedGoal != 0 && receiver.IsObjectiveAreaClear(npc)) {
        NextRoomOrAdvance(npc);
        return false;
    }
    if (receiver.IsInObjectiveArea(npc, dest, room)) {
        receiver.ReactShoot(&npc, nullptr);
        RunRoutine(Routine::ShootFromCover, npc, goal, task);
        return false;
    }
    return true;
}

// Looks for a target in two stages, PickNearestTarget and then the nearest alerted enemy, and
// shoots from cover when both give none. Unlike ChaseEngagedTarget it sets no limit on the rooms
// between.
bool AIController::HuntNearestTarget(NpcRecord& npc, GoalRecord& goal, TaskRecord& task, Vertex3& dest,
                                     std::int32_t& room)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    if (goal.linkedGoal != 0 && !receiver.HasLiveTarget(npc)) {
        NextRoomOrAdvance(npc);
        return false;
    }
    NpcRecord* target = PickNearestTarget(npc);
    if (!target) {
        receiver.ReactShoot(&npc, nullptr);
        const PursuePlace own = PursuePlaceOf(registry, npc);
        const std::int32_t enemy = receiver.FindNearestAlertedEnemy(own.team, own.position, own.room, 0);
        if (enemy != MessageReceiver::NoAlertedEnemy)
            target = registry.Find(enemy, true);
    }
    if (!target) {
        RunRoutine(Routine::ShootFromCover, npc, goal, task);
        return false;
    }
    const PursuePlace there = PursuePlaceOf(registry, *target);
    if (there.room == room) {
        ShootAndCoverNear(npc, *target, there.position, dest);
        return true;
    }
    // FindApproachSpot may change toward to another room. The target's position would mean nothing
    // there, so dest is then left unset and StepTowardRoom picks a node of that room itself. With
    // the target in room 7 and toward still 7, its position is used; with toward changed to 5, it
    // is not.
    std::int32_t toward = there.room;
    FindApproachSpot(npc, toward);
    dest = toward == there.room ? there.position : kUnsetPoint;
    receiver.StepTowardRoom(npc, toward, dest, 0);
    room = PursuePlaceOf(registry, npc).room;
    return true;
}

void AIController::ShootAndCoverNear(NpcRecord& npc, const NpcRecord& target, const Vertex3& targetAt, Vertex3& dest)
{
    context_->receiver.TryShootAt(npc, target);
    FindCoverNode(npc, targetAt, dest, false);
}

// dest is taken by value, so each fallback can overwrite it without the caller noticing. The tries
// run in order and the first that leaves a path ends the step.
void AIController::PursueMoveStep(NpcRecord& npc, Vertex3 dest, std::int32_t room)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = PursueRunGait;
    }
    MoveOrArrive(npc, dest, room);
    if (PursueHasPath(registry, npc))
        return;
    // Clearing dest lets StepTowardRoom choose the spot beyond the portal. When no portal is
    // found, the next move tries the old dest again, this time kneeling.
    if (const std::int32_t beyond = context.NearestPortalNode(&npc, dest); beyond != 0) {
        dest = kUnsetPoint;
        receiver.StepTowardRoom(npc, beyond, dest, 0);
    }
    MoveNpcTo(npc, dest, CodeOf(NpcStance::Kneel));
    if (PursueHasPath(registry, npc))
        return;
    // Cover is searched around the NPC itself here, not around a target as in ShootAndCoverNear.
    FindCoverNode(npc, PursuePlaceOf(registry, npc).position, dest, false);
    MoveNpcTo(npc, dest, CodeOf(NpcStance::Stand));
    if (PursueHasPath(registry, npc))
        return;
    std::int32_t wait = 0;
    {
        // The draw advances the NPC's own random state.
        const std::scoped_lock world(registry.WorldLock());
        wait = RandomUpTo(PursueRetryWindowMs, npc.seed);
    }
    receiver.RequestCallbackIn(npc.characterId, wait);
}
