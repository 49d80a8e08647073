/*
 * Opens, shows and tears down the DirectDraw and Direct3D objects behind one window. Initialize
 * records the window and screen mode, then CreateObjects goes step by step: DirectDraw,
 * cooperative level, device description and depth format, surfaces, device, viewport. A failed
 * step sends whatever was made through DestroyObjects. CreateSurfaces relies on the description,
 * depth format and memory kind found just before it, and leaves the render target on which the
 * device is then created. ShowFrame hands a lost surface's code to its caller, and RestoreSurfaces
 * is the answer to it.
 */
#include "render/direct3d/D3dFramework.h"

namespace {

// The out-of-video-memory code is the layer's own and passes through; every other failure of a
// step becomes that step's code.
HResult StepCode(HResult result, HResult step)
{
    // A call that succeeds but leaves a null pointer lands here too: its result is not the
    // out-of-memory code, so the caller gets the step's failure code and not a success.
    return result == DdErrOutOfVideoMemory ? result : step;
}

// A surface or object from a raw out pointer, held.
template <class T> ComPtr<T> Hold(T* raw)
{
    // The out pointer already carries the reference taken by the call that filled it, so it is
    // taken over, not shared.
    return ComPtr<T>::Adopt(raw);
}

// Releases the holder's reference and tells how many remain.
template <class T> std::uint32_t ReleaseCounting(ComPtr<T>& held)
{
    T* object = held.Get();
    if (!object) {
        return 0;
    }
    // The extra reference keeps the object alive through Reset, so that the final Release can
    // return a count. With the holder as sole owner the count runs 1, 2, 1, 0; with one more owner
    // elsewhere it ends at 1.
    object->AddRef();
    held.Reset();
    return object->Release();
}

// Travels through EnumZBufferFormats as the context pointer: the wanted flags go in, the chosen
// format comes out.
struct ZSearch {
    std::uint32_t wantedFlags = DdpfZBuffer;
    bool found = false;
    PixelFormat format;
};

HResult OnZFormat(PixelFormat* format, void* context)
{
    auto& search = *static_cast<ZSearch*>(context);
    // The flags must match exactly, so a depth format that also has stencil bits is passed over
    // when plain depth is wanted, and the other way round.
    if (!format || format->flags != search.wantedFlags) {
        return D3dEnumRetOk;
    }
    search.format = *format;
    search.found = true;
    // A 16-bit format ends the search; otherwise it goes on and a later match replaces an earlier
    // one. Offered 24, 16 and 32 bits it keeps 16; offered 24 and then 32 it keeps 32.
    return format->zBitDepth == 16 ? D3dEnumRetCancel : D3dEnumRetOk;
}

} // namespace

D3dFramework::D3dFramework() = default;

D3dFramework::~D3dFramework()
{
    DestroyObjects();
}

HResult D3dFramework::Initialize(WindowHandle window, const Guid* driver, const Guid* device, const SurfaceDesc* mode,
                                 std::uint32_t flags)
{
    const bool fullScreen = (flags & FullScreen) != 0;
    if (!window || (fullScreen && !mode)) {
        return ResultInvalidArg;
    }
    window_ = window;
    fullScreen_ = fullScreen;
    // The window and screen mode are stored before this call because the creation steps read them,
    // and so does DestroyObjects when it gives the cooperative level back.
    HResult result = CreateObjects(driver, device, mode, flags);
    if (Failed(result)) {
        DestroyObjects();
        if (result == ResultFail) {
            result = D3dFrameworkCode::Unspecified;
        }
    }
    return result;
}

