#pragma once
// A surface locked for reading or writing its pixels, unlocked when the lock goes. A surface
// still being drawn is asked again, for about a second at most, before the lock gives up with
// the still-drawing code.
#include "platform/dx6/DirectDraw.h"

#include <cstdint>

class D3dSurfaceLock {
public:
    // How long a surface that is still being drawn is waited for.
    static constexpr int StillDrawingWaitMs = 1000;

    explicit D3dSurfaceLock(IDirectDrawSurface4& surface);
    ~D3dSurfaceLock();
    D3dSurfaceLock(const D3dSurfaceLock&) = delete;
    D3dSurfaceLock& operator=(const D3dSurfaceLock&) = delete;

    explicit operator bool() const { return locked_; }
    HResult Result() const { return result_; }

    std::int32_t Width() const { return static_cast<std::int32_t>(desc_.width); }
    std::int32_t Height() const { return static_cast<std::int32_t>(desc_.height); }
    std::int32_t BitCount() const { return static_cast<std::int32_t>(desc_.pixelFormat.rgbBitCount); }
    std::uint32_t RedMask() const { return desc_.pixelFormat.redMask; }
    std::uint8_t* Row(std::int32_t y) const
    {
        return static_cast<std::uint8_t*>(desc_.surface) + static_cast<std::ptrdiff_t>(y) * desc_.pitch;
    }

private:
    IDirectDrawSurface4& surface_;
    SurfaceDesc desc_;
    HResult result_ = DdOk;
    bool locked_ = false;
};
