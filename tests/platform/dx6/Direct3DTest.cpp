// The Direct3D-shaped device over the rasteriser: what it accepts, what it refuses, and that its
// states, transforms, viewports and textures reach the pixels.
#include "tests/platform/dx6/Dx6TestSupport.h"

#include <limits>
#include <string>

namespace {

// Drives the Direct3D-shaped interfaces as a client would and checks both the result codes and the
// pixels read back from a small target. The fixture opens a device, target, depth buffer and
// viewport and leaves a scene begun, so a test can set states and draw at once; tests that need
// another device or a fresh state call Open again. Many tests walk a table of cases, where a
// refused call must return its own code and, for render states, leave the old value in place.
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00FF00;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Black = 0xFF000000;
constexpr std::uint32_t White = 0xFFFFFFFF;

// A 16 x 16 32-bit target with a depth buffer, the HAL device on it, a viewport over all of it, in a
// scene.
class DeviceTest : public Dx6Test {
public:
    // The members are public because the case tables reach them through a DeviceTest reference
    // from plain functions.
    static constexpr std::int32_t Size = 16;

    // Open uses fatal assertions, which return from Open alone: after a failure there the test
    // body still runs.
    DeviceTest() { Open(IidDirect3DHalDevice); }

    // Can be called again in mid-test. It replaces every object, so states, textures and an open
    // scene of the earlier device are gone, and a new scene is begun.
    void Open(const Guid& device, bool withDepth = true)
    {
        viewport.Reset();
        // The parameter named device hides the member, hence this-> wherever the member is meant.
        this->device.Reset();
        // Must be emptied even when no new depth buffer follows, because ClearTo looks at this
        // pointer to decide whether to clear depth.
        depth.Reset();
        directDraw = OpenDirectDraw();
        ASSERT_EQ(QueryInterfaceAs(*directDraw, IidDirect3D3, direct3d), DdOk);
        target = MakeSurface(*directDraw, 0x2040, Size, Size, &PixelFormatX8R8G8B8);
        if (withDepth) {
            depth = MakeSurface(*directDraw, DdsCapsZBuffer, Size, Size, &PixelFormatZ16);
            // Attached before the device is made: a new device is expected to have its depth test
            // on when its target has a depth buffer.
            ASSERT_EQ(target->AddAttachedSurface(depth.Get()), DdOk);
        }
        IDirect3DDevice3* made = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(device, target.Get(), &made, nullptr), DdOk);
        // CreateDevice hands its caller a reference to release; the smart pointer takes over that
        // one, so no extra Release is needed.
        this->device = ComPtr<IDirect3DDevice3>::Adopt(made);
        IDirect3DViewport3* port = nullptr;
        ASSERT_EQ(direct3d->CreateViewport(&port, nullptr), DdOk);
        viewport = ComPtr<IDirect3DViewport3>::Adopt(port);
        ASSERT_EQ(this->device->AddViewport(port), DdOk);
        // The viewport has to belong to a device before it can clear, so it is added first, then
        // sized and made current.
        ASSERT_EQ(port->SetViewport2(D3dViewport2{0, 0, Size, Size}), DdOk);
        ASSERT_EQ(this->device->SetCurrentViewport(port), DdOk);
        // With culling off, a test may list its corners in either direction. The cull checks set
        // their own mode.
        ASSERT_EQ(this->device->SetRenderState(D3dRenderStateCullMode, D3dCullNone), DdOk);
        ClearTo(Black);
        ASSERT_EQ(this->device->BeginScene(), DdOk);
    }

    void ClearTo(std::uint32_t color, float z = 1.0f)
    {
        const D3dRect all{0, 0, Size, Size};
        // Asking for a depth clear without a depth buffer is an error, so the flag is passed only
        // when one is attached. The default z of 1 is the far end, which lets the first draw at
        // 0.5 pass.
        ASSERT_EQ(viewport->Clear2(1, &all, D3dClearTarget | (depth ? D3dClearZBuffer : 0), color, z, 0), DdOk);
    }

