// How an NPC's current task answers a game message at once, on the game's thread: it ducks,
// shoots back, dodges, keeps its next wake-up, walks its path a point at a time, and on a support
// task rallies, repairs or re-supplies the NPC it supports. Each reaction owns the message: it
// posts it for the AI thread or lets it go (destroyed); none is handed back to the game.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/MessageReceiver.h"
#include "ai/runtime/TempNode.h"
#include "aibridge/GameObjInfo.h"
#include "core/BBox.h"
#include "core/KivRand.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The stances a reaction takes.
constexpr std::int32_t StanceStanding = CodeOf(NpcStance::Stand);
constexpr std::int32_t StanceKneeling = CodeOf(NpcStance::Kneel);
constexpr std::int32_t StanceProne = CodeOf(NpcStance::Prone);
// The move state of a step under way.
constexpr std::int32_t StepMoveState = 4;
// While one of these is set the reactions do not shoot.
constexpr std::uint32_t HoldFireFlags = kFlagPinned | kFlagPanic;
// Every message of an NPC with one of these goes to the general reaction.
constexpr std::uint32_t MoraleOverrideFlags = kFlagPanic | kFlagBerserk;
// A wake-up is kept this far ahead, plus a draw of up to as much again.
constexpr std::int32_t WakeUpDelayMs = 500;
// Orders of a reaction that the game carries out later.
constexpr std::int32_t DefendDelayMs = 100;
constexpr std::int32_t RallyDelayMs = 100;
constexpr std::int32_t RepairDelayMs = 100;
// A supported NPC is within reach at this many times the two body widths.
constexpr std::int32_t SupportReach = 5;
// Fewer parameters in use than this, and the task has no point.
constexpr std::int32_t SupportParamsNeeded = 5;
// A sidestep is tried at most this many times, among this many directions, at this many radii.
constexpr int SidestepTries = 9;
constexpr std::int32_t SidestepDirections = 8;
constexpr float SidestepReach = 1.5f;
// The unit offsets of the eight sidestep directions by draw: -y first, round through +x.
constexpr std::array<std::array<float, 2>, SidestepDirections> SidestepOffsets{{
    {0.0f, -1.0f},
    {1.0f, -1.0f},
    {1.0f, 0.0f},
    {1.0f, 1.0f},
    {0.0f, 1.0f},
    {-1.0f, 1.0f},
    {-1.0f, 0.0f},
    {-1.0f, -1.0f},
}};
// The classes that never shoot.
constexpr std::uint8_t UnarmedClassNine = 9;
constexpr std::uint8_t UnarmedClassNineteen = 19;

constexpr std::int32_t ShotAtMessageType = CodeOf(NpcMessage::ShotAt);

// A missing message reads as type 0, so a reaction can compare types without testing for null; the
// casts after a match rely on no message type being 0.
std::int32_t MessageTypeOf(const AiMessagePtr& message)
{
    return message ? message->GetType() : 0;
}

// A field of the record read under the world lock.
template <class T> T ReadLocked(const NpcRegistry& registry, const NpcRecord& npc, T NpcRecord::*field)
{
    // The lock is released after each read, so two reads in a row may see the record in different
    // states; fields that must agree are copied together under one lock instead.
    const std::scoped_lock world(registry.WorldLock());
    return npc.*field;
}

bool TaskIs(std::int32_t task, NpcTask code)
{
    return task == CodeOf(code);
}

bool OnTrainingGoal(const AIContext& context, const NpcRecord& npc)
{
    const std::scoped_lock world(context.registry.WorldLock());
    const GoalRecord* goal = context.goals.Find(npc.goal);
    return goal && goal->code == CodeOf(NpcGoal::Training);
}

// What every reaction reads of its NPC, and the steps they share.
class ReactionSteps {
public:
    ReactionSteps(MessageReceiver& receiver, NpcRecord& npc)
        : receiver_(receiver), context_(*receiver.Context()), registry_(context_.registry), npc_(npc)
    {
    }

    // Read without the world lock, and afresh on each call, so a flag changed in the middle of a
    // reaction shows in its later tests.
    std::uint32_t Flags() const { return npc_.flags.load(); }
    std::int32_t Task() const { return ReadLocked(registry_, npc_, &NpcRecord::task); }
    bool Sees() const { return (Flags() & kFlagInView) != 0; }
    bool MayShoot() const { return (Flags() & HoldFireFlags) == 0; }
    bool HasPath() const
    {
        const std::scoped_lock world(registry_.WorldLock());
        return !npc_.path.empty();
    }
    bool HasWakeUp() const { return ReadLocked(registry_, npc_, &NpcRecord::wakeTime) != 0; }
    bool InOutsideRoom() const { return ReadLocked(registry_, npc_, &NpcRecord::room) == receiver_.outsideRoom; }

