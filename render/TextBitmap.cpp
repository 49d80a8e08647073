/*
 * Renders text into a 1-bit bitmap when it changes and hands the finished bits to the renderer on
 * each Draw. CreateFont and DrawText reach the pixels through Device(), which makes the text
 * device on first use and gives the bitmap a new revision; Draw passes that revision on with the
 * pixels and leaves the device alone.
 */
#include "render/TextBitmap.h"

#include "core/KivError.h"
#include "platform/TextDevice.h"
#include "platform/TextFont.h"
#include "render/Renderer.h"

#include <algorithm>
#include <atomic>

namespace {

// The part of the text after its n-th line feed; empty when it has fewer or n is negative.
std::string_view FromLine(std::string_view text, std::int32_t n)
{
    if (n < 0)
        return {};
    std::size_t start = 0;
    // Each pass moves start just behind one more feed: "a\nb\nc" with n = 1 gives "b\nc". A text
    // that ends in its n-th feed also gives an empty result.
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos)
            return {};
        start = feed + 1;
    }
    return text.substr(start);
}

} // namespace

std::unique_ptr<TextBitmap> TextBitmap::Create(std::int32_t width, std::int32_t height)
{
    if (width < 1 || width > MaxSide || height < 1 || height > MaxSide)
        throw KivError("Error creating text buffer.");
    // Plain new, because make_unique cannot reach the protected constructor.
    return std::unique_ptr<TextBitmap>(new TextBitmap(width, height));
}

// Adding 31 and clearing the low five bits rounds up to a multiple of 32: 33 becomes 64, while 32
// stays 32.
TextBitmap::TextBitmap(std::int32_t width, std::int32_t height)
    : width_(width), paddedWidth_((width + 31) & ~31), height_(height)
{
}

TextDevice& TextBitmap::Device()
{
    // Shared by every bitmap: a bitmap made where another was freed never takes its revisions.
    static std::atomic<std::uint64_t> revisions{0};
    // Counting starts at 1, so 0 is left to bitmaps never drawn into.
    revision_ = revisions.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!device_) {
        device_ = std::make_unique<TextDevice>(width_, height_);
        pixels_ = device_->Bits();
    }
    return *device_;
}

// Defaulted here, where TextDevice is a complete type, as the unique_ptr needs to delete it.
TextBitmap::~TextBitmap() = default;

void TextBitmap::CreateFont(const std::string& face, std::int32_t height)
{
    // Opened before Device() is called, so a failure leaves the pixels and the revision as they
    // were.
    std::unique_ptr<TextFont> font = TextFont::Open(face, std::clamp(height, -MaxSide, MaxSide));
    if (!font)
        throw KivError("Can't create font.");
    Device().SelectFont(std::move(font));
}

void TextBitmap::DrawText(std::string_view text, bool rightAlign, bool centre, std::int32_t firstLine)
{
    const std::string_view shown = FromLine(text, firstLine);
    // Asked for even when there is nothing to show, because clearing changes the pixels too.
    TextDevice& device = Device();
    device.Clear();
    if (shown.empty())
        return;
    const TextDevice::Align align = rightAlign ? TextDevice::Align::Right
        : centre                               ? TextDevice::Align::Centre
                                               : TextDevice::Align::Left;
    const TextRect measured = device.Measure(shown);
    // Only the right and bottom edges are clipped: text measured 300 wide in a bitmap of width 256
    // gets right = 256.
    extent_ = {measured.left, measured.top, std::min(measured.right, width_), std::min(measured.bottom, height_)};
    device.Draw(shown, align);
}

void TextBitmap::Draw(Renderer& renderer, float x, float y, const Color4& colour) const
{
    // The padded width, since the rows of bits are that long.
    renderer.DrawRevisedBitmap(x, y, paddedWidth_, height_, colour, Pixels(), revision_);
}

std::span<const std::uint8_t> TextBitmap::Pixels() const
{
    return pixels_;
}
