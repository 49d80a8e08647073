// The input device on SDL's virtual joystick: one reading per poll (x, y, buttons), the stick
// steering the controlled mover while playing, and the first button reaching the HUD as Enter.
#include "tests/app/AppFakes.h"

#include "app/GameRunner.h"
#include "app/InputDevice.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The yaw rate expected at a deflection of exactly 1.
constexpr float FullTurn = std::numbers::pi_v<float> * 1.0f * InputDevice::TurnPerMs;

class InputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        host.services.mover = &mover;
        // The 0.5f in the velocity check of the stick cases is this drag.
        host.app.prefs.physics.drag = 0.5;
    }
    void TearDown() override
    {
        // The handle is closed before its device is detached. In tests that never call Attach,
        // stick stays null and attached stays -1, so both steps are skipped.
        if (stick)
            SDL_JoystickClose(stick);
        if (attached >= 0)
            SDL_JoystickDetachVirtual(attached);
    }

    void Attach()
    {
        // Two axes, two buttons and no hat; the result is a device index, negative on failure.
        attached = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
        ASSERT_GE(attached, 0);
        stick = SDL_JoystickOpen(attached);
        ASSERT_NE(stick, nullptr);
    }
    // SDL's axis values -32768..32767; the device reads them as 0..65535.
    void Set(Sint16 x, Sint16 y, bool button)
    {
        SDL_JoystickSetVirtualAxis(stick, 0, x);
        SDL_JoystickSetVirtualAxis(stick, 1, y);
        SDL_JoystickSetVirtualButton(stick, 0, button ? 1 : 0);
        // The virtual values become readable only with this update.
        SDL_JoystickUpdate();
    }
    // One whole cycle: x, y and the buttons.
    void Cycle(InputDevice& device)
    {
        // Three polls, because one poll reads just one of x, y and the buttons; fewer would leave
        // part of the new stick position unread.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(device.Poll(host, 0));
    }
    // Runs the events the polls posted.
    void RunPosted()
    {
        while (std::unique_ptr<Event> event = host.app.realTime.PopDue(std::numeric_limits<std::int32_t>::max()))
            event->Execute();
    }

    FakeHost host;
    // A fresh mover holds -1 in yawRate and velocity.y, which lets the tests below tell "not
    // touched" from "set to 0".
    FakeMover mover;
    FakeHud hud{host.log, host.app};
    int attached = -1;
    SDL_Joystick* stick = nullptr;
};

struct StickCase {
    const char* what;
    Sint16 x;
    Sint16 y;
    float yawRate;
    float forward; // the velocity's -y over gait speed x drag
};

class Sticks : public InputDeviceTest, public ::testing::WithParamInterface<StickCase> { };

TEST_P(Sticks, SteerTheMoverWhilePlaying)
{
    Attach();
    InputDevice device(InputDevice::JoystickDevice);
    ASSERT_TRUE(device.Open());
    host.runnerState = GameRunner::Playing;
    Set(GetParam().x, GetParam().y, false);
    Cycle(device);
    EXPECT_FLOAT_EQ(mover.yawRate, GetParam().yawRate);
    EXPECT_FLOAT_EQ(mover.velocity.x, 0.0f);
    // Forward is negative y. HalfForward gives about half the gait speed, halved again by the
    // drag.
    EXPECT_FLOAT_EQ(mover.velocity.y, -GetParam().forward * mover.gaitSpeed * 0.5f);
    EXPECT_FLOAT_EQ(mover.velocity.z, 0.0f);
}

