// Extends MessageReceiver.
// How the AI keeps its picture of the NPCs in the game: the timed calls that refresh an NPC's
// position and keep a formation member at its slot, and the timers that bring late arrivals in.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/MissionFiles.h"
#include "ai/runtime/TimedCallback.h"
#include "aibridge/GameObjInfo.h"
#include "core/BBox.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The heading is the way the character moved over the ground: a change of height alone (a body
// settling on the floor) would turn it straight up, where no heading lies.
void FaceTheWayMoved(NpcRecord& npc, const Vertex3& from)
{
    const Vertex3 moved = npc.position - from;
    if (moved.x != 0.0f || moved.y != 0.0f)
        npc.facing = Vertex3{moved.x, moved.y, 0.0f};
}

// Orders to the game are due this much after now.
constexpr std::int32_t OrderDelayMs = 100;
constexpr std::int32_t PlacedPeriodMs = 1000;
constexpr std::int32_t FormationPeriodMs = 250;
// A velocity component below this counts as standing still.
constexpr float StillSpeed = 0.002f;
constexpr std::int32_t FormationTask = static_cast<std::int32_t>(NpcTask::Formation);

ObjInfoPtr Snapshot(AIContext& context, std::int32_t id)
{
    return ObjInfoPtr(context.Callbacks().getCharacterInfo(context.Owner(), id));
}

// Under the world lock: position, room and stance from the snapshot; the way moved into facing
// when the position changed. The old position is returned.
Vertex3 TakePosition(NpcRecord& npc, const GameObjInfo& info)
{
    const Vertex3 old = npc.position;
    const Vertex3 at = info.mover.PositionAt(info.time);
    if (info.GetType() == TroopObjInfo::Kind)
        npc.stance = static_cast<const TroopObjInfo&>(info).character.stance;
    npc.position = at;
    npc.room = info.mover.room;
    return old;
}

bool WholeUnitsDiffer(const Vertex3& a, const Vertex3& b)
{
    return TruncToInt(a.x) != TruncToInt(b.x) || TruncToInt(a.y) != TruncToInt(b.y) ||
        TruncToInt(a.z) != TruncToInt(b.z);
}

std::int32_t SaturatedTime(std::int64_t time)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(time, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void PlacedBody(AIContext& context, const AiCallbackRecord& record, std::int32_t)
{
    context.receiver.OnPlacedCallback(record.first);
}

void FormationBody(AIContext& context, const AiCallbackRecord& record, std::int32_t)
{
    context.receiver.OnFormationCallback(record.first, record.second, record.generation);
}

void EnterGameBody(AIContext& context, const AiCallbackRecord& record, std::int32_t)
{
    LoadObjectsIni(context, record.first);
}

} // namespace

void MessageReceiver::RequestCallbackIn(std::int32_t id, std::int32_t delayMs)
{
    AIContext& context = *context_;
    if (context.StopRequested())
        return;
    const std::int32_t call = SaturatedTime(std::int64_t{context.GameClock()} + delayMs);
    context.RequestCallbackAt(call, JobRecord(context, id), &NpcStepThunk);
}

void MessageReceiver::RequestFormationCallback(std::int32_t leaderId, std::int32_t memberId)
{
    AIContext& context = *context_;
    std::uint32_t generation = 0;
    if (NpcRecord* member = context.registry.Find(memberId, true)) {
        const std::scoped_lock world(context.registry.WorldLock());
        generation = ++member->formationGeneration;
    }
    const std::int32_t call = SaturatedTime(std::int64_t{context.GameClock()} + FormationPeriodMs);
    context.RequestCallbackAt(call, JobRecord(context, leaderId, memberId, generation), &CallbackThunk<FormationBody>);
}

void MessageReceiver::StartFormationCycle(std::int32_t leaderId, std::int32_t memberId)
{
    AIContext& context = *context_;
    std::uint32_t generation = 0;
    if (NpcRecord* member = context.registry.Find(memberId, true)) {
        const std::scoped_lock world(context.registry.WorldLock());
        generation = ++member->formationGeneration;
    }
    OnFormationCallback(leaderId, memberId, generation);
}

void MessageReceiver::OnPlacedCallback(std::int32_t id)
{
    AIContext& context = *context_;
    if (context.StopRequested())
        return;
    NpcRecord* npc = context.registry.Find(id, true);
    if (!npc)
        return;
    bool stationary = false;
    bool moved = false;
    if (const ObjInfoPtr info = Snapshot(context, id)) {
        const Vertex3& v = info->mover.velocity;
        stationary = std::fabs(v.x) < StillSpeed && std::fabs(v.y) < StillSpeed && std::fabs(v.z) < StillSpeed;
        const std::scoped_lock world(context.registry.WorldLock());
        TakePosition(*npc, *info);
        npc->destination = npc->position;
        FaceTheWayMoved(*npc, npc->lastReported);
        npc->moveState = stationary ? CharacterInfo::Still : CharacterInfo::Run;
        moved = WholeUnitsDiffer(npc->position, npc->lastReported);
        if (stationary)
            npc->lastReported = npc->position;
    }
    const std::int32_t call = SaturatedTime(std::int64_t{context.GameClock()} + PlacedPeriodMs);
    context.RequestCallbackAt(call, JobRecord(context, id), &CallbackThunk<PlacedBody>);
    if (stationary && moved)
        RefreshNpcAndPostArrived(*npc);
}

