// The DirectDraw-shaped objects: enumeration, reference counts, surfaces, locks, flips, blits,
// lost surfaces and the test seams.
#include "tests/platform/dx6/Dx6TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

// Record that both enumeration callbacks fill. The three vectors grow together, so index i in each
// describes the same driver. A Listed passed to a second enumeration keeps its old entries and
// adds to them.
struct Listed {
    std::vector<std::string> names;
    std::vector<bool> hasGuid;
    std::vector<std::intptr_t> monitors;
    // Number of recorded names at which the callback asks to stop. The default is far above the
    // longest list in these tests, so the enumeration runs to its end.
    std::int32_t stopAfter = 100;
};

std::int32_t ListEx(const Guid* guid, const char* description, const char*, void* context, std::intptr_t monitor)
{
    // The context comes back as an untyped pointer, so each caller of these callbacks has to pass
    // the address of a Listed.
    auto& listed = *static_cast<Listed*>(context);
    listed.names.emplace_back(description);
    listed.hasGuid.push_back(guid != nullptr);
    listed.monitors.push_back(monitor);
    // The size is read after the new name is added: with stopAfter at 1 the first driver is
    // recorded, 1 < 1 is false, and the callback cancels.
    return static_cast<std::int32_t>(listed.names.size()) < listed.stopAfter ? DdEnumRetOk : DdEnumRetCancel;
}

// The plain callback has no monitor argument. It passes 0 on and lets ListEx do the recording, so
// both kinds of enumeration can be compared through the same structure.
std::int32_t ListPlain(const Guid* guid, const char* description, const char* name, void* context)
{
    return ListEx(guid, description, name, context, 0);
}

TEST_F(Dx6Test, EnumerationListsTheDriversTheFlagsAsk)
{
    struct Case {
        std::uint32_t flags;
        std::int32_t stopAfter;
        std::vector<std::string> names;
    };
    // Flags widen the list step by step: none gives the primary driver alone, the next adds the
    // attached one, and 7 adds the detached one too. The last row repeats 7 with a callback that
    // cancels after one name.
    const Case cases[] = {
        {0, 100, {"primary"}},
        {DdenumAttachedSecondaryDevices, 100, {"primary", "second"}},
        {7, 100, {"primary", "second", "detached"}},
        {7, 1, {"primary"}},
    };
    for (const Case& c : cases) {
        Listed listed;
        listed.stopAfter = c.stopAfter;
        // DdOk is expected in the cancelled case as well: a callback that stops early is no
        // failure of the enumeration.
        EXPECT_EQ(DirectDrawEnumerateExA(ListEx, &listed, c.flags), DdOk);
        EXPECT_EQ(listed.names, c.names) << "flags " << c.flags;
    }
    Listed all;
    DirectDrawEnumerateExA(ListEx, &all, 7);
    // The primary driver is reported with a null GUID and monitor 0, which is how a callback tells
    // it from the others.
    EXPECT_EQ(all.hasGuid, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(all.monitors, (std::vector<std::intptr_t>{0, 7, 7}));

    Listed plain;
    EXPECT_EQ(DirectDrawEnumerateA(ListPlain, &plain), DdOk);
    // The plain call takes no flags, yet it lists the attached second driver and leaves out the
    // detached one, the same as the second row of the table above.
    EXPECT_EQ(plain.names, (std::vector<std::string>{"primary", "second"}));
    // 7 was accepted above; 8 sets a bit outside it, and the call refuses it instead of ignoring
    // it.
    EXPECT_EQ(DirectDrawEnumerateExA(ListEx, &plain, 8), DdErrInvalidParams);
}

TEST_F(Dx6Test, TheCatalogueSaysWhetherTheLayerIsThere)
{
    EXPECT_TRUE(DirectDrawModuleLoaded());
    EXPECT_TRUE(DirectDrawHasEnumerateEx());
    Dx6Catalogue plainOnly = SmallCatalogue();
    plainOnly.hasEnumerateEx = false;
    // The seam swaps the catalogue under the free functions, so the queries after it answer from
    // the new one. Changing the local copy without this call would have no effect on them.
    Dx6Seams::UseCatalogue(plainOnly);
    EXPECT_FALSE(DirectDrawHasEnumerateEx());
    Listed listed;
    // Lacking the extended entry point does not disable the plain enumeration, so a caller can
    // fall back to it.
    EXPECT_EQ(DirectDrawEnumerateA(ListPlain, &listed), DdOk);
    Dx6Catalogue absent = SmallCatalogue();
    absent.loaded = false;
    Dx6Seams::UseCatalogue(absent);
    EXPECT_FALSE(DirectDrawModuleLoaded());
    // With the layer absent the free functions can still be called; they answer with an error code
    // rather than failing to link or crash.
    EXPECT_EQ(DirectDrawEnumerateA(ListPlain, &listed), DdErrUnsupported);
}

TEST_F(Dx6Test, DirectDrawCreateOpensTheDriverNamedByItsGuid)
{
    // A GUID that no driver has. It gets a different code from the detached driver, which is known
    // but has no hardware to open.
    const Guid unknown{0x99, 0, 0, {}};
    struct Case {
        const Guid* guid;
        HResult code;
    };
    const Case cases[] = {
        {nullptr, DdOk},
        {&SecondDriverGuid, DdOk},
        {&DetachedDriverGuid, DdErrNoDirectDrawHw},
        {&unknown, DdErrInvalidParams},
    };
    for (const Case& c : cases) {
        IDirectDraw* directDraw = nullptr;
        EXPECT_EQ(DirectDrawCreate(c.guid, &directDraw, nullptr), c.code);
        // The pointer starts null and has to stay null on failure, so a caller may test either the
        // code or the pointer.
        EXPECT_EQ(directDraw != nullptr, c.code == DdOk);
        if (directDraw) {
            // A count of 0 shows that creation handed out exactly one reference and kept none
            // back.
            EXPECT_EQ(directDraw->Release(), 0u);
        }
    }
}

TEST_F(Dx6Test, TheDirectDrawObjectLivesWhileItsSurfacesAndInterfacesHoldIt)
{
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DdOk);
    void* raw = nullptr;
    ASSERT_EQ(first->QueryInterface(IidDirectDraw4, &raw), DdOk);
    // The same raw variable receives the result of each query below, so every result is cast and
    // stored before the next call overwrites it.
    auto* directDraw = static_cast<IDirectDraw4*>(raw);
    // Both DirectDraw interfaces share one count: creation made it 1, the query made it 2, and
    // this release leaves the one held through directDraw.
    EXPECT_EQ(first->Release(), 1u);
    ASSERT_EQ(directDraw->QueryInterface(IidDirect3D3, &raw), DdOk);
    auto* direct3d = static_cast<IDirect3D3*>(raw);
    EXPECT_EQ(directDraw->SetCooperativeLevel(nullptr, DdsclNormal), DdOk);
    ComPtr<IDirectDrawSurface4> texture = MakeSurface(*directDraw, DdsCapsTexture, 8, 8, &PixelFormat565);
    ASSERT_EQ(texture->QueryInterface(IidDirect3DTexture2, &raw), DdOk);
    auto* asTexture = static_cast<IDirect3DTexture2*>(raw);
    // The texture interface shares the surface's count.
    EXPECT_EQ(texture->AddRef(), 3u);
    EXPECT_EQ(texture->Release(), 2u);
    EXPECT_EQ(asTexture->Release(), 1u);

    // The Direct3D object has a count of its own. It reaches 0 here although the DirectDraw object
    // lives on.
    EXPECT_EQ(direct3d->Release(), 0u);
    // Three is the test's own reference, the texture's, and the one AddRef has just added.
    // Direct3D no longer appears because its release gave its hold back.
    EXPECT_EQ(directDraw->AddRef(), 3u) << "itself and the texture";
    EXPECT_EQ(directDraw->Release(), 2u);
    // The texture has to go before the last release; while it lives it holds the DirectDraw
    // object, and the count below would be 1 instead of 0.
    texture.Reset();
    EXPECT_EQ(directDraw->Release(), 0u);
}

