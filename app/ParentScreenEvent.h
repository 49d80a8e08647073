#pragma once
// Back from a HUD screen, asked for by the ParentHUD key and the pointer's right button with the
// name of the main screen they saw: the runner shows that screen again (an empty name resumes play
// from a menu or briefing), then the MenuBack sound plays.
#include "core/Event.h"

#include <string>
#include <utility>

class CommandHost;

class ParentScreenEvent final : public Event {
public:
    ParentScreenEvent(CommandHost& host, std::string name) : host_(host), name_(std::move(name)) { }

    void Execute() override;

    const std::string& Name() const { return name_; }

private:
    CommandHost& host_;
    std::string name_;
};
