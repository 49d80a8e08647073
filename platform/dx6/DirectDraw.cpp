/*
 * Emulates DirectDraw in software, with surfaces as plain byte buffers and a presenter that shows
 * them in the window. DirectDrawCreate picks a driver from the current catalogue and makes a
 * Dx6DirectDraw, which makes the surfaces and clippers; each primary, plain, texture or depth
 * surface and each clipper holds a reference on it. Pixels enter through Lock or through the
 * Raster views, move between surfaces in Blt and reach the window through the primary surface's
 * presenter, from Flip or from a Blt onto the primary. A primary surface needs SetCooperativeLevel
 * first, and SetDisplayMode needs the exclusive level. Many calls start with Dx6EnterCall, whose
 * failure ends the call at once, and surfaces count as lost when the shared lost generation moves
 * on.
 */
#include "platform/dx6/DirectDraw.h"

#include "platform/dx6/Dx6Hooks.h"
#include "platform/dx6/Dx6Objects.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The largest side a surface may have; keeps every size and offset well inside 32 bits.
constexpr std::uint32_t MaxSide = 4096;

// A request that names none of these gets DdsCapsSystemMemory in CreateSurface, so a finished
// surface states where its memory is.
constexpr std::uint32_t MemoryCaps = DdsCapsSystemMemory | DdsCapsVideoMemory | DdsCapsLocalVidMem;

// Only the kind bits of the flags are compared, so a difference in any other flag does not count.
// Formats with equal colour masks are still told apart by the alpha mask.
bool SameColorFormat(const PixelFormat& a, const PixelFormat& b)
{
    constexpr std::uint32_t Kind = DdpfRgb | DdpfPaletteIndexed8 | DdpfZBuffer;
    return (a.flags & Kind) == (b.flags & Kind) && a.rgbBitCount == b.rgbBitCount && a.redMask == b.redMask &&
        a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// AsDepth hands the pixels out as 16-bit values, so a wider depth or one with stencil must not get
// past this test.
bool IsDepthFormat(const PixelFormat& format)
{
    return (format.flags & DdpfZBuffer) && !(format.flags & DdpfStencilBuffer) && format.zBitDepth == 16 &&
        format.stencilBitDepth == 0;
}

// Depth formats give their size in zBitDepth and the others in rgbBitCount: 16 bits make 2 bytes,
// 32 bits make 4.
std::uint32_t BytesPerPixel(const PixelFormat& format)
{
    return (format.flags & DdpfZBuffer) ? format.zBitDepth / 8 : format.rgbBitCount / 8;
}

// The palette format is accepted here although RasterFormatOf has no value for it, so such a
// surface can be locked and copied to its own format, but AsTarget gives an empty view.
bool IsTargetFormat(const PixelFormat& format)
{
    return SameColorFormat(format, PixelFormat565) || SameColorFormat(format, PixelFormat555) ||
        SameColorFormat(format, PixelFormatX8R8G8B8) || SameColorFormat(format, PixelFormatPalette8);
}

// Each format listed here also has a case in RasterFormatOf, which AsTexture needs to give a
// usable view. Keep the two in step when adding one.
bool IsTextureFormat(const PixelFormat& format)
{
    return SameColorFormat(format, PixelFormat565) || SameColorFormat(format, PixelFormat1555) ||
        SameColorFormat(format, PixelFormat4444);
}

// Screen coordinates beyond this are refused, so that no difference of two of them overflows.
constexpr std::int32_t MaxScreenCoordinate = 1 << 24;

// Negative values are allowed, since a window can reach past the left or top edge of the screen.
// With each side within 16777216 of zero, a difference stays within 33554432.
bool OnScreen(const Rect& rect)
{
    for (std::int32_t value : {rect.left, rect.top, rect.right, rect.bottom}) {
        if (value < -MaxScreenCoordinate || value > MaxScreenCoordinate)
            return false;
    }
    return rect.left < rect.right && rect.top < rect.bottom;
}

// Right and bottom are exclusive, so 0, 0, width, height is the whole surface. Empty rectangles
// fail, which keeps CopyFrom from dividing by a zero width or height.
bool Inside(const Rect& rect, std::int32_t width, std::int32_t height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom && rect.right <= width &&
        rect.bottom <= height;
}

// The value goes through memcpy because the bytes carry no promise of alignment for a wider type.
// A 16-bit pixel comes back with its upper half zero.
std::uint32_t ReadPixel(const std::uint8_t* at, std::uint32_t bytes)
{
    if (bytes == 4) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }
    std::uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

void WritePixel(std::uint8_t* at, std::uint32_t bytes, std::uint32_t value)
{
    if (bytes == 4) {
        std::memcpy(at, &value, 4);
        return;
    }
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(at, &word, 2);
}

// Returns the first match as a pointer into the catalogue, so it is good only while that catalogue
// lives; null means that no driver matched.
template <class T> const Dx6Driver* FindDriver(const Dx6Catalogue& catalogue, const T& wanted)
{
    for (const Dx6Driver& driver : catalogue.drivers) {
        if (wanted(driver))
            return &driver;
    }
    return nullptr;
}

} // namespace

// Gives nullopt for what the rasterizer has no format for, such as palette pixels. CopyFrom,
// AsTarget and AsTexture rely on that answer to refuse such surfaces.
std::optional<RasterFormat> RasterFormatOf(const PixelFormat& format)
{
    if (SameColorFormat(format, PixelFormat565))
        return RasterFormat::Rgb565;
    if (SameColorFormat(format, PixelFormat555))
        return RasterFormat::Xrgb1555;
    if (SameColorFormat(format, PixelFormat1555))
        return RasterFormat::Argb1555;
    if (SameColorFormat(format, PixelFormat4444))
        return RasterFormat::Argb4444;
    if (SameColorFormat(format, PixelFormatX8R8G8B8))
        return RasterFormat::Xrgb8888;
    return std::nullopt;
}

