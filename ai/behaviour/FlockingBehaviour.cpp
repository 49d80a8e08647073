// Extends AIController.
// Flocking: the NPC follows its flock leader (parameter 0) with the leader's stance, one step a
// run. While the leader stands still in the same room and close by, the follower only looks again
// a moment later; a moving leader is always followed.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"

#include <mutex>

namespace {

// The leader's sight over this is the follow radius while it stands still.
constexpr std::int32_t FlockRadiusDivisor = 4;
constexpr std::int32_t FlockWaitMs = 5;

} // namespace

void AIController::RunFlocking(NpcRecord& npc, GoalRecord&, TaskRecord& task)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    NpcRegistry& registry = context.registry;
    NpcRecord* leader = registry.Find(task.GetParam(TaskSlot::First), true);
    if (!leader)
        return;
    if (const ObjInfoPtr info = receiver.CharacterSnapshot(leader->characterId)) {
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(registry.WorldLock());
        leader->room = info->mover.room;
        leader->position = position;
    }
    const NpcRegistry::Place own = registry.PlaceOf(npc);
    const NpcRegistry::Place its = registry.PlaceOf(*leader);
    std::int32_t radius = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        radius = leader->observation / FlockRadiusDivisor;
    }
    if (own.room == its.room && its.moveState == CharacterInfo::Still &&
        TruncToInt(Distance(own.position, its.position)) < radius) {
        receiver.RequestCallbackIn(npc.characterId, FlockWaitMs);
        return;
    }

    Vertex3 dest = its.position;
    if (own.room != its.room)
        receiver.StepTowardRoom(npc, its.room, dest, 0);
    else
        FindCoverPointNear(npc, its.position, dest);
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.moveState = CharacterInfo::Run;
    }
    MoveNpcTo(npc, dest, its.stance);
    if (!npc.path.empty())
        return;
    FindCoverNode(npc, registry.PlaceOf(npc).position, dest, false);
    MoveNpcTo(npc, dest, its.stance);
    if (npc.path.empty())
        receiver.RefreshNpcAndPostArrived(npc);
}
