#pragma once
// The objects behind the DirectDraw and Direct3D interfaces, as the layer's two halves see each
// other: the device draws into the surfaces' memory and reads the driver's catalogue entry.
#include "platform/dx6/Direct3D.h"
#include "platform/dx6/DirectDraw.h"
#include "platform/dx6/Dx6Catalogue.h"
#include "platform/dx6/Dx6Hooks.h"
#include "platform/dx6/Dx6Presenter.h"
#include "platform/dx6/Rasteriser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Dx6DirectDraw;

// The reference counting of an object with one interface: it starts with one reference, goes with
// its last, and answers QueryInterface only for IidUnknown.
template <class Interface> class Dx6Counted : public Interface {
public:
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        if (!out)
            return DdErrInvalidParams;
        *out = nullptr;
        if (iid != IidUnknown)
            return ResultNoInterface;
        AddRef();
        *out = static_cast<Interface*>(this);
        return DdOk;
    }
    std::uint32_t AddRef() override { return count_.Add(); }
    std::uint32_t Release() override
    {
        return count_.Release([this] { delete this; });
    }

protected:
    Dx6Counted() { count_.Add(); }
    ~Dx6Counted() override = default;

private:
    ComRefCount count_;
};

// The raster format of a colour format the layer draws into or samples; none for the others.
std::optional<RasterFormat> RasterFormatOf(const PixelFormat& format);

// A surface. Explicitly made surfaces hold a reference to their DirectDraw object and are freed
// with their last reference. The back buffer of a flip chain belongs to its primary surface: it
// keeps a count of its own, and the chain goes when both counts are 0, whichever reaches it last.
class Dx6Surface final : public IDirectDrawSurface4, public IDirect3DTexture2 {
public:
    enum class Kind { Primary, BackBuffer, Plain, Texture, Depth };

    // desc is complete (size, format, caps). owner null: a chain member of chainRoot.
    Dx6Surface(Dx6DirectDraw* owner, Kind kind, const SurfaceDesc& desc, bool withMemory);
    ~Dx6Surface() override;

    HResult QueryInterface(const Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HResult Lock(const Rect* rect, SurfaceDesc* desc, std::uint32_t flags, void* event) override;
    HResult Unlock(const Rect* rect) override;
    HResult IsLost() override;
    HResult Restore() override;
    HResult Flip(IDirectDrawSurface4* overrideSurface, std::uint32_t flags) override;
    HResult Blt(const Rect* destRect, IDirectDrawSurface4* source, const Rect* sourceRect, std::uint32_t flags,
                const void* fx) override;
    HResult GetAttachedSurface(const SurfaceCaps& caps, IDirectDrawSurface4** out) override;
    HResult AddAttachedSurface(IDirectDrawSurface4* attached) override;
    HResult DeleteAttachedSurface(std::uint32_t flags, IDirectDrawSurface4* attached) override;
    HResult SetClipper(IDirectDrawClipper* clipper) override;
    HResult GetClipper(IDirectDrawClipper** out) override;
    HResult GetPixelFormat(PixelFormat* format) override;
    HResult GetSurfaceDesc(SurfaceDesc* desc) override;
    HResult GetCaps(SurfaceCaps* caps) override;

    // The flip chain's back buffer, made with the primary surface.
    void SetBackBuffer(std::unique_ptr<Dx6Surface> backBuffer);
    // Shows frames of this primary surface in window through presenter, on a screen of that size.
    void SetPresenter(std::unique_ptr<Dx6Presenter> presenter, bool fullScreen);

    Kind GetKind() const { return kind_; }
    const SurfaceDesc& Desc() const { return desc_; }
    bool Lost() const;
    bool Locked() const { return locked_; }
    bool HasMemory() const { return !pixels_.empty(); }
    // The attached depth buffer; null when none.
    Dx6Surface* DepthBuffer() const;
    RasterSurface AsTarget();
    RasterTexture AsTexture() const;
    RasterDepth AsDepth();

private:
    // Shows source of this surface's pixels at target of the primary surface's window.
    HResult PresentAs(Dx6Surface& primary, const Rect& source, const Rect& target);
    HResult Present(const Rect& source, const Rect& target);
    HResult CopyFrom(Dx6Surface& source, const Rect& sourceRect, const Rect& destRect);
    Rect Whole() const
    {
        return {0, 0, static_cast<std::int32_t>(desc_.width), static_cast<std::int32_t>(desc_.height)};
    }

    Dx6DirectDraw* owner_;
    Kind kind_;
    SurfaceDesc desc_;
    ComRefCount count_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t restoredAt_ = 0;
    bool locked_ = false;
    std::unique_ptr<Dx6Surface> backBuffer_;
    // The primary surface of a back buffer's chain; null otherwise.
    Dx6Surface* chainRoot_ = nullptr;
    std::atomic<bool> freed_{false};
    std::vector<ComPtr<Dx6Surface>> attached_;
    ComPtr<IDirectDrawClipper> clipper_;
    std::unique_ptr<Dx6Presenter> presenter_;
    bool fullScreen_ = false;
    Dx6Alive alive_;
    Dx6Alive bytes_;
};

class Dx6Clipper final : public Dx6Counted<IDirectDrawClipper> {
public:
    explicit Dx6Clipper(Dx6DirectDraw& owner);
    ~Dx6Clipper() override;

