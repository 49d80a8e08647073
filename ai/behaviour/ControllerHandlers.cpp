// Extends AIController.
// The controller's handlers of the messages that concern NPCs: sight, arrivals, deaths, damage,
// broken morale and its recovery, repair requests and orders. Most end in one goal step of the NPC
// the message names; none destroys the message (the tick does).
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"

#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/TempNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// One of these bits is enough to rule a record out in IsAiDriven.
constexpr std::uint32_t AbsentMask = kFlagDisabled | kFlagNotInGame;
// An NPC this healthy on a self-preservation goal moves on even under alert.
constexpr std::int32_t HealthyEnough = 90;
// Morale from which a rally has worked.
constexpr std::int32_t MoraleRecovered = 20;
// The morale roll's bounds never cross these.
constexpr std::int32_t MostBerserkRoll = 10;
constexpr std::int32_t LeastPanicRoll = 80;
// Added to the game clock for the rally that a broken NPC of class 1 or 11 sends itself in
// OnBroken.
constexpr std::int32_t BrokenRallyDelayMs = 100;
constexpr std::int32_t BrokenResponse = 123;
// The responses for the five class kinds follow one another from here, 110 to 114; AnnounceClass
// adds the kind less one.
constexpr std::int32_t FirstClassResponse = 110;
constexpr std::int32_t NotUnderstoodResponse = 1;
// The first of a spoken order's two answers: taking cover and forming up have their own pairs,
// every other order the plain acknowledgement.
constexpr std::int32_t PlainAnswer = 20;
constexpr std::int32_t CoverAnswer = 22;
constexpr std::int32_t FormationAnswer = 24;
// A blocked NPC's side-step: at most this many picks; one leading this close to the way it was
// walking is picked again.
constexpr int SidestepPicks = 8;
// Compared axis by axis on vectors of length 1, so the distance to either point plays no part.
constexpr float SameWay = 0.00001f;
// A move that found a way is looked at again within this.
constexpr std::int32_t RetryWindowMs = 1000;

// The vector scaled to length 1; one of length 0 as it is.
Vertex3 UnitOrSame(const Vertex3& v)
{
    // The length is tested before dividing. An NPC standing on its waypoint thus gets a zero
    // heading, and a side-step that leads anywhere counts as a different way.
    const float length = std::sqrt(v.LengthSquared());
    return length > 0.0f ? v * (1.0f / length) : v;
}

std::int32_t AnswerFor(const CAIMessage& order)
{
    // The type is tested before the cast. A move order without an x coordinate is the one
    // SpokenMove treats as a search for cover.
    if (order.GetType() == MoveCmdMessage::Type &&
        static_cast<const MoveCmdMessage&>(order).target.x == kUnsetCoordinate)
        return CoverAnswer;
    // Formation 0 does not count as forming up and gets the plain answer.
    if (order.GetType() == FormationCmdMessage::Type && static_cast<const FormationCmdMessage&>(order).formation != 0)
        return FormationAnswer;
    return PlainAnswer;
}

// Control must be exactly 1, so a character with control 0, which the player moves, is left out
// even when it is present in the game.
bool IsAiDriven(const NpcRecord& record)
{
    return (record.flags & AbsentMask) == 0 && record.control == 1;
}

// Accepts null, so that the result of a goal lookup can be passed straight in.
bool IsDefendGoal(const GoalRecord* goal)
{
    return goal && (goal->code == CodeOf(NpcGoal::Defend) || goal->code == CodeOf(NpcGoal::DefendRooms));
}

// These are kinds 1 and 2 as AnnounceClass counts them: class ids above 10 stand for the same kind
// as the id less 10.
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
    // The search goes by the record's current goal, so a task kept under an earlier goal is not
    // found.
    const TaskRecord* found = record.taskList.Find(record.goal, CodeOf(task));
    return found ? found->GetParam(TaskSlot::First) : 0;
}

} // namespace

