#include "ai/runtime/NpcRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The AI thread re-keys records (as a placement report does) and writes their fields under the
// world lock, while another thread scans a Walk copy and reads each record under the same lock.
// Records are never freed while the scan runs: only the AI thread frees, and it does not here.
TEST(NpcRegistryThreads, ReKeyingAndWritingLeaveAScanUnharmed)
{
    NpcRegistry registry;
    constexpr std::int32_t Npcs = 8;
    for (std::int32_t i = 0; i < Npcs; ++i) {
        auto record = std::make_unique<NpcRecord>();
        record->characterId = -1000 - i;
        record->room = 1;
        registry.Insert(std::move(record));
    }

    std::atomic<bool> done{false};
    std::atomic<std::int64_t> sink{0};
    std::thread scanner([&] {
        std::int64_t seen = 0;
        while (!done.load()) {
            for (const auto& [id, record] : registry.Walk()) {
                const std::scoped_lock hold(registry.WorldLock());
                seen += record->goal + static_cast<std::int64_t>(record->position.x) + record->characterId - id;
            }
            registry.IsPointOccupied({1.0f, 2.0f, 3.0f}, 1, 0);
            registry.FirstActive();
        }
        sink.store(seen);
    });

    for (std::int32_t round = 0; round < 300; ++round) {
        for (std::int32_t i = 0; i < Npcs; ++i) {
            const std::int32_t oldId = round % 2 == 0 ? -1000 - i : 1000 + i;
            const std::int32_t newId = round % 2 == 0 ? 1000 + i : -1000 - i;
            std::unique_ptr<NpcRecord> record = registry.Erase(oldId);
            ASSERT_NE(record, nullptr);
            {
                const std::scoped_lock hold(registry.WorldLock());
                record->characterId = newId;
            }
            ASSERT_EQ(registry.Insert(std::move(record)), nullptr);
            const std::scoped_lock hold(registry.WorldLock());
            NpcRecord* stored = registry.Find(newId);
            stored->goal = round;
            stored->position = {static_cast<float>(round), 0.0f, 0.0f};
        }
    }
    done.store(true);
    scanner.join();
    EXPECT_EQ(registry.Size(), static_cast<std::size_t>(Npcs));
}

} // namespace