// The framework's tear-down, in its order, leaves nothing referenced in either mode. The back
// buffer of a flip chain is given back too: the chain goes when nothing holds any of it.
TEST_F(Dx6Test, TearingDownInTheFrameworksOrderLeavesNoReference)
{
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
        IDirectDraw* first = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DdOk);
        void* raw = nullptr;
        ASSERT_EQ(first->QueryInterface(IidDirectDraw4, &raw), DdOk);
        first->Release();
        auto* directDraw = static_cast<IDirectDraw4*>(raw);
        // The address of a local stands in as a non-null window handle. Full screen is refused
        // without one.
        auto* window = reinterpret_cast<WindowHandle>(&raw);
        ASSERT_EQ(directDraw->SetCooperativeLevel(window, fullScreen ? 0x13 : DdsclNormal), DdOk);
        ASSERT_EQ(directDraw->QueryInterface(IidDirect3D3, &raw), DdOk);
        auto* direct3d = static_cast<IDirect3D3*>(raw);

        // Creates a surface and returns it with one reference that the caller must release. The
        // size and buffer count are filled in each time, and the flags say which fields are meant.
        // A failure is reported with EXPECT because ASSERT cannot be used in a function that
        // returns a value; each caller then checks for null.
        auto create = [&](std::uint32_t flags, std::uint32_t caps, const PixelFormat* format) {
            SurfaceDesc desc;
            desc.flags = flags;
            desc.caps.caps = caps;
            desc.width = 64;
            desc.height = 48;
            desc.backBufferCount = 1;
            if (format)
                desc.pixelFormat = *format;
            IDirectDrawSurface4* surface = nullptr;
            EXPECT_EQ(directDraw->CreateSurface(desc, &surface, nullptr), DdOk);
            return surface;
        };
        IDirectDrawSurface4* front = nullptr;
        IDirectDrawSurface4* back = nullptr;
        if (fullScreen) {
            // The mode comes before the chain because the chain takes its size from it. At 64 by
            // 48 the back buffer matches the depth buffer attached further down, and a different
            // size would be refused.
            ASSERT_EQ(directDraw->SetDisplayMode(64, 48, 16, 0, 0), DdOk);
            front = create(DdsdCaps | DdsdBackBufferCount, 0x2218, nullptr);
            ASSERT_TRUE(front);
            // This hands out a counted reference, so back must be released below just like the
            // separately created surface of the windowed branch.
            ASSERT_EQ(front->GetAttachedSurface(SurfaceCaps{DdsCapsBackBuffer}, &back), DdOk);
        } else {
            front = create(DdsdCaps, DdsCapsPrimarySurface, nullptr);
            ASSERT_TRUE(front);
            IDirectDrawClipper* clipper = nullptr;
            ASSERT_EQ(directDraw->CreateClipper(0, &clipper, nullptr), DdOk);
            ASSERT_EQ(clipper->SetHWnd(0, window), DdOk);
            ASSERT_EQ(front->SetClipper(clipper), DdOk);
            // The test gives up its own reference as soon as the clipper is set, so nothing is
            // left to release for it in the tear-down.
            clipper->Release();
            // No pixel format is given: a render target may leave it out and take the desktop's.
            back = create(DdsdCaps | DdsdWidth | DdsdHeight, 0x2040, nullptr);
            ASSERT_TRUE(back);
        }
        IDirectDrawSurface4* target = back;
        // target and back are the same surface held twice, which is why both are released below.
        target->AddRef();
        IDirectDrawSurface4* depth = create(DdsdCaps | DdsdWidth | DdsdHeight | DdsdPixelFormat,
                                            DdsCapsZBuffer | DdsCapsSystemMemory, &PixelFormatZ16);
        ASSERT_TRUE(depth);
        ASSERT_EQ(target->AddAttachedSurface(depth), DdOk);
        IDirect3DDevice3* device = nullptr;
        // The depth buffer is already attached to the target when the device is made on it.
        ASSERT_EQ(direct3d->CreateDevice(IidDirect3DHalDevice, target, &device, nullptr), DdOk);
        IDirect3DViewport3* viewport = nullptr;
        ASSERT_EQ(direct3d->CreateViewport(&viewport, nullptr), DdOk);
        ASSERT_EQ(device->AddViewport(viewport), DdOk);
        // A viewport has to be added to a device before it can be made the current one.
        ASSERT_EQ(device->SetCurrentViewport(viewport), DdOk);

        viewport->Release();
        // The device is expected to go at its first release: neither the viewport nor the Direct3D
        // object may keep a reference to it.
        EXPECT_EQ(device->Release(), 0u);
        back->Release();
        target->Release();
        depth->Release();
        front->Release();
        direct3d->Release();
        // Leaving the exclusive level comes after all surfaces are gone but while the DirectDraw
        // object is still there to take the call.
        ASSERT_EQ(directDraw->SetCooperativeLevel(window, DdsclNormal), DdOk);
        // Surfaces and the Direct3D object each hold the DirectDraw object, so one that was not
        // let go above would show here as a count above 0.
        EXPECT_EQ(directDraw->Release(), 0u);
    }
}