    // Two screen-space triangles over the pixel rectangle, at depth z.
    void DrawScreenRect(float x0, float y0, float x1, float y1, std::uint32_t color, float z = 0.5f,
                        HResult expected = DdOk)
    {
        // The corners run top left, top right, bottom right, bottom left. With y pointing down
        // this is clockwise on the screen, and the cull checks depend on it. The fan makes two
        // triangles that share the first corner.
        const D3dScreenVertex quad[] = {
            {x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x1, y1, z, 1, color}, {x0, y1, z, 1, color}};
        EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfScreenVertex, quad, 4, 0), expected);
    }

    // Reads the whole target back for each call and picks one pixel by row. x and y are not
    // checked, so both must lie in 0 to Size - 1.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) { return ReadBack(*target)[y * Size + x]; }

    // Members are destroyed from last to first, so the viewport and device go before the surfaces,
    // and those before the objects that made them.
    ComPtr<IDirectDraw4> directDraw;
    ComPtr<IDirect3D3> direct3d;
    ComPtr<IDirectDrawSurface4> target;
    ComPtr<IDirectDrawSurface4> depth;
    ComPtr<IDirect3DDevice3> device;
    ComPtr<IDirect3DViewport3> viewport;
};

TEST_F(DeviceTest, DevicesDrawOnlyIntoTargetsTheyRenderAt)
{
    ComPtr<IDirectDrawSurface4> palette = MakeSurface(*directDraw, 0x2040, 8, 8, &PixelFormatPalette8);
    ComPtr<IDirectDrawSurface4> plain = MakeSurface(*directDraw, DdsCapsOffscreenPlain, 8, 8, &PixelFormat565);
    ComPtr<IDirectDrawSurface4> texture = MakeSurface(*directDraw, DdsCapsTexture, 8, 8, &PixelFormat565);
    ComPtr<IDirectDrawSurface4> rgb555 = MakeSurface(*directDraw, 0x2040, 8, 8, &PixelFormat555);
    // A Guid that names no device, to tell an unknown device from a known one that is refused.
    const Guid unknown{0x77, 0, 0, {}};
    struct Case {
        const char* what;
        // Held by reference, so each row must name a Guid that outlives the table, as unknown and
        // the interface ids do.
        const Guid& guid;
        IDirectDrawSurface4* target;
        HResult code;
    };
    const Case cases[] = {
        {"HAL on 5-5-5", IidDirect3DHalDevice, rgb555.Get(), DdOk},
        {"RGB on 32 bits", IidDirect3DRgbDevice, target.Get(), DdOk},
        {"8 bits per pixel", IidDirect3DHalDevice, palette.Get(), DdErrInvalidPixelFormat},
        {"no 3-D device caps", IidDirect3DHalDevice, plain.Get(), DdErrInvalidCaps},
        {"a texture", IidDirect3DHalDevice, texture.Get(), DdErrInvalidCaps},
        {"unknown device", unknown, target.Get(), D3dErrInvalidDevice},
        {"null device", IidDirect3DNullDevice, target.Get(), D3dErrInvalidDevice},
        {"no target", IidDirect3DHalDevice, nullptr, DdErrInvalidObject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DDevice3* made = nullptr;
        EXPECT_EQ(direct3d->CreateDevice(c.guid, c.target, &made, nullptr), c.code);
        // Rows that succeed return a device with a reference owned here; without this Release it
        // would stay alive after its row.
        if (made) {
            made->Release();
        }
    }
}

TEST_F(DeviceTest, TheDirect3DObjectReportsTheCataloguesDevicesAndFormats)
{
    D3dFindDeviceSearch search{D3dFdsGuid, IidDirect3DRgbDevice};
    D3dFindDeviceResult found;
    ASSERT_EQ(direct3d->FindDevice(search, &found), DdOk);
    // The RGB device draws in software, so its hardware half is blank and the software half
    // carries the limits.
    EXPECT_EQ(found.hardwareDesc.flags, 0u);
    EXPECT_EQ(found.softwareDesc.maxSimultaneousTextures, 1);
    search.guid = IidDirect3DRefDevice;
    EXPECT_EQ(direct3d->FindDevice(search, &found), DdErrNotFound);

    std::vector<std::uint32_t> seen;
    auto collect = [](PixelFormat* format, void* context) {
        // One callback serves both enumerations: a depth format fills only the bit depth and a
        // colour format only the red mask, so the OR gives one number for either kind.
        static_cast<std::vector<std::uint32_t>*>(context)->push_back(format->redMask | format->zBitDepth);
        // Any other answer could end the enumeration before the list is complete.
        return D3dEnumRetOk;
    };
    ASSERT_EQ(direct3d->EnumZBufferFormats(IidDirect3DHalDevice, collect, &seen), DdOk);
    ASSERT_EQ(device->EnumTextureFormats(collect, &seen), DdOk);
    // The order counts too: 16-bit depth comes first, then the texture formats with red in 5 bits
    // at the top (5-6-5), 5 bits below one spare bit, and 4 bits below the top four.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{16, 0xF800, 0x7C00, 0x0F00}));

    D3dDeviceDesc hardware;
    D3dDeviceDesc software;
    ASSERT_EQ(device->GetCaps(&hardware, &software), DdOk);
    // The HAL device is the reverse of the RGB one: the hardware half is filled, with two textures
    // at once, and the software half is blank.
    EXPECT_EQ(hardware.maxSimultaneousTextures, 2);
    EXPECT_EQ(software.flags, 0u);
    IDirect3D3* again = nullptr;
    ASSERT_EQ(device->GetDirect3D(&again), DdOk);
    EXPECT_EQ(again, direct3d.Get());
    // GetDirect3D adds a reference to the object it returns, which has to be given back.
    again->Release();
}

TEST_F(DeviceTest, RenderStatesTakeWhatTheDeviceDrawsAndReadBack)
{
    std::uint32_t value = 0;
    ASSERT_EQ(device->GetRenderState(D3dRenderStateZEnable, &value), DdOk);
    EXPECT_EQ(value, D3dZbTrue) << "a depth buffer was attached";
    struct Case {
        D3dRenderStateType state;
        std::uint32_t value;
        HResult code;
    };
    // Rows share one device, so a value accepted in one row is what a later refusal must keep.
    // Depth bias 16 is taken, 17 is refused, and the state then still reads 16.
    const Case cases[] = {
        {D3dRenderStateZEnable, 0, DdOk},
        {D3dRenderStateZEnable, 2, D3dErrUnsupportedState},
        {D3dRenderStateZFunc, D3dCmpLessEqual, DdOk},
        {D3dRenderStateZFunc, 9, D3dErrUnsupportedState},
        {D3dRenderStateCullMode, D3dCullCw, DdOk},
        {D3dRenderStateCullMode, 4, D3dErrUnsupportedState},
        {D3dRenderStateSrcBlend, D3dBlendZero, DdOk},
        {D3dRenderStateDestBlend, D3dBlendSrcColor, DdOk},
        {D3dRenderStateDestBlend, D3dBlendInvDestColor, DdOk},
        {D3dRenderStateDestBlend, 11, D3dErrUnsupportedState},
        {D3dRenderStateAlphaBlendEnable, 1, DdOk},
        {D3dRenderStateZBias, 16, DdOk},
        {D3dRenderStateZBias, 17, D3dErrUnsupportedState},
        {D3dRenderStateDitherEnable, 0, DdOk},
        {D3dRenderStateDitherEnable, 1, D3dErrUnsupportedState},
        {D3dRenderStateSpecularEnable, 0, DdOk},
        {D3dRenderStateSpecularEnable, 1, D3dErrUnsupportedState},
        {D3dRenderStateFogEnable, 1, D3dErrUnsupportedState},
        {D3dRenderStateShadeMode, D3dShadeFlat, DdOk},
        {D3dRenderStateShadeMode, 3, D3dErrUnsupportedState},
        {D3dRenderStateTexturePerspective, 0, D3dErrUnsupportedState},
        {static_cast<D3dRenderStateType>(60), 0, D3dErrInvalidRenderState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " = " + std::to_string(c.value));
        std::uint32_t before = 0;
        // A state the device does not know cannot be read either, so for number 60 only the code
        // from SetRenderState is checked.
        const bool known = device->GetRenderState(c.state, &before) == DdOk;
        EXPECT_EQ(device->SetRenderState(c.state, c.value), c.code);
        if (known) {
            ASSERT_EQ(device->GetRenderState(c.state, &value), DdOk);
            // An accepted value reads back as written; a refused one leaves what was there before
            // the call.
            EXPECT_EQ(value, c.code == DdOk ? c.value : before);
        }
    }
}

TEST_F(DeviceTest, TextureStageStatesStopAtTheDevicesStages)
{
    struct Case {
        bool rgb;
        std::uint32_t stage;
        D3dTextureStageStateType type;
        std::uint32_t value;
        HResult code;
    };
    // The HAL device has two working stages and the RGB device one. Past the last, the colour
    // operation may only be disabled, though states such as addressing are still stored. Stage 8
    // is refused as a stage, with another code than a bad value gets.
    const Case cases[] = {
        {false, 1, D3dTssColorOp, D3dTopModulate, DdOk},
        {false, 1, D3dTssColorArg2, D3dTaCurrent, DdOk},
        {false, 2, D3dTssColorOp, D3dTopDisable, DdOk},
        {false, 2, D3dTssColorOp, D3dTopModulate, D3dErrUnsupportedState},
        {true, 1, D3dTssColorOp, D3dTopModulate, D3dErrUnsupportedState},
        {true, 1, D3dTssAddress, D3dTAddressClamp, DdOk},
        {true, 1, D3dTssTexCoordIndex, 1, DdOk},
        {false, 0, D3dTssColorOp, 5, D3dErrUnsupportedState},
        {false, 0, D3dTssColorArg1, 3, D3dErrUnsupportedState},
        {false, 0, D3dTssAddress, 2, D3dErrUnsupportedState},
        {false, 0, D3dTssMinFilter, D3dTfnLinear, DdOk},
        {false, 0, D3dTssMipFilter, 2, D3dErrUnsupportedState},
        {false, 0, D3dTssTexCoordIndex, 2, D3dErrUnsupportedState},
        {false, 8, D3dTssColorOp, D3dTopDisable, D3dErrInvalidTextureStage},
    };
    bool rgb = false;
    for (const Case& c : cases) {
        // The device is reopened only when the column changes, so rows for the same device stay
        // together and share its states.
        if (c.rgb != rgb) {
            rgb = c.rgb;
            Open(rgb ? IidDirect3DRgbDevice : IidDirect3DHalDevice);
        }
        SCOPED_TRACE(std::to_string(c.stage) + ": " + std::to_string(c.type) + " = " + std::to_string(c.value));
        EXPECT_EQ(device->SetTextureStageState(c.stage, c.type, c.value), c.code);
        std::uint32_t value = 0;
        if (c.code == DdOk) {
            ASSERT_EQ(device->GetTextureStageState(c.stage, c.type, &value), DdOk);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST_F(DeviceTest, DrawingNeedsASceneAViewportAndAFreeTarget)
{
    // All corners are zero, so the triangle covers nothing. These checks look at the result code
    // alone.
    const D3dScreenVertex one[3] = {};
    struct Case {
        const char* what;
        void (*arrange)(DeviceTest&);
        HResult code;
    };
    const Case cases[] = {
        {"ready", [](DeviceTest&) {}, DdOk},
        {"outside a scene", [](DeviceTest& t) { t.device->EndScene(); }, D3dErrSceneNotInScene},
        {"no current viewport", [](DeviceTest& t) { t.device->DeleteViewport(t.viewport.Get()); },
         D3dErrNoCurrentViewport},
        {"target locked",
         [](DeviceTest& t) {
             SurfaceDesc desc;
             t.target->Lock(nullptr, &desc, 0, nullptr);
         },
         DdErrSurfaceBusy},
        {"target lost", [](DeviceTest&) { Dx6Seams::LoseSurfaces(); }, DdErrSurfaceLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device for every row, since the arrangements end the scene, remove the viewport
        // or lose the surfaces, and the next row must not inherit that.
        Open(IidDirect3DHalDevice);
        c.arrange(*this);
        EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleList, D3dFvfScreenVertex, one, 3, 0), c.code);
        // Undoes the lock of the one row that takes it. In the other rows nothing is locked, so
        // the result is ignored.
        target->Unlock(nullptr);
    }
    Open(IidDirect3DHalDevice);
    EXPECT_EQ(device->DrawPrimitive(static_cast<D3dPrimitiveType>(7), D3dFvfScreenVertex, one, 3, 0),
              D3dErrInvalidPrimitiveType);
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleList, 0x144, one, 3, 0), D3dErrInvalidVertexType);
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleList, D3dFvfScreenVertex, nullptr, 3, 0), DdErrInvalidParams);
    // Open has already begun a scene, and scenes do not nest.
    EXPECT_EQ(device->BeginScene(), D3dErrSceneInScene);
    // Makes the coming call fail although its arguments are good, which shows that the device
    // passes on a forced error.
    Dx6Seams::FailCall("DrawPrimitive", DdErrGeneric);
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleList, D3dFvfScreenVertex, one, 3, 0), DdErrGeneric);
    // Refused calls count as well: five from the table, three with bad arguments and the forced
    // failure make nine.
    EXPECT_EQ(Dx6Seams::CallCount("DrawPrimitive"), 9);
}

