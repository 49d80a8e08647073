// Extends MessageReceiver.
// Where an NPC's objective area lies and whether it, its group or an enemy stands in it; and the
// nearest enemy the game says an NPC sees.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/MessageReceiver.h"
#include "aibridge/GameObjInfo.h"
#include "core/BBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// A corner coordinate at or beyond this is no coordinate.
constexpr std::int32_t NoCoordinate = 32767;
// Running a flag behaviour (pinned, panic, berserk).
constexpr std::uint32_t BehaviourFlags = kFlagPinned | kFlagPanic | kFlagBerserk;
// Left out of the sight query besides the active mask.
constexpr std::uint32_t NotAnEnemy = kFlagDisabled | kFlagCaptured | kFlagNotInGame | kFlagWaiting;
// NPCs of these class ids are skipped by FindNearestVisibleEnemy, whatever their team.
constexpr std::uint8_t HiddenClasses[] = {9, 19};
// The search starts from this distance and compares with a strict less-than, so an enemy at or
// beyond it is never chosen.
constexpr double NoEnemyDistance = 100000000.0;

// An area task names a point unless its maximum corner (parameters 3-5) is filled in.
bool IsPointArea(const TaskRecord& task)
{
    // With fewer than six used parameters the maximum corner is not completely given, so the task
    // counts as a point even if a slot holds a leftover value.
    if (task.usedCount < 6)
        return true;
    // One real coordinate is enough to make a box: corner (0, 32767, -40) is a box because of -40,
    // while (0, 32767, 32767) is still a point.
    for (std::int32_t i = 3; i <= 5; ++i) {
        const std::int32_t value = task.GetParam(i);
        if (value != 0 && value < NoCoordinate)
            return false;
    }
    return true;
}

// The NPC's body box round a point.
BBox BodyBox(const NpcRecord& npc, const Vertex3& point)
{
    // The radius gives the half-width in x and y and the half-height the extent in z, so the point
    // is the centre of the body.
    const Vertex3 half{npc.radius, npc.radius, npc.halfHeight};
    return BBox(point - half, point + half);
}

// The box of the parameters from first on (minimum corner, then maximum corner), widened in z by
// the NPC's truncated half-height.
BBox WidenedBox(const NpcRecord& npc, const TaskRecord& task, std::int32_t first)
{
    // A half-height of 36.7 widens by 36: corners at z 100 and 200 become 64 and 236. The 64-bit
    // type keeps the sums with the parameters from overflowing before they are turned into floats.
    const std::int64_t widen = TruncToInt(npc.halfHeight);
    const auto at = [&](std::int32_t i) { return static_cast<float>(task.GetParam(first + i)); };
    const Vertex3 low{at(0), at(1), static_cast<float>(task.GetParam(first + 2) - widen)};
    const Vertex3 high{at(3), at(4), static_cast<float>(task.GetParam(first + 5) + widen)};
    return BBox(low, high);
}

Vertex3 PointOf(const TaskRecord& task)
{
    return {static_cast<float>(task.GetParam(TaskSlot::First)), static_cast<float>(task.GetParam(TaskSlot::First + 1)),
            static_cast<float>(task.GetParam(TaskSlot::First + 2))};
}

