#pragma once
// The Direct3D-shaped objects over the DirectDraw ones: the Direct3D interface of a DirectDraw
// object, the device that draws into a surface with our rasteriser, its viewports and textures.
// The device draws only what its description offers; other states, formats and values are refused
// with a failure code, never approximated.
//
// The device holds references to its Direct3D object, its render target, the viewports added to
// it and the textures set in its stages; a viewport and the Direct3D object hold their DirectDraw
// object. A texture is the texture interface of a texture surface and shares its reference count.
#include "platform/dx6/DirectDraw.h"
#include "platform/dx6/Dx6Types.h"

#include <cstdint>

class IDirect3D3;

// A texture surface as the device's stages take it (QueryInterface of a texture surface with
// IidDirect3DTexture2).
class IDirect3DTexture2 : public ComUnknown { };

class IDirect3DViewport3 : public ComUnknown {
public:
    // The rectangle must lie inside the device's render target once the viewport is added.
    virtual HResult SetViewport2(const D3dViewport2& viewport) = 0;
    virtual HResult GetViewport2(D3dViewport2* viewport) = 0;
    // Clears the rectangles (each cut to the viewport) of the render target (D3dClearTarget, to
    // colour, packed ARGB) and the depth buffer (D3dClearZBuffer, to z in 0..1).
    // D3dErrViewportHasNoDevice until the viewport is added to a device.
    virtual HResult Clear2(std::uint32_t count, const D3dRect* rects, std::uint32_t flags, std::uint32_t color, float z,
                           std::uint32_t stencil) = 0;
};

using D3dEnumPixelFormatsCallback = HResult (*)(PixelFormat* format, void* context);

class IDirect3DDevice3 : public ComUnknown {
public:
    virtual HResult GetCaps(D3dDeviceDesc* hardware, D3dDeviceDesc* software) = 0;
    // The 16-bit texture formats: 5-6-5, 1-5-5-5, 4-4-4-4.
    virtual HResult EnumTextureFormats(D3dEnumPixelFormatsCallback callback, void* context) = 0;
    virtual HResult AddViewport(IDirect3DViewport3* viewport) = 0;
    virtual HResult DeleteViewport(IDirect3DViewport3* viewport) = 0;
    // The viewport must have been added.
    virtual HResult SetCurrentViewport(IDirect3DViewport3* viewport) = 0;
    virtual HResult GetCurrentViewport(IDirect3DViewport3** viewport) = 0;
    virtual HResult SetRenderTarget(IDirectDrawSurface4* target, std::uint32_t flags) = 0;
    virtual HResult GetRenderTarget(IDirectDrawSurface4** target) = 0;
    virtual HResult GetDirect3D(IDirect3D3** direct3d) = 0;
    // Drawing happens between BeginScene and EndScene.
    virtual HResult BeginScene() = 0;
    virtual HResult EndScene() = 0;
    virtual HResult SetTransform(D3dTransformStateType type, const D3dMatrix& matrix) = 0;
    virtual HResult GetTransform(D3dTransformStateType type, D3dMatrix* matrix) = 0;
    virtual HResult SetRenderState(D3dRenderStateType state, std::uint32_t value) = 0;
    virtual HResult GetRenderState(D3dRenderStateType state, std::uint32_t* value) = 0;
    virtual HResult SetTextureStageState(std::uint32_t stage, D3dTextureStageStateType type, std::uint32_t value) = 0;
    virtual HResult GetTextureStageState(std::uint32_t stage, D3dTextureStageStateType type, std::uint32_t* value) = 0;
    // texture null: none in that stage.
    virtual HResult SetTexture(std::uint32_t stage, IDirect3DTexture2* texture) = 0;
    // The caller gets a reference; null when the stage has none.
    virtual HResult GetTexture(std::uint32_t stage, IDirect3DTexture2** texture) = 0;
    // count vertices of the layout fvf (D3dVertexStride) from vertices. Vertices with D3dFvfXyz go
    // through world, view and projection and are clipped; D3dFvfXyzRhw ones are screen positions.
    virtual HResult DrawPrimitive(D3dPrimitiveType type, std::uint32_t fvf, const void* vertices, std::uint32_t count,
                                  std::uint32_t flags) = 0;
    // The same, one vertex at a time: Begin, Vertex for each, End draws them.
    virtual HResult Begin(D3dPrimitiveType type, std::uint32_t fvf, std::uint32_t flags) = 0;
    virtual HResult Vertex(const void* vertex) = 0;
    virtual HResult End(std::uint32_t flags) = 0;
};

using D3dEnumDevicesCallback = HResult (*)(const Guid* guid, const char* description, const char* name,
                                           const D3dDeviceDesc* hardware, const D3dDeviceDesc* software, void* context);

class IDirect3D3 : public ComUnknown {
public:
    // The driver's devices (the catalogue's), until the callback answers D3dEnumRetCancel.
    virtual HResult EnumDevices(D3dEnumDevicesCallback callback, void* context) = 0;
    // By GUID (D3dFdsGuid); DdErrNotFound when the driver has no such device.
    virtual HResult FindDevice(const D3dFindDeviceSearch& search, D3dFindDeviceResult* result) = 0;
    // The depth formats the device takes (16 bits).
    virtual HResult EnumZBufferFormats(const Guid& device, D3dEnumPixelFormatsCallback callback, void* context) = 0;
    // A device of the driver drawing into target, which must be a 3-D device surface of a format
    // the device renders at (and have a depth buffer attached when the device needs one).
    virtual HResult CreateDevice(const Guid& device, IDirectDrawSurface4* target, IDirect3DDevice3** out,
                                 ComUnknown* outer) = 0;
    virtual HResult CreateViewport(IDirect3DViewport3** out, ComUnknown* outer) = 0;
};
