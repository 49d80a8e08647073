#include "platform/dx6/RasterPixels.h"

#include "platform/dx6/RasterFormats.h"

#include <algorithm>
#include <cmath>

namespace raster {

namespace {

// x * y / 255, rounded, for x and y in 0..255.
constexpr std::uint32_t Mul255(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

constexpr std::uint32_t Byte(std::uint32_t argb, int channel)
{
    return argb >> (8 * channel) & 0xFFu;
}

std::uint32_t ToByte(float value)
{
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    return static_cast<std::uint32_t>(value + 0.5f);
}

std::uint32_t Modulate(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        out |= Mul255(Byte(a, c), Byte(b, c)) << (8 * c);
    }
    return out;
}

// A texel coordinate as a whole number: huge or undefined values are pulled into a range where
// wrapping and clamping still work on integers.
float SafeCoord(float s)
{
    constexpr float Limit = 16777216.0f;
    if (!(s > -Limit)) {
        return s < 0.0f ? -Limit : 0.0f;
    }
    return std::min(s, Limit);
}

std::int32_t Address(std::int64_t i, std::int32_t size, bool wrap)
{
    if (wrap) {
        i %= size;
        return static_cast<std::int32_t>(i < 0 ? i + size : i);
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, size - 1));
}

void SampleWhite(const Sampler&, const float*, const float*, int count, std::uint32_t* argb)
{
    std::fill(argb, argb + count, 0xFFFFFFFFu);
}

template <RasterFormat F> std::uint32_t Texel(const Sampler& s, std::int32_t x, std::int32_t y)
{
    return Unpack<F>(Load<F>(s.bits + s.pitch * y, x));
}

template <RasterFormat F>
void SamplePoint(const Sampler& s, const float* u, const float* v, int count, std::uint32_t* argb)
{
    for (int k = 0; k < count; ++k) {
        const auto x = static_cast<std::int64_t>(std::floor(SafeCoord(u[k] * static_cast<float>(s.width))));
        const auto y = static_cast<std::int64_t>(std::floor(SafeCoord(v[k] * static_cast<float>(s.height))));
        argb[k] = Texel<F>(s, Address(x, s.width, s.wrap), Address(y, s.height, s.wrap));
    }
}

template <RasterFormat F>
void SampleBilinear(const Sampler& s, const float* u, const float* v, int count, std::uint32_t* argb)
{
    for (int k = 0; k < count; ++k) {
        const float fx = SafeCoord(u[k] * static_cast<float>(s.width) - 0.5f);
        const float fy = SafeCoord(v[k] * static_cast<float>(s.height) - 0.5f);
        const float floorX = std::floor(fx);
        const float floorY = std::floor(fy);
        const auto wx = static_cast<std::uint32_t>((fx - floorX) * 256.0f + 0.5f);
        const auto wy = static_cast<std::uint32_t>((fy - floorY) * 256.0f + 0.5f);
        const auto x = static_cast<std::int64_t>(floorX);
        const auto y = static_cast<std::int64_t>(floorY);
        const std::int32_t x0 = Address(x, s.width, s.wrap);
        const std::int32_t x1 = Address(x + 1, s.width, s.wrap);
        const std::int32_t y0 = Address(y, s.height, s.wrap);
        const std::int32_t y1 = Address(y + 1, s.height, s.wrap);
        const std::uint32_t t00 = Texel<F>(s, x0, y0);
        const std::uint32_t t10 = Texel<F>(s, x1, y0);
        const std::uint32_t t01 = Texel<F>(s, x0, y1);
        const std::uint32_t t11 = Texel<F>(s, x1, y1);
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t top = Byte(t00, c) * (256 - wx) + Byte(t10, c) * wx;
            const std::uint32_t bottom = Byte(t01, c) * (256 - wx) + Byte(t11, c) * wx;
            out |= ((top * (256 - wy) + bottom * wy + 32768) >> 16) << (8 * c);
        }
        argb[k] = out;
    }
}

Sampler MakeSampler(const RasterStage& stage)
{
    Sampler sampler;
    const RasterTexture& texture = stage.texture;
    if (!Usable(texture.bits, texture.width, texture.height, texture.pitch, BytesPerPixel(texture.format))) {
        sampler.sample = SampleWhite;
        return sampler;
    }
    sampler.bits = static_cast<const std::uint8_t*>(texture.bits);
    sampler.width = texture.width;
    sampler.height = texture.height;
    sampler.pitch = texture.pitch;
    sampler.wrap = stage.address != RasterAddress::Clamp;
    const bool bilinear = stage.filter == RasterFilter::Linear;
    sampler.sample = WithFormat(texture.format, [bilinear]<RasterFormat F>() -> Sampler::SampleFn {
        return bilinear ? SampleBilinear<F> : SamplePoint<F>;
    });
    return sampler;
}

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

