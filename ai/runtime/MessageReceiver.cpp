#include "ai/runtime/MessageReceiver.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "aibridge/GameObjInfo.h"
#include "core/KivRand.h"
#include "core/TextFormat.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

// How long the game thread waits for the AI thread to reset at a mission end.
constexpr std::chrono::milliseconds MissionEndWait{20000};
// A stance order is carried out this long after it is sent.
constexpr std::int32_t StanceDelayMs = 50;
// The same stance is ordered again only this long after the last order of it: the snapshots in
// between still report the stance the game had, and a step taking them for the answer would order
// it at every step until the game took it.
constexpr std::int32_t StanceRepeatMs = 500;
// Sight messages between NPCs of this class mean nothing to the AI.
constexpr std::uint8_t IgnoredSightClass = 20;
// Either side carrying one of these is left out of the sight pass.
constexpr std::uint32_t SightExcludedFlags = kFlagWaiting | kFlagCaptured;

template <class Message> Message& As(CAIMessage& message)
{
    return static_cast<Message&>(message);
}

} // namespace

void MessageReceiver::Init(AIContext& context)
{
    context_ = &context;
    context.pathSearches[1].Init(1, context);
    context.secondSearches[1].Init(1, context);
}

void MessageReceiver::Post(AiMessagePtr message)
{
    context_->queue.Push(std::move(message));
}

ObjInfoPtr MessageReceiver::CharacterSnapshot(std::int32_t characterId) const
{
    return ObjInfoPtr(context_->Callbacks().getCharacterInfo(context_->Owner(), characterId));
}

Vertex3 MessageReceiver::SnapshotPosition(const GameObjInfo& info)
{
    return info.mover.PositionAt(info.time);
}

void MessageReceiver::CopyCharacterState(NpcRecord& npc, const GameObjInfo& info, bool withTeam)
{
    if (info.GetType() != TroopObjInfo::Kind)
        return;
    const CharacterInfo& character = static_cast<const TroopObjInfo&>(info).character;
    const std::scoped_lock world(context_->registry.WorldLock());
    npc.health = ToByte(character.Health());
    npc.morale = ToByte(character.morale);
    npc.stance = character.stance;
    npc.moveState = character.moveCode;
    // A team the game has not set (-1) or out of the byte's range leaves the record's.
    if (withTeam && character.team >= 0 && character.team <= 255)
        npc.teamId = static_cast<std::uint8_t>(character.team);
}

void MessageReceiver::Dispatch(NpcRecord* npc, AiMessagePtr message)
{
    if (!npc)
        return;
    ReactToMessage(*npc, std::move(message));
}