TEST_F(DeviceTest, DrawingStaysInsideTheViewportAndClearsAreCutToIt)
{
    // Covers columns 4 to 11 and rows 2 to 7. The rectangle drawn next fills the target, so the
    // pixels just outside show whether it was cut.
    ASSERT_EQ(viewport->SetViewport2(D3dViewport2{4, 2, 8, 6}), DdOk);
    DrawScreenRect(0, 0, Size, Size, Red);
    EXPECT_EQ(Pixel(4, 2), Red);
    EXPECT_EQ(Pixel(11, 7), Red);
    EXPECT_EQ(Pixel(3, 2), Black);
    EXPECT_EQ(Pixel(12, 7), Black);
    EXPECT_EQ(Pixel(4, 8), Black);

    // Reaches rows 0 to 3 over the full width, but only rows 2 and 3 within the viewport's columns
    // may turn green; row 4 stays red and the corner black.
    const D3dRect wide{0, 0, Size, 4};
    ASSERT_EQ(viewport->Clear2(1, &wide, D3dClearTarget, Green, 1.0f, 0), DdOk);
    EXPECT_EQ(Pixel(4, 3), Green);
    EXPECT_EQ(Pixel(4, 4), Red);
    EXPECT_EQ(Pixel(0, 0), Black);

    struct Case {
        D3dViewport2 port;
        HResult code;
    };
    // The target is 16 wide, so 8 + 8 just fits and 8 + 9 does not. An empty width is refused, as
    // are a clip volume of another height than the usual 2 and a depth range whose near end, 0.5,
    // lies above its far end, 0.25.
    const Case cases[] = {
        {{8, 8, 8, 8}, DdOk},
        {{8, 8, 9, 8}, DdErrInvalidParams},
        {{0, 0, 0, 4}, DdErrInvalidParams},
        {{0, 0, 4, 4, -1.0f, 1.0f, 2.0f, 1.0f}, D3dErrUnsupportedState},
        {{0, 0, 4, 4, -1.0f, 1.0f, 2.0f, 2.0f, 0.5f, 0.25f}, DdErrInvalidParams},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewport->SetViewport2(c.port), c.code) << c.port.x << "," << c.port.width;
    }
}

