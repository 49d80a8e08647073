/*
 * Runs a clickable HUD box whose corners, action and number come from a section of a HUD file.
 * OnClick tests the point with Contains, then hands the bound action the host, the point, the
 * button and its number. Flash sets the flag that Draw reads and posts a FlashEndEvent, which
 * later calls EndFlash to clear it. The counter flashes_ ties an event to the flash that posted
 * it.
 */
#include "hud/Button.h"

#include "core/AppContext.h"
#include "core/Event.h"
#include "core/EventQueue.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "hud/HudManager.h"
#include "render/Renderer.h"

#include <algorithm>
#include <array>

namespace {

class FlashEndEvent final : public Event {
public:
    FlashEndEvent(Button& button, std::uint32_t flash) : button_(button), flash_(flash) { }
    void Execute() override { button_.EndFlash(flash_); }

private:
    Button& button_;
    std::uint32_t flash_;
};

} // namespace

Button::Button(Hud& hud, const std::string& section, const HudBindings& bindings)
    : host_(hud.Host()), corner1_(hud.ReadPoint(section, 1)), corner2_(hud.ReadPoint(section, 2)),
      action_(hud.FindBinding(section, "ButtonFunc", bindings.Actions())), id_(hud.File().GetInt(section, "ID", 0)),
      number_(hud.File().GetInt(section, "Number", 0)), string_(hud.File().GetString(section, "String"))
{
}

std::unique_ptr<HudElement> Button::Create(Hud& hud, const std::string& section, const HudBindings& bindings, HudCache&)
{
    return std::make_unique<Button>(hud, section, bindings);
}

void Button::Draw(Renderer& renderer, Vertex2 origin)
{
    if (!flashing_)
        return;
    // A line strip does not close itself, so corner 1 is given again as the fifth point.
    const std::array<Vertex2, 5> outline{corner1_, Vertex2(corner2_.x, corner1_.y), corner2_,
                                         Vertex2(corner1_.x, corner2_.y), corner1_};
    renderer.Draw2DLineStrip(outline, Color4(0.0f, 1.0f, 0.0f, 1.0f), origin);
}

void Button::OnClick(HudHost* host, Vertex2 point)
{
    if (!host || !action_ || !Contains(point))
        return;
    // Without a manager the click is silent, but the action still runs.
    if (HudManager* hud = ManagerOf(host))
        hud->PlayButtonSound();
    action_(*host, point, *this, number_);
}

void Button::Flash()
{
    flashing_ = true;
    AppContext& app = host_.App();
    app.RealTimeQueue().Post(app.SystemTime() + FlashMs, std::make_unique<FlashEndEvent>(*this, ++flashes_));
}

void Button::EndFlash(std::uint32_t flash)
{
    // Flashes at 0 and 100 ms post events 1 and 2, due at 250 and 350. Event 1 finds flashes_ at 2
    // and changes nothing; event 2 ends the outline.
    if (flash == flashes_)
        flashing_ = false;
}

bool Button::Contains(Vertex2 point) const
{
    return point.x >= std::min(corner1_.x, corner2_.x) && point.x <= std::max(corner1_.x, corner2_.x) &&
        point.y >= std::min(corner1_.y, corner2_.y) && point.y <= std::max(corner1_.y, corner2_.y);
}

Vertex2 Button::Centre() const
{
    return {(corner1_.x + corner2_.x) * 0.5f, (corner1_.y + corner2_.y) * 0.5f};
}