HResult D3dFramework::CreateObjects(const Guid* driver, const Guid* device, const SurfaceDesc* mode,
                                    std::uint32_t flags)
{
    IDirectDraw* rawDirectDraw = nullptr;
    if (const HResult hr = DirectDrawCreate(driver, &rawDirectDraw, nullptr); Failed(hr) || !rawDirectDraw) {
        return StepCode(hr, D3dFrameworkCode::DirectDraw);
    }
    {
        // The first interface serves to ask for the newer one and is released at the end of this
        // block; directDraw_ then keeps the object alive by itself.
        const ComPtr<IDirectDraw> first = Hold(rawDirectDraw);
        if (const HResult hr = QueryInterfaceAs(*first, IidDirectDraw4, directDraw_); Failed(hr) || !directDraw_) {
            return StepCode(hr, D3dFrameworkCode::DirectDraw);
        }
    }
    std::uint32_t level = fullScreen_ ? DdsclExclusive | DdsclFullScreen | DdsclAllowReboot : DdsclNormal;
    if ((flags & NoFpuSetup) == 0) {
        level |= DdsclFpuSetup;
    }
    if (const HResult hr = directDraw_->SetCooperativeLevel(window_, level); Failed(hr)) {
        return StepCode(hr, D3dFrameworkCode::CooperativeLevel);
    }

    // The device is described before the surfaces are made, since the depth buffer's format, its
    // memory and whether it is needed at all depend on it.
    if (device) {
        if (const HResult hr = QueryInterfaceAs(*directDraw_, IidDirect3D3, direct3D_); Failed(hr) || !direct3D_) {
            return StepCode(hr, D3dFrameworkCode::Direct3D);
        }
        D3dFindDeviceSearch search;
        search.flags = D3dFdsGuid;
        search.guid = *device;
        D3dFindDeviceResult found;
        if (const HResult hr = direct3D_->FindDevice(search, &found); Failed(hr)) {
            return StepCode(hr, D3dFrameworkCode::Direct3D);
        }
        // A hardware description with no flags set means that the device found is a software one.
        const bool hardware = found.hardwareDesc.flags != 0;
        description_ = hardware ? found.hardwareDesc : found.softwareDesc;
        // The depth buffer has to lie where the rasteriser can reach it: video memory for
        // hardware, system memory for software.
        surfaceMemory_ = hardware ? DdsCapsVideoMemory : DdsCapsSystemMemory;
        ZSearch z;
        z.wantedFlags = (flags & Stencil) ? DdpfZBuffer | DdpfStencilBuffer : DdpfZBuffer;
        direct3D_->EnumZBufferFormats(*device, OnZFormat, &z);
        if (!z.found) {
            return D3dFrameworkCode::ZBuffer;
        }
        zFormat_ = z.format;
    }

    if (const HResult hr = CreateSurfaces(mode, flags); Failed(hr)) {
        return hr;
    }
    if (!device) {
        return DdOk;
    }

    SurfaceDesc display;
    // The display's depth is read after any mode change made by CreateSurfaces. A display of 8
    // bits or fewer is refused, one of 16 passes.
    if (Failed(directDraw_->GetDisplayMode(&display)) || display.pixelFormat.rgbBitCount <= 8) {
        return D3dFrameworkCode::PaletteDisplay;
    }
    IDirect3DDevice3* rawDevice = nullptr;
    // By now CreateSurfaces has attached any depth buffer to the render target, as the device
    // needs when it is created on that surface.
    if (const HResult hr = direct3D_->CreateDevice(*device, renderTarget_.Get(), &rawDevice, nullptr);
        Failed(hr) || !rawDevice) {
        return StepCode(hr, D3dFrameworkCode::Device);
    }
    device_ = Hold(rawDevice);

    IDirect3DViewport3* rawViewport = nullptr;
    if (const HResult hr = direct3D_->CreateViewport(&rawViewport, nullptr); Failed(hr) || !rawViewport) {
        return StepCode(hr, D3dFrameworkCode::Viewport);
    }
    viewport_ = Hold(rawViewport);
    D3dViewport2 data;
    data.x = 0;
    data.y = 0;
    data.width = static_cast<std::uint32_t>(width_);
    data.height = static_cast<std::uint32_t>(height_);
    // The order matters: a viewport takes its settings once it belongs to a device, and can be
    // made current only after it was added. The first failure skips the rest.
    if (HResult hr = device_->AddViewport(viewport_.Get()); Failed(hr) || Failed(hr = viewport_->SetViewport2(data)) ||
        Failed(hr = device_->SetCurrentViewport(viewport_.Get()))) {
        return StepCode(hr, D3dFrameworkCode::Viewport);
    }
    textures_.SetDirectDraw(directDraw_.Get());
    return DdOk;
}