void MessageReceiver::Receive(AiMessagePtr message)
{
    if (!message)
        return;
    AIContext& context = *context_;
    // Sent from the AI thread's own node deletions while it holds the nav mutex: taking the entry
    // lock here could wait for a thread that waits for that mutex.
    if (message->GetType() == DeleteNodesMessage::Type) {
        context.LogMessage("in", *message);
        Post(std::move(message));
        return;
    }
    // What it queues wakes the AI thread once the entry lock is let go.
    const AIMessageQueue::HeldWakes held(context.queue);
    const std::scoped_lock entry(context.EntryLock());
    handled = false;
    context.LogMessage("in", *message);
    NpcRegistry& registry = context.registry;
    const auto find = [&registry](std::int32_t id) { return registry.Find(id, true); };
    switch (message->GetType()) {
    case PlayerVisibleMessage::Type:
        ReceiveSight(std::move(message));
        break;
    case ArrivedMessage::Type:
        ReceiveArrival(std::move(message));
        break;
    case SpottedMessage::Type: {
        // The observer's task reacts.
        NpcRecord* npc = registry.Find(static_cast<const SpottedMessage&>(*message).otherId, true);
        Dispatch(npc, std::move(message));
        break;
    }
    case BlockedMessage::Type: {
        NpcRecord* npc = find(As<BlockedMessage>(*message).id);
        if (npc && npc->characterId != ignoredCharacter)
            Dispatch(npc, std::move(message));
        break;
    }
    case KilledMessage::Type: {
        NpcRecord* npc = find(As<KilledMessage>(*message).victimId);
        if (!npc)
            break;
        bool posted = false;
        {
            const std::scoped_lock world(registry.WorldLock());
            npc->flags |= kFlagDisabled;
            posted = npc->teamId != 0;
        }
        if (posted)
            Post(std::move(message));
        break;
    }
    case DamagedMessage::Type: {
        const std::int32_t id = As<DamagedMessage>(*message).characterId;
        NpcRecord* npc = find(id);
        if (!npc)
            break;
        if (const ObjInfoPtr info = CharacterSnapshot(id))
            CopyCharacterState(*npc, *info, false);
        Dispatch(npc, std::move(message));
        break;
    }
    case CreateMessage::Type:
        ReceiveCreate(std::move(message));
        break;
    case MissionStartMessage::Type:
        Post(std::move(message));
        break;
    case MissionEndMessage::Type:
        EndMission(std::move(message));
        break;
    case TimeToggleMessage::Type:
        context.controller.SetEnabled(As<TimeToggleMessage>(*message).running);
        break;
    case BrokenMessage::Type:
        if (find(As<BrokenMessage>(*message).characterId))
            Post(std::move(message));
        break;
    case StatusMessage::Type:
        if (find(As<StatusMessage>(*message).characterId))
            Post(std::move(message));
        break;
    case TroopContactMessage::Type:
        ReceiveContact(std::move(message));
        break;
    case TroopHitInfoMessage::Type: {
        auto& hit = As<TroopHitInfoMessage>(*message);
        NpcRecord* npc = find(hit.troopId);
        if (!npc)
            break;
        if (hit.hitTroop)
            CopyCharacterState(*npc, *hit.hitTroop, true);
        RefreshNpcAndPostArrived(*npc);
        Dispatch(npc, std::move(message));
        break;
    }
    case SightPairMessage::Type: {
        NpcRecord* npc = find(As<SightPairMessage>(*message).id);
        if (!npc)
            break;
        {
            const std::scoped_lock world(registry.WorldLock());
            if (!npc->path.empty())
                npc->ClearPath();
        }
        Dispatch(npc, std::move(message));
        break;
    }
    case VoiceMessage::Type:
        if (find(As<VoiceMessage>(*message).speakerId))
            Post(std::move(message));
        break;
    default:
        // Types 2 to 5 and every other: the game sends no message of these that the AI reads.
        break;
    }
}

void MessageReceiver::ReceiveSight(AiMessagePtr message)
{
    const auto& sight = As<PlayerVisibleMessage>(*message);
    NpcRegistry& registry = context_->registry;
    NpcRecord* seer = registry.Find(sight.observerId, true);
    if (!seer)
        return;
    NpcRecord* seen = registry.Find(sight.seenId, true);
    if (!seen)
        return;
    // Whether the seer's sight flags changed.
    bool changed = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        if (seer->classId == IgnoredSightClass || seen->classId == IgnoredSightClass || seer->teamId == seen->teamId ||
            ((seer->flags | seen->flags) & SightExcludedFlags) != 0)
            return;
        if (sight.visible) {
            seer->flags |= kFlagAlert;
            if ((seer->flags & kFlagInView) == 0) {
                seer->flags |= kFlagInView;
                changed = true;
            }
        } else if ((seer->flags & kFlagInView) != 0) {
            seer->flags &= ~kFlagInView;
            changed = true;
        }
        if (changed && seer->target == 0)
            seen->target = seer->characterId;
    }
    if (!changed)
        return;
    handled = true;
    Dispatch(seer, std::move(message));
}

