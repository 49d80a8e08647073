/*
 * Draws a block of text through a bitmap that is built on first need and kept until something
 * outdates it. The text comes from the section, from a file that replaces it, or from a string
 * function asked on each draw. Show redraws an existing bitmap at once, while SetShown and
 * scrolling only set redraw_ for the next Draw. Refresh drops the bitmap, so the next Prepare
 * rebuilds it for the renderer's pixel box of that moment.
 */
#include "hud/Text.h"

#include "core/AppContext.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "hud/TextGeometry.h"
#include "render/Renderer.h"
#include "render/TextBitmap.h"

#include <array>
#include <optional>

namespace {

// Whether the text at i is '%' and the letters LVKILLS in any case.
bool IsKillsMark(const std::string& text, std::size_t i)
{
    static constexpr std::string_view Letters = "LVKILLS";
    // The mark is 8 characters long: in a text of 10 it can start at index 2 but not at 3. The
    // caller keeps i below the size, so the subtraction cannot wrap.
    if (text[i] != '%' || text.size() - i < 1 + Letters.size())
        return false;
    for (std::size_t k = 0; k < Letters.size(); ++k) {
        const char c = text[i + 1 + k];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != Letters[k])
            return false;
    }
    return true;
}

} // namespace

// Gives nothing for a KivError or a file over the limit, and the constructor then keeps the
// section's own text. An empty file is a valid result and does replace that text.
std::optional<std::string> Text::ReadFile(const std::string& path)
{
    try {
        InputFileStream stream(path);
        // One byte more than the limit, so that a longer file shows itself without being read to
        // its end.
        std::string text(Text::MaxTextFileBytes + 1, '\0');
        std::size_t length = 0;
        // A read may bring less than was asked for, so reading goes on until the buffer is full or
        // a read brings nothing.
        while (length < text.size()) {
            const std::size_t got = stream.Read(text.data() + length, text.size() - length);
            if (got == 0)
                break;
            length += got;
        }
        if (length > Text::MaxTextFileBytes)
            return std::nullopt;
        text.resize(length);
        return text;
    } catch (const KivError&) {
        return std::nullopt;
    }
}

Text::Text(Hud& hud, const std::string& section, const HudBindings& bindings)
    : host_(hud.Host()), colour_(ElementColour::Read(hud, section, bindings)),
      stringFunc_(hud.FindBinding(section, "TextFunc", bindings.Strings()))
{
    const IniFile& file = hud.File();
    position_ = hud.ReadPoint(section, 1);
    // Sizes are divided by the HUD's scale: with a ScaleX of 640 the default width of 80 becomes
    // 0.125.
    width_ = file.GetFloat(section, "Width", 80.0f) / hud.ScaleX();
    height_ = file.GetFloat(section, "Height", 10.0f) / hud.ScaleY();
    shown_ = file.GetString(section, "Text");
    textFile_ = file.GetString(section, "TextFile");
    font_ = file.GetString(section, "Font", "Arial");
    keyFunction_ = file.GetString(section, "KeyFunc");
    fontSize_ = file.GetFloat(section, "FontSize", 10.0f) / hud.ScaleY();
    rightJustify_ = file.GetBool(section, "RightJustify", false);
    centreJustify_ = file.GetBool(section, "CenterJustify", false);
    id_ = file.GetInt(section, "ID", 0);
    number_ = file.GetInt(section, "Number", 0);
    if (!textFile_.empty()) {
        if (std::optional<std::string> text = ReadFile(textFile_))
            shown_ = std::move(*text);
    }
    // Taken after the file has replaced the text, so marks in the file are expanded too.
    template_ = shown_;
}

Text::~Text() = default;

std::unique_ptr<HudElement> Text::Create(Hud& hud, const std::string& section, const HudBindings& bindings, HudCache&)
{
    return std::make_unique<Text>(hud, section, bindings);
}

void Text::Draw(Renderer& renderer, Vertex2 origin)
{
    // The string first, so that a new bitmap is drawn once, with it.
    if (stringFunc_)
        Show(stringFunc_(host_, number_, this));
    // Before the redraw_ test: building a bitmap draws the text and clears the flag, which spares
    // a second drawing.
    const Color4 colour = Prepare(renderer);
    if (redraw_ && bitmap_)
        Redraw();
    Place(renderer, origin, colour);
}

Color4 Text::Prepare(Renderer& renderer)
{
    if (!bitmap_)
        Build(renderer);
    return colour_.For(host_, number_);
}

