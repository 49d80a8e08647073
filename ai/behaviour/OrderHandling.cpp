// Extends AIController.
// Orders (NpcCommand::Call) on the AI thread: support requests, moves to a point or to a character, squad
// advances and follow-on goals, re-plans, the escape, releases and relayed speech; and the two
// steps that post advance orders themselves. Every missing NPC, caller, goal or task ends an order
// without effect. Record, goal and task writes are made under the world lock; the game, the queue
// and the task runner are called outside it.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/behaviour/TaskBuilders.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"
#include "aibridge/GameObjInfo.h"

#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The class that answers a rally request, and the one that answers the other support requests,
// on either side.
constexpr std::uint8_t RallyClass = 1;
constexpr std::uint8_t SupportClass = 2;
constexpr std::uint8_t OtherSideClassOffset = 10;

// Marks of the old goal's squad moves that a goal change drops: covering, bounding, and 0x8000,
// which no behaviour sets.
constexpr std::uint32_t GoalChangeFlags =
    kFlagCovering | kFlagOverwatchBound | kFlagBoundingTurn | kFlagBoundingMover | 0x8000u;
// Left out of squad orders.
constexpr std::uint32_t SquadOrderExcluded = kFlagDisabled | kFlagNotInGame;

constexpr std::int32_t EscapeRank = 10000;
// The longest delay of the caller's retry after a move that found no path.
constexpr std::int32_t MoveRetryDelayMs = 1000;
// Announcements: the release of an NPC that waits for no escort, and the line after relayed speech.
constexpr std::int32_t ReleaseResponse = 122;
constexpr std::int32_t RelayFollowUp = 123;

std::int32_t GoalIdOf(const CallCmdMessage& order)
{
    return TruncToInt(order.point.x);
}

bool HasClassOnEitherSide(std::uint8_t classId, std::uint8_t wanted)
{
    return classId == wanted || classId == wanted + OtherSideClassOffset;
}

// A member of that team and squad whom squad orders move.
bool TakesSquadOrders(const NpcRecord* member, std::uint8_t team, std::uint8_t squad)
{
    return member && (member->flags & SquadOrderExcluded) == 0 && member->control != 0 && member->teamId == team &&
        member->squadId == squad;
}

// The node whose box holds the point, else one placed there (first with the floor check, then at
// the nearest floor height the game offers), else the room's nearest node.
NavNode* TargetNodeFor(AIContext& context, const NpcRecord& npc, const Vertex3& point, std::int32_t room,
                       TempNode& temp)
{
    if (NavNode* node = context.NodeForPosition(point, room, npc.radius, npc.halfHeight))
        return node;
    std::array<float, kNavHeightBufferFloats> heights{};
    if (NavNode* node = temp.Place(point, false, heights.data()))
        return node;
    Vertex3 onFloor = point;
    if (PickNearestHeight(heights.data(), onFloor)) {
        if (NavNode* node = temp.Place(onFloor, true, nullptr))
            return node;
    }
    return context.NearestNode(point, room);
}

// The node whose box holds the NPC, else one placed where it stands without a floor check, else
// the room's nearest node.
NavNode* StartNodeFor(AIContext& context, const NpcRecord& npc, std::int32_t room, TempNode& temp)
{
    if (NavNode* node = context.NodeForPosition(npc.position, room, npc.radius, npc.halfHeight))
        return node;
    if (NavNode* node = temp.Place(npc.position, true, nullptr))
        return node;
    return context.NearestNode(npc.position, room);
}

} // namespace

void AIController::HandleOrder(const CallCmdMessage& order)
{
    switch (static_cast<OrderCode>(order.subCode)) {
    case OrderCode::Rally:
    case OrderCode::Repair:
    case OrderCode::Recharge:
    case OrderCode::Reload:
        OrderSupport(order);
        return;
    case OrderCode::MoveToPoint:
        OrderMoveToPoint(order);
        return;
    case OrderCode::SquadAdvance:
        OrderSquadAdvance(order);
        return;
    case OrderCode::FollowOnGoal:
        OrderFollowOnGoal(order);
        return;
    case OrderCode::Replan:
        if (NpcRecord* npc = context_->registry.Find(order.npcId)) {
            SetGoalTask(*npc, false);
            Replan(*npc);
        }
        return;
    case OrderCode::MoveToCharacter:
        OrderMoveToCharacter(order);
        return;
    case OrderCode::JoinEscape:
        OrderJoinEscape(order);
        return;
    case OrderCode::Release:
        OrderRelease(order);
        return;
    case OrderCode::RelaySpeech:
        OrderRelaySpeech(order);
        return;
    default:
        // ScriptCall, StepNotice and StepCount go to the task step; any other sub-code means nothing.
        return;
    }
}

