// Extends MessageReceiver.
// The questions the goal steps and task behaviours ask about an NPC's group: who is left, who is
// alert, moving, escorting or in need, which member to send next. Each is one scan of the
// registry's records in id order, read without the world lock (the AI thread is their only
// other writer besides the receiver's field-group writes); the few writes take the world lock
// around the single write and never across a call into the game.
#include "ai/behaviour/NpcGroupQueries.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"
#include "aibridge/GameObjInfo.h"

#include <mutex>

namespace {

// Any one of these bits is enough for HasBehaviourFlag and makes IsLive false, so a flag added
// here also drops its bearers from the counts and picks that go through IsLive.
constexpr std::uint32_t kBehaviourFlags = kFlagPinned | kFlagPanic | kFlagBerserk;
// A weapon's state word at or above this is not ready.
constexpr std::int32_t kWeaponStateLimit = 13;
// Health below this asks for a repair.
constexpr std::uint8_t kRepairHealth = 99;
// Farthest distances below this pick the nearest member instead.
constexpr std::int32_t kNearGroupReach = 20;
// The class that never counts as an alerted enemy.
constexpr std::uint8_t kIgnoredEnemyClass = 20;

// Queries that must also see pinned, panicking or berserk members cannot use this; they test
// IsActive and health themselves.
bool IsLive(const NpcRecord& record)
{
    return record.IsActive() && record.health != 0 && !HasBehaviourFlag(record);
}

// Both ids are compared because a squad number alone does not tell two teams apart.
bool SameSquad(const NpcRecord& record, const NpcRecord& npc)
{
    return record.teamId == npc.teamId && record.squadId == npc.squadId;
}

// The NPC's group: its team, squad, goal and task.
bool InGroup(const NpcRecord& record, const NpcRecord& npc)
{
    // The NPC matches itself here, so a query about its mates has to add IsOther. A mate that
    // switches task leaves the group with that switch.
    return SameSquad(record, npc) && record.goal == npc.goal && record.task == npc.task;
}

// The group narrowed to the NPC's fire team.
bool InFireTeam(const NpcRecord& record, const NpcRecord& npc)
{
    return InGroup(record, npc) && record.fireTeamId == npc.fireTeamId;
}

bool HasTask(const NpcRecord& record, NpcTask task)
{
    return record.task == static_cast<std::int32_t>(task);
}

// Null when the list holds no such task, so callers check before reading. The result can be
// written through although the record is const; writes go through SetParamLocked.
TaskRecord* TaskOf(const NpcRecord& record, std::int32_t goal, NpcTask task)
{
    return record.taskList.Find(goal, static_cast<std::int32_t>(task));
}

// Parameter 0 of the record's task of that code under its goal is non-zero.
bool TaskFlagSet(const NpcRecord& record, NpcTask task)
{
    // A missing task reads the same as a flag of zero.
    const TaskRecord* found = TaskOf(record, record.goal, task);
    return found && found->GetParam(TaskSlot::First) != 0;
}

// The record escorts the character: its ESCORT task names it.
bool Escorts(const NpcRecord& record, std::int32_t characterId)
{
    // Escort must be the current task; an ESCORT entry merely left in the list does not count.
    if (!HasTask(record, NpcTask::Escort))
        return false;
    const TaskRecord* escort = TaskOf(record, record.goal, NpcTask::Escort);
    return escort && escort->GetParam(TaskSlot::First) == characterId;
}

template <class Test> bool AnyRecord(const NpcRegistry& registry, Test test)
{
    for (const auto& [id, record] : registry.Walk()) {
        if (test(*record))
            return true;
    }
    return false;
}

template <class Test> std::int32_t CountRecords(const NpcRegistry& registry, Test test)
{
    std::int32_t count = 0;
    for (const auto& [id, record] : registry.Walk()) {
        if (test(*record))
            ++count;
    }
    return count;
}

// The lock is taken anew for each write, so while a loop hands a value to several members, other
// threads can see some of them changed and others not yet.
void SetParamLocked(const NpcRegistry& registry, TaskRecord& task, std::int32_t value)
{
    const std::scoped_lock hold(registry.WorldLock());
    task.SetParam(TaskSlot::First, value);
}

// The snapshot shows the character on the move. A snapshot of no troop carries no movement
// state: its velocity alone decides.
bool SnapshotMoving(const GameObjInfo& snapshot)
{
    // The kind is tested first because the cast holds only for a troop snapshot. A troop marked
    // Still is not moving even if its velocity is non-zero.
    if (snapshot.GetType() == TroopObjInfo::Kind &&
        static_cast<const TroopObjInfo&>(snapshot).character.moveCode == CharacterInfo::Still)
        return false;
    const Vertex3& velocity = snapshot.mover.velocity;
    return velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f;
}

} // namespace

