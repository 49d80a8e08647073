// The pointer's mode from two threads: the NextMouseMode key on the window's thread against the
// runner's mode changes on the game thread, with moves and the mouse-look recentring between them.
#include "tests/support/FakeHudHost.h"

#include "hud/MousePointer.h"
#include "hud/PointerWindow.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

class SilentWindow : public PointerWindow {
public:
    void WarpPointer(float& x, float& y) override
    {
        x = 0.5f;
        y = 0.5f;
    }
    void HoldPointer(bool) override { }
    void PointerKeyDown(std::int32_t) override { }
    void PointerKeyUp(std::int32_t) override { }
    void PostParentScreen() override { }
};

TEST(MousePointerThreads, NextModeAgainstSetMode)
{
    FakeHudHost host;
    SilentWindow window;
    MousePointer pointer(window, host);
    std::thread main([&] {
        for (int i = 0; i < 2000; ++i) {
            pointer.NextMode();
            pointer.OnMove(static_cast<float>(i % 7) / 7.0f, 0.25f);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        pointer.SetMode(i % 2 == 0 ? MousePointer::MouseLook : MousePointer::Menu);
        const Vertex2 at = pointer.Position();
        EXPECT_GE(at.x, 0.0f);
        while (std::unique_ptr<Event> event = host.app.realTime.PopDue(std::numeric_limits<std::int32_t>::max()))
            event->Execute();
    }
    main.join();
    const std::int32_t mode = pointer.GetMode();
    EXPECT_GE(mode, MousePointer::ButtonsAsKeys);
    EXPECT_LE(mode, MousePointer::MouseLook);
}

} // namespace