TEST_F(Dx6Test, AFlipChainGoesWithTheLastReferenceToAnyOfIt)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ASSERT_EQ(directDraw->SetCooperativeLevel(reinterpret_cast<WindowHandle>(this), 0x13), DdOk);
    IDirectDrawSurface4* back = nullptr;
    {
        // The smart pointer drops the front surface at the closing brace, while back is a raw
        // pointer and carries its reference out of the block.
        ComPtr<IDirectDrawSurface4> front = MakePrimary(*directDraw, 0x2218, 1);
        ASSERT_EQ(front->GetAttachedSurface(SurfaceCaps{DdsCapsBackBuffer}, &back), DdOk);
    }
    // The primary surface is let go first: its back buffer still works, and the chain still
    // holds the DirectDraw object.
    SurfaceDesc desc;
    ASSERT_EQ(back->Lock(nullptr, &desc, 0, nullptr), DdOk);
    ASSERT_EQ(back->Unlock(nullptr), DdOk);
    // AddRef followed by Release reads the count without changing it. The 2 is the smart pointer's
    // reference plus the chain's.
    directDraw->AddRef();
    EXPECT_EQ(directDraw->Release(), 2u);
    // With the last reference to any part of the chain gone, its hold on the DirectDraw object
    // goes too, and the count read below falls from 2 to 1.
    EXPECT_EQ(back->Release(), 0u);
    directDraw->AddRef();
    EXPECT_EQ(directDraw->Release(), 1u);
}

TEST_F(Dx6Test, ADeviceHeldElsewhereKeepsTheDirectDrawObject)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ComPtr<IDirect3D3> direct3d;
    ASSERT_EQ(QueryInterfaceAs(*directDraw, IidDirect3D3, direct3d), DdOk);
    ComPtr<IDirectDrawSurface4> target = MakeSurface(*directDraw, 0x2040, 16, 16, nullptr);
    IDirect3DDevice3* device = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(IidDirect3DHalDevice, target.Get(), &device, nullptr), DdOk);
    device->AddRef();
    // The pair reads the count: creating the device leaves exactly one reference, the caller's.
    EXPECT_EQ(device->Release(), 1u);
    direct3d.Reset();
    target.Reset();
    IDirectDraw4* raw = directDraw.Get();
    // An extra reference keeps raw usable after the smart pointer lets go. The count is then 3, so
    // the release below returns 2.
    raw->AddRef();
    directDraw.Reset();
    EXPECT_EQ(raw->Release(), 2u) << "the device's Direct3D object and render target hold it";
    EXPECT_EQ(device->Release(), 0u);
}

