/*
 * Shades a short run of fragments on one row: depth test, texture look-ups, stage combination,
 * blending and the store into the target. The constructor reads the render state once and settles
 * it into function pointers and flags, so that ShadeFor runs loops made for one pixel format and
 * one kind of blending. Before shading, one of the fill methods writes colours and texture
 * coordinates into a Fragments batch, using the same samples_ flags that later decide which
 * textures are read. Inside ShadeFor the depth test yields a bit mask of surviving fragments, and
 * that mask governs the pixel writes that follow.
 */
#include "platform/dx6/RasterPixels.h"

#include "platform/dx6/RasterFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace raster {

namespace {

// x * y / 255, rounded, for x and y in 0..255.
constexpr std::uint32_t Mul255(std::uint32_t x, std::uint32_t y)
{
    // Adding t / 256 before the shift makes a division by 256 act as a division by 255. For 255 x
    // 255, t is 65153, t >> 8 is 254, and 65407 >> 8 gives 255 again, so full white keeps its
    // value.
    const std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Channels count from the lowest byte: 0 is blue, 1 green, 2 red and 3 alpha.
constexpr std::uint32_t Byte(std::uint32_t argb, int channel)
{
    return argb >> (8 * channel) & 0xFFu;
}

// The colour channels of a x b in each lane, alpha 0.
Uints4 ModulateRgbLanes(Uints4 a, Uints4 b)
{
    // Two channels of each pixel in 16-bit halves of its lane: red and blue, then alpha and
    // green. x y + 128 and t + t / 256 stay below 65536, so 16-bit products suffice.
    constexpr std::uint32_t Halves = 0x00FF00FFu;
    // Both operands need 255 or less in each 16-bit half, which the masks of the callers below see
    // to; a larger half would wrap in the product.
    const auto mul255 = [](Uints4 x, Uints4 y) {
        const Shorts8 t = std::bit_cast<Shorts8>(x) * std::bit_cast<Shorts8>(y) + std::uint16_t{128};
        return std::bit_cast<Uints4>(static_cast<Shorts8>((t + (t >> 8)) >> 8));
    };
    const Uints4 redBlue = mul255(a & Halves, b & Halves);
    // Green is brought down to the low half and alpha is masked away, so the upper half multiplies
    // 0 by 0 and stays 0. Callers can therefore or in whichever alpha they want.
    const Uints4 green = mul255(a >> 8 & 0xFFu, b >> 8 & 0xFFu);
    return redBlue | green << 8;
}

// Unlike ModulateRgbLanes, this multiplies alpha as well; Combine discards the channels it doesn't
// want.
std::uint32_t Modulate(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        out |= Mul255(Byte(a, c), Byte(b, c)) << (8 * c);
    }
    return out;
}

// a + (b - a) * weight / 256 in each channel, rounded; weight 0..256. Two channels at a time, each
// in 16 bits of its own.
std::uint32_t LerpArgb(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    constexpr std::uint32_t Lanes = 0x00FF00FFu;
    constexpr std::uint32_t Half = 0x00800080u;
    // The two weights add up to 256, so a lane reaches at most 255 x 256 + 128 = 65408 and cannot
    // carry into its neighbour. For channels 100 and 200 at weight 64: 19200 + 12800 + 128 =
    // 32128, and the shift leaves 125.
    const std::uint32_t redBlue = (((a & Lanes) * (256 - weight) + (b & Lanes) * weight + Half) >> 8) & Lanes;
    // Alpha and green were moved down by 8 before the multiplication, so their results already
    // stand in the upper byte of each lane, where argb wants them. Masking replaces the shift down
    // and back up.
    const std::uint32_t alphaGreen = ((a >> 8 & Lanes) * (256 - weight) + (b >> 8 & Lanes) * weight + Half) & ~Lanes;
    return redBlue | alphaGreen;
}

// Used in place of a texture that cannot be read. White leaves the other argument of a Modulate
// unchanged. The whole batch is filled whatever the count, so argb must hold BatchSize values.
void SampleWhite(const Sampler&, const std::int32_t*, const std::int32_t*, int, std::uint32_t* argb)
{
    std::fill(argb, argb + BatchSize, 0xFFFFFFFFu);
}

// x and y must already be inside the texture, since nothing is checked here; the samplers pass
// them through AddressAs first. 16-bit texels are widened by table, while 32-bit ones need at most
// an or.
template <RasterFormat F> std::uint32_t Texel(const Sampler& s, std::int32_t x, std::int32_t y)
{
    if constexpr (BytesPerPixel(F) == 2) {
        return UnpackByTable<F>(Load<F>(s.bits + s.pitch * y, x));
    } else {
        return Unpack<F>(Load<F>(s.bits + s.pitch * y, x));
    }
}

// How a sampler turns a texel index into one inside the texture.
enum class Addressing : std::uint8_t { Clamp, WrapPowerOfTwo, Wrap };

// size must be at least 1, which Usable has established before a sampler gets one of these
// functions.
template <Addressing A> std::int32_t AddressAs(std::int32_t i, std::int32_t size)
{
    if constexpr (A == Addressing::Clamp) {
        return std::clamp(i, 0, size - 1);
    } else if constexpr (A == Addressing::WrapPowerOfTwo) {
        // The mask also holds for negative indices in two's complement: with size 64, -1 & 63 is
        // 63, the last texel. It works for powers of two alone, so MakeSampler tests both sides
        // first.
        return i & (size - 1);
    } else {
        // The remainder takes the sign of i, hence the correction for negative indices: with size
        // 48, -1 % 48 is -1 and becomes 47.
        i %= size;
        return i < 0 ? i + size : i;
    }
}

// Samplers fill whole groups of lanes, each with one store, so that the vector loads of the
// stage after them find the values where they were stored; lanes past count read texels inside
// the texture too, never used.
template <class Sample> void SampleGroups(int count, std::uint32_t* argb, const Sample& sample)
{
    // count is in effect rounded up to a whole group: 5 fragments make 8 calls and 8 stored
    // texels. The coordinate arrays must be readable, and argb writable, that far.
    for (int group = 0; group < count; group += LaneGroup) {
        StoreLanes(argb + group, Uints4{sample(group), sample(group + 1), sample(group + 2), sample(group + 3)});
    }
}

// Coordinates carry 8 fraction bits. The arithmetic shift rounds down for negative ones too, so -1
// falls in texel -1 and is then clamped or wrapped, where a division would have put it in texel 0.
template <RasterFormat F, Addressing A>
void SamplePoint(const Sampler& s, const std::int32_t* ss, const std::int32_t* ts, int count, std::uint32_t* argb)
{
    // A copy: the texels written could otherwise be the sampler's own fields, read again each time.
    const Sampler sampler = s;
    SampleGroups(count, argb, [&](int k) {
        return Texel<F>(sampler, AddressAs<A>(ss[k] >> 8, sampler.width), AddressAs<A>(ts[k] >> 8, sampler.height));
    });
}

template <RasterFormat F, Addressing A>
void SampleBilinear(const Sampler& sampler, const std::int32_t* ss, const std::int32_t* ts, int count,
                    std::uint32_t* argb)
{
    // A copy, as in SamplePoint.
    const Sampler s = sampler;
    SampleGroups(count, argb, [&](int k) {
        // The four texels around the point, weighted by its distance from their centres.
        const std::int32_t x = ss[k] >> 8;
        // Half a texel has already been taken off for linear filtering (FillExact subtracts it
        // from scales_), so the whole part names the left or upper texel and the fraction is the
        // weight of the next. A coordinate of -64, a quarter texel below 0, gives texel -1 and
        // weight 192.
        const std::int32_t y = ts[k] >> 8;
        const std::int32_t x0 = AddressAs<A>(x, s.width);
        // The neighbour is addressed on its own, so at the last column it becomes column 0 when
        // wrapping and the same column when clamping.
        const std::int32_t x1 = AddressAs<A>(x + 1, s.width);
        const std::int32_t y0 = AddressAs<A>(y, s.height);
        const std::int32_t y1 = AddressAs<A>(y + 1, s.height);
        const auto wx = static_cast<std::uint32_t>(ss[k] & 0xFF);
        const auto wy = static_cast<std::uint32_t>(ts[k] & 0xFF);
        const std::uint32_t top = LerpArgb(Texel<F>(s, x0, y0), Texel<F>(s, x1, y0), wx);
        const std::uint32_t bottom = LerpArgb(Texel<F>(s, x0, y1), Texel<F>(s, x1, y1), wx);
        return LerpArgb(top, bottom, wy);
    });
}

// Format and addressing are fixed at compile time, leaving one indirect call per batch and no
// choice per texel. The filter is chosen here at run time, once for each sampler.
template <Addressing A> Sampler::SampleFn ChooseSample(RasterFormat format, bool bilinear)
{
    return WithFormat(format, [bilinear]<RasterFormat F>() -> Sampler::SampleFn {
        return bilinear ? SampleBilinear<F, A> : SamplePoint<F, A>;
    });
}

Sampler MakeSampler(const RasterStage& stage)
{
    Sampler sampler;
    const RasterTexture& texture = stage.texture;
    // Returning early keeps the texture's pointer and sizes out of the sampler, so a null or badly
    // sized texture draws as white and is not read.
    if (!Usable(texture.bits, texture.width, texture.height, texture.pitch, BytesPerPixel(texture.format))) {
        sampler.sample = SampleWhite;
        return sampler;
    }
    sampler.bits = static_cast<const std::uint8_t*>(texture.bits);
    sampler.width = texture.width;
    sampler.height = texture.height;
    sampler.pitch = texture.pitch;
    // Any address mode other than Clamp is treated as wrapping.
    sampler.wrap = stage.address != RasterAddress::Clamp;
    const bool bilinear = stage.filter == RasterFilter::Linear;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32.
    // Zero would pass as well, but Usable has refused it by now.
    const bool powerOfTwo = (texture.width & (texture.width - 1)) == 0 && (texture.height & (texture.height - 1)) == 0;
    if (!sampler.wrap) {
        sampler.sample = ChooseSample<Addressing::Clamp>(texture.format, bilinear);
    } else if (powerOfTwo) {
        sampler.sample = ChooseSample<Addressing::WrapPowerOfTwo>(texture.format, bilinear);
    } else {
        sampler.sample = ChooseSample<Addressing::Wrap>(texture.format, bilinear);
    }
    return sampler;
}

// Gives a weight of 0..255, where 255 stands for one, ready for Mul255. Inverse factors are 255
// minus the plain one.
std::uint32_t BlendFactor(RasterBlend factor, std::uint32_t src, std::uint32_t dst, int channel)
{
    // Colour factors read the alpha channel's own value in the alpha channel.
    switch (factor) {
    case RasterBlend::Zero:
        return 0;
    case RasterBlend::One:
        return 255;
    case RasterBlend::SrcColor:
        return Byte(src, channel);
    case RasterBlend::InvSrcColor:
        return 255 - Byte(src, channel);
    case RasterBlend::SrcAlpha:
        return Byte(src, 3);
    case RasterBlend::InvSrcAlpha:
        return 255 - Byte(src, 3);
    case RasterBlend::DestAlpha:
        // For target formats without alpha, Unpack supplies 255, so this factor acts as One there
        // and its inverse as Zero.
        return Byte(dst, 3);
    case RasterBlend::InvDestAlpha:
        return 255 - Byte(dst, 3);
    case RasterBlend::DestColor:
        return Byte(dst, channel);
    case RasterBlend::InvDestColor:
        return 255 - Byte(dst, channel);
    }
    return 0;
}

// Declared early because BlendAs, which comes before the definition, falls back on it.
std::uint32_t Blend(const RasterState& state, std::uint32_t src, std::uint32_t dst);

// Each channel of src times a and of dst times b, summed, a and b 0..255 per channel.
std::uint32_t MixArgb(std::uint32_t src, std::uint32_t a, std::uint32_t dst, std::uint32_t b)
{
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t value = Mul255(Byte(src, c), Byte(a, c)) + Mul255(Byte(dst, c), Byte(b, c));
        // The two products can add up to 510; without the limit the excess would spill into the
        // channel above.
        out |= std::min<std::uint32_t>(value, 255) << (8 * c);
    }
    return out;
}