TEST_F(DeviceTest, ClearsNeedADeviceAndForDepthADepthBuffer)
{
    // Made but never added to a device, so it has no target to clear.
    IDirect3DViewport3* loose = nullptr;
    ASSERT_EQ(direct3d->CreateViewport(&loose, nullptr), DdOk);
    const D3dRect all{0, 0, Size, Size};
    EXPECT_EQ(loose->Clear2(1, &all, D3dClearTarget, 0, 1.0f, 0), D3dErrViewportHasNoDevice);
    loose->Release();
    EXPECT_EQ(viewport->Clear2(1, &all, D3dClearStencil, 0, 1.0f, 0), D3dErrUnsupportedState);
    // Reopened without a depth buffer. The member viewport now belongs to the new device.
    Open(IidDirect3DHalDevice, false);
    EXPECT_EQ(viewport->Clear2(1, &all, D3dClearZBuffer, 0, 1.0f, 0), D3dErrZBufferNotPresent);
}

TEST_F(DeviceTest, DepthAndBlendStatesReachThePixels)
{
    ClearTo(Black, 1.0f);
    DrawScreenRect(0, 0, 8, 8, Red, 0.25f);
    DrawScreenRect(0, 0, 8, 8, Green, 0.5f);
    EXPECT_EQ(Pixel(2, 2), Red) << "farther fails the depth test";
    // The same green rectangle that has just failed now covers the red one, so it was the depth
    // test that held it back.
    ASSERT_EQ(device->SetRenderState(D3dRenderStateZEnable, 0), DdOk);
    DrawScreenRect(0, 0, 8, 8, Green, 0.5f);
    EXPECT_EQ(Pixel(2, 2), Green);

    // The lightmap multiply: zero x source + source colour x destination.
    ASSERT_EQ(device->SetRenderState(D3dRenderStateAlphaBlendEnable, 1), DdOk);
    ASSERT_EQ(device->SetRenderState(D3dRenderStateSrcBlend, D3dBlendZero), DdOk);
    ASSERT_EQ(device->SetRenderState(D3dRenderStateDestBlend, D3dBlendSrcColor), DdOk);
    DrawScreenRect(0, 0, 8, 8, 0xFF808080);
    const std::uint32_t dimmed = Pixel(2, 2);
    // The target's green 0xFF times 0x80 / 0xFF gives 0x80, with one step allowed for rounding.
    // Red and blue were 0 and stay 0, whatever the source holds.
    EXPECT_NEAR((dimmed >> 8) & 0xFF, 0x80, 1);
    EXPECT_EQ(dimmed & 0xFF00FF, 0u);

    // Clockwise on the screen is culled with the clockwise cull mode.
    ASSERT_EQ(device->SetRenderState(D3dRenderStateAlphaBlendEnable, 0), DdOk);
    ASSERT_EQ(device->SetRenderState(D3dRenderStateCullMode, D3dCullCw), DdOk);
    DrawScreenRect(8, 8, 16, 16, Blue);
    EXPECT_EQ(Pixel(12, 12), Black);
    ASSERT_EQ(device->SetRenderState(D3dRenderStateCullMode, D3dCullCcw), DdOk);
    DrawScreenRect(8, 8, 16, 16, Blue);
    EXPECT_EQ(Pixel(12, 12), Blue);
}

