#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/MissionFiles.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace {

// A flush wait looks at the stop and mission-end flags this often.
constexpr std::int32_t FlushSliceMs = 20;
// What a placed squad mate says after its name.
constexpr std::int32_t InPositionResponse = 124;
// Rooms 1 up to this one are looked at for navigation nodes and for the outside room.
constexpr std::int32_t LastRoom = 99;
// A destroyable object's record: driven by the AI, of the class never spawned.
constexpr std::uint8_t ObjectClass = 20;

} // namespace

// By type; a type without a row is destroyed unhandled, and OnNothing rows take theirs and do
// nothing.
const AIController::Row AIController::DispatchTable[] = {
    {PlayerVisibleMessage::Type, &AIController::OnPlayerVisible},
    {2, &AIController::OnNothing},
    {ShotAtMessage::Type, &AIController::OnShotAt},
    {SpottedMessage::Type, &AIController::OnShotAt},
    {5, &AIController::OnNothing},
    {ArrivedMessage::Type, &AIController::OnArrived},
    {BlockedMessage::Type, &AIController::OnBlocked},
    {KilledMessage::Type, &AIController::OnKilled},
    {DamagedMessage::Type, &AIController::OnDamaged},
    {CreateMessage::Type, &AIController::OnNpcCreated},
    {DeleteNodesMessage::Type, &AIController::OnDeleteNodes},
    {MissionStartMessage::Type, &AIController::OnMissionStart},
    {MissionEndMessage::Type, &AIController::OnMissionEnd},
    {BrokenMessage::Type, &AIController::OnBroken},
    {StatusMessage::Type, &AIController::OnStatus},
    {RepairCmdMessage::Type, &AIController::OnRepairCommand},
    {CallCmdMessage::Type, &AIController::OnCallCommand},
    {GoalTaskCmdMessage::Type, &AIController::OnGoalTaskCommand},
    {VoiceMessage::Type, &AIController::OnVoiceMessage},
};

void AIController::Init(AIContext& context)
{
    context_ = &context;
    pendingNpcs = 0;
    context.pathSearches[0].Init(0, context);
    context.secondSearches[0].Init(0, context);
    context.formations.Fill();
    context.vocabulary.Init(context);
    context.planner.Init(context);
    FillRoutines();
}

bool AIController::Tick()
{
    AIMessageQueue& queue = context_->queue;
    if (queue.IsEmpty() || queue.Size() == 0 || !enabled.load())
        return false;
    AiMessagePtr message = queue.Pop();
    if (!message)
        return false;
    // The game's threads run AI code under the same lock, so the two sides never touch the records
    // at once.
    const std::scoped_lock entry(context_->EntryLock());
    context_->LogMessage("run", *message);
    Dispatch(*message);
    context_->receiver.ReportOverdueMoves();
    return true;
}

void AIController::InitKnownRooms(NpcRecord& npc)
{
    AIContext& context = *context_;
    const AiCallbackTable& game = context.Callbacks();
    for (std::int32_t room = 1; room <= LastRoom; ++room) {
        bool hasNodes = false;
        {
            const auto nav = context.LockNav(room);
            hasNodes = !(game.navNodeBegin(context.Owner(), room) == game.navNodeEnd(context.Owner(), room));
        }
        if (!hasNodes)
            continue;
        const std::scoped_lock world(context.registry.WorldLock());
        npc.knownRooms[room] |= kRoomHasNodes;
    }
}

void AIController::SetEnabled(bool value)
{
    enabled.store(value);
    if (context_)
        context_->queue.WakeAll();
}

void AIController::Dispatch(CAIMessage& message)
{
    const std::int32_t type = message.GetType();
    for (const Row& row : DispatchTable) {
        if (row.type == type) {
            if (row.handler)
                (this->*row.handler)(message);
            return;
        }
    }
}

void AIController::OnNothing(CAIMessage&)
{
}

void AIController::OnDeleteNodes(CAIMessage&)
{
    AIContext& context = *context_;
    AiSignal& flushed = context.FlushSignal();
    // A set left over from a request the AI gave up on must not release this one.
    flushed.Wait(0);
    context.SendToGame(MakeAiMessage<DeleteNodesCmdMessage>(context.GameClock() + 20, &flushed));
    // The game thread may have to get into the AI before it reaches the flush.
    const EntryMutex::Released released(context.EntryLock());
    while (!flushed.Wait(FlushSliceMs)) {
        if (context.StopRequested() || context.missionEnding.load())
            return;
    }
}