// ---- surfaces

namespace {

// Primary, back buffer and plain surfaces are all counted together as Surface.
Dx6Live LiveKind(Dx6Surface::Kind kind)
{
    if (kind == Dx6Surface::Kind::Texture)
        return Dx6Live::Texture;
    return kind == Dx6Surface::Kind::Depth ? Dx6Live::DepthBuffer : Dx6Live::Surface;
}

// Rows start on 4-byte boundaries, as the platform's surfaces do.
std::int32_t RowPitch(const SurfaceDesc& desc)
{
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 3 pixels of 2 bytes are
    // 6 bytes, and (6 + 3) & ~3 gives a pitch of 8.
    const std::uint32_t rowBytes = desc.width * BytesPerPixel(desc.pixelFormat);
    return static_cast<std::int32_t>((rowBytes + 3) & ~3u);
}

} // namespace

// Recording the current lost generation makes a new surface start as not lost. The byte count
// given to bytes_ is the same pitch times height that pixels_ gets below, or 0 for a surface
// without memory.
Dx6Surface::Dx6Surface(Dx6DirectDraw* owner, Kind kind, const SurfaceDesc& desc, bool withMemory)
    : owner_(owner), kind_(kind), desc_(desc), restoredAt_(Dx6LostGeneration()), alive_(LiveKind(kind)),
      bytes_(Dx6Live::SurfaceBytes, withMemory ? std::int64_t{RowPitch(desc)} * desc.height : 0)
{
    // A chain member starts without references: its primary surface holds it.
    if (kind_ != Kind::BackBuffer)
        count_.Add();
    // A back buffer is made with a null owner: its primary surface owns it and already holds the
    // reference that keeps the DirectDraw object alive.
    if (owner_)
        owner_->AddRef();
    // The stored description never carries a pixel pointer from the request; Lock fills one into
    // the caller's copy only.
    desc_.surface = nullptr;
    desc_.flags |= DdsdCaps | DdsdWidth | DdsdHeight | DdsdPixelFormat;
    if (withMemory) {
        desc_.pitch = RowPitch(desc_);
        desc_.flags |= DdsdPitch;
        pixels_.assign(static_cast<std::size_t>(desc_.pitch) * desc_.height, 0);
    }
}

Dx6Surface::~Dx6Surface()
{
    // What this surface holds goes before the DirectDraw object it may be the last to hold.
    presenter_.reset();
    attached_.clear();
    clipper_.Reset();
    backBuffer_.reset();
    if (owner_) {
        // ForgetPrimary must come before Release, because Release may delete the DirectDraw
        // object.
        owner_->ForgetPrimary(this);
        owner_->Release();
    }
}

HResult Dx6Surface::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    // The out pointer is cleared first, so that a failure from here on leaves the caller with null
    // and not with an old pointer.
    if (const HResult injected = Dx6EnterCall("QueryInterface"); Failed(injected))
        return injected;
    // Only textures offer the texture interface; on other kinds the same request ends in
    // ResultNoInterface.
    if (iid == IidDirect3DTexture2 && kind_ == Kind::Texture) {
        AddRef();
        *out = static_cast<IDirect3DTexture2*>(this);
        return DdOk;
    }
    // COM requires the same pointer for each request for the unknown interface. The cast names one
    // fixed base, since the surface has more than one interface to reach it through.
    if (iid == IidUnknown) {
        AddRef();
        *out = static_cast<IDirectDrawSurface4*>(this);
        return DdOk;
    }
    return ResultNoInterface;
}

std::uint32_t Dx6Surface::AddRef()
{
    return count_.Add();
}

// The primary surface and its back buffer keep separate counts but die together. If the primary
// drops to 0 while the back buffer is still held at 1, nothing is deleted; when the back buffer
// drops to 0 too, the root goes and takes the back buffer with it.
std::uint32_t Dx6Surface::Release()
{
    return count_.Release([this] {
        // A flip chain goes when neither its primary surface nor its back buffer is referenced.
        Dx6Surface* root = chainRoot_ ? chainRoot_ : this;
        const bool unused = root->count_.Value() == 0 && (!root->backBuffer_ || root->backBuffer_->count_.Value() == 0);
        // The exchange lets only one caller delete the chain, even if two releases on different
        // threads both find it unused.
        if (unused && !root->freed_.exchange(true))
            delete root;
    });
}

bool Dx6Surface::Lost() const
{
    // Managed textures keep a copy of their own and come back by themselves.
    if (desc_.caps.caps2 & DdsCaps2TextureManage)
        return false;
    // A surface restored at generation 3 is lost once the generation is 4, and stays so until
    // Restore records the new value.
    return restoredAt_ < Dx6LostGeneration();
}

// Gives direct access to pixels_ until Unlock. Only one lock can be held at a time, and while it
// is, Flip and Blt refuse the surface with DdErrSurfaceBusy.
HResult Dx6Surface::Lock(const Rect* rect, SurfaceDesc* desc, std::uint32_t flags, void* event)
{
    if (const HResult injected = Dx6EnterCall("Lock"); Failed(injected))
        return injected;
    // The flags are checked but change nothing further down: a read-only lock gets the same
    // pointer as a write-only one.
    if (!desc || event || (flags & ~(DdLockWait | DdLockReadOnly | DdLockWriteOnly | DdLockNoSysLock)))
        return DdErrInvalidParams;
    // A windowed primary surface that is no 3-D device has no pixels of its own, so there is
    // nothing to point at.
    if (!HasMemory())
        return DdErrUnsupported;
    if (Lost())
        return DdErrSurfaceLost;
    if (locked_)
        return DdErrSurfaceBusy;
    if (Dx6TakeStillDrawing())
        return DdErrWasStillDrawing;
    const Rect area = rect ? *rect : Whole();
    if (!Inside(area, static_cast<std::int32_t>(desc_.width), static_cast<std::int32_t>(desc_.height)))
        return DdErrInvalidRect;
    *desc = desc_;
    // The description keeps the size of the whole surface even when a part is locked; only the
    // pointer moves to the first pixel of the area.
    desc->flags |= DdsdLpSurface;
    // With a pitch of 1280 and 2 bytes per pixel, an area at left 10, top 2 starts at 2 * 1280 +
    // 10 * 2 = 2580 bytes.
    desc->surface = pixels_.data() + static_cast<std::size_t>(area.top) * static_cast<std::size_t>(desc_.pitch) +
        static_cast<std::size_t>(area.left) * BytesPerPixel(desc_.pixelFormat);
    locked_ = true;
    return DdOk;
}

