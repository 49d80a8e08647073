#pragma once
// The mission's goals by goal id.
#include <cstddef>

class GoalTable {
public:
    // Frees every goal (the mission-end reset).
    void Clear() { count_ = 0; }
    std::size_t Size() const { return count_; }

private:
    std::size_t count_ = 0;
};