TEST_F(DeviceTest, PositionsGoThroughWorldViewAndProjection)
{
    // Clip space is the identity's: a triangle over the left half of the viewport.
    const D3dColorVertex left[] = {{-1, -1, 0.5f, Red}, {0, -1, 0.5f, Red}, {0, 1, 0.5f, Red}, {-1, 1, 0.5f, Red}};
    ASSERT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorVertex, left, 4, 0), DdOk);
    EXPECT_EQ(Pixel(2, 8), Red);
    EXPECT_EQ(Pixel(12, 8), Black);

    // World moves it right by one unit, the view up by half, the projection halves its size.
    D3dMatrix world = D3dMatrix::Identity();
    // Vectors are rows multiplied from the left, so a translation sits in the fourth row of the
    // matrix.
    world.m[3][0] = 1.0f;
    D3dMatrix view = D3dMatrix::Identity();
    view.m[3][1] = 0.5f;
    D3dMatrix projection = D3dMatrix::Identity();
    // Makes w 2 for every vertex, and the division by w then halves x, y and z.
    projection.m[3][3] = 2.0f;
    ASSERT_EQ(device->SetTransform(D3dTransformStateWorld, world), DdOk);
    ASSERT_EQ(device->SetTransform(D3dTransformStateView, view), DdOk);
    ASSERT_EQ(device->SetTransform(D3dTransformStateProjection, projection), DdOk);
    D3dMatrix read;
    ASSERT_EQ(device->GetTransform(D3dTransformStateView, &read), DdOk);
    EXPECT_EQ(read, view);
    // The first triangle pair would otherwise still be there, and the pixel at column 7 would read
    // red.
    ClearTo(Black);
    ASSERT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorVertex, left, 4, 0), DdOk);
    // x 0..1 and y -0.5..1.5 over w 2: columns 8 to 11, rows 2 to 9 (y is up in clip space).
    EXPECT_EQ(Pixel(8, 2), Red);
    EXPECT_EQ(Pixel(11, 9), Red);
    EXPECT_EQ(Pixel(7, 5), Black);
    EXPECT_EQ(Pixel(12, 5), Black);
    EXPECT_EQ(Pixel(9, 1), Black);
    EXPECT_EQ(Pixel(9, 10), Black);
}