bool IsWeaponReady(const NpcRecord& npc)
{
    for (const WeaponEntry& weapon : npc.weapons) {
        if (weapon.weaponId == npc.currentWeapon)
            return weapon.range != 0 && weapon.range < kWeaponStateLimit;
    }
    return false;
}

bool HasBehaviourFlag(const NpcRecord& npc)
{
    return (npc.flags & kBehaviourFlags) != 0;
}

bool AlwaysTrue(std::int32_t, std::int32_t)
{
    return true;
}

// The NPC counts itself when it is live; its squad, goal and task play no part.
std::int32_t MessageReceiver::CountActiveTeammates(const NpcRecord& npc)
{
    return CountRecords(context_->registry, [&](const NpcRecord& r) { return IsLive(r) && r.teamId == npc.teamId; });
}

// The task may differ, so this is wider than InGroup. The NPC is included: alone and live, it
// gives 1.
std::int32_t MessageReceiver::CountGoalSquadmates(const NpcRecord& npc)
{
    return CountRecords(context_->registry,
                        [&](const NpcRecord& r) { return IsLive(r) && SameSquad(r, npc) && r.goal == npc.goal; });
}

// More than a question: when no enemy is alerted, the NPC's own spotted flag is cleared, which is
// why the record is not const. A captured enemy does not count, while a pinned or panicking one
// does, since IsLive is not asked.
bool MessageReceiver::IsAnyEnemyAlerted(NpcRecord& npc)
{
    const NpcRegistry& registry = context_->registry;
    if (AnyRecord(registry, [&](const NpcRecord& r) {
            return r.IsActive() && r.teamId != npc.teamId && (r.flags & kFlagAlert) != 0 &&
                (r.flags & kFlagCaptured) == 0;
        }))
        return true;
    if ((npc.flags & kFlagSpotted) != 0) {
        const std::scoped_lock hold(registry.WorldLock());
        npc.flags &= ~kFlagSpotted;
    }
    return false;
}

// Without a match the result is NoAlertedEnemy and the distance, if wanted, is 0. The scan also
// refreshes the room and position of each enemy it considers, so it changes records even when it
// finds nothing.
std::int32_t MessageReceiver::FindNearestAlertedEnemy(std::int32_t team, const Vertex3& point, std::int32_t,
                                                      std::int32_t, std::int32_t* distance)
{
    const NpcRegistry& registry = context_->registry;
    if (distance)
        *distance = 0;
    std::int32_t best = TruncToInt(kUnsetCoordinate);
    std::int32_t found = NoAlertedEnemy;
    for (const auto& [id, record] : registry.Walk()) {
        NpcRecord& enemy = *record;
        if (!enemy.IsActive() || (enemy.flags & kFlagAlert) == 0 || enemy.teamId == team ||
            enemy.classId == kIgnoredEnemyClass || (enemy.flags & kFlagCaptured) != 0)
            continue;
        // Snapshot and position are obtained before the lock, which then covers just the two
        // assignments. Without a snapshot the last recorded position is measured instead.
        if (const ObjInfoPtr snapshot = CharacterSnapshot(enemy.characterId)) {
            const Vertex3 position = SnapshotPosition(*snapshot);
            const std::scoped_lock hold(registry.WorldLock());
            enemy.room = snapshot->mover.room;
            enemy.position = position;
        }
        // One standing on the point is not counted.
        const std::int32_t d = TruncToInt(Distance(enemy.position, point));
        // The test is on the truncated distance, so an enemy 0.7 units away gives 0 and is passed
        // over. On a tie the earlier record stays, because only a smaller distance replaces it.
        if (d != 0 && d < best) {
            best = d;
            found = enemy.characterId;
            if (distance)
                *distance = d;
        }
    }
    return found;
}

