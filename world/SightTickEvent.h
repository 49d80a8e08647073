#pragma once
// The sight pass: at its time the registry's troops are tested against each other, and the next
// pass is posted SightIntervalMs on. A pass posted for an earlier start of play does nothing.
#include "core/Event.h"

#include <cstdint>

class ObjectRegistry;

class SightTickEvent final : public Event {
public:
    SightTickEvent(ObjectRegistry& registry, std::int32_t playGeneration)
        : registry_(registry), playGeneration_(playGeneration)
    {
    }

    void Execute() override;

private:
    ObjectRegistry& registry_;
    std::int32_t playGeneration_;
};
