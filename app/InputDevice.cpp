/*
 * Turns joystick readings into menu key presses and mover steering. Until Open succeeds in
 * joystick mode, Poll leaves the stick unread. Each later Poll refreshes one stored reading and,
 * during play, steers from the stored pair, so an axis value can be two polls old.
 */
#include "app/InputDevice.h"

#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/KeyEvent.h"
#include "app/WindowHost.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// The sum is taken unsigned so that two non-negative bounds cannot overflow it; an odd sum rounds
// down, as 0 and 65535 give 32767.
std::int32_t Middle(std::int32_t low, std::int32_t high)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(low) + static_cast<std::uint32_t>(high)) / 2);
}

} // namespace

float InputDevice::Deflection(std::int32_t centre, std::int32_t position, std::int32_t low)
{
    // Widened to 64 bits so the subtraction cannot overflow. With centre 500 and low 0, position
    // 250 gives 0.5 and position 1000 gives -1.
    const std::int64_t range = static_cast<std::int64_t>(centre) - low;
    if (range == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<std::int64_t>(centre) - position) / static_cast<float>(range);
}

bool InputDevice::Open()
{
    if (mode_ != JoystickDevice) {
        return true;
    }
    if (!joystick_.Open()) {
        return false;
    }
    xMin_ = yMin_ = Joystick::AxisMin;
    xMax_ = yMax_ = Joystick::AxisMax;
    xCentre_ = Middle(xMin_, xMax_);
    yCentre_ = Middle(yMin_, yMax_);
    opened_ = true;
    return true;
}

bool InputDevice::Poll(WindowHost& host, std::int32_t)
{
    if (mode_ == NoDevice) {
        return true;
    }
    if (mode_ == JoystickDevice && opened_) {
        PollJoystick(host);
    }
    return false;
}

void InputDevice::PollJoystick(WindowHost& host)
{
    constexpr std::uint32_t FirstButton = 1;
    switch (phase_) {
    case 0:
        x_ = joystick_.Axis(0);
        phase_ = 1;
        break;
    case 1:
        y_ = joystick_.Axis(1);
        phase_ = 2;
        break;
    default: {
        const std::uint32_t bits = joystick_.Buttons();
        const std::int32_t state = host.RunnerState();
        // Only a fresh press counts, so this test must come before buttons_ is overwritten.
        // Presses made during play are stored too, so a button still held when play ends sends no
        // Enter.
        if (state != 0 && state != GameRunner::Playing && !(buttons_ & FirstButton) && (bits & FirstButton) &&
            host.HudScreens()) {
            AppContext& app = host.Context();
            app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<KeyEvent>(host, KeyEvent::EnterCode));
        }
        buttons_ = bits;
        phase_ = 0;
        break;
    }
    }

    if (host.RunnerState() != GameRunner::Playing) {
        return;
    }
    SteeredMover* mover = host.Services().ControlledMover();
    if (!mover) {
        return;
    }
    float dx = Deflection(xCentre_, x_, xMin_);
    if (std::fabs(dx) < TurnDeadZone) {
        dx = 0.0f;
    }
    mover->SetYawRate(std::numbers::pi_v<float> * dx * TurnPerMs);
    float dy = Deflection(yCentre_, y_, yMin_);
    // Pulling back gives a negative dy, which this one-sided test also turns into zero.
    if (dy < MoveThreshold) {
        dy = 0.0f;
    }
    const double drag = host.Context().Prefs().physics.drag;
    mover->SetVelocity({0.0f, static_cast<float>(-mover->GaitSpeed() * dy * drag), 0.0f});
}