    // Takes the stance unless the NPC has it already.
    void Stance(std::int32_t stance)
    {
        if (ReadLocked(registry_, npc_, &NpcRecord::stance) != stance)
            receiver_.SendStance(npc_, stance);
    }

    // The next point of the NPC's path; none without a path or at its end.
    std::optional<Vertex3> NextPathPoint()
    {
        const std::scoped_lock world(registry_.WorldLock());
        if (npc_.path.empty())
            return std::nullopt;
        return npc_.NextPathPoint();
    }

    // The point becomes the move target, the position the step origin; a point apart from the
    // position starts a step toward it (with always, the step's fields are set either way). True
    // when the point lies apart.
    bool BeginStep(const Vertex3& point, bool always = false)
    {
        const std::scoped_lock world(registry_.WorldLock());
        // Set even when the point is the position, so the move target is replaced although the
        // result is false.
        npc_.waypoint = point;
        npc_.legStart = npc_.position;
        const bool apart = npc_.position != point;
        if (apart || always) {
            npc_.facing = point - npc_.position;
            npc_.moveProgress = 0;
            npc_.moveState = StepMoveState;
        }
        return apart;
    }

    // The path step: toward the next path point standing; true when the NPC set off.
    bool StepAlongPath()
    {
        const std::optional<Vertex3> next = NextPathPoint();
        // At the path's end, or when the next point is where the NPC stands, nothing is sent and
        // the caller decides what becomes of its message.
        if (!next || !BeginStep(*next))
            return false;
        Stance(StanceStanding);
        receiver_.SendMoveCommand(npc_, *next);
        return true;
    }

    // Fires at the character when it is a registered NPC, else at the nearest enemy in sight.
    void ShootAtOrAround(std::int32_t characterId)
    {
        // A registered target that TryShootAt refuses, for range or sight, is not replaced by
        // another enemy; the look for the nearest one is kept for id 0 or an unregistered
        // character.
        if (const NpcRecord* target = characterId != 0 ? registry_.Find(characterId, true) : nullptr)
            receiver_.TryShootAt(npc_, *target);
        else
            receiver_.ReactShoot(&npc_, nullptr);
    }

    // Damage answered: fire at the attacker (unless fire is held), then a dodge.
    void AnswerDamage(const CAIMessage& message)
    {
        if (MayShoot())
            ShootAtOrAround(static_cast<const DamagedMessage&>(message).sourceId);
        receiver_.Dodge(npc_);
    }

    // Posts the message, except a blocking while an equivalent one waits: destroyed.
    void Settle(AiMessagePtr message)
    {
        if (!message)
            return;
        if (message->GetType() == BlockedMessage::Type && context_.queue.HasEquivalent(*message))
            return;
        receiver_.Post(std::move(message));
    }

    // As Settle, with a sight message posted only when it changed the NPC's sight flags.
    void SettleSight(AiMessagePtr message)
    {
        if (MessageTypeOf(message) == PlayerVisibleMessage::Type && !receiver_.handled)
            return;
        Settle(std::move(message));
    }

    // Keeps a wake-up 500 to 1000 ms from now and asks the game for it.
    void ScheduleWakeUp(std::int32_t now)
    {
        {
            const std::scoped_lock world(registry_.WorldLock());
            // At a clock of 10000 and a draw of 320 the wake-up is kept for 10820. The draw works
            // on the NPC's own random state, so it is taken under the lock.
            npc_.wakeTime = TimeAfter(now, WakeUpDelayMs + RandomUpTo(WakeUpDelayMs, npc_.seed));
        }
        receiver_.RequestCallback(npc_, now);
    }

    void ClearWakeUp()
    {
        const std::scoped_lock world(registry_.WorldLock());
        npc_.wakeTime = 0;
    }

private:
    MessageReceiver& receiver_;
    AIContext& context_;
    NpcRegistry& registry_;
    NpcRecord& npc_;
};

} // namespace