void AIController::OrderSupport(const CallCmdMessage& order)
{
    static constexpr std::array<NpcTask, 4> Tasks{NpcTask::Rally, NpcTask::Repair, NpcTask::Recharge, NpcTask::Reload};
    NpcRegistry& registry = context_->registry;
    NpcRecord* npc = registry.Find(order.npcId);
    if (!npc || HasBehaviourFlag(*npc))
        return;
    const NpcRecord* caller = registry.Find(order.callerId);
    if (!caller)
        return;
    const bool rally = order.subCode == CodeOf(OrderCode::Rally);
    if (!HasClassOnEitherSide(npc->classId, rally ? RallyClass : SupportClass))
        return;
    const std::int32_t code = CodeOf(Tasks[static_cast<std::size_t>(order.subCode - 1)]);
    TaskRecord* task = npc->taskList.Find(npc->goal, code);
    if (!task)
        return;
    // An NPC already serving someone on that task keeps serving them.
    if (npc->task == code && task->GetParam(TaskSlot::First) != 0)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->task = code;
        task->SetParam(TaskSlot::First, caller->characterId);
    }
    context_->receiver.RefreshNpcAndPostArrived(*npc);
}

void AIController::OrderMoveToPoint(const CallCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    NpcRecord* npc = registry.Find(order.npcId, true);
    NpcRecord* caller = registry.Find(order.callerId, true);
    if (!npc || npc->control == 0 || !caller || (npc->flags & kFlagWaiting) != 0)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->flags |= kFlagWaiting;
    }
    // A dead NPC keeps the waiting flag: no later move order reaches it.
    if (npc->health == 0)
        return;

    const std::int32_t room = npc->room;
    // Handed back target first, then start, on every way out.
    TempNode startTemp(context, room);
    TempNode targetTemp(context, room);
    std::vector<Vertex3> path;
    Vertex3 end;
    {
        const auto nav = context.LockNav(room);
        NavNode* target = TargetNodeFor(context, *npc, order.point, room, targetTemp);
        NavNode* start = StartNodeFor(context, *npc, room, startTemp);
        if (!target || !start)
            return;
        std::int32_t length = 0;
        path = context.pathSearches[0].Search(npc, start, target, length);
        end = target->position;
    }

    if (path.empty()) {
        // The caller asks again a little later.
        std::int32_t delay = 0;
        {
            const std::scoped_lock world(registry.WorldLock());
            delay = context.registry.DrawOnSeed(*caller, MoveRetryDelayMs);
        }
        context.receiver.RequestCallbackIn(caller->characterId, delay);
        return;
    }

    {
        const std::scoped_lock world(registry.WorldLock());
        npc->ClearPath();
        npc->SetPath(std::move(path));
        npc->replanPoint = kUnsetPoint;
        npc->farTarget = npc->destination;
        npc->destination = end;
        npc->destinationRoom = room;
        npc->moveState = CharacterInfo::Run;
    }
    Vertex3 waypoint;
    {
        const std::scoped_lock world(registry.WorldLock());
        // A path whose every point lies in the NPC's body box still ends somewhere: its last point.
        waypoint = npc->NextPathPoint().value_or(npc->path.back());
        npc->waypoint = waypoint;
        npc->legStart = npc->position;
        npc->facing = waypoint - npc->position;
        npc->moveProgress = 0;
    }
    if (npc->stance != CodeOf(NpcStance::Stand))
        context.receiver.SendStance(*npc, CodeOf(NpcStance::Stand));
    context.receiver.SendMoveCommand(*npc, waypoint);
}

void AIController::ResetOntoGoal(NpcRecord& npc, std::int32_t goal)
{
    const std::scoped_lock world(context_->registry.WorldLock());
    npc.goal = goal;
    npc.task = 0;
    npc.moveProgress = 0;
    npc.flags &= ~GoalChangeFlags;
    npc.ClearPath();
    npc.ClearRoute();
    npc.startRoom = npc.room;
}

