#pragma once
// The tasks of goals: a goal is carried out as a set of task records, each a task code with a
// priority, a mode and a small array of integer parameters. The context keeps one map with the
// task set of every goal; each NPC record keeps one more with its own copies of its goal's tasks.
// Used on the AI thread; other threads reach them only under the registry's world lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class TaskRecord {
public:
    // Priority and mode 0, every parameter 0, usedCount = min(count, capacity). A capacity below 0
    // counts as 0.
    TaskRecord(std::int32_t code, std::int32_t goalId, std::int32_t count, std::int32_t capacity);

    // Stores the value when 0 <= index < capacity; returns the index either way.
    std::int32_t SetParam(std::int32_t index, std::int32_t value);
    // The parameter at index when 0 <= index < capacity; 0 otherwise.
    std::int32_t GetParam(std::int32_t index) const;
    std::int32_t Capacity() const { return static_cast<std::int32_t>(params_.size()); }

    // NPC_TASK_* 1-39, or 9999 for the dummy task.
    std::int32_t code;
    std::int32_t goalId;
    // Builders use 0-9 (0 for a goal's parameter task, 9 for the dummy task).
    std::int32_t priority = 0;
    // Builders use 0-5; breaks ties of priority.
    std::int32_t mode = 0;
    // How many parameters are in use, mostly a multiple of 3 (parameters are read as triples:
    // x, y, z or target, room, area). A length only: reads and writes check the capacity.
    std::int32_t usedCount;

private:
    std::vector<std::int32_t> params_;
};

// Task records ordered by (goal id, task code): a goal's tasks lie together, by code.
class TaskMap {
public:
    using Key = std::pair<std::int32_t, std::int32_t>;
    using Records = std::map<Key, std::unique_ptr<TaskRecord>>;

    static constexpr std::int32_t DummyGoalId = 99;
    static constexpr std::int32_t DummyTask = 9999;

    // Stores the record under (its goal id, its code). When that key is taken, the stored record
    // stays and the new one is handed back (null when it was stored): its caller destroys it.
    std::unique_ptr<TaskRecord> Insert(std::unique_ptr<TaskRecord> record);
    // Null when the goal has no such task.
    TaskRecord* Find(std::int32_t goalId, std::int32_t code) const;
    // Destroys the stored record of that key, unless its goal id is 0.
    void Remove(std::int32_t goalId, std::int32_t code);
    // Destroys every record.
    void Clear() { records_.clear(); }
    std::size_t Size() const { return records_.size(); }
    const Records& All() const { return records_; }

    // The dummy task of the dummy goal: task 9999 of goal 99, no parameters, priority 9, mode 1.
    void Init();

private:
    Records records_;
};