void Text::Show(std::string text)
{
    // A string function is asked on each draw, so without this test an unchanged text would be
    // redrawn every time.
    if (text == shown_)
        return;
    shown_ = std::move(text);
    if (bitmap_)
        Redraw();
}

void Text::SetShown(std::string text)
{
    shown_ = std::move(text);
    redraw_ = true;
}

void Text::Place(Renderer& renderer, Vertex2 origin, const Color4& colour) const
{
    if (!bitmap_)
        return;
    const Vertex2 pixel = PixelPoint(renderer.GetPixelBox(), origin + position_);
    bitmap_->Draw(renderer, pixel.x, pixel.y, colour);
}

void Text::Highlight(Renderer& renderer, Vertex2 origin, const Color4& colour) const
{
    if (!bitmap_)
        return;
    const TextExtent& covered = bitmap_->Extent();
    const BBox2 pixels = renderer.GetPixelBox();
    const float w = pixels.max.x - pixels.min.x;
    const float h = pixels.max.y - pixels.min.y;
    // Written as !(w > 0) so that a NaN size is refused as well as zero, before the divisions
    // below.
    if (covered.right <= covered.left || covered.bottom <= covered.top || !(w > 0.0f) || !(h > 0.0f))
        return;
    // The extent runs down from the bitmap's top; the bitmap stands up from its position.
    const float height = static_cast<float>(bitmap_->Height());
    const float left = position_.x + static_cast<float>(covered.left) / w;
    const float right = position_.x + static_cast<float>(covered.right) / w;
    // With a bitmap 20 pixels high, an extent from 2 to 12, a 400 pixel box and position y 0.5,
    // the bottom is 0.5 + 8/400 = 0.52 and the top 0.5 + 18/400 = 0.545.
    const float bottom = position_.y + (height - static_cast<float>(covered.bottom)) / h;
    const float top = position_.y + (height - static_cast<float>(covered.top)) / h;
    const std::array<Vertex2, 4> corners{Vertex2(left, bottom), Vertex2(right, bottom), Vertex2(right, top),
                                         Vertex2(left, top)};
    renderer.Draw2DPolygon(corners, colour, origin);
}

void Text::Build(Renderer& renderer)
{
    bitmap_.reset();
    const TextPixels pixels = TextPixelsFor(renderer.GetPixelBox(), width_, height_, fontSize_);
    std::unique_ptr<TextBitmap> bitmap = host_.CreateTextBitmap(pixels.width, pixels.height);
    bitmap->CreateFont(font_, pixels.fontHeight);
    // Stored only once its font is set: if a step above throws, bitmap_ stays empty and the next
    // Prepare tries again.
    bitmap_ = std::move(bitmap);
    Redraw();
}

void Text::Redraw()
{
    bitmap_->DrawText(shown_, rightJustify_, centreJustify_, firstLine_);
    redraw_ = false;
}

void Text::Refresh()
{
    bitmap_.reset();
}

void Text::ScrollUp(std::int32_t id)
{
    // An id of 0 addresses this text whatever its own id.
    if ((id == 0 || id == id_) && firstLine_ > 0) {
        --firstLine_;
        redraw_ = true;
    }
}

void Text::ScrollDown(std::int32_t id)
{
    // The bound keeps the increment from overflowing, which is undefined for signed integers.
    if ((id == 0 || id == id_) && firstLine_ < INT32_MAX) {
        ++firstLine_;
        redraw_ = true;
    }
}

void Text::ExpandText(HudHost* host)
{
    if (!host || template_.empty())
        return;
    std::string expanded;
    bool replaced = false;
    for (std::size_t i = 0; i < template_.size();) {
        if (IsKillsMark(template_, i)) {
            const std::optional<float> kills = host->PlayerKills();
            expanded += FormatText("%.0f", static_cast<double>(kills.value_or(0.0f)));
            // Skips '%' and the seven letters: "Kills: %LVKILLS" with 12 kills becomes "Kills:
            // 12".
            i += 8;
            replaced = true;
        } else {
            expanded += template_[i++];
        }
    }
    // A text without marks gives up its template, so later calls return at once. One with marks
    // keeps it unchanged, so each call can put in the current count.
    if (!replaced) {
        template_.clear();
        return;
    }
    shown_ = std::move(expanded);
    // Without a renderer the old bitmap is dropped, so the next Draw builds one with the new text.
    if (Renderer* renderer = host->App().GetRenderer())
        Build(*renderer);
    else
        bitmap_.reset();
}