    HResult SetHWnd(std::uint32_t flags, WindowHandle window) override;
    HResult GetHWnd(WindowHandle* window) override;

private:
    Dx6DirectDraw& owner_;
    WindowHandle window_ = nullptr;
    Dx6Alive alive_{Dx6Live::Clipper};
};

class Dx6DirectDraw final : public IDirectDraw, public IDirectDraw4 {
public:
    explicit Dx6DirectDraw(Dx6Driver driver, SurfaceDesc desktop);

    HResult QueryInterface(const Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HResult GetCaps(DdCaps* hardware, DdCaps* emulation) override;
    HResult EnumDisplayModes(std::uint32_t flags, const SurfaceDesc* filter, void* context,
                             DdEnumModesCallback2 callback) override;
    HResult GetDisplayMode(SurfaceDesc* mode) override;
    HResult SetCooperativeLevel(WindowHandle window, std::uint32_t flags) override;
    HResult SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                           std::uint32_t refreshRate, std::uint32_t flags) override;
    HResult RestoreDisplayMode() override;
    HResult CreateSurface(const SurfaceDesc& desc, IDirectDrawSurface4** out, ComUnknown* outer) override;
    HResult CreateClipper(std::uint32_t flags, IDirectDrawClipper** out, ComUnknown* outer) override;

    const Dx6Driver& Driver() const { return driver_; }
    // The mode in effect: the one set in full screen, else the desktop's.
    const SurfaceDesc& CurrentMode() const { return mode_ ? *mode_ : desktop_; }
    WindowHandle Window() const { return window_; }
    // The primary surface going: another may be made.
    void ForgetPrimary(const Dx6Surface* primary)
    {
        if (primary_ == primary)
            primary_ = nullptr;
    }

private:
    ~Dx6DirectDraw() override = default;
    HResult CreatePrimary(const SurfaceDesc& desc, IDirectDrawSurface4** out);

    Dx6Driver driver_;
    SurfaceDesc desktop_;
    ComRefCount count_;
    WindowHandle window_ = nullptr;
    std::uint32_t cooperation_ = 0;
    std::optional<SurfaceDesc> mode_;
    // One primary surface at a time: it owns the window's presenter.
    const Dx6Surface* primary_ = nullptr;
    Dx6Alive alive_{Dx6Live::DirectDraw};
};

// The Direct3D interface of a DirectDraw object: a new object holding a reference to it.
HResult MakeDirect3D(Dx6DirectDraw& directDraw, IDirect3D3** out);