template <PixelStage::BlendKind Kind>
std::uint32_t BlendAs(const RasterState& state, std::uint32_t src, std::uint32_t dst)
{
    using Kinds = PixelStage::BlendKind;
    if constexpr (Kind == Kinds::AlphaOver) {
        // (src a + dst (255 - a)) / 255 rounded, two channels at a time in 16-bit lanes: the sums
        // stay below 65536.
        constexpr std::uint32_t Lanes = 0x00FF00FFu;
        // The sum is rounded once, where Blend rounds each product, so the two can differ by one
        // step. With a source channel of 1, alpha 200 and a target channel of 3, this gives 365 /
        // 255, or 1, while Blend adds 1 and 1.
        const std::uint32_t alpha = src >> 24;
        const std::uint32_t rest = 255 - alpha;
        const auto divide = [](std::uint32_t sums) {
            const std::uint32_t t = sums + 0x00800080u;
            return ((t + ((t >> 8) & Lanes)) >> 8) & Lanes;
        };
        const std::uint32_t redBlue = divide((src & Lanes) * alpha + (dst & Lanes) * rest);
        const std::uint32_t alphaGreen = divide((src >> 8 & Lanes) * alpha + (dst >> 8 & Lanes) * rest);
        return redBlue | alphaGreen << 8;
    } else if constexpr (Kind == Kinds::Multiply) {
        // Source times 0 plus target times source. The product is the same whichever side supplies
        // the factor, so one loop serves both factor pairs that ChooseBlend maps here.
        return MixArgb(src, 0, dst, src);
    } else {
        return Blend(state, src, dst);
    }
}

