// Extends AIController.
// How a squad picks one of its members or a target by walking distance: the member nearest to or
// farthest from a point, the rearmost in a room, the teammate to help or call, the target to
// pursue and the charge to escort. Distances are computed outside the world lock; only the
// single writes of a record's fields take it.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace {

// Starting bound of the nearest searches: a distance this large or larger is not picked.
constexpr std::int32_t FarDistance = 100000000;
constexpr std::int32_t MostHops = 32767;
// A callback older than this no longer counts.
constexpr std::int32_t CallbackWindowMs = 30000;

bool IsPresent(const NpcRecord& record)
{
    return record.IsActive();
}

bool IsReady(const NpcRecord& record)
{
    return !HasBehaviourFlag(record) && record.health != 0;
}

// Goal and task count as well as team and squad, so a member given another task drops out of the
// group. The NPC matches itself; a caller that wants others must test IsOther too.
bool SameGroup(const NpcRecord& record, const NpcRecord& npc)
{
    return record.goal == npc.goal && record.task == npc.task && record.teamId == npc.teamId &&
        record.squadId == npc.squadId;
}

// One of the record's route caches (pathValues for distances, hopValues for room crossings): one
// value toward one target room, served while the target room matches and the value is not 0 (0 is
// never an answer), else computed and kept. The path clear and the squad's role-mark reset empty
// both.
template <typename Compute>
std::int32_t CachedRouteValue(AIContext& context, NpcRecord& record, std::array<std::int32_t, 2> NpcRecord::*cache,
                              std::int32_t room, Compute compute)
{
    // The room alone is the key. With {7, 340} stored, a request for room 7 gets 340 whatever the
    // point in it, while one for room 9 computes and replaces the pair.
    if ((record.*cache)[0] == room && (record.*cache)[1] != 0)
        return (record.*cache)[1];
    // The computation runs before the lock is taken, so a long route search does not hold up other
    // users of the world. A result of 0 is stored but computed again next time.
    const std::int32_t value = compute();
    std::lock_guard lock(context.registry.WorldLock());
    record.*cache = {room, value};
    return value;
}

// The record's distance to the target: in its room the walking distance, else the route
// distance, through its route-distance cache when useCache.
std::int32_t FreshDistance(AIContext& context, NpcRecord& record, const Vertex3& point, std::int32_t room,
                           bool useCache)
{
    MessageReceiver& receiver = context.receiver;
    // A walk within the room is measured each time and never cached, whatever useCache says.
    if (record.room == room)
        return receiver.PathDistance(&record, record.position, point, room, false);
    const auto route = [&] { return receiver.RouteDistance(record, record.position, record.room, point, room, 0); };
    return useCache ? CachedRouteValue(context, record, &NpcRecord::pathValues, room, route) : route();
}

// The stored path distance when known, else a fresh one (cache used), stored as the path
// distance.
std::int32_t DistanceTo(AIContext& context, NpcRecord& record, const Vertex3& point, std::int32_t room)
{
    // The stored value is not tied to a point or room, so it must be set back to 0 before
    // distances to another place are wanted. A fresh result of 0 leaves it unknown.
    if (record.moveProgress != 0)
        return record.moveProgress;
    const std::int32_t distance = FreshDistance(context, record, point, room, true);
    std::lock_guard lock(context.registry.WorldLock());
    record.moveProgress = distance;
    return distance;
}

// The room crossings from the record to the target room, through its crossing cache when useCache.
std::int32_t HopsTo(AIContext& context, NpcRecord& record, std::int32_t room, bool useCache)
{
    // Crossings depend on the target room here, so the target point is passed as unset.
    const auto hops = [&] {
        return context.receiver.RoomHops(record, record.position, record.room, kUnsetPoint, room, 0);
    };
    return useCache ? CachedRouteValue(context, record, &NpcRecord::hopValues, room, hops) : hops();
}

} // namespace

// Returns how many ready members the group has, the NPC included, even those without a usable
// distance. out is written only when one is found, so a positive count does not prove that it was
// set.
std::int32_t AIController::NearestSquadmateByPath(NpcRecord& npc, const Vertex3& point, std::int32_t room, Vertex3& out)
{
    std::int32_t count = 0;
    std::int32_t best = FarDistance;
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (!IsPresent(*record) || !IsReady(*record) || !SameGroup(*record, npc))
            continue;
        ++count;
        const std::int32_t distance = FreshDistance(*context_, *record, point, room, false);
        // A distance of 0 is no answer, not a perfect one. Distances 0, 420 and 310 give a count
        // of 3 and the third member's position.
        if (distance != 0 && distance < best) {
            best = distance;
            out = record->position;
        }
    }
    return count;
}