HResult D3dFramework::CreateSurfaces(const SurfaceDesc* mode, std::uint32_t flags)
{
    const bool backBuffer = (flags & BackBuffer) != 0;
    IDirectDrawSurface4* raw = nullptr;
    if (fullScreen_) {
        width_ = static_cast<std::int32_t>(mode->width);
        height_ = static_cast<std::int32_t>(mode->height);
        viewportRect_ = {0, 0, width_, height_};
        const std::uint32_t bits = mode->pixelFormat.rgbBitCount;
        // 320 x 200 at 8 bits asks for the standard VGA mode; the same size at 16 bits does not.
        const bool vga = mode->width == 320 && mode->height == 200 && bits == 8;
        if (const HResult hr = directDraw_->SetDisplayMode(mode->width, mode->height, bits, mode->refreshRate,
                                                           vga ? DdsdmStandardVgaMode : 0);
            Failed(hr)) {
            return StepCode(hr, D3dFrameworkCode::DisplayMode);
        }
        SurfaceDesc primary;
        primary.flags = DdsdCaps;
        primary.caps.caps = DdsCapsPrimarySurface | DdsCaps3dDevice;
        // With a back buffer the primary surface becomes a flipping chain of two, and the second
        // surface is fetched from it below, not created separately.
        if (backBuffer) {
            primary.flags |= DdsdBackBufferCount;
            primary.caps.caps |= DdsCapsFlip | DdsCapsComplex;
            primary.backBufferCount = 1;
        }
        if (const HResult hr = directDraw_->CreateSurface(primary, &raw, nullptr); Failed(hr) || !raw) {
            return StepCode(hr, D3dFrameworkCode::PrimarySurface);
        }
        front_ = Hold(raw);
        if (backBuffer) {
            raw = nullptr;
            SurfaceCaps caps;
            caps.caps = DdsCapsBackBuffer;
            if (const HResult hr = front_->GetAttachedSurface(caps, &raw); Failed(hr) || !raw) {
                return StepCode(hr, D3dFrameworkCode::BackBuffer);
            }
            backBuffer_ = Hold(raw);
        }
    } else {
        const Rect client = ClientScreenRect(window_);
        width_ = client.Width();
        height_ = client.Height();
        viewportRect_ = {0, 0, width_, height_};
        SurfaceDesc primary;
        primary.flags = DdsdCaps;
        // With a back buffer the device draws there and the primary surface just receives copies,
        // so it needs no 3D capability.
        primary.caps.caps = backBuffer ? DdsCapsPrimarySurface : DdsCapsPrimarySurface | DdsCaps3dDevice;
        if (const HResult hr = directDraw_->CreateSurface(primary, &raw, nullptr); Failed(hr) || !raw) {
            return StepCode(hr, D3dFrameworkCode::PrimarySurface);
        }
        front_ = Hold(raw);
        IDirectDrawClipper* rawClipper = nullptr;
        if (HResult hr = directDraw_->CreateClipper(0, &rawClipper, nullptr); Failed(hr) || !rawClipper) {
            return StepCode(hr, D3dFrameworkCode::Clipper);
        }
        clipper_ = Hold(rawClipper);
        // The clipper follows the window, so copies to the primary surface stay within its visible
        // part and don't paint over other windows.
        if (HResult hr = clipper_->SetHWnd(0, window_); Failed(hr) || Failed(hr = front_->SetClipper(clipper_.Get()))) {
            return StepCode(hr, D3dFrameworkCode::Clipper);
        }
        if (backBuffer) {
            SurfaceDesc back;
            back.flags = DdsdCaps | DdsdWidth | DdsdHeight;
            back.caps.caps = DdsCapsOffscreenPlain | DdsCaps3dDevice;
            back.width = static_cast<std::uint32_t>(width_);
            back.height = static_cast<std::uint32_t>(height_);
            raw = nullptr;
            if (const HResult hr = directDraw_->CreateSurface(back, &raw, nullptr); Failed(hr) || !raw) {
                return StepCode(hr, D3dFrameworkCode::BackBuffer);
            }
            backBuffer_ = Hold(raw);
        } else {
            // Without a back buffer drawing goes straight to the desktop's surface, so the
            // rectangle is in screen coordinates: a client area starting at (100, 50) keeps that
            // corner instead of (0, 0).
            viewportRect_ = client;
        }
    }
    // A second reference to a surface that front_ or backBuffer_ already holds; DestroyObjects has
    // to drop both.
    renderTarget_ = ComPtr<IDirectDrawSurface4>::Share(backBuffer_ ? backBuffer_.Get() : front_.Get());

    // A device that removes hidden surfaces without a depth buffer gets none, even when the flag
    // asks for it.
    if ((flags & ZBuffer) != 0 && (description_.triCaps.rasterCaps & D3dPRasterCapsZBufferLessHsr) == 0) {
        SurfaceDesc z;
        z.flags = DdsdCaps | DdsdWidth | DdsdHeight | DdsdPixelFormat;
        z.caps.caps = DdsCapsZBuffer | surfaceMemory_;
        z.width = static_cast<std::uint32_t>(width_);
        z.height = static_cast<std::uint32_t>(height_);
        z.pixelFormat = zFormat_;
        raw = nullptr;
        if (const HResult hr = directDraw_->CreateSurface(z, &raw, nullptr); Failed(hr) || !raw) {
            return StepCode(hr, D3dFrameworkCode::ZBuffer);
        }
        zBuffer_ = Hold(raw);
        if (const HResult hr = renderTarget_->AddAttachedSurface(zBuffer_.Get()); Failed(hr)) {
            return StepCode(hr, D3dFrameworkCode::ZBuffer);
        }
    }
    return DdOk;
}

