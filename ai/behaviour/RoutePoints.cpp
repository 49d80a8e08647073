// Extends AIController.
// Route points of the overwatch, bounding and patrol behaviours: the first free spot beyond the
// portal toward a room, an overwatch spot near a bound point, the next bound, a patrol node next
// to the NPC and the corner walk of a patrol box; and the escort's zone step that sends waiting
// charges on and spreads the spare escorts.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "core/BBox.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// A bound longer than this stops halfway.
constexpr std::int32_t LongestBound = 30;

// IsNpcAtPoint on a record the game thread also moves.
bool StandsAt(AIContext& context, const NpcRecord& npc, const Vertex3& point)
{
    const std::scoped_lock world(context.registry.WorldLock());
    return IsNpcAtPoint(npc, point);
}

} // namespace

// Writes out only when a free spot is found; every early return leaves the caller's value as it
// was.
void AIController::PickOverwatchRoute(NpcRecord& npc, std::int32_t targetRoom, Vertex3& out)
{
    AIContext& context = *context_;
    std::int32_t cost = 0;
    const NavPortalNode* portal = context.RouteThroughPortals(&npc, npc.position, npc.room, targetRoom, cost, nullptr);
    if (!portal || !portal->partner)
        return;
    const NavPortalNode& partner = *portal->partner;
    // The spot lies across the portal: its occupancy is asked in the partner's room.
    const std::int32_t room = partner.roomIndex;
    // The nodes walked below belong to the partner's room, so that room's nav mutex is held, not
    // the one of the NPC's room.
    const auto nav = context.LockNav(room);
    const NavNode* floor = partner.links ? partner.links->OtherEnd(partner) : nullptr;
    if (!floor)
        return;
    // The spot is a neighbour of the first floor node behind the portal, not that node itself. The
    // first free one in link order wins, with no comparison of distances.
    for (const NavLink* link = floor->links; link; link = link->NextFor(*floor)) {
        const NavNode* other = link->OtherEnd(*floor);
        if (other && !other->IsPortal() && context.registry.IsSpotFree(npc, other->position, room, 0)) {
            out = other->position;
            return;
        }
    }
}

// Both searches leave their output alone when they fail, so found still being unset is the sign of
// failure. out is written only on success.
bool AIController::SearchOverwatchSpot(NpcRecord& npc, const Vertex3& boundPoint, const Vertex3& /*anchor*/,
                                       Vertex3& out)
{
    AIContext& context = *context_;
    Vertex3 found = kUnsetPoint;
    if (context.registry.IsPointOccupied(boundPoint, npc.room, npc.characterId)) {
        // Someone stands there: a free neighbour of its node, the nearest to the NPC.
        const auto nav = context.LockNav(npc.room);
        // The lock spans the look-up and the walk over the node's links, so the node can't go away
        // between them. PickFreeNeighbourPoint locks the same room again, so the mutex has to
        // admit its holder twice. A null node is allowed and leaves found unset.
        const NavNode* node = context.NodeForPosition(boundPoint, npc.room, npc.radius, npc.halfHeight);
        context.receiver.PickFreeNeighbourPoint(npc, node, npc.position, found, true);
    } else {
        // Takes the bound point itself when it can be reached. Otherwise it tries spots at this
        // distance from the point's node, toward at most nine neighbours, and keeps the one
        // nearest to the NPC.
        context.receiver.FindReachableSpotNear(npc, boundPoint, found, npc.radius + npc.halfHeight, true);
    }
    if (found == kUnsetPoint)
        return false;
    out = found;
    return true;
}

// point comes in as the final destination and goes out as the end of the next bound. On false it
// is unchanged, but the NPC's old path is gone.
bool AIController::PlanBoundingStep(NpcRecord& npc, Vertex3& point)
{
    AIContext& context = *context_;
    {
        // The old path must go before planning, or a failed plan would leave it in place and the
        // check below would take it for a new one.
        std::lock_guard lock(context.registry.WorldLock());
        npc.ClearPath();
        npc.destination = point;
        npc.legStart = npc.position;
    }
    context.receiver.PlanPath(npc, 0);
    std::optional<Vertex3> next;
    {
        std::lock_guard lock(context.registry.WorldLock());
        if (!npc.path.empty())
            next = npc.NextPathPoint();
    }
    if (!next)
        return false;
    Vertex3 step = *next;
    // The length is cut to a whole number first and halved once at most: 30.9 counts as 30 and
    // stays whole, 31 becomes 15.5, and 80 becomes 40, still above the limit.
    if (TruncToInt(Distance(npc.position, step)) > LongestBound)
        step = npc.position + (step - npc.position) * 0.5f;
    // A step the NPC already stands on is kept although it counts as occupied. step is both input
    // and output, which works because this mode writes its result once and returns. If no spot is
    // found, the occupied step stays.
    if (context.registry.IsPointOccupied(step, npc.room, 0) && !IsNpcAtPoint(npc, step))
        context.receiver.FindReachableSpotNear(npc, step, step, npc.radius + npc.halfHeight, false);
    point = step;
    return true;
}