// Hands the message to one reaction, chosen by the NPC's current task. A morale flag overrides the
// task, and a task without a case lets the message go, so a new task needs an entry here before it
// can answer anything.
void MessageReceiver::ReactToMessage(NpcRecord& npc, AiMessagePtr message)
{
    const ReactionSteps steps(*this, npc);
    if ((steps.Flags() & MoraleOverrideFlags) != 0) {
        ReactGeneral(npc, std::move(message));
        return;
    }
    switch (static_cast<NpcTask>(steps.Task())) {
    case NpcTask::MoveCover:
        ReactMoveCover(npc, std::move(message));
        break;
    case NpcTask::ShootCover:
    case NpcTask::DuckShoot:
    case NpcTask::MoveShoot:
    case NpcTask::ShootMove:
        ReactCoverTask(npc, std::move(message));
        break;
    case NpcTask::StandShoot:
        // The shot borrows the message, so it must come before the call that moves it away.
        ReactShoot(&npc, message.get());
        ReactGeneral(npc, std::move(message));
        break;
    case NpcTask::CircleStrafe:
        ReactStrafe(npc, std::move(message));
        break;
    case NpcTask::MoveStealth:
        ReactStealth(npc, std::move(message));
        break;
    case NpcTask::HitRun:
        ReactHitRun(npc, std::move(message));
        break;
    case NpcTask::Ambush:
        ReactAmbush(npc, std::move(message));
        break;
    case NpcTask::Overwatch:
        ReactOverwatch(npc, std::move(message));
        break;
    case NpcTask::Pursue:
        ReactPursuit(npc, std::move(message));
        break;
    case NpcTask::Patrol:
        ReactPatrol(npc, std::move(message));
        break;
    case NpcTask::Rally:
    case NpcTask::Repair:
    case NpcTask::Support:
    case NpcTask::Recharge:
    case NpcTask::Reload:
        ReactSupportTask(npc, std::move(message));
        break;
    case NpcTask::RunAway:
    case NpcTask::Flocking:
    case NpcTask::Avoid:
    case NpcTask::Escort:
    case NpcTask::Formation:
    case NpcTask::Capture:
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
    case NpcTask::Bounding:
        ReactGeneral(npc, std::move(message));
        break;
    case NpcTask::Dummy:
        if (MessageTypeOf(message) == KilledMessage::Type)
            Post(std::move(message));
        break;
    default:
        // No reaction: the message goes.
        break;
    }
}

// A cycle of shooting and ducking held together by the wake-up. The first call fires if it can,
// books a wake-up and lets its message go; later calls kneel, fire and lie down again while an
// enemy is in sight. Once a wake-up is booked, a call without a message ends the cycle: it posts
// the arrival and clears the wake-up, so the next call books a new one.
void MessageReceiver::ReactCoverTask(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    const std::int32_t now = context_->GameClock();
    const std::int32_t task = steps.Task();
    const std::int32_t type = MessageTypeOf(message);
    if (TaskIs(task, NpcTask::HitRun)) {
        if (!message) {
            steps.ClearWakeUp();
            RefreshNpcAndPostArrived(npc);
            return;
        }
        steps.Settle(std::move(message));
        return;
    }
    if (!TaskIs(task, NpcTask::ShootCover))
        return;

    // Read once, so that the kneeling before the shot and the lying down after it go together even
    // if the flag changes in between.
    const bool sees = steps.Sees();
    if (sees) {
        steps.Stance(StanceKneeling);
        if (steps.MayShoot())
            ReactShoot(&npc, message.get());
    } else if (type == ShotAtMessageType && ReadLocked(context_->registry, npc, &NpcRecord::stance) == StanceStanding) {
        SendStance(npc, context_->Draw(32767) % 2 == 0 ? StanceKneeling : StanceProne);
    }
    if (!steps.HasWakeUp()) {
        steps.ScheduleWakeUp(now);
        return;
    }
    if (sees)
        steps.Stance(StanceProne);
    if (!message) {
        RefreshNpcAndPostArrived(npc);
        steps.ClearWakeUp();
        return;
    }
    if (type == PlayerVisibleMessage::Type) {
        // A sight change is passed on once the wake-up it waits for is due.
        const std::int32_t wakeTime = ReadLocked(context_->registry, npc, &NpcRecord::wakeTime);
        // With the wake-up at 10820, a sight change at 10820 is still dropped and one at 10821 is
        // posted.
        if (handled && wakeTime < now)
            Post(std::move(message));
        return;
    }
    if (!sees && type == BlockedMessage::Type) {
        steps.Settle(std::move(message));
        return;
    }
    Post(std::move(message));
}