// Marks the group's farthest member as the one bounding under overwatch. Distances come through
// DistanceTo, so values already stored in moveProgress decide before fresh ones do. Members at
// distance 0 cannot win, and if all are at 0 nothing is marked.
void AIController::FarthestSquadmateByPath(NpcRecord& npc, const Vertex3& point, std::int32_t room)
{
    std::int32_t best = 0;
    std::int32_t chosenId = 0;
    bool chosen = false;
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (!IsPresent(*record) || !IsReady(*record) || !SameGroup(*record, npc))
            continue;
        const std::int32_t distance = DistanceTo(*context_, *record, point, room);
        if (distance > best) {
            best = distance;
            chosenId = id;
            chosen = true;
        }
    }
    if (!chosen)
        return;
    NpcRecord* farthest = context_->registry.Find(chosenId, true);
    if (!farthest)
        return;
    {
        std::lock_guard lock(context_->registry.WorldLock());
        // A member already bound keeps its flags. For another, covering is cleared as overwatch is
        // set, both under one lock, so the two roles do not overlap in between.
        if ((farthest->flags & kFlagOverwatchBound) == 0) {
            farthest->flags &= ~kFlagCovering;
            farthest->flags |= kFlagOverwatchBound;
        }
        farthest->destination = kUnsetPoint;
        farthest->markedRoom = farthest->room;
    }
    // Called after the lock's scope has closed, as the receiver's work need not run under it.
    if (farthest->moveState == 7)
        context_->receiver.RefreshNpcAndPostArrived(*farthest);
}

// Returns the id of the member with the most room crossings, or 0, and hands out the one with the
// fewest through outRoom and outId. Those two stay untouched when no nearest member is found, so
// the caller should set them first.
std::int32_t AIController::SquadPathExtremes(NpcRecord& npc, std::int32_t room, std::int32_t& outRoom,
                                             std::int32_t& outId)
{
    std::int32_t nearestId = 0;
    std::int32_t farthestId = 0;
    // The first pass takes a member in the target room as nearest without counting its hops, and
    // reads the cached counts; the second, run when one member is both, still counts them for the
    // farthest, and counts every member afresh.
    for (int pass = 0; pass < 2; ++pass) {
        // Both bounds and both ids start afresh, so nothing from the cached pass leaks into the
        // recount.
        std::int32_t most = 0;
        std::int32_t fewest = MostHops;
        nearestId = 0;
        farthestId = 0;
        for (const auto& [id, record] : context_->registry.Walk()) {
            if (!IsPresent(*record) || !IsReady(*record) || !SameGroup(*record, npc))
                continue;
            if (record->room == room) {
                // In the first pass the last member walked in the target room wins, in the second
                // the first one, since fewest is 0 from then on.
                if (pass == 0 || fewest > 0) {
                    fewest = 0;
                    nearestId = id;
                }
                if (pass == 0)
                    continue;
            }
            const std::int32_t hops = HopsTo(*context_, *record, room, pass == 0);
            // Starting from 0 with a strict test, members without crossings are never farthest,
            // and of equals the first walked stays.
            if (hops > most) {
                most = hops;
                farthestId = id;
            }
            // No crossings from another room means no route.
            if (record->room != room && hops != 0 && hops < fewest) {
                fewest = hops;
                nearestId = id;
            }
        }
        // With members 0, 2 and 5 crossings away the ids differ and one pass is enough. With a
        // single member 2 crossings away both ids are the same, and the second pass may end that
        // way too.
        if (nearestId != farthestId)
            break;
    }
    if (nearestId != 0) {
        if (const NpcRecord* nearest = context_->registry.Find(nearestId, true)) {
            outRoom = nearest->room;
            outId = nearest->characterId;
        }
    }
    return farthestId;
}

// True when no other ready group member in the NPC's room has farther to go to the point. A
// squadmate still moving makes it false at once; with no others in the room it is true.
bool AIController::IsRearmostInRoom(NpcRecord& npc, const Vertex3& point, std::int32_t room)
{
    if (context_->receiver.IsSquadmateStillMoving(npc))
        return false;
    const std::int32_t own = FreshDistance(*context_, npc, point, room, true);
    {
        std::lock_guard lock(context_->registry.WorldLock());
        // The NPC's own measure replaces its stored one, so later DistanceTo calls on it use this
        // value.
        npc.moveProgress = own;
    }
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (!IsOther(*record, npc) || !IsPresent(*record) || !IsReady(*record) || !SameGroup(*record, npc) ||
            record->room != npc.room)
            continue;
        const std::int32_t distance = DistanceTo(*context_, *record, point, room);
        // Equal distances do not count against the NPC: with 300 of its own, another at 300 passes
        // and one at 301 ends the search. A 0 is no answer and is ignored.
        if (distance != 0 && distance > own)
            return false;
    }
    return true;
}