void AIController::OnMissionEnd(CAIMessage&)
{
    context_->Reset();
    context_->MissionReset().Set();
}

void AIController::OnMissionStart(CAIMessage& message)
{
    ReadSettings();
    missionName = CutExtension(static_cast<const MissionStartMessage&>(message).Name()) + ".KAI";
    LoadMission();
    PickOutsideRoom();
}

void AIController::PickOutsideRoom()
{
    AIContext& context = *context_;
    const AiCallbackTable& game = context.Callbacks();
    std::int32_t best = 0;
    std::int32_t bestCount = 0;
    for (std::int32_t room = 1; room <= LastRoom; ++room) {
        const auto nav = context.LockNav(room);
        NavNodeIterator at = game.navPortalNodeBegin(context.Owner(), room);
        const NavNodeIterator end = game.navPortalNodeEnd(context.Owner(), room);
        if (at.List() != end.List())
            continue;
        std::int32_t count = 0;
        for (; !(at == end) && !at.AtEnd(); ++at)
            count += (*at)->IsPortal() ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            best = room;
        }
    }
    if (context.receiver.outsideRoom == 0)
        context.receiver.outsideRoom = best;
}

void AIController::OnNpcCreated(CAIMessage& message)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const auto& created = static_cast<const CreateMessage&>(message);
    const std::int32_t id = created.objectId;
    NpcRecord* npc = registry.Find(id, true);
    if (!npc) {
        // An object the AI must know of as an obstacle and a target.
        const GameObjInfo* info = created.info.get();
        if (!info || info->GetType() != DestroyableObjInfo::Kind)
            return;
        auto object = std::make_unique<NpcRecord>();
        object->characterId = id;
        object->room = info->mover.room;
        object->startRoom = info->mover.room;
        object->position = info->mover.PositionAt(info->time);
        object->control = 1;
        object->classId = ObjectClass;
        object->radius = info->width;
        object->halfHeight = info->height;
        registry.Insert(std::move(object));
        return;
    }

    if (const NpcRecord* player = registry.FindSquadMember(npc->teamId, npc->squadId); player && player != npc) {
        Announce(npc, nullptr, npc->nickname + " says", 0);
        Speak(InPositionResponse);
    }
    const ObjInfoPtr info(context.Callbacks().getCharacterInfo(context.Owner(), id));
    if (info) {
        const auto* troop =
            info->GetType() == TroopObjInfo::Kind ? static_cast<const TroopObjInfo*>(info.get()) : nullptr;
        const std::scoped_lock world(registry.WorldLock());
        npc->radius = info->width;
        npc->halfHeight = info->height;
        npc->legStart = npc->position;
        npc->waypoint = npc->position;
        npc->lastReported = npc->position;
        npc->lastRoom = npc->room;
        if (troop) {
            // The game reports no ammunition: the first weapon's range stands for it.
            npc->rangeValue = TruncToInt(troop->weapons.ranges[0]);
            for (WeaponEntry& weapon : npc->weapons) {
                if (weapon.weaponId == npc->currentWeapon) {
                    weapon.range = npc->rangeValue;
                    break;
                }
            }
        }
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->knownRooms.try_emplace(npc->room, 0u);
    }
    InitKnownRooms(*npc);
    if (context.pathSearches[0].IsPointExposed(npc, npc->position) && (npc->flags & kFlagInView) == 0) {
        const std::scoped_lock world(registry.WorldLock());
        npc->flags |= kFlagInView;
    }
    if (info && info->GetType() == TroopObjInfo::Kind) {
        const CharacterInfo& character = static_cast<const TroopObjInfo&>(*info).character;
        const std::scoped_lock world(registry.WorldLock());
        npc->health = ToByte(character.Health());
        npc->morale = ToByte(character.morale);
    }
    if ((npc->flags & kFlagNotInGame) != 0) {
        // A late arrival is in the game now; it was never counted as awaited.
        {
            const std::scoped_lock world(registry.WorldLock());
            npc->flags &= ~kFlagNotInGame;
        }
        SetGoalTask(*npc, true);
        Replan(*npc);
        return;
    }
    if (pendingNpcs-- != 1)
        return;
    // The last awaited placement: the mission is planned, the player's refresh starts, and the
    // late arrivals' timers.
    PurgeUnplacedNpcs();
    PlanMission();
    if (const NpcRecord* player = registry.FirstActive())
        context.receiver.OnPlacedCallback(player->characterId);
    context.receiver.ScheduleReinforcements();
}