std::uint32_t Blend(const RasterState& state, std::uint32_t src, std::uint32_t dst)
{
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        // Alpha goes through the same factors as the colours. With One and One, channels of 200
        // and 100 add up to 300 and are held at 255.
        const std::uint32_t value = Mul255(Byte(src, c), BlendFactor(state.srcBlend, src, dst, c)) +
            Mul255(Byte(dst, c), BlendFactor(state.destBlend, src, dst, c));
        out |= std::min<std::uint32_t>(value, 255) << (8 * c);
    }
    return out;
}

// Tells whether the operation's result depends on the wanted argument. An argument that is set but
// ignored by a select doesn't count, which spares the constructor from preparing a texture that
// has no effect.
bool ReadsArg(const RasterStageOp op, RasterStageArg arg1, RasterStageArg arg2, RasterStageArg wanted)
{
    switch (op) {
    case RasterStageOp::Disable:
        return false;
    case RasterStageOp::SelectArg1:
        return arg1 == wanted;
    case RasterStageOp::SelectArg2:
        return arg2 == wanted;
    case RasterStageOp::Modulate:
        break;
    }
    return arg1 == wanted || arg2 == wanted;
}

bool ReadsArg(const RasterStage& stage, RasterStageArg wanted)
{
    return ReadsArg(stage.colourOp, stage.colourArg1, stage.colourArg2, wanted) ||
        ReadsArg(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, wanted);
}

