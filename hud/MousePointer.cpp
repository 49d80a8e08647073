/*
 * Turns mouse input into HUD and player actions according to the current mode. Moves and clicks
 * are not acted on at once: they are posted to the real-time queue, and the events' Execute later
 * reaches the manager or turns the player. Outside Menu mode, buttons go straight to the window as
 * keys. mode_ is atomic and may be read without the lock, while position_ is touched only under
 * positionLock_, which mode changes hold as well.
 */
#include "hud/MousePointer.h"

#include "core/AppContext.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "hud/HudElement.h"
#include "hud/HudHost.h"
#include "hud/HudManager.h"
#include "hud/PointerWindow.h"
#include "render/Renderer.h"

#include <array>
#include <cmath>
#include <memory>

MousePointer::MousePointer(PointerWindow& window, HudHost& host)
    : window_(window), host_(host), mode_(host.App().Prefs().mouse.mouseLook ? MouseLook : Menu)
{
    const std::lock_guard hold(positionLock_);
    CentreLocked();
    if (mode_.load() == MouseLook)
        window_.HoldPointer(true);
}

// The caller holds positionLock_. The position is set along with the warp, so when the window
// later reports a move to (0.5, 0.5), OnMove sees no change and posts nothing.
void MousePointer::CentreLocked()
{
    position_ = {0.5f, 0.5f};
    window_.WarpPointer(position_.x, position_.y);
}

Vertex2 MousePointer::Position() const
{
    const std::lock_guard hold(positionLock_);
    return position_;
}

void MousePointer::Post(std::unique_ptr<Event> event)
{
    AppContext& app = host_.App();
    app.RealTimeQueue().Post(app.SystemTime(), std::move(event));
}

void MousePointer::OnMove(float x, float y)
{
    const std::int32_t mode = mode_.load();
    if (mode == MouseLook)
        return;
    {
        // The lock covers only the compare and the store; it is released before the event is
        // posted.
        const std::lock_guard hold(positionLock_);
        if (x == position_.x && y == position_.y)
            return;
        position_ = {x, y};
    }
    Post(std::make_unique<PointerMoveEvent>(*this, mode, Vertex2{x, y}));
}

void MousePointer::OnMotion(float dx, float dy)
{
    // The counterpart of OnMove: relative motion counts only in look mode, absolute positions only
    // outside it.
    if (mode_.load() != MouseLook || (dx == 0.0f && dy == 0.0f))
        return;
    // The event carries its mode, so Execute still knows this is a motion and not a position if
    // the mode has changed by then.
    Post(std::make_unique<PointerMoveEvent>(*this, MouseLook, Vertex2{dx, dy}));
}

void MousePointer::OnButton(std::int32_t code, bool pressed)
{
    // As keys, buttons need both press and release. In Menu mode only the press counts.
    if (mode_.load() != Menu) {
        if (pressed)
            window_.PointerKeyDown(code);
        else
            window_.PointerKeyUp(code);
        return;
    }
    if (!pressed)
        return;
    if (code == LeftButton)
        Post(std::make_unique<PointerClickEvent>(*this, Position()));
    else if (code == RightButton)
        window_.PostParentScreen();
}

void MousePointer::SetMode(std::int32_t mode)
{
    const std::lock_guard hold(positionLock_);
    ChangeModeLocked(mode);
}

std::int32_t MousePointer::NextMode()
{
    // Held across the read and the change, so two callers cannot both step from the same mode.
    // After MouseLook the cycle starts again at ButtonsAsKeys.
    const std::lock_guard hold(positionLock_);
    const std::int32_t mode = mode_.load() >= MouseLook ? ButtonsAsKeys : mode_.load() + 1;
    ChangeModeLocked(mode);
    return mode;
}

// The caller holds positionLock_. The exchange yields the old mode, so the window's pointer is let
// go and centred only when look mode is left; a change between the other modes leaves it where it
// is.
void MousePointer::ChangeModeLocked(std::int32_t mode)
{
    const std::int32_t was = mode_.exchange(mode);
    if (mode == MouseLook) {
        // Held from the centre, whatever the window's pointer did before.
        position_ = {0.5f, 0.5f};
        window_.HoldPointer(true);
    } else if (was == MouseLook) {
        window_.HoldPointer(false);
        CentreLocked();
    }
}

void MousePointer::LoadCursorHud(const std::string& name)
{
    if (name.empty())
        return;
    if (HudManager* hud = ManagerOf(&host_))
        cursor_ = hud->LoadHud(name);
}

void MousePointer::Draw(Renderer& renderer)
{
    if (mode_.load() != Menu)
        return;
    // A copy taken under the lock, so drawing itself runs without it.
    const Vertex2 at = Position();
    if (cursor_) {
        cursor_->Draw(renderer, at);
        return;
    }
    const Vertex2 size = renderer.GetWindowSize();
    // Converts pixels to fractions of the window, which keeps the arms equally long on screen: 4
    // pixels would be 0.005 of a width of 800.
    const float dx = CrossPixels / size.x;
    const float dy = CrossPixels / size.y;
    const std::array<Vertex2, 4> lines{Vertex2{at.x + dx, at.y}, Vertex2{at.x - dx, at.y}, Vertex2{at.x, at.y + dy},
                                       Vertex2{at.x, at.y - dy}};
    renderer.Draw2DLines(lines, Color4{0.0f, 1.0f, 0.0f, 1.0f}, Vertex2{0.0f, 0.0f});
}

void PointerMoveEvent::Execute()
{
    HudHost& host = pointer_.Host();
    if (mode_ != MousePointer::MouseLook) {
        if (HudManager* hud = ManagerOf(&host))
            hud->OnPointerMove(value_);
        return;
    }
    const MousePreferences& mouse = host.App().Prefs().mouse;
    // The sign of speed carries the inversion and affects only the vertical axis, as the
    // horizontal one takes fabs again. With a speed of 2 inverted, a motion of (3, 5) turns by
    // (-6, 10).
    const float speed =
        static_cast<float>(mouse.mouseInvert ? -std::fabs(mouse.mouseSpeed) : std::fabs(mouse.mouseSpeed));
    // A motion of 0 along an axis turns nothing that way.
    host.TurnPlayer(value_.x != 0.0f ? -value_.x * std::fabs(speed) : 0.0f,
                    value_.y != 0.0f ? -value_.y * speed : 0.0f);
}

void PointerClickEvent::Execute()
{
    // Uses the position stored at the press, wherever the pointer has moved since.
    if (HudManager* hud = ManagerOf(&pointer_.Host()))
        hud->OnClick(position_);
}
