// The rasteriser's pixel stage: depth test, texture stages, blending and the write, for batches
// of up to eight fragments of one row. Its choices are made once per draw from the state.
#pragma once
#include "platform/dx6/Rasteriser.h"

#include <algorithm>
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
    std::array<std::uint32_t, BatchSize> diffuse{}; // 0xAARRGGBB
    // Per stage, where it samples, in 1/256 texel; for bilinear filtering counted from the first
    // texel's centre.
    std::array<std::array<std::int32_t, BatchSize>, 2> s{};
    std::array<std::array<std::int32_t, BatchSize>, 2> t{};
};

// The values a fragment is made from, exact at one pixel centre.
struct PointValues {
    std::array<float, 4> colour{}; // red, green, blue, alpha, 0..255
    std::array<float, 2> u{}; // per coordinate set
    std::array<float, 2> v{};
};

// The same in the fixed-point form the loops step: colour in 1/256, texels per stage.
struct FixedValues {
    std::array<std::int32_t, 4> colour{};
    std::array<std::int32_t, 2> s{};
    std::array<std::int32_t, 2> t{};
};

// A texture as the stage reads it; bits null reads opaque white.
struct Sampler {
    using SampleFn = void (*)(const Sampler&, const std::int32_t* s, const std::int32_t* t, int count,
                              std::uint32_t* argb);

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

    // colour false: the colour is not needed (left 0).
    FixedValues ToFixed(const PointValues& values, bool colour) const;
    // The diffuse colours and texel positions of the fragments, on a straight line from start (the
    // first fragment's) to end (fragment endIndex's, 1..BatchSize); with flat shading the colour
    // is the flat one throughout.
    void Fill(Fragments& fragments, const FixedValues& start, const FixedValues& end, int endIndex, bool flat,
              std::uint32_t flatColour) const;
    // The same for one fragment.
    void FillLane(Fragments& fragments, int lane, const FixedValues& values, bool flat, std::uint32_t flatColour) const;

    void Shade(const Fragments& fragments) const { shade_(*this, fragments); }

    // Blend set-ups with loops of their own: off (or one and zero), source alpha over the target,
    // target times source colour, the target kept (zero and one).
    enum class BlendKind : std::uint8_t { Off, AlphaOver, Multiply, KeepTarget, General };

private:
    using ShadeFn = void (*)(const PixelStage&, const Fragments&);
    using Texels = std::array<std::array<std::uint32_t, BatchSize>, 2>;
    // A stage's texture size in 1/256 texel and the offset of its first texel's centre.
    struct TexelScale {
        float width = 0.0f;
        float height = 0.0f;
        float offset = 0.0f;
    };
    enum class Recipe : std::uint8_t { Diffuse, TextureTimesDiffuse, TextureTimesLightmap, General };

    static Recipe ChooseRecipe(const RasterState& state, int stageCount);
    static BlendKind ChooseBlend(const RasterState& state);
    template <class Step>
    void FillBy(Fragments& f, const FixedValues& start, const FixedValues& end, bool flat, std::uint32_t flatColour,
                const Step& step) const;
    template <RasterFormat Target, BlendKind Kind>
    static void ShadeFor(const PixelStage& stage, const Fragments& fragments);
    // The stages' result for each fragment, as 0xAARRGGBB.
    void CombineAll(const Fragments& fragments, const Texels& texels, std::uint32_t* out) const;
    std::uint32_t Combine(std::uint32_t diffuse, const std::array<std::uint32_t, 2>& texels) const;

    const RasterState& state_;
    std::uint8_t* target_ = nullptr;
    std::ptrdiff_t targetPitch_ = 0;
    std::uint8_t* depth_ = nullptr;
    std::ptrdiff_t depthPitch_ = 0;
    int stageCount_ = 0; // stages before the first disabled colour operation
    std::array<Sampler, 2> samplers_{};
    std::array<bool, 2> samples_{}; // the stage reads its texture
    std::array<TexelScale, 2> scales_{};
    bool needsColour_ = true;
    std::array<bool, 2> needsCoords_{};
    Recipe recipe_ = Recipe::General;
    BlendKind blend_ = BlendKind::General;
    unsigned depthPass_ = 7; // the depth test's outcome for less (bit 0), equal (1), greater (2)
    ShadeFn shade_ = nullptr;
};

// value limited to low..high; an undefined value gives low. (In this order std::max gives low for
// NaN; both compile to single instructions, where the library's fmin and fmax are calls.)
inline float Limit(float value, float low, float high)
{
    return std::min(std::max(low, value), high);
}

// True when the surface can be read or written: memory, a size and a pitch that holds a row.
bool Usable(const void* bits, std::int32_t width, std::int32_t height, std::int32_t pitch, int bytesPerPixel);

} // namespace raster