// Combine deals with a disabled alpha operation itself and its stages have no disabled colour
// operation, so the Disable case is there to complete the switch.
std::uint32_t Operate(RasterStageOp op, std::uint32_t arg1, std::uint32_t arg2)
{
    switch (op) {
    case RasterStageOp::SelectArg1:
        return arg1;
    case RasterStageOp::SelectArg2:
        return arg2;
    case RasterStageOp::Modulate:
        return Modulate(arg1, arg2);
    case RasterStageOp::Disable:
        break;
    }
    return arg2;
}

// The bits of the orders (less 1, equal 2, greater 4) that pass the function.
unsigned DepthPassBits(RasterCompare func)
{
    switch (func) {
    case RasterCompare::Never:
        return 0;
    case RasterCompare::Less:
        return 1;
    case RasterCompare::Equal:
        return 2;
    // Less and equal together: 1 + 2. DepthTest takes the bits apart again, one for each outcome
    // of the comparison.
    case RasterCompare::LessEqual:
        return 3;
    case RasterCompare::Greater:
        return 4;
    case RasterCompare::NotEqual:
        return 5;
    case RasterCompare::GreaterEqual:
        return 6;
    case RasterCompare::Always:
        break;
    }
    return 7;
}

// alphaArg1 is compared only when the alpha operation selects it, since the argument is irrelevant
// otherwise. The second colour argument is not compared at all; ChooseRecipe checks it where it
// matters.
bool Is(const RasterStage& stage, RasterStageOp colourOp, RasterStageArg arg1, RasterStageOp alphaOp,
        RasterStageArg alphaArg1)
{
    return stage.colourOp == colourOp && stage.colourArg1 == arg1 && stage.alphaOp == alphaOp &&
        (alphaOp != RasterStageOp::SelectArg1 || stage.alphaArg1 == alphaArg1);
}

} // namespace

// The renderer's usual stage set-ups get loops of their own.
PixelStage::Recipe PixelStage::ChooseRecipe(const RasterState& state, int stageCount)
{
    using Op = RasterStageOp;
    using Arg = RasterStageArg;
    const RasterStage& first = state.stages[0];
    const RasterStage& second = state.stages[1];
    if (stageCount == 0) {
        return Recipe::Diffuse;
    }
    // In stage 0 the current value still is the diffuse colour, so both settings mean the same
    // thing.
    const bool otherIsCurrentOrDiffuse = first.colourArg2 == Arg::Current || first.colourArg2 == Arg::Diffuse;
    if (stageCount == 1 && Is(first, Op::Modulate, Arg::Texture, Op::SelectArg1, Arg::Texture) &&
        otherIsCurrentOrDiffuse) {
        return Recipe::TextureTimesDiffuse;
    }
    // With both alpha operations disabled, the diffuse alpha passes through the two stages
    // untouched. The loop for this recipe in CombineAll relies on that, so a looser test here
    // would give wrong alpha there.
    if (stageCount == 2 && Is(first, Op::SelectArg1, Arg::Texture, Op::Disable, Arg::Texture) &&
        Is(second, Op::Modulate, Arg::Texture, Op::Disable, Arg::Texture) && second.colourArg2 == Arg::Current) {
        return Recipe::TextureTimesLightmap;
    }
    // Set-ups that are equivalent but written differently, such as Modulate with its arguments
    // swapped, also come here; Combine gives them the right result, one fragment at a time.
    return Recipe::General;
}

bool Usable(const void* bits, std::int32_t width, std::int32_t height, std::int32_t pitch, int bytesPerPixel)
{
    // The product is made in 64 bits so that a huge width cannot overflow and pass. As width is
    // positive, a zero or negative pitch is refused too.
    return bits != nullptr && width > 0 && height > 0 && std::int64_t{pitch} >= std::int64_t{width} * bytesPerPixel;
}