// Keeps firing at the one enemy named in the task while the NPC walks its path a point per
// arrival. When the task or that enemy is missing, it falls back to the enemy ReactShoot picks and
// posts the message.
void MessageReceiver::ReactStrafe(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    // A touch of the enemy is answered by a defence half the time; that ends the reaction.
    if (MessageTypeOf(message) == TroopContactMessage::Type && (KivRand() & 1) != 0) {
        const auto& contact = static_cast<const TroopContactMessage&>(*message);
        // A contact at 4000 gets its defence order for 4100, counted from the contact and not from
        // the clock.
        context.SendToGame(MakeAiMessage<DefendCmdMessage>(TimeAfter(contact.time, DefendDelayMs),
                                                           ReadLocked(registry, npc, &NpcRecord::characterId),
                                                           contact.otherId));
        return;
    }
    std::int32_t targetId = 0;
    bool hasTask = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        if (const TaskRecord* task = npc.taskList.Find(npc.goal, npc.task)) {
            hasTask = true;
            targetId = task->GetParam(TaskSlot::First);
        }
    }
    const NpcRecord* target = hasTask ? registry.Find(targetId, true) : nullptr;
    if (!target) {
        if (steps.MayShoot())
            ReactShoot(&npc, message.get());
        if (message)
            Post(std::move(message));
        return;
    }
    if (steps.MayShoot())
        TryShootAt(npc, *target);
    if (MessageTypeOf(message) == ArrivedMessage::Type && steps.StepAlongPath())
        return;
    steps.SettleSight(std::move(message));
}

// Moves the NPC to a spot close by, lying down: a neighbouring nav node indoors, a free sidestep
// in the outside room. The move target it had is replaced.
void MessageReceiver::Dodge(NpcRecord& npc)
{
    ReactionSteps steps(*this, npc);
    const Vertex3 position = ReadLocked(context_->registry, npc, &NpcRecord::position);
    Vertex3 point = position;
    if (!steps.InOutsideRoom())
        PickRandomNeighbourNode(npc, position, point, 1);
    else
        PickSidestepPoint(npc, position, point);
    // The point began as the position, so equality means that no spot was found, and the NPC keeps
    // its stance and its move.
    if (point == position)
        return;
    steps.Stance(StanceProne);
    {
        const std::scoped_lock world(context_->registry.WorldLock());
        npc.moveProgress = 0;
        npc.moveState = StepMoveState;
        npc.legStart = npc.position;
        npc.waypoint = point;
    }
    SendMoveCommand(npc, point);
}

// Being shot at or hit brings a dodge first, whether or not an enemy is in sight. The message is
// kept for the AI thread all the same.
void MessageReceiver::ReactPursuit(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    const std::int32_t type = MessageTypeOf(message);
    if (type == ShotAtMessageType || type == DamagedMessage::Type)
        Dodge(npc);
    if (steps.Sees() && steps.MayShoot())
        ReactShoot(&npc, message.get());
    steps.SettleSight(std::move(message));
}

void MessageReceiver::ReactAmbush(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    if (steps.Sees()) {
        steps.Stance(StanceProne);
        if (steps.MayShoot())
            ReactShoot(&npc, message.get());
    }
    steps.SettleSight(std::move(message));
}

// Watches from its place: this reaction walks no path. Damage is answered with a shot and a dodge
// and the message then goes, while other messages run through the shot, the stance and the sight
// filter.
void MessageReceiver::ReactOverwatch(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    const std::int32_t type = MessageTypeOf(message);
    if (type == DamagedMessage::Type) {
        steps.AnswerDamage(*message);
        return;
    }
    const bool shoots = !OnTrainingGoal(*context_, npc) && steps.MayShoot();
    if (shoots)
        ReactShoot(&npc, message.get());
    // The kneeling overwatch stance lasts while a squadmate shares the task.
    if ((steps.Flags() & kFlagCovering) == 0) {
        steps.Stance(StanceStanding);
    } else if (HasSquadmateOnSameTask(npc)) {
        steps.Stance(StanceKneeling);
    } else {
        {
            const std::scoped_lock world(context_->registry.WorldLock());
            // With no squadmate left on the task the flag is cleared, so later calls stand at once
            // without looking for one until it is set again.
            npc.flags &= ~kFlagCovering;
        }
        steps.Stance(StanceStanding);
    }
    if (type == PlayerVisibleMessage::Type && handled && shoots)
        ReactShoot(&npc, message.get());
    steps.SettleSight(std::move(message));
}