// For other classes both outputs are left untouched, so the caller must set them beforehand. The
// NPC's own RALLY flag is asked only when no squadmate already gives the need.
void MessageReceiver::CheckRallyNeed(const NpcRecord& npc, bool& need, bool& applies)
{
    if (npc.classId != 1 && npc.classId != 11)
        return;
    applies = true;
    need = SquadmateInBehaviourFlag(npc);
    if (!need && HasTask(npc, NpcTask::Rally))
        need = TaskFlagSet(npc, NpcTask::Rally);
}

// Works like CheckRallyNeed, including the untouched outputs for other classes, with a squad
// member's low health as the first reason and the NPC's own REPAIR flag as the second.
void MessageReceiver::CheckRepairNeed(const NpcRecord& npc, bool& need, bool& applies)
{
    if (npc.classId != 2 && npc.classId != 12)
        return;
    need = SquadmateNeedsRepair(npc);
    applies = true;
    if (!need && HasTask(npc, NpcTask::Repair))
        need = TaskFlagSet(npc, NpcTask::Repair);
}

bool MessageReceiver::SquadmateInBehaviourFlag(const NpcRecord& npc)
{
    // IsLive would reject exactly the records sought here, so active and health are tested one by
    // one.
    return AnyRecord(context_->registry, [&](const NpcRecord& r) {
        return IsOther(r, npc) && r.IsActive() && SameSquad(r, npc) && HasBehaviourFlag(r) && r.health != 0;
    });
}

bool MessageReceiver::SquadmateNeedsRepair(const NpcRecord& npc)
{
    // The NPC itself is part of this scan. Health 98 asks for a repair, 99 does not.
    return AnyRecord(context_->registry,
                     [&](const NpcRecord& r) { return r.IsActive() && SameSquad(r, npc) && r.health < kRepairHealth; });
}

bool MessageReceiver::HasLiveTarget(const NpcRecord& npc)
{
    const TaskRecord* targets = TaskOf(npc, npc.goal, NpcTask::Targets);
    if (!targets)
        return false;
    for (std::int32_t slot = 0; slot < TaskSlot::TargetCount; ++slot) {
        const std::int32_t target = targets->GetParam(slot);
        // A zero ends the list here: with slots 0 and 57, the 57 is never looked up.
        // IsTargetInRoom skips zeros instead.
        if (target == 0)
            return false;
        // Having a record in the registry is enough; its health and active state are not asked.
        if (context_->registry.FindByObjectNumber(target))
            return true;
    }
    return false;
}

bool MessageReceiver::IsTargetInRoom(const NpcRecord& npc)
{
    const TaskRecord* targets = TaskOf(npc, npc.goal, NpcTask::Targets);
    if (!targets)
        return false;
    for (std::int32_t slot = 0; slot < targets->usedCount; ++slot) {
        const std::int32_t target = targets->GetParam(slot);
        if (target == 0)
            continue;
        // The first target that has a record decides. If it is in another room the answer is
        // false, even when a later target shares the NPC's room.
        if (const NpcRecord* found = context_->registry.FindByObjectNumber(target))
            return found->room == npc.room;
    }
    return false;
}

bool MessageReceiver::HasSquadOverwatch(const NpcRecord& npc)
{
    // InGroup would not do, as it wants the mate on the NPC's own task, while here the mate must
    // be on OVERWATCH whatever the NPC is doing.
    return AnyRecord(context_->registry, [&](const NpcRecord& r) {
        return IsOther(r, npc) && r.IsActive() && SameSquad(r, npc) && r.goal == npc.goal &&
            HasTask(r, NpcTask::Overwatch) && (r.flags & kFlagInView) != 0;
    });
}

bool MessageReceiver::HasSquadmateOnSameTask(const NpcRecord& npc)
{
    return AnyRecord(context_->registry,
                     [&](const NpcRecord& r) { return IsOther(r, npc) && IsLive(r) && InFireTeam(r, npc); });
}

bool MessageReceiver::IsSquadmateStillMoving(const NpcRecord& npc)
{
    for (const auto& [id, record] : context_->registry.Walk()) {
        const NpcRecord& mate = *record;
        // Only mates with the overwatch-bound flag are waited for, and the cheap record tests
        // spare the others a snapshot.
        if (!IsOther(mate, npc) || !IsLive(mate) || !InFireTeam(mate, npc) || (mate.flags & kFlagOverwatchBound) == 0)
            continue;
        const ObjInfoPtr snapshot = CharacterSnapshot(mate.characterId);
        // A mate without a snapshot counts as not moving, so it cannot hold the NPC up.
        if (snapshot && SnapshotMoving(*snapshot))
            return true;
    }
    return false;
}