// Defined ahead of the constructor, whose lambda template takes its instances' addresses.
template <RasterFormat Target, PixelStage::BlendKind Kind>
void PixelStage::ShadeFor(const PixelStage& stage, const Fragments& f)
{
    // The depth test first: fragments it drops need no texels. The function's bit for less,
    // equal or greater says which pass.
    unsigned passed = (1u << f.count) - 1;
    // With no depth buffer, every fragment in the batch passes: a count of 5 gives the mask 31.
    if (stage.depth_ != nullptr) {
        passed = stage.DepthTest(f);
    }
    // This comes after the depth test, not before it, because DepthTest may still have depths to
    // write even when the colours stay as they are.
    if constexpr (Kind == BlendKind::KeepTarget) {
        return;
    }
    if (passed == 0) {
        return;
    }
    // Zeroed because a stage that doesn't sample leaves its row unwritten, yet CombineAll may
    // still load or pass on those values.
    Texels texels{};
    for (int s = 0; s < stage.stageCount_; ++s) {
        const auto index = static_cast<std::size_t>(s);
        if (stage.samples_[index]) {
            stage.samplers_[index].sample(stage.samplers_[index], f.s[index].data(), f.t[index].data(), f.count,
                                          texels[index].data());
        }
    }
    std::array<std::uint32_t, BatchSize> colours{};
    stage.CombineAll(f, texels, colours.data());

    std::uint8_t* row = stage.target_ + stage.targetPitch_ * f.y;
    if constexpr (Kind == BlendKind::Off && BytesPerPixel(Target) == 4) {
        // A whole batch drawn: two stores of four pixels each.
        if (passed == (1u << BatchSize) - 1) {
            // Packing white gives the bits the format keeps: 0xFFFFFF for Xrgb8888 and all 32 for
            // Argb8888. For these two formats, masking is thus the same as PackRounded.
            const Uints4 mask = Uints4{} + PackRounded<Target>(0xFFFFFFFFu);
            std::uint8_t* at = row + 4 * std::ptrdiff_t{f.x};
            StoreLanes(at, LoadLanes<Uints4>(colours.data()) & mask);
            StoreLanes(at + 4 * LaneGroup, LoadLanes<Uints4>(colours.data() + LaneGroup) & mask);
            return;
        }
    }
    for (int k = 0; k < f.count; ++k) {
        if ((passed >> k & 1u) == 0) {
            continue;
        }
        const std::int32_t x = f.x + k;
        std::uint32_t colour = colours[static_cast<std::size_t>(k)];
        if constexpr (Kind != BlendKind::Off) {
            // The target is read only when blending needs it. The blend works on 8-bit channels,
            // and the result is rounded to the target's format at the store below.
            colour = BlendAs<Kind>(stage.state_, colour, Unpack<Target>(Load<Target>(row, x)));
        }
        Store<Target>(row, x, PackRounded<Target>(colour));
    }
}

// Bit k of the result is set if fragment k passes. With zWrite on it also stores the new depths,
// so a second call for the same batch would test against the first call's values.
unsigned PixelStage::DepthTest(const Fragments& f) const
{
    // The whole batch in 16-bit lanes: depths are 0..0xFFFF. A whole batch's stored depths move in
    // one load and store; a shorter one's lane by lane, in registers (through memory, the vector
    // load would wait on the narrower stores).
    using ShortMasks8 = std::int16_t __attribute__((vector_size(16)));
    std::uint8_t* depthRow = depth_ + depthPitch_ * f.y + 2 * std::ptrdiff_t{f.x};
    const int count = f.count;
    // Lanes past count stay 0 and are compared like the others; the last mask drops their bits and
    // the short store skips them.
    Shorts8 old{};
    if (count == BatchSize) {
        old = LoadLanes<Shorts8>(depthRow);
    } else {
        for (int k = 0; k < count; ++k) {
            std::uint16_t stored = 0;
            std::memcpy(&stored, depthRow + 2 * k, 2);
            old[k] = stored;
        }
    }
    const auto z = LoadLanes<Shorts8>(f.z.data());
    // Limited before narrowing: a bias of 65536 would otherwise be cut to 0 and have no effect.
    const auto bias = static_cast<std::uint16_t>(std::min<std::uint32_t>(state_.zBias, 0xFFFF));
    // A subtraction that stops at 0. With z 5 and bias 10 the difference wraps to 65531, but the
    // comparison is false and clears it; with z 100 it leaves 90.
    const Shorts8 biased = (z - bias) & (z > bias);
    // All ones where the function passes less, equal, greater.
    const auto passes = [this](unsigned order) { return static_cast<std::int16_t>(-(depthPass_ >> order & 1u)); };
    // Exactly one of the three comparisons holds in a lane, so the lane passes if the function's
    // bit for that outcome is set. For LessEqual, equal depths pass through the second term.
    const ShortMasks8 pass =
        ((biased < old) & passes(0)) | ((biased == old) & passes(1)) | ((biased > old) & passes(2));
    if (state_.zWrite) {
        // Passing lanes take the new depth with the bias already taken off, and the others keep
        // the stored one, so a full batch can be written back whole.
        const Shorts8 kept = (biased & pass) | (old & ~pass);
        if (count == BatchSize) {
            StoreLanes(depthRow, kept);
        } else {
            for (int k = 0; k < count; ++k) {
                const std::uint16_t value = kept[k];
                std::memcpy(depthRow + 2 * k, &value, 2);
            }
        }
    }
    // Gives each lane a bit of its own, so that or-ing the lanes together builds the mask: lanes 0
    // and 2 passing give 1 | 4 = 5.
    const ShortMasks8 bits = pass & ShortMasks8{1, 2, 4, 8, 16, 32, 64, 128};
    unsigned passed = 0;
    for (int k = 0; k < BatchSize; ++k) {
        passed |= static_cast<unsigned>(bits[k]);
    }
    return passed & ((1u << count) - 1);
}

