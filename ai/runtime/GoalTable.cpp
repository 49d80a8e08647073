/*
 * Keeps the goals in a map ordered by id, which owns them. CreateGoal and AddGoal both build a
 * record and pass it to Insert, where the first goal with an id wins. Of the two, only CreateGoal
 * can pick an id itself and looks up the first task by code.
 */
#include "ai/runtime/GoalTable.h"

#include "ai/runtime/AiCodes.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

struct FirstTaskRow {
    NpcGoal goal;
    NpcTask task;
};

// A code without a row, such as the dummy goal's, gives 0 from FirstTaskFor, so Init sets that
// task itself.
constexpr FirstTaskRow FirstTasks[] = {
    {NpcGoal::Formations, NpcTask::Formation},   {NpcGoal::Defend, NpcTask::Patrol},
    {NpcGoal::DefendRooms, NpcTask::Patrol},     {NpcGoal::Attack, NpcTask::Bounding},
    {NpcGoal::Destroy, NpcTask::Bounding},       {NpcGoal::EnterArea, NpcTask::Bounding},
    {NpcGoal::AttackRooms, NpcTask::Bounding},   {NpcGoal::EnterRooms, NpcTask::Bounding},
    {NpcGoal::SeekDestroy, NpcTask::Pursue},     {NpcGoal::GetItem, NpcTask::Pursue},
    {NpcGoal::Infiltrate, NpcTask::MoveStealth}, {NpcGoal::Escort, NpcTask::Escort},
    {NpcGoal::Delay, NpcTask::HitRun},           {NpcGoal::Capture, NpcTask::Capture},
    {NpcGoal::Escape, NpcTask::WaitEscort},      {NpcGoal::SelfPreserve, NpcTask::Avoid},
    {NpcGoal::Betrayal, NpcTask::ChangeTeam},
};

} // namespace

std::int32_t GoalTable::FirstTaskFor(std::int32_t code)
{
    for (const FirstTaskRow& row : FirstTasks) {
        if (CodeOf(row.goal) == code)
            return CodeOf(row.task);
    }
    return 0;
}

std::unique_ptr<GoalRecord> GoalTable::Insert(std::unique_ptr<GoalRecord> record)
{
    if (!record)
        return nullptr;
    const std::int32_t id = record->id;
    // Checked before emplace, which may take the record over even when it doesn't insert; the
    // caller must get it back intact.
    if (records_.contains(id))
        return record;
    records_.emplace(id, std::move(record));
    return nullptr;
}

void GoalTable::Remove(std::int32_t id)
{
    records_.erase(id);
}

std::int32_t GoalTable::NextFreeId() const
{
    if (records_.empty())
        return 1;
    // The map's last key is the highest. If it is -5, it counts as 0 and the result is 1.
    const std::int32_t highest = std::max(records_.rbegin()->first, 0);
    if (highest == std::numeric_limits<std::int32_t>::max())
        return 0;
    return highest + 1;
}

GoalRecord* GoalTable::Find(std::int32_t id) const
{
    const auto found = records_.find(id);
    return found == records_.end() ? nullptr : found->second.get();
}

std::int32_t GoalTable::CreateGoal(std::uint8_t team, std::uint8_t code, std::int32_t id, std::int32_t rank)
{
    auto record = std::make_unique<GoalRecord>();
    record->team = team;
    record->code = code;
    record->rank = rank;
    record->id = id != 0 ? id : NextFreeId();
    record->firstTask = FirstTaskFor(code);
    // Only NextFreeId running out leaves 0 here; storing the record would put a goal under the
    // value that means no id.
    if (record->id == 0)
        return 0;
    const std::int32_t made = record->id;
    // With a taken id the new record comes back and is destroyed here, while the id is still
    // returned.
    Insert(std::move(record));
    return made;
}

void GoalTable::AddGoal(std::uint8_t team, std::int32_t id, std::uint8_t code, std::int32_t linkedGoal)
{
    auto record = std::make_unique<GoalRecord>();
    record->team = team;
    record->id = id;
    record->code = code;
    record->linkedGoal = linkedGoal;
    Insert(std::move(record));
}

// While the dummy is stored, NextFreeId gives at least 100, or 0 when the ids run out.
void GoalTable::Init()
{
    auto dummy = std::make_unique<GoalRecord>();
    dummy->id = DummyGoalId;
    dummy->team = 99;
    dummy->code = static_cast<std::uint8_t>(CodeOf(NpcGoal::Dummy));
    dummy->firstTask = CodeOf(NpcTask::Dummy);
    Insert(std::move(dummy));
}
