// Extends MessageReceiver.
// The actions the controller and the behaviours take on one NPC or its squad: bring it up to date
// from the game and announce its arrival, order a move, ask for a wake-up, record which rooms the
// squad knows, and ask a squadmate to take it along.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/MessageReceiver.h"
#include "ai/runtime/TimedCallback.h"
#include "aibridge/GameObjInfo.h"
#include "core/BBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// An internal arrival, and a move order, are due this long after they are made.
constexpr std::int32_t ArrivalDelayMs = 100;
constexpr std::int32_t MoveDelayMs = 100;
// The game reports a troop blocked only once it stands at its goal: one held up on the way walks
// on against the obstacle. A move still unfinished this long after it was ordered (a crawl's
// time for the distance, and a grace) is taken for blocked, so that the NPC finds another way.
constexpr std::int32_t MoveGraceMs = 3000;
constexpr float SlowestFeetPerMs = 0.0015f;
constexpr float MostMoveAllowanceMs = 600000.0f;
// Overdue moves are looked for at most this often.
constexpr std::int64_t OverdueCheckPeriodMs = 500;

// A troop's snapshot that says its character still walks; other snapshots carry no gait.
bool StillWalking(const GameObjInfo& info)
{
    return info.GetType() == TroopObjInfo::Kind &&
        static_cast<const TroopObjInfo&>(info).character.moveCode != CharacterInfo::Still;
}

void NpcStepBody(AIContext& context, const AiCallbackRecord& record, std::int32_t)
{
    context.receiver.RefreshNpcById(record.first);
}

void WakeUpBody(AIContext& context, const AiCallbackRecord& record, std::int32_t callTime)
{
    context.receiver.OnCallback(record.first, callTime);
}

// Goals under which a squadmate may take another NPC along.
bool TakesAlong(std::int32_t code)
{
    return code == CodeOf(NpcGoal::Attack) || code == CodeOf(NpcGoal::AttackRooms) ||
        code == CodeOf(NpcGoal::EnterArea) || code == CodeOf(NpcGoal::EnterRooms);
}

} // namespace

void NpcStepThunk(std::unique_ptr<AiCallbackRecord> record, std::int32_t callTime)
{
    CallbackThunk<NpcStepBody>(std::move(record), callTime);
}

void WakeUpThunk(std::unique_ptr<AiCallbackRecord> record, std::int32_t callTime)
{
    CallbackThunk<WakeUpBody>(std::move(record), callTime);
}

void MessageReceiver::RefreshNpcAndPostArrived(NpcRecord& npc)
{
    AIContext& context = *context_;
    const ObjInfoPtr info = CharacterSnapshot(npc.characterId);
    if (!info)
        return;
    if (npc.control == 1 && StillWalking(*info))
        return;
    const Vertex3 position = SnapshotPosition(*info);
    const std::int32_t now = context.GameClock();
    std::int32_t id = 0;
    bool again = false;
    bool retryPending = false;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc.room = info->mover.room;
        npc.position = position;
        npc.moveState = CharacterInfo::Still;
        id = npc.characterId;
        again = npc.lastArrivalPost == now;
        npc.lastArrivalPost = now;
        retryPending = again && npc.arrivalRetryAt > now;
        if (again && !retryPending)
            npc.arrivalRetryAt = std::int64_t{now} + ArrivalDelayMs;
    }
    // A step that ends by posting its own arrival again at the same instant would be stepped again
    // at once, without end while nothing changes: that arrival comes when it is due instead, once
    // however many steps posted it (squadmates refreshing one another would multiply it).
    if (again) {
        if (!retryPending)
            RequestCallbackIn(id, ArrivalDelayMs);
        return;
    }
    AiMessagePtr arrival = MakeAiMessage<ArrivedMessage>(TimeAfter(now, ArrivalDelayMs), id, position);
    if (!context.queue.HasEquivalent(*arrival))
        Post(std::move(arrival));
}

void MessageReceiver::RefreshNpcById(std::int32_t characterId)
{
    if (NpcRecord* npc = context_->registry.Find(characterId, true))
        RefreshNpcAndPostArrived(*npc);
}

void MessageReceiver::CheckEscortArrivals(const NpcRecord& escorted)
{
    NpcRegistry& registry = context_->registry;
    std::uint8_t team = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        team = escorted.teamId;
    }
    for (const auto& [id, entry] : registry.Walk()) {
        Vertex3 position;
        {
            const std::scoped_lock world(registry.WorldLock());
            if (!entry->IsActive() || entry->health == 0 || entry->control != 1 || entry->teamId != team ||
                entry->task != CodeOf(NpcTask::Escort) || entry->moveState != CharacterInfo::Still)
                continue;
            position = entry->position;
        }
        const ObjInfoPtr info = CharacterSnapshot(id);
        if (!info)
            continue;
        const Vertex3 at = SnapshotPosition(*info);
        const Vertex3 half{info->width, info->width, info->height};
        if (BBox(at - half, at + half).Contains(position))
            RefreshNpcAndPostArrived(*entry);
    }
}