// The rectangle is ignored, because there is at most one lock to end. A surface lost while locked
// can still be unlocked, as Lost is not asked here.
HResult Dx6Surface::Unlock(const Rect*)
{
    if (const HResult injected = Dx6EnterCall("Unlock"); Failed(injected))
        return injected;
    if (!locked_)
        return DdErrNotLocked;
    locked_ = false;
    return DdOk;
}

HResult Dx6Surface::IsLost()
{
    if (const HResult injected = Dx6EnterCall("IsLost"); Failed(injected))
        return injected;
    return Lost() ? DdErrSurfaceLost : DdOk;
}

HResult Dx6Surface::Restore()
{
    if (const HResult injected = Dx6EnterCall("Restore"); Failed(injected))
        return injected;
    // Only the recorded generation changes. The pixel memory is neither made anew nor cleared.
    restoredAt_ = Dx6LostGeneration();
    return DdOk;
}

HResult Dx6Surface::Flip(IDirectDrawSurface4* overrideSurface, std::uint32_t flags)
{
    if (const HResult injected = Dx6EnterCall("Flip"); Failed(injected))
        return injected;
    if (overrideSurface || (flags & ~DdFlipWait))
        return DdErrInvalidParams;
    // Only a primary surface made with DdsCapsFlip has a back buffer, so this refuses all other
    // surfaces.
    if (!backBuffer_)
        return DdErrNotFlippable;
    if (Lost() || backBuffer_->Lost())
        return DdErrSurfaceLost;
    if (locked_ || backBuffer_->locked_)
        return DdErrSurfaceBusy;
    // Swapping the buffers is enough because CreatePrimary gives both surfaces the same size and
    // format, and so the same pitch. The old front image becomes the back buffer's content. A
    // Raster view taken before the flip still points at the bytes that have moved to the other
    // surface, so take it again afterwards.
    pixels_.swap(backBuffer_->pixels_);
    return Present(Whole(), Whole());
}

HResult Dx6Surface::Blt(const Rect* destRect, IDirectDrawSurface4* source, const Rect* sourceRect, std::uint32_t flags,
                        const void* fx)
{
    if (const HResult injected = Dx6EnterCall("Blt"); Failed(injected))
        return injected;
    // Colour fills, keys, effects and asynchronous blits are not offered.
    if (!source || fx || (flags & ~DdBltWait))
        return DdErrInvalidParams;
    // The cast gives access to the pixels behind the interface and turns away objects of some
    // other implementation.
    auto* from = dynamic_cast<Dx6Surface*>(source);
    if (!from)
        return DdErrInvalidObject;
    if (!from->HasMemory())
        return DdErrUnsupported;
    if (Lost() || from->Lost())
        return DdErrSurfaceLost;
    // For a copy within one surface both tests look at the same lock.
    if (locked_ || from->locked_)
        return DdErrSurfaceBusy;
    const Rect sourceArea = sourceRect ? *sourceRect : from->Whole();
    if (!Inside(sourceArea, static_cast<std::int32_t>(from->desc_.width),
                static_cast<std::int32_t>(from->desc_.height)))
        return DdErrInvalidRect;

    if (kind_ == Kind::Primary && !HasMemory()) {
        // A windowed primary surface is the screen: the copy shows in the window.
        const Rect client = ClientScreenRect(owner_->Window());
        // On this path the destination is in screen coordinates, and without one the whole client
        // area is filled.
        const Rect target = destRect ? *destRect : client;
        if (!OnScreen(target))
            return DdErrInvalidRect;
        // The presenter works from the window's corner: with the client area at 100, 50, a target
        // at 110, 70 becomes 10, 20. The result may be negative or reach past the window, since
        // only OnScreen limits it.
        const Rect inWindow{target.left - client.left, target.top - client.top, target.right - client.left,
                            target.bottom - client.top};
        // The source shows its own pixels through this surface's presenter; nothing is stored
        // here, as this surface has no memory.
        return from->PresentAs(*this, sourceArea, inWindow);
    }
    if (!HasMemory())
        return DdErrUnsupported;
    const Rect destArea = destRect ? *destRect : Whole();
    if (!Inside(destArea, static_cast<std::int32_t>(desc_.width), static_cast<std::int32_t>(desc_.height)))
        return DdErrInvalidRect;
    if (const HResult copied = CopyFrom(*from, sourceArea, destArea); Failed(copied))
        return copied;
    // A primary surface with memory keeps the copy and then shows only the rectangle that changed.
    return kind_ == Kind::Primary ? Present(destArea, destArea) : DdOk;
}