void AIController::PickHelpTarget(NpcRecord& npc, TaskRecord& task)
{
    // Cleared first, so that 0 tells the caller nobody was chosen, whichever way the search ends.
    task.SetParam(TaskSlot::First, 0);
    MessageReceiver& receiver = context_->receiver;
    std::int32_t chosenId = 0;
    std::int32_t chosenDistance = 0;
    const auto teammates = context_->registry.Walk();
    // With an enemy alerted, the teammate under least pressure is sought, judged by distance to an
    // enemy. Otherwise it is the one with the shortest walk to the NPC. Both end in the same
    // minimum-distance test.
    if (receiver.IsAnyEnemyAlerted(npc)) {
        // The teammate farthest from its nearest alerted enemy.
        for (const auto& [id, record] : teammates) {
            if (!IsOther(*record, npc) || !IsPresent(*record) || record->teamId != npc.teamId)
                continue;
            std::int32_t distance = 0;
            const std::int32_t enemy =
                receiver.FindNearestAlertedEnemy(npc.teamId, record->position, npc.room, 0, &distance);
            if (enemy != MessageReceiver::NoAlertedEnemy && context_->registry.Find(enemy) && distance != 0 &&
                distance > chosenDistance) {
                chosenDistance = distance;
                chosenId = id;
            }
        }
    } else {
        // Walks of 99999 or more are not chosen. If none qualifies this value stays, which is why
        // the test below checks the id as well. With a radius of 16 the limit is 5 * 32 = 160: a
        // teammate at 160 is not called, one at 161 is.
        chosenDistance = 99999;
        for (const auto& [id, record] : teammates) {
            if (!IsOther(*record, npc) || !IsPresent(*record) || record->teamId != npc.teamId)
                continue;
            const std::int32_t distance =
                receiver.PathDistance(record, record->position, npc.position, npc.room, false);
            if (distance != 0 && distance < chosenDistance) {
                chosenDistance = distance;
                chosenId = id;
            }
        }
    }
    // A teammate already within reach is not called.
    if (chosenId != 0 && chosenDistance > 5 * TruncToInt(2.0f * npc.radius))
        task.SetParam(TaskSlot::First, chosenId);
}

// Takes the first match in walk order, not the nearest, with the conditions loosened pass by pass.
// If no pass finds one, the task's parameter keeps its old value.
void AIController::PickFlaggedSquadmate(NpcRecord& npc, TaskRecord& task)
{
    const std::int32_t now = context_->GameClock();
    const auto records = context_->registry.Walk();
    // Pass 0 wants health and no panic or berserk, pass 1 drops health, pass 2 takes any flag.
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& [id, record] : records) {
            if (!IsOther(*record, npc) || !IsPresent(*record) || record->teamId != npc.teamId ||
                record->squadId != npc.squadId || !HasBehaviourFlag(*record))
                continue;
            if (pass == 0 && (record->health == 0 || (record->flags & (kFlagPanic | kFlagBerserk)) != 0))
                continue;
            if (pass == 1 && (record->flags & (kFlagPanic | kFlagBerserk)) != 0)
                continue;
            // Widened to 64 bits so the subtraction cannot overflow. At a clock of 100000 a
            // wakeTime of 70000 gives 30000 and is accepted, 69999 is not. A wakeTime still ahead
            // gives a negative age and passes, and 0 is accepted at any clock.
            const std::int64_t age = static_cast<std::int64_t>(now) - record->wakeTime;
            if (record->wakeTime == 0 || age <= CallbackWindowMs) {
                task.SetParam(TaskSlot::First, id);
                return;
            }
        }
    }
}

// The first wounded squadmate in walk order is stored, without regard to distance or degree. With
// nobody below 100 the parameter stays as it was.
void AIController::PickNeedySquadmate(NpcRecord& npc, TaskRecord& task)
{
    const auto records = context_->registry.Walk();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [id, record] : records) {
            if (!IsOther(*record, npc) || !IsPresent(*record) || record->teamId != npc.teamId ||
                record->squadId != npc.squadId)
                continue;
            // The first pass takes health from 1 to 99; the second also admits 0, so a member at 0
            // is chosen only when no living one is hurt.
            if (record->health < 100 && (pass == 1 || record->health >= 1)) {
                task.SetParam(TaskSlot::First, id);
                return;
            }
        }
    }
}