void MessageReceiver::SendMoveCommand(const NpcRecord& npc, const Vertex3& target)
{
    AIContext& context = *context_;
    std::int32_t id = 0;
    std::int32_t gait = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        if (npc.control == 0)
            return;
        id = npc.characterId;
        gait = npc.moveState;
    }
    if (!CharacterSnapshot(id))
        return;
    const std::int32_t now = context.GameClock();
    context.SendToGame(MakeAiMessage<MoveCmdMessage>(TimeAfter(now, MoveDelayMs), id, target, gait));
    if (NpcRecord* record = context.registry.Find(id, true)) {
        const std::scoped_lock world(context.registry.WorldLock());
        const float distance = std::sqrt((target - record->position).LengthSquared());
        // A target or position off the map (NaN, infinity) gets the longest allowance.
        const float allowance =
            std::isfinite(distance) ? std::min(distance / SlowestFeetPerMs, MostMoveAllowanceMs) : MostMoveAllowanceMs;
        record->moveDueMs = std::int64_t{now} + MoveGraceMs + static_cast<std::int64_t>(allowance);
    }
}

void MessageReceiver::ReportOverdueMoves()
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const std::int32_t now = context.GameClock();
    if (overdueCheckMs_ && now >= *overdueCheckMs_ && std::int64_t{now} - *overdueCheckMs_ < OverdueCheckPeriodMs)
        return;
    overdueCheckMs_ = now;
    std::vector<std::int32_t> overdue;
    {
        const std::scoped_lock world(registry.WorldLock());
        for (const auto& [id, npc] : registry.Walk()) {
            if (npc->moveDueMs == NoMoveDue || now <= npc->moveDueMs)
                continue;
            npc->moveDueMs = NoMoveDue;
            if (npc->IsActive() && npc->control != 0 && npc->moveState != CharacterInfo::Still)
                overdue.push_back(id);
        }
    }
    for (const std::int32_t id : overdue) {
        ObjInfoPtr info = CharacterSnapshot(id);
        if (!info || info->GetType() != TroopObjInfo::Kind ||
            static_cast<const TroopObjInfo&>(*info).character.moveCode == CharacterInfo::Still)
            continue;
        auto blocked = MakeAiMessage<BlockedMessage>(now, id, 0, std::move(info), nullptr);
        if (!context.queue.HasEquivalent(*blocked))
            Post(std::move(blocked));
    }
}

void MessageReceiver::RequestCallback(const NpcRecord& npc, std::int32_t messageTime)
{
    AIContext& context = *context_;
    if (context.StopRequested())
        return;
    auto record = std::make_unique<AiCallbackRecord>();
    record->context = &context;
    std::int32_t callTime = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        record->first = npc.characterId;
        callTime = npc.wakeTime;
    }
    context.SendToGame(MakeAiMessage<RequestCallbackMessage>(messageTime, callTime, std::move(record), WakeUpThunk));
}

void MessageReceiver::OnCallback(std::int32_t characterId, std::int32_t callTime)
{
    AIContext& context = *context_;
    if (context.StopRequested())
        return;
    NpcRecord* npc = context.registry.Find(characterId, true);
    if (!npc)
        return;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        if (npc->wakeTime != 0)
            npc->wakeTime = callTime;
    }
    ReactCoverTask(*npc, nullptr);
}

void MessageReceiver::MarkRoomKnownBySquad(const NpcRecord& npc)
{
    NpcRegistry& registry = context_->registry;
    const std::scoped_lock world(registry.WorldLock());
    for (const auto& [id, entry] : registry.Walk()) {
        if (!entry->IsActive() || entry->teamId != npc.teamId || entry->squadId != npc.squadId)
            continue;
        entry->knownRooms[npc.room] |= kRoomHasNodes | kRoomVisited;
    }
}

bool MessageReceiver::AskSquadmateToTakeAlong(const NpcRecord& npc)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    for (const auto& [id, entry] : registry.Walk()) {
        std::unique_ptr<CallCmdMessage, AiMessageDeleter> order;
        {
            const std::scoped_lock world(registry.WorldLock());
            if (entry == &npc || !entry->IsActive() || entry->teamId != npc.teamId || entry->squadId != npc.squadId ||
                entry->goal == npc.goal || entry->priorGoal != 0)
                continue;
            const GoalRecord* goal = context.goals.Find(entry->goal);
            if (!goal || !TakesAlong(goal->code) || goal->linkedGoal == 0)
                continue;
            order =
                MakeAiMessage<CallCmdMessage>(0, npc.characterId, CodeOf(OrderCode::MoveToCharacter),
                                              entry->characterId, Vertex3{static_cast<float>(entry->goal), 0.0f, 0.0f});
        }
        if (context.queue.HasEquivalent(*order))
            continue;
        Post(AiMessagePtr(order.release()));
        return true;
    }
    return false;
}