// Copies with nearest-pixel scaling and converts between raster formats where they differ. Both
// rectangles must already have passed Inside and both surfaces must have memory, because nothing
// is clipped here.
HResult Dx6Surface::CopyFrom(Dx6Surface& source, const Rect& sourceRect, const Rect& destRect)
{
    const std::uint32_t fromBytes = BytesPerPixel(source.desc_.pixelFormat);
    const std::uint32_t toBytes = BytesPerPixel(desc_.pixelFormat);
    const bool same = SameColorFormat(source.desc_.pixelFormat, desc_.pixelFormat);
    const std::optional<RasterFormat> fromFormat = RasterFormatOf(source.desc_.pixelFormat);
    const std::optional<RasterFormat> toFormat = RasterFormatOf(desc_.pixelFormat);
    // Equal formats need no conversion, so palette indices can be copied as they are. Unequal ones
    // must both be known to the rasterizer: palette to 565 is refused here, before any pixel is
    // written.
    if (!same && (!fromFormat || !toFormat))
        return DdErrUnsupported;

    // A copy within one surface reads from a snapshot, so that overlapping rectangles stay right.
    std::vector<std::uint8_t> snapshot;
    const std::uint8_t* fromBits = source.pixels_.data();
    if (&source == this) {
        snapshot = pixels_;
        fromBits = snapshot.data();
    }
    const std::int32_t sourceWidth = sourceRect.Width();
    const std::int32_t sourceHeight = sourceRect.Height();
    const std::int32_t destWidth = destRect.Width();
    const std::int32_t destHeight = destRect.Height();
    for (std::int32_t row = 0; row < destHeight; ++row) {
        // Doubling 4 source rows to 8 reads rows 0, 0, 1, 1, 2, 2, 3, 3. As row stays below
        // destHeight, the result stays below the source's bottom edge. The product is taken in 64
        // bits so that it cannot overflow.
        const std::int64_t sourceRow = sourceRect.top + std::int64_t{row} * sourceHeight / destHeight;
        const std::uint8_t* fromRow = fromBits + sourceRow * source.desc_.pitch;
        std::uint8_t* toRow = pixels_.data() + std::int64_t{destRect.top + row} * desc_.pitch;
        // Without a change of format or width a row is one block, even when the height is scaled,
        // since rows are chosen above.
        if (same && sourceWidth == destWidth) {
            std::memcpy(toRow + std::int64_t{destRect.left} * toBytes,
                        fromRow + std::int64_t{sourceRect.left} * fromBytes,
                        static_cast<std::size_t>(destWidth) * toBytes);
            continue;
        }
        for (std::int32_t column = 0; column < destWidth; ++column) {
            const std::int64_t sourceColumn = sourceRect.left + std::int64_t{column} * sourceWidth / destWidth;
            std::uint32_t pixel = ReadPixel(fromRow + sourceColumn * fromBytes, fromBytes);
            // Both optionals hold a value here, because unlike formats without one were refused at
            // the start.
            if (!same)
                pixel = RasterPack(*toFormat, RasterUnpack(*fromFormat, pixel));
            WritePixel(toRow + std::int64_t{destRect.left + column} * toBytes, toBytes, pixel);
        }
    }
    return DdOk;
}

HResult Dx6Surface::Present(const Rect& source, const Rect& target)
{
    return PresentAs(*this, source, target);
}

// This surface supplies the pixels, while the primary supplies the presenter and the window. The
// source rectangle is in this surface's coordinates and the target in those of the window or full
// screen.
HResult Dx6Surface::PresentAs(Dx6Surface& primary, const Rect& source, const Rect& target)
{
    if (!primary.presenter_)
        return DdErrNoDirectDrawHw;
    Dx6Frame frame;
    // The frame points at pixels_ without copying them.
    frame.bits = pixels_.data();
    frame.width = static_cast<std::int32_t>(desc_.width);
    frame.height = static_cast<std::int32_t>(desc_.height);
    frame.pitch = desc_.pitch;
    frame.format = desc_.pixelFormat;
    std::int32_t screenWidth = static_cast<std::int32_t>(primary.desc_.width);
    std::int32_t screenHeight = static_cast<std::int32_t>(primary.desc_.height);
    // A window can change size between two calls, so its client area is asked for each time. Full
    // screen uses the size the primary surface was made with.
    if (!primary.fullScreen_) {
        const Rect client = ClientScreenRect(primary.owner_->Window());
        screenWidth = client.Width();
        screenHeight = client.Height();
    }
    return primary.presenter_->Present(frame, source, target, screenWidth, screenHeight);
}

HResult Dx6Surface::GetAttachedSurface(const SurfaceCaps& caps, IDirectDrawSurface4** out)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("GetAttachedSurface"); Failed(injected))
        return injected;
    // A surface matches when it has all the caps asked for; having more does no harm. Asking for
    // no caps matches whatever is attached.
    auto matches = [&](const Dx6Surface& surface) {
        return (surface.desc_.caps.caps & caps.caps) == caps.caps &&
            (surface.desc_.caps.caps2 & caps.caps2) == caps.caps2;
    };
    Dx6Surface* found = nullptr;
    // The back buffer is tried before the attached surfaces, so it wins when both match.
    if (backBuffer_ && matches(*backBuffer_))
        found = backBuffer_.get();
    for (const ComPtr<Dx6Surface>& attached : attached_) {
        if (!found && matches(*attached))
            found = attached.Get();
    }
    if (!found)
        return DdErrNotFound;
    // The caller owns this reference and must release it. For a back buffer, which starts at 0, it
    // may be the first one.
    found->AddRef();
    *out = found;
    return DdOk;
}

HResult Dx6Surface::AddAttachedSurface(IDirectDrawSurface4* attached)
{
    if (const HResult injected = Dx6EnterCall("AddAttachedSurface"); Failed(injected))
        return injected;
    // A null pointer also gives a null cast, and so ends in DdErrInvalidObject.
    auto* depth = dynamic_cast<Dx6Surface*>(attached);
    if (!depth)
        return DdErrInvalidObject;
    // Only a depth buffer of the same size goes on a surface that is drawn into.
    if (depth->kind_ != Kind::Depth || !(desc_.caps.caps & DdsCaps3dDevice) || depth->desc_.width != desc_.width ||
        depth->desc_.height != desc_.height)
        return DdErrInvalidParams;
    // One depth buffer at a time: to change it, the old one must first be taken off with
    // DeleteAttachedSurface.
    if (DepthBuffer())
        return DdErrSurfaceAlreadyAttached;
    attached_.push_back(ComPtr<Dx6Surface>::Share(depth));
    return DdOk;
}

