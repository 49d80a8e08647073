#pragma once
// A change of the window's client size, carried to the game thread: the renderer takes the new
// size, then the HUD lays its screens out again.
#include "core/Event.h"

#include <cstdint>

class GameWindow;

class WindowResizeEvent final : public Event {
public:
    WindowResizeEvent(GameWindow& window, std::int32_t width, std::int32_t height)
        : window_(window), width_(width), height_(height)
    {
    }

    void Execute() override;

private:
    GameWindow& window_;
    std::int32_t width_;
    std::int32_t height_;
};