void MessageReceiver::OnFormationCallback(std::int32_t leaderId, std::int32_t memberId, std::uint32_t generation)
{
    AIContext& context = *context_;
    if (context.StopRequested())
        return;
    const ObjInfoPtr leaderInfo = Snapshot(context, leaderId);
    NpcRecord* leader = leaderInfo ? context.registry.Find(leaderId, true) : nullptr;
    if (!leader)
        return;
    NpcRegistry& registry = context.registry;
    {
        const std::scoped_lock world(registry.WorldLock());
        leader->lastReported = leader->position;
        FaceTheWayMoved(*leader, TakePosition(*leader, *leaderInfo));
    }
    NpcRecord* member = registry.Find(memberId, true);
    if (!member)
        return;
    {
        // A newer cycle of the member's runs instead of this one.
        const std::scoped_lock world(registry.WorldLock());
        if (member->formationGeneration != generation)
            return;
    }
    const ObjInfoPtr memberInfo = Snapshot(context, memberId);
    if (!memberInfo)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        FaceTheWayMoved(*member, TakePosition(*member, *memberInfo));
    }
    // The AI thread builds and rewrites the leader's formation task: it is read in one locked look.
    std::int32_t formation = 0;
    std::int32_t slot = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        const TaskRecord* task = leader->taskList.Find(leader->goal, FormationTask);
        if (!task)
            return;
        formation = task->GetParam(TaskSlot::First);
        for (std::int32_t i = 1; i <= 3 && slot == 0; ++i) {
            if (task->GetParam(i) == memberId)
                slot = i;
        }
    }
    const FormationSlot* place = slot != 0 ? context.formations.Find(formation, slot) : nullptr;
    if (!place)
        return;

    // The AI thread moves both records too: their places are read in one locked look.
    Vertex3 leaderFacing;
    Vertex3 leaderAt;
    Vertex3 memberAt;
    std::int32_t state = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        leaderFacing = leader->facing;
        leaderAt = leader->position;
        memberAt = member->position;
        state = member->moveState;
    }
    const auto spacing = static_cast<float>(std::int64_t{5} * TruncToInt(leaderInfo->width));
    const Vertex3 turned =
        RotateOffsetToFacing(leaderFacing, Vertex3{static_cast<float>(place->dx), static_cast<float>(place->dy), 0.0f});
    const Vertex3 target = leaderAt + Vertex3{turned.x * spacing, turned.y * spacing, turned.z};
    const auto half = static_cast<float>(TruncToInt(memberInfo->width) / 2);
    const BBox box(target - Vertex3{half, half, 1.0f}, target + Vertex3{half, half, 1.0f});
    if (!box.Contains(memberAt)) {
        // The member's gear: up while the leader is faster in any axis, else down; still stays.
        const Vertex3& lead = leaderInfo->mover.velocity;
        const Vertex3& own = memberInfo->mover.velocity;
        if (lead.x > own.x || lead.y > own.y || lead.z > own.z) {
            if (state < CharacterInfo::Run)
                ++state;
        } else if (state > 1 && state != CharacterInfo::Still) {
            --state;
        }
        const Vertex3 step = target - memberAt;
        {
            const std::scoped_lock world(registry.WorldLock());
            member->facing = step;
            member->moveState = state;
        }
        context.SendToGame(MakeAiMessage<ObjectPokeMessage>(context.GameClock() + OrderDelayMs, memberId, step, state));
    }
    const std::int32_t call = SaturatedTime(std::int64_t{context.GameClock()} + FormationPeriodMs);
    context.RequestCallbackAt(call, JobRecord(context, leaderId, memberId, generation), &CallbackThunk<FormationBody>);
}

void MessageReceiver::ScheduleReinforcements()
{
    AIContext& context = *context_;
    for (const auto& [id, npc] : context.registry.Walk()) {
        if ((npc->flags & kFlagNotInGame) == 0)
            continue;
        const std::int64_t now = context.GameClock();
        std::int64_t delay = 0;
        {
            const std::scoped_lock world(context.registry.WorldLock());
            delay = std::int64_t{npc->wakeTime} + RandomUpTo(npc->wakeTime / 10, npc->seed);
        }
        context.RequestCallbackAt(SaturatedTime(now + delay), JobRecord(context, id), &CallbackThunk<EnterGameBody>);
    }
}