TEST_F(DeviceTest, BeginVertexEndDrawsWhatOneDrawPrimitiveDraws)
{
    const D3dScreenVertex strip[] = {
        {2, 2, 0.5f, 1, Green}, {12, 2, 0.5f, 1, Green}, {2, 12, 0.5f, 1, Green}, {12, 12, 0.5f, 1, Green}};
    ASSERT_EQ(device->DrawPrimitive(D3dPtTriangleStrip, D3dFvfScreenVertex, strip, 4, 0), DdOk);
    // The picture of the single call is kept so that the whole target, not only a few pixels, can
    // be compared.
    const std::vector<std::uint32_t> once = ReadBack(*target);
    ClearTo(Black);
    // A vertex has nowhere to go until Begin has named the primitive and the vertex format.
    EXPECT_EQ(device->Vertex(&strip[0]), D3dErrNotInBegin);
    ASSERT_EQ(device->Begin(D3dPtTriangleStrip, D3dFvfScreenVertex, 0), DdOk);
    EXPECT_EQ(device->Begin(D3dPtTriangleStrip, D3dFvfScreenVertex, 0), D3dErrInBegin);
    for (const D3dScreenVertex& vertex : strip) {
        ASSERT_EQ(device->Vertex(&vertex), DdOk);
    }
    // Refused while vertices are being gathered, and the four already given must survive it, since
    // End still has to draw them.
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleStrip, D3dFvfScreenVertex, strip, 4, 0), D3dErrInBegin);
    ASSERT_EQ(device->End(0), DdOk);
    EXPECT_EQ(ReadBack(*target), once);
    // Two blank pictures would also be equal, so one pixel proves that something was drawn.
    EXPECT_EQ(Pixel(7, 7), Green);
}

