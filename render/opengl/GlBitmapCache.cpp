#include "render/opengl/GlBitmapCache.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

std::size_t RowBytes(std::int32_t width)
{
    return (static_cast<std::size_t>(width) + 31) / 32 * 4;
}

} // namespace

GlBitmapCache::~GlBitmapCache()
{
    for (const auto& [key, entry] : entries_)
        glDeleteTextures(1, &entry.texture);
}

unsigned GlBitmapCache::TextureOf(std::span<const std::uint8_t> bits, std::int32_t width, std::int32_t height)
{
    const std::size_t rowBytes = RowBytes(width);
    const std::span<const std::uint8_t> used = bits.first(rowBytes * static_cast<std::size_t>(height));
    Entry& entry = entries_[bits.data()];
    entry.idleFrames = 0;
    if (entry.texture != 0 && entry.width == width && entry.height == height &&
        std::equal(used.begin(), used.end(), entry.bits.begin(), entry.bits.end())) {
        glBindTexture(GL_TEXTURE_2D, entry.texture);
        return entry.texture;
    }
    if (entry.texture == 0)
        glGenTextures(1, &entry.texture);
    entry.width = width;
    entry.height = height;
    entry.bits.assign(used.begin(), used.end());
    // Most significant bit first, as the library reads a bitmap.
    alpha_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = used.data() + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* out = alpha_.data() + static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0xFF : 0x00;
    }
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha_.data());
    return entry.texture;
}

void GlBitmapCache::EndFrame()
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (++it->second.idleFrames > 2) {
            glDeleteTextures(1, &it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}