void MessageReceiver::ReactShootPerSquadmate(NpcRecord& npc)
{
    constexpr std::uint32_t kCovering = kFlagInView | kFlagCovering;
    for (const auto& [id, record] : context_->registry.Walk()) {
        const NpcRecord& mate = *record;
        // Live: neither pinned, panicking nor waiting to enter.
        if (!IsOther(mate, npc) || !IsLive(mate) || !InGroup(mate, npc))
            continue;
        // The flags are the NPC's own and both must be set. They are read again for each mate, so
        // a change made during ReactShoot counts from the next one on. Three live mates give up to
        // three calls.
        if ((npc.flags & kCovering) == kCovering)
            ReactShoot(&npc, nullptr);
    }
}

// The first escort in the room is kept and the second is returned: with escorts 4, 9 and 12 the
// result is 9. None or one gives null.
NpcRecord* MessageReceiver::FindExtraEscort(const NpcRecord& npc)
{
    bool seenOne = false;
    for (const auto& [id, record] : context_->registry.Walk()) {
        const NpcRecord& escort = *record;
        if (!IsLive(escort) || escort.teamId != npc.teamId || escort.room != npc.room ||
            !Escorts(escort, npc.characterId))
            continue;
        if (seenOne)
            return record;
        seenOne = true;
    }
    return nullptr;
}

// One live escort in the NPC's room settles it as false. No escorts at all is false too, so true
// means there is at least one and all are in other rooms.
bool MessageReceiver::AreEscortsElsewhere(const NpcRecord& npc)
{
    bool any = false;
    for (const auto& [id, record] : context_->registry.Walk()) {
        const NpcRecord& escort = *record;
        if (!IsLive(escort) || escort.teamId != npc.teamId || !Escorts(escort, npc.characterId))
            continue;
        if (escort.room == npc.room)
            return false;
        any = true;
    }
    return any;
}

// Reaches the NPC itself and members under a behaviour flag as well. InGroup ensures that the task
// written has the same code for each of them.
void MessageReceiver::SetGroupTaskParam(const NpcRecord& npc, std::int32_t value)
{
    const NpcRegistry& registry = context_->registry;
    for (const auto& [id, record] : registry.Walk()) {
        const NpcRecord& member = *record;
        if (!member.IsActive() || member.health == 0 || !InGroup(member, npc))
            continue;
        if (TaskRecord* task = member.taskList.Find(member.goal, member.task))
            SetParamLocked(registry, *task, value);
    }
}

// True means there is a room to go to, and only then is the room output written. The NPC's own
// hand-over comes first, then a squadmate's; calling the others here is the last resort and still
// returns false.
bool MessageReceiver::ShareCaptureRoom(const NpcRecord& npc, TaskRecord& capture, std::int32_t& room)
{
    const NpcRegistry& registry = context_->registry;
    // Health and flags are left to the two scans: passing a room on needs a live mate, while
    // taking one over also accepts a mate under a behaviour flag.
    const auto capturing = [&](const NpcRecord& r) {
        return IsOther(r, npc) && SameSquad(r, npc) && r.goal == npc.goal && HasTask(r, NpcTask::Capture);
    };
    // The NPC's own hand-over: its squadmates take the room too.
    const std::int32_t handed = capture.GetParam(TaskSlot::First);
    if (handed != 0 && handed != npc.room) {
        room = handed;
        for (const auto& [id, record] : registry.Walk()) {
            if (!IsLive(*record) || !capturing(*record))
                continue;
            if (TaskRecord* task = TaskOf(*record, npc.goal, NpcTask::Capture))
                SetParamLocked(registry, *task, handed);
        }
        return true;
    }
    // Here already: take a squadmate's hand-over; a squadmate left behind in the room the NPC
    // came from calls the group here.
    SetParamLocked(registry, capture, 0);
    // Only noted during the scan, since a mate further on may still have a hand-over, which takes
    // precedence.
    bool leftBehind = false;
    for (const auto& [id, record] : registry.Walk()) {
        const NpcRecord& mate = *record;
        if (!mate.IsActive() || mate.health == 0 || !capturing(mate))
            continue;
        // After a move from room 3 to room 5, a mate in 3 is left behind; one in room 8 is not.
        if (mate.room != npc.room && mate.room == npc.lastRoom)
            leftBehind = true;
        const TaskRecord* task = TaskOf(mate, npc.goal, NpcTask::Capture);
        const std::int32_t theirs = task ? task->GetParam(TaskSlot::First) : 0;
        // The first usable hand-over wins. It is stored in the NPC's own task, so the next call,
        // if the NPC has not arrived yet, takes the upper branch and passes it on to the live
        // squadmates.
        if (theirs != 0 && theirs != npc.room) {
            SetParamLocked(registry, capture, theirs);
            room = theirs;
            return true;
        }
    }
    // With the NPC in room 5, a mate still in 3 then reads 5 as its hand-over. The NPC's own task
    // may receive 5 too, but that equals its room, so the next call resets it to 0.
    if (leftBehind)
        SetGroupTaskParam(npc, npc.room);
    return false;
}

