#pragma once
// The records, codes and flags of the DirectDraw/Direct3D-shaped device layer: just what the game's
// Direct3D back end uses. Values are the platform's numbers, so that code written against them
// reads the same; the records are plain C++ (natural sizes, no packed layouts).
#include "platform/ComUnknown.h"

#include <array>
#include <cstdint>

class SdlWindow;

// The window a device layer object draws into: the game window. Null where no window is bound.
using WindowHandle = SdlWindow*;

// Result codes of the device layer (negative values are failures).
constexpr HResult MakeDdResult(std::uint32_t code)
{
    return MakeResult(0x88760000u + code);
}

inline constexpr HResult DdOk = ResultOk;
inline constexpr HResult ResultNotImplemented = MakeResult(0x80004001u);
inline constexpr HResult DdErrGeneric = ResultFail;
inline constexpr HResult DdErrInvalidParams = ResultInvalidArg;
inline constexpr HResult DdErrOutOfMemory = ResultOutOfMemory;
inline constexpr HResult DdErrUnsupported = ResultNotImplemented;
inline constexpr HResult DdErrInvalidCaps = MakeDdResult(100);
inline constexpr HResult DdErrInvalidMode = MakeDdResult(120);
inline constexpr HResult DdErrInvalidObject = MakeDdResult(130);
inline constexpr HResult DdErrInvalidPixelFormat = MakeDdResult(145);
inline constexpr HResult DdErrInvalidRect = MakeDdResult(150);
inline constexpr HResult DdErrNoClipList = MakeDdResult(205);
inline constexpr HResult DdErrNoCooperativeLevelSet = MakeDdResult(212);
inline constexpr HResult DdErrNoExclusiveMode = MakeDdResult(225);
inline constexpr HResult DdErrNotFound = MakeDdResult(255);
inline constexpr HResult DdErrNotFlippable = MakeDdResult(360);
inline constexpr HResult DdErrOutOfVideoMemory = MakeDdResult(380);
inline constexpr HResult DdErrSurfaceAlreadyAttached = MakeDdResult(410);
inline constexpr HResult DdErrSurfaceBusy = MakeDdResult(430);
inline constexpr HResult DdErrSurfaceLost = MakeDdResult(450);
inline constexpr HResult DdErrSurfaceNotAttached = MakeDdResult(460);
inline constexpr HResult DdErrWasStillDrawing = MakeDdResult(540);
inline constexpr HResult DdErrPrimarySurfaceAlreadyExists = MakeDdResult(564);
inline constexpr HResult DdErrNotLocked = MakeDdResult(584);
inline constexpr HResult DdErrNoDirectDrawHw = MakeDdResult(610);
// Direct3D's own failures.
inline constexpr HResult D3dErrInvalidPrimitiveType = MakeDdResult(720);
inline constexpr HResult D3dErrInvalidVertexType = MakeDdResult(721);
inline constexpr HResult D3dErrSceneInScene = MakeDdResult(750);
inline constexpr HResult D3dErrSceneNotInScene = MakeDdResult(751);
inline constexpr HResult D3dErrViewportHasNoDevice = MakeDdResult(753);
inline constexpr HResult D3dErrInvalidRenderState = MakeDdResult(760);
inline constexpr HResult D3dErrInvalidTextureStage = MakeDdResult(761);
inline constexpr HResult D3dErrUnsupportedState = MakeDdResult(762);
inline constexpr HResult D3dErrNotInBegin = MakeDdResult(763);
inline constexpr HResult D3dErrInBegin = MakeDdResult(764);
inline constexpr HResult D3dErrZBufferNotPresent = MakeDdResult(765);
inline constexpr HResult D3dErrConflictingTextureFilter = MakeDdResult(766);
inline constexpr HResult D3dErrNoCurrentViewport = MakeDdResult(767);
inline constexpr HResult D3dErrInvalidDevice = MakeDdResult(768);