// Walks to cover a point at a time and gives the message to the AI thread when there is no path or
// an enemy sees the NPC at its destination. FormationContact also ends here, so the task can be
// another than MoveCover, Support among them.
void MessageReceiver::ReactMoveCover(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    NpcRegistry& registry = context_->registry;
    // Left to the AI thread: without a message the NPC is refreshed and its arrival posted.
    const auto handOver = [&](AiMessagePtr held) {
        if (!held) {
            RefreshNpcAndPostArrived(npc);
            return;
        }
        steps.Settle(std::move(held));
    };
    if (!TaskIs(steps.Task(), NpcTask::Support)) {
        const std::uint8_t classId = ReadLocked(registry, npc, &NpcRecord::classId);
        // Fire is held for panic alone here; MayShoot would stop a pinned NPC as well. Without a
        // message the target is the nearest enemy in sight.
        if (classId != UnarmedClassNine && classId != UnarmedClassNineteen && steps.Sees() &&
            (steps.Flags() & kFlagPanic) == 0)
            ReactShoot(&npc, nullptr);
        bool hasPath = false;
        Vertex3 destination;
        {
            const std::scoped_lock world(registry.WorldLock());
            hasPath = !npc.path.empty();
            destination = npc.destination;
        }
        // Without a path the exposure test is skipped. Search 1 is the one that belongs to the
        // game thread, where the reactions run.
        if (!hasPath || context_->pathSearches[1].IsPointExposed(&npc, destination)) {
            handOver(std::move(message));
            return;
        }
    } else if (steps.Sees()) {
        steps.Stance(StanceKneeling);
        handOver(std::move(message));
        return;
    }
    // Once the NPC has set off, the message is let go whatever its type.
    if (steps.StepAlongPath())
        return;
    steps.SettleSight(std::move(message));
}

// A call spends one strike from the task's first parameter while any are left, whatever the
// message. With 2 stored, two calls see 2 and 1 and strike; the third sees 0, clears the wake-up
// and passes on the message, or an arrival when there is none.
void MessageReceiver::ReactHitRun(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    NpcRegistry& registry = context_->registry;
    bool hasTask = false;
    std::int32_t strikes = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        if (TaskRecord* task = npc.taskList.Find(npc.goal, CodeOf(NpcTask::HitRun))) {
            hasTask = true;
            // Read and reduced under one lock, so two calls cannot spend the same strike.
            strikes = task->GetParam(TaskSlot::First);
            // One strike spent.
            if (strikes > 0)
                task->SetParam(TaskSlot::First, strikes - 1);
        }
    }
    if (!hasTask)
        return;
    const std::int32_t now = context_->GameClock();
    if (strikes <= 0) {
        if (steps.Sees() && steps.MayShoot())
            ReactShoot(&npc, message.get());
        steps.ClearWakeUp();
        if (!message) {
            RefreshNpcAndPostArrived(npc);
            return;
        }
        steps.Settle(std::move(message));
        return;
    }
    if (steps.Sees()) {
        steps.Stance(StanceProne);
        if (steps.MayShoot())
            ReactShoot(&npc, message.get());
    }
    if (!steps.HasWakeUp()) {
        steps.ScheduleWakeUp(now);
        return;
    }
    steps.SettleSight(std::move(message));
}

// A walk without a shot: no branch here fires, not even with an enemy in sight. An arrival is
// answered with the next point, other messages go on to Settle.
void MessageReceiver::ReactStealth(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    if (MessageTypeOf(message) == ArrivedMessage::Type) {
        // When the next point is where the NPC stands, the second argument still has the step's
        // progress and state set, but BeginStep returns false and the arrival is posted below.
        if (const std::optional<Vertex3> next = steps.NextPathPoint(); next && steps.BeginStep(*next, true)) {
            steps.Stance(StanceStanding);
            SendMoveCommand(npc, *next);
            return;
        }
    }
    steps.Settle(std::move(message));
}

// Takes the next step and posts the arrival as well, where other walking reactions use the arrival
// up. Damage too is both answered at once and passed on.
void MessageReceiver::ReactPatrol(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    const std::int32_t type = MessageTypeOf(message);
    if (type == DamagedMessage::Type) {
        steps.AnswerDamage(*message);
        Post(std::move(message));
        return;
    }
    if (type == ArrivedMessage::Type) {
        // A waiting NPC stands still: its arrivals are dropped until the flag is cleared, as
        // GiveSupport does for the NPC it has served.
        if ((steps.Flags() & kFlagWaiting) != 0)
            return;
        if (steps.HasPath()) {
            if (const std::optional<Vertex3> next = steps.NextPathPoint()) {
                if (steps.Sees() && (steps.Flags() & kFlagPanic) == 0)
                    ReactShoot(&npc, nullptr);
                if (steps.BeginStep(*next)) {
                    steps.Stance(StanceStanding);
                    SendMoveCommand(npc, *next);
                }
            } else if (steps.Sees()) {
                ReactShoot(&npc, nullptr);
            }
        }
        Post(std::move(message));
        return;
    }
    steps.Settle(std::move(message));
}