void AIController::PostOrder(std::int32_t npcId, std::int32_t subCode, std::int32_t callerId, const Vertex3& point)
{
    AIMessageQueue& queue = context_->queue;
    auto order = MakeAiMessage<CallCmdMessage>(0, npcId, subCode, callerId, point);
    // An equal order still waiting makes this one superfluous; repeated sightings or hits would
    // otherwise fill the queue with copies.
    if (!queue.HasEquivalent(*order))
        queue.Push(std::move(order));
}

// The common end of most handlers. The NPC is looked up afresh by id, and an id that is not found
// ends the matter quietly.
void AIController::StepNpc(std::int32_t characterId, const CAIMessage& message)
{
    NpcRecord* npc = context_->registry.Find(characterId, true);
    if (!npc)
        return;
    // A goal with task 0 means the task has still to be chosen, as after OnKilled frees a captured
    // NPC. It is chosen first so that the step has a task to run.
    if (npc->task == 0 && npc->goal != 0)
        SetGoalTask(*npc, true);
    // The step is a replaceable callable and may be empty, hence the test.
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
    // Losing sight only clears the mark; the next sighting then counts as new and can alert
    // defenders again.
    if (!sight.visible) {
        const std::scoped_lock world(registry.WorldLock());
        observer->flags &= ~kFlagInView;
    } else if ((observer->flags & kFlagInView) == 0) {
        {
            const std::scoped_lock world(registry.WorldLock());
            observer->flags |= kFlagInView;
        }
        // Reached only when the mark goes from clear to set, so a lasting sighting does not call
        // the defenders each time. An observer of team 0 raises no alert, nor does one of the same
        // team.
        if (observer->teamId != 0 && observer->teamId != seen->teamId) {
            // It is the seen character's goal that counts: when a defender is spotted by another
            // team, its own squad is called to it.
            if (GoalRecord* goal = context_->goals.Find(seen->goal); IsDefendGoal(goal))
                AlertDefenders(*seen, *goal);
        }
    }
    if (goalStep)
        goalStep(*observer, &message);
}

void AIController::OnShotAt(CAIMessage& message)
{
    StepNpc(static_cast<const ObjectPairMessage&>(message).id, message);
}

