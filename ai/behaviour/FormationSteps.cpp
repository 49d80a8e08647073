// Extends AIController.
// The steps with which a squad keeps a formation: who leads, where each member's slot lies round
// the leader, sending members to their slots, and whether all of them stand in place.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"

#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t FormationTaskCode = CodeOf(NpcTask::Formation);
// Slot offsets are in units of this many whole body half-widths of the member.
constexpr std::int32_t SlotSpacing = 5;
constexpr std::int32_t FormationStandStance = CodeOf(NpcStance::Stand);
constexpr std::int32_t FormationRunGait = 4;

bool IsPresentSquadRecord(const NpcRecord* record)
{
    return record && record->IsActive();
}

// The record belongs to the squad group of the leader (same team, squad, goal and task).
bool InSquadGroup(const NpcRecord& record, const NpcRecord& leader)
{
    return record.teamId == leader.teamId && record.squadId == leader.squadId && record.goal == leader.goal &&
        record.task == leader.task;
}

// The other present members of the leader's squad group, in id order.
std::vector<NpcRecord*> FormationMembers(const NpcRegistry& registry, const NpcRecord& leader)
{
    std::vector<NpcRecord*> members;
    for (const auto& [id, record] : registry.Walk()) {
        if (IsPresentSquadRecord(record) && record != &leader && InSquadGroup(*record, leader))
            members.push_back(record);
    }
    return members;
}

// The leader's formation task in its own task map, when it runs one.
TaskRecord* LeaderFormationTask(const NpcRecord& leader)
{
    TaskRecord* task = leader.taskList.Find(leader.goal, leader.task);
    if (!task || task->usedCount == 0 || task->code != FormationTaskCode)
        return nullptr;
    return task;
}

// The first slot parameter that holds the member or is free; 0 when none.
std::int32_t FormationSlotOf(const TaskRecord& task, std::int32_t memberId)
{
    for (std::int32_t slot = TaskSlot::FirstMember; slot <= TaskSlot::LastMember; ++slot) {
        const std::int32_t holder = task.GetParam(slot);
        if (holder == memberId || holder == 0)
            return slot;
    }
    return 0;
}

// The slot's point round the anchor, turned to the leader's heading; none when the formation
// has no such slot. Only the ground offset is spaced by the member's size.
std::optional<Vertex3> FormationSlotPointAt(const AIContext& context, const TaskRecord& task, std::int32_t slot,
                                            const Vertex3& anchor, const Vertex3& heading, const NpcRecord& member)
{
    const FormationSlot* place = context.formations.Find(task.GetParam(TaskSlot::First), slot);
    if (!place)
        return std::nullopt;
    const Vertex3 turned =
        RotateOffsetToFacing(heading, Vertex3{static_cast<float>(place->dx), static_cast<float>(place->dy), 0.0f});
    const auto spacing = static_cast<float>(std::int64_t{SlotSpacing} * TruncToInt(member.radius));
    return Vertex3{anchor.x + spacing * turned.x, anchor.y + spacing * turned.y, anchor.z + turned.z};
}

// Under the world lock: a leader that has never moved (no heading, or none set yet) looks along its
// body's size.
void GiveDefaultHeading(NpcRecord& leader)
{
    if (leader.facing == Vertex3{0.0f, 0.0f, 0.0f} || leader.facing == kUnsetPoint)
        leader.facing = Vertex3{leader.radius, leader.halfHeight, 0.0f};
}

} // namespace

std::int32_t AIController::FindSquadLeader(NpcRecord& npc)
{
    NpcRegistry& registry = context_->registry;
    const auto records = registry.Walk();
    for (const auto& [id, record] : records) {
        if (!IsPresentSquadRecord(record))
            continue;
        if (record->control != 0) {
            if (InSquadGroup(*record, npc) && (record->flags & kFlagFormationLead) != 0)
                return record->characterId;
            continue;
        }
        // The player's record leads its squad whatever its goal and task.
        if (record->teamId != npc.teamId || record->squadId != npc.squadId)
            continue;
        const std::scoped_lock world(registry.WorldLock());
        record->flags |= kFlagFormationLead;
        GiveDefaultHeading(*record);
        return record->characterId;
    }

    std::int32_t chosen = npc.characterId;
    std::uint8_t best = npc.leadership;
    for (const auto& [id, record] : records) {
        if (IsPresentSquadRecord(record) && InSquadGroup(*record, npc) && record->leadership > best) {
            best = record->leadership;
            chosen = record->characterId;
        }
    }
    NpcRecord* leader = registry.Find(chosen, true);
    if (!leader)
        return 0;
    const std::scoped_lock world(registry.WorldLock());
    leader->flags |= kFlagFormationLead | kFlagFormationHold;
    GiveDefaultHeading(*leader);
    return leader->characterId;
}

