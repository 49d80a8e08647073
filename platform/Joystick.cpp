/*
 * Opens device 0 once and then reads its axes and buttons from SDL's cached state, each read under
 * the joystick lock. Until Open succeeds, the readers return a resting value instead of calling
 * SDL.
 */
#include "platform/Joystick.h"

#include <SDL.h>

Joystick::~Joystick()
{
    if (device_) {
        SDL_JoystickClose(device_);
    }
}

bool Joystick::Open()
{
    if (device_) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 || SDL_NumJoysticks() < 1) {
        return false;
    }
    device_ = SDL_JoystickOpen(0);
    return device_ != nullptr;
}

std::int32_t Joystick::Axis(int index) const
{
    if (!device_) {
        return (AxisMin + AxisMax + 1) / 2;
    }
    SDL_LockJoysticks();
    const Sint16 value = SDL_JoystickGetAxis(device_, index);
    SDL_UnlockJoysticks();
    // Shifts SDL's -32768..32767 to 0..65535: a centred 0 becomes 32768, the same value a closed
    // device reports.
    return static_cast<std::int32_t>(value) - SDL_JOYSTICK_AXIS_MIN + AxisMin;
}

std::uint32_t Joystick::Buttons() const
{
    if (!device_) {
        return 0;
    }
    std::uint32_t bits = 0;
    SDL_LockJoysticks();
    const int count = SDL_JoystickNumButtons(device_);
    for (int i = 0; i < count && i < 32; ++i) {
        if (SDL_JoystickGetButton(device_, i)) {
            bits |= 1u << i;
        }
    }
    SDL_UnlockJoysticks();
    return bits;
}