// Interface ids.
inline constexpr Guid IidDirectDraw4{0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
inline constexpr Guid IidDirect3D3{0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}};
inline constexpr Guid IidDirect3DTexture2{0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

// Device ids.
inline constexpr Guid IidDirect3DNullDevice{
    0x8767DF22, 0xBACC, 0x11D1, {0x89, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr Guid IidDirect3DRgbDevice{
    0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr Guid IidDirect3DRefDevice{
    0x50936643, 0x13E9, 0x11D1, {0x89, 0xAA, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr Guid IidDirect3DHalDevice{
    0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};

// A rectangle of pixels from the top left; right and bottom are one past the last.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Pixel format flags.
inline constexpr std::uint32_t DdpfAlphaPixels = 0x1;
inline constexpr std::uint32_t DdpfAlpha = 0x2;
inline constexpr std::uint32_t DdpfFourCc = 0x4;
inline constexpr std::uint32_t DdpfPaletteIndexed4 = 0x8;
inline constexpr std::uint32_t DdpfPaletteIndexedTo8 = 0x10;
inline constexpr std::uint32_t DdpfPaletteIndexed8 = 0x20;
inline constexpr std::uint32_t DdpfRgb = 0x40;
inline constexpr std::uint32_t DdpfYuv = 0x200;
inline constexpr std::uint32_t DdpfZBuffer = 0x400;
inline constexpr std::uint32_t DdpfPaletteIndexed1 = 0x800;
inline constexpr std::uint32_t DdpfPaletteIndexed2 = 0x1000;
inline constexpr std::uint32_t DdpfStencilBuffer = 0x4000;
inline constexpr std::uint32_t DdpfLuminance = 0x20000;
inline constexpr std::uint32_t DdpfBumpLuminance = 0x40000;
inline constexpr std::uint32_t DdpfBumpDuDv = 0x80000;

// A pixel format: colour (DdpfRgb, masks) or depth (DdpfZBuffer, zBitDepth and zBitMask).
struct PixelFormat {
    std::uint32_t flags = 0;
    std::uint32_t fourCc = 0;
    // Bits per pixel of a colour format, per texel of a texture format.
    std::uint32_t rgbBitCount = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0;
    // Depth formats.
    std::uint32_t zBitDepth = 0;
    std::uint32_t stencilBitDepth = 0;
    std::uint32_t zBitMask = 0;
    std::uint32_t stencilBitMask = 0;
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// The formats the layer knows.
inline constexpr PixelFormat PixelFormat565{DdpfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
inline constexpr PixelFormat PixelFormat555{DdpfRgb, 0, 16, 0x7C00, 0x03E0, 0x001F, 0};
inline constexpr PixelFormat PixelFormat1555{DdpfRgb | DdpfAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
inline constexpr PixelFormat PixelFormat4444{DdpfRgb | DdpfAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
inline constexpr PixelFormat PixelFormatX8R8G8B8{DdpfRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
inline constexpr PixelFormat PixelFormatZ16{DdpfZBuffer, 0, 0, 0, 0, 0, 0, 16, 0, 0xFFFF, 0};
// A palettised format: listed as display modes, never rendered to.
inline constexpr PixelFormat PixelFormatPalette8{DdpfRgb | DdpfPaletteIndexed8, 0, 8, 0, 0, 0, 0};

// Surface caps, first word.
inline constexpr std::uint32_t DdsCapsBackBuffer = 0x4;
inline constexpr std::uint32_t DdsCapsComplex = 0x8;
inline constexpr std::uint32_t DdsCapsFlip = 0x10;
inline constexpr std::uint32_t DdsCapsFrontBuffer = 0x20;
inline constexpr std::uint32_t DdsCapsOffscreenPlain = 0x40;
inline constexpr std::uint32_t DdsCapsPrimarySurface = 0x200;
inline constexpr std::uint32_t DdsCapsSystemMemory = 0x800;
inline constexpr std::uint32_t DdsCapsTexture = 0x1000;
inline constexpr std::uint32_t DdsCaps3dDevice = 0x2000;
inline constexpr std::uint32_t DdsCapsVideoMemory = 0x4000;
inline constexpr std::uint32_t DdsCapsZBuffer = 0x20000;
inline constexpr std::uint32_t DdsCapsMipMap = 0x400000;
inline constexpr std::uint32_t DdsCapsLocalVidMem = 0x10000000;
// Second word.
inline constexpr std::uint32_t DdsCaps2TextureManage = 0x10;

struct SurfaceCaps {
    std::uint32_t caps = 0;
    std::uint32_t caps2 = 0;
    std::uint32_t caps3 = 0;
    std::uint32_t caps4 = 0;
    friend bool operator==(const SurfaceCaps&, const SurfaceCaps&) = default;
};

// Which fields of a SurfaceDesc are meant.
inline constexpr std::uint32_t DdsdCaps = 0x1;
inline constexpr std::uint32_t DdsdHeight = 0x2;
inline constexpr std::uint32_t DdsdWidth = 0x4;
inline constexpr std::uint32_t DdsdPitch = 0x8;
inline constexpr std::uint32_t DdsdBackBufferCount = 0x20;
inline constexpr std::uint32_t DdsdLpSurface = 0x800;
inline constexpr std::uint32_t DdsdPixelFormat = 0x1000;
inline constexpr std::uint32_t DdsdRefreshRate = 0x40000;
inline constexpr std::uint32_t DdsdTextureStage = 0x100000;

// A surface or display mode description: what CreateSurface is asked for, what Lock, GetSurfaceDesc,
// GetDisplayMode and EnumDisplayModes report.
struct SurfaceDesc {
    std::uint32_t flags = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    // Bytes from one row to the next.
    std::int32_t pitch = 0;
    std::uint32_t backBufferCount = 0;
    std::uint32_t refreshRate = 0;
    // The locked pixels (Lock only).
    void* surface = nullptr;
    PixelFormat pixelFormat;
    SurfaceCaps caps;
    std::uint32_t textureStage = 0;
};

// DirectDraw capabilities (GetCaps).
inline constexpr std::uint32_t DdCaps3d = 0x1;
inline constexpr std::uint32_t DdCapsBlt = 0x40;
inline constexpr std::uint32_t DdCapsBltStretch = 0x200;
inline constexpr std::uint32_t DdCapsNoHardware = 0x2000000;
inline constexpr std::uint32_t DdCaps2CanRenderWindowed = 0x80000;

struct DdCaps {
    std::uint32_t caps = 0;
    std::uint32_t caps2 = 0;
    std::uint32_t videoMemoryTotal = 0;
    std::uint32_t videoMemoryFree = 0;
    SurfaceCaps surfaceCaps;
};

// Bit depths a device renders at or takes as depth buffers.
inline constexpr std::uint32_t DdbdBits8 = 0x800;
inline constexpr std::uint32_t DdbdBits16 = 0x400;
inline constexpr std::uint32_t DdbdBits24 = 0x200;
inline constexpr std::uint32_t DdbdBits32 = 0x100;

// Which fields of a device description are valid; a description with flags 0 describes no device
// of that kind (hardware or software).
inline constexpr std::uint32_t D3dddColorModel = 0x1;
inline constexpr std::uint32_t D3dddDevCaps = 0x2;
inline constexpr std::uint32_t D3dddLineCaps = 0x20;
inline constexpr std::uint32_t D3dddTriCaps = 0x40;
inline constexpr std::uint32_t D3dddDeviceRenderBitDepth = 0x80;
inline constexpr std::uint32_t D3dddDeviceZBufferBitDepth = 0x100;

inline constexpr std::uint32_t D3dColorModelMono = 0x1;
inline constexpr std::uint32_t D3dColorModelRgb = 0x2;

// Device capabilities.
inline constexpr std::uint32_t D3dDevCapsFloatTlVertex = 0x1;
inline constexpr std::uint32_t D3dDevCapsTlVertexSystemMemory = 0x40;
inline constexpr std::uint32_t D3dDevCapsTextureSystemMemory = 0x100;
inline constexpr std::uint32_t D3dDevCapsDrawPrimTlVertex = 0x400;
inline constexpr std::uint32_t D3dDevCapsSeparateTextureMemories = 0x4000;
inline constexpr std::uint32_t D3dDevCapsHwRasterization = 0x80000;

// Raster capabilities.
inline constexpr std::uint32_t D3dPRasterCapsDither = 0x1;
inline constexpr std::uint32_t D3dPRasterCapsZTest = 0x10;
inline constexpr std::uint32_t D3dPRasterCapsSubPixel = 0x20;
inline constexpr std::uint32_t D3dPRasterCapsZBias = 0x4000;
inline constexpr std::uint32_t D3dPRasterCapsZBufferLessHsr = 0x8000;

// Depth comparisons (caps bits).
inline constexpr std::uint32_t D3dPCmpCapsNever = 0x1;
inline constexpr std::uint32_t D3dPCmpCapsLess = 0x2;
inline constexpr std::uint32_t D3dPCmpCapsEqual = 0x4;
inline constexpr std::uint32_t D3dPCmpCapsLessEqual = 0x8;
inline constexpr std::uint32_t D3dPCmpCapsGreater = 0x10;
inline constexpr std::uint32_t D3dPCmpCapsNotEqual = 0x20;
inline constexpr std::uint32_t D3dPCmpCapsGreaterEqual = 0x40;
inline constexpr std::uint32_t D3dPCmpCapsAlways = 0x80;

// Blend factors (caps bits).
inline constexpr std::uint32_t D3dPBlendCapsZero = 0x1;
inline constexpr std::uint32_t D3dPBlendCapsOne = 0x2;
inline constexpr std::uint32_t D3dPBlendCapsSrcColor = 0x4;
inline constexpr std::uint32_t D3dPBlendCapsInvSrcColor = 0x8;
inline constexpr std::uint32_t D3dPBlendCapsSrcAlpha = 0x10;
inline constexpr std::uint32_t D3dPBlendCapsInvSrcAlpha = 0x20;
inline constexpr std::uint32_t D3dPBlendCapsDestAlpha = 0x40;
inline constexpr std::uint32_t D3dPBlendCapsInvDestAlpha = 0x80;
inline constexpr std::uint32_t D3dPBlendCapsDestColor = 0x100;
inline constexpr std::uint32_t D3dPBlendCapsInvDestColor = 0x200;

// Shading (caps bits).
inline constexpr std::uint32_t D3dPShadeCapsColorFlatRgb = 0x8;
inline constexpr std::uint32_t D3dPShadeCapsColorGouraudRgb = 0x20;
inline constexpr std::uint32_t D3dPShadeCapsAlphaFlatBlend = 0x1000;
inline constexpr std::uint32_t D3dPShadeCapsAlphaGouraudBlend = 0x4000;

// Texture capabilities.
inline constexpr std::uint32_t D3dPTextureCapsPerspective = 0x1;
inline constexpr std::uint32_t D3dPTextureCapsPow2 = 0x2;
inline constexpr std::uint32_t D3dPTextureCapsAlpha = 0x4;
inline constexpr std::uint32_t D3dPTextureCapsSquareOnly = 0x20;

// Texture filters (caps bits).
inline constexpr std::uint32_t D3dPTFilterCapsNearest = 0x1;
inline constexpr std::uint32_t D3dPTFilterCapsLinear = 0x2;
inline constexpr std::uint32_t D3dPTFilterCapsMinFPoint = 0x100;
inline constexpr std::uint32_t D3dPTFilterCapsMinFLinear = 0x200;
inline constexpr std::uint32_t D3dPTFilterCapsMagFPoint = 0x1000000;
inline constexpr std::uint32_t D3dPTFilterCapsMagFLinear = 0x2000000;

// Texture addressing (caps bits).
inline constexpr std::uint32_t D3dPTAddressCapsWrap = 0x1;
inline constexpr std::uint32_t D3dPTAddressCapsClamp = 0x4;

// Texture stage operations (caps bits).
inline constexpr std::uint32_t D3dTexOpCapsDisable = 0x1;
inline constexpr std::uint32_t D3dTexOpCapsSelectArg1 = 0x2;
inline constexpr std::uint32_t D3dTexOpCapsSelectArg2 = 0x4;
inline constexpr std::uint32_t D3dTexOpCapsModulate = 0x8;

// What a device draws for one primitive kind.
struct D3dPrimCaps {
    std::uint32_t miscCaps = 0;
    std::uint32_t rasterCaps = 0;
    std::uint32_t zCmpCaps = 0;
    std::uint32_t srcBlendCaps = 0;
    std::uint32_t destBlendCaps = 0;
    std::uint32_t alphaCmpCaps = 0;
    std::uint32_t shadeCaps = 0;
    std::uint32_t textureCaps = 0;
    std::uint32_t textureFilterCaps = 0;
    std::uint32_t textureBlendCaps = 0;
    std::uint32_t textureAddressCaps = 0;
    std::uint32_t stippleWidth = 0;
    std::uint32_t stippleHeight = 0;
};

// A Direct3D device description (hardware or software).
struct D3dDeviceDesc {
    std::uint32_t flags = 0;
    std::uint32_t colorModel = 0;
    std::uint32_t devCaps = 0;
    D3dPrimCaps lineCaps;
    D3dPrimCaps triCaps;
    std::uint32_t deviceRenderBitDepth = 0;
    std::uint32_t deviceZBufferBitDepth = 0;
    std::uint32_t maxBufferSize = 0;
    std::uint32_t maxVertexCount = 0;
    std::uint32_t minTextureWidth = 0;
    std::uint32_t minTextureHeight = 0;
    std::uint32_t maxTextureWidth = 0;
    std::uint32_t maxTextureHeight = 0;
    std::uint32_t maxTextureRepeat = 0;
    std::uint32_t maxTextureAspectRatio = 0;
    std::uint32_t textureOpCaps = 0;
    std::uint16_t maxTextureBlendStages = 0;
    std::uint16_t maxSimultaneousTextures = 0;
};

// FindDevice: search by GUID.
inline constexpr std::uint32_t D3dFdsGuid = 0x1;

struct D3dFindDeviceSearch {
    std::uint32_t flags = 0;
    Guid guid;
};

struct D3dFindDeviceResult {
    Guid guid;
    D3dDeviceDesc hardwareDesc;
    D3dDeviceDesc softwareDesc;
};

// Cooperative level flags.
inline constexpr std::uint32_t DdsclFullScreen = 0x1;
inline constexpr std::uint32_t DdsclAllowReboot = 0x2;
inline constexpr std::uint32_t DdsclNormal = 0x8;
inline constexpr std::uint32_t DdsclExclusive = 0x10;
inline constexpr std::uint32_t DdsclFpuSetup = 0x800;

// SetDisplayMode: a standard VGA mode (320 x 200 x 8).
inline constexpr std::uint32_t DdsdmStandardVgaMode = 0x1;

// DirectDrawEnumerateExA: which drivers besides the primary display.
inline constexpr std::uint32_t DdenumAttachedSecondaryDevices = 0x1;
inline constexpr std::uint32_t DdenumDetachedSecondaryDevices = 0x2;
inline constexpr std::uint32_t DdenumNonDisplayDevices = 0x4;

// What enumeration callbacks answer.
inline constexpr std::int32_t DdEnumRetCancel = 0;
inline constexpr std::int32_t DdEnumRetOk = 1;
inline constexpr HResult D3dEnumRetCancel = 0;
inline constexpr HResult D3dEnumRetOk = 1;

// Lock flags.
inline constexpr std::uint32_t DdLockWait = 0x1;
inline constexpr std::uint32_t DdLockReadOnly = 0x10;
inline constexpr std::uint32_t DdLockWriteOnly = 0x20;
inline constexpr std::uint32_t DdLockNoSysLock = 0x800;

// Flip and Blt: wait until the surface is free.
inline constexpr std::uint32_t DdFlipWait = 0x1;
inline constexpr std::uint32_t DdBltWait = 0x1000000;

// Transforms.
enum D3dTransformStateType : std::uint32_t {
    D3dTransformStateWorld = 1,
    D3dTransformStateView = 2,
    D3dTransformStateProjection = 3,
};

// Render states this device keeps.
enum D3dRenderStateType : std::uint32_t {
    D3dRenderStateTexturePerspective = 4,
    D3dRenderStateZEnable = 7,
    D3dRenderStateFillMode = 8,
    D3dRenderStateShadeMode = 9,
    D3dRenderStateZWriteEnable = 14,
    D3dRenderStateAlphaTestEnable = 15,
    D3dRenderStateSrcBlend = 19,
    D3dRenderStateDestBlend = 20,
    D3dRenderStateCullMode = 22,
    D3dRenderStateZFunc = 23,
    D3dRenderStateDitherEnable = 26,
    D3dRenderStateAlphaBlendEnable = 27,
    D3dRenderStateFogEnable = 28,
    D3dRenderStateSpecularEnable = 29,
    D3dRenderStateZBias = 47,
};

// Values of the render states.
inline constexpr std::uint32_t D3dZbFalse = 0;
inline constexpr std::uint32_t D3dZbTrue = 1;
inline constexpr std::uint32_t D3dFillSolid = 3;
inline constexpr std::uint32_t D3dShadeFlat = 1;
inline constexpr std::uint32_t D3dShadeGouraud = 2;
inline constexpr std::uint32_t D3dCullNone = 1;
inline constexpr std::uint32_t D3dCullCw = 2;
inline constexpr std::uint32_t D3dCullCcw = 3;
inline constexpr std::uint32_t D3dCmpNever = 1;
inline constexpr std::uint32_t D3dCmpLess = 2;
inline constexpr std::uint32_t D3dCmpEqual = 3;
inline constexpr std::uint32_t D3dCmpLessEqual = 4;
inline constexpr std::uint32_t D3dCmpGreater = 5;
inline constexpr std::uint32_t D3dCmpNotEqual = 6;
inline constexpr std::uint32_t D3dCmpGreaterEqual = 7;
inline constexpr std::uint32_t D3dCmpAlways = 8;
inline constexpr std::uint32_t D3dBlendZero = 1;
inline constexpr std::uint32_t D3dBlendOne = 2;
inline constexpr std::uint32_t D3dBlendSrcColor = 3;
inline constexpr std::uint32_t D3dBlendInvSrcColor = 4;
inline constexpr std::uint32_t D3dBlendSrcAlpha = 5;
inline constexpr std::uint32_t D3dBlendInvSrcAlpha = 6;
inline constexpr std::uint32_t D3dBlendDestAlpha = 7;
inline constexpr std::uint32_t D3dBlendInvDestAlpha = 8;
inline constexpr std::uint32_t D3dBlendDestColor = 9;
inline constexpr std::uint32_t D3dBlendInvDestColor = 10;
// Depth bias, as render state 47 takes it.
inline constexpr std::uint32_t D3dMaxZBias = 16;

// Texture stage states this device keeps.
enum D3dTextureStageStateType : std::uint32_t {
    D3dTssColorOp = 1,
    D3dTssColorArg1 = 2,
    D3dTssColorArg2 = 3,
    D3dTssAlphaOp = 4,
    D3dTssAlphaArg1 = 5,
    D3dTssAlphaArg2 = 6,
    D3dTssTexCoordIndex = 11,
    D3dTssAddress = 12,
    D3dTssAddressU = 13,
    D3dTssAddressV = 14,
    D3dTssMagFilter = 16,
    D3dTssMinFilter = 17,
    D3dTssMipFilter = 18,
};

// Stage operations.
inline constexpr std::uint32_t D3dTopDisable = 1;
inline constexpr std::uint32_t D3dTopSelectArg1 = 2;
inline constexpr std::uint32_t D3dTopSelectArg2 = 3;
inline constexpr std::uint32_t D3dTopModulate = 4;
// Stage arguments.
inline constexpr std::uint32_t D3dTaDiffuse = 0;
inline constexpr std::uint32_t D3dTaCurrent = 1;
inline constexpr std::uint32_t D3dTaTexture = 2;
// Texture addressing.
inline constexpr std::uint32_t D3dTAddressWrap = 1;
inline constexpr std::uint32_t D3dTAddressClamp = 3;
// Magnification, minification and mip filters.
inline constexpr std::uint32_t D3dTfgPoint = 1;
inline constexpr std::uint32_t D3dTfgLinear = 2;
inline constexpr std::uint32_t D3dTfnPoint = 1;
inline constexpr std::uint32_t D3dTfnLinear = 2;
inline constexpr std::uint32_t D3dTfpNone = 1;

// The number of texture stages the device keeps states for; MaxSimultaneousTextures of its
// description says how many of them draw.
inline constexpr std::uint32_t D3dTextureStageCount = 8;

// Primitive kinds.
enum D3dPrimitiveType : std::uint32_t {
    D3dPtPointList = 1,
    D3dPtLineList = 2,
    D3dPtLineStrip = 3,
    D3dPtTriangleList = 4,
    D3dPtTriangleStrip = 5,
    D3dPtTriangleFan = 6,
};

// DrawPrimitive flags.
inline constexpr std::uint32_t D3dDpWait = 0x1;
inline constexpr std::uint32_t D3dDpDoNotClip = 0x4;
inline constexpr std::uint32_t D3dDpDoNotUpdateExtents = 0x8;
inline constexpr std::uint32_t D3dDpDoNotLight = 0x10;

// Flexible vertex formats: the parts a vertex has, in this order. Only the four layouts below draw.
inline constexpr std::uint32_t D3dFvfXyz = 0x2;
inline constexpr std::uint32_t D3dFvfXyzRhw = 0x4;
inline constexpr std::uint32_t D3dFvfDiffuse = 0x40;
inline constexpr std::uint32_t D3dFvfTex1 = 0x100;
inline constexpr std::uint32_t D3dFvfTex2 = 0x200;

inline constexpr std::uint32_t D3dFvfColorVertex = D3dFvfXyz | D3dFvfDiffuse; // 0x42
inline constexpr std::uint32_t D3dFvfScreenVertex = D3dFvfXyzRhw | D3dFvfDiffuse; // 0x44
inline constexpr std::uint32_t D3dFvfColorTexVertex = D3dFvfXyz | D3dFvfDiffuse | D3dFvfTex1; // 0x142
inline constexpr std::uint32_t D3dFvfDualTexVertex = D3dFvfXyz | D3dFvfTex2; // 0x202

// The vertex of each layout, as the device reads it from the caller's array. Diffuse colours are
// packed alpha << 24 | red << 16 | green << 8 | blue.
struct D3dColorVertex {
    float x, y, z;
    std::uint32_t diffuse;
};
struct D3dScreenVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse;
};
struct D3dColorTexVertex {
    float x, y, z;
    std::uint32_t diffuse;
    float u, v;
};
struct D3dDualTexVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};

// The stride of a vertex of that format; 0 for a format the device does not draw.
constexpr std::uint32_t D3dVertexStride(std::uint32_t fvf)
{
    switch (fvf) {
    case D3dFvfColorVertex:
        return sizeof(D3dColorVertex);
    case D3dFvfScreenVertex:
        return sizeof(D3dScreenVertex);
    case D3dFvfColorTexVertex:
        return sizeof(D3dColorTexVertex);
    case D3dFvfDualTexVertex:
        return sizeof(D3dDualTexVertex);
    default:
        return 0;
    }
}

// A 4 x 4 transform for row vectors: a point p becomes p x m, so the translation is in m[3][0..2].
struct D3dMatrix {
    std::array<std::array<float, 4>, 4> m{};
    static constexpr D3dMatrix Identity()
    {
        D3dMatrix identity;
        for (int i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        return identity;
    }
    friend bool operator==(const D3dMatrix&, const D3dMatrix&) = default;
};

// A viewport: the pixels it covers on the render target and the clip volume mapped onto them.
struct D3dViewport2 {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float clipX = -1.0f;
    float clipY = 1.0f;
    float clipWidth = 2.0f;
    float clipHeight = 2.0f;
    float minZ = 0.0f;
    float maxZ = 1.0f;
    friend bool operator==(const D3dViewport2&, const D3dViewport2&) = default;
};

// A rectangle for Clear2: x2 and y2 one past the last pixel.
struct D3dRect {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};

// Clear2 flags.
inline constexpr std::uint32_t D3dClearTarget = 0x1;
inline constexpr std::uint32_t D3dClearZBuffer = 0x2;
inline constexpr std::uint32_t D3dClearStencil = 0x4;