void AIController::OrderSquadAdvance(const CallCmdMessage& order)
{
    AIContext& context = *context_;
    const NpcRecord* npc = context.registry.Find(order.npcId);
    if (!npc)
        return;
    const std::int32_t wanted = GoalIdOf(order);
    // Already advanced to that goal.
    if (wanted != 0 && wanted == npc->goal)
        return;
    const GoalRecord* goal = context.goals.Find(npc->goal);
    if (!goal || goal->linkedGoal == 0)
        return;
    const std::int32_t from = npc->goal;
    const std::int32_t to = goal->linkedGoal;
    const std::uint8_t team = npc->teamId;
    const std::uint8_t squad = npc->squadId;

    const auto squadEntries = context.registry.Walk();
    for (const auto& [id, member] : squadEntries) {
        if (TakesSquadOrders(member, team, squad) && member->goal == from && member->goal != to)
            ResetOntoGoal(*member, to);
    }
    if (!context.goals.Find(to))
        return;
    for (const auto& [id, member] : squadEntries) {
        if (TakesSquadOrders(member, team, squad) && member->goal == to && member->task == 0)
            SetGoalTask(*member, false);
    }
    for (const auto& [id, member] : squadEntries) {
        if (TakesSquadOrders(member, team, squad) && member->goal == to)
            Replan(*member);
    }
}

void AIController::OrderFollowOnGoal(const CallCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRecord* npc = context.registry.Find(order.callerId);
    if (!npc)
        return;
    const GoalRecord* goal = context.goals.Find(npc->goal);
    if (!goal || goal->linkedGoal == 0)
        return;
    const std::int32_t to = goal->linkedGoal;
    ResetOntoGoal(*npc, to);
    GoalRecord* next = context.goals.Find(to);
    if (!next)
        return;
    // A training goal starts from its goal step's choice, not from a first task.
    const bool training = next->code == CodeOf(NpcGoal::Training);
    if (training) {
        const std::scoped_lock world(context.registry.WorldLock());
        next->firstTask = 0;
    }
    SetGoalTask(*npc, false);
    if (!training)
        Replan(*npc);
    else if (goalStep)
        goalStep(*npc, nullptr);
}

void AIController::OrderMoveToCharacter(const CallCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    NpcRecord* npc = registry.Find(order.npcId);
    if (!npc)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        if (npc->priorGoal == 0)
            npc->priorGoal = npc->goal;
        npc->goal = GoalIdOf(order);
        npc->task = CodeOf(NpcTask::MoveCover);
    }
    const NpcRecord* caller = registry.Find(order.callerId);
    if (!caller) {
        SetGoalTask(*npc, false);
        Replan(*npc);
        return;
    }
    Vertex3 point = caller->position;
    if (caller->room == npc->room) {
        if (const NavNode* near = context.NearestNode(point, npc->room))
            point = near->position;
    } else {
        context.receiver.StepTowardRoom(*npc, caller->room, point, 0);
    }
    SetGoalTask(*npc, false);
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->moveState = CharacterInfo::Run;
    }
    MoveNpcTo(*npc, point, npc->stance);
    if (npc->path.empty())
        Replan(*npc);
}

void AIController::OrderJoinEscape(const CallCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    NpcRecord* npc = registry.Find(order.npcId);
    const NpcRecord* caller = registry.Find(order.callerId);
    if (!npc || !caller || (npc->flags & kFlagCaptured) != 0)
        return;
    const std::int32_t escape = CreateEscapeGoal(caller->teamId);
    if (escape == 0)
        return;
    const std::int32_t flocking = CodeOf(NpcTask::Flocking);
    {
        const std::scoped_lock world(registry.WorldLock());
        if (npc->priorGoal == 0)
            npc->priorGoal = npc->goal;
        npc->goal = escape;
        npc->task = flocking;
        npc->flags = (npc->flags | kFlagCaptured) & ~kFlagWaiting;
    }
    SetGoalTask(*npc, false);
    TaskRecord* flock = npc->taskList.Find(escape, flocking);
    if (!flock)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        flock->SetParam(TaskSlot::First, caller->characterId);
    }
    Replan(*npc);
}

void AIController::OrderRelease(const CallCmdMessage& order)
{
    AIContext& context = *context_;
    NpcRecord* npc = context.registry.Find(order.npcId);
    if (!npc)
        return;
    if (npc->task == CodeOf(NpcTask::WaitEscort)) {
        {
            const std::scoped_lock world(context.registry.WorldLock());
            npc->flags &= ~(kFlagWaiting | kFlagCaptured);
        }
        context.receiver.RefreshNpcAndPostArrived(*npc);
        return;
    }
    MessageReceiver& receiver = context.receiver;
    if (receiver.FindExtraEscort(*npc) || !receiver.AreEscortsElsewhere(*npc))
        AnnounceResponse(nullptr, npc, ReleaseResponse, 1);
}

void AIController::OrderRelaySpeech(const CallCmdMessage& order)
{
    NpcRegistry& registry = context_->registry;
    const NpcRecord* caller = registry.Find(order.callerId);
    if (!registry.Find(order.npcId) || !caller)
        return;
    Announce(caller, nullptr, caller->nickname + " says", 0);
    Speak(RelayFollowUp);
}