// Works only while the NPC is in the room its task names. out keeps its value when no neighbour
// qualifies.
void AIController::PickPatrolNode(NpcRecord& npc, const TaskRecord& task, Vertex3& out)
{
    AIContext& context = *context_;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    if (at.room != task.GetParam(TaskSlot::Room))
        return;
    // Held to the end of the method, because candidates stores pointers to nodes of this room.
    const auto nav = context.LockNav(at.room);
    NavNode* start = context.NearestNode(at.position, at.room);
    if (!start)
        return;
    std::vector<const NavNode*> candidates;
    for (const NavLink* link = start->links; link; link = link->NextFor(*start)) {
        NavNode* other = link->OtherEnd(*start);
        if (!other || other->IsPortal() || StandsAt(context, npc, other->position) ||
            !context.registry.IsSpotFree(npc, other->position, at.room, npc.characterId))
            continue;
        std::int32_t length = 0;
        // An empty result means no way there, so only neighbours the NPC can walk to are kept. The
        // length plays no part in the choice.
        if (!context.pathSearches[0].Search(&npc, start, other, length).empty())
            candidates.push_back(other);
    }
    if (candidates.empty())
        return;
    // A single candidate is taken without a draw, so the NPC's seed does not advance.
    if (candidates.size() == 1) {
        out = candidates.front()->position;
        return;
    }
    const auto n = static_cast<std::int32_t>(candidates.size());
    const std::int32_t index = context.registry.DrawOnSeed(npc, n);
    if (index < n)
        out = candidates[static_cast<std::size_t>(index)]->position;
}

void AIController::PickRandomPatrolPoint(NpcRecord& npc, const Vertex3& a, const Vertex3& b, Vertex3& out)
{
    AIContext& context = *context_;
    // The corners run round the box, so neighbours in the array share a side and the index steps
    // below follow its edge. The first two take their height from a, the last two from b.
    std::array<Vertex3, 4> corners{Vertex3{a.x, a.y, a.z}, Vertex3{b.x, a.y, a.z}, Vertex3{b.x, b.y, b.z},
                                   Vertex3{a.x, b.y, b.z}};
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    {
        const auto nav = context.LockNav(at.room);
        // Each corner moves to its nearest node. If one has none, the whole pick is given up and
        // out stays as it was.
        for (Vertex3& corner : corners) {
            const NavNode* node = context.NearestNode(corner, at.room);
            if (!node)
                return;
            corner = node->position;
        }
    }
    float best = kUnsetCoordinate;
    std::size_t target = 0;
    bool chosen = false;
    // Every corner nearer than those before it draws again and overwrites out, so the last one to
    // do so, the nearest, decides. With distances 40, 10, 25 and 12, corners 0 and 1 draw, and
    // corner 1 leaves out at corner 0 or 2.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const float d = Distance(at.position, corners[i]);
        if (d >= best)
            continue;
        best = d;
        target = i;
        chosen = true;
        // From the nearest corner the walk goes on to a neighbour in the cycle.
        const bool previous = context.registry.DrawOnSeed(npc, 32767) % 2 == 0;
        out = corners[previous ? (i + 3) % 4 : (i + 1) % 4];
    }
    // An NPC not yet at its nearest corner goes there first; the neighbour chosen above holds only
    // once it stands on that corner.
    if (chosen && !StandsAt(context, npc, corners[target]))
        out = corners[target];
}

namespace {

// The escort's zone reaches this far beyond the NPC's sight.
constexpr std::int32_t ZoneMargin = 50;
// Rounds of handing spare escorts on.
constexpr std::int32_t MostEscortRounds = 10;

// An AI-driven charge of the NPC's team waiting in its room for an escort. Under the world lock.
bool IsWaitingCharge(const NpcRecord& record, const NpcRecord& npc)
{
    return &record != &npc && record.IsActive() && record.control == 1 && record.teamId == npc.teamId &&
        record.room == npc.room && record.task == CodeOf(NpcTask::WaitEscort);
}

} // namespace