// The reaction of tasks without one of their own and of NPCs in panic or berserk. It fires first,
// then treats the message by type; a branch that posts it, hands it to FormationContact or starts
// a step returns, and what is left reaches Settle at the end. Without a message it ends after the
// first shot.
void MessageReceiver::ReactGeneral(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    NpcRegistry& registry = context_->registry;
    const std::int32_t task = steps.Task();
    const std::int32_t type = MessageTypeOf(message);
    if (TaskIs(task, NpcTask::Formation) && message) {
        if (type == ArrivedMessage::Type || (type == PlayerVisibleMessage::Type && handled)) {
            Post(std::move(message));
            return;
        }
        if (type == ShotAtMessageType || type == DamagedMessage::Type) {
            FormationContact(npc, std::move(message));
            return;
        }
    }
    if (type == ArrivedMessage::Type && (steps.Flags() & kFlagEscorted) != 0) {
        if (steps.Sees())
            steps.Stance(StanceProne);
        CheckEscortArrivals(npc);
    }
    if (TaskIs(task, NpcTask::Flocking) && (steps.Flags() & kFlagCaptured) != 0 && type == ArrivedMessage::Type)
        steps.Stance(StanceStanding);
    std::int32_t seen = 0;
    // ReactShoot returns the id it fired at, or 0; shootAgain below aims at the same one.
    // Flocking, avoiding and fleeing NPCs and trainees skip this first shot, so their id stays 0.
    if (!TaskIs(task, NpcTask::Flocking) && !TaskIs(task, NpcTask::Avoid) && !TaskIs(task, NpcTask::RunAway) &&
        steps.Sees() && !OnTrainingGoal(*context_, npc))
        seen = ReactShoot(&npc, nullptr);
    if (!message)
        return;
    // The enemy shot at before is shot at again; none, the nearest in sight.
    const auto shootAgain = [&] {
        if (seen == 0)
            ReactShoot(&npc, nullptr);
        else if (const NpcRecord* target = registry.Find(seen, true))
            TryShootAt(npc, *target);
    };
    if (type == DamagedMessage::Type) {
        // The flags that hold fire are not asked here, unlike in AnswerDamage. After the dodge the
        // message falls through to Settle and reaches the AI thread.
        steps.ShootAtOrAround(static_cast<const DamagedMessage&>(*message).sourceId);
        Dodge(npc);
    }
    if (type == PlayerVisibleMessage::Type) {
        if (handled)
            Post(std::move(message));
        shootAgain();
        return;
    }
    if (type == TroopContactMessage::Type) {
        FormationContact(npc, std::move(message));
        return;
    }
    if (type == ArrivedMessage::Type) {
        const Vertex3 arrival = static_cast<const ArrivedMessage&>(*message).position;
        bool there = false;
        {
            const std::scoped_lock world(registry.WorldLock());
            // An arrival for a place the NPC is no longer at starts no step; it is posted as it
            // is.
            there = !npc.path.empty() && arrival == npc.position;
        }
        if (there) {
            const bool bounding = TaskIs(task, NpcTask::Bounding);
            // A bounding NPC takes cover lying outdoors and kneeling indoors.
            const std::int32_t boundingStance = steps.InOutsideRoom() ? StanceProne : StanceKneeling;
            std::optional<Vertex3> next = steps.NextPathPoint();
            if (!next) {
                if (bounding)
                    steps.Stance(boundingStance);
                else if (TaskIs(task, NpcTask::Overwatch))
                    steps.Stance(StanceKneeling);
            } else {
                Vertex3 point = *next;
                std::int32_t self = 0;
                std::int32_t room = 0;
                float reach = 0.0f;
                {
                    const std::scoped_lock world(registry.WorldLock());
                    self = npc.characterId;
                    room = npc.room;
                    reach = npc.radius + npc.halfHeight;
                }
                // When the next point is occupied, a spot near it is looked for; the step is then
                // judged by the resulting point, not by the path's.
                if (registry.IsPointOccupied(point, room, self))
                    FindReachableSpotNear(npc, point, point, reach, false);
                if (steps.BeginStep(point)) {
                    // Escorting, crawling and crouching NPCs keep the stance they walk in; the
                    // others are stood up before the move order.
                    if (!TaskIs(task, NpcTask::Escort) && !TaskIs(task, NpcTask::MoveCrawl) &&
                        !TaskIs(task, NpcTask::MoveCrouch)) {
                        steps.Stance(StanceStanding);
                        if (bounding)
                            steps.Stance(boundingStance);
                    }
                    SendMoveCommand(npc, point);
                    shootAgain();
                    return;
                }
            }
        }
    }
    steps.Settle(std::move(message));
}