// Walks through kinds, formats and sizes of surface, pairing each with the code that creation must
// return.
TEST_F(Dx6Test, SurfacesTheLayerLacksAreRefused)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    // The same 32-bit layout as the display's with an alpha mask added; it is refused as a texture
    // format.
    const PixelFormat argb8888{DdpfRgb | DdpfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const PixelFormat stencil{DdpfZBuffer | DdpfStencilBuffer, 0, 0, 0, 0, 0, 0, 16, 8, 0xFFFF, 0};
    struct Case {
        const char* what;
        std::uint32_t caps;
        std::uint32_t width;
        const PixelFormat* format;
        HResult code;
    };
    // The format rules differ by kind: 5-5-5 works as a target but not as a texture, and 4-4-4-4
    // the other way round. A texture must name its format, while a target may leave it null. Bad
    // kinds, bad formats and bad sizes each have their own code.
    const Case cases[] = {
        {"texture 5-6-5", DdsCapsTexture, 16, &PixelFormat565, DdOk},
        {"texture 1-5-5-5", DdsCapsTexture, 16, &PixelFormat1555, DdOk},
        {"texture 4-4-4-4", DdsCapsTexture, 16, &PixelFormat4444, DdOk},
        {"texture 8-8-8-8", DdsCapsTexture, 16, &argb8888, DdErrInvalidPixelFormat},
        {"texture 5-5-5", DdsCapsTexture, 16, &PixelFormat555, DdErrInvalidPixelFormat},
        {"texture without format", DdsCapsTexture, 16, nullptr, DdErrInvalidPixelFormat},
        {"mip-mapped texture", DdsCapsTexture | DdsCapsMipMap, 16, &PixelFormat565, DdErrInvalidCaps},
        {"target 5-5-5", 0x2040, 16, &PixelFormat555, DdOk},
        {"target 4-4-4-4", 0x2040, 16, &PixelFormat4444, DdErrInvalidPixelFormat},
        {"target of the desktop's format", 0x2040, 16, nullptr, DdOk},
        {"depth 16", DdsCapsZBuffer, 16, &PixelFormatZ16, DdOk},
        {"depth with stencil", DdsCapsZBuffer, 16, &stencil, DdErrInvalidPixelFormat},
        {"3-D texture", DdsCapsTexture | DdsCaps3dDevice, 16, &PixelFormat565, DdErrInvalidCaps},
        {"no kind", DdsCapsSystemMemory, 16, &PixelFormat565, DdErrInvalidCaps},
        {"zero width", DdsCapsTexture, 0, &PixelFormat565, DdErrInvalidParams},
        {"too wide", DdsCapsTexture, 8192, &PixelFormat565, DdErrInvalidParams},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The returned pointer is dropped at once, so no surface from one row is alive during the
        // next.
        MakeSurface(*directDraw, c.caps, c.width, 16, c.format, c.code);
    }
}

TEST_F(Dx6Test, PrimarySurfacesFollowTheCooperativeLevelAndMode)
{
    IDirectDraw* first = nullptr;
    // The object is created by hand because OpenDirectDraw already sets a cooperative level, and
    // the first checks need one that has none.
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DdOk);
    ComPtr<IDirectDraw> held = ComPtr<IDirectDraw>::Adopt(first);
    ComPtr<IDirectDraw4> directDraw;
    ASSERT_EQ(QueryInterfaceAs(*held, IidDirectDraw4, directDraw), DdOk);
    MakePrimary(*directDraw, DdsCapsPrimarySurface, 0, DdErrNoCooperativeLevelSet);
    EXPECT_EQ(directDraw->SetCooperativeLevel(nullptr, 0x13), DdErrInvalidParams) << "full screen needs a window";
    // The refused call above must not have left the exclusive level half set, so changing the mode
    // is still refused.
    EXPECT_EQ(directDraw->SetDisplayMode(64, 48, 16, 0, 0), DdErrNoExclusiveMode);

    ASSERT_EQ(directDraw->SetCooperativeLevel(nullptr, DdsclNormal | DdsclFpuSetup), DdOk);
    // A flip chain needs the exclusive level; under the normal level the plain primary on the next
    // line is the one allowed.
    MakePrimary(*directDraw, 0x2218, 1, DdErrNoExclusiveMode);
    ComPtr<IDirectDrawSurface4> windowed = MakePrimary(*directDraw, DdsCapsPrimarySurface);
    SurfaceDesc desc;
    ASSERT_EQ(windowed->GetSurfaceDesc(&desc), DdOk);
    EXPECT_EQ(desc.width, 160u) << "the desktop";
    EXPECT_EQ(windowed->Lock(nullptr, &desc, 0, nullptr), DdErrUnsupported) << "the window has no memory here";
    MakePrimary(*directDraw, DdsCapsPrimarySurface, 0, DdErrPrimarySurfaceAlreadyExists);
    // One primary may exist at a time. Without this reset the chain created below would be refused
    // like the second primary just above.
    windowed.Reset();

    auto* window = reinterpret_cast<WindowHandle>(&desc);
    ASSERT_EQ(directDraw->SetCooperativeLevel(window, 0x13), DdOk);
    // The size is fine but 24 bits is not an offered depth. The next call has a good size and
    // depth and is refused for its flag.
    EXPECT_EQ(directDraw->SetDisplayMode(64, 48, 24, 0, 0), DdErrInvalidMode);
    EXPECT_EQ(directDraw->SetDisplayMode(64, 48, 16, 0, DdsdmStandardVgaMode), DdErrInvalidParams);
    ASSERT_EQ(directDraw->SetDisplayMode(64, 48, 16, 0, 0), DdOk);
    SurfaceDesc mode;
    ASSERT_EQ(directDraw->GetDisplayMode(&mode), DdOk);
    EXPECT_EQ(mode.width, 64u);
    ComPtr<IDirectDrawSurface4> chain = MakePrimary(*directDraw, 0x2218, 1);
    ASSERT_EQ(chain->GetSurfaceDesc(&desc), DdOk);
    // The chain follows the mode that was set, 64 wide at 16 bits, and not the 160-wide desktop
    // the windowed primary showed.
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.pixelFormat, PixelFormat565);
    EXPECT_TRUE(desc.caps.caps & DdsCapsFrontBuffer);
    IDirectDrawSurface4* back = nullptr;
    ASSERT_EQ(chain->GetAttachedSurface(SurfaceCaps{DdsCapsBackBuffer}, &back), DdOk);
    ASSERT_EQ(back->GetSurfaceDesc(&desc), DdOk);
    // The back buffer can be drawn to by a device but does not carry the primary flag, so the two
    // ends of the chain can be told apart by their caps.
    EXPECT_TRUE(desc.caps.caps & DdsCaps3dDevice);
    EXPECT_FALSE(desc.caps.caps & DdsCapsPrimarySurface);
    back->Release();

    // Back to the desktop's mode with the normal level.
    ASSERT_EQ(directDraw->SetCooperativeLevel(window, DdsclNormal), DdOk);
    // The chain is still held at this point; the return to the desktop's mode does not wait for it
    // to be released.
    ASSERT_EQ(directDraw->GetDisplayMode(&mode), DdOk);
    EXPECT_EQ(mode.width, 160u);
}

