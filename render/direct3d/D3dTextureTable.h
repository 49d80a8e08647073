#pragma once
// The Direct3D renderer's textures: each handle keeps its image, and its texture surface is made
// from it on demand, so a device rebuilt after a resize gets its textures back on their next use.
// Handles count up from 1 and are never reused. Game thread only.
#include "platform/dx6/Direct3D.h"

#include <cstdint>
#include <map>
#include <memory>

class Image;

namespace D3dTextureCode {
// A handle that is not in the table.
inline constexpr HResult NoSuchTexture = MakeResult(0x887600FFu);
} // namespace D3dTextureCode

struct D3dTexture {
    std::unique_ptr<Image> image;
    ComPtr<IDirectDrawSurface4> surface;
    ComPtr<IDirect3DTexture2> texture;
    // 0, or 1 for a lightmap on a device with two stages that keeps a texture memory per stage.
    std::uint32_t stage = 0;
};

class D3dTextureTable {
public:
    D3dTextureTable();
    ~D3dTextureTable();
    D3dTextureTable(const D3dTextureTable&) = delete;
    D3dTextureTable& operator=(const D3dTextureTable&) = delete;

    // Where texture surfaces are made; null while there is no DirectDraw object.
    void SetDirectDraw(IDirectDraw4* directDraw) { directDraw_ = directDraw; }

    // Keeps a copy of image under a new handle.
    std::int32_t CreateTextureRecord(const Image& image, std::uint32_t stage);
    // (Re)makes the handle's surface on device: NoSuchTexture, ResultInvalidArg without a device,
    // ResultFail when the device has no fitting 16-bit format or the image cannot be converted.
    HResult CreateTextureSurface(std::int32_t handle, IDirect3DDevice3* device);
    // The handle's texture, its surface made first when missing; null for an unknown handle or a
    // surface that cannot be made.
    IDirect3DTexture2* GetTexture(std::int32_t handle, IDirect3DDevice3* device);
    // Every surface goes; the images stay.
    void ReleaseAllTextureSurfaces();
    // Frees the handle's record; unknown handles are ignored.
    void DeleteTexture(std::int32_t handle);
    // Taken only when 0 < g <= 4.
    void SetGamma(float gamma);
    float Gamma() const { return gamma_; }

    const D3dTexture* Find(std::int32_t handle) const;

private:
    std::map<std::int32_t, D3dTexture> records_;
    IDirectDraw4* directDraw_ = nullptr;
    std::int32_t nextHandle_ = 1;
    float gamma_ = 1.0f;
};
