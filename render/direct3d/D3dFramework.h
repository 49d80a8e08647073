#pragma once
// The DirectDraw and Direct3D objects of the Direct3D renderer: the DirectDraw and Direct3D
// interfaces, the primary surface, the back buffer, the depth buffer, the device and its viewport,
// opened for the driver, device and mode the catalogue picked. It shows finished frames (a flip in
// full screen, a copy into the window otherwise), restores lost surfaces and tears it all down
// again. Beside them it keeps the texture table, which is emptied when a framework is made (not
// when it is initialised again). Game thread only.
#include "platform/dx6/Direct3D.h"
#include "render/direct3d/D3dTextureTable.h"

#include <cstdint>

// Failing steps of Initialize and the framework's other calls; the layer's own codes pass through.
namespace D3dFrameworkCode {
inline constexpr HResult Unspecified = MakeResult(0x82000000u);
inline constexpr HResult DirectDraw = MakeResult(0x82000001u);
inline constexpr HResult CooperativeLevel = MakeResult(0x82000002u);
inline constexpr HResult Direct3D = MakeResult(0x82000003u);
inline constexpr HResult Device = MakeResult(0x82000004u);
inline constexpr HResult ZBuffer = MakeResult(0x82000005u);
inline constexpr HResult Viewport = MakeResult(0x82000006u);
inline constexpr HResult PrimarySurface = MakeResult(0x82000007u);
inline constexpr HResult Clipper = MakeResult(0x82000008u);
inline constexpr HResult DisplayMode = MakeResult(0x82000009u);
inline constexpr HResult BackBuffer = MakeResult(0x8200000Au);
inline constexpr HResult StillReferenced = MakeResult(0x8200000Bu);
inline constexpr HResult RenderTarget = MakeResult(0x8200000Cu);
inline constexpr HResult PaletteDisplay = MakeResult(0x8200000Du);
inline constexpr HResult NoFrontSurface = MakeResult(0x8200000Eu);
} // namespace D3dFrameworkCode

class D3dFramework {
public:
    // Initialize's flags; the renderer passes BackBuffer | ZBuffer, with FullScreen when it is.
    static constexpr std::uint32_t FullScreen = 0x01;
    static constexpr std::uint32_t BackBuffer = 0x02;
    static constexpr std::uint32_t ZBuffer = 0x04;
    static constexpr std::uint32_t Stencil = 0x08;
    static constexpr std::uint32_t NoFpuSetup = 0x10;

    D3dFramework();
    // The objects go with it.
    ~D3dFramework();
    D3dFramework(const D3dFramework&) = delete;
    D3dFramework& operator=(const D3dFramework&) = delete;

    // Opens everything for the window on the driver (null: the primary display) and device (null:
    // DirectDraw only) in mode (needed full screen). ResultInvalidArg without a window, or full
    // screen without a mode; on failure what was made goes again and the failing step's code is
    // returned.
    HResult Initialize(WindowHandle window, const Guid* driver, const Guid* device, const SurfaceDesc* mode,
                       std::uint32_t flags);
    // Releases every object; StillReferenced when the device or DirectDraw are still held elsewhere.
    HResult DestroyObjects();
    // The finished frame to the window; DdErrSurfaceLost asks for RestoreSurfaces.
    HResult ShowFrame();
    HResult RestoreSurfaces();

    IDirect3DDevice3* Device() const { return device_.Get(); }
    IDirect3DViewport3* Viewport() const { return viewport_.Get(); }
    IDirectDraw4* DirectDraw() const { return directDraw_.Get(); }
    IDirectDrawSurface4* RenderTarget() const { return renderTarget_.Get(); }
    IDirectDrawSurface4* FrontSurface() const { return front_.Get(); }
    IDirectDrawSurface4* ZBufferSurface() const { return zBuffer_.Get(); }
    // The client rectangle (windowed) or the mode's (full screen).
    const Rect& ViewportRect() const { return viewportRect_; }
    std::int32_t SurfaceWidth() const { return width_; }
    std::int32_t SurfaceHeight() const { return height_; }
    bool IsFullScreen() const { return fullScreen_; }
    const D3dDeviceDesc& DeviceDescription() const { return description_; }
    D3dTextureTable& Textures() { return textures_; }

private:
    HResult CreateObjects(const Guid* driver, const Guid* device, const SurfaceDesc* mode, std::uint32_t flags);
    HResult CreateSurfaces(const SurfaceDesc* mode, std::uint32_t flags);

    WindowHandle window_ = nullptr;
    bool fullScreen_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    Rect viewportRect_;
    std::uint32_t surfaceMemory_ = DdsCapsSystemMemory;
    PixelFormat zFormat_;
    D3dDeviceDesc description_;
    D3dTextureTable textures_;
    // In order of making: they go in reverse.
    ComPtr<IDirectDraw4> directDraw_;
    ComPtr<IDirect3D3> direct3D_;
    ComPtr<IDirectDrawSurface4> front_;
    ComPtr<IDirectDrawClipper> clipper_;
    ComPtr<IDirectDrawSurface4> backBuffer_;
    ComPtr<IDirectDrawSurface4> renderTarget_;
    ComPtr<IDirectDrawSurface4> zBuffer_;
    ComPtr<IDirect3DDevice3> device_;
    ComPtr<IDirect3DViewport3> viewport_;
};