TEST_F(Dx6Test, LocksGiveTheRectanglesFirstPixelAndRefuseTwice)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ComPtr<IDirectDrawSurface4> surface = MakeSurface(*directDraw, DdsCapsTexture, 5, 4, &PixelFormat565);
    SurfaceDesc whole;
    ASSERT_EQ(surface->Lock(nullptr, &whole, 0, nullptr), DdOk);
    // Five pixels of 2 bytes make 10, rounded up to 12.
    EXPECT_EQ(whole.pitch, 12) << "rows start on 4-byte boundaries";
    EXPECT_EQ(whole.width, 5u);
    SurfaceDesc again;
    // Locks do not nest: a second one is refused until the first is undone, and one Unlock is
    // enough to undo it.
    EXPECT_EQ(surface->Lock(nullptr, &again, 0, nullptr), DdErrSurfaceBusy);
    ASSERT_EQ(surface->Unlock(nullptr), DdOk);
    EXPECT_EQ(surface->Unlock(nullptr), DdErrNotLocked);

    const Rect part{2, 1, 4, 3};
    SurfaceDesc inner;
    ASSERT_EQ(surface->Lock(&part, &inner, 0, nullptr), DdOk);
    // Row 1 times the pitch of 12, plus column 2 times 2 bytes. whole.surface is used only as an
    // address here, since its lock has ended; the comparison relies on the memory staying in place
    // between locks.
    EXPECT_EQ(static_cast<std::uint8_t*>(inner.surface) - static_cast<std::uint8_t*>(whole.surface), 12 + 4);
    // Unlocked first, so that the refusals below come from the rectangles and not from a busy
    // surface.
    surface->Unlock(nullptr);

    // One past the right edge (6 in a width of 5), one starting left of the surface, and one that
    // is empty because left equals right.
    for (const Rect& bad : {Rect{0, 0, 6, 1}, Rect{-1, 0, 1, 1}, Rect{2, 2, 2, 3}}) {
        EXPECT_EQ(surface->Lock(&bad, &inner, 0, nullptr), DdErrInvalidRect);
    }
}

