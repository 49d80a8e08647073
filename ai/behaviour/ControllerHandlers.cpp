// The controller's handlers of the messages that concern NPCs: sight, arrivals, deaths, damage,
// broken morale and its recovery, repair requests and orders. Most end in one goal step of the NPC
// the message names; none destroys the message (the tick does).
#include "ai/behaviour/AIController.h"

#include "ai/runtime/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr std::uint32_t AbsentMask = kFlagDisabled | kFlagNotInGame;
// An NPC this healthy on a self-preservation goal moves on even under alert.
constexpr std::int32_t HealthyEnough = 90;
// Morale from which a rally has worked.
constexpr std::int32_t MoraleRecovered = 20;
// The morale roll's bounds never cross these.
constexpr std::int32_t MostBerserkRoll = 10;
constexpr std::int32_t LeastPanicRoll = 80;
constexpr std::int32_t BrokenRallyDelayMs = 100;
constexpr std::int32_t BrokenResponse = 123;
constexpr std::int32_t FirstClassResponse = 110;
// Order sub-codes the controller posts.
constexpr std::int32_t MoveToCharacterOrder = 9;
constexpr std::int32_t FollowOnGoalOrder = 7;
constexpr std::int32_t DummyKilledOrder = 14;
constexpr std::int32_t RelaySpeechOrder = 15;

bool IsAiDriven(const NpcRecord& record)
{
    return (record.flags & AbsentMask) == 0 && record.control == 1;
}

bool IsDefendGoal(const GoalRecord* goal)
{
    return goal && (goal->code == CodeOf(NpcGoal::Defend) || goal->code == CodeOf(NpcGoal::DefendRooms));
}

bool IsSupportClass(std::uint8_t classId)
{
    return classId == 1 || classId == 2 || classId == 11 || classId == 12;
}

bool IsSupportTask(std::int32_t task)
{
    return task == CodeOf(NpcTask::Rally) || task == CodeOf(NpcTask::Repair) || task == CodeOf(NpcTask::Support) ||
        task == CodeOf(NpcTask::Recharge) || task == CodeOf(NpcTask::Reload);
}

// Parameter 0 of the record's task of that code under its goal; 0 without the task.
std::int32_t TaskParam0(const NpcRecord& record, NpcTask task)
{
    const TaskRecord* found = record.taskList.Find(record.goal, CodeOf(task));
    return found ? found->GetParam(0) : 0;
}

} // namespace

void AIController::PostOrder(std::int32_t npcId, std::int32_t subCode, std::int32_t callerId, const Vertex3& point)
{
    AIMessageQueue& queue = context_->queue;
    auto order = MakeAiMessage<CallCmdMessage>(0, npcId, subCode, callerId, point);
    if (!queue.HasEquivalent(*order))
        queue.Push(std::move(order));
}

void AIController::StepNpc(std::int32_t characterId, const CAIMessage& message)
{
    NpcRecord* npc = context_->registry.Find(characterId, true);
    if (!npc)
        return;
    if (npc->task == 0 && npc->goal != 0)
        SetGoalTask(*npc, true);
    if (goalStep)
        goalStep(*npc, &message);
}

void AIController::OnPlayerVisible(CAIMessage& message)
{
    const auto& sight = static_cast<const PlayerVisibleMessage&>(message);
    NpcRegistry& registry = context_->registry;
    NpcRecord* observer = registry.Find(sight.observerId, true);
    NpcRecord* seen = registry.Find(sight.seenId, true);
    if (!observer || !seen)
        return;
    if (!sight.visible) {
        const std::scoped_lock world(registry.WorldLock());
        observer->flags &= ~kFlagInView;
    } else if ((observer->flags & kFlagInView) == 0) {
        {
            const std::scoped_lock world(registry.WorldLock());
            observer->flags |= kFlagInView;
        }
        if (observer->teamId != 0 && observer->teamId != seen->teamId) {
            if (GoalRecord* goal = context_->goals.Find(seen->goal); IsDefendGoal(goal))
                AlertDefenders(*seen, *goal);
        }
    }
    if (goalStep)
        goalStep(*observer, &message);
}

