#pragma once
// What the mouse pointer asks of the window it belongs to, on the main thread. The game window
// implements it; pointer tests give a fake.
#include <cstdint>

class PointerWindow {
public:
    virtual ~PointerWindow() = default;

    // (x, y) in 0..1 of the client area, y from the bottom: the system pointer goes to the pixel
    // it falls on, and (x, y) becomes that pixel's position.
    virtual void WarpPointer(float& x, float& y) = 0;
    // Mouse look: true holds the system pointer in the window, hidden, and reports each move as a
    // motion (OnMotion) however far the mouse goes; false lets it go again.
    virtual void HoldPointer(bool hold) = 0;
    // A button as a key (94 left, 95 right, 96 middle) to the current command table.
    virtual void PointerKeyDown(std::int32_t code) = 0;
    virtual void PointerKeyUp(std::int32_t code) = 0;
    // Back from the HUD's main screen, as its ParentHUD key does.
    virtual void PostParentScreen() = 0;

protected:
    PointerWindow() = default;
    PointerWindow(const PointerWindow&) = default;
    PointerWindow& operator=(const PointerWindow&) = default;
};