TEST_F(Dx6Test, LostAndStillDrawingSurfacesAnswerUntilTheyAreBack)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ComPtr<IDirectDrawSurface4> surface = MakeSurface(*directDraw, 0x2040, 8, 8, &PixelFormat565);
    SurfaceDesc desc;
    // The next two locks are answered as still drawing, and the wait flag does not get round that.
    // The third goes through.
    Dx6Seams::StillDrawing(2);
    EXPECT_EQ(surface->Lock(nullptr, &desc, DdLockWait, nullptr), DdErrWasStillDrawing);
    EXPECT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), DdErrWasStillDrawing);
    ASSERT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), DdOk);
    surface->Unlock(nullptr);

    // Built by hand because the managed flag lives in the second caps word, which the MakeSurface
    // calls here do not set.
    SurfaceDesc managed;
    managed.flags = DdsdCaps | DdsdWidth | DdsdHeight | DdsdPixelFormat;
    managed.caps = {DdsCapsTexture, DdsCaps2TextureManage};
    managed.width = managed.height = 4;
    managed.pixelFormat = PixelFormat565;
    IDirectDrawSurface4* texture = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(managed, &texture, nullptr), DdOk);
    // The order matters: surface and texture exist before the loss and later is made after it, so
    // one call gives all three answers checked below.
    Dx6Seams::LoseSurfaces();
    ComPtr<IDirectDrawSurface4> later = MakeSurface(*directDraw, 0x2040, 8, 8, &PixelFormat565);
    EXPECT_EQ(texture->IsLost(), DdOk) << "managed textures are never lost";
    texture->Release();
    EXPECT_EQ(surface->IsLost(), DdErrSurfaceLost);
    EXPECT_EQ(later->IsLost(), DdOk) << "made after the loss";
    EXPECT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), DdErrSurfaceLost);
    // The destination is fine; a lost source is enough to fail the blit. The same call succeeds
    // once the source is restored.
    EXPECT_EQ(later->Blt(nullptr, surface.Get(), nullptr, DdBltWait, nullptr), DdErrSurfaceLost);
    ASSERT_EQ(surface->Restore(), DdOk);
    EXPECT_EQ(surface->IsLost(), DdOk);
    EXPECT_EQ(later->Blt(nullptr, surface.Get(), nullptr, DdBltWait, nullptr), DdOk);
}

TEST_F(Dx6Test, FailuresComeAtTheNamedCallAndCallsAreCounted)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    // The last argument lets one call pass before the failure, and the failure strikes once: the
    // three creations below succeed, fail and succeed.
    Dx6Seams::FailCall("CreateSurface", DdErrOutOfVideoMemory, 1);
    MakeSurface(*directDraw, DdsCapsTexture, 4, 4, &PixelFormat565, DdOk);
    MakeSurface(*directDraw, DdsCapsTexture, 4, 4, &PixelFormat565, DdErrOutOfVideoMemory);
    MakeSurface(*directDraw, DdsCapsTexture, 4, 4, &PixelFormat565, DdOk);
    // The failed creation is counted too. The single SetCooperativeLevel comes from
    // OpenDirectDraw.
    EXPECT_EQ(Dx6Seams::CallCount("CreateSurface"), 3);
    EXPECT_EQ(Dx6Seams::CallCount("SetCooperativeLevel"), 1);
    EXPECT_EQ(Dx6Seams::CallCount("Flip"), 0);

    // Without a pass count the failure hits the very next call.
    Dx6Seams::FailCall("DirectDrawCreate", DdErrGeneric);
    IDirectDraw* failed = nullptr;
    EXPECT_EQ(DirectDrawCreate(nullptr, &failed, nullptr), DdErrGeneric);
    EXPECT_EQ(failed, nullptr);
}

TEST_F(Dx6Test, FlipExchangesThePixelsAndShowsTheNewFront)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw(DdsclNormal);
    auto* window = reinterpret_cast<WindowHandle>(this);
    ASSERT_EQ(directDraw->SetCooperativeLevel(window, 0x13), DdOk);
    // The 32-bit mode keeps 8 bits for each colour, so the values filled in below can be compared
    // exactly.
    ASSERT_EQ(directDraw->SetDisplayMode(64, 48, 32, 0, 0), DdOk);
    ComPtr<IDirectDrawSurface4> front = MakePrimary(*directDraw, 0x2218, 1);
    IDirectDrawSurface4* rawBack = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(SurfaceCaps{DdsCapsBackBuffer}, &rawBack), DdOk);
    ComPtr<IDirectDrawSurface4> back = ComPtr<IDirectDrawSurface4>::Adopt(rawBack);
    // Blue in front and green behind, so an exchange shows on both sides.
    Fill(*front, 0xFF0000FF);
    Fill(*back, 0xFF00FF00);

    ASSERT_EQ(front->Flip(nullptr, DdFlipWait), DdOk);
    // One frame after two fills and a flip: filling the front surface directly does not show
    // anything.
    ASSERT_EQ(shown->size(), 1u);
    const ShownFrame& frame = shown->back();
    EXPECT_EQ(frame.At(10, 10), 0xFF00FF00u);
    EXPECT_EQ(frame.source, (Rect{0, 0, 64, 48}));
    EXPECT_EQ(frame.target, (Rect{0, 0, 64, 48}));
    EXPECT_EQ(frame.screenWidth, 64);
    EXPECT_EQ(frame.window, window);
    EXPECT_EQ(ReadBack(*back)[0], 0xFF0000FFu) << "the old front is the new back";

    // A chain is flipped through its front surface; the back buffer refuses.
    EXPECT_EQ(back->Flip(nullptr, 0), DdErrNotFlippable);
    Dx6Seams::LoseSurfaces();
    EXPECT_EQ(front->Flip(nullptr, DdFlipWait), DdErrSurfaceLost);
    // Neither the refused flip nor the one on a lost surface has added a frame.
    EXPECT_EQ(shown->size(), 1u);
}