// Answers fire or a touch by going down, shooting and moving on toward cover. For the player's
// character, which has control 0, nothing is done and the message goes.
void MessageReceiver::FormationContact(NpcRecord& npc, AiMessagePtr message)
{
    if (ReadLocked(context_->registry, npc, &NpcRecord::control) == 0)
        return;
    const std::int32_t type = MessageTypeOf(message);
    const std::int32_t stance = ReadLocked(context_->registry, npc, &NpcRecord::stance);
    // Damage takes a kneeling NPC down as well; being shot at brings down a standing one and
    // leaves a kneeling one on its knee.
    if ((type == DamagedMessage::Type && stance != StanceProne) ||
        (type == ShotAtMessageType && stance == StanceStanding))
        SendStance(npc, StanceProne);
    // The message is still needed to choose the target, so ReactMoveCover, which takes it over,
    // comes second.
    ReactShoot(&npc, message.get());
    ReactMoveCover(npc, std::move(message));
}

// Walks to the point stored in the task and helps there. An arrival takes the next path step while
// there is one; at the path's end the NPC either stands at the point and gives support, or plans a
// new path to it. The arrival reaches the AI thread unless a step was started.
void MessageReceiver::ReactSupportTask(NpcRecord& npc, AiMessagePtr message)
{
    ReactionSteps steps(*this, npc);
    NpcRegistry& registry = context_->registry;
    const std::int32_t type = MessageTypeOf(message);
    if (type == ShotAtMessageType)
        steps.Stance(StanceProne);
    if (type != ArrivedMessage::Type) {
        steps.Settle(std::move(message));
        return;
    }
    if (steps.StepAlongPath())
        return;
    TaskRecord* task = nullptr;
    bool hasPoint = false;
    std::array<std::int64_t, 3> point{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    Vertex3 position;
    {
        const std::scoped_lock world(registry.WorldLock());
        task = npc.taskList.Find(npc.goal, npc.task);
        hasPoint = task && task->usedCount >= SupportParamsNeeded;
        if (hasPoint) {
            for (std::size_t i = 0; i < point.size(); ++i)
                point[i] = task->GetParam(TaskSlot::SupportPoint + static_cast<std::int32_t>(i));
        }
        width = TruncToInt(npc.radius);
        height = TruncToInt(npc.halfHeight);
        position = npc.position;
    }
    if (!hasPoint) {
        Post(std::move(message));
        return;
    }
    // Point (100, 200, 0), radius 16.8 and half height 36.5 give a box from (84, 184, -36) to
    // (116, 216, 36); the 64-bit sums keep a point near the integer limits from overflowing.
    const auto corner = [&](std::int64_t across, std::int64_t up) {
        return Vertex3{static_cast<float>(point[0] + across), static_cast<float>(point[1] + across),
                       static_cast<float>(point[2] + up)};
    };
    if (BBox(corner(-width, -height), corner(width, height)).Contains(position)) {
        GiveSupport(npc, *task);
        Post(std::move(message));
        return;
    }
    const Vertex3 target{static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2])};
    {
        const std::scoped_lock world(registry.WorldLock());
        // The used path is cleared first; when no new one is planned, StepAlongPath below finds
        // nothing and the arrival is posted.
        npc.ClearPath();
        npc.destination = target;
    }
    // A task whose support is done keeps the point (0, 0, 0): no way is planned to it.
    if (point != std::array<std::int64_t, 3>{})
        PlanPath(npc, 1);
    if (steps.StepAlongPath())
        return;
    Post(std::move(message));
}

