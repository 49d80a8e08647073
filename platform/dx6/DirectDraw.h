#pragma once
// The DirectDraw-shaped objects: the driver enumeration, the DirectDraw object, its surfaces (in
// memory: targets 5-6-5, 5-5-5 and X8R8G8B8, textures 5-6-5, 1-5-5-5 and 4-4-4-4, depth 16 bits)
// and the clipper. What the drivers, devices and modes are comes from the catalogue
// (Dx6Catalogue.h); the primary surface shows what is flipped or blitted to it in its window.
//
// Objects are reference counted, and nothing is freed while anything holds it: every surface and
// clipper holds its DirectDraw object, a surface holds the surfaces attached to it and its
// clipper, and a flip chain goes when neither its primary surface nor its back buffer is held. So
// a DirectDraw object whose last Release does not answer 0 is still held by something. Calls run
// on one thread at a time, presenting on the thread that made the primary surface (the game
// thread); reference counts may be changed from any thread.
#include "platform/dx6/Dx6Types.h"

#include <cstdint>

class IDirectDrawClipper : public ComUnknown {
public:
    // Binds the clipper to the window whose client area a blit to the primary surface may cover.
    virtual HResult SetHWnd(std::uint32_t flags, WindowHandle window) = 0;
    virtual HResult GetHWnd(WindowHandle* window) = 0;
};

class IDirectDrawSurface4 : public ComUnknown {
public:
    // rect null: the whole surface. desc gets the size, pitch, format, caps and, in surface, the
    // first byte of the rectangle. A lost surface answers DdErrSurfaceLost, a locked one
    // DdErrSurfaceBusy. Drawing is done when a call returns, so DdErrWasStillDrawing comes only
    // from the test seam. Surfaces without memory of their own (a windowed primary surface that is
    // no 3-D device) answer DdErrUnsupported.
    virtual HResult Lock(const Rect* rect, SurfaceDesc* desc, std::uint32_t flags, void* event) = 0;
    virtual HResult Unlock(const Rect* rect) = 0;
    // DdOk, or DdErrSurfaceLost when the surface's memory went (until Restore).
    virtual HResult IsLost() = 0;
    // Gives a lost surface its memory back; the pixels are undefined until drawn again.
    virtual HResult Restore() = 0;
    // Primary surface with a back buffer: exchanges their pixels and shows the new front.
    // overrideSurface must be null.
    virtual HResult Flip(IDirectDrawSurface4* overrideSurface, std::uint32_t flags) = 0;
    // Copies sourceRect of source into destRect of this surface (null rects: whole surfaces),
    // stretching with nearest pixels when the sizes differ and converting between formats. On a
    // windowed primary surface destRect is in screen coordinates (ClientScreenRect) and the copy
    // shows in the clipper's window. flags: DdBltWait or 0; fx must be null.
    virtual HResult Blt(const Rect* destRect, IDirectDrawSurface4* source, const Rect* sourceRect, std::uint32_t flags,
                        const void* fx) = 0;
    // The attached surface with all of caps (DdsCapsBackBuffer: a primary surface's back buffer,
    // DdsCapsZBuffer: the depth buffer); the caller gets a reference. DdErrNotFound when none.
    virtual HResult GetAttachedSurface(const SurfaceCaps& caps, IDirectDrawSurface4** out) = 0;
    // Attaches a depth buffer of the same size to a surface that can be drawn into.
    virtual HResult AddAttachedSurface(IDirectDrawSurface4* attached) = 0;
    virtual HResult DeleteAttachedSurface(std::uint32_t flags, IDirectDrawSurface4* attached) = 0;
    virtual HResult SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HResult GetClipper(IDirectDrawClipper** out) = 0;
    virtual HResult GetPixelFormat(PixelFormat* format) = 0;
    // As Lock reports, without the pixels.
    virtual HResult GetSurfaceDesc(SurfaceDesc* desc) = 0;
    virtual HResult GetCaps(SurfaceCaps* caps) = 0;
};

// The first interface DirectDrawCreate gives: only good for asking for IDirectDraw4.
class IDirectDraw : public ComUnknown { };

using DdEnumModesCallback2 = HResult (*)(SurfaceDesc* mode, void* context);

class IDirectDraw4 : public ComUnknown {
public:
    // The driver's capabilities, as its catalogue entry gives them; either pointer may be null.
    virtual HResult GetCaps(DdCaps* hardware, DdCaps* emulation) = 0;
    // Every display mode of the driver (filter null, or matching its width, height and bit count
    // where its flags name them), until the callback answers DdEnumRetCancel.
    virtual HResult EnumDisplayModes(std::uint32_t flags, const SurfaceDesc* filter, void* context,
                                     DdEnumModesCallback2 callback) = 0;
    // The current mode: the one SetDisplayMode set, else the desktop's.
    virtual HResult GetDisplayMode(SurfaceDesc* mode) = 0;
    // DdsclNormal (windowed) or DdsclExclusive | DdsclFullScreen (full screen), each with the
    // optional DdsclAllowReboot and DdsclFpuSetup. Full screen needs a window.
    virtual HResult SetCooperativeLevel(WindowHandle window, std::uint32_t flags) = 0;
    // A mode of the driver's list; exclusive full screen only. It sets the size and format of the
    // primary surfaces made afterwards (the monitor keeps its own mode).
    virtual HResult SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                                   std::uint32_t refreshRate, std::uint32_t flags) = 0;
    virtual HResult RestoreDisplayMode() = 0;
    // Primary surfaces (with DdsCapsFlip | DdsCapsComplex and a back buffer count of 1: a flip
    // chain), off-screen plain surfaces, textures and depth buffers. Formats and caps the layer
    // lacks are refused (DdErrInvalidPixelFormat, DdErrInvalidCaps), never approximated.
    virtual HResult CreateSurface(const SurfaceDesc& desc, IDirectDrawSurface4** out, ComUnknown* outer) = 0;
    virtual HResult CreateClipper(std::uint32_t flags, IDirectDrawClipper** out, ComUnknown* outer) = 0;
};

// Driver enumeration: a driver's GUID (null for the primary display), its description and name,
// and (EnumerateEx only) its monitor. Answering DdEnumRetCancel stops the enumeration.
using DdEnumCallbackExA = std::int32_t (*)(const Guid* guid, const char* description, const char* name, void* context,
                                           std::intptr_t monitor);
using DdEnumCallbackA = std::int32_t (*)(const Guid* guid, const char* description, const char* name, void* context);

// Whether the layer is there to be enumerated (the catalogue says), and whether it offers the
// extended enumeration.
bool DirectDrawModuleLoaded();
bool DirectDrawHasEnumerateEx();

// flags: any of the Ddenum* bits; without them only drivers of the primary display are listed.
HResult DirectDrawEnumerateExA(DdEnumCallbackExA callback, void* context, std::uint32_t flags);
HResult DirectDrawEnumerateA(DdEnumCallbackA callback, void* context);
// driver null: the primary display's driver. outer must be null.
HResult DirectDrawCreate(const Guid* driver, IDirectDraw** out, ComUnknown* outer);

// The window's client area in the screen coordinates a windowed primary surface is blitted in.
Rect ClientScreenRect(WindowHandle window);
