#pragma once
// The system's first joystick. It is opened and closed on the main thread, whose event pump keeps
// SDL's cached state of it current; any other thread reads that state under SDL's joystick lock.
#include <cstdint>

struct _SDL_Joystick;

class Joystick {
public:
    // The range every axis reports, whatever the device.
    static constexpr std::int32_t AxisMin = 0;
    static constexpr std::int32_t AxisMax = 65535;

    Joystick() = default;
    ~Joystick();
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    // Opens the first device, starting SDL's joystick layer if need be; false when there is none.
    // Main thread.
    bool Open();
    bool IsOpen() const { return device_ != nullptr; }

    // The axis's last position, AxisMin..AxisMax (the middle when the device lacks the axis or
    // is not open).
    std::int32_t Axis(int index) const;
    // Bit i set while button i is down.
    std::uint32_t Buttons() const;

private:
    _SDL_Joystick* device_ = nullptr;
};
