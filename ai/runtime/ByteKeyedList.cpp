/*
 * Owns the objectives in append order; a later duplicate id is kept, but Find returns the earlier
 * record.
 */
#include "ai/runtime/ByteKeyedList.h"

#include <utility>

void ByteKeyedList::Append(std::unique_ptr<MissionObjective> record)
{
    // Dropping null here lets Find dereference every record.
    if (record)
        records_.push_back(std::move(record));
}

MissionObjective* ByteKeyedList::Find(std::uint8_t objectiveId) const
{
    for (const auto& record : records_) {
        if (record->objectiveId == objectiveId)
            return record.get();
    }
    return nullptr;
}