// Sends the NPC's own charge on first, then looks for a team escort without a charge. If there is
// none, every waiting charge in the zone is sent on; otherwise ShareSpareEscorts takes over.
void AIController::CheckEscortZone(NpcRecord& npc, const TaskRecord& escort)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    // The box is wide but flat: sight plus margin to each side, only half a body height up and
    // down. With observation 150, e is 200, and an x of 500.5 gives 300 to 700 after the cut to
    // whole numbers.
    const float e = static_cast<float>(npc.observation + ZoneMargin);
    const float h = npc.halfHeight;
    const Vertex3 at = registry.PlaceOf(npc).position;
    const BBox zone({static_cast<float>(TruncToInt(at.x - e)), static_cast<float>(TruncToInt(at.y - e)),
                     static_cast<float>(TruncToInt(at.z - h))},
                    {static_cast<float>(TruncToInt(at.x + e)), static_cast<float>(TruncToInt(at.y + e)),
                     static_cast<float>(TruncToInt(at.z + h))});
    const std::int32_t charge = escort.GetParam(TaskSlot::First);

    // One pass sends the charges in the zone on: the NPC's own charge only, or (all) every one.
    const auto zonePass = [&](bool all) {
        std::int32_t count = 0;
        for (const auto& [id, record] : registry.Walk()) {
            bool cleared = false;
            bool inZone = false;
            {
                const std::scoped_lock world(registry.WorldLock());
                if (!IsWaitingCharge(*record, npc))
                    continue;
                // Set before the zone and charge tests, so waiting charges outside the box are
                // alerted too.
                record->flags |= kFlagAlert;
                inZone = zone.Contains(record->position);
            }
            if (!inZone || (!all && record->characterId != charge))
                continue;
            {
                const std::scoped_lock world(registry.WorldLock());
                // Either flag is enough to send the record on, and both are cleared if set. A
                // record with neither is passed over and not counted.
                if ((record->flags & kFlagWaiting) != 0) {
                    record->flags &= ~kFlagWaiting;
                    cleared = true;
                }
                if ((record->flags & kFlagCaptured) != 0)
                    record->flags &= ~kFlagCaptured;
                else if (!cleared)
                    continue;
            }
            // Called after the world lock is released, as are the other refreshes here.
            context.receiver.RefreshNpcAndPostArrived(*record);
            ++count;
        }
        return count;
    };

    const std::int32_t count = zonePass(false);
    bool spareEscort = false;
    for (const auto& [id, record] : registry.Walk()) {
        if (record == &npc || !record->IsActive() || record->control != 1 || record->teamId != npc.teamId ||
            record->task != CodeOf(NpcTask::Escort))
            continue;
        // A first parameter of 0 marks an escort with no charge assigned. An escort whose task
        // can't be found does not count as spare.
        const TaskRecord* task = record->taskList.Find(record->goal, CodeOf(NpcTask::Escort));
        if (task && task->GetParam(TaskSlot::First) == 0) {
            spareEscort = true;
            break;
        }
    }
    if (!spareEscort) {
        zonePass(true);
        return;
    }
    ShareSpareEscorts(npc, count);
}

// Each round pairs one extra escort with one charge that has none, by writing the escort's id into
// that charge's task. count falls by one a round and the loop stops at 1, so a count of 4 gives
// three rounds, and ten is the most.
void AIController::ShareSpareEscorts(NpcRecord& npc, std::int32_t count)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    for (std::int32_t round = 0; round < MostEscortRounds && count > 1; ++round, --count) {
        const NpcRecord* taken = nullptr;
        NpcRecord* alone = nullptr;
        for (const auto& [id, record] : registry.Walk()) {
            if (!IsWaitingCharge(*record, npc))
                continue;
            if (!taken)
                taken = context.receiver.FindExtraEscort(*record);
            if (!alone && !context.receiver.FindExtraEscort(*record))
                alone = record;
        }
        // A round without a pair still uses up its turn, so the loop ends even when nothing can be
        // shared.
        if (!taken || !alone)
            continue;
        if (TaskRecord* task = alone->taskList.Find(alone->goal, alone->task)) {
            const std::scoped_lock world(registry.WorldLock());
            task->SetParam(TaskSlot::First, taken->characterId);
        }
    }
}