TEST_F(Dx6Test, BlitToTheWindowedPrimaryShowsTheSourceRectangle)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ComPtr<IDirectDrawSurface4> front = MakePrimary(*directDraw, DdsCapsPrimarySurface);
    ComPtr<IDirectDrawSurface4> back = MakeSurface(*directDraw, 0x2040, 32, 24, &PixelFormat555);
    Fill(*back, 0xFFFF0000);
    // Both rectangles are 16 by 12, so this blit moves the pixels without stretching them.
    const Rect source{4, 2, 20, 14};
    const Rect target{10, 5, 26, 17};
    ASSERT_EQ(front->Blt(&target, back.Get(), &source, DdBltWait, nullptr), DdOk);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(shown->back().source, source);
    EXPECT_EQ(shown->back().target, target) << "no window: the client stands at the origin";
    // Full red survives the 5-5-5 surface unchanged: 31 of 31 expands back to 0xFF.
    EXPECT_EQ(shown->back().At(5, 5), 0xFFFF0000u);
    // The same blit as above with one more flag bit set, which is refused and not ignored.
    EXPECT_EQ(front->Blt(&target, back.Get(), &source, DdBltWait | 0x400, nullptr), DdErrInvalidParams);
    // The first is 4,000,000,000 wide, beyond the 2,147,483,647 a signed 32-bit number can hold,
    // so a width worked out in that type would overflow. The second is empty.
    for (const Rect& bad : {Rect{-2000000000, 0, 2000000000, 10}, Rect{5, 5, 5, 10}}) {
        EXPECT_EQ(front->Blt(&bad, back.Get(), &source, DdBltWait, nullptr), DdErrInvalidRect);
    }
    // Everything else is valid here. The last argument is expected to be null, and the rectangle's
    // address serves just as a non-null pointer.
    EXPECT_EQ(front->Blt(&target, back.Get(), nullptr, DdBltWait, &source), DdErrInvalidParams);
}

TEST_F(Dx6Test, BlitsBetweenSurfacesConvertAndStretch)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ComPtr<IDirectDrawSurface4> source = MakeSurface(*directDraw, 0x2040, 4, 2, &PixelFormat565);
    {
        // Left half red, right half blue.
        SurfaceDesc desc;
        ASSERT_EQ(source->Lock(nullptr, &desc, 0, nullptr), DdOk);
        for (int y = 0; y < 2; ++y) {
            // The pitch counts bytes, so the row is found on a byte pointer before it is cast to
            // 16-bit pixels.
            auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.surface) + y * desc.pitch);
            row[0] = row[1] = 0xF800;
            row[2] = row[3] = 0x001F;
        }
        source->Unlock(nullptr);
    }
    struct Case {
        const PixelFormat* format;
        Rect dest;
        std::vector<std::uint32_t> want;
    };
    const std::uint32_t r = 0xFFFF0000;
    const std::uint32_t b = 0xFF0000FF;
    // What an untouched pixel reads back as. Using it in the expected values relies on a new
    // surface starting out as zeros.
    const std::uint32_t k = RasterUnpack(RasterFormat::Xrgb8888, 0);
    // In the last row the destination is columns 1 and 2 of row 1, which are entries 5 and 6 of
    // the eight; the other six must keep their starting value.
    const Case cases[] = {
        {&PixelFormatX8R8G8B8, {0, 0, 4, 2}, {r, r, b, b, r, r, b, b}},
        {&PixelFormat555, {0, 0, 4, 2}, {r, r, b, b, r, r, b, b}},
        // Squeezed to half the width, then one row at the bottom.
        {&PixelFormatX8R8G8B8, {1, 1, 3, 2}, {k, k, k, k, k, r, b, k}},
    };
    for (const Case& c : cases) {
        // A new destination for each case, so pixels drawn by one cannot pass for the untouched
        // ones of the next.
        ComPtr<IDirectDrawSurface4> dest = MakeSurface(*directDraw, 0x2040, 4, 2, c.format);
        ASSERT_EQ(dest->Blt(&c.dest, source.Get(), nullptr, DdBltWait, nullptr), DdOk);
        EXPECT_EQ(ReadBack(*dest), c.want);
    }

    // Overlapping copy within one surface: the right half takes the old left half.
    const Rect left{0, 0, 3, 2};
    const Rect right{1, 0, 4, 2};
    // Columns 0 to 2 hold red, red, blue and land on columns 1 to 3, giving red, red, red, blue.
    // Copying in place from left to right would read column 2 after it had been overwritten and
    // lose the blue.
    ASSERT_EQ(source->Blt(&right, source.Get(), &left, DdBltWait, nullptr), DdOk);
    EXPECT_EQ(ReadBack(*source), (std::vector<std::uint32_t>{r, r, r, b, r, r, r, b}));
    // A destination reaching column 5 of a surface 4 wide is refused, not clipped.
    const Rect outside{0, 0, 5, 2};
    EXPECT_EQ(source->Blt(&outside, source.Get(), nullptr, 0, nullptr), DdErrInvalidRect);
}