// The steps build on one another: stageCount_ bounds the loop that sets samples_ and scales_ and
// is needed by ChooseRecipe, and blend_ must be set before shade_ is chosen from it.
PixelStage::PixelStage(const RasterState& state, const RasterSurface& target, const RasterDepth& depth) : state_(state)
{
    target_ = static_cast<std::uint8_t*>(target.bits);
    targetPitch_ = target.pitch;
    // Depths take 2 bytes each. When the test is off or the buffer is not usable, depth_ is not
    // set here, and ShadeFor skips the test when it is null.
    if (state.zEnable && Usable(depth.bits, depth.width, depth.height, depth.pitch, 2)) {
        depth_ = reinterpret_cast<std::uint8_t*>(depth.bits);
        depthPitch_ = depth.pitch;
    }
    // Stages end at the first disabled colour operation, so a second stage behind a disabled first
    // one has no effect.
    while (stageCount_ < 2 && state.stages[static_cast<std::size_t>(stageCount_)].colourOp != RasterStageOp::Disable) {
        ++stageCount_;
    }
    needsColour_ = stageCount_ == 0;
    for (int s = 0; s < stageCount_; ++s) {
        const RasterStage& stage = state.stages[static_cast<std::size_t>(s)];
        samples_[static_cast<std::size_t>(s)] = ReadsArg(stage, RasterStageArg::Texture);
        // Stage 0's current value is the diffuse colour; so is the alpha a disabled alpha operation passes.
        needsColour_ = needsColour_ || ReadsArg(stage, RasterStageArg::Diffuse) ||
            (s == 0 && (ReadsArg(stage, RasterStageArg::Current) || stage.alphaOp == RasterStageOp::Disable));
        if (samples_[static_cast<std::size_t>(s)]) {
            samplers_[static_cast<std::size_t>(s)] = MakeSampler(stage);
            const Sampler& sampler = samplers_[static_cast<std::size_t>(s)];
            // Linear filtering measures from texel centres, which lie half a texel in from the
            // edges; point sampling needs the texel the coordinate falls in and so no shift.
            const float offset = stage.filter == RasterFilter::Linear ? 0.5f : 0.0f;
            scales_[static_cast<std::size_t>(s)] = {static_cast<float>(sampler.width),
                                                    static_cast<float>(sampler.height), offset};
            needsCoords_[stage.texCoordIndex & 1u] = true;
        }
    }
    // Blending asks for the colour whatever the factors are, even where the stages themselves
    // don't read it.
    needsColour_ = needsColour_ || state.blendEnable;
    for (std::size_t s = 0; s < 2; ++s) {
        coordSets_[s] = state.stages[s].texCoordIndex & 1u;
    }
    // Stage 0's width and height take the first two lanes and stage 1's the last two;
    // texelOffsets_ below must keep the same order.
    texelSizes_ = Floats4{scales_[0].width, scales_[0].height, scales_[1].width, scales_[1].height};
    texelOffsets_ = Floats4{scales_[0].offset, scales_[0].offset, scales_[1].offset, scales_[1].offset};
    recipe_ = ChooseRecipe(state, stageCount_);
    depthPass_ = DepthPassBits(state.zFunc);
    blend_ = ChooseBlend(state);
    // Makes ShadeFor for six formats and five kinds of blending, 30 instances, and keeps the
    // address of one. A new BlendKind needs a case here, or it falls to the general loop.
    shade_ = WithFormat(target.format, [this]<RasterFormat F>() -> ShadeFn {
        switch (blend_) {
        case BlendKind::Off:
            return ShadeFor<F, BlendKind::Off>;
        case BlendKind::AlphaOver:
            return ShadeFor<F, BlendKind::AlphaOver>;
        case BlendKind::Multiply:
            return ShadeFor<F, BlendKind::Multiply>;
        case BlendKind::KeepTarget:
            return ShadeFor<F, BlendKind::KeepTarget>;
        case BlendKind::General:
            break;
        }
        return ShadeFor<F, BlendKind::General>;
    });
}

std::uint32_t PixelStage::Combine(std::uint32_t diffuse, const std::array<std::uint32_t, 2>& texels) const
{
    // Without stages the loop doesn't run and the diffuse colour is the result.
    std::uint32_t current = diffuse;
    for (int s = 0; s < stageCount_; ++s) {
        const RasterStage& stage = state_.stages[static_cast<std::size_t>(s)];
        const auto arg = [&](RasterStageArg which) {
            switch (which) {
            case RasterStageArg::Diffuse:
                return diffuse;
            case RasterStageArg::Texture:
                return texels[static_cast<std::size_t>(s)];
            case RasterStageArg::Current:
                break;
            }
            return current;
        };
        const std::uint32_t colour = Operate(stage.colourOp, arg(stage.colourArg1), arg(stage.colourArg2));
        // A disabled alpha operation passes on the alpha of the stage before, or the diffuse alpha
        // in stage 0.
        const std::uint32_t alpha = stage.alphaOp == RasterStageOp::Disable
            ? current
            : Operate(stage.alphaOp, arg(stage.alphaArg1), arg(stage.alphaArg2));
        // Operate works on whole argb values for both operations; the colours come from one result
        // and the alpha from the other.
        current = (colour & 0x00FFFFFFu) | (alpha & 0xFF000000u);
    }
    return current;
}