HResult Dx6Surface::DeleteAttachedSurface(std::uint32_t flags, IDirectDrawSurface4* attached)
{
    if (const HResult injected = Dx6EnterCall("DeleteAttachedSurface"); Failed(injected))
        return injected;
    if (flags)
        return DdErrInvalidParams;
    // Null takes off everything in attached_. The back buffer is not in that list, so it stays
    // with its primary surface.
    if (!attached) {
        attached_.clear();
        return DdOk;
    }
    const auto found = std::find_if(attached_.begin(), attached_.end(), [&](const ComPtr<Dx6Surface>& surface) {
        return static_cast<IDirectDrawSurface4*>(surface.Get()) == attached;
    });
    if (found == attached_.end())
        return DdErrSurfaceNotAttached;
    attached_.erase(found);
    return DdOk;
}

HResult Dx6Surface::SetClipper(IDirectDrawClipper* clipper)
{
    if (const HResult injected = Dx6EnterCall("SetClipper"); Failed(injected))
        return injected;
    if (clipper && !dynamic_cast<Dx6Clipper*>(clipper))
        return DdErrInvalidObject;
    // The clipper is kept for GetClipper; Blt does not look at it.
    clipper_ = ComPtr<IDirectDrawClipper>::Share(clipper);
    return DdOk;
}

HResult Dx6Surface::GetClipper(IDirectDrawClipper** out)
{
    if (!out)
        return DdErrInvalidParams;
    *out = clipper_.Get();
    if (!*out)
        return DdErrNoClipList;
    // The caller gets a reference of its own, beside the one clipper_ keeps.
    clipper_->AddRef();
    return DdOk;
}

HResult Dx6Surface::GetPixelFormat(PixelFormat* format)
{
    if (!format)
        return DdErrInvalidParams;
    *format = desc_.pixelFormat;
    return DdOk;
}

HResult Dx6Surface::GetSurfaceDesc(SurfaceDesc* desc)
{
    if (!desc)
        return DdErrInvalidParams;
    *desc = desc_;
    return DdOk;
}

HResult Dx6Surface::GetCaps(SurfaceCaps* caps)
{
    if (!caps)
        return DdErrInvalidParams;
    *caps = desc_.caps;
    return DdOk;
}

// The back buffer must not be null. Its plain pointer back to this surface cannot dangle, as this
// surface owns it, and it leads Release to the counts of the whole chain.
void Dx6Surface::SetBackBuffer(std::unique_ptr<Dx6Surface> backBuffer)
{
    backBuffer_ = std::move(backBuffer);
    backBuffer_->chainRoot_ = this;
}

// Has to run before the first Flip or Blt that shows something, since PresentAs fails with
// DdErrNoDirectDrawHw without a presenter.
void Dx6Surface::SetPresenter(std::unique_ptr<Dx6Presenter> presenter, bool fullScreen)
{
    presenter_ = std::move(presenter);
    fullScreen_ = fullScreen;
}

// The pointer is lent without a reference, so it holds only as long as the depth buffer stays
// attached.
Dx6Surface* Dx6Surface::DepthBuffer() const
{
    for (const ComPtr<Dx6Surface>& attached : attached_) {
        if (attached->kind_ == Kind::Depth)
            return attached.Get();
    }
    return nullptr;
}

// The view borrows pixels_ and adds no reference, so the surface must outlive it. Without memory
// or a raster format the view comes back as default-constructed, which callers have to expect.
RasterSurface Dx6Surface::AsTarget()
{
    RasterSurface target;
    const std::optional<RasterFormat> format = RasterFormatOf(desc_.pixelFormat);
    if (!format || pixels_.empty())
        return target;
    target.bits = pixels_.data();
    target.width = static_cast<std::int32_t>(desc_.width);
    target.height = static_cast<std::int32_t>(desc_.height);
    target.pitch = desc_.pitch;
    target.format = *format;
    return target;
}

RasterTexture Dx6Surface::AsTexture() const
{
    RasterTexture texture;
    const std::optional<RasterFormat> format = RasterFormatOf(desc_.pixelFormat);
    if (!format || pixels_.empty())
        return texture;
    texture.bits = pixels_.data();
    texture.width = static_cast<std::int32_t>(desc_.width);
    texture.height = static_cast<std::int32_t>(desc_.height);
    texture.pitch = desc_.pitch;
    texture.format = *format;
    return texture;
}

RasterDepth Dx6Surface::AsDepth()
{
    RasterDepth depth;
    if (kind_ != Kind::Depth || pixels_.empty())
        return depth;
    // Reading the bytes as 16-bit values fits because CreateSurface lets only 16-bit depth formats
    // through, and the 4-byte pitch keeps each row on an even offset.
    depth.bits = reinterpret_cast<std::uint16_t*>(pixels_.data());
    depth.width = static_cast<std::int32_t>(desc_.width);
    depth.height = static_cast<std::int32_t>(desc_.height);
    depth.pitch = desc_.pitch;
    return depth;
}

// ---- clipper

Dx6Clipper::Dx6Clipper(Dx6DirectDraw& owner) : owner_(owner)
{
    // The clipper keeps the DirectDraw object alive, even after the program has released its own
    // reference.
    owner_.AddRef();
}

Dx6Clipper::~Dx6Clipper()
{
    owner_.Release();
}

HResult Dx6Clipper::SetHWnd(std::uint32_t flags, WindowHandle window)
{
    if (const HResult injected = Dx6EnterCall("SetHWnd"); Failed(injected))
        return injected;
    if (flags)
        return DdErrInvalidParams;
    window_ = window;
    return DdOk;
}

