/*
 * Shows the first two keys bound to a command and runs the small state machine that rebinds them.
 * keys_ is a copy filled by Update, and its length decides which slot a capture waits for. OnKey
 * both starts and ends a capture; starting one switches the pointer mode and key table, and
 * EndCapture must switch them back. The texts go into two bitmaps that Draw builds when missing
 * and Refresh drops.
 */
#include "hud/KeyChoice.h"

#include "core/AppContext.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "hud/HudKeys.h"
#include "hud/HudManager.h"
#include "hud/TextGeometry.h"
#include "render/Renderer.h"
#include "render/TextBitmap.h"

namespace {

constexpr std::int32_t PointerButtonsAsKeys = 1;
constexpr std::int32_t PointerMenu = 2;

} // namespace

KeyChoice::KeyChoice(Hud& hud, const std::string& section) : host_(hud.Host())
{
    const IniFile& file = hud.File();
    colour_ = hud.ReadColour(section);
    position_ = hud.ReadPoint(section, 1);
    // Sizes are divided by the HUD's scale: with a ScaleX of 640, a Width of 80 becomes 0.125.
    width_ = file.GetFloat(section, "Width", 80.0f) / hud.ScaleX();
    height_ = file.GetFloat(section, "Height", 10.0f) / hud.ScaleY();
    font_ = file.GetString(section, "Font", "Arial");
    pressText_ = file.GetString(section, "PressText", "<press>");
    command_ = file.GetString(section, "KeyFunc");
    fontSize_ = file.GetFloat(section, "FontSize", 10.0f) / hud.ScaleY();
}

KeyChoice::~KeyChoice() = default;

std::unique_ptr<HudElement> KeyChoice::Create(Hud& hud, const std::string& section, const HudBindings&, HudCache&)
{
    return std::make_unique<KeyChoice>(hud, section);
}

void KeyChoice::Build(Renderer& renderer)
{
    first_.reset();
    second_.reset();
    const TextPixels pixels = TextPixelsFor(renderer.GetPixelBox(), width_, height_, fontSize_);
    first_ = host_.CreateTextBitmap(pixels.width, pixels.height);
    second_ = host_.CreateTextBitmap(pixels.width, pixels.height);
    // The remembered texts go with the old bitmaps. ShowText skips a text equal to the remembered
    // one, so a new bitmap would otherwise stay undrawn.
    firstText_.clear();
    secondText_.clear();
}

std::string KeyChoice::KeyText(std::size_t index) const
{
    // A slot without a key gives an empty text. The cast reads the byte as an unsigned code: where
    // char is signed, 200 is held as -56.
    return index < keys_.size() ? host_.KeyName(static_cast<std::uint8_t>(keys_[index])) : std::string();
}

// An empty text becomes one blank, so it can never equal the empty shown left by Build. The first
// call after a build therefore draws even for a slot with no key.
void KeyChoice::ShowText(TextBitmap& bitmap, std::string& shown, std::string text, std::int32_t fontHeight)
{
    // push_back rather than assigning " ": GCC 12's -Wrestrict misreads the inlined assignment at -O3.
    if (text.empty())
        text.push_back(' ');
    if (text == shown)
        return;
    shown = std::move(text);
    bitmap.CreateFont(font_, fontHeight);
    bitmap.DrawText(shown, false, true, 0);
}

void KeyChoice::Draw(Renderer& renderer, Vertex2 origin)
{
    if (!first_ || !second_)
        Build(renderer);
    const BBox2 box = renderer.GetPixelBox();
    const std::int32_t fontHeight = TextPixelsFor(box, width_, height_, fontSize_).fontHeight;
    ShowText(*first_, firstText_, state_ == WaitingFirst ? pressText_ : KeyText(0), fontHeight);
    ShowText(*second_, secondText_, state_ == WaitingSecond ? pressText_ : KeyText(1), fontHeight);
    const Vertex2 at = PixelPoint(box, origin + position_);
    const Vertex2 next = PixelPoint(box, origin + position_ + Vertex2(width_, 0.0f));
    first_->Draw(renderer, at.x, at.y, colour_);
    second_->Draw(renderer, next.x, next.y, colour_);
}

void KeyChoice::Refresh()
{
    // The next Draw builds both again, at the size the pixel box has by then.
    first_.reset();
    second_.reset();
}

void KeyChoice::OnClick(HudHost* host, Vertex2)
{
    OnKey(host, HudKeys::Enter);
}

void KeyChoice::OnKey(HudHost* host, std::uint8_t key)
{
    if (!host)
        return;
    HudManager* hud = ManagerOf(host);
    // Tested before the check for Enter, so that Enter itself can be bound while a capture waits.
    if (state_ != Idle) {
        if (key != HudKeys::Escape && key != 0) {
            if (hud)
                hud->PlayAdjustSound();
            host->BindKey(key, command_);
        }
        EndCapture(*host);
        return;
    }
    if (key != HudKeys::Enter)
        return;
    if (hud)
        hud->PlayAdjustSound();
    if (keys_.empty()) {
        state_ = WaitingFirst;
    } else if (keys_.size() == 1) {
        state_ = WaitingSecond;
    } else {
        host->UnbindCommand(command_);
        // Unbinding leaves the table's changed mark alone: without this the removal is lost when
        // the capture ends in Esc.
        host->MarkKeysChanged();
        state_ = WaitingFirst;
    }
    host->SetPointerMode(PointerButtonsAsKeys);
    host->UseKeyTable(HudKeyTable::Capture);
    // keys_ changes only in Update, so without this call the keys just unbound would still be
    // shown, the second one right beside the waiting text.
    Update(host);
}

void KeyChoice::Deactivate(HudHost* host)
{
    // Left capturing, the capture table would keep Esc and the arrows from the HUD for good.
    if (host && state_ != Idle)
        EndCapture(*host);
}

void KeyChoice::EndCapture(HudHost& host)
{
    // Cleared before the manager's Update, so that a Deactivate arriving during that call finds
    // Idle and does not end the capture twice.
    state_ = Idle;
    host.SetPointerMode(PointerMenu);
    host.UseKeyTable(HudKeyTable::Hud);
    if (HudManager* hud = ManagerOf(&host))
        hud->Update();
}

void KeyChoice::Update(HudHost* host)
{
    if (host)
        keys_ = host->CommandKeys(command_);
}