void AIController::OnArrived(CAIMessage& message)
{
    AIContext& context = *context_;
    const std::int32_t id = static_cast<const ArrivedMessage&>(message).characterId;
    NpcRecord* npc = context.registry.Find(id, true);
    if (!npc)
        return;
    {
        const ObjInfoPtr info = context.receiver.CharacterSnapshot(id);
        if (!info)
            return;
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(context.registry.WorldLock());
        npc->room = info->mover.room;
        npc->position = position;
        npc->stepCounter = 0;
        npc->moveProgress = 0;
        if (npc->moveState != CharacterInfo::Still && info->GetType() == TroopObjInfo::Kind) {
            npc->moveState = static_cast<const TroopObjInfo&>(*info).character.moveCode;
            // Still on its way.
            if (npc->moveState != CharacterInfo::Still)
                return;
        }
    }
    const GoalRecord* goal = context.goals.Find(npc->goal);
    if (goal && goal->code == CodeOf(NpcGoal::SelfPreserve) && goal->linkedGoal != 0 && npc->classId != 2 &&
        npc->classId != 12 && (!context.receiver.IsAnyEnemyAlerted(*npc) || npc->health >= HealthyEnough)) {
        // Safe again: on to the goal that follows.
        HandleOrder(CallCmdMessage(0, goal->linkedGoal, FollowOnGoalOrder, npc->characterId));
        return;
    }
    StepNpc(id, message);
}

void AIController::OnKilled(CAIMessage& message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto& killed = static_cast<const KilledMessage&>(message);
    NpcRecord* dead = registry.Find(killed.victimId);
    if (!dead)
        return;
    const std::int32_t deadId = dead->characterId;
    if (dead->task == TaskMap::DummyTask)
        PostOrder(killed.killerId, DummyKilledOrder, deadId);

    const auto records = registry.Walk();
    {
        // Those engaged with the dead character forget it; the others keep their target.
        const std::scoped_lock world(registry.WorldLock());
        for (const auto& [id, record] : records) {
            if (IsAiDriven(*record) && record->teamId != dead->teamId && record->target == deadId)
                record->target = 0;
        }
    }
    for (const auto& [id, record] : records) {
        if (!IsAiDriven(*record) || record->teamId == dead->teamId || (record->flags & kFlagCaptured) == 0)
            continue;
        TaskRecord* flocking = record->taskList.Find(record->goal, CodeOf(NpcTask::Flocking));
        if (!flocking || flocking->GetParam(0) != deadId)
            continue;
        {
            const std::scoped_lock world(registry.WorldLock());
            record->goal = record->priorGoal;
            record->task = 0;
            record->flags &= ~kFlagCaptured;
            flocking->SetParam(0, 0);
        }
        context.receiver.RefreshNpcAndPostArrived(*record);
    }
    if (context.receiver.CountActiveTeammates(*dead) < 2)
        return;

    if ((dead->flags & kFlagEscorted) != 0) {
        for (const auto& [id, record] : registry.Walk()) {
            if (IsAiDriven(*record) && record->teamId == dead->teamId && record->task == CodeOf(NpcTask::Escort) &&
                TaskParam0(*record, NpcTask::Escort) == deadId)
                context.receiver.RefreshNpcAndPostArrived(*record);
        }
    } else if (const std::int32_t charge = TaskParam0(*dead, NpcTask::Escort);
               dead->task == CodeOf(NpcTask::Escort) && charge != 0) {
        bool escortLeft = false;
        for (const auto& [id, record] : registry.Walk()) {
            escortLeft = escortLeft ||
                (record != dead && IsAiDriven(*record) && record->teamId == dead->teamId &&
                 record->task == CodeOf(NpcTask::Escort) && TaskParam0(*record, NpcTask::Escort) == charge);
        }
        NpcRecord* escorted = escortLeft ? nullptr : registry.Find(charge, true);
        if (escorted) {
            {
                const std::scoped_lock world(registry.WorldLock());
                escorted->flags &= ~kFlagEscorted;
            }
            if (escorted->task != CodeOf(NpcTask::WaitEscort) && (escorted->flags & kFlagWaiting) == 0)
                context.receiver.RefreshNpcAndPostArrived(*escorted);
        }
    }
    if (dead->task == CodeOf(NpcTask::Formation) && (dead->flags & kFlagFormationLead) != 0) {
        for (const auto& [id, record] : registry.Walk()) {
            if (record->IsActive() && record->teamId == dead->teamId && record->squadId == dead->squadId &&
                record->goal == dead->goal && record->task == dead->task)
                context.receiver.RefreshNpcAndPostArrived(*record);
        }
    }
    if (dead->task == CodeOf(NpcTask::Overwatch))
        ClearSquadRoleMarks(*dead);
    if (dead->task == CodeOf(NpcTask::Bounding))
        RefreshTaskSquadmates(*dead);
    context.planner.ReinforceGoal(*dead);
}

void AIController::OnDamaged(CAIMessage& message)
{
    AIContext& context = *context_;
    const std::int32_t id = static_cast<const DamagedMessage&>(message).characterId;
    NpcRecord* npc = context.registry.Find(id, true);
    if (!npc)
        return;
    if (GoalRecord* goal = context.goals.Find(npc->goal); IsDefendGoal(goal))
        AlertDefenders(*npc, *goal);
    if (const ObjInfoPtr info = context.receiver.CharacterSnapshot(id))
        context.receiver.CopyCharacterState(*npc, *info, false);
    RequestSupport(*npc);
    StepNpc(id, message);
}

