/*
 * Gives task records range-checked parameters and stores them in an ordered map that owns them.
 * The key is taken from a record's goal id and code as it is inserted, so changing those fields
 * later does not move it.
 */
#include "ai/runtime/TaskMap.h"

#include <algorithm>

TaskRecord::TaskRecord(std::int32_t code, std::int32_t goalId, std::int32_t count, std::int32_t capacity)
    : code(code), goalId(goalId), params_(static_cast<std::size_t>(std::max(capacity, 0)), 0)
{
    usedCount = std::min(count, Capacity());
}

std::int32_t TaskRecord::SetParam(std::int32_t index, std::int32_t value)
{
    if (index >= 0 && index < Capacity())
        params_[static_cast<std::size_t>(index)] = value;
    return index;
}

std::int32_t TaskRecord::GetParam(std::int32_t index) const
{
    if (index >= 0 && index < Capacity())
        return params_[static_cast<std::size_t>(index)];
    return 0;
}

std::unique_ptr<TaskRecord> TaskMap::Insert(std::unique_ptr<TaskRecord> record)
{
    if (!record)
        return nullptr;
    const Key key{record->goalId, record->code};
    // Tested first because emplace may consume the record even when the key is taken, and the
    // caller is to get it back.
    if (records_.contains(key))
        return record;
    records_.emplace(key, std::move(record));
    return nullptr;
}

TaskRecord* TaskMap::Find(std::int32_t goalId, std::int32_t code) const
{
    const auto found = records_.find(Key{goalId, code});
    return found == records_.end() ? nullptr : found->second.get();
}

void TaskMap::Remove(std::int32_t goalId, std::int32_t code)
{
    const auto found = records_.find(Key{goalId, code});
    if (found != records_.end() && found->second->goalId != 0 && found->second->code == code)
        records_.erase(found);
}

void TaskMap::Init()
{
    auto dummy = std::make_unique<TaskRecord>(DummyTask, DummyGoalId, 0, 0);
    dummy->priority = 9;
    dummy->mode = 1;
    // On a second Init the stored dummy stays, and this new one is handed back and destroyed here.
    Insert(std::move(dummy));
}