bool AIController::FormationSlotPoint(NpcRecord& member, std::int32_t leaderId, Vertex3& out)
{
    AIContext& context = *context_;
    const NpcRecord* leader = context.registry.Find(leaderId, true);
    TaskRecord* task = leader ? LeaderFormationTask(*leader) : nullptr;
    if (!task)
        return false;
    const std::int32_t slot = FormationSlotOf(*task, member.characterId);
    if (slot == 0)
        return false;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        task->SetParam(slot, member.characterId);
    }
    // A leader holding for its squad is the anchor itself; one under way leads to its waypoint.
    Vertex3 anchor;
    Vertex3 facing;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        anchor = (leader->flags & kFlagFormationHold) != 0 ? leader->position : leader->waypoint;
        facing = leader->facing;
    }
    const auto point = FormationSlotPointAt(context, *task, slot, anchor, facing, member);
    if (!point)
        return false;
    bool there = false;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        there = IsNpcAtPoint(member, *point);
    }
    if (there)
        return true;
    out = *point;
    return false;
}

void AIController::OrderFormationMembers(NpcRecord& leader)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const TaskRecord* task = LeaderFormationTask(leader);
    if (!task)
        return;
    for (NpcRecord* member : FormationMembers(registry, leader)) {
        const std::int32_t slot = FormationSlotOf(*task, member->characterId);
        if (slot == 0)
            return;
        const auto point = FormationSlotPointAt(context, *task, slot, leader.position, leader.facing, *member);
        if (!point)
            continue;
        {
            const std::scoped_lock world(registry.WorldLock());
            member->moveState = FormationRunGait;
            member->moveProgress = 0;
        }
        if (IsNpcAtPoint(*member, *point)) {
            context.receiver.RefreshNpcAndPostArrived(*member);
            continue;
        }
        if (member->stance != FormationStandStance)
            context.receiver.SendStance(*member, FormationStandStance);
        {
            const std::scoped_lock world(registry.WorldLock());
            member->legStart = member->position;
            member->waypoint = *point;
        }
        context.receiver.SendMoveCommand(*member, *point);
    }
}

void AIController::MoveToFormationSlot(NpcRecord& leader)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    for (NpcRecord* member : FormationMembers(registry, leader)) {
        Vertex3 point = kUnsetPoint;
        // Without a slot the point stays unknown: nowhere to send the member.
        if (FormationSlotPoint(*member, leader.characterId, point) || point == kUnsetPoint || member->waypoint == point)
            continue;
        {
            const std::scoped_lock world(registry.WorldLock());
            member->flags &= ~kFlagFormationHold;
            member->SetPath({point});
            member->waypoint = point;
            member->legStart = member->position;
            member->facing = point - member->position;
            member->moveState = FormationRunGait;
            member->moveProgress = 0;
        }
        if (member->stance != FormationStandStance)
            context.receiver.SendStance(*member, FormationStandStance);
        context.receiver.SendMoveCommand(*member, point);
    }
}

bool AIController::AreMembersInFormation(NpcRecord& leader)
{
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    for (NpcRecord* member : FormationMembers(registry, leader)) {
        if (const ObjInfoPtr info = context.receiver.CharacterSnapshot(member->characterId)) {
            const Vertex3 position = MessageReceiver::SnapshotPosition(*info);
            const std::scoped_lock world(registry.WorldLock());
            member->position = position;
        }
        Vertex3 point = kUnsetPoint;
        if (!FormationSlotPoint(*member, leader.characterId, point) || (member->flags & kFlagFormationHold) == 0)
            return false;
    }
    return true;
}

void AIController::ForEachSquadMember(NpcRecord& npc)
{
    for (const auto& [id, record] : context_->registry.Walk()) {
        if (IsPresentSquadRecord(record) && record->teamId == npc.teamId && record->squadId == npc.squadId)
            NextRoomOrAdvance(*record);
    }
}
