// Packing and widening of the rasteriser's pixel formats, one inline function per format so that
// the pixel loops can be made for each format.
#pragma once
#include "platform/dx6/Rasteriser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace raster {

// Top bits of an 8-bit channel of argb.
constexpr std::uint32_t Channel(std::uint32_t argb, int shift, int bits)
{
    return ((argb >> shift) & 0xFFu) >> (8 - bits);
}

// A channel of `bits` bits widened to 8, its top bits repeated into the low ones.
constexpr std::uint32_t Widen(std::uint32_t value, int bits)
{
    std::uint32_t wide = value << (8 - bits);
    for (int filled = bits; filled < 8; filled += bits) {
        wide |= wide >> filled;
    }
    return wide & 0xFFu;
}

// An 8-bit channel of argb in `bits` bits, the nearest value (as OpenGL stores colours).
constexpr std::uint32_t ChannelRounded(std::uint32_t argb, int shift, int bits)
{
    const std::uint32_t top = (1u << bits) - 1;
    return (((argb >> shift) & 0xFFu) * top + 127) / 255;
}

// Drawn pixels are rounded to the format's nearest value; Pack cuts, as conversions between
// surfaces do.
template <RasterFormat F> constexpr std::uint32_t PackRounded(std::uint32_t argb)
{
    if constexpr (F == RasterFormat::Rgb565) {
        return ChannelRounded(argb, 16, 5) << 11 | ChannelRounded(argb, 8, 6) << 5 | ChannelRounded(argb, 0, 5);
    } else if constexpr (F == RasterFormat::Xrgb1555) {
        return ChannelRounded(argb, 16, 5) << 10 | ChannelRounded(argb, 8, 5) << 5 | ChannelRounded(argb, 0, 5);
    } else if constexpr (F == RasterFormat::Argb1555) {
        return ChannelRounded(argb, 24, 1) << 15 | ChannelRounded(argb, 16, 5) << 10 | ChannelRounded(argb, 8, 5) << 5 |
            ChannelRounded(argb, 0, 5);
    } else if constexpr (F == RasterFormat::Argb4444) {
        return ChannelRounded(argb, 24, 4) << 12 | ChannelRounded(argb, 16, 4) << 8 | ChannelRounded(argb, 8, 4) << 4 |
            ChannelRounded(argb, 0, 4);
    } else if constexpr (F == RasterFormat::Xrgb8888) {
        return argb & 0xFFFFFFu;
    } else {
        return argb;
    }
}

template <RasterFormat F> constexpr std::uint32_t Pack(std::uint32_t argb)
{
    if constexpr (F == RasterFormat::Rgb565) {
        return Channel(argb, 16, 5) << 11 | Channel(argb, 8, 6) << 5 | Channel(argb, 0, 5);
    } else if constexpr (F == RasterFormat::Xrgb1555) {
        return Channel(argb, 16, 5) << 10 | Channel(argb, 8, 5) << 5 | Channel(argb, 0, 5);
    } else if constexpr (F == RasterFormat::Argb1555) {
        return Channel(argb, 24, 1) << 15 | Channel(argb, 16, 5) << 10 | Channel(argb, 8, 5) << 5 | Channel(argb, 0, 5);
    } else if constexpr (F == RasterFormat::Argb4444) {
        return Channel(argb, 24, 4) << 12 | Channel(argb, 16, 4) << 8 | Channel(argb, 8, 4) << 4 | Channel(argb, 0, 4);
    } else if constexpr (F == RasterFormat::Xrgb8888) {
        return argb & 0xFFFFFFu;
    } else {
        return argb;
    }
}

template <RasterFormat F> constexpr std::uint32_t Unpack(std::uint32_t pixel)
{
    if constexpr (F == RasterFormat::Rgb565) {
        return 0xFF000000u | Widen(pixel >> 11 & 0x1F, 5) << 16 | Widen(pixel >> 5 & 0x3F, 6) << 8 |
            Widen(pixel & 0x1F, 5);
    } else if constexpr (F == RasterFormat::Xrgb1555 || F == RasterFormat::Argb1555) {
        const std::uint32_t alpha = F == RasterFormat::Xrgb1555 || (pixel & 0x8000u) ? 0xFF000000u : 0u;
        return alpha | Widen(pixel >> 10 & 0x1F, 5) << 16 | Widen(pixel >> 5 & 0x1F, 5) << 8 | Widen(pixel & 0x1F, 5);
    } else if constexpr (F == RasterFormat::Argb4444) {
        return Widen(pixel >> 12 & 0xF, 4) << 24 | Widen(pixel >> 8 & 0xF, 4) << 16 | Widen(pixel >> 4 & 0xF, 4) << 8 |
            Widen(pixel & 0xF, 4);
    } else if constexpr (F == RasterFormat::Xrgb8888) {
        return pixel | 0xFF000000u;
    } else {
        return pixel;
    }
}

// Unpack for the 16-bit formats as two table look-ups, one a byte: no channel's widened bits
// depend on both bytes at once, so the halves' results combine with an or.
template <RasterFormat F> struct UnpackTables {
    std::array<std::uint32_t, 256> high{};
    std::array<std::uint32_t, 256> low{};

    constexpr UnpackTables()
    {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            high[byte] = Unpack<F>(byte << 8);
            low[byte] = Unpack<F>(byte);
        }
    }
};

template <RasterFormat F> inline constexpr UnpackTables<F> UnpackTable{};

template <RasterFormat F> std::uint32_t UnpackByTable(std::uint32_t pixel)
{
    return UnpackTable<F>.high[pixel >> 8 & 0xFFu] | UnpackTable<F>.low[pixel & 0xFFu];
}

constexpr int BytesPerPixel(RasterFormat format)
{
    return format == RasterFormat::Xrgb8888 || format == RasterFormat::Argb8888 ? 4 : 2;
}

// Reads and writes pixel x of a row in memory.
// Copies rather than casts: callers' memory need not be aligned.
template <RasterFormat F> inline std::uint32_t Load(const std::uint8_t* row, std::int32_t x)
{
    if constexpr (BytesPerPixel(F) == 2) {
        std::uint16_t pixel = 0;
        std::memcpy(&pixel, row + 2 * std::ptrdiff_t{x}, 2);
        return pixel;
    } else {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + 4 * std::ptrdiff_t{x}, 4);
        return pixel;
    }
}

template <RasterFormat F> inline void Store(std::uint8_t* row, std::int32_t x, std::uint32_t pixel)
{
    if constexpr (BytesPerPixel(F) == 2) {
        const auto narrow = static_cast<std::uint16_t>(pixel);
        std::memcpy(row + 2 * std::ptrdiff_t{x}, &narrow, 2);
    } else {
        std::memcpy(row + 4 * std::ptrdiff_t{x}, &pixel, 4);
    }
}

// Calls fn with the format as a compile-time constant.
template <class Fn> decltype(auto) WithFormat(RasterFormat format, Fn&& fn)
{
    switch (format) {
    case RasterFormat::Rgb565:
        return fn.template operator()<RasterFormat::Rgb565>();
    case RasterFormat::Xrgb1555:
        return fn.template operator()<RasterFormat::Xrgb1555>();
    case RasterFormat::Argb1555:
        return fn.template operator()<RasterFormat::Argb1555>();
    case RasterFormat::Argb4444:
        return fn.template operator()<RasterFormat::Argb4444>();
    case RasterFormat::Xrgb8888:
        return fn.template operator()<RasterFormat::Xrgb8888>();
    case RasterFormat::Argb8888:
        break;
    }
    return fn.template operator()<RasterFormat::Argb8888>();
}

} // namespace raster