// The coordinates go to double before they are subtracted, so squaring large differences loses
// little precision.
double DistanceBetween(const Vertex3& a, const Vertex3& b)
{
    const double x = static_cast<double>(a.x) - b.x;
    const double y = static_cast<double>(a.y) - b.y;
    const double z = static_cast<double>(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

bool IsNpcAtPoint(const NpcRecord& npc, const Vertex3& point)
{
    return BodyBox(npc, point).Contains(npc.position);
}

// True when the NPC stands in the area's room and inside its box. On false, a point or box area
// leaves in point the place to walk to and in room the room it lies in; a whole-room area sets
// only room, and without a usable task neither is touched.
bool MessageReceiver::IsInObjectiveArea(const NpcRecord& npc, Vertex3& point, std::int32_t& room)
{
    AIContext& context = *context_;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    BBox area;
    bool box = true;
    if (const TaskRecord* task = npc.taskList.Find(npc.goal, CodeOf(NpcTask::Objectives))) {
        room = task->GetParam(TaskSlot::Room);
        // A whole-room task with a zero first corner is decided by the room alone. With a non-zero
        // corner it goes on to the point or box test below.
        if (task->GetParam(TaskSlot::WholeRoom) != 0 && task->GetParam(TaskSlot::First) == 0 &&
            task->GetParam(TaskSlot::First + 1) == 0 && task->GetParam(TaskSlot::First + 2) == 0)
            return at.room == room;
        if (IsPointArea(*task)) {
            box = false;
            point = PointOf(*task);
            area = BodyBox(npc, point);
        } else {
            area = WidenedBox(npc, *task, 0);
        }
    } else {
        // Without an objectives task only a training goal still has an area, taken from the NPC's
        // current task.
        const GoalRecord* goal = context.goals.Find(npc.goal);
        if (!goal || goal->code != CodeOf(NpcGoal::Training))
            return false;
        const TaskRecord* current = npc.taskList.Find(npc.goal, npc.task);
        if (!current)
            return false;
        // Here the box starts one parameter later: the minimum corner is in 1-3 and the maximum in
        // 4-6.
        area = WidenedBox(npc, *current, 1);
        room = current->GetParam(TaskSlot::Room);
    }
    // The destination is settled before the tests below, so that a false answer still tells the
    // caller where to go. If no free node is found the box's centre serves: corners (0, 0, 0) and
    // (200, 100, 80) give (100, 50, 40). A point area keeps its own point.
    if (box && !context.FreeNodeNear(area, room, point))
        point = area.min + (area.max - area.min) * 0.5f;
    if (at.room != room)
        return false;
    if (!area.Contains(at.position))
        return false;
    // Already inside, so there is nowhere to go, and the destination worked out above is
    // withdrawn.
    point = kUnsetPoint;
    return true;
}

// The group is every NPC with the same team, squad, goal and task. One member outside makes the
// answer false; if the filter leaves nobody, it is true.
bool MessageReceiver::IsGroupInObjectiveArea(const NpcRecord& npc)
{
    NpcRegistry& registry = context_->registry;
    for (const auto& [id, entry] : registry.Walk()) {
        bool fromGame = false;
        {
            const std::scoped_lock world(registry.WorldLock());
            // Members who are disabled, out of the game, dead or running a flag behaviour are
            // passed over, so they cannot hold up the rest.
            if ((entry->flags & (kFlagDisabled | kFlagNotInGame | BehaviourFlags)) != 0 || entry->health == 0 ||
                entry->teamId != npc.teamId || entry->squadId != npc.squadId || entry->goal != npc.goal ||
                entry->task != npc.task)
                continue;
            // Only noted here: the snapshot is taken after this lock is released, and the lock is
            // taken again to store the result.
            fromGame = entry->control == 0;
        }
        if (fromGame) {
            // The record of a member with control 0 is brought up to date before it is judged.
            // Without a snapshot the stored place is used.
            if (const ObjInfoPtr info = CharacterSnapshot(id)) {
                const Vertex3 position = SnapshotPosition(*info);
                const std::scoped_lock world(registry.WorldLock());
                entry->room = info->mover.room;
                entry->position = position;
            }
        }
        Vertex3 point = kUnsetPoint;
        std::int32_t room = 0;
        if (!IsInObjectiveArea(*entry, point, room))
            return false;
    }
    return true;
}

// False also when the NPC has no objectives task, so false does not prove that an enemy is there.
bool MessageReceiver::IsObjectiveAreaClear(const NpcRecord& npc)
{
    const TaskRecord* task = npc.taskList.Find(npc.goal, CodeOf(NpcTask::Objectives));
    if (!task)
        return false;
    // A whole-room area is never judged occupied.
    if (task->GetParam(TaskSlot::WholeRoom) != 0)
        return true;
    // The box is built from the asking NPC's body size, the same way IsInObjectiveArea builds it.
    const BBox area = IsPointArea(*task) ? BodyBox(npc, PointOf(*task)) : WidenedBox(npc, *task, 0);
    const std::int32_t room = task->GetParam(TaskSlot::Room);
    NpcRegistry& registry = context_->registry;
    const std::scoped_lock world(registry.WorldLock());
    for (const auto& [id, entry] : registry.Walk()) {
        // An enemy counts by its position alone; one whose body merely overlaps the edge of the
        // box does not.
        if (entry->IsActive() && entry->teamId != npc.teamId && entry->room == room && area.Contains(entry->position))
            return false;
    }
    return true;
}

bool MessageReceiver::HasEnemyInRoom(const NpcRecord& npc, std::int32_t room)
{
    NpcRegistry& registry = context_->registry;
    const std::scoped_lock world(registry.WorldLock());
    for (const auto& [id, entry] : registry.Walk()) {
        if (entry->IsActive() && entry->health != 0 && entry->teamId != npc.teamId && entry->room == room)
            return true;
    }
    return false;
}

// Returns the character id of the enemy, or 0 when none is seen. The NPC's own data is copied
// once, so every distance is measured from the same position.
std::int32_t MessageReceiver::FindNearestVisibleEnemy(const NpcRecord& npc)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    std::vector<std::int32_t> targets;
    std::int32_t self = 0;
    std::uint8_t team = 0;
    Vertex3 from;
    {
        // Goals and task lists are reached from the game thread only under the world lock.
        const std::scoped_lock world(registry.WorldLock());
        self = npc.characterId;
        team = npc.teamId;
        from = npc.position;
        const GoalRecord* goal = context.goals.Find(npc.goal);
        if (goal && (goal->code == CodeOf(NpcGoal::Capture) || goal->code == CodeOf(NpcGoal::SeekDestroy))) {
            // Under these two goals the listed targets are collected to be left out of the search,
            // so the result is always somebody other than a listed target.
            if (const TaskRecord* list = npc.taskList.Find(npc.goal, CodeOf(NpcTask::Targets))) {
                // The clamp keeps the reads within the list's slots; a negative count reads none.
                const std::int32_t used = std::clamp(list->usedCount, 0, list->Capacity());
                for (std::int32_t i = 0; i < used; ++i)
                    targets.push_back(list->GetParam(i));
            }
        }
    }
    std::int32_t best = 0;
    double bestDistance = NoEnemyDistance;
    const AiCallbackTable& game = context.Callbacks();
    for (const auto& [id, entry] : registry.Walk()) {
        Vertex3 position;
        std::int32_t room = 0;
        {
            // The lock is held for one entry at a time and released before the game is asked about
            // visibility, which then works on the copied position and room.
            const std::scoped_lock world(registry.WorldLock());
            // Team 0 is never reported as an enemy. The targets are matched by object number, not
            // by the character id that is returned.
            if ((entry->flags & NotAnEnemy) != 0 || entry->teamId == team || entry->teamId == 0 ||
                std::find(std::begin(HiddenClasses), std::end(HiddenClasses), entry->classId) !=
                    std::end(HiddenClasses) ||
                std::find(targets.begin(), targets.end(), entry->objectNumber) != targets.end())
                continue;
            position = entry->position;
            room = entry->room;
        }
        if (!game.checkVisible(context.Owner(), self, id, &position, room, 1))
            continue;
        const double distance = DistanceBetween(from, position);
        // Of two enemies equally far away, the one met first in the walk is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = id;
        }
    }
    return best;
}
