#pragma once
// One record of the mission file: an objective, a goal, a patrol route or a task of an objective.
// A new record is all zero.
#include <array>
#include <cstdint>

struct MissionObjective {
    // Its first byte: lists find records by it.
    std::uint8_t objectiveId = 0;
    std::uint8_t team = 0;
    // 4 goal, 7 patrol route, 8 task of an objective; 1 and 2 for records made in play.
    std::uint8_t kind = 0;
    // A goal code for kinds 2, 4 and 7, a task code for kind 8.
    std::int32_t code = 0;
    std::array<std::int32_t, 15> parameters{};
    std::int32_t linkedTo = 0;
    std::int32_t rank = 0;
    std::int32_t room = 0;
    std::int32_t goalId = 0;
};