void MessageReceiver::ReceiveArrival(AiMessagePtr message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto& arrival = As<ArrivedMessage>(*message);
    NpcRecord* found = registry.Find(arrival.characterId, true);
    if (!found)
        return;
    NpcRecord& npc = *found;

    // 1: an enemy in sight within the weapon's range is answered at once.
    if (const std::int32_t enemyId = FindNearestVisibleEnemy(npc)) {
        bool inRange = false;
        if (const NpcRecord* enemy = registry.Find(enemyId)) {
            const std::scoped_lock world(registry.WorldLock());
            const Vertex3 apart = enemy->position - npc.position;
            const double squared = static_cast<double>(apart.x) * apart.x + static_cast<double>(apart.y) * apart.y +
                static_cast<double>(apart.z) * apart.z;
            const auto range = static_cast<std::int64_t>(npc.rangeValue);
            inRange = squared <= static_cast<double>(range * range);
        }
        if (inRange) {
            if ((KivRand() & 7) < 7)
                context.SendToGame(
                    MakeAiMessage<DefendCmdMessage>(TimeAfter(arrival.time, -1), npc.characterId, enemyId));
            ReactShoot(&npc, nullptr);
        }
    }

    // 2: the game's own position, when it has one, is the arrival point.
    Vertex3 point = arrival.position;
    const ObjInfoPtr info = CharacterSnapshot(npc.characterId);
    if (info)
        point = SnapshotPosition(*info);

    // 3 and 5: an arrival already known, with the NPC standing there, only refreshes the record.
    if (!exactArrival) {
        bool known = false;
        {
            const std::scoped_lock world(registry.WorldLock());
            known = npc.destination == point;
        }
        if (!known)
            known = context.queue.HasEquivalent(arrival);
        if (known) {
            bool standing = false;
            {
                const std::scoped_lock world(registry.WorldLock());
                standing = IsNpcAtPoint(npc, point) && npc.moveState == CharacterInfo::Still;
                if (standing && info) {
                    npc.room = info->mover.room;
                    npc.position = SnapshotPosition(*info);
                }
            }
            if (standing)
                return;
        }
    }

    // 4: the arrival applied.
    bool roomChanged = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc.legStart = npc.position;
        npc.position = point;
        npc.destination = point;
        npc.moveState = CharacterInfo::Still;
        npc.lastRoom = npc.room;
        if (info) {
            npc.room = info->mover.room;
            npc.position = SnapshotPosition(*info);
        }
        roomChanged = npc.room != npc.lastRoom;
    }
    if (roomChanged) {
        MarkRoomKnownBySquad(npc);
        const std::scoped_lock world(registry.WorldLock());
        npc.ClearRoute();
    }
    Dispatch(&npc, std::move(message));
}

void MessageReceiver::ReceiveContact(AiMessagePtr message)
{
    NpcRegistry& registry = context_->registry;
    const auto& contact = As<TroopContactMessage>(*message);
    // Each troop takes its position from its own snapshot; one without a snapshot stays as it was.
    const auto place = [&registry](NpcRecord* npc, const ObjInfoPtr& info) {
        if (!npc || !info)
            return;
        const Vertex3 position = SnapshotPosition(*info);
        const std::scoped_lock world(registry.WorldLock());
        npc->position = position;
    };
    place(registry.Find(contact.otherId, true), contact.otherInfo);
    NpcRecord* npc = registry.Find(contact.id, true);
    if (!npc)
        return;
    place(npc, contact.info);
    if (npc->characterId != ignoredCharacter)
        Dispatch(npc, std::move(message));
}

void MessageReceiver::ReceiveCreate(AiMessagePtr message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto& create = As<CreateMessage>(*message);
    bool taken = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        NpcRecord* npc = registry.Find(create.aiId, true);
        if (npc && create.objectId != npc->characterId) {
            if (registry.Find(create.objectId)) {
                // Re-keying onto a present id would lose one of the two: the NPC keeps its old id.
                taken = true;
            } else if (std::unique_ptr<NpcRecord> record = registry.Erase(npc->characterId)) {
                record->characterId = create.objectId;
                registry.Insert(std::move(record));
            }
        }
    }
    if (taken && context.Log().IsOpen())
        context.Log().Note(context.GameClock(),
                           FormatText("NPC %d not re-keyed: id %d is taken", create.aiId, create.objectId));
    Post(std::move(message));
}