void AIController::OnArrived(CAIMessage& message)
{
    AIContext& context = *context_;
    const std::int32_t id = static_cast<const ArrivedMessage&>(message).characterId;
    NpcRecord* npc = context.registry.Find(id, true);
    if (!npc)
        return;
    {
        // The game's snapshot is fetched before the world lock is taken; room and position are
        // then written together under it, so that readers holding the lock see a matching pair.
        const ObjInfoPtr info = context.receiver.CharacterSnapshot(id);
        if (!info)
            return;
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(context.registry.WorldLock());
        npc->room = info->mover.room;
        npc->position = position;
        npc->stepCounter = 0;
        npc->moveProgress = 0;
        // A record already marked still is taken at its word. For the others the snapshot decides,
        // and an NPC found moving gets no step yet.
        if (npc->moveState != CharacterInfo::Still && info->GetType() == TroopObjInfo::Kind) {
            npc->moveState = static_cast<const TroopObjInfo&>(*info).character.moveCode;
            // Still on its way.
            if (npc->moveState != CharacterInfo::Still)
                return;
        }
    }
    // A self-preserving NPC moves on when no enemy is alerted or its health is at least 90: at 90
    // it goes even under alert, at 89 it waits for quiet. Classes 2 and 12 stay on the goal, as
    // does an NPC without a linked goal.
    const GoalRecord* goal = context.goals.Find(npc->goal);
    if (goal && goal->code == CodeOf(NpcGoal::SelfPreserve) && goal->linkedGoal != 0 && npc->classId != 2 &&
        npc->classId != 12 && (!context.receiver.IsAnyEnemyAlerted(*npc) || npc->health >= HealthyEnough)) {
        // Safe again: on to the goal that follows.
        HandleOrder(CallCmdMessage(0, goal->linkedGoal, CodeOf(OrderCode::FollowOnGoal), npc->characterId));
        // The follow-on order takes the place of the goal step; running both would step the NPC
        // under a goal it has just been told to leave.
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
    // The killer is told by an order with the dead character as caller; OnCallCommand turns that
    // sub-code into a goal step for the killer.
    if (dead->task == TaskMap::DummyTask)
        PostOrder(killed.killerId, CodeOf(OrderCode::StepCount), deadId);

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
        // What remains are captured NPCs of other teams; the flocking parameter then tells whether
        // the dead character was the one they followed.
        if (!IsAiDriven(*record) || record->teamId == dead->teamId || (record->flags & kFlagCaptured) == 0)
            continue;
        // The task must be found before the goal is put back, because the lookup goes by the goal
        // it was filed under.
        TaskRecord* flocking = record->taskList.Find(record->goal, CodeOf(NpcTask::Flocking));
        if (!flocking || flocking->GetParam(TaskSlot::First) != deadId)
            continue;
        {
            const std::scoped_lock world(registry.WorldLock());
            // Goal, task and captured mark change under one lock. Task 0 makes StepNpc pick a new
            // task for the restored goal at the next step.
            record->goal = record->priorGoal;
            record->task = 0;
            record->flags &= ~kFlagCaptured;
            flocking->SetParam(TaskSlot::First, 0);
        }
        context.receiver.RefreshNpcAndPostArrived(*record);
    }
    // With a count below two, the escort, formation, squad role and reinforcement steps that
    // follow are all skipped.
    if (context.receiver.CountActiveTeammates(*dead) < 2)
        return;

    // The dead character was itself under escort: teammates whose escort task names it in
    // parameter 0 have lost their charge and are set going again.
    if ((dead->flags & kFlagEscorted) != 0) {
        for (const auto& [id, record] : registry.Walk()) {
            if (IsAiDriven(*record) && record->teamId == dead->teamId && record->task == CodeOf(NpcTask::Escort) &&
                TaskParam0(*record, NpcTask::Escort) == deadId)
                context.receiver.RefreshNpcAndPostArrived(*record);
        }
    } else if (const std::int32_t charge = TaskParam0(*dead, NpcTask::Escort);
               dead->task == CodeOf(NpcTask::Escort) && charge != 0) {
        // The charge loses its escorted mark only with its last escort. With two escorts on
        // character 7, the first death finds the other one and changes nothing; the second finds
        // none and clears the mark.
        bool escortLeft = false;
        for (const auto& [id, record] : registry.Walk()) {
            // The dead record can still turn up in the walk with its escort task, so it is left
            // out by address.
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
            // A charge that is waiting, by task or by flag, is left as it is; only one under way
            // is refreshed.
            if (escorted->task != CodeOf(NpcTask::WaitEscort) && (escorted->flags & kFlagWaiting) == 0)
                context.receiver.RefreshNpcAndPostArrived(*escorted);
        }
    }
    // Only the leader's death disturbs a formation. Members count when they share team, squad,
    // goal and task with the leader; the dead record's goal and task must therefore still be those
    // it died with.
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
    // The hit NPC's squadmates on other goals of the same defend kind are called before anything
    // else is done for it.
    if (GoalRecord* goal = context.goals.Find(npc->goal); IsDefendGoal(goal))
        AlertDefenders(*npc, *goal);
    // The record is brought up to date before the support request and the step, which both read
    // it. Without a snapshot they go ahead on the old values.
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
    // An NPC already in panic or berserk keeps that state: no second roll and no goal step, though
    // its record has been refreshed.
    if ((npc->flags & (kFlagPanic | kFlagBerserk)) != 0)
        return;

    // The morale was refreshed just above, so the bounds fit the present state. With bounds 10 and
    // 80 a roll of 10 gives berserk, 11 to 80 pinned and 81 panic.
    const auto [low, high] = MoraleBounds(npc->morale);
    const std::int32_t roll = context.Draw(100);
    {
        const std::scoped_lock world(registry.WorldLock());
        if (roll <= low)
            npc->flags |= kFlagBerserk;
        else if (roll > high)
            npc->flags ^= kFlagPanic;
        else
            npc->flags |= kFlagPinned;
    }
    // These classes rally themselves: sender and receiver of the command are the same NPC, and the
    // command is timed shortly after now. Other classes only report, and only when the registry
    // finds a member for their squad.
    if (npc->classId == 1 || npc->classId == 11) {
        context.SendToGame(MakeAiMessage<RallyCmdMessage>(TimeAfter(context.GameClock(), BrokenRallyDelayMs),
                                                          npc->characterId, npc->characterId));
    } else if (registry.FindSquadMember(npc->teamId, npc->squadId)) {
        Announce(npc, nullptr, npc->nickname + " says", 0);
        Speak(BrokenResponse);
    }
    StepNpc(id, message);
}