TEST_F(DeviceTest, StagesSampleTheirTexturesAndRefuseMixedFilters)
{
    ComPtr<IDirectDrawSurface4> texture = MakeSurface(*directDraw, DdsCapsTexture, 4, 4, &PixelFormat565);
    Fill(*texture, Blue);
    ComPtr<IDirect3DTexture2> asTexture;
    ASSERT_EQ(QueryInterfaceAs(*texture, IidDirect3DTexture2, asTexture), DdOk);
    ASSERT_EQ(device->SetTexture(0, asTexture.Get()), DdOk);
    IDirect3DTexture2* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), DdOk);
    EXPECT_EQ(bound, asTexture.Get());
    // GetTexture adds a reference for its caller.
    bound->Release();

    // Texture x diffuse: blue x white.
    const D3dColorTexVertex quad[] = {
        {-1, -1, 0.5f, White, 0, 1}, {1, -1, 0.5f, White, 1, 1}, {1, 1, 0.5f, White, 1, 0}, {-1, 1, 0.5f, White, 0, 0}};
    ASSERT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorTexVertex, quad, 4, 0), DdOk);
    EXPECT_EQ(Pixel(8, 8), Blue);

    ASSERT_EQ(device->SetTextureStageState(0, D3dTssMinFilter, D3dTfnLinear), DdOk);
    // Each filter is a valid value by itself, so setting it succeeds. The clash between linear
    // shrinking and the still unfiltered enlarging is reported only when drawing.
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorTexVertex, quad, 4, 0),
              D3dErrConflictingTextureFilter);
    ASSERT_EQ(device->SetTextureStageState(0, D3dTssMagFilter, D3dTfgLinear), DdOk);
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorTexVertex, quad, 4, 0), DdOk);

    // A plain surface is no texture.
    ComPtr<IDirect3DTexture2> none;
    // The interface depends on how the surface was made: the target was not created as a texture
    // and does not offer it.
    EXPECT_EQ(QueryInterfaceAs(*target, IidDirect3DTexture2, none), ResultNoInterface);
    ASSERT_EQ(device->SetTexture(0, nullptr), DdOk);
    ClearTo(Black);
    ASSERT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorTexVertex, quad, 4, 0), DdOk);
    EXPECT_EQ(Pixel(8, 8), White) << "a stage without a texture reads white";
}

