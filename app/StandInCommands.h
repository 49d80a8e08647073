#pragma once
// The key tables of play and of the menus until the game's key bindings exist: in play, F12 (key
// code 88) asks for a screenshot; the menus' table binds nothing. Main thread, like every table.
#include "app/GameServices.h"

#include <cstdint>

class AppContext;
class ScreenshotCounter;

class StandInCommands final : public CommandTable {
public:
    static constexpr std::int32_t ScreenShotKey = 88;

    enum Kind { Play, Menus };

    StandInCommands(Kind kind, AppContext& app, ScreenshotCounter& screenshots)
        : kind_(kind), app_(app), screenshots_(screenshots)
    {
    }

    void KeyDown(std::int32_t value, GameWindow& window) override;
    void KeyUp(std::int32_t, GameWindow&) override { }
    void ReleaseAll(GameWindow&) override { }

    Kind GetKind() const { return kind_; }

private:
    Kind kind_;
    AppContext& app_;
    ScreenshotCounter& screenshots_;
};