std::uint32_t Blend(const RasterState& state, std::uint32_t src, std::uint32_t dst)
{
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t value = Mul255(Byte(src, c), BlendFactor(state.srcBlend, src, dst, c)) +
            Mul255(Byte(dst, c), BlendFactor(state.destBlend, src, dst, c));
        out |= std::min<std::uint32_t>(value, 255) << (8 * c);
    }
    return out;
}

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

} // namespace

bool Usable(const void* bits, std::int32_t width, std::int32_t height, std::int32_t pitch, int bytesPerPixel)
{
    return bits != nullptr && width > 0 && height > 0 && std::int64_t{pitch} >= std::int64_t{width} * bytesPerPixel;
}

PixelStage::PixelStage(const RasterState& state, const RasterSurface& target, const RasterDepth& depth) : state_(state)
{
    target_ = static_cast<std::uint8_t*>(target.bits);
    targetPitch_ = target.pitch;
    if (state.zEnable && Usable(depth.bits, depth.width, depth.height, depth.pitch, 2)) {
        depth_ = reinterpret_cast<std::uint8_t*>(depth.bits);
        depthPitch_ = depth.pitch;
    }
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
            needsCoords_[stage.texCoordIndex & 1u] = true;
        }
    }
    needsColour_ = needsColour_ || state.blendEnable;
    shade_ = WithFormat(target.format, []<RasterFormat F>() -> ShadeFn { return ShadeFor<F>; });
}

bool PixelStage::DepthPasses(std::uint32_t z, std::uint32_t stored) const
{
    switch (state_.zFunc) {
    case RasterCompare::Never:
        return false;
    case RasterCompare::Less:
        return z < stored;
    case RasterCompare::Equal:
        return z == stored;
    case RasterCompare::LessEqual:
        return z <= stored;
    case RasterCompare::Greater:
        return z > stored;
    case RasterCompare::NotEqual:
        return z != stored;
    case RasterCompare::GreaterEqual:
        return z >= stored;
    case RasterCompare::Always:
        break;
    }
    return true;
}

std::uint32_t PixelStage::Combine(std::uint32_t diffuse, const std::array<std::uint32_t, 2>& texels) const
{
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
        const std::uint32_t alpha = stage.alphaOp == RasterStageOp::Disable
            ? current
            : Operate(stage.alphaOp, arg(stage.alphaArg1), arg(stage.alphaArg2));
        current = (colour & 0x00FFFFFFu) | (alpha & 0xFF000000u);
    }
    return current;
}

template <RasterFormat Target> void PixelStage::ShadeFor(const PixelStage& stage, const Fragments& f)
{
    std::array<std::array<std::uint32_t, BatchSize>, 2> texels{};
    for (int s = 0; s < stage.stageCount_; ++s) {
        const auto index = static_cast<std::size_t>(s);
        if (stage.samples_[index]) {
            const unsigned set = stage.state_.stages[index].texCoordIndex & 1u;
            stage.samplers_[index].sample(stage.samplers_[index], f.u[set].data(), f.v[set].data(), f.count,
                                          texels[index].data());
        }
    }
    std::uint8_t* row = stage.target_ + stage.targetPitch_ * f.y;
    std::uint8_t* depthRow = stage.depth_ != nullptr ? stage.depth_ + stage.depthPitch_ * f.y : nullptr;
    const std::uint32_t bias = std::min<std::uint32_t>(stage.state_.zBias, 0xFFFF);
    for (int k = 0; k < f.count; ++k) {
        const std::int32_t x = f.x + k;
        const auto index = static_cast<std::size_t>(k);
        if (depthRow != nullptr) {
            const std::uint32_t z = f.z[index] > bias ? f.z[index] - bias : 0;
            std::uint16_t stored = 0;
            std::memcpy(&stored, depthRow + 2 * std::ptrdiff_t{x}, 2);
            if (!stage.DepthPasses(z, stored)) {
                continue;
            }
            if (stage.state_.zWrite) {
                const auto narrow = static_cast<std::uint16_t>(z);
                std::memcpy(depthRow + 2 * std::ptrdiff_t{x}, &narrow, 2);
            }
        }
        const std::uint32_t diffuse = ToByte(f.colour[3][index]) << 24 | ToByte(f.colour[0][index]) << 16 |
            ToByte(f.colour[1][index]) << 8 | ToByte(f.colour[2][index]);
        std::uint32_t colour = stage.Combine(diffuse, {texels[0][index], texels[1][index]});
        if (stage.state_.blendEnable) {
            colour = Blend(stage.state_, colour, Unpack<Target>(Load<Target>(row, x)));
        }
        Store<Target>(row, x, Pack<Target>(colour));
    }
}

} // namespace raster
