#pragma once
// The game-time halves of two AI orders, so the dispatch on the AI thread only looks up and
// posts: a spawn builds its troop from the roster and the object file when it runs, and sampled
// speech loads its sounds and books the speaker's time on the game thread.
#include "core/Event.h"
#include "objects/Mover.h"

#include <atomic>
#include <cstdint>
#include <string>

class GameWorld;

class AiSpawnEvent final : public Event {
public:
    struct Order {
        Mover placement;
        std::string rosterName;
        std::int32_t insertionFlags = 0;
        std::int32_t team = -1;
        std::int32_t squad = -1;
        // The AI's own id for the troop, given back with the troop's arrival.
        std::int32_t aiId = 0;
        // The new troop's target id.
        std::int32_t controlValue = 0;
    };

    AiSpawnEvent(GameWorld& world, Order order) : world_(world), order_(std::move(order)) { }

    // Posts the troop's arrival at the event's time. A type file that is missing or describes no
    // character, or a room that does not exist, spawns nothing (told with ActionDebug).
    void Execute() override;

    const Order& GetOrder() const { return order_; }

private:
    GameWorld& world_;
    Order order_;
};

class AiSpeechEvent final : public Event {
public:
    // Between two lines of sampled speech.
    static constexpr std::int32_t PauseMs = 500;

    // busyUntil is the application's speech-busy time; it outlives the queue.
    AiSpeechEvent(GameWorld& world, std::atomic<std::int32_t>& busyUntil, std::string first, std::string second)
        : world_(world), busyUntil_(busyUntil), first_(std::move(first)), second_(std::move(second))
    {
    }

    // Each sound that exists plays after the one before and after what the speaker still says.
    void Execute() override;

private:
    GameWorld& world_;
    std::atomic<std::int32_t>& busyUntil_;
    std::string first_;
    std::string second_;
};