// The lightmap pass: stage 0 selects the texture, stage 1 multiplies in the second texture by the
// second coordinate set; a disabled stage turns off the ones after it.
TEST_F(DeviceTest, TwoStagesMultiplyTheSecondTextureIn)
{
    ComPtr<IDirectDrawSurface4> base = MakeSurface(*directDraw, DdsCapsTexture, 4, 4, &PixelFormat565);
    ComPtr<IDirectDrawSurface4> light = MakeSurface(*directDraw, DdsCapsTexture, 4, 4, &PixelFormat565);
    // Yellow and cyan share only green, so a green pixel proves that both textures took part in
    // the product.
    Fill(*base, 0xFFFFFF00);
    Fill(*light, 0xFF00FFFF);
    const Rect corner{0, 0, 1, 1};
    // Blackens one of the 4 x 4 texels, the one for u and v from 0 to 0.25. Coordinate 0.1 falls
    // in it, and 0.75 falls in a cyan one.
    Fill(*light, Black, &corner);
    ComPtr<IDirect3DTexture2> baseTexture;
    ComPtr<IDirect3DTexture2> lightTexture;
    ASSERT_EQ(QueryInterfaceAs(*base, IidDirect3DTexture2, baseTexture), DdOk);
    ASSERT_EQ(QueryInterfaceAs(*light, IidDirect3DTexture2, lightTexture), DdOk);
    ASSERT_EQ(device->SetTexture(0, baseTexture.Get()), DdOk);
    ASSERT_EQ(device->SetTexture(1, lightTexture.Get()), DdOk);
    // The first argument is not set here, so this relies on a new device having the texture as
    // argument 1 of stage 0.
    ASSERT_EQ(device->SetTextureStageState(0, D3dTssColorOp, D3dTopSelectArg1), DdOk);
    // Turning off the alpha operation does not turn off the stage; the colour operation decides
    // that, and stage 1 still runs.
    ASSERT_EQ(device->SetTextureStageState(0, D3dTssAlphaOp, D3dTopDisable), DdOk);
    ASSERT_EQ(device->SetTextureStageState(1, D3dTssColorOp, D3dTopModulate), DdOk);
    ASSERT_EQ(device->SetTextureStageState(1, D3dTssColorArg1, D3dTaTexture), DdOk);
    // Current is the result of stage 0, which is how the base colour reaches the multiply.
    ASSERT_EQ(device->SetTextureStageState(1, D3dTssColorArg2, D3dTaCurrent), DdOk);
    // Stage 1 reads the second coordinate pair of each vertex, u1 and v1. With the first pair the
    // lightmap would be stretched over the viewport like the base.
    ASSERT_EQ(device->SetTextureStageState(1, D3dTssTexCoordIndex, 1), DdOk);
    ASSERT_EQ(device->SetTextureStageState(1, D3dTssAddress, D3dTAddressClamp), DdOk);

    // The base is stretched over the viewport; the lightmap's coordinates stay in its black texel.
    const D3dDualTexVertex quad[] = {{-1, -1, 0.5f, 0, 1, 0.1f, 0.1f},
                                     {1, -1, 0.5f, 1, 1, 0.1f, 0.1f},
                                     {1, 1, 0.5f, 1, 0, 0.1f, 0.1f},
                                     {-1, 1, 0.5f, 0, 0, 0.1f, 0.1f}};
    struct Case {
        const char* what;
        float lightU;
        std::uint32_t stage0;
        std::uint32_t stage1;
        std::uint32_t want;
    };
    // These vertices carry no colour, and a missing one counts as white. With stage 0 off, nothing
    // is sampled and that white is the result, even though stage 1 is still set to multiply.
    const Case cases[] = {
        {"yellow x cyan", 0.75f, D3dTopSelectArg1, D3dTopModulate, Green},
        {"yellow x black", 0.1f, D3dTopSelectArg1, D3dTopModulate, Black},
        {"second stage off", 0.1f, D3dTopSelectArg1, D3dTopDisable, 0xFFFFFF00},
        {"first stage off: both off", 0.75f, D3dTopDisable, D3dTopModulate, White},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3dDualTexVertex moved[4];
        for (int i = 0; i < 4; ++i) {
            moved[i] = quad[i];
            // All four corners get the same lightmap point, so the whole rectangle is multiplied
            // by one texel.
            moved[i].u1 = moved[i].v1 = c.lightU;
        }
        // Both operations are set in every row, so no row depends on what the one before it left.
        ASSERT_EQ(device->SetTextureStageState(0, D3dTssColorOp, c.stage0), DdOk);
        ASSERT_EQ(device->SetTextureStageState(1, D3dTssColorOp, c.stage1), DdOk);
        ClearTo(Black);
        ASSERT_EQ(device->DrawPrimitive(D3dPtTriangleFan, D3dFvfDualTexVertex, moved, 4, 0), DdOk);
        EXPECT_EQ(Pixel(8, 8), c.want);
    }
}

// Vertices no caller should send still draw without harm: no crash, no write outside the target.
TEST_F(DeviceTest, NonFiniteAndHugeVerticesDrawWithoutHarm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Mixes NaN, infinities, huge values, a w of 0 or below and a z past 1. NaN fails every
    // comparison, so a plain range check written as "too small or too large" lets it through.
    const D3dScreenVertex bad[] = {{nan, 0, 0.5f, 1, Red},   {1e30f, 2, 0.5f, 1, Red}, {2, -1e30f, 0.5f, 1, Red},
                                   {inf, 3, 0.5f, nan, Red}, {3, 4, 0.5f, 0, Red},     {-inf, 9, 2.0f, -1, Red}};
    // Six vertices make two triangles, and below them three lines and six points, so each kind of
    // primitive meets the bad values on its own path.
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleList, D3dFvfScreenVertex, bad, 6, 0), DdOk);
    EXPECT_EQ(device->DrawPrimitive(D3dPtLineList, D3dFvfScreenVertex, bad, 6, 0), DdOk);
    EXPECT_EQ(device->DrawPrimitive(D3dPtPointList, D3dFvfScreenVertex, bad, 6, 0), DdOk);
    // The same positions without a w, so they pass through the transforms and the clipping instead
    // of going straight to the screen.
    const D3dColorVertex clip[] = {{nan, 0, 0.5f, Red}, {1e30f, 2, 0.5f, Red}, {2, -1e30f, 0.5f, Red},
                                   {inf, 3, 0.5f, Red}, {3, 4, 0.5f, Red},     {-inf, 9, 2.0f, Red}};
    EXPECT_EQ(device->DrawPrimitive(D3dPtTriangleList, D3dFvfColorVertex, clip, 6, 0), DdOk);
    EXPECT_EQ(device->DrawPrimitive(D3dPtLineStrip, D3dFvfColorVertex, clip, 6, 0), DdOk);
    EXPECT_EQ(device->DrawPrimitive(D3dPtPointList, D3dFvfColorVertex, clip, 6, 0), DdOk);
}

} // namespace
