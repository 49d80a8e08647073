// Extends AIController.
// The stand-and-shoot task: the NPC stands and fires. Under a training goal it fires a scripted
// number of shots at one object, under a destroy goal at the goal's targets in its room (or it
// walks up to the nearest of them); under any goal it then stands still and wakes again a moment
// later. The dispatchers run it directly, without refreshing the NPC from the game first.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// A training task below this priority only waits.
constexpr std::int32_t ScriptedShotPriority = 9;
constexpr std::int32_t ScriptedWaitMs = 1000;
// The wait between two steps: 200 ms and up to 800 more.
constexpr std::int32_t ShotPauseMs = 200;
constexpr std::int32_t ShotPauseSpreadMs = 800;

// The common end of a step: the NPC stands still until its next wake-up.
void StandAndWait(AIContext& context, NpcRecord& npc)
{
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc.moveState = CharacterInfo::Still;
    }
    const std::int32_t pause = ShotPauseMs + context.Draw(ShotPauseSpreadMs);
    context.receiver.RequestCallbackIn(npc.characterId, pause);
}

// Stands up (when not standing) and takes the moving state, ready to walk off.
void GetMoving(AIContext& context, NpcRecord& npc)
{
    if (npc.stance != CodeOf(NpcStance::Stand))
        context.receiver.SendStance(npc, CodeOf(NpcStance::Stand));
    const std::scoped_lock world(context.registry.WorldLock());
    npc.moveState = CharacterInfo::Run;
}

bool HasPlannedPath(AIContext& context, const NpcRecord& npc)
{
    const std::scoped_lock world(context.registry.WorldLock());
    return !npc.path.empty();
}

void ScriptedShot(AIController& controller, NpcRecord& npc, const GoalRecord& goal, TaskRecord& task)
{
    AIContext& context = *controller.Context();
    if (task.priority < ScriptedShotPriority) {
        context.receiver.RequestCallbackIn(npc.characterId, ScriptedWaitMs);
        return;
    }
    const std::int32_t object = task.GetParam(TaskSlot::First);
    if (object == 0)
        return;
    const std::int32_t shotsLeft = task.GetParam(TaskSlot::ShotsLeft);
    if (shotsLeft == 0) {
        if (goal.linkedGoal != 0)
            controller.NextRoomOrAdvance(npc);
        return;
    }
    const NpcRecord* target = context.registry.FindByObjectNumber(object);
    if (!target) {
        const std::scoped_lock world(context.registry.WorldLock());
        task.SetParam(TaskSlot::ShotsLeft, 0);
        return;
    }
    context.receiver.TryShootAt(npc, *target);
    {
        // A negative count never reaches 0; it stops at the lowest value instead of wrapping.
        const std::scoped_lock world(context.registry.WorldLock());
        if (shotsLeft != std::numeric_limits<std::int32_t>::min())
            task.SetParam(TaskSlot::ShotsLeft, shotsLeft - 1);
    }
    StandAndWait(context, npc);
}

// The coordinate moved by step toward the other one; unchanged when they are equal.
float StepToward(float from, float to, float step)
{
    if (to > from)
        return from + step;
    if (to < from)
        return from - step;
    return from;
}

// Where the NPC would walk to come up to the target: the target's nearest node when it can reach
// it, else the node nearest to a point one body radius from there toward the NPC.
std::optional<Vertex3> ApproachPointFor(AIContext& context, const NpcRecord& npc, const NpcRecord& target)
{
    MessageReceiver& receiver = context.receiver;
    const auto nav = context.LockNav(npc.room);
    NavNode* node = context.NearestNode(target.position, npc.room);
    if (!node)
        return std::nullopt;
    if (receiver.CanReachNode(&npc, node))
        return node->position;
    if (node->position == npc.position)
        return std::nullopt;
    const Vertex3 shifted{StepToward(node->position.x, npc.position.x, npc.radius),
                          StepToward(node->position.y, npc.position.y, npc.radius), node->position.z};
    NavNode* nearer = context.NearestNode(shifted, npc.room);
    if (!nearer || nearer->position == npc.position || !receiver.CanReachNode(&npc, nearer))
        return std::nullopt;
    return nearer->position;
}

void DestroyTargets(AIController& controller, NpcRecord& npc, const GoalRecord& goal)
{
    AIContext& context = *controller.Context();
    MessageReceiver& receiver = context.receiver;
    // Just come into a room (not the one of its last stop), the NPC takes cover first.
    if (npc.room != npc.lastRoom && controller.TakeCoverOrReact(npc))
        return;
    if (npc.stance != CodeOf(NpcStance::Kneel))
        receiver.SendStance(npc, CodeOf(NpcStance::Kneel));

    std::optional<Vertex3> approach;
    if (const TaskRecord* targets = npc.taskList.Find(goal.id, CodeOf(NpcTask::Targets))) {
        std::vector<const NpcRecord*> inRoom;
        for (std::int32_t i = 0; i < targets->usedCount; ++i) {
            const std::int32_t object = targets->GetParam(i);
            const NpcRecord* target = object != 0 ? context.registry.FindByObjectNumber(object) : nullptr;
            if (!target || target->room != npc.room)
                continue;
            if (receiver.TryShootAt(npc, *target)) {
                StandAndWait(context, npc);
                return;
            }
            inRoom.push_back(target);
        }
        float best = kUnsetCoordinate;
        for (const NpcRecord* target : inRoom) {
            const std::optional<Vertex3> candidate = ApproachPointFor(context, npc, *target);
            if (!candidate)
                continue;
            const float d = Distance(npc.position, *candidate);
            if (d < best) {
                best = d;
                approach = candidate;
            }
        }
    }

    if (approach) {
        GetMoving(context, npc);
        Vertex3 point = *approach;
        // Outside, or up or down a floor, the NPC takes cover near the target instead of walking
        // straight at it.
        const bool level = std::fabs(std::fabs(approach->z) - std::fabs(npc.position.z)) < npc.radius;
        if (npc.room != receiver.outsideRoom && level)
            controller.PointTowardNearestNode(npc, approach->x, approach->y, approach->z, point);
        else
            controller.FindCoverNode(npc, *approach, point, false);
        controller.MoveNpcTo(npc, point, CodeOf(NpcStance::Stand));
        if (HasPlannedPath(context, npc))
            return;
    }
    GetMoving(context, npc);
    Vertex3 cover = npc.position;
    controller.FindCoverNode(npc, npc.position, cover, false);
    controller.MoveNpcTo(npc, cover, CodeOf(NpcStance::Stand));
}

} // namespace

void AIController::StandAndShootTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task)
{
    if (goal.code == CodeOf(NpcGoal::Training))
        ScriptedShot(*this, npc, goal, task);
    else if (goal.code == CodeOf(NpcGoal::Destroy))
        DestroyTargets(*this, npc, goal);
    else
        StandAndWait(*context_, npc);
}
