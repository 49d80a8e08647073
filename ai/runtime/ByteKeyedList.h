#pragma once
// The mission's objective records in the order the loader appends them, found by objective id.
// Filled and read on the AI thread only, so it has no lock. It owns its records.
#include "ai/runtime/MissionObjective.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ByteKeyedList {
public:
    void Append(std::unique_ptr<MissionObjective> record);
    // Frees every record.
    void Clear() { records_.clear(); }
    // The first record with that objective id; null when none has it.
    MissionObjective* Find(std::uint8_t objectiveId) const;
    std::size_t Size() const { return records_.size(); }
    // In the order appended.
    const std::vector<std::unique_ptr<MissionObjective>>& All() const { return records_; }

private:
    std::vector<std::unique_ptr<MissionObjective>> records_;
};
