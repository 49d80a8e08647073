#pragma once
// A fired trigger of the level's objectives, run on the game thread at its time: it wins, loses or
// ends the level, shows a text, opens a HUD screen, or sends its value to every object and action
// whose TargetID is its kind. It names the object concerned by its id, so it may outlive it.
#include "core/Event.h"

#include <cstdint>
#include <string>
#include <utility>

class WorldContext;

class ActionEvent final : public Event {
public:
    ActionEvent(WorldContext& world, std::int32_t kind, std::int32_t value, std::string message, std::int32_t target)
        : world_(world), kind_(kind), value_(value), message_(std::move(message)), target_(target)
    {
    }

    void Execute() override;

    std::int32_t Kind() const { return kind_; }
    std::int32_t Value() const { return value_; }
    const std::string& Message() const { return message_; }
    std::int32_t Target() const { return target_; }

private:
    WorldContext& world_;
    std::int32_t kind_;
    std::int32_t value_;
    std::string message_;
    std::int32_t target_;
};
