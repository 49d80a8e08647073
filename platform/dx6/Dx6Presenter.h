#pragma once
// Shows the frames of a primary surface in its window. The live presenter writes them into the
// window's own pixels (platform/WindowFramebuffer.h), from the thread that makes the primary
// surface (the game thread), which is then the only thread that may present.
#include "platform/dx6/Dx6Types.h"

#include <cstdint>
#include <memory>

// Pixels to show: rows from the top, pitch bytes apart, in a 16- or 32-bit colour format.
struct Dx6Frame {
    const std::uint8_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pitch = 0;
    PixelFormat format;
};

class Dx6Presenter {
public:
    virtual ~Dx6Presenter() = default;
    // Shows source (a rectangle of frame) at target, in the pixels of a screen of screenWidth x
    // screenHeight that stands for the window: the display mode's size in full screen, the window's
    // client size otherwise. The screen is shown as large as the window holds with its shape kept,
    // black bars beside it, and the rest of the screen black; pixels are stretched as the nearest
    // ones. A failure code when the window cannot show it.
    virtual HResult Present(const Dx6Frame& frame, const Rect& source, const Rect& target, std::int32_t screenWidth,
                            std::int32_t screenHeight) = 0;
};

// Whether live presenters made from now on wait for the display's refresh (the frame limit); off
// at start.
void SetDx6PresenterPacing(bool paced);
bool Dx6PresenterPacing();

// The presenter for a window through its own pixels; null without a window or where its pixels
// show nowhere.
std::unique_ptr<Dx6Presenter> MakeWindowPresenter(WindowHandle window);
