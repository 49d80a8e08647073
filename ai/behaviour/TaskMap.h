#pragma once
// Task records keyed by (goal id << 16) + task code.
#include <cstddef>

class TaskMap {
public:
    // Frees every record (the mission-end reset).
    void Clear() { count_ = 0; }
    std::size_t Size() const { return count_; }

private:
    std::size_t count_ = 0;
};