// Works out the two limits for OnBroken's roll. Low morale narrows the pinned range between them;
// once morale times 5 plus the lower threshold exceeds the upper one, both thresholds are used
// unchanged.
std::pair<std::int32_t, std::int32_t> AIController::MoraleBounds(std::int32_t morale) const
{
    std::int32_t low = berserkThreshold;
    std::int32_t high = panicThreshold;
    const std::int32_t m = morale * 5;
    if (m + low <= high) {
        // With thresholds 5 and 95, morale 8 gives m = 40 and d = 25: low would be 30 but stops at
        // 10, high falls to 70, then to 50, and is lifted to 80. Morale 16 gives d = 5 and the
        // bounds 10 and 90; morale 20 leaves 5 and 95.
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
    // Only a troop snapshot carries morale. Without one the value already in the record is judged.
    if (const ObjInfoPtr info = context.receiver.CharacterSnapshot(status.characterId);
        info && info->GetType() == TroopObjInfo::Kind) {
        const std::scoped_lock world(registry.WorldLock());
        npc->morale = ToByte(static_cast<const TroopObjInfo&>(*info).character.morale);
    }
    // Below 20 the rally has not worked: the broken states stay and no step is made. At 20 or more
    // all three are lifted together before the step.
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
    // The id in goalStepId is used as the character to step.
    StepNpc(static_cast<const RepairCmdMessage&>(message).goalStepId, message);
}

void AIController::OnCallCommand(CAIMessage& message)
{
    const auto& order = static_cast<const CallCmdMessage&>(message);
    // These three sub-codes merely wake the NPC for a goal step that gets the order as its
    // message; the others carry something to carry out and go to HandleOrder.
    switch (order.subCode) {
    case CodeOf(OrderCode::ScriptCall):
    case CodeOf(OrderCode::StepNotice):
    case CodeOf(OrderCode::StepCount):
        StepNpc(order.npcId, message);
        return;
    default:
        HandleOrder(order);
        return;
    }
}

void AIController::OnGoalTaskCommand(CAIMessage& message)
{
    ChangeNpcGoal(static_cast<const GoalTaskCmdMessage&>(message));
}

void AIController::AlertDefenders(const NpcRecord& npc, const GoalRecord& goal)
{
    AIContext& context = *context_;
    for (const auto& [id, record] : context.registry.Walk()) {
        // Squadmates on the very same goal are passed over; those wanted defend under another goal
        // record of the same code.
        if (!record->IsActive() || record == &npc || record->teamId != npc.teamId || record->squadId != npc.squadId ||
            record->goal == npc.goal)
            continue;
        const GoalRecord* own = context.goals.Find(record->goal);
        // The goal's id travels in the order's x coordinate, so goal 12 is sent as the point (12,
        // 0, 0). A float holds whole numbers exactly up to 16777216.
        if (own && own->code == goal.code)
            PostOrder(id, CodeOf(OrderCode::MoveToCharacter), npc.characterId, {static_cast<float>(goal.id), 0, 0});
    }
}

// Asks one supporter at a time among the team's characters with control 0, of a support class and
// on a support task.
void AIController::RequestSupport(const NpcRecord& npc)
{
    AIMessageQueue& queue = context_->queue;
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (!record->IsActive() || record == &npc || record->teamId != npc.teamId || !IsSupportClass(record->classId) ||
            record->control != 0 || !IsSupportTask(record->task))
            continue;
        auto order = MakeAiMessage<CallCmdMessage>(0, id, CodeOf(OrderCode::RelaySpeech), npc.characterId);
        // A supporter whose equal order is still waiting is passed over and the next is tried.
        // With supporters A and B, a first hit asks A, a second hit before A's order is taken asks
        // B, and a third asks nobody.
        if (!queue.HasEquivalent(*order)) {
            queue.Push(std::move(order));
            return;
        }
    }
}

