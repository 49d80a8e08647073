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
}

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
    Vertex2 value;
    {
        const std::lock_guard hold(positionLock_);
        if (x == position_.x && y == position_.y)
            return;
        if (mode == MouseLook) {
            value = {x - position_.x, y - position_.y};
            CentreLocked();
        } else {
            value = {x, y};
            position_ = value;
        }
    }
    Post(std::make_unique<PointerMoveEvent>(*this, mode, value));
}

void MousePointer::OnButton(std::int32_t code, bool pressed)
{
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
    mode_.store(mode);
    if (mode == MouseLook) {
        const std::lock_guard hold(positionLock_);
        CentreLocked();
    }
}

void MousePointer::NextMode()
{
    std::int32_t mode = mode_.load();
    while (!mode_.compare_exchange_weak(mode, mode >= MouseLook ? ButtonsAsKeys : mode + 1)) { }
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
    const Vertex2 at = Position();
    if (cursor_) {
        cursor_->Draw(renderer, at);
        return;
    }
    const Vertex2 size = renderer.GetWindowSize();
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
    const float speed =
        static_cast<float>(mouse.mouseInvert ? -std::fabs(mouse.mouseSpeed) : std::fabs(mouse.mouseSpeed));
    // A motion of 0 along an axis turns nothing that way.
    host.TurnPlayer(value_.x != 0.0f ? -value_.x * std::fabs(speed) : 0.0f,
                    value_.y != 0.0f ? -value_.y * speed : 0.0f);
}

void PointerClickEvent::Execute()
{
    if (HudManager* hud = ManagerOf(&pointer_.Host()))
        hud->OnClick(position_);
}
