#pragma once
// The input device the Input preference names: none, or the first joystick. The main loop polls
// it while not playing and the world tick while playing. Each poll reads one thing of the
// joystick in turn (x, then y, then the buttons); a press of the first button reaches the HUD as
// Enter outside play, and while playing the stick steers the controlled mover: x turns it, y
// pushed forward moves it ahead (pulling back does nothing).
#include "platform/Joystick.h"

#include <cstdint>

class WindowHost;

class InputDevice {
public:
    static constexpr std::int32_t NoDevice = 0;
    static constexpr std::int32_t JoystickDevice = 1;
    // |dx| below this turns nothing; dy below this moves nothing.
    static constexpr float TurnDeadZone = 0.04f;
    static constexpr float MoveThreshold = 0.1f;
    // Full deflection turns pi / 1500 radians per millisecond.
    static constexpr float TurnPerMs = 0.00066666666f;

    explicit InputDevice(std::int32_t mode) : mode_(mode) { }

    // Main thread. A joystick takes its device's ranges and their middles; false when there is no
    // device, which then is never polled. Other modes: true.
    bool Open();
    // Game thread. No device: true; a joystick: false, after one step of its cycle; other modes:
    // false.
    bool Poll(WindowHost& host, std::int32_t time);

    // Deflection from the centre towards the low end of a range, 1 at that end; an empty range
    // is no deflection.
    static float Deflection(std::int32_t centre, std::int32_t position, std::int32_t low);

    std::int32_t Mode() const { return mode_; }
    bool IsOpen() const { return opened_; }

private:
    void PollJoystick(WindowHost& host);

    std::int32_t mode_;
    std::int32_t x_ = 400;
    std::int32_t y_ = 400;
    std::int32_t xMin_ = 999;
    std::int32_t xMax_ = 100;
    std::int32_t yMin_ = 999;
    std::int32_t yMax_ = 100;
    std::int32_t xCentre_ = 400;
    std::int32_t yCentre_ = 400;
    std::uint32_t buttons_ = 0;
    // 0 reads x, 1 reads y, 2 reads the buttons.
    int phase_ = 0;
    bool opened_ = false;
    Joystick joystick_;
};
