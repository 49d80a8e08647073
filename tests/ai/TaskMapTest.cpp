/*
 * Checks the task store: records with a bounded set of parameters, and a map that owns them and
 * looks them up by goal id and task code. A record's constructor takes the code before the goal
 * id, while Find and Remove take the goal id first. Insert takes ownership and returns null once
 * the record is stored, or hands back the record it turned down. Pointers from Find are borrowed
 * from the map.
 */
#include "ai/runtime/TaskMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

TEST(TaskRecord, UsedCountIsTheCountCappedAtTheCapacity)
{
    const struct {
        std::int32_t count;
        std::int32_t capacity;
        std::int32_t used;
        std::int32_t kept;
    } cases[] = {
        {3, 20, 3, 20},
        {20, 19, 19, 19},
        {0, 0, 0, 0},
        {5, -4, 0, 0},
    };
    for (const auto& c : cases) {
        // A negative capacity counts as 0 before the cap is applied: count 5 with capacity -4
        // gives min(5, 0) = 0 used.
        const TaskRecord record(19, 7, c.count, c.capacity);
        EXPECT_EQ(record.usedCount, c.used) << c.count << "/" << c.capacity;
        EXPECT_EQ(record.Capacity(), c.kept) << c.count << "/" << c.capacity;
        EXPECT_EQ(record.priority, 0);
        EXPECT_EQ(record.mode, 0);
    }
}

TEST(TaskRecord, ParametersOutsideTheCapacityAreRefused)
{
    TaskRecord record(21, 7, 0, 4);
    const struct {
        std::int32_t index;
        bool stored;
    } cases[] = {{0, true}, {3, true}, {4, false}, {-1, false}, {-2147483647 - 1, false}};
    for (const auto& c : cases) {
        // The index comes back even when the write is refused, so only reading the value tells
        // whether it was stored.
        EXPECT_EQ(record.SetParam(c.index, 55), c.index);
        EXPECT_EQ(record.GetParam(c.index), c.stored ? 55 : 0) << c.index;
    }
    // A copy has parameters of its own.
    TaskRecord copy = record;
    copy.SetParam(0, 9);
    EXPECT_EQ(record.GetParam(0), 55);
    EXPECT_EQ(copy.GetParam(3), 55);
    // Copying must also work for a record that has no parameters to copy.
    const TaskRecord none(3, 7, 0, 0);
    EXPECT_EQ(TaskRecord(none).GetParam(0), 0);
}

TEST(TaskMap, InsertKeepsTheFirstRecordOfAKey)
{
    TaskMap map;
    EXPECT_EQ(map.Insert(nullptr), nullptr);
    auto first = std::make_unique<TaskRecord>(3, 7, 0, 0);
    first->priority = 8;
    // Taken before the move, which leaves first null; it later shows that the map still holds this
    // very object.
    TaskRecord* stored = first.get();
    EXPECT_EQ(map.Insert(std::move(first)), nullptr);
    auto second = std::make_unique<TaskRecord>(3, 7, 0, 0);
    second->priority = 6;
    std::unique_ptr<TaskRecord> loser = map.Insert(std::move(second));
    ASSERT_NE(loser, nullptr);
    EXPECT_EQ(loser->priority, 6);
    EXPECT_EQ(map.Find(7, 3), stored);
    EXPECT_EQ(map.Find(7, 4), nullptr);
    EXPECT_EQ(map.Size(), 1u);
}

TEST(TaskMap, RemoveDestroysOnlyRecordsOfAGoal)
{
    TaskMap map;
    map.Insert(std::make_unique<TaskRecord>(3, 7, 0, 0));
    map.Insert(std::make_unique<TaskRecord>(3, 0, 0, 0));
    // Each of these two calls matches only half of the key, so neither may remove anything.
    map.Remove(7, 4);
    map.Remove(8, 3);
    EXPECT_EQ(map.Size(), 2u);
    map.Remove(7, 3);
    EXPECT_EQ(map.Find(7, 3), nullptr);
    // A record of goal 0 stays.
    map.Remove(0, 3);
    EXPECT_NE(map.Find(0, 3), nullptr);
    // Clear has no exception for goal 0.
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
}

TEST(TaskMap, InitHoldsTheDummyTask)
{
    TaskMap map;
    map.Init();
    const TaskRecord* dummy = map.Find(99, 9999);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->priority, 9);
    EXPECT_EQ(dummy->mode, 1);
    EXPECT_EQ(dummy->Capacity(), 0);
    EXPECT_EQ(dummy->usedCount, 0);
}

TEST(TaskMap, OrdersByGoalIdThenTaskCodeAcrossEveryId)
{
    // Goal ids around 32767 and 65536 would collide or wrap in a key of (id << 16) + code.
    const std::vector<std::pair<std::int32_t, std::int32_t>> ordered = {
        {-5, 9999},  {0, 1},     {1, 9999},  {32766, 9999}, {32767, 1},
        {32767, 39}, {32768, 1}, {65535, 2}, {65536, 1},    {65537, 1},
    };
    TaskMap map;
    // Inserted from last to first, so the ascending walk below must come from the key order. With
    // a packed 32-bit key, 65536 << 16 wraps to 0, and {65536, 1} would meet {0, 1}.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
        EXPECT_EQ(map.Insert(std::make_unique<TaskRecord>(it->second, it->first, 0, 0)), nullptr);
    std::vector<std::pair<std::int32_t, std::int32_t>> walked;
    for (const auto& [key, record] : map.All())
        walked.emplace_back(record->goalId, record->code);
    EXPECT_EQ(walked, ordered);
    // Goal 1's task 65536 would have been goal 2's task 0.
    map.Insert(std::make_unique<TaskRecord>(0, 2, 0, 0));
    EXPECT_EQ(map.Find(2, 0)->goalId, 2);
    // Packed, both would give 131072: 65536 + 65536 and 2 * 65536 + 0.
    EXPECT_EQ(map.Find(1, 65536), nullptr);
}

} // namespace
