/*
 * Keeps a copy of each image under a handle and turns it into a 16-bit Direct3D texture only when
 * one is asked for. GetTexture returns the texture a record already has, or runs
 * CreateTextureSurface, which sizes the surface by the device's limits, enumerates formats,
 * corrects gamma, converts the image and copies it in. Releasing the surfaces leaves the images,
 * so the next GetTexture builds them again. SetDirectDraw must have supplied an object before a
 * surface can be made.
 */
#include "render/direct3d/D3dTextureTable.h"

#include "core/Image.h"
#include "core/KivError.h"
#include "render/direct3d/D3dSurfaceLock.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Pixel-format flags a texture format must not have: bump map, luminance, alpha only, YUV,
// four-character code and the palettised ones.
constexpr std::uint32_t Unwanted = DdpfBumpDuDv | DdpfBumpLuminance | DdpfLuminance | DdpfAlpha | DdpfYuv | DdpfFourCc |
    DdpfPaletteIndexed1 | DdpfPaletteIndexed2 | DdpfPaletteIndexed4 | DdpfPaletteIndexed8 | DdpfPaletteIndexedTo8;

// Passed through the enumeration's context pointer: alphaWanted goes in, found and format come
// out.
struct FormatSearch {
    bool alphaWanted = false;
    bool found = false;
    PixelFormat format;
};

HResult OnTextureFormat(PixelFormat* format, void* context)
{
    auto& search = *static_cast<FormatSearch*>(context);
    if (!format || (format->flags & Unwanted) != 0 || (format->flags & DdpfRgb) == 0 || format->rgbBitCount != 16) {
        return D3dEnumRetOk;
    }
    const bool hasAlpha = (format->flags & DdpfAlphaPixels) != 0 && format->alphaMask != 0;
    if (hasAlpha != search.alphaWanted) {
        return D3dEnumRetOk;
    }
    // With alpha wanted, a mask of 0x8000 has one bit set, so it is stored and the search goes on;
    // a later 0xF000 has four, replaces it and ends the search. Without alpha the first match ends
    // it.
    search.format = *format;
    search.found = true;
    // A one-bit alpha is kept only until a later acceptable format comes.
    return hasAlpha && std::popcount(format->alphaMask) == 1 ? D3dEnumRetOk : D3dEnumRetCancel;
}

// The image in the 16-bit layout of a texture format with this red mask; null when there is none.
std::unique_ptr<Image> ConvertFor(const Image& image, std::uint32_t redMask)
{
    // Red in the top five bits means 5-6-5, one bit lower leaves room for 1-5-5-5, and four bits
    // below the top nibble mean 4-4-4-4.
    switch (redMask) {
    case 0xF800:
        return image.ConvertTo565();
    case 0x7C00:
        // Our 16-bit images are laid out as 1-5-5-5 already.
        return image.Bits() == 16 ? std::make_unique<Image>(image) : image.ConvertTo1555();
    case 0x0F00:
        return image.Bits() == 32 ? image.ConvertTo4444() : image.ConvertTo32()->ConvertTo4444();
    default:
        return nullptr;
    }
}

// One image row per surface row, as 16-bit words; what lies past the image (the padding up to a
// power of two or a square) is zero.
HResult CopyPixels(IDirectDrawSurface4& surface, const Image& image)
{
    D3dSurfaceLock lock(surface);
    if (!lock) {
        return lock.Result();
    }
    // The image must be no wider than the surface, or the subtraction below wraps round;
    // CreateTextureSurface only rounds sizes up. An image 100 wide on a surface 128 wide copies
    // 200 bytes and clears 56.
    const std::size_t rowBytes = static_cast<std::size_t>(image.Width()) * 2;
    for (std::int32_t y = 0; y < lock.Height(); ++y) {
        std::uint8_t* row = lock.Row(y);
        const std::size_t surfaceRow = static_cast<std::size_t>(lock.Width()) * 2;
        if (y < image.Height()) {
            std::memcpy(row, image.Row(y), rowBytes);
            std::memset(row + rowBytes, 0, surfaceRow - rowBytes);
        } else {
            std::memset(row, 0, surfaceRow);
        }
    }
    return DdOk;
}

} // namespace

// Defined here because the header only declares Image, and destroying a unique_ptr to it needs the
// whole type.
D3dTextureTable::D3dTextureTable() = default;
D3dTextureTable::~D3dTextureTable() = default;

std::int32_t D3dTextureTable::CreateTextureRecord(const Image& image, std::uint32_t stage)
{
    const std::int32_t handle = nextHandle_++;
    D3dTexture& record = records_[handle];
    record.image = std::make_unique<Image>(image);
    record.stage = stage;
    return handle;
}

// Makes no surface. The pointer stays good while other records come and go, until this handle is
// deleted.
const D3dTexture* D3dTextureTable::Find(std::int32_t handle) const
{
    const auto it = records_.find(handle);
    return it == records_.end() ? nullptr : &it->second;
}