// Carries out the task's help once and then marks it done. The early returns, for an unregistered
// NPC, no snapshot or too great a distance, come before anything is changed, so a later arrival
// can try again.
void MessageReceiver::GiveSupport(NpcRecord& npc, TaskRecord& task)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    std::int32_t supportedId = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        supportedId = task.GetParam(TaskSlot::First);
    }
    NpcRecord* supported = registry.Find(supportedId, true);
    if (!supported)
        return;
    ObjInfoPtr info = CharacterSnapshot(supportedId);
    if (!info)
        return;
    std::int32_t id = 0;
    std::int32_t taskCode = 0;
    std::int32_t distance = 0;
    std::int64_t reach = 0;
    std::int32_t supportedGoal = 0;
    {
        const std::scoped_lock world(registry.WorldLock());
        id = npc.characterId;
        taskCode = npc.task;
        distance = TruncToInt(Distance(npc.position, SnapshotPosition(*info)));
        // Radii of 16.4 each sum to 32.8, cut to 32, so the reach is 160: a distance of 160 still
        // counts, 161 does not.
        reach = std::int64_t{SupportReach} * TruncToInt(npc.radius + supported->radius);
        supportedGoal = supported->goal;
    }
    if (distance > reach)
        return;

    // A re-supply order for the AI thread, queued unless an equal one waits.
    const auto queueRepair = [&](std::int32_t time, std::int32_t first, std::int32_t second) {
        AiMessagePtr order = MakeAiMessage<RepairCmdMessage>(time, first, second);
        if (!context.queue.HasEquivalent(*order))
            Post(std::move(order));
    };
    switch (static_cast<NpcTask>(taskCode)) {
    case NpcTask::Rally: {
        const std::int32_t now = context.GameClock();
        context.SendToGame(MakeAiMessage<RallyCmdMessage>(TimeAfter(now, RallyDelayMs), id, supportedId));
        const std::scoped_lock world(registry.WorldLock());
        supported->wakeTime = now;
        // With panic and berserk gone, ReactToMessage lets the NPC's own task answer again instead
        // of ReactGeneral.
        supported->flags &= ~(kFlagPinned | kFlagPanic | kFlagBerserk);
        break;
    }
    case NpcTask::Repair: {
        {
            const std::scoped_lock world(registry.WorldLock());
            supported->health = 99;
        }
        // The game has no use for a repair order: the AI thread runs the repaired NPC's goal step.
        queueRepair(TimeAfter(context.GameClock(), RepairDelayMs), id, supportedId);
        break;
    }
    case NpcTask::Recharge:
    case NpcTask::Reload: {
        bool training = false;
        {
            const std::scoped_lock world(registry.WorldLock());
            const GoalRecord* goal = context.goals.Find(supportedGoal);
            training = goal && goal->code == CodeOf(NpcGoal::Training);
        }
        if (training)
            queueRepair(0, supportedId, supportedId);
        queueRepair(0, id, id);
        break;
    }
    // A plain Support task sends no order, yet the steps below still release the supported NPC and
    // close the task.
    default:
        break;
    }
    info.reset();
    {
        const std::scoped_lock world(registry.WorldLock());
        // ReactPatrol drops the arrivals of a waiting NPC; clearing the flag lets a patrol walk
        // on.
        supported->flags &= ~kFlagWaiting;
        // The zeroed point is the mark of a finished task that ReactSupportTask looks for before
        // it plans a path. usedCount stays, so the task still counts as having a point.
        for (const std::int32_t param : std::initializer_list<std::int32_t>{
                 TaskSlot::First, TaskSlot::SupportPoint, TaskSlot::SupportPoint + 1, TaskSlot::SupportPoint + 2})
            task.SetParam(param, 0);
    }
    // The arrival is posted for the NPC that was helped, not for the helper, whose own arrival the
    // caller posts.
    RefreshNpcAndPostArrived(*supported);
}

// Tries random directions around the point until one gives a free place with a nav node. When none
// does, out is left as it was, which Dodge reads as no dodge.
void MessageReceiver::PickSidestepPoint(NpcRecord& npc, const Vertex3& point, Vertex3& out)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    std::int32_t room = 0;
    float step = 0.0f;
    {
        const std::scoped_lock world(registry.WorldLock());
        room = npc.room;
        step = SidestepReach * npc.radius;
    }
    for (int attempt = 0; attempt < SidestepTries; ++attempt) {
        std::int32_t direction = 0;
        {
            const std::scoped_lock world(registry.WorldLock());
            direction = RandomUpTo(SidestepDirections, npc.seed);
        }
        // A draw of 8 has no entry in the table; it ends the whole search, not just this try.
        if (direction >= SidestepDirections)
            return;
        const auto& offset = SidestepOffsets[static_cast<std::size_t>(direction)];
        // With a radius of 20 the step is 30, so direction 1 from (100, 100) gives (130, 70).
        // Diagonal steps move the full length on both axes and so reach about 42.
        Vertex3 candidate{point.x + offset[0] * step, point.y + offset[1] * step, point.z};
        if (registry.IsPointOccupied(candidate, room, 0))
            continue;
        // Locked anew for each try and ahead of temp, so temp is destroyed while the nav lock is
        // still held.
        const auto nav = context.LockNav(room);
        TempNode temp(context, room);
        std::array<float, kNavHeightBufferFloats> heights{};
        const NavNode* node = Attach(&npc, candidate, room, temp, heights.data(), false);
        // A portal node is no place to stand; a node placed for it goes back with temp.
        if (!node || node->IsPortal())
            continue;
        // The node's own position is taken, not the candidate, and copied out before temp ends,
        // since the node may be the one placed for it.
        out = node->position;
        return;
    }
}