// Looks through the object numbers of the Targets task under the current goal. Targets in the
// NPC's room and in other rooms are ranked apart, because one is a walking distance and the other
// a route distance. Null means no task or no target with a distance.
NpcRecord* AIController::PickNearestTarget(NpcRecord& npc)
{
    const TaskRecord* targets = npc.taskList.Find(npc.goal, static_cast<std::int32_t>(NpcTask::Targets));
    if (!targets)
        return nullptr;
    MessageReceiver& receiver = context_->receiver;
    NpcRecord* inRoom = nullptr;
    std::int32_t inRoomBest = FarDistance;
    NpcRecord* elsewhere = nullptr;
    // The hop limit serves here as a route distance bound: a target in another room at 32767 or
    // more is not picked.
    std::int32_t elsewhereBest = MostHops;
    for (std::int32_t i = 0; i < TaskSlot::TargetCount; ++i) {
        const std::int32_t number = targets->GetParam(i);
        // The list ends at its first 0, so numbers stored after a gap are not read.
        if (number == 0)
            break;
        NpcRecord* target = context_->registry.FindByObjectNumber(number);
        if (!target || (target->flags & kFlagNotInGame) != 0)
            continue;
        // Both places are read anew for each target, so its room and position are current when the
        // distance is asked for.
        const NpcRegistry::Place own = context_->registry.PlaceOf(npc);
        const NpcRegistry::Place its = context_->registry.PlaceOf(*target);
        if (its.room == own.room) {
            const std::int32_t distance = receiver.PathDistance(target, its.position, own.position, own.room, false);
            if (distance != 0 && distance < inRoomBest) {
                inRoomBest = distance;
                inRoom = target;
            }
        } else {
            const std::int32_t distance =
                receiver.RouteDistance(npc, own.position, own.room, its.position, its.room, 0);
            if (distance != 0 && distance < elsewhereBest) {
                elsewhereBest = distance;
                elsewhere = target;
            }
        }
    }
    // The same room wins whatever the lengths: a target 900 away here is preferred to one 200 away
    // in another room.
    return inRoom ? inRoom : elsewhere;
}

// Returns the id of a teammate to escort, NoEscortCharge when there is none or the context is
// stopping, and 0 when the NPC has no record for its current task. A caller must tell these last
// two apart.
std::int32_t AIController::PickEscortCharge(NpcRecord& npc, const TaskRecord& escort)
{
    const TaskRecord* own = npc.taskList.Find(npc.goal, npc.task);
    if (!own)
        return 0;
    MessageReceiver& receiver = context_->receiver;
    // A character with control 0 takes no charge while it has more than one active teammate.
    if (npc.control == 0 && receiver.CountActiveTeammates(npc) > 1)
        return NoEscortCharge;
    const auto records = context_->registry.Walk();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [id, record] : records) {
            if (context_->Stopping())
                return NoEscortCharge;
            if (!IsOther(*record, npc) || !IsPresent(*record) || record->teamId != npc.teamId)
                continue;
            // The escort task names its charges by object number, while the value returned is the
            // character id.
            bool listed = false;
            for (std::int32_t i = 0; i < escort.usedCount && !listed; ++i)
                listed = escort.GetParam(i) == record->objectNumber;
            if (!listed)
                continue;
            // A charge with control 1 must be waiting for an escort, avoiding or running away. One
            // with another control value may be doing anything.
            if (record->control == 1 && record->task != static_cast<std::int32_t>(NpcTask::WaitEscort) &&
                record->task != static_cast<std::int32_t>(NpcTask::Avoid) &&
                record->task != static_cast<std::int32_t>(NpcTask::RunAway))
                continue;
            // The first pass wants a charge nobody escorts. The second also takes an escorted one
            // if the NPC's task names no charge or names this one: with 12 in its first parameter,
            // escorted 12 passes and escorted 15 does not.
            if ((record->flags & kFlagEscorted) != 0 &&
                (pass == 0 || (own->GetParam(TaskSlot::First) != 0 && own->GetParam(TaskSlot::First) != id)))
                continue;
            // From here to the end of the loop body own is the NPC's place and hides the task
            // record of the same name used above.
            const NpcRegistry::Place own = context_->registry.PlaceOf(npc);
            const NpcRegistry::Place its = context_->registry.PlaceOf(*record);
            const std::int32_t distance = its.room != own.room
                ? receiver.RouteDistance(npc, own.position, own.room, its.position, its.room, 0)
                : receiver.PathDistance(record, its.position, own.position, own.room, false);
            // Distance serves only as a test that a way exists: the first reachable charge in walk
            // order is returned, even if a later one is nearer.
            if (distance != 0)
                return id;
        }
    }
    return NoEscortCharge;
}