void AIController::AnnounceClass(const NpcRecord& npc)
{
    // Classes 11 to 15 speak as 1 to 5: class 13 becomes kind 3 and response 112. Class 10 is not
    // reduced and stays silent.
    const std::int32_t kind = npc.classId > 10 ? npc.classId - 10 : npc.classId;
    if (kind >= 1 && kind <= 5)
        Speak(FirstClassResponse + kind - 1);
}

void AIController::OnVoiceMessage(CAIMessage& message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto& voice = static_cast<const VoiceMessage&>(message);
    if (voice.doubtful) {
        Speak(NotUnderstoodResponse);
        return;
    }
    // Only the first order of a phrase is answered, however many it yields; the flag is lowered
    // after that answer.
    bool acknowledge = acknowledgements;
    const std::unique_ptr<LockedMessageList> orders = context.vocabulary.ParsePhrase(voice);
    if (!orders)
        return;
    // Each order is taken off the list and lives for one round, so nothing may keep a reference to
    // it after the switch.
    while (const AiMessagePtr order = orders->PopFront()) {
        context.receiver.TraceCommand(*order);
        const std::int32_t npcId = static_cast<const AiCommandMessage&>(*order).npcId;
        if (acknowledge) {
            Acknowledge(npcId, voice.speakerId, AnswerFor(*order));
            acknowledge = false;
        }
        NpcRecord* npc = registry.Find(npcId, true);
        // A new order ends the one that held the NPC.
        if (npc && npc->holdsCover) {
            // Cleared before the order is carried out, since SpokenMove may set it again for a new
            // cover order.
            const std::scoped_lock world(registry.WorldLock());
            npc->holdsCover = false;
        }
        // Stance, shooting and move orders need an NPC that is found and has no behaviour flag.
        // Goal, call and formation orders are passed on without this test.
        const bool ready = npc && !HasBehaviourFlag(*npc);
        switch (order->GetType()) {
        case GoalTaskCmdMessage::Type:
            ChangeNpcGoal(static_cast<const GoalTaskCmdMessage&>(*order));
            break;
        case CallCmdMessage::Type:
            RouteCallOrder(static_cast<const CallCmdMessage&>(*order));
            break;
        case FormationCmdMessage::Type:
            OrderFormation(static_cast<const FormationCmdMessage&>(*order));
            break;
        case StanceCmdMessage::Type:
            if (const std::int32_t stance = static_cast<const StanceCmdMessage&>(*order).stance;
                ready && npc->stance != stance)
                context.receiver.SendStance(*npc, stance);
            break;
        case ShootCmdMessage::Type:
            if (const NpcRecord* target = registry.Find(static_cast<const ShootCmdMessage&>(*order).targetId, true);
                ready && target)
                context.receiver.TryShootAt(*npc, *target);
            break;
        case MoveCmdMessage::Type:
            if (ready)
                SpokenMove(*npc, static_cast<const MoveCmdMessage&>(*order).target);
            break;
        default:
            break;
        }
    }
}

