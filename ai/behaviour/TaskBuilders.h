#pragma once
// The task set of each goal code, written into a task map under the goal's id. Goals that come
// from a mission objective first get one parameter task (OBJECTIVES or TARGETS) filled from the
// objective; then each code adds its fixed list of tasks, and most end with the support tasks.
// Every list is a data table in TaskBuilders.cpp. A key already present keeps its first record,
// so building a goal twice changes nothing and a list naming a task twice keeps the first.
//
// An objective's 32-bit words, as the builders count them: 1 the code, 2-16 the parameters
// P1-P15, 17 LINKEDTO, 18 the rank, 19 the room, 20 the goal id.
#include "ai/runtime/MissionObjective.h"

#include <cstdint>

class GoalTable;
class TaskMap;

// Word 1-20 of the objective; 0 for any other.
std::int32_t ObjectiveWord(const MissionObjective& objective, std::int32_t word);

// The tasks of the goal by its code (codes 201-212, 214-216); nothing for a goal not in the table
// or of any other code.
void BuildTasksForGoal(const GoalTable& goals, TaskMap& tasks, const MissionObjective& objective, std::int32_t goalId);
// FORMATIONS (200): no parameter task.
void BuildFormationTasks(TaskMap& tasks, std::int32_t goalId);
// BETRAYAL (218): CHANGETEAM with P1 and P2.
void BuildBetrayalTasks(TaskMap& tasks, std::int32_t goalId, const MissionObjective& objective);
// A mission start area (objective code 5): one OBJECTIVES task.
void BuildStartAreaTask(TaskMap& tasks, std::int32_t goalId, const MissionObjective& objective);
// RALLY, REPAIR, SUPPORT, RELOAD and RECHARGE, six zeroed parameters each.
void AddSupportTasks(TaskMap& tasks, std::int32_t goalId);
// A task objective (kind 8): its task under its goal id, with words 1-20 as parameters; a CAPTURE
// or ESCORT task also gives its goal a TARGETS task when it has none.
void AddObjectiveTask(TaskMap& tasks, const MissionObjective& objective);
