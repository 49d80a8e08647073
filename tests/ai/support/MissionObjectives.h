#pragma once
// Mission objectives as the mission readers leave them, appended to a context's list by hand.
#include "ai/AIContext.h"

#include <cstdint>
#include <memory>
#include <utility>

// A record of that kind (4 goal, 7 route, 8 task), code and goal id, of team 50 unless given;
// returns it, owned by the context's list.
inline MissionObjective& AppendObjective(AIContext& context, std::uint8_t objectiveId, std::uint8_t kind,
                                         std::int32_t code, std::int32_t goalId, std::int32_t linkedTo = 0,
                                         std::uint8_t team = 50)
{
    auto objective = std::make_unique<MissionObjective>();
    objective->objectiveId = objectiveId;
    objective->team = team;
    objective->kind = kind;
    objective->code = code;
    objective->goalId = goalId;
    objective->linkedTo = linkedTo;
    MissionObjective& added = *objective;
    context.objectives.Append(std::move(objective));
    return added;
}