HResult Dx6Clipper::GetHWnd(WindowHandle* window)
{
    if (!window)
        return DdErrInvalidParams;
    *window = window_;
    return DdOk;
}

// ---- DirectDraw

Dx6DirectDraw::Dx6DirectDraw(Dx6Driver driver, SurfaceDesc desktop)
    : driver_(std::move(driver)), desktop_(std::move(desktop))
{
    // The object starts with the one reference that DirectDrawCreate passes to its caller.
    count_.Add();
}

HResult Dx6DirectDraw::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("QueryInterface"); Failed(injected))
        return injected;
    if (iid == IidDirectDraw4) {
        AddRef();
        *out = static_cast<IDirectDraw4*>(this);
        return DdOk;
    }
    // As with surfaces, the answer goes through one fixed base so that the pointer is the same
    // each time.
    if (iid == IidUnknown) {
        AddRef();
        *out = static_cast<IDirectDraw*>(this);
        return DdOk;
    }
    if (iid == IidDirect3D3 && driver_.hasDirect3D) {
        // MakeDirect3D needs a typed pointer, which is then stored as untyped. It starts as null,
        // so that is what the caller sees if a failed call leaves it alone.
        IDirect3D3* direct3d = nullptr;
        const HResult made = MakeDirect3D(*this, &direct3d);
        *out = direct3d;
        return made;
    }
    return ResultNoInterface;
}

std::uint32_t Dx6DirectDraw::AddRef()
{
    return count_.Add();
}

std::uint32_t Dx6DirectDraw::Release()
{
    return count_.Release([this] { delete this; });
}

HResult Dx6DirectDraw::GetCaps(DdCaps* hardware, DdCaps* emulation)
{
    if (const HResult injected = Dx6EnterCall("GetCaps"); Failed(injected))
        return injected;
    if (!hardware && !emulation)
        return DdErrInvalidParams;
    if (hardware)
        *hardware = driver_.hardwareCaps;
    if (emulation)
        *emulation = driver_.emulationCaps;
    return DdOk;
}

HResult Dx6DirectDraw::EnumDisplayModes(std::uint32_t, const SurfaceDesc* filter, void* context,
                                        DdEnumModesCallback2 callback)
{
    if (const HResult injected = Dx6EnterCall("EnumDisplayModes"); Failed(injected))
        return injected;
    if (!callback)
        return DdErrInvalidParams;
    for (const SurfaceDesc& mode : driver_.modes) {
        // Only the fields flagged in the filter count. The pixel format is compared by bit count
        // alone, so a 16-bit filter passes both 565 and 555 modes.
        if (filter) {
            if (((filter->flags & DdsdWidth) && filter->width != mode.width) ||
                ((filter->flags & DdsdHeight) && filter->height != mode.height) ||
                ((filter->flags & DdsdPixelFormat) &&
                 filter->pixelFormat.rgbBitCount != mode.pixelFormat.rgbBitCount) ||
                ((filter->flags & DdsdRefreshRate) && filter->refreshRate != mode.refreshRate))
                continue;
        }
        // The callback gets a copy, so writing to it does not change the driver's list. Cancelling
        // ends the list early but still counts as success.
        SurfaceDesc copy = mode;
        if (callback(&copy, context) == DdEnumRetCancel)
            break;
    }
    return DdOk;
}

HResult Dx6DirectDraw::GetDisplayMode(SurfaceDesc* mode)
{
    if (const HResult injected = Dx6EnterCall("GetDisplayMode"); Failed(injected))
        return injected;
    if (!mode)
        return DdErrInvalidParams;
    *mode = CurrentMode();
    return DdOk;
}

HResult Dx6DirectDraw::SetCooperativeLevel(WindowHandle window, std::uint32_t flags)
{
    if (const HResult injected = Dx6EnterCall("SetCooperativeLevel"); Failed(injected))
        return injected;
    constexpr std::uint32_t Known = DdsclNormal | DdsclExclusive | DdsclFullScreen | DdsclAllowReboot | DdsclFpuSetup;
    // The level must be either normal alone or exclusive and full screen together; exclusive on
    // its own is refused. The reboot and FPU flags may go with either.
    const std::uint32_t level = flags & (DdsclNormal | DdsclExclusive | DdsclFullScreen);
    if ((flags & ~Known) || (level != DdsclNormal && level != (DdsclExclusive | DdsclFullScreen)))
        return DdErrInvalidParams;
    if (level != DdsclNormal && !window)
        return DdErrInvalidParams;
    // Going back to the normal level also gives up the mode set by SetDisplayMode.
    if (level == DdsclNormal)
        mode_.reset();
    window_ = window;
    // Never 0 after a success, since one of the level flags is set. CreatePrimary therefore reads
    // 0 as not set yet.
    cooperation_ = flags;
    return DdOk;
}

HResult Dx6DirectDraw::SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                                      std::uint32_t refreshRate, std::uint32_t flags)
{
    if (const HResult injected = Dx6EnterCall("SetDisplayMode"); Failed(injected))
        return injected;
    if (!(cooperation_ & DdsclExclusive))
        return DdErrNoExclusiveMode;
    if (flags & ~DdsdmStandardVgaMode)
        return DdErrInvalidParams;
    // The VGA flag is accepted only for 320 by 200 at 8 bits, and the driver must still list that
    // mode.
    if ((flags & DdsdmStandardVgaMode) && !(width == 320 && height == 200 && bitsPerPixel == 8))
        return DdErrInvalidParams;
    for (const SurfaceDesc& mode : driver_.modes) {
        // A refresh rate of 0 means any, which takes the first listed mode with the right size and
        // depth.
        if (mode.width == width && mode.height == height && mode.pixelFormat.rgbBitCount == bitsPerPixel &&
            (refreshRate == 0 || mode.refreshRate == refreshRate)) {
            // Surfaces that exist already keep the size and format they were made with; a primary
            // surface takes its size from the mode at its creation.
            mode_ = mode;
            return DdOk;
        }
    }
    return DdErrInvalidMode;
}

