#pragma once
// The world tick: at its time every object of the registry takes one step, and the next tick is
// posted one step on. A tick posted for an earlier start of play does nothing.
#include "core/Event.h"

#include <cstdint>

class ObjectRegistry;

class WorldTickEvent final : public Event {
public:
    WorldTickEvent(ObjectRegistry& registry, std::int32_t stepMs, std::int32_t playGeneration)
        : registry_(registry), stepMs_(stepMs), playGeneration_(playGeneration)
    {
    }

    void Execute() override;

    std::int32_t StepMs() const { return stepMs_; }

private:
    ObjectRegistry& registry_;
    std::int32_t stepMs_;
    std::int32_t playGeneration_;
};