void AIController::SpokenMove(NpcRecord& npc, Vertex3 point)
{
    AIContext& context = *context_;
    std::recursive_mutex& lock = context.registry.WorldLock();
    std::int32_t mode = 1;
    std::int32_t moveState = CharacterInfo::Walk;
    bool cover = false;
    // The coordinates tell three orders apart: no x asks for cover, x alone names a room, and
    // otherwise the point itself is the destination. The point is a copy because the first two
    // replace it.
    if (point.x == kUnsetCoordinate) {
        cover = FindCoverSpot(npc, point, true);
        mode = 3;
        moveState = CharacterInfo::Run;
        const std::scoped_lock world(lock);
        npc.task = CodeOf(NpcTask::MoveCover);
    } else {
        // Must come before the room step, which overwrites the point: the objectives have to
        // receive the room number, not the spot on the way there.
        ApplyMoveOrder(npc, point);
        if (point.y == kUnsetCoordinate && point.z == kUnsetCoordinate) {
            // x names a room.
            if (const std::int32_t room = TruncToInt(point.x); room != npc.room)
                context.receiver.StepTowardRoom(npc, room, point, 0);
            moveState = CharacterInfo::Run;
            const std::scoped_lock world(lock);
            npc.task = CodeOf(NpcTask::MoveCover);
        }
    }
    {
        const std::scoped_lock world(lock);
        npc.moveState = moveState;
    }
    // The cover and room forms have just set their own task, so a formation NPC gets here only
    // with a point order. That moves the objective of its squad instead of the NPC alone.
    if (npc.task != CodeOf(NpcTask::Formation))
        MoveNpcTo(npc, point, mode);
    else
        SetSquadObjectivePoint(npc, point);
    const bool there = point == npc.position;
    // Cover is held only when a spot was found and the NPC stands on it or has a path to it; this
    // can be told only after the move was planned.
    if (cover && (there || !npc.path.empty())) {
        const std::scoped_lock world(lock);
        npc.holdsCover = true;
    }
    // An NPC already on the spot does not walk and would have no arrival to bring its next step,
    // so one is posted.
    if (there)
        context.receiver.RefreshNpcAndPostArrived(npc);
}

void AIController::HoldOrderedCover(NpcRecord& npc)
{
    AIContext& context = *context_;
    std::optional<Vertex3> next;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc.task = CodeOf(NpcTask::MoveCover);
        // With a further path point the NPC starts the next leg; without one the path is used up
        // and it reacts by shooting from where it is.
        next = npc.NextPathPoint();
        if (next) {
            npc.waypoint = *next;
            npc.legStart = npc.position;
            npc.facing = *next - npc.position;
        }
    }
    // The move is sent after the world lock is released, from the copy of the point taken under
    // it.
    if (next)
        SetMoveStateAndMove(npc, *next, CharacterInfo::Run);
    else
        context.receiver.ReactShoot(&npc, nullptr);
}

void AIController::ApplyMoveOrder(NpcRecord& npc, const Vertex3& point)
{
    AIContext& context = *context_;
    const GoalRecord* goal = context.goals.Find(npc.goal);
    // Only a goal whose first byte is 0 and that has an objectives task records the order; for
    // others the move is made without being stored.
    if (!goal || goal->firstByte != 0)
        return;
    TaskRecord* objectives = npc.taskList.Find(goal->id, CodeOf(NpcTask::Objectives));
    if (!objectives)
        return;
    const bool xKnown = point.x != kUnsetCoordinate;
    const bool yKnown = point.y != kUnsetCoordinate;
    const bool zKnown = point.z != kUnsetCoordinate;
    const std::scoped_lock world(context.registry.WorldLock());
    // A full point fills parameters 0 to 2 without fractions, 40.9 becoming 40. An x alone is a
    // room number and goes into both room parameters. Other mixtures change nothing.
    if (xKnown && yKnown && zKnown) {
        objectives->SetParam(TaskSlot::First, TruncToInt(point.x));
        objectives->SetParam(TaskSlot::First + 1, TruncToInt(point.y));
        objectives->SetParam(TaskSlot::First + 2, TruncToInt(point.z));
    } else if (xKnown && !yKnown && !zKnown) {
        objectives->SetParam(TaskSlot::FirstListedRoom, TruncToInt(point.x));
        objectives->SetParam(TaskSlot::Room, TruncToInt(point.x));
    }
}