void AIController::OnBroken(CAIMessage& message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const std::int32_t id = static_cast<const BrokenMessage&>(message).characterId;
    NpcRecord* npc = registry.Find(id, true);
    if (!npc)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->wakeTime = 0;
        npc->stepCounter = 0;
    }
    if (const ObjInfoPtr info = context.receiver.CharacterSnapshot(id))
        context.receiver.CopyCharacterState(*npc, *info, false);
    if ((npc->flags & (kFlagPanic | kFlagBerserk)) != 0)
        return;

    const auto [low, high] = MoraleBounds(npc->morale);
    const std::int32_t roll = RandomUpTo(100, context.RandomState());
    {
        const std::scoped_lock world(registry.WorldLock());
        if (roll <= low)
            npc->flags |= kFlagBerserk;
        else if (roll > high)
            npc->flags ^= kFlagPanic;
        else
            npc->flags |= kFlagPinned;
    }
    if (npc->classId == 1 || npc->classId == 11) {
        context.SendToGame(MakeAiMessage<RallyCmdMessage>(TimeAfter(context.GameClock(), BrokenRallyDelayMs),
                                                          npc->characterId, npc->characterId));
    } else if (registry.FindSquadMember(npc->teamId, npc->squadId)) {
        Announce(npc, nullptr, npc->nickname + " says", 0);
        Speak(BrokenResponse);
    }
    StepNpc(id, message);
}

std::pair<std::int32_t, std::int32_t> AIController::MoraleBounds(std::int32_t morale) const
{
    std::int32_t low = berserkThreshold;
    std::int32_t high = panicThreshold;
    const std::int32_t m = morale * 5;
    if (m + low <= high) {
        const std::int32_t d = (high - m - low) / 2;
        low = std::min(low + d, MostBerserkRoll);
        high -= d;
        if (m + low <= high)
            high = m + low;
        high = std::max(high, LeastPanicRoll);
    }
    return {low, high};
}

void AIController::OnStatus(CAIMessage& message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto& status = static_cast<const StatusMessage&>(message);
    if (status.valid != 1)
        return;
    NpcRecord* npc = registry.Find(status.characterId, true);
    if (!npc)
        return;
    if (const ObjInfoPtr info = context.receiver.CharacterSnapshot(status.characterId);
        info && info->GetType() == TroopObjInfo::Kind) {
        const std::scoped_lock world(registry.WorldLock());
        npc->morale = ToByte(static_cast<const TroopObjInfo&>(*info).character.morale);
    }
    if (npc->morale < MoraleRecovered)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->flags &= ~(kFlagBerserk | kFlagPanic | kFlagPinned);
    }
    StepNpc(status.characterId, message);
}

void AIController::OnRepairCommand(CAIMessage& message)
{
    StepNpc(static_cast<const RepairCmdMessage&>(message).goalStepId, message);
}

void AIController::OnCallCommand(CAIMessage& message)
{
    const auto& order = static_cast<const CallCmdMessage&>(message);
    switch (order.subCode) {
    case 11:
    case 12:
    case DummyKilledOrder:
        StepNpc(order.npcId, message);
        return;
    default:
        HandleOrder(order);
        return;
    }
}

void AIController::AlertDefenders(const NpcRecord& npc, const GoalRecord& goal)
{
    AIContext& context = *context_;
    for (const auto& [id, record] : context.registry.Walk()) {
        if (!record->IsActive() || record == &npc || record->teamId != npc.teamId || record->squadId != npc.squadId ||
            record->goal == npc.goal)
            continue;
        const GoalRecord* own = context.goals.Find(record->goal);
        if (own && own->code == goal.code)
            PostOrder(id, MoveToCharacterOrder, npc.characterId, {static_cast<float>(goal.id), 0, 0});
    }
}

void AIController::RequestSupport(const NpcRecord& npc)
{
    AIMessageQueue& queue = context_->queue;
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (!record->IsActive() || record == &npc || record->teamId != npc.teamId || !IsSupportClass(record->classId) ||
            record->control != 0 || !IsSupportTask(record->task))
            continue;
        auto order = MakeAiMessage<CallCmdMessage>(0, id, RelaySpeechOrder, npc.characterId);
        if (!queue.HasEquivalent(*order)) {
            queue.Push(std::move(order));
            return;
        }
    }
}

void AIController::AnnounceClass(const NpcRecord& npc)
{
    const std::int32_t kind = npc.classId > 10 ? npc.classId - 10 : npc.classId;
    if (kind >= 1 && kind <= 5)
        Speak(FirstClassResponse + kind - 1);
}