HResult Dx6DirectDraw::RestoreDisplayMode()
{
    if (const HResult injected = Dx6EnterCall("RestoreDisplayMode"); Failed(injected))
        return injected;
    mode_.reset();
    return DdOk;
}

HResult Dx6DirectDraw::CreateSurface(const SurfaceDesc& desc, IDirectDrawSurface4** out, ComUnknown* outer)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("CreateSurface"); Failed(injected))
        return injected;
    if (outer || !(desc.flags & DdsdCaps))
        return DdErrInvalidParams;
    const std::uint32_t caps = desc.caps.caps;
    if (caps & DdsCapsPrimarySurface)
        return CreatePrimary(desc, out);
    // Flip chains are made only through a primary surface, so the chain caps are refused for
    // everything else.
    if (caps & (DdsCapsFlip | DdsCapsComplex | DdsCapsBackBuffer | DdsCapsFrontBuffer | DdsCapsMipMap))
        return DdErrInvalidCaps;

    Dx6Surface::Kind kind;
    constexpr std::uint32_t Kinds = DdsCapsTexture | DdsCapsZBuffer | DdsCapsOffscreenPlain;
    // Exactly one kind may be named. Two at once, such as texture and depth, match no case and
    // fall to the default.
    switch (caps & Kinds) {
    case DdsCapsTexture:
        kind = Dx6Surface::Kind::Texture;
        break;
    case DdsCapsZBuffer:
        kind = Dx6Surface::Kind::Depth;
        break;
    case DdsCapsOffscreenPlain:
        kind = Dx6Surface::Kind::Plain;
        break;
    // With no kind named, a 3-D device cap alone asks for a surface to draw into, which is a plain
    // one.
    case 0:
        if (!(caps & DdsCaps3dDevice))
            return DdErrInvalidCaps;
        kind = Dx6Surface::Kind::Plain;
        break;
    default:
        return DdErrInvalidCaps;
    }
    if (kind != Dx6Surface::Kind::Plain && (caps & DdsCaps3dDevice))
        return DdErrInvalidCaps;
    // At the largest size, 4096 by 4096 with 4 bytes per pixel, a surface takes 67108864 bytes.
    if ((desc.flags & (DdsdWidth | DdsdHeight)) != (DdsdWidth | DdsdHeight) || desc.width == 0 || desc.height == 0 ||
        desc.width > MaxSide || desc.height > MaxSide)
        return DdErrInvalidParams;

    // The description is built afresh from the checked fields, so flags and values this call does
    // not handle do not reach the surface.
    SurfaceDesc made;
    made.width = desc.width;
    made.height = desc.height;
    made.caps = desc.caps;
    if (!(made.caps.caps & MemoryCaps))
        made.caps.caps |= DdsCapsSystemMemory;
    // A plain surface without a format takes that of the current mode. Textures and depth buffers
    // have no such default and must name theirs.
    if (desc.flags & DdsdPixelFormat)
        made.pixelFormat = desc.pixelFormat;
    else if (kind == Dx6Surface::Kind::Plain)
        made.pixelFormat = CurrentMode().pixelFormat;
    else
        return DdErrInvalidPixelFormat;
    const bool formatFits = kind == Dx6Surface::Kind::Texture ? IsTextureFormat(made.pixelFormat)
        : kind == Dx6Surface::Kind::Depth                     ? IsDepthFormat(made.pixelFormat)
                                                              : IsTargetFormat(made.pixelFormat);
    if (!formatFits)
        return DdErrInvalidPixelFormat;
    if (desc.flags & DdsdTextureStage) {
        if (kind != Dx6Surface::Kind::Texture || desc.textureStage >= D3dTextureStageCount)
            return DdErrInvalidParams;
        made.flags |= DdsdTextureStage;
        made.textureStage = desc.textureStage;
    }
    *out = new Dx6Surface(this, kind, made, true);
    return DdOk;
}