TEST_F(Dx6Test, OnlyDepthBuffersOfTheSameSizeAttachToDrawingSurfaces)
{
    ComPtr<IDirectDraw4> directDraw = OpenDirectDraw();
    ComPtr<IDirectDrawSurface4> target = MakeSurface(*directDraw, 0x2040, 16, 16, nullptr);
    ComPtr<IDirectDrawSurface4> texture = MakeSurface(*directDraw, DdsCapsTexture, 16, 16, &PixelFormat565);
    ComPtr<IDirectDrawSurface4> small = MakeSurface(*directDraw, DdsCapsZBuffer, 8, 16, &PixelFormatZ16);
    ComPtr<IDirectDrawSurface4> depth = MakeSurface(*directDraw, DdsCapsZBuffer, 16, 16, &PixelFormatZ16);
    // Three refusals with the same code: a depth buffer half as wide as the target, a texture as
    // the receiving surface, and an attachment that is no depth buffer.
    EXPECT_EQ(target->AddAttachedSurface(small.Get()), DdErrInvalidParams);
    EXPECT_EQ(texture->AddAttachedSurface(depth.Get()), DdErrInvalidParams);
    EXPECT_EQ(target->AddAttachedSurface(texture.Get()), DdErrInvalidParams);
    ASSERT_EQ(target->AddAttachedSurface(depth.Get()), DdOk);
    EXPECT_EQ(target->AddAttachedSurface(depth.Get()), DdErrSurfaceAlreadyAttached);
    IDirectDrawSurface4* found = nullptr;
    ASSERT_EQ(target->GetAttachedSurface(SurfaceCaps{DdsCapsZBuffer}, &found), DdOk);
    EXPECT_EQ(found, depth.Get());
    // The lookup returned the attached surface itself with a reference added, which has to be
    // given back.
    found->Release();
    ASSERT_EQ(target->DeleteAttachedSurface(0, depth.Get()), DdOk);
    EXPECT_EQ(target->GetAttachedSurface(SurfaceCaps{DdsCapsZBuffer}, &found), DdErrNotFound);
}

TEST(Dx6LiveCatalogue, OneWindowedDriverWithTheDisplaysSizesAtEveryDepth)
{
    const char* before = std::getenv("KIV_DISPLAY_MODES");
    // Copied because setenv may invalidate the string getenv returned. Afterwards before is used
    // only to tell an unset variable from a set one, which an empty copy could not do.
    const std::string kept = before ? before : "";
    setenv("KIV_DISPLAY_MODES", "1366x768x24,1366x768x16,640x480x32", 1);
    const Dx6Catalogue catalogue = LiveDx6Catalogue();
    // The environment is put back before the first check, since a failing ASSERT returns from the
    // test at once.
    if (before)
        setenv("KIV_DISPLAY_MODES", kept.c_str(), 1);
    else
        unsetenv("KIV_DISPLAY_MODES");

    EXPECT_EQ(catalogue.desktop.width, 1366u);
    EXPECT_EQ(catalogue.desktop.pixelFormat, PixelFormatX8R8G8B8) << "24 bits count as 32";
    ASSERT_EQ(catalogue.drivers.size(), 1u);
    const Dx6Driver& driver = catalogue.drivers[0];
    EXPECT_FALSE(driver.guid);
    EXPECT_TRUE(driver.hardwareCaps.caps2 & DdCaps2CanRenderWindowed);
    auto has = [&](std::uint32_t width, std::uint32_t height, std::uint32_t bits) {
        return std::any_of(driver.modes.begin(), driver.modes.end(), [&](const SurfaceDesc& mode) {
            return mode.width == width && mode.height == height && mode.pixelFormat.rgbBitCount == bits;
        });
    };
    // Depths are filled in for each size: 640 by 480 was given at 32 bits alone and is expected at
    // 8 and 16 as well. 320 by 200 was not in the list at all and is still offered.
    for (std::uint32_t bits : {8u, 16u, 32u}) {
        EXPECT_TRUE(has(1366, 768, bits)) << bits;
        EXPECT_TRUE(has(640, 480, bits)) << bits;
        EXPECT_TRUE(has(320, 200, bits)) << bits;
    }
    EXPECT_FALSE(has(1366, 768, 24));
    EXPECT_TRUE(
        std::is_sorted(driver.modes.begin(), driver.modes.end(), [](const SurfaceDesc& a, const SurfaceDesc& b) {
            // Width decides first and height breaks ties. Modes of one size compare equal, so
            // their depths may come in any order.
            return std::tie(a.width, a.height) < std::tie(b.width, b.height);
        }));

    // The order is part of what is checked: the hardware device is first and the RGB one second,
    // and the lines below rely on these positions.
    ASSERT_EQ(driver.devices.size(), 2u);
    const D3dDeviceDesc& hal = driver.devices[0].hardware;
    EXPECT_EQ(driver.devices[0].name, "Direct3D HAL");
    EXPECT_EQ(hal.maxSimultaneousTextures, 2);
    EXPECT_TRUE(hal.triCaps.srcBlendCaps & D3dPBlendCapsZero);
    EXPECT_TRUE(hal.triCaps.destBlendCaps & D3dPBlendCapsSrcColor);
    // Without this flag textures are not limited to power-of-two sizes.
    EXPECT_FALSE(hal.triCaps.textureCaps & D3dPTextureCapsPow2);
    EXPECT_EQ(hal.deviceRenderBitDepth, DdbdBits16 | DdbdBits32);
    const Dx6Device& rgb = driver.devices[1];
    EXPECT_EQ(rgb.guid, IidDirect3DRgbDevice);
    // The RGB device leaves its hardware description empty, so its abilities are read from the
    // software one.
    EXPECT_EQ(rgb.hardware.flags, 0u);
    EXPECT_EQ(rgb.software.maxSimultaneousTextures, 1);
    EXPECT_TRUE(rgb.software.colorModel & D3dColorModelRgb);
}

} // namespace