void MessageReceiver::SendStance(NpcRecord& npc, std::int32_t stance)
{
    if (npc.control == 0)
        return;
    if (stance != 1 && !sendAllStances)
        return;
    if (stance < 1 || stance > 4)
        return;
    AIContext& context = *context_;
    const std::int32_t now = context.GameClock();
    const bool ordered =
        npc.orderedStance == stance && now >= npc.stanceOrderedMs && now - npc.stanceOrderedMs < StanceRepeatMs;
    if (!ordered)
        context.SendToGame(MakeAiMessage<StanceCmdMessage>(TimeAfter(now, StanceDelayMs), npc.characterId, stance));
    const std::scoped_lock world(context.registry.WorldLock());
    npc.stance = stance;
    if (!ordered) {
        npc.orderedStance = stance;
        npc.stanceOrderedMs = now;
    }
}

std::string MessageReceiver::FormatCommandText(const CAIMessage& message)
{
    switch (message.GetType()) {
    case MoveCmdMessage::Type: {
        const auto& move = static_cast<const MoveCmdMessage&>(message);
        return FormatText("NPC_MOVE_CMD NPCid=%d location=%d,%d,%d", move.npcId, TruncToInt(move.target.x),
                          TruncToInt(move.target.y), TruncToInt(move.target.z));
    }
    case StanceCmdMessage::Type: {
        const auto& stance = static_cast<const StanceCmdMessage&>(message);
        return FormatText("NPC_STANCE_CMD NPCid=%d new stance=%d", stance.npcId, stance.stance);
    }
    case FormationCmdMessage::Type: {
        const auto& formation = static_cast<const FormationCmdMessage&>(message);
        return FormatText("NPC_FORMATION_CMD NPCid=%d new formation=%d", formation.npcId, formation.formation);
    }
    case CallCmdMessage::Type: {
        const auto& call = static_cast<const CallCmdMessage&>(message);
        return FormatText("NPC_CALL_CMD NPCid=%d Caller=%d Type=%d", call.npcId, call.callerId, call.subCode);
    }
    case GoalTaskCmdMessage::Type: {
        const auto& goalTask = static_cast<const GoalTaskCmdMessage&>(message);
        return FormatText("NPC_GOALTASK_CMD NPCid=%d new goal=%d task=%d", goalTask.npcId, goalTask.goalId,
                          goalTask.taskCode);
    }
    default:
        return "unknown command";
    }
}

void MessageReceiver::TraceCommand(const CAIMessage& message)
{
    AIContext& context = *context_;
    if (context.Log().IsOpen())
        context.Log().Say(context.GameClock(), FormatCommandText(message));
}

void MessageReceiver::EndMission(AiMessagePtr message)
{
    AIContext& context = *context_;
    if (!context.IsRunning()) {
        // No thread to take the message (ended after a crash or a stop, or never started).
        context.Reset();
        return;
    }
    context.queue.Clear();
    context.MissionReset().Reset();
    // A paused AI still takes the mission end.
    const bool wasEnabled = context.controller.enabled.load();
    context.controller.SetEnabled(true);
    // Ends a flush wait: the game may be clearing its world instead of flushing.
    context.missionEnding.store(true);
    context.queue.ClearAndPush(std::move(message));

    // The AI thread takes the entry lock for its reset: the wait holds no lock.
    bool reset = false;
    {
        const EntryMutex::Released released(context.EntryLock());
        reset = context.MissionReset().WaitFor(MissionEndWait, [&context] { return context.HasEnded(); });
    }
    if (!reset) {
        if (context.HasEnded())
            context.Reset();
        else
            context.RequestStop();
    }
    context.missionEnding.store(false);
    context.controller.SetEnabled(wasEnabled);
}
