// The rasteriser's pixel stage: depth test, texture stages, blending and the write, for batches
// of up to eight fragments of one row. Its choices are made once per draw from the state.
#pragma once
#include "platform/dx6/Rasteriser.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace raster {

inline constexpr int BatchSize = 8;

// Fragments side by side in one row, from column x.
struct Fragments {
    int count = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::array<std::uint32_t, BatchSize> z{}; // 0..0xFFFF, before the bias
    std::array<std::array<float, BatchSize>, 4> colour{}; // red, green, blue, alpha, 0..255
    std::array<std::array<float, BatchSize>, 2> u{}; // per coordinate set
    std::array<std::array<float, BatchSize>, 2> v{};
};

// A texture as the stage reads it; bits null reads opaque white.
struct Sampler {
    using SampleFn = void (*)(const Sampler&, const float* u, const float* v, int count, std::uint32_t* argb);

    const std::uint8_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t pitch = 0;
    bool wrap = true;
    SampleFn sample = nullptr;
};

class PixelStage {
public:
    PixelStage(const RasterState& state, const RasterSurface& target, const RasterDepth& depth);

    // Which fragment values the state reads: the colour, and each coordinate set.
    bool NeedsColour() const { return needsColour_; }
    bool NeedsCoords(int set) const { return needsCoords_[static_cast<std::size_t>(set)]; }

    void Shade(const Fragments& fragments) const { shade_(*this, fragments); }

private:
    using ShadeFn = void (*)(const PixelStage&, const Fragments&);
    template <RasterFormat Target> static void ShadeFor(const PixelStage& stage, const Fragments& fragments);
    std::uint32_t Combine(std::uint32_t diffuse, const std::array<std::uint32_t, 2>& texels) const;
    bool DepthPasses(std::uint32_t z, std::uint32_t stored) const;

    const RasterState& state_;
    std::uint8_t* target_ = nullptr;
    std::ptrdiff_t targetPitch_ = 0;
    std::uint8_t* depth_ = nullptr;
    std::ptrdiff_t depthPitch_ = 0;
    int stageCount_ = 0; // stages before the first disabled colour operation
    std::array<Sampler, 2> samplers_{};
    std::array<bool, 2> samples_{}; // the stage reads its texture
    bool needsColour_ = true;
    std::array<bool, 2> needsCoords_{};
    ShadeFn shade_ = nullptr;
};

// True when the surface can be read or written: memory, a size and a pitch that holds a row.
bool Usable(const void* bits, std::int32_t width, std::int32_t height, std::int32_t pitch, int bytesPerPixel);

} // namespace raster