HResult Dx6DirectDraw::CreatePrimary(const SurfaceDesc& desc, IDirectDrawSurface4** out)
{
    if (cooperation_ == 0)
        return DdErrNoCooperativeLevelSet;
    // One primary surface at a time; the destructor of the old one calls ForgetPrimary, so it must
    // be fully released first, its back buffer included.
    if (primary_)
        return DdErrPrimarySurfaceAlreadyExists;
    constexpr std::uint32_t Allowed =
        DdsCapsPrimarySurface | DdsCaps3dDevice | DdsCapsFlip | DdsCapsComplex | MemoryCaps;
    const std::uint32_t caps = desc.caps.caps;
    if (caps & ~Allowed)
        return DdErrInvalidCaps;
    // Size and format come from the current mode, so a request that names its own is refused.
    if (desc.flags & (DdsdWidth | DdsdHeight | DdsdPixelFormat))
        return DdErrInvalidParams;
    const bool fullScreen = (cooperation_ & DdsclExclusive) != 0;
    const bool chain = (caps & DdsCapsFlip) != 0;
    if (chain) {
        // A chain has exactly one back buffer, which must be stated, and it needs the complex cap
        // as well as the exclusive level.
        if (!(caps & DdsCapsComplex) || !(desc.flags & DdsdBackBufferCount) || desc.backBufferCount != 1)
            return DdErrInvalidParams;
        if (!fullScreen)
            return DdErrNoExclusiveMode;
    } else if ((caps & DdsCapsComplex) || ((desc.flags & DdsdBackBufferCount) && desc.backBufferCount != 0)) {
        // Without DdsCapsFlip the complex cap or a back buffer count above 0 is refused; a stated
        // count of 0 passes.
        return DdErrInvalidParams;
    }

    // Made before the surface, so that a failure here leaves neither a half-built surface nor a
    // set primary_.
    std::unique_ptr<Dx6Presenter> presenter = Dx6MakePresenter(window_);
    if (!presenter)
        return DdErrNoDirectDrawHw;

    const SurfaceDesc& mode = CurrentMode();
    SurfaceDesc front;
    front.width = mode.width;
    front.height = mode.height;
    front.pixelFormat = mode.pixelFormat;
    front.caps.caps = caps | DdsCapsVideoMemory | DdsCapsLocalVidMem;
    if (chain) {
        front.caps.caps |= DdsCapsFrontBuffer;
        front.flags |= DdsdBackBufferCount;
        front.backBufferCount = 1;
    }
    // A windowed primary surface that is no 3-D device is only the window to blit to.
    const bool withMemory = fullScreen || (caps & DdsCaps3dDevice);
    auto* primary = new Dx6Surface(this, Dx6Surface::Kind::Primary, front, withMemory);
    primary->SetPresenter(std::move(presenter), fullScreen);
    // A plain pointer on purpose of ownership: the surface already holds a reference on this
    // object, and one in return would keep both alive for ever.
    primary_ = primary;
    if (chain) {
        SurfaceDesc back = front;
        back.flags &= ~DdsdBackBufferCount;
        back.backBufferCount = 0;
        back.caps.caps = (caps & ~(DdsCapsPrimarySurface | DdsCapsFrontBuffer)) | DdsCapsBackBuffer |
            DdsCapsVideoMemory | DdsCapsLocalVidMem;
        // The null owner leaves the reference on this object to the primary surface, which takes
        // over the back buffer here.
        primary->SetBackBuffer(std::make_unique<Dx6Surface>(nullptr, Dx6Surface::Kind::BackBuffer, back, true));
    }
    *out = primary;
    return DdOk;
}

HResult Dx6DirectDraw::CreateClipper(std::uint32_t flags, IDirectDrawClipper** out, ComUnknown* outer)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("CreateClipper"); Failed(injected))
        return injected;
    if (flags || outer)
        return DdErrInvalidParams;
    *out = new Dx6Clipper(*this);
    return DdOk;
}

// ---- entry points

bool DirectDrawModuleLoaded()
{
    return CurrentDx6Catalogue().loaded;
}

bool DirectDrawHasEnumerateEx()
{
    const Dx6Catalogue catalogue = CurrentDx6Catalogue();
    return catalogue.loaded && catalogue.hasEnumerateEx;
}

HResult DirectDrawEnumerateExA(DdEnumCallbackExA callback, void* context, std::uint32_t flags)
{
    if (const HResult injected = Dx6EnterCall("DirectDrawEnumerateExA"); Failed(injected))
        return injected;
    // Works on a local catalogue, which stays alive and unchanged while the callbacks run.
    const Dx6Catalogue catalogue = CurrentDx6Catalogue();
    if (!catalogue.loaded || !catalogue.hasEnumerateEx)
        return DdErrUnsupported;
    constexpr std::uint32_t Known =
        DdenumAttachedSecondaryDevices | DdenumDetachedSecondaryDevices | DdenumNonDisplayDevices;
    if (!callback || (flags & ~Known))
        return DdErrInvalidParams;
    for (const Dx6Driver& driver : catalogue.drivers) {
        // A driver with flag 0 is reported whatever the caller asks for; others only if their flag
        // is among those given.
        if (driver.enumerateFlag != 0 && !(flags & driver.enumerateFlag))
            continue;
        // A driver without a GUID is reported with a null one, the same value that makes
        // DirectDrawCreate choose it.
        if (callback(driver.guid ? &*driver.guid : nullptr, driver.description.c_str(), driver.name.c_str(), context,
                     driver.monitor) == DdEnumRetCancel)
            break;
    }
    return DdOk;
}

HResult DirectDrawEnumerateA(DdEnumCallbackA callback, void* context)
{
    if (const HResult injected = Dx6EnterCall("DirectDrawEnumerateA"); Failed(injected))
        return injected;
    const Dx6Catalogue catalogue = CurrentDx6Catalogue();
    if (!catalogue.loaded)
        return DdErrUnsupported;
    if (!callback)
        return DdErrInvalidParams;
    // The plain enumeration knows the primary display and the attached secondary ones.
    for (const Dx6Driver& driver : catalogue.drivers) {
        if (driver.enumerateFlag != 0 && driver.enumerateFlag != DdenumAttachedSecondaryDevices)
            continue;
        if (callback(driver.guid ? &*driver.guid : nullptr, driver.description.c_str(), driver.name.c_str(), context) ==
            DdEnumRetCancel)
            break;
    }
    return DdOk;
}

HResult DirectDrawCreate(const Guid* driver, IDirectDraw** out, ComUnknown* outer)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("DirectDrawCreate"); Failed(injected))
        return injected;
    if (outer)
        return DdErrInvalidParams;
    const Dx6Catalogue catalogue = CurrentDx6Catalogue();
    if (!catalogue.loaded)
        return DdErrNoDirectDrawHw;
    // A null GUID picks the first entry that has none. A given GUID never matches such an entry,
    // since an empty optional is unequal to any value.
    const Dx6Driver* found = FindDriver(
        catalogue, [&](const Dx6Driver& entry) { return driver ? entry.guid == *driver : !entry.guid.has_value(); });
    if (!found)
        return DdErrInvalidParams;
    // A driver can be listed by the enumerations and still refuse to open; that gives another
    // error than an unknown GUID.
    if (!found->opens)
        return DdErrNoDirectDrawHw;
    *out = new Dx6DirectDraw(*found, catalogue.desktop);
    return DdOk;
}