// With the centre at 32767, x -32768 reads as 0 and deflects 32767/32767 = 1. At the other end
// 32767 reads as 65535 and gives -32768/32767, a hair over a full turn. -16384 reads as 16384 and
// gives 16383/32767. Rest reads as 32768, one step off centre, which the dead zone hides. Forward
// -3000 gives 2999/32767, about 0.09.
INSTANTIATE_TEST_SUITE_P(Joystick, Sticks,
                         ::testing::Values(StickCase{"AtRestNothing", 0, 0, 0.0f, 0.0f},
                                           // 1000 of 32767 is 3 % of the half range: inside the dead zone.
                                           StickCase{"DeadZone", -1000, 0, 0.0f, 0.0f},
                                           StickCase{"FullTurnLeft", -32768, 0, FullTurn, 0.0f},
                                           StickCase{"FullTurnRight", 32767, 0, -FullTurn * 32768.0f / 32767.0f, 0.0f},
                                           StickCase{"HalfTurn", -16384, 0, FullTurn * 16383.0f / 32767.0f, 0.0f},
                                           StickCase{"Forward", 0, -32768, 0.0f, 1.0f},
                                           StickCase{"HalfForward", 0, -16384, 0.0f, 16383.0f / 32767.0f},
                                           // Below a tenth moves nothing, and pulling back moves nothing either.
                                           StickCase{"BarelyForward", 0, -3000, 0.0f, 0.0f},
                                           StickCase{"Back", 0, 32767, 0.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(InputDeviceTest, OnlyPlayingSteers)
{
    Attach();
    InputDevice device(InputDevice::JoystickDevice);
    ASSERT_TRUE(device.Open());
    // The stick is hard over on both axes, so any steering would show in the mover.
    Set(-32768, -32768, false);
    host.runnerState = GameRunner::MenuScreen;
    Cycle(device);
    EXPECT_EQ(mover.yawRate, -1.0f);
    host.runnerState = GameRunner::Playing;
    host.services.mover = nullptr; // no player troop
    Cycle(device);
    EXPECT_EQ(mover.yawRate, -1.0f);
}

TEST_F(InputDeviceTest, WithoutADeviceNothingDrifts)
{
    // The built-in ranges would read as two thirds of full speed ahead.
    InputDevice device(InputDevice::JoystickDevice);
    EXPECT_FALSE(device.Open());
    host.runnerState = GameRunner::Playing;
    Cycle(device);
    EXPECT_EQ(mover.yawRate, -1.0f);
    EXPECT_EQ(mover.velocity.y, -1.0f);
}

TEST_F(InputDeviceTest, ModesAnswerTheirPolls)
{
    InputDevice none(InputDevice::NoDevice);
    EXPECT_TRUE(none.Open());
    // NoDevice answers a poll with true, the unlisted mode 5 with false; both open without a
    // joystick attached.
    EXPECT_TRUE(none.Poll(host, 0));
    InputDevice other(5);
    EXPECT_TRUE(other.Open());
    EXPECT_FALSE(other.Poll(host, 0));
}

TEST_F(InputDeviceTest, EmptyRangesAreNoDeflection)
{
    // The deflection is (centre - position) / (centre - low), so 32767, 65535, 0 gives
    // -32768/32767. Where centre equals low the range is empty and the answer is 0 instead of a
    // division by zero. In the last case even the subtraction is out of reach: 0 minus the
    // smallest 32-bit integer does not fit in 32 bits.
    const struct {
        std::int32_t centre, position, low;
        float deflection;
    } cases[] = {
        {32767, 0, 0, 1.0f},   {32767, 32767, 0, 0.0f}, {32767, 65535, 0, -32768.0f / 32767.0f},
        {400, 100, 400, 0.0f}, {400, 400, 400, 0.0f},   {0, std::numeric_limits<std::int32_t>::min(), 0, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(InputDevice::Deflection(c.centre, c.position, c.low), c.deflection)
            << c.centre << " " << c.position << " " << c.low;
}

TEST_F(InputDeviceTest, TheFirstButtonsPressReachesTheHudAsEnterOutsidePlay)
{
    Attach();
    InputDevice device(InputDevice::JoystickDevice);
    ASSERT_TRUE(device.Open());
    host.hud = &hud;
    host.runnerState = GameRunner::MenuScreen;
    Set(0, 0, true);
    Cycle(device);
    Cycle(device); // still held: no second press
    RunPosted();
    EXPECT_THAT(host.log.Take(), ElementsAre("hud key 28"));

    // A cycle with the button up has to come between, or the next press would count as still held.
    Set(0, 0, false);
    Cycle(device);
    Set(0, 0, true);
    Cycle(device);
    RunPosted();
    EXPECT_THAT(host.log.Take(), ElementsAre("hud key 28"));

    // Playing, without a runner, or without a HUD: nothing.
    const std::int32_t states[] = {GameRunner::Playing, 0, GameRunner::StartScreens};
    for (std::int32_t state : states) {
        host.runnerState = state;
        host.hud = state == GameRunner::StartScreens ? nullptr : &hud;
        // Release first, so that each state gets a fresh press.
        Set(0, 0, false);
        Cycle(device);
        Set(0, 0, true);
        Cycle(device);
    }
    RunPosted();
    EXPECT_THAT(host.log.Take(), IsEmpty());
    // The host is declared before the HUD and so outlives it; the pointer is cleared before the
    // HUD goes.
    host.hud = nullptr;
}

} // namespace
