/*
 * Packs 1-bit bitmaps into one alpha texture and tells where each lies, uploading only what is new
 * or changed. PlaceOf finds the entry, first by last frame's order and then by hash, and checks
 * whether its kept bits still hold; if not, Allocate finds room where the size differs and Upload
 * expands the bits. EndFrame, once a frame, rewinds the order and drops idle entries. The order
 * holds pointers into the entries, so whatever erases an entry must also call Forget on it.
 */
#include "render/opengl/GlBitmapCache.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

// Rounds up to whole 32-bit words: a width of 32 takes 4 bytes, 33 takes 8.
std::size_t RowBytes(std::int32_t width)
{
    return (static_cast<std::size_t>(width) + 31) / 32 * 4;
}

} // namespace

GlBitmapCache::~GlBitmapCache()
{
    if (texture_ != 0)
        glDeleteTextures(1, &texture_);
}

void GlBitmapCache::Limit(std::int32_t maxTextureSize)
{
    // Can only lower the side. It has to come before the first upload, which makes the texture at
    // this size.
    side_ = std::min(side_, maxTextureSize);
}

std::optional<GlBitmapCache::Place> GlBitmapCache::PlaceOf(std::span<const std::uint8_t> bits, std::int32_t width,
                                                           std::int32_t height, std::uint64_t revision)
{
    const std::size_t rowBytes = RowBytes(width);
    const std::span<const std::uint8_t> used = bits.first(rowBytes * static_cast<std::size_t>(height));
    Entry* found = nullptr;
    bool added = false;
    if (Entry* const* const known = asked_.Next(bits.data())) {
        found = *known;
    } else {
        const auto [it, inserted] = entries_.try_emplace(bits.data());
        found = &it->second;
        added = inserted;
        asked_.Note(bits.data(), found);
    }
    Entry& entry = *found;
    entry.idleFrames = 0;
    // A fresh entry is 0 x 0, so without the added flag an empty bitmap would pass for one already
    // placed.
    const bool sameSize = !added && entry.width == width && entry.height == height;
    if (sameSize && revision != 0 && entry.revision == revision)
        return entry.place;
    // Noted before the bits are compared, so equal bits under a new revision skip the comparison
    // next time.
    entry.revision = revision;
    if (sameSize && std::equal(used.begin(), used.end(), entry.bits.begin(), entry.bits.end()))
        return entry.place;
    if (!sameSize) {
        // A new bitmap, or one of another size: a new place (the old one stays unused until the
        // atlas is emptied).
        const std::optional<Place> place = Allocate(width, height);
        if (!place) {
            // An entry left without a valid place would be taken as placed on a later call.
            entries_.erase(bits.data());
            asked_.Forget();
            return std::nullopt;
        }
        entry.place = *place;
        entry.width = width;
        entry.height = height;
    }
    entry.bits.assign(used.begin(), used.end());
    Upload(entry);
    return entry.place;
}

std::optional<GlBitmapCache::Place> GlBitmapCache::Allocate(std::int32_t width, std::int32_t height)
{
    if (width > side_ || height > side_)
        return std::nullopt;
    // A shelf with something on it never grows taller. At side 1024, a bitmap 40 wide with the
    // shelf filled to 1000 would reach 1040, so it opens a new shelf.
    if (shelfX_ > 0 && (shelfX_ + width > side_ || height > shelfHeight_)) {
        shelfY_ += shelfHeight_;
        shelfHeight_ = 0;
        shelfX_ = 0;
    }
    if (shelfY_ + std::max(height, shelfHeight_) > side_)
        return std::nullopt;
    const Place place{shelfX_, shelfY_};
    shelfX_ += width;
    shelfHeight_ = std::max(shelfHeight_, height);
    return place;
}

unsigned GlBitmapCache::MakeTexture(int internalFormat, unsigned format, std::int32_t width, std::int32_t height)
{
    unsigned texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The default minifying filter needs mipmaps, and without them the texture would not be
    // usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

void GlBitmapCache::Upload(Entry& entry)
{
    // Counts from 1, so 0 means not uploaded; new bits at an old place get a new number as well.
    entry.place.upload = ++uploads_;
    if (texture_ == 0) {
        texture_ = MakeTexture(GL_ALPHA, GL_ALPHA, side_, side_);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture_);
    }
    // Most significant bit first, as the library reads a bitmap.
    const std::size_t rowBytes = RowBytes(entry.width);
    const auto width = static_cast<std::size_t>(entry.width);
    alpha_.resize(width * static_cast<std::size_t>(entry.height));
    Place& place = entry.place;
    // The box starts inside out, so the first set bit fixes all four sides. If none is set it
    // stays so and is emptied below.
    place.setLeft = entry.width;
    place.setBottom = entry.height;
    place.setRight = 0;
    place.setTop = 0;
    for (std::int32_t y = 0; y < entry.height; ++y) {
        const std::uint8_t* row = entry.bits.data() + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* out = alpha_.data() + width * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            // For x = 10 this is byte 1, mask 0x20.
            const bool set = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
            out[x] = set ? 0xFF : 0x00;
            if (set) {
                place.setLeft = std::min(place.setLeft, static_cast<std::int32_t>(x));
                place.setRight = std::max(place.setRight, static_cast<std::int32_t>(x) + 1);
                place.setBottom = std::min(place.setBottom, y);
                place.setTop = std::max(place.setTop, y + 1);
            }
        }
    }
    if (place.setRight <= place.setLeft) {
        place.setLeft = 0;
        place.setBottom = 0;
        place.setRight = 0;
        place.setTop = 0;
    }
    // The expanded rows are packed without padding; the default alignment of 4 would misread
    // widths not divisible by 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, entry.place.x, entry.place.y, entry.width, entry.height, GL_ALPHA,
                    GL_UNSIGNED_BYTE, alpha_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void GlBitmapCache::Clear()
{
    // The texture and the upload count are kept, so upload numbers stay unique across a clearing.
    entries_.clear();
    asked_.Forget();
    shelfY_ = 0;
    shelfHeight_ = 0;
    shelfX_ = 0;
}

void GlBitmapCache::EndFrame()
{
    asked_.Restart();
    for (auto it = entries_.begin(); it != entries_.end();) {
        // A bitmap drawn this frame goes from 0 to 1 here, to 2 after one frame without it, and is
        // erased at 3.
        if (++it->second.idleFrames > 2) {
            it = entries_.erase(it);
            asked_.Forget();
        } else {
            ++it;
        }
    }
    // Nothing left in the atlas: all of it is free again.
    if (entries_.empty())
        Clear();
}