void PixelStage::Fill(Fragments& f, const FixedValues& start, const FixedValues& end, int endIndex, bool flat,
                      std::uint32_t flatColour) const
{
    static_assert(BatchSize == 2 * LaneGroup);
    // FillBy takes its end as the value BatchSize steps after the start, so an end that far away
    // needs no stretching.
    if (endIndex >= BatchSize) {
        FillBy(f, 0, 2, start, end, flat, flatColour);
    } else {
        FixedValues stretched;
        Stretch(start, end, endIndex, flat, stretched);
        FillBy(f, 0, 2, start, stretched, flat, flatColour);
    }
}

void PixelStage::Stretch(const FixedValues& start, const FixedValues& end, int endIndex, bool flat,
                         FixedValues& stretched) const
{
    // An end nearer than BatchSize: where the line would be at BatchSize. Only the values the
    // fragments carry; each divisor a constant, which compiles to a multiplication.
    const auto stretchBy = [&]<std::int64_t Divisor>() {
        // The difference is multiplied in 64 bits, as eight times a 32-bit difference may not fit.
        // From 100 to 130 over 3 steps gives 100 + 30 x 8 / 3 = 180, the same 10 a step.
        const auto stretch = [](std::int32_t from, std::int32_t to) {
            return static_cast<std::int32_t>(from + (std::int64_t{to} - from) * BatchSize / Divisor);
        };
        // Flat colours and stages that don't sample leave their part of stretched unset; FillBy
        // skips the same parts and so doesn't read them.
        for (std::size_t c = 0; c < 4 && !flat; ++c) {
            stretched.colour[c] = stretch(start.colour[c], end.colour[c]);
        }
        for (std::size_t s = 0; s < 2; ++s) {
            if (samples_[s]) {
                stretched.s[s] = stretch(start.s[s], end.s[s]);
                stretched.t[s] = stretch(start.t[s], end.t[s]);
            }
        }
    };
    // An index without a case of its own is handled as 1, which keeps 0 from becoming a divisor.
    // BatchSize would land there as well, hence the branch in Fill before it calls Stretch.
    switch (endIndex) {
    case 2:
        stretchBy.template operator()<2>();
        break;
    case 3:
        stretchBy.template operator()<3>();
        break;
    case 4:
        stretchBy.template operator()<4>();
        break;
    case 5:
        stretchBy.template operator()<5>();
        break;
    case 6:
        stretchBy.template operator()<6>();
        break;
    case 7:
        stretchBy.template operator()<7>();
        break;
    default:
        stretchBy.template operator()<1>();
        break;
    }
}

// Fills one group of lanes and leaves the other as it was, so the halves of a batch can follow
// different lines. start belongs to the first lane of that half, and endIndex counts from there.
void PixelStage::FillHalf(Fragments& f, int half, const FixedValues& start, const FixedValues& end, int endIndex,
                          bool flat, std::uint32_t flatColour) const
{
    FixedValues stretched;
    Stretch(start, end, endIndex, flat, stretched);
    FillBy(f, LaneGroup * half, 1, start, stretched, flat, flatColour);
}

// Takes a value for each lane instead of a line between two ends. Both groups are written whatever
// f.count is, so values must be filled for the whole batch.
void PixelStage::FillExact(Fragments& f, const LaneValues& values, bool flat, std::uint32_t flatColour) const
{
    for (int group = 0; group < BatchSize; group += LaneGroup) {
        if (flat) {
            StoreLanes(f.diffuse.data() + group, Uints4{} + flatColour);
        } else {
            Uints4 argb{};
            for (std::size_t c = 0; c < 4; ++c) {
                // Colours are held in the order red, green, blue, alpha, which go to shifts 16, 8,
                // 0 and 24.
                const int shift = c == 3 ? 24 : 16 - 8 * static_cast<int>(c);
                const Floats4 channel = LoadLanes<Floats4>(values.colour[c].data() + group);
                // Within 0.5..255.5, where the signed conversion gives what an unsigned one would.
                const Ints4 value = __builtin_convertvector(LimitLanes(channel, 0.0f, 255.0f) + 0.5f, Ints4);
                argb |= std::bit_cast<Uints4>(value) << shift;
            }
            StoreLanes(f.diffuse.data() + group, argb);
        }
        for (std::size_t s = 0; s < 2; ++s) {
            if (!samples_[s]) {
                continue;
            }
            const unsigned set = state_.stages[s].texCoordIndex & 1u;
            const TexelScale& scale = scales_[s];
            const Floats4 u = LoadLanes<Floats4>(values.u[set].data() + group);
            const Floats4 v = LoadLanes<Floats4>(values.v[set].data() + group);
            // With u 0.5, a width of 64 and linear filtering this is 32 - 0.5 = 31.5, which
            // SampleBilinear splits into texel 31 and weight 128, halfway to texel 32.
            StoreLanes(f.s[s].data() + group, FloorFixedLanes(u * scale.width - scale.offset));
            StoreLanes(f.t[s].data() + group, FloorFixedLanes(v * scale.height - scale.offset));
        }
    }
}

