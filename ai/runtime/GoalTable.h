#pragma once
// The mission's goals by goal id. A goal is what NPCs pursue (defend an area, attack, escort ...);
// its tasks lie in the context's task map under its id. Used on the AI thread; other threads reach
// goals only under the registry's world lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct GoalRecord {
    // 0 at creation; nothing reads it.
    std::uint8_t firstByte = 0;
    // 99 for the dummy goal.
    std::uint8_t team = 0;
    // NPC_GOAL_* 199-218, or 5 for a mission start area.
    std::uint8_t code = 0;
    std::int32_t id = 0;
    // From the objective's priority; 0 when none.
    std::int32_t rank = 0;
    // The goal that follows this one; 0 when none.
    std::int32_t linkedGoal = 0;
    // The task an NPC starts this goal with; 0 when none.
    std::int32_t firstTask = 0;
    // Goal ids the task runner's set-up may descend to (each list's last id); the mission reader leaves it
    // empty.
    std::vector<std::int32_t> subGoals;
    // A second list that nothing fills.
    std::vector<std::int32_t> spareList;
};

class GoalTable {
public:
    using Records = std::map<std::int32_t, std::unique_ptr<GoalRecord>>;

    static constexpr std::int32_t DummyGoalId = 99;

    // Stores the record under its id. When the id is taken, the stored goal stays and the new
    // record is handed back (null when it was stored): its caller destroys it.
    std::unique_ptr<GoalRecord> Insert(std::unique_ptr<GoalRecord> record);
    // Destroys the goal of that id, if any.
    void Remove(std::int32_t id);
    // 1 for an empty table, else the highest id + 1 (ids below 1 count as 0); 0 (no id) when the
    // highest id is the largest there is.
    std::int32_t NextFreeId() const;
    // Null when no goal has the id.
    GoalRecord* Find(std::int32_t id) const;
    // Destroys every goal (the mission-end reset).
    void Clear() { records_.clear(); }
    std::size_t Size() const { return records_.size(); }
    const Records& All() const { return records_; }

    // A goal of that team, code and rank, linked to none, under the given id (the next free one for
    // 0), starting with the code's first task; stored unless the id is taken. Returns the id, 0
    // when no id is free.
    std::int32_t CreateGoal(std::uint8_t team, std::uint8_t code, std::int32_t id, std::int32_t rank);
    // A goal with rank 0 and no first task.
    void AddGoal(std::uint8_t team, std::int32_t id, std::uint8_t code, std::int32_t linkedGoal);
    // The dummy goal: id 99, team 99, code 199, first task 9999.
    void Init();

    // The task an NPC starts a goal of that code with, when the goal comes from the mission file;
    // 0 for codes without one.
    static std::int32_t FirstTaskFor(std::int32_t code);

private:
    Records records_;
};