std::int32_t AIController::CreateEscapeGoal(std::uint8_t team)
{
    AIContext& context = *context_;
    const std::int32_t escape = CodeOf(NpcGoal::Escape);
    for (const auto& [id, goal] : context.goals.All()) {
        if (goal->code != escape || goal->team != team)
            continue;
        if (goal->id != 0)
            return goal->id;
        break;
    }
    // Other threads read the goal table and the task map only under the world lock.
    const std::scoped_lock world(context.registry.WorldLock());
    const std::int32_t id = context.goals.CreateGoal(team, static_cast<std::uint8_t>(escape), 0, EscapeRank);
    GoalRecord* made = id != 0 ? context.goals.Find(id) : nullptr;
    if (!made)
        return 0;
    made->firstTask = CodeOf(NpcTask::Flocking);
    // The escape list itself, without the parameter task the builder puts first.
    BuildTasksForGoal(context.goals, context.tasks, MissionObjective{}, id);
    context.tasks.Remove(id, CodeOf(NpcTask::Objectives));
    return id;
}

void AIController::PostAdvanceOrder(std::int32_t npcId)
{
    AIContext& context = *context_;
    const NpcRecord* npc = context.registry.Find(npcId);
    if (!npc)
        return;
    std::int32_t goalId = npc->goal;
    if (const GoalRecord* goal = context.goals.Find(goalId); goal && goal->linkedGoal != 0) {
        const GoalRecord* next = context.goals.Find(goal->linkedGoal);
        if (!next)
            return;
        goalId = next->id;
    }
    const Vertex3 goalPoint{static_cast<float>(goalId), 0.0f, 0.0f};
    PostOrder(npcId, CodeOf(OrderCode::SquadAdvance), npcId, goalPoint);
}

void AIController::NextRoomOrAdvance(NpcRecord& npc)
{
    AIContext& context = *context_;
    const GoalRecord* goal = context.goals.Find(npc.goal);
    if (!goal || goal->linkedGoal == 0)
        return;
    // The follow-on goal's order is keyed on that goal: one waits per goal and NPC.
    const auto advance = [&] { PostOrder(goal->linkedGoal, CodeOf(OrderCode::FollowOnGoal), npc.characterId); };
    TaskRecord* rooms = npc.taskList.Find(npc.goal, CodeOf(NpcTask::Objectives));
    if (!rooms || rooms->GetParam(TaskSlot::FirstListedRoom) == 0) {
        advance();
        return;
    }
    const auto room = [&](std::int32_t i) { return rooms->GetParam(i); };
    const auto aimAt = [&](std::int32_t value) {
        const std::scoped_lock world(context.registry.WorldLock());
        rooms->SetParam(TaskSlot::Room, value);
    };
    const std::int32_t former = room(TaskSlot::Room);

    switch (static_cast<NpcGoal>(goal->code)) {
    case NpcGoal::AttackRooms:
        for (std::int32_t i = TaskSlot::FirstListedRoom; i <= TaskSlot::LastListedRoom; ++i) {
            if (room(i) == 0)
                break;
            aimAt(room(i));
            // A room still held stays the target.
            if (!context.receiver.IsObjectiveAreaClear(npc))
                return;
            if (room(i) == former && room(i + 1) != 0) {
                aimAt(room(i + 1));
                return;
            }
        }
        advance();
        return;
    case NpcGoal::DefendRooms:
        for (std::int32_t i = TaskSlot::FirstListedRoom; i <= TaskSlot::LastListedRoom && room(i) != 0; ++i) {
            aimAt(room(i));
            if (!context.receiver.IsObjectiveAreaClear(npc))
                return;
        }
        // The list wraps: after the last room comes the first.
        for (std::int32_t i = TaskSlot::FirstListedRoom; i <= TaskSlot::LastListedRoom && room(i) != 0; ++i) {
            if (room(i) == former) {
                aimAt(room(i + 1) != 0 ? room(i + 1) : room(TaskSlot::FirstListedRoom));
                return;
            }
        }
        advance();
        return;
    case NpcGoal::EnterRooms:
        for (std::int32_t i = TaskSlot::FirstListedRoom; i <= TaskSlot::LastListedRoom && room(i) != 0; ++i) {
            if (room(i) == room(TaskSlot::Room) && room(i + 1) != 0) {
                aimAt(room(i + 1));
                return;
            }
        }
        advance();
        return;
    default:
        advance();
        return;
    }
}