void PixelStage::FillBy(Fragments& f, int firstLane, int groups, const FixedValues& start, const FixedValues& end,
                        bool flat, std::uint32_t flatColour) const
{
    const auto at = static_cast<std::size_t>(firstLane);
    // The line's lanes from firstLane on, one group of four or two.
    const auto fill = [&](std::int32_t from, std::int32_t to, std::int32_t* out) {
        const StepProducts products = StepLanes(from, to);
        StoreLanes(out + at, StepFrom(from, products.first));
        if (groups > 1) {
            StoreLanes(out + at + LaneGroup, StepFrom(from, products.second));
        }
    };
    if (flat) {
        // start.colour and end.colour are not read in this case, so callers may leave them unset.
        std::fill_n(f.diffuse.begin() + firstLane, LaneGroup * groups, flatColour);
    } else {
        std::array<Uints4, 2> argb{};
        for (std::size_t c = 0; c < 4; ++c) {
            const int shift = c == 3 ? 24 : 16 - 8 * static_cast<int>(c);
            const StepProducts products = StepLanes(start.colour[c], end.colour[c]);
            const auto channel = [&](Uints4 groupProducts) {
                // Channels carry 8 fraction bits, and 128 rounds to the nearest: 25728, or 100.5,
                // becomes 101. Nothing is clamped as in FillExact; the mask below merely keeps a
                // value out of range from spilling into other channels.
                const Uints4 value = std::bit_cast<Uints4>(StepFrom(start.colour[c], groupProducts) + 128) >> 8;
                return (value & 0xFFu) << shift;
            };
            argb[0] |= channel(products.first);
            argb[1] |= channel(products.second);
        }
        StoreLanes(f.diffuse.data() + at, argb[0]);
        // The second group is worked out in either case but stored only when asked for, so that
        // FillHalf doesn't write past its own half.
        if (groups > 1) {
            StoreLanes(f.diffuse.data() + at + LaneGroup, argb[1]);
        }
    }
    for (std::size_t s = 0; s < 2; ++s) {
        if (samples_[s]) {
            fill(start.s[s], end.s[s], f.s[s].data());
            fill(start.t[s], end.t[s], f.t[s].data());
        }
    }
}

void PixelStage::CombineAll(const Fragments& f, const Texels& texels, std::uint32_t* out) const
{
    const std::array<std::uint32_t, BatchSize>& diffuse = f.diffuse;
    switch (recipe_) {
    case Recipe::Diffuse:
        std::copy_n(diffuse.begin(), f.count, out);
        return;
    case Recipe::TextureTimesDiffuse:
        // Runs over the whole batch whatever f.count is, so out must hold BatchSize colours. Those
        // past count mean nothing, and ShadeFor's mask keeps them from being drawn.
        for (int group = 0; group < BatchSize; group += LaneGroup) {
            const auto texel = LoadLanes<Uints4>(texels[0].data() + group);
            const auto colour = LoadLanes<Uints4>(diffuse.data() + group);
            // Alpha is the texel's own, as this recipe requires stage 0 to select the texture's
            // alpha.
            StoreLanes(out + group, ModulateRgbLanes(texel, colour) | (texel & 0xFF000000u));
        }
        return;
    case Recipe::TextureTimesLightmap:
        for (int group = 0; group < BatchSize; group += LaneGroup) {
            const auto texel = LoadLanes<Uints4>(texels[0].data() + group);
            const auto light = LoadLanes<Uints4>(texels[1].data() + group);
            const auto colour = LoadLanes<Uints4>(diffuse.data() + group);
            StoreLanes(out + group, ModulateRgbLanes(texel, light) | (colour & 0xFF000000u));
        }
        return;
    case Recipe::General:
        break;
    }
    // Covers the remaining set-ups by running the stages for one fragment after another, up to
    // count.
    for (int k = 0; k < f.count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        out[k] = Combine(diffuse[i], {texels[0][i], texels[1][i]});
    }
}

PixelStage::BlendKind PixelStage::ChooseBlend(const RasterState& state)
{
    using B = RasterBlend;
    const B src = state.srcBlend;
    const B dst = state.destBlend;
    // One and Zero give the source times 255 / 255 plus nothing, the same as no blending, so the
    // target need not be read.
    if (!state.blendEnable || (src == B::One && dst == B::Zero)) {
        return BlendKind::Off;
    }
    if (src == B::SrcAlpha && dst == B::InvSrcAlpha) {
        return BlendKind::AlphaOver;
    }
    if ((src == B::Zero && dst == B::SrcColor) || (src == B::DestColor && dst == B::Zero)) {
        return BlendKind::Multiply;
    }
    // The target's colour would be written back unchanged, so ShadeFor stops after the depth test.
    if (src == B::Zero && dst == B::One) {
        return BlendKind::KeepTarget;
    }
    return BlendKind::General;
}

} // namespace raster
