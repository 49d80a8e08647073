#pragma once
// 1-bit bitmaps (HUD texts, handed to DrawBitmap frame after frame) kept in one alpha texture, an
// atlas: a bitmap is uploaded to a place of its own the first time it is drawn and again only when
// its bits change, and is then shown as a textured rectangle, so a run of texts is one draw of one
// texture rather than a bitmap (or a texture bind and a draw) each. Places are handed out row by
// row (shelves); a full atlas is emptied by the caller and filled again from the texts drawn
// after. Bitmaps are told apart by where their bits lie; their bits are compared with a copy on
// every draw unless they come under the revision they came with before (see
// Renderer::DrawRevisedBitmap), so a changed text, or another bitmap at the same place, is never
// shown stale. Render
// thread only; the texture goes with the cache, which the renderer frees while its context stands.
#include "render/opengl/FrameOrder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class GlBitmapCache {
public:
    // A bitmap's lower left corner in the atlas, in texels, and the upload that put its bits there
    // (a number no other upload of this cache has).
    struct Place {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint64_t upload = 0;
        // The box of the bitmap's set bits, in pixels from its lower left corner; empty (right
        // not past left) when none is set. Outside it the bitmap draws nothing.
        std::int32_t setLeft = 0;
        std::int32_t setBottom = 0;
        std::int32_t setRight = 0;
        std::int32_t setTop = 0;
    };

    // A texture of width x height (internalFormat, its contents undefined) whose texels are shown
    // as they are: nearest, clamped. Left bound.
    static unsigned MakeTexture(int internalFormat, unsigned format, std::int32_t width, std::int32_t height);

    GlBitmapCache() = default;
    ~GlBitmapCache();
    GlBitmapCache(const GlBitmapCache&) = delete;
    GlBitmapCache& operator=(const GlBitmapCache&) = delete;

    // Keeps the atlas within the library's largest texture; before the first bitmap.
    void Limit(std::int32_t maxTextureSize);
    // The atlas's width and height, in texels.
    std::int32_t Side() const { return side_; }
    // The atlas's texture name; 0 before the first bitmap.
    unsigned Texture() const { return texture_; }

    // The place of bits, width x height pixels (rows bottom-up, each padded to 32 bits: bits holds
    // at least that), set bits opaque and the rest clear; uploaded now when the bits are new or
    // changed (binding texture 0 after). A nonzero revision the same as the one these bits came
    // with before vouches for them unchanged. Nothing when the atlas has no room left for it:
    // Clear() makes room for any bitmap no larger than the atlas.
    std::optional<Place> PlaceOf(std::span<const std::uint8_t> bits, std::int32_t width, std::int32_t height,
                                 std::uint64_t revision = 0);
    // Forgets every bitmap, so the whole atlas is free; the places handed out are no longer valid.
    void Clear();
    // Called as each frame is shown: forgets the bitmaps drawn in none of the last three frames, so
    // a text that stops showing gives its place back once the atlas is emptied.
    void EndFrame();
    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> bits;
        Place place;
        // The revision the bits came with; 0 for none.
        std::uint64_t revision = 0;
        // Frames ended since it was last drawn.
        int idleFrames = 0;
    };

    // A free place of width x height on the current shelf or a new one; nothing when full.
    std::optional<Place> Allocate(std::int32_t width, std::int32_t height);
    void Upload(Entry& entry);

    std::unordered_map<const std::uint8_t*, Entry> entries_;
    // The bitmaps asked for in frame order, with their entries (an entry stays where it is until
    // erased, and every erasure forgets them).
    FrameOrder<const std::uint8_t*, Entry*> asked_;
    std::int32_t side_ = 1024;
    unsigned texture_ = 0;
    // The shelf being filled: its bottom row, its height so far and its first free column.
    std::int32_t shelfY_ = 0;
    std::int32_t shelfHeight_ = 0;
    std::int32_t shelfX_ = 0;
    // The bitmap's expanded alpha bytes, kept for the next upload.
    std::vector<std::uint8_t> alpha_;
    std::uint64_t uploads_ = 0;
};
