// The rasteriser's pixel stage: depth test, texture stages, blending and the write, for batches
// of up to eight fragments of one row. Its choices are made once per draw from the state.
#pragma once
#include "platform/dx6/Rasteriser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace raster {

inline constexpr int BatchSize = 8;

// Fragments side by side in one row, from column x.
struct Fragments {
    int count = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::array<std::uint16_t, BatchSize> z{}; // before the bias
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

// Exact values for each fragment of a batch.
struct LaneValues {
    std::array<std::array<float, BatchSize>, 4> colour{};
    std::array<std::array<float, BatchSize>, 2> u{};
    std::array<std::array<float, BatchSize>, 2> v{};
};

// The same in the fixed-point form the loops step: colour in 1/256, texels per stage.
struct FixedValues {
    std::array<std::int32_t, 4> colour{};
    std::array<std::int32_t, 2> s{};
    std::array<std::int32_t, 2> t{};
};

// A texture as the stage reads it; bits null reads opaque white. A sample call fills at least
// count lanes of argb (whole groups of four, or the whole batch): argb holds BatchSize.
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

// value limited to low..high; an undefined value gives low. (In this order std::max gives low for
// NaN; both compile to single instructions, where the library's fmin and fmax are calls.)
inline float Limit(float value, float low, float high)
{
    return std::min(std::max(low, value), high);
}

// floor(texels * 256): a texel position in 1/256 texel, pulled first into a range (2^18 texels)
// where the loops' stepping fits 32 bits.
inline std::int32_t FloorFixed(float texels)
{
    constexpr float Range = 262144.0f;
    const float scaled = Limit(texels, -Range, Range) * 256.0f;
    const auto whole = static_cast<std::int32_t>(scaled);
    return whole - static_cast<std::int32_t>(scaled < static_cast<float>(whole));
}

// Four lanes of a batch in one vector register (SSE2 on x86-64, NEON on AArch64); a batch is
// two of them. Each operation rounds exactly as the scalar one does, so the pixels are the same.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));
using Uints4 = std::uint32_t __attribute__((vector_size(16)));
using Shorts4 = std::uint16_t __attribute__((vector_size(8)));
using Shorts8 = std::uint16_t __attribute__((vector_size(16)));
inline constexpr int LaneGroup = 4;

template <class Lanes, class T> Lanes LoadLanes(const T* from)
{
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

template <class Lanes, class T> void StoreLanes(T* to, Lanes lanes)
{
    std::memcpy(to, &lanes, sizeof lanes);
}

// Limit in each lane (which compiles to the vector units' minimum and maximum).
inline Floats4 LimitLanes(Floats4 value, float low, float high)
{
    const Floats4 lows = Floats4{} + low;
    const Floats4 highs = Floats4{} + high;
    const Floats4 raised = lows < value ? value : lows;
    return highs < raised ? highs : raised;
}

// FloorFixed in each lane.
inline Ints4 FloorFixedLanes(Floats4 texels)
{
    constexpr float Range = 262144.0f;
    const Floats4 scaled = LimitLanes(texels, -Range, Range) * 256.0f;
    const Ints4 whole = __builtin_convertvector(scaled, Ints4);
    return whole + (scaled < __builtin_convertvector(whole, Floats4));
}

// from + (to - from) i / 8 for lanes i = first..first + 3, as PixelStage::Fill steps. Texel
// positions stay within 2^26 and colours within 2^16, so up to a batch's end every step fits 32
// bits; the lanes past it are never read, and wrap around instead of overflowing.
// (to - from) i in each lane of a batch, modulo 2^32, as shifts and masks: vector units multiply
// 32-bit lanes slowly or not at all.
struct StepProducts {
    Uints4 first; // lanes 0..3
    Uints4 second; // lanes 4..7
};

inline StepProducts StepLanes(std::int32_t from, std::int32_t to)
{
    const Uints4 difference = Uints4{} + (static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
    const Uints4 odd = std::bit_cast<Uints4>(Ints4{0, -1, 0, -1});
    const Uints4 high = std::bit_cast<Uints4>(Ints4{0, 0, -1, -1});
    const Uints4 low = (difference & odd) + ((difference << 1) & high);
    return {low, low + (difference << 2)};
}

// from + (to - from) i / 8 in each lane of the group, from the products of StepLanes.
inline Ints4 StepFrom(std::int32_t from, Uints4 products)
{
    const Ints4 scaled = std::bit_cast<Ints4>(products) >> 3;
    return std::bit_cast<Ints4>(std::bit_cast<Uints4>(scaled) + static_cast<std::uint32_t>(from));
}

class PixelStage {
public:
    PixelStage(const RasterState& state, const RasterSurface& target, const RasterDepth& depth);

    // Which fragment values the state reads: the colour, and each coordinate set.
    bool NeedsColour() const { return needsColour_; }
    bool NeedsCoords(int set) const { return needsCoords_[static_cast<std::size_t>(set)]; }

    // colour false: the colour is not needed (left 0). Inline: it runs once a batch.
    FixedValues ToFixed(const PointValues& values, bool colour) const
    {
        return ToFixed(LoadLanes<Floats4>(values.colour.data()),
                       Floats4{values.u[0], values.v[0], values.u[1], values.v[1]}, colour);
    }
    // The same from the colour (red, green, blue, alpha) and the coordinates as lanes u0, v0,
    // u1, v1.
    FixedValues ToFixed(Floats4 colourLanes, Floats4 coordLanes, bool colour) const
    {
        FixedValues out;
        if (colour) {
            StoreLanes(out.colour.data(),
                       __builtin_convertvector(LimitLanes(colourLanes, 0.0f, 255.0f) * 256.0f, Ints4));
        }
        // s and t of stage 0, then of stage 1, each from its coordinate set.
        const std::size_t first = 2 * coordSets_[0];
        const std::size_t second = 2 * coordSets_[1];
        const Floats4 coords = {coordLanes[first], coordLanes[first + 1], coordLanes[second], coordLanes[second + 1]};
        const Ints4 fixed = FloorFixedLanes(coords * texelSizes_ - texelOffsets_);
        if (samples_[0]) {
            out.s[0] = fixed[0];
            out.t[0] = fixed[1];
        }
        if (samples_[1]) {
            out.s[1] = fixed[2];
            out.t[1] = fixed[3];
        }
        return out;
    }
    // The diffuse colours and texel positions of the fragments, on a straight line from start (the
    // first fragment's) to end (fragment endIndex's, 1..BatchSize); with flat shading the colour
    // is the flat one throughout.
    void Fill(Fragments& fragments, const FixedValues& start, const FixedValues& end, int endIndex, bool flat,
              std::uint32_t flatColour) const;
    // The same for the fragments of one half of the batch (half 0 or 1) from start (its first)
    // to end (its fragment endIndex, 1..4), the other half kept.
    void FillHalf(Fragments& fragments, int half, const FixedValues& start, const FixedValues& end, int endIndex,
                  bool flat, std::uint32_t flatColour) const;
    // The same from each fragment's own exact values.
    void FillExact(Fragments& fragments, const LaneValues& values, bool flat, std::uint32_t flatColour) const;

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
    // Lanes firstLane.. of groups groups of four on the line from start (lane firstLane) to end
    // (lane firstLane + BatchSize).
    void FillBy(Fragments& f, int firstLane, int groups, const FixedValues& start, const FixedValues& end, bool flat,
                std::uint32_t flatColour) const;
    // The values at fragment BatchSize of the line from start (fragment 0) through end (fragment
    // endIndex, 1..BatchSize - 1), those the fragments carry, into stretched.
    void Stretch(const FixedValues& start, const FixedValues& end, int endIndex, bool flat,
                 FixedValues& stretched) const;
    template <RasterFormat Target, BlendKind Kind>
    static void ShadeFor(const PixelStage& stage, const Fragments& fragments);
    // Tests (and writes) the fragments' depth; bit k set: fragment k passed.
    unsigned DepthTest(const Fragments& fragments) const;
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
    // The same as lanes for s and t of stage 0, then of stage 1, and each stage's coordinate set.
    Floats4 texelSizes_{};
    Floats4 texelOffsets_{};
    std::array<std::size_t, 2> coordSets_{};
    bool needsColour_ = true;
    std::array<bool, 2> needsCoords_{};
    Recipe recipe_ = Recipe::General;
    BlendKind blend_ = BlendKind::General;
    unsigned depthPass_ = 7; // the depth test's outcome for less (bit 0), equal (1), greater (2)
    ShadeFn shade_ = nullptr;
};

// True when the surface can be read or written: memory, a size and a pitch that holds a row.
bool Usable(const void* bits, std::int32_t width, std::int32_t height, std::int32_t pitch, int bytesPerPixel);

} // namespace raster
