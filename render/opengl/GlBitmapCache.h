#pragma once
// 1-bit bitmaps (HUD texts, handed to DrawBitmap frame after frame) kept as alpha textures: a
// bitmap is uploaded the first time it is drawn and again only when its bits change, and is then
// shown as one textured rectangle, which costs the library far less than a bitmap drawn anew every
// frame. Bitmaps are told apart by where their bits lie; their bits are compared with a copy on
// every draw, so a changed text, or another bitmap at the same place, is never shown stale. Render
// thread only; the textures go with the cache, which the renderer frees while its context stands.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

class GlBitmapCache {
public:
    GlBitmapCache() = default;
    ~GlBitmapCache();
    GlBitmapCache(const GlBitmapCache&) = delete;
    GlBitmapCache& operator=(const GlBitmapCache&) = delete;

    // The texture name of bits, width x height pixels (rows bottom-up, each padded to 32 bits:
    // bits holds at least that), set bits opaque and the rest clear; uploaded now when the bits
    // are new or changed. Leaves that texture bound.
    unsigned TextureOf(std::span<const std::uint8_t> bits, std::int32_t width, std::int32_t height);
    // Called as each frame is shown: frees the textures of bitmaps drawn in none of the last
    // three frames, so a text that stops showing gives its texture back.
    void EndFrame();
    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> bits;
        unsigned texture = 0;
        // Frames ended since it was last drawn.
        int idleFrames = 0;
    };

    std::unordered_map<const std::uint8_t*, Entry> entries_;
    // The bitmap's expanded alpha bytes, kept for the next upload.
    std::vector<std::uint8_t> alpha_;
};