void D3dTextureTable::SetGamma(float gamma)
{
    // NaN fails the comparisons and is refused too. Surfaces already made keep the gamma they were
    // made with.
    if (gamma > 0.0f && gamma <= 4.0f && gamma != gamma_) {
        gamma_ = gamma;
    }
}

void D3dTextureTable::ReleaseAllTextureSurfaces()
{
    for (auto& [handle, record] : records_) {
        record.texture.Reset();
        record.surface.Reset();
    }
}

void D3dTextureTable::DeleteTexture(std::int32_t handle)
{
    records_.erase(handle);
}

IDirect3DTexture2* D3dTextureTable::GetTexture(std::int32_t handle, IDirect3DDevice3* device)
{
    const auto it = records_.find(handle);
    if (it == records_.end()) {
        return nullptr;
    }
    // The device matters only when the texture is missing. A failure is not remembered, so the
    // next call tries again.
    if (!it->second.texture && CreateTextureSurface(handle, device) != DdOk) {
        return nullptr;
    }
    return it->second.texture.Get();
}

HResult D3dTextureTable::CreateTextureSurface(std::int32_t handle, IDirect3DDevice3* device)
{
    const auto it = records_.find(handle);
    if (it == records_.end()) {
        return D3dTextureCode::NoSuchTexture;
    }
    if (!device) {
        return ResultInvalidArg;
    }
    D3dTexture& record = it->second;
    // The old surface goes before the checks below, so a failure leaves the record with its image
    // alone.
    record.texture.Reset();
    record.surface.Reset();
    const Image& image = *record.image;

    if (!directDraw_) {
        return ResultFail;
    }
    D3dDeviceDesc hardware;
    D3dDeviceDesc software;
    if (const HResult hr = device->GetCaps(&hardware, &software); Failed(hr)) {
        return hr;
    }
    // A hardware description without flags means there is no hardware device, so the software
    // limits apply.
    const std::uint32_t textureCaps = hardware.flags != 0 ? hardware.triCaps.textureCaps : software.triCaps.textureCaps;

    SurfaceDesc desc;
    desc.flags = DdsdCaps | DdsdWidth | DdsdHeight | DdsdPixelFormat | DdsdTextureStage;
    desc.caps.caps = DdsCapsTexture;
    desc.caps.caps2 = DdsCaps2TextureManage;
    desc.textureStage = record.stage;
    desc.width = static_cast<std::uint32_t>(image.Width());
    desc.height = static_cast<std::uint32_t>(image.Height());
    // 100 x 60 becomes 128 x 64 here, and 128 x 128 if squares are required. Squaring second keeps
    // both rules, as the larger side is already a power of two.
    if (textureCaps & D3dPTextureCapsPow2) {
        desc.width = std::bit_ceil(desc.width);
        desc.height = std::bit_ceil(desc.height);
    }
    if (textureCaps & D3dPTextureCapsSquareOnly) {
        desc.width = desc.height = std::max(desc.width, desc.height);
    }

    FormatSearch search;
    search.alphaWanted = image.Bits() == 32;
    device->EnumTextureFormats(OnTextureFormat, &search);
    if (!search.found) {
        return ResultFail;
    }
    desc.pixelFormat = search.format;

    std::unique_ptr<Image> converted;
    try {
        // Null at gamma 1, where the image is converted directly. An error thrown by either step
        // ends like an unknown layout, with no converted image.
        const std::unique_ptr<Image> corrected = gamma_ != 1.0f ? image.ApplyGamma(gamma_) : nullptr;
        converted = ConvertFor(corrected ? *corrected : image, search.format.redMask);
    } catch (const KivError&) {
        converted.reset();
    }
    if (!converted) {
        // A layout we cannot write: the texture stays without a surface rather than failing the frame.
        return ResultFail;
    }

    IDirectDrawSurface4* raw = nullptr;
    if (const HResult hr = directDraw_->CreateSurface(desc, &raw, nullptr); Failed(hr) || !raw) {
        return Failed(hr) ? hr : ResultFail;
    }
    ComPtr<IDirectDrawSurface4> surface = ComPtr<IDirectDrawSurface4>::Adopt(raw);
    ComPtr<IDirect3DTexture2> texture;
    if (const HResult hr = QueryInterfaceAs(*surface, IidDirect3DTexture2, texture); Failed(hr) || !texture) {
        return Failed(hr) ? hr : ResultFail;
    }
    if (const HResult hr = CopyPixels(*surface, *converted); Failed(hr)) {
        return hr;
    }
    // Stored only once the pixels are in; the returns above drop the local pointers, so no
    // half-made surface stays in a record.
    record.surface = std::move(surface);
    record.texture = std::move(texture);
    return DdOk;
}