// Only a live member elsewhere makes this false; an NPC without group mates is in one room by
// itself.
bool MessageReceiver::IsGroupInOneRoom(const NpcRecord& npc)
{
    return !AnyRecord(context_->registry, [&](const NpcRecord& r) {
        return IsOther(r, npc) && IsLive(r) && InGroup(r, npc) && r.room != npc.room;
    });
}

// The NPC counts as a member, so a group needs at least one other before the answer can be true.
// The uncontrolled one may be the NPC itself.
bool MessageReceiver::GroupHasUncontrolledMember(const NpcRecord& npc)
{
    std::int32_t members = 0;
    bool uncontrolled = false;
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (!record->IsActive() || !InGroup(*record, npc))
            continue;
        ++members;
        uncontrolled = uncontrolled || record->control == 0;
    }
    return members > 1 && uncontrolled;
}

// The NPC itself can be the answer; 0 means that no live member has the flag.
std::int32_t MessageReceiver::FindGroupMemberWithFlag(const NpcRecord& npc)
{
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (IsLive(*record) && InGroup(*record, npc) && (record->flags & kFlagBoundingMover) != 0)
            return record->characterId;
    }
    return 0;
}

std::int32_t MessageReceiver::PickGroupMemberByDistance(const NpcRecord& npc, const Vertex3& point)
{
    // Both picks start as the NPC, so it is the answer when no member qualifies.
    std::int32_t nearest = npc.characterId;
    std::int32_t farthest = npc.characterId;
    std::int32_t nearestDistance = 32767;
    std::int32_t farthestDistance = 0;
    for (const auto& [id, record] : context_->registry.Walk()) {
        NpcRecord& member = *record;
        if (!IsLive(member) || !InGroup(member, npc))
            continue;
        // Filled by the area test and not used here; only its yes or no matters, which leaves out
        // members already in the area.
        Vertex3 areaPoint = kUnsetPoint;
        std::int32_t areaRoom = 0;
        if (IsInObjectiveArea(member, areaPoint, areaRoom))
            continue;
        const std::int32_t d = TruncToInt(Distance(member.position, point));
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = member.characterId;
        }
        if (d > farthestDistance) {
            farthestDistance = d;
            farthest = member.characterId;
        }
    }
    // Distances 5, 12 and 19 pick the member at 5, as all are below 20; distances 5 and 40 pick
    // the one at 40.
    return farthestDistance < kNearGroupReach ? nearest : farthest;
}

// The squad is not compared, so this covers more than InGroup: every active teammate on the same
// goal and task, whatever its health or flags. With no such member the answer is true.
bool MessageReceiver::IsGroupInBox(const NpcRecord& npc, const BBox& box)
{
    NpcRegistry& registry = context_->registry;
    for (const auto& [id, entry] : registry.Walk()) {
        // Held through the box test, so that a position is not read while another thread is
        // writing it, and released between records.
        const std::scoped_lock world(registry.WorldLock());
        if (!entry->IsActive() || entry->teamId != npc.teamId || entry->goal != npc.goal || entry->task != npc.task)
            continue;
        if (!box.Contains(entry->position))
            return false;
    }
    return true;
}