HResult D3dFramework::DestroyObjects()
{
    // Texture surfaces belong to the DirectDraw object and go with it: they are let go first.
    textures_.ReleaseAllTextureSurfaces();
    textures_.SetDirectDraw(nullptr);
    // The device holds the viewport as well, so it is detached before either is released.
    if (device_ && viewport_) {
        device_->DeleteViewport(viewport_.Get());
    }
    viewport_.Reset();
    // Counted before the surfaces go. The holder is empty afterwards, so a second call finds
    // nothing left and returns DdOk even if the first returned StillReferenced.
    const std::uint32_t deviceCount = ReleaseCounting(device_);
    backBuffer_.Reset();
    renderTarget_.Reset();
    zBuffer_.Reset();
    clipper_.Reset();
    front_.Reset();
    direct3D_.Reset();
    std::uint32_t directDrawCount = 0;
    if (directDraw_) {
        // The normal level is set while the object still exists, which ends exclusive use of the
        // screen.
        directDraw_->SetCooperativeLevel(window_, DdsclNormal);
        directDrawCount = ReleaseCounting(directDraw_);
    }
    return deviceCount != 0 || directDrawCount != 0 ? D3dFrameworkCode::StillReferenced : DdOk;
}

HResult D3dFramework::ShowFrame()
{
    if (!front_) {
        return D3dFrameworkCode::NoFrontSurface;
    }
    // Without a back buffer the frame was drawn on the visible surface already; what is left is to
    // tell whether that surface was lost.
    if (!backBuffer_) {
        return front_->IsLost();
    }
    if (fullScreen_) {
        return front_->Flip(nullptr, DdFlipWait);
    }
    // Where the client area is now: the window may have moved since the surfaces were made.
    const Rect target = ClientScreenRect(window_);
    // The source is the size at creation, the target the client area's present size, so a
    // differing size stretches the picture.
    return front_->Blt(&target, backBuffer_.Get(), &viewportRect_, DdBltWait, nullptr);
}

HResult D3dFramework::RestoreSurfaces()
{
    for (IDirectDrawSurface4* surface : {front_.Get(), backBuffer_.Get(), zBuffer_.Get()}) {
        // Restore gives a surface its memory back but not its contents, so the next frame has to
        // draw them anew.
        if (surface && surface->IsLost() == DdErrSurfaceLost) {
            surface->Restore();
        }
    }
    return DdOk;
}
