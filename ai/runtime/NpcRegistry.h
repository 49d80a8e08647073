#pragma once
// Every character the AI knows, by character id, with the world lock: the one lock that guards
// NPC state between the AI thread and the game thread.
#include <cstddef>
#include <mutex>

class NpcRegistry {
public:
    // Forgets every character (the mission-end reset).
    void Clear();
    std::size_t Size() const;

    // Held for each write of a record's fields, one short section per field group.
    std::recursive_mutex& WorldLock() const { return worldLock_; }

private:
    mutable std::recursive_mutex worldLock_;
    std::size_t count_ = 0;
};