void AIController::OnBlocked(CAIMessage& message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    MessageReceiver& receiver = context.receiver;
    const auto& blocked = static_cast<const BlockedMessage&>(message);
    // Blockings of this NPC are dropped by the receiver while this runs.
    receiver.ignoredCharacter.store(blocked.id);
    // The destructor lifts the block on every way out, the early returns included; left set, it
    // would keep later blockings of this NPC from being handled.
    struct Release {
        MessageReceiver& receiver;
        ~Release() { receiver.ignoredCharacter.store(0); }
    } release{receiver};
    // The game blocks only by the world; a blocking character is not answered.
    if (blocked.otherId != 0)
        return;
    NpcRecord* npc = registry.Find(blocked.id, true);
    if (!npc)
        return;
    {
        const ObjInfoPtr info = receiver.CharacterSnapshot(blocked.id);
        if (!info)
            return;
        const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
        const std::scoped_lock world(registry.WorldLock());
        if (info->GetType() == TroopObjInfo::Kind)
            npc->moveState = static_cast<const TroopObjInfo&>(*info).character.moveCode;
        npc->moveProgress = 0;
        // The old path goes before replanning, so a path found further down is known to be a new
        // one.
        npc->ClearPath();
        npc->room = info->mover.room;
        npc->position = position;
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->moveState = CharacterInfo::Run;
    }
    const Vertex3 b = blocked.info ? MessageReceiver::SnapshotPosition(*blocked.info) : npc->position;
    // Measured from the position just taken from the game to the waypoint the NPC was heading for,
    // that is, the way that turned out blocked.
    const Vertex3 heading = UnitOrSame(npc->waypoint - npc->position);
    // Starts at the blocked place, so that equality after the loop means no side-step was found.
    Vertex3 out = b;
    for (int pick = 0; pick < SidestepPicks; ++pick) {
        receiver.PickSidestepPoint(*npc, b, out);
        const Vertex3 way = UnitOrSame(out - npc->position);
        const bool sameWay = std::fabs(way.x - heading.x) < SameWay && std::fabs(way.y - heading.y) < SameWay &&
            std::fabs(way.z - heading.z) < SameWay;
        // If all eight picks lead the same way, the last one is used nevertheless.
        if (!sameWay)
            break;
    }
    // Only an NPC that has a path gets the callback, after a delay drawn on its own seed from the
    // window of 1000.
    const auto retryLater = [&] {
        if (!npc->path.empty())
            receiver.RequestCallbackIn(npc->characterId, context.registry.DrawOnSeed(*npc, RetryWindowMs));
    };
    // No side-step: a linked node near the blocked place is tried instead, with the NPC's present
    // stance.
    if (out == b) {
        FindCoverNode(*npc, b, out, false);
        MoveNpcTo(*npc, out, npc->stance);
        retryLater();
        return;
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->destination = out;
    }
    {
        // The room's nav lock covers attaching the temporary node and planning through it. It is
        // declared first, so the node is destroyed while the lock is still held.
        const auto nav = context.LockNav(npc->room);
        TempNode temp(context, npc->room);
        std::array<float, kNavHeightBufferFloats> heights{};
        receiver.Attach(npc, out, npc->room, temp, heights.data(), false);
        receiver.routeRequest.store(true);
        receiver.PlanPath(*npc, 0);
    }
    std::optional<Vertex3> next;
    {
        const std::scoped_lock world(registry.WorldLock());
        if (!npc->path.empty())
            next = npc->NextPathPoint();
        if (next) {
            npc->waypoint = *next;
            npc->legStart = npc->position;
            npc->facing = *next - npc->position;
        }
    }
    // With a route the first leg starts at once and no callback is requested.
    if (next) {
        SetMoveStateAndMove(*npc, *next, CharacterInfo::Run);
        return;
    }
    // The side-step has no route: the last resort is a reachable spot about the NPC itself,
    // searched with its radius plus half height, and looked at again later if a path came of it.
    Vertex3 spot = npc->position;
    receiver.FindReachableSpotNear(*npc, npc->position, spot, npc->radius + npc->halfHeight, false);
    MoveNpcTo(*npc, spot, npc->stance);
    retryLater();
}
