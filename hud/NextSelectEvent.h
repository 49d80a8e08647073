#pragma once
// The events that move the focus of the open main screen, wrapping round: posted on the real-time
// queue by the NextSelect and PrevSelect commands and by the bNextSelect and bPrevSelect actions.
// They hold no manager: they find it through their owner when they run, and do nothing without one.
#include "core/Event.h"

class NextSelectEvent : public Event {
public:
    void Execute() override;
};

class PrevSelectEvent : public Event {
public:
    void Execute() override;
};
