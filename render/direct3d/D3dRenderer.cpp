/*
 * Draws the program's scenes and overlays through a Direct3D device, for the render thread alone.
 * The constructor picks a device from the catalogue and CreateEnvironment opens the framework on
 * it and sets the starting states; AppInitialize repeats that step when the window changes size.
 * The view object keeps the matrices and viewport counted from the bottom, and the methods here
 * convert them to the device's conventions. Bound textures and the blend mode are cached to spare
 * the device repeated calls, so changes made behind the cache have to be undone or the cache
 * reset. A frame runs from BeginFrame to Present, with 3D drawing after SetCameraMatrix and
 * overlays after Begin2D.
 */
#include "render/direct3d/D3dRenderer.h"

#include "core/AppContext.h"
#include "core/Image.h"
#include "core/KivError.h"
#include "core/Preferences.h"
#include "platform/dx6/Dx6Presenter.h"
#include "render/direct3d/D3dFramework.h"
#include "render/direct3d/D3dSurfaceLock.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Viewport boxes are fractions of the window, from 0 to 1 on both axes.
const BBox2 WholeWindow({0.0f, 0.0f}, {1.0f, 1.0f});

// Selection flags the renderer uses: full screen, and a device of a secondary adapter.
constexpr std::uint32_t SecondaryHal = D3dSelect::OtherDriver | D3dSelect::AnyWindow;

// Our matrices act on column vectors; the device's on row vectors: its matrix is the transpose.
D3dMatrix ToDevice(const Matrix44& m)
{
    // Our matrix is stored row by row, so the x translation at m[3] ends up in the device's row 3,
    // column 0.
    D3dMatrix d;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            d.m[row][column] = m.m[column * 4 + row];
        }
    }
    return d;
}

std::uint32_t Channel(float v)
{
    // Truncation, not rounding: 0.5 gives 127, and values above 1 give 255.
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// Each component times 255, truncated, clamped to 0..1 first.
std::uint32_t PackArgb(float r, float g, float b, float a)
{
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

std::uint32_t PackOpaque(const Vertex3& c)
{
    // Vertex colours have no alpha of their own and are packed as fully opaque.
    return PackArgb(c.x, c.y, c.z, 1.0f);
}

std::uint32_t PackColor4(const Color4& c)
{
    return PackArgb(c.r, c.g, c.b, c.a);
}

// A 16-bit pixel of a surface with that red mask for a packed ARGB colour.
std::uint32_t Pack16(std::uint32_t argb, std::uint32_t redMask)
{
    // The low bits of each channel are cut off. For 0xFFFF8040 a 5-6-5 surface gives 0xFC08 and a
    // 5-5-5 surface 0x7E08. A surface with another red mask gets all bits set.
    if (redMask == 0xF800) {
        return (argb >> 8 & 0xF800) | (argb >> 5 & 0x07E0) | (argb >> 3 & 0x001F);
    }
    if (redMask == 0x7C00) {
        return (argb >> 9 & 0x7C00) | (argb >> 6 & 0x03E0) | (argb >> 3 & 0x001F);
    }
    return 0xFFFF;
}

// A 5- or 6-bit channel widened to 8 bits, its top bits repeated in the low ones.
std::uint8_t Widen(std::uint32_t value, int bits)
{
    // Full scale stays full scale: the 5-bit 31 becomes 248 | 7 = 255. In between, the 5-bit 16
    // becomes 128 | 4 = 132 and the 6-bit 32 becomes 128 | 2 = 130. Widths below 4 bits would make
    // the second shift negative.
    return static_cast<std::uint8_t>(value << (8 - bits) | value >> (2 * bits - 8));
}

} // namespace

D3dRenderer::D3dRenderer(SdlWindow& window, AppContext& app, Preferences* prefs)
    : RendererCore(app, "Direct3D used off the render thread."), window_(window), writablePrefs_(prefs)
{
    // The settings are copied into members because the choice of device below may switch them off
    // for this renderer, even when there are no writable preferences to change.
    const GraphicsPreferences& graphics = app.Prefs().graphics;
    mipMap_ = graphics.mipMap;
    linear_ = graphics.linear;
    dither_ = graphics.dither;
    // Frames wait for the display as the OpenGL back end's do under the frame limit: the window's
    // presenter is made with the surfaces below.
    SetDx6PresenterPacing(graphics.frameLimit);

    catalogue_ = std::make_unique<D3dCatalogue>();
    // Display modes set the surfaces, and "24bpp" asks for 32-bit ones, as it does of the window.
    catalogue_->SetWantedMode({graphics.xRes, graphics.yRes, graphics.bpp24 ? 32 : 16});
    if (catalogue_->Enumerate() < 0) {
        throw KivError(EnumerationFailed);
    }
    std::uint32_t flags = 0;
    if (graphics.fullScreen) {
        windowed_ = false;
        flags = D3dSelect::AnyWindow;
    }
    if (graphics.secondaryHal) {
        flags |= SecondaryHal;
    }
    // Zero means a device was selected. A failure is final unless the secondary adapter was asked
    // for; in that case the selection is tried once more without it.
    if (catalogue_->SelectDevice(flags) != 0) {
        if ((flags & D3dSelect::OtherDriver) == 0) {
            throw KivError(NoDriver);
        }
        windowed_ = true;
        // This clears AnyWindow together with OtherDriver, so full screen has to put AnyWindow
        // back. The bit was just cleared, which is why adding it works like setting it.
        flags &= ~SecondaryHal;
        if (graphics.fullScreen) {
            windowed_ = false;
            flags += D3dSelect::AnyWindow;
        }
        if (catalogue_->SelectDevice(flags) != 0) {
            throw KivError(NoDriver);
        }
    }
    if (!catalogue_->GetSelected().device->hardware) {
        // A software rasteriser: no mip-maps, filtering or dither, and a small mode.
        mipMap_ = linear_ = dither_ = false;
        // The preferences follow, so that they show what this device really uses.
        if (writablePrefs_) {
            writablePrefs_->graphics.mipMap = false;
            writablePrefs_->graphics.linear = false;
            writablePrefs_->graphics.dither = false;
        }
        // The wanted depth is kept and just the size is lowered. The mode takes part in the
        // selection, so the device has to be selected again with the same flags.
        D3dWantedMode small = catalogue_->WantedMode();
        small.width = 320;
        small.height = 200;
        catalogue_->SetWantedMode(small);
        if (catalogue_->SelectDevice(flags) != 0) {
            throw KivError(NoDriver);
        }
    }
    try {
        framework_ = std::make_unique<D3dFramework>();
    } catch (const std::bad_alloc&) {
        catalogue_->Free();
        throw KivError(InitFailed);
    }
    try {
        // On a failure the framework goes before the catalogue, and the error is passed on
        // unchanged.
        CreateEnvironment();
    } catch (...) {
        framework_.reset();
        catalogue_->Free();
        throw;
    }
    fog_ = graphics.fog;
}

D3dRenderer::~D3dRenderer() = default;

// Opens the framework on the catalogue's current selection and puts the new device into the
// renderer's starting state. The constructor and AppInitialize both use it. It throws KivError
// when the framework can't be opened or no device or Direct3D interface is to be had, with the
// framework's objects already destroyed.
void D3dRenderer::CreateEnvironment()
{
    const D3dSelection selection = catalogue_->GetSelected();
    // The mode may be missing. That is fine in a window, while in full screen Initialize refuses
    // it with ResultInvalidArg, which is thrown below.
    const D3dModeInfo* mode = selection.device ? selection.device->CurrentMode() : nullptr;
    const Guid* driverGuid = selection.driver && selection.driver->guid ? &*selection.driver->guid : nullptr;
    const Guid* deviceGuid = selection.device ? &selection.device->guid : nullptr;
    const std::uint32_t flags =
        D3dFramework::BackBuffer | D3dFramework::ZBuffer | (windowed_ ? 0u : D3dFramework::FullScreen);
    // Initialize also succeeds without a device, when it sets up DirectDraw alone. The renderer
    // can't work like that, so it counts as a failure here and is reported with ResultFail.
    if (const HResult hr =
            framework_->Initialize(&window_, driverGuid, deviceGuid, mode ? &mode->description : nullptr, flags);
        Failed(hr) || !framework_->Device()) {
        framework_->DestroyObjects();
        throw KivError(std::string(CreateFailed) + std::to_string(Failed(hr) ? hr : ResultFail));
    }
    IDirect3DDevice3& device = *framework_->Device();
    {
        IDirect3D3* direct3D = nullptr;
        if (Failed(device.GetDirect3D(&direct3D)) || !direct3D) {
            framework_->DestroyObjects();
            throw KivError(NoDirect3D);
        }
        // GetDirect3D adds a reference. The interface was wanted as a check only, so the reference
        // is returned at once.
        direct3D->Release();
    }
    const D3dMatrix identity = D3dMatrix::Identity();
    device.SetTransform(D3dTransformStateWorld, identity);
    device.SetTransform(D3dTransformStateView, identity);
    device.SetTransform(D3dTransformStateProjection, identity);

    const std::uint32_t magFilter = linear_ ? D3dTfgLinear : D3dTfgPoint;
    const std::uint32_t minFilter = linear_ ? D3dTfnLinear : D3dTfnPoint;
    // Stage 0 multiplies the texture by the vertex colour and repeats the texture beyond 0..1.
    device.SetTextureStageState(0, D3dTssColorArg1, D3dTaTexture);
    device.SetTextureStageState(0, D3dTssColorArg2, D3dTaDiffuse);
    device.SetTextureStageState(0, D3dTssColorOp, D3dTopModulate);
    device.SetTextureStageState(0, D3dTssMinFilter, minFilter);
    device.SetTextureStageState(0, D3dTssMagFilter, magFilter);
    device.SetTextureStageState(0, D3dTssAddress, D3dTAddressWrap);
    device.SetTextureStageState(0, D3dTssTexCoordIndex, 0);
    // Stage 1 reads the second set of coordinates and clamps them, so a second texture doesn't
    // wrap round at its edges. Its colour operation is set later, by BindSecondTexture.
    device.SetTextureStageState(1, D3dTssAddress, D3dTAddressClamp);
    device.SetTextureStageState(1, D3dTssTexCoordIndex, 1);
    device.SetTextureStageState(1, D3dTssMinFilter, minFilter);
    device.SetTextureStageState(1, D3dTssMagFilter, magFilter);
    device.SetTextureStageState(2, D3dTssColorOp, D3dTopDisable);

    device.SetRenderState(D3dRenderStateZEnable, D3dZbTrue);
    // Less-or-equal lets a second pass over the same triangles through, such as one that
    // multiplies a lightmap onto them.
    device.SetRenderState(D3dRenderStateZFunc, D3dCmpLessEqual);
    device.SetRenderState(D3dRenderStateCullMode, D3dCullCw);
    device.SetRenderState(D3dRenderStateDitherEnable, dither_ ? 1 : 0);
    device.SetRenderState(D3dRenderStateSpecularEnable, 0);

    const Rect& rect = framework_->ViewportRect();
    // The view takes the size of the surfaces actually made, and must have it before SetViewport
    // turns fractions into pixels.
    view_.Resize(rect.Width(), rect.Height(), App().Prefs().graphics.aspect);
    SetViewport(WholeWindow);

    const D3dDeviceDesc& description = framework_->DeviceDescription();
    framework_->Textures().SetGamma(App().Prefs().graphics.UsableGamma());
    // Multiplying the target by the source needs zero as the source factor and the source colour
    // as the destination factor; both have to be supported.
    const bool multiply = (description.triCaps.srcBlendCaps & D3dPBlendCapsZero) != 0 &&
        (description.triCaps.destBlendCaps & D3dPBlendCapsSrcColor) != 0;
    if (!multiply && writablePrefs_) {
        // Lightmaps are drawn with that multiply blend.
        writablePrefs_->graphics.lightmaps = false;
    }
    // The device starts over: whatever was bound is bound again on its next use.
    boundTexture_ = -1;
    // -1 is neither 0 nor a texture's handle, so even binding "no texture" reaches the new device
    // instead of being taken for a repeat.
    boundSecond_ = -1;
    blendMode_ = 0;
}

// Rebuilds all the device objects for the window's present state. Texture surfaces go with the old
// DirectDraw object while the texture table itself stays, so handles given out earlier keep their
// meaning. It does nothing until the renderer is ready.
void D3dRenderer::AppInitialize()
{
    if (!Ready()) {
        return;
    }
    framework_->Textures().ReleaseAllTextureSurfaces();
    // A reference still held elsewhere makes this fail, and opening a second set of objects beside
    // the old one is refused. Pointers taken from the framework must therefore not be kept across
    // a rebuild.
    if (Failed(framework_->DestroyObjects())) {
        throw KivError("Can't destroy D3D framework objects.");
    }
    try {
        CreateEnvironment();
    } catch (const KivError&) {
        throw KivError("Error in AppInitialize.");
    }
}

bool D3dRenderer::CanDraw() const
{
    return Ready() && framework_ && framework_->Device();
}

void D3dRenderer::ApplyViewport(const PixelRect& rect)
{
    // Our rectangles count rows from the bottom, the surface's from the top.
    const std::int32_t surfaceHeight = view_.Height();
    viewport_ = {rect.x, surfaceHeight - (rect.y + rect.height), rect.width, rect.height};
    // viewport_ is set even without a device viewport, since Clear and SetViewWindow work from it.
    // As an example of the line above, on a surface 480 rows high a rectangle at y 100 with height
    // 200 starts at row 480 - 300 = 180.
    if (!framework_ || !framework_->Viewport()) {
        return;
    }
    D3dViewport2 data;
    // The device's fields are unsigned: a negative value would turn into a huge one.
    data.x = static_cast<std::uint32_t>(std::max(viewport_.x, 0));
    data.y = static_cast<std::uint32_t>(std::max(viewport_.y, 0));
    data.width = static_cast<std::uint32_t>(std::max(viewport_.width, 0));
    data.height = static_cast<std::uint32_t>(std::max(viewport_.height, 0));
    framework_->Viewport()->SetViewport2(data);
}

void D3dRenderer::SetViewport(const BBox2& box)
{
    CheckThread();
    ApplyViewport(view_.SetViewport(box, App().Prefs().graphics.aspect));
}

void D3dRenderer::Resize(std::int32_t width, std::int32_t height)
{
    CheckThread();
    // An empty client (a minimised window) keeps its surfaces until it has a size again; while
    // not ready they stay too, and the frame is stretched to the window. The view takes the size
    // of the surfaces made, so it never reaches past them.
    if (windowed_ && width > 0 && height > 0 && Ready()) {
        // The arguments serve just to tell that there is a size; the surfaces measure the client
        // area themselves when they are made again.
        AppInitialize();
        SetViewport(WholeWindow);
    }
    // The camera is reset in every case, full screen and minimised windows included, so the next
    // 3D pass must set its own.
    view_.SetCamera(Matrix34());
    LoadView();
}

Matrix44 D3dRenderer::DeviceProjection(const Matrix44& projection)
{
    // z' = (z + w) / 2: the near plane goes to 0 and the far one to 1.
    Matrix44 d = projection;
    // Row 2 of the matrix produces z and row 3 produces w, so averaging the two rows does the
    // conversion for every vertex. With w = 10, a z of -10 becomes 0 and a z of 10 becomes 10,
    // which is 1 after the division.
    for (int column = 0; column < 4; ++column) {
        d.m[8 + column] = 0.5f * (projection.m[8 + column] + projection.m[12 + column]);
    }
    return d;
}

void D3dRenderer::UpdateProjection()
{
    view_.UpdateProjection();
    IDirect3DDevice3* device = framework_ ? framework_->Device() : nullptr;
    if (!device) {
        return;
    }
    if (!UsesSoftwareTransform()) {
        device->SetTransform(D3dTransformStateProjection, ToDevice(DeviceProjection(view_.Projection())));
    } else {
        // Vertices arrive transformed: whatever Begin2D left must not touch them.
        device->SetTransform(D3dTransformStateProjection, D3dMatrix::Identity());
        device->SetTransform(D3dTransformStateView, D3dMatrix::Identity());
    }
    // Begin2D switches both of these off, so they come back here, whichever side does the
    // transforming.
    device->SetRenderState(D3dRenderStateZEnable, D3dZbTrue);
    device->SetRenderState(D3dRenderStateCullMode, D3dCullCw);
}

// Copies the top of the view's matrix stack to the device. Whatever changes the top has to call
// this afterwards, or the device goes on drawing with the former matrix. With software transform
// the device's view matrix is left alone.
void D3dRenderer::LoadView()
{
    IDirect3DDevice3* device = framework_ ? framework_->Device() : nullptr;
    if (device && !UsesSoftwareTransform()) {
        device->SetTransform(D3dTransformStateView, ToDevice(view_.Current()));
    }
}

void D3dRenderer::SetCameraMatrix(const Matrix34& camera)
{
    CheckThread();
    // This also brings depth test and culling back, which makes SetCameraMatrix the way out of a
    // Begin2D section.
    UpdateProjection();
    view_.SetCamera(camera);
    LoadView();
}

void D3dRenderer::Begin2D()
{
    CheckThread();
    SetViewport(WholeWindow);
    IDirect3DDevice3* device = framework_ ? framework_->Device() : nullptr;
    view_.SetCamera(Matrix34());
    if (!device) {
        return;
    }
    const BBox2& box = view_.PixelBox();
    Matrix44 ortho;
    // Overlay vertices are given in the units of the pixel box, with y growing upwards. Their z of
    // 0 lies midway in the -1..1 range and comes out as depth 0.5.
    ortho.SetOrtho(box.min.x, box.max.x, box.min.y, box.max.y, -1.0f, 1.0f);
    const D3dMatrix identity = D3dMatrix::Identity();
    device->SetTransform(D3dTransformStateProjection, ToDevice(DeviceProjection(ortho)));
    device->SetTransform(D3dTransformStateWorld, identity);
    device->SetTransform(D3dTransformStateView, identity);
    // Overlays lie over the scene in the order they are drawn, so depth is not tested, and with
    // culling off the winding of their polygons doesn't matter.
    device->SetRenderState(D3dRenderStateZEnable, D3dZbFalse);
    device->SetRenderState(D3dRenderStateCullMode, D3dCullNone);
}

void D3dRenderer::SetViewWindow(const BBox2& box)
{
    CheckThread();
    // Copied before the view changes, so the limits below come from the pixel box as it was on
    // entry.
    const BBox2 pixelBox = view_.PixelBox();
    PixelRect rect = view_.SetViewWindow(box);
    const std::int32_t boxWidth = static_cast<std::int32_t>(pixelBox.max.x - pixelBox.min.x);
    const std::int32_t boxHeight = static_cast<std::int32_t>(pixelBox.max.y - pixelBox.min.y);
    rect.width = std::min(rect.width, boxWidth);
    rect.height = std::min(rect.height, boxHeight);
    ApplyViewport(rect);
    // Held inside the surface: the left edge at 0 or more, the top not above the pixel box's,
    // the right edge not past the pixel box's, the bottom not past the surface's.
    const std::int32_t surfaceHeight = view_.Height();
    // The pixel box counts from the bottom and viewport_ from the top, so the box's upper edge is
    // turned over: with 480 rows and max.y at 420 the top limit is row 60.
    const std::int32_t boxTop = surfaceHeight - static_cast<std::int32_t>(pixelBox.max.y);
    const std::int32_t boxRight = static_cast<std::int32_t>(pixelBox.max.x);
    // The corner is moved before the size is limited, since the room left for width and height is
    // measured from it.
    viewport_.x = std::max(viewport_.x, 0);
    viewport_.y = std::max(viewport_.y, boxTop);
    viewport_.width = std::min(viewport_.width, boxRight - viewport_.x);
    viewport_.height = std::min(viewport_.height, surfaceHeight - viewport_.y);
    if (framework_ && framework_->Viewport()) {
        D3dViewport2 data;
        data.x = static_cast<std::uint32_t>(viewport_.x);
        data.y = static_cast<std::uint32_t>(viewport_.y);
        // A window wholly beyond the right or bottom limit leaves a negative size, which the
        // unsigned fields can't hold; the device gets 0 instead.
        data.width = static_cast<std::uint32_t>(std::max(viewport_.width, 0));
        data.height = static_cast<std::uint32_t>(std::max(viewport_.height, 0));
        framework_->Viewport()->SetViewport2(data);
    }
    // The view window changed the projection as well, and the device needs the new one when it
    // does the transforming.
    if (!UsesSoftwareTransform() && framework_ && framework_->Device()) {
        framework_->Device()->SetTransform(D3dTransformStateProjection, ToDevice(DeviceProjection(view_.Projection())));
    }
}

// Returns the mode that was set before, so a caller can put it back, as DrawTriangleDepthOnly
// does. With nothing to draw on, the new mode is not remembered either and the former one stands.
std::int32_t D3dRenderer::SetBlendMode(std::int32_t mode)
{
    CheckThread();
    const std::int32_t former = blendMode_;
    if (!CanDraw() || mode == former) {
        return former;
    }
    IDirect3DDevice3& device = *framework_->Device();
    if (former == BlendOpaque) {
        device.SetRenderState(D3dRenderStateAlphaBlendEnable, 1);
    }
    struct BlendRow {
        std::uint32_t source;
        std::uint32_t destination;
        std::uint32_t enable;
        std::uint32_t zBias;
    };
    // Indexed by mode: replace the target, blend by source alpha, multiply the target by the
    // source, and leave the target's colour as it is. The multiplying row has a depth bias of 1,
    // which draws it in front of the surface it shares its depth with.
    static constexpr BlendRow Rows[] = {
        {D3dBlendOne, D3dBlendZero, 0, 0},
        {D3dBlendSrcAlpha, D3dBlendInvSrcAlpha, 1, 0},
        {D3dBlendZero, D3dBlendSrcColor, 1, 1},
        {D3dBlendZero, D3dBlendOne, 1, 0},
    };
    // A mode outside the table leaves the factors and the bias as they are but is still remembered
    // as the current one.
    if (mode >= 0 && mode < static_cast<std::int32_t>(std::size(Rows))) {
        const BlendRow& row = Rows[mode];
        device.SetRenderState(D3dRenderStateSrcBlend, row.source);
        device.SetRenderState(D3dRenderStateDestBlend, row.destination);
        device.SetRenderState(D3dRenderStateAlphaBlendEnable, row.enable);
        device.SetRenderState(D3dRenderStateZBias, row.zBias);
    }
    blendMode_ = mode;
    return former;
}

std::int32_t D3dRenderer::AddLight(std::int32_t kind)
{
    CheckThread();
    // Lights are recorded by kind alone. The index returned counts up from 0, and -1 says that the
    // list is full.
    if (lightCount_ >= MaxLights) {
        return -1;
    }
    lightKinds_[lightCount_] = kind;
    return lightCount_++;
}

D3dTextureTable& D3dRenderer::TexturesAtGamma()
{
    // A change made in Settings shows on the textures made after it, as under OpenGL.
    D3dTextureTable& table = framework_->Textures();
    table.SetGamma(App().Prefs().graphics.UsableGamma());
    return table;
}

std::int32_t D3dRenderer::CreateTexture(const Image& image, bool)
{
    CheckThread();
    D3dTextureTable& table = TexturesAtGamma();
    const std::int32_t handle = table.CreateTextureRecord(image, 0);
    // The handle comes from the record and is returned in any case; the surface is made at once if
    // there is a device to make it for.
    if (Ready() && framework_->Device()) {
        table.CreateTextureSurface(handle, framework_->Device());
    }
    return handle;
}

void D3dRenderer::LoadTexture(const Image&, std::int32_t, bool)
{
    CheckThread();
    throw KivError("LoadTexture(bm,id) not implemented in D3D.");
}

std::int32_t D3dRenderer::CreateRgbTexture(const Image& image)
{
    CheckThread();
    const D3dDeviceDesc& description = framework_->DeviceDescription();
    // On a device whose texture stages have separate memories, a texture has to be made for the
    // stage that will use it. These textures are meant for stage 1 there; with a single stage or
    // shared memory they are made for stage 0.
    const bool lightmapStage =
        description.maxSimultaneousTextures >= 2 && (description.devCaps & D3dDevCapsSeparateTextureMemories) != 0;
    D3dTextureTable& table = TexturesAtGamma();
    const std::int32_t handle = table.CreateTextureRecord(image, lightmapStage ? 1 : 0);
    if (Ready() && framework_->Device()) {
        table.CreateTextureSurface(handle, framework_->Device());
    }
    return handle;
}

// Sets up stage 0 for a texture, or for none when the handle is below 1. It neither reads nor
// changes the cached handles, and it needs a device: both are left to its callers.
void D3dRenderer::SetStageZero(std::int32_t handle)
{
    IDirect3DDevice3& device = *framework_->Device();
    if (handle < 1) {
        // With stage 0 disabled the stages after it are off too, and the plain vertex colour is
        // drawn.
        device.SetTextureStageState(0, D3dTssColorOp, D3dTopDisable);
        return;
    }
    device.SetTexture(0, framework_->Textures().GetTexture(handle, &device));
    device.SetTextureStageState(0, D3dTssColorOp, D3dTopModulate);
    // Alpha comes from the texture alone, so the vertex colour's alpha has no effect while a
    // texture is bound.
    device.SetTextureStageState(0, D3dTssAlphaOp, D3dTopSelectArg1);
    device.SetTextureStageState(0, D3dTssAlphaArg1, D3dTaTexture);
    device.SetTextureStageState(0, D3dTssAlphaArg2, D3dTaDiffuse);
}

void D3dRenderer::BindTexture(std::int32_t handle)
{
    CheckThread();
    // A repeated handle costs nothing. Without a device the handle is not remembered, so the same
    // call takes effect once there is one.
    if (handle == boundTexture_ || !framework_->Device()) {
        return;
    }
    SetStageZero(handle);
    boundTexture_ = handle;
}

// Binds the texture that stage 1 multiplies onto the first one, or takes it away for a handle
// below 1. It rewrites stage 0's operations and BindTexture does so too, so the first texture is
// to be bound before the second.
void D3dRenderer::BindSecondTexture(std::int32_t handle)
{
    CheckThread();
    if (handle == boundSecond_ || !framework_->Device()) {
        return;
    }
    IDirect3DDevice3& device = *framework_->Device();
    if (handle < 1) {
        device.SetTextureStageState(1, D3dTssColorOp, D3dTopDisable);
        // Stage 0 goes back to what its bound texture asks.
        SetStageZero(boundTexture_);
    } else {
        // Stage 0 passes its texture on unlit and stage 1 multiplies it by the second one: a texel
        // of 0.8 under a lightmap value of 0.5 is drawn as 0.4.
        device.SetTextureStageState(0, D3dTssColorOp, D3dTopSelectArg1);
        device.SetTextureStageState(0, D3dTssAlphaOp, D3dTopDisable);
        device.SetTextureStageState(1, D3dTssColorOp, D3dTopModulate);
        device.SetTextureStageState(1, D3dTssColorArg1, D3dTaTexture);
        device.SetTextureStageState(1, D3dTssColorArg2, D3dTaCurrent);
        device.SetTexture(1, framework_->Textures().GetTexture(handle, &device));
    }
    boundSecond_ = handle;
}

std::int32_t D3dRenderer::GetTextureStageCount() const
{
    return framework_ ? framework_->DeviceDescription().maxSimultaneousTextures : 1;
}

void D3dRenderer::DeleteTexture(std::int32_t handle)
{
    CheckThread();
    // Stages holding it let it go first.
    if (handle == boundSecond_) {
        // This turns stage 1 off and gives stage 0 its single-texture set-up back, but the texture
        // is still set on the device, so it is taken off there as well.
        BindSecondTexture(0);
        if (framework_->Device()) {
            framework_->Device()->SetTexture(1, nullptr);
        }
    }
    if (handle == boundTexture_ && framework_->Device()) {
        framework_->Device()->SetTexture(0, nullptr);
    }
    framework_->Textures().DeleteTexture(handle);
    // Runs whichever texture was deleted: afterwards stage 0 has no texture, and a caller that
    // goes on drawing has to bind one again.
    BindTexture(0);
}

void D3dRenderer::Clear(bool color, bool depth)
{
    CheckThread();
    if (!CanDraw() || !framework_->Viewport()) {
        return;
    }
    std::uint32_t flags = 0;
    if (color) {
        flags |= D3dClearTarget;
    }
    if (depth) {
        flags |= D3dClearZBuffer;
    }
    // The device wants two corners, not a corner and a size: a viewport at row 60 with height 360
    // ends at row 420. Just the current viewport is cleared, to black and to the farthest depth.
    const D3dRect rect{viewport_.x, viewport_.y, viewport_.x + viewport_.width, viewport_.y + viewport_.height};
    framework_->Viewport()->Clear2(1, &rect, flags, 0, 1.0f, 0);
}

void D3dRenderer::ClearDepth()
{
    CheckThread();
    Clear(false, true);
}

void D3dRenderer::BeginFrame()
{
    CheckThread();
    if (!CanDraw()) {
        return;
    }
    // The scene opened here is closed by Present, so the two must come in pairs with the drawing
    // between them.
    framework_->Device()->BeginScene();
    SetViewport(WholeWindow);
}

void D3dRenderer::Present()
{
    CheckThread();
    if (!CanDraw()) {
        return;
    }
    // The scene has to be closed before its surface is flipped or copied.
    framework_->Device()->EndScene();
    FramePresenting();
    // A lost frame is not shown again. The surfaces get their memory back and the next frame fills
    // them.
    if (framework_->ShowFrame() == DdErrSurfaceLost) {
        framework_->RestoreSurfaces();
    }
}

void D3dRenderer::PushMatrix()
{
    CheckThread();
    // The top of the stack is the same after a push, so the device's matrix needn't be loaded
    // again as it is after a pop.
    view_.Push();
}

void D3dRenderer::PopMatrix()
{
    CheckThread();
    view_.Pop();
    LoadView();
}

void D3dRenderer::MultMatrix(const Matrix34& transform)
{
    CheckThread();
    view_.MultInverse(transform);
    LoadView();
}

// --- drawing ---

void D3dRenderer::DrawList(std::uint32_t fvf, std::span<const TriangleRef> triangles, std::span<const ColorRef> colors,
                           std::span<const TexCoordRef> texCoords, std::span<const TexCoordRef> secondTexCoords,
                           bool white)
{
    CheckThread();
    if (!CanDraw()) {
        return;
    }
    // The shortest list that the vertex format uses decides how much is drawn: 10 triangles with 8
    // colours and 9 sets of coordinates give 8. White triangles bring no colours, so that list
    // must not count for them.
    std::size_t n = triangles.size();
    if ((fvf & D3dFvfDiffuse) && !white) {
        n = std::min(n, colors.size());
    }
    if (fvf & (D3dFvfTex1 | D3dFvfTex2)) {
        n = std::min(n, texCoords.size());
    }
    if (fvf & D3dFvfTex2) {
        n = std::min(n, secondTexCoords.size());
    }
    // Counts the triangles asked for, including those cut off for want of colours or coordinates.
    drawCount += static_cast<std::int32_t>(triangles.size());
    if (n == 0) {
        return;
    }
    const std::uint32_t whiteColour = 0xFFFFFFFFu;
    const std::uint32_t count = static_cast<std::uint32_t>(n * 3);
    IDirect3DDevice3& device = *framework_->Device();
    // Each branch fills the vertex layout its format describes; the two must agree, as the device
    // reads the raw bytes. The scratch arrays are members, so their memory is reused from call to
    // call.
    if (fvf == D3dFvfColorVertex) {
        colourScratch_.resize(count);
        for (std::size_t t = 0; t < n; ++t) {
            for (int k = 0; k < 3; ++k) {
                const Vertex3& p = *triangles[t].v[k];
                // Three vertices to a triangle, without sharing: corner 1 of triangle 2 goes to
                // index 7.
                colourScratch_[t * 3 + k] = {p.x, p.y, p.z, white ? whiteColour : PackOpaque(*colors[t].c[k])};
            }
        }
        device.DrawPrimitive(D3dPtTriangleList, fvf, colourScratch_.data(), count, 0);
    } else if (fvf == D3dFvfColorTexVertex) {
        texScratch_.resize(count);
        for (std::size_t t = 0; t < n; ++t) {
            for (int k = 0; k < 3; ++k) {
                const Vertex3& p = *triangles[t].v[k];
                const Vertex2& uv = *texCoords[t].uv[k];
                texScratch_[t * 3 + k] = {p.x, p.y, p.z, white ? whiteColour : PackOpaque(*colors[t].c[k]), uv.x, uv.y};
            }
        }
        device.DrawPrimitive(D3dPtTriangleList, fvf, texScratch_.data(), count, 0);
    } else {
        // Any other format is taken as the one with two sets of coordinates. It has no vertex
        // colour, so the colours are not looked at.
        dualScratch_.resize(count);
        for (std::size_t t = 0; t < n; ++t) {
            for (int k = 0; k < 3; ++k) {
                const Vertex3& p = *triangles[t].v[k];
                const Vertex2& uv0 = *texCoords[t].uv[k];
                const Vertex2& uv1 = *secondTexCoords[t].uv[k];
                dualScratch_[t * 3 + k] = {p.x, p.y, p.z, uv0.x, uv0.y, uv1.x, uv1.y};
            }
        }
        device.DrawPrimitive(D3dPtTriangleList, fvf, dualScratch_.data(), count, 0);
    }
}

void D3dRenderer::DrawColoredTexturedTriangleArrays(std::span<const TriangleRef> triangles,
                                                    std::span<const ColorRef> colors,
                                                    std::span<const TexCoordRef> texCoords)
{
    DrawList(D3dFvfColorTexVertex, triangles, colors, texCoords, {}, false);
}

void D3dRenderer::DrawTriangleWithNormal(const TriangleRef&, const Vertex3&, std::int32_t count)
{
    CheckThread();
    if (CanDraw()) {
        drawCount += count;
    }
}

void D3dRenderer::DrawTriangleDepthOnly(const TriangleRef& triangle)
{
    CheckThread();
    if (!CanDraw()) {
        return;
    }
    ++drawCount;
    IDirect3DDevice3& device = *framework_->Device();
    std::array<D3dColorVertex, 3> corners{};
    for (int k = 0; k < 3; ++k) {
        corners[k] = {triangle.v[k]->x, triangle.v[k]->y, triangle.v[k]->z, 0};
    }
    // Colour 0 with alpha 0 under the alpha blend leaves the target as it is and writes depth.
    // Stage 0 is put back as it was, a lightmap pass's set-up included.
    std::uint32_t colourOp = D3dTopDisable;
    // Read from the device because boundTexture_ can't tell whether stage 0 is multiplying or,
    // with a second texture bound, just passing its texture on.
    device.GetTextureStageState(0, D3dTssColorOp, &colourOp);
    device.SetTextureStageState(0, D3dTssColorOp, D3dTopDisable);
    // The blend comes to source * 0 + target * 1, hence an unchanged picture. It goes through
    // SetBlendMode so that the cached mode stays true, and is put back the same way.
    const std::int32_t former = SetBlendMode(BlendAlpha);
    device.DrawPrimitive(D3dPtTriangleStrip, D3dFvfColorVertex, corners.data(), 3, 0);
    SetBlendMode(former);
    device.SetTextureStageState(0, D3dTssColorOp, colourOp);
}

void D3dRenderer::DrawTriangles(std::span<const TriangleRef> triangles)
{
    CheckThread();
    if (CanDraw()) {
        drawCount += static_cast<std::int32_t>(triangles.size());
    }
}

void D3dRenderer::DrawColoredTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors)
{
    DrawList(D3dFvfColorVertex, triangles, colors, {}, {}, false);
}

void D3dRenderer::DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> triangles, std::span<const TexCoordRef>,
                                                  const Vertex3&)
{
    DrawList(D3dFvfColorVertex, triangles, {}, {}, {}, true);
}

void D3dRenderer::DrawColoredTexturedTriangles(std::span<const TriangleRef> triangles,
                                               std::span<const TexCoordRef> texCoords, std::span<const ColorRef> colors)
{
    DrawList(D3dFvfColorTexVertex, triangles, colors, texCoords, {}, false);
}

void D3dRenderer::DrawTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords)
{
    DrawList(D3dFvfColorTexVertex, triangles, {}, texCoords, {}, true);
}

void D3dRenderer::DrawDualTexturedTriangles(std::span<const TriangleRef> triangles,
                                            std::span<const TexCoordRef> texCoords,
                                            std::span<const TexCoordRef> secondTexCoords)
{
    DrawList(D3dFvfDualTexVertex, triangles, {}, texCoords, secondTexCoords, false);
}

// Draws one triangle whose corners are already projected, doing the division by w here and handing
// the device finished screen positions. The count is added as given, also when the triangle is
// then dropped.
void D3dRenderer::DrawColoredTriangle4(const Triangle4Ref& triangle, const ColorRef& colors, std::int32_t count)
{
    CheckThread();
    if (!CanDraw()) {
        return;
    }
    drawCount += count;
    std::array<D3dScreenVertex, 3> corners{};
    for (int k = 0; k < 3; ++k) {
        const Vertex4& p = *triangle.v[k];
        // Written as a negated comparison so that a w that is not a number is refused as well. One
        // such corner drops the whole triangle.
        if (!(p.w > 0.0f)) {
            // Behind the eye: no screen position to give it.
            return;
        }
        const float rhw = 1.0f / p.w;
        // A fixed 640 x 480 screen, depth carried from -1..1 to 0..1.
        corners[k] = {(p.x * rhw + 1.0f) * 320.0f, 240.0f - p.y * rhw * 240.0f, (p.z * rhw + 1.0f) * 0.5f, rhw,
                      PackOpaque(*colors.c[k])};
    }
    // A point at (0.5, 0.5, 0) after the division lands at (480, 120) with depth 0.5. The device
    // is told neither to light nor to clip, so the corners have to be on the screen already.
    if (Failed(framework_->Device()->DrawPrimitive(D3dPtTriangleStrip, D3dFvfScreenVertex, corners.data(), 3,
                                                   D3dDpDoNotLight | D3dDpDoNotClip))) {
        throw KivError("Oops, can't draw.");
    }
}

void D3dRenderer::DrawColoredTexturedTriangle4(const Triangle4Ref&, const TexCoord3Ref&, const ColorRef&,
                                               std::int32_t count)
{
    CheckThread();
    if (CanDraw()) {
        drawCount += count;
    }
}

// Draws points, lines or fans in one colour for the Draw2D methods. Points and origin are
// fractions of the pixel box, and Begin2D must have set the matching projection: in a box from 0
// to 640, an origin of 0.25 and a point at 0.5 give x = 480.
void D3dRenderer::Overlay(D3dPrimitiveType primitive, std::span<const Vertex2> points, const Color4& color,
                          const Vertex2& origin)
{
    CheckThread();
    if (!CanDraw() || points.empty()) {
        return;
    }
    const BBox2& box = view_.PixelBox();
    const float width = box.max.x - box.min.x;
    const float height = box.max.y - box.min.y;
    const std::uint32_t argb = PackColor4(color);
    IDirect3DDevice3& device = *framework_->Device();
    device.Begin(primitive, D3dFvfColorVertex, 0);
    for (const Vertex2& p : points) {
        const D3dColorVertex v{box.min.x + width * (origin.x + p.x), box.min.y + height * (origin.y + p.y), 0.0f, argb};
        device.Vertex(&v);
    }
    device.End(0);
}

void D3dRenderer::Draw2DLines(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin)
{
    Overlay(D3dPtLineList, points, color, origin);
}

void D3dRenderer::Draw2DLineStrip(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin)
{
    Overlay(D3dPtLineStrip, points, color, origin);
}

void D3dRenderer::Draw2DPolygon(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin)
{
    Overlay(D3dPtTriangleFan, points, color, origin);
}

void D3dRenderer::Draw2DPoints(std::span<const Vertex2> points, const Color4& color, const Vertex2&)
{
    Overlay(D3dPtPointList, points, color, Vertex2(0.0f, 0.0f));
}

void D3dRenderer::Draw2DTexturedPolygon(std::span<const Vertex2> points, std::span<const Vertex2> texCoords,
                                        const Color4& color, const Vertex2& origin)
{
    CheckThread();
    const std::size_t n = Common(points, texCoords);
    if (!CanDraw() || n == 0) {
        return;
    }
    const BBox2& box = view_.PixelBox();
    const float width = box.max.x - box.min.x;
    const float height = box.max.y - box.min.y;
    const std::uint32_t argb = PackColor4(color);
    // The scratch array is shared with DrawList; its contents matter just until the call below
    // returns.
    texScratch_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        texScratch_[i] = {box.min.x + width * (origin.x + points[i].x),
                          box.min.y + height * (points[i].y + origin.y),
                          0.0f,
                          argb,
                          texCoords[i].x,
                          texCoords[i].y};
    }
    // Every triangle of the fan starts at the first point, so five points make three triangles and
    // the outline should be convex.
    framework_->Device()->DrawPrimitive(D3dPtTriangleFan, D3dFvfColorTexVertex, texScratch_.data(),
                                        static_cast<std::uint32_t>(n), 0);
}

void D3dRenderer::DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                             std::span<const std::uint8_t> bits)
{
    CheckThread();
    if (!CanDraw() || width <= 0 || height <= 0 || !framework_->RenderTarget()) {
        return;
    }
    // Rows are padded to whole 32-bit words: a width of 33 takes 8 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    // Too few bytes for all the rows draws nothing. Dividing the size, not multiplying the rows,
    // keeps a huge height from overflowing.
    if (bits.size() / rowBytes < static_cast<std::size_t>(height)) {
        return;
    }
    D3dSurfaceLock lock(*framework_->RenderTarget());
    if (!lock) {
        return;
    }
    // The bitmap's bottom-left corner at (x, y) counted from the bottom-left of the surface.
    const std::int32_t left = static_cast<std::int32_t>(std::floor(x + 0.0001f));
    // The small addition lifts a position that rounding left just under a whole number, so 9.99995
    // counts as 10. With 480 rows, a bitmap 16 high at y 100 starts at row 364.
    const std::int32_t top = lock.Height() - static_cast<std::int32_t>(std::floor(y + 0.0001f)) - height;
    // The bitmap is cut to the surface, but left and top keep their uncut values, as the loops
    // find their source bits from them.
    const std::int32_t x0 = std::max(left, 0);
    const std::int32_t x1 = std::min(left + width, lock.Width());
    const std::int32_t y0 = std::max(top, 0);
    const std::int32_t y1 = std::min(top + height, lock.Height());
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const std::uint32_t argb = PackColor4(color);
    const bool wide = lock.BitCount() == 32;
    // Worked out once before the loops; a 32-bit surface takes the packed colour as it is.
    const std::uint32_t pixel16 = Pack16(argb, lock.RedMask());
    for (std::int32_t sy = y0; sy < y1; ++sy) {
        // Bitmap rows run bottom-up.
        const std::uint8_t* row = bits.data() + static_cast<std::size_t>(top + height - 1 - sy) * rowBytes;
        std::uint8_t* out = lock.Row(sy);
        for (std::int32_t sx = x0; sx < x1; ++sx) {
            const std::int32_t bit = sx - left;
            // The leftmost pixel is a byte's highest bit: pixel 10 is in byte 1 under mask 0x20.
            // Clear bits leave the surface alone, and set ones overwrite it without blending,
            // whatever the colour's alpha.
            if ((row[bit >> 3] & (0x80 >> (bit & 7))) == 0) {
                continue;
            }
            if (wide) {
                reinterpret_cast<std::uint32_t*>(out)[sx] = argb;
            } else {
                reinterpret_cast<std::uint16_t*>(out)[sx] = static_cast<std::uint16_t>(pixel16);
            }
        }
    }
}

// Copies a rectangle of the render target into a new 32-bit image. The result is null when there
// is nothing to draw on, the rectangle is not readable, the surface can't be locked or the two
// don't overlap.
std::unique_ptr<Image> D3dRenderer::ReadPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    CheckThread();
    if (!CanDraw() || !framework_->RenderTarget()) {
        return nullptr;
    }
    const PixelRect rect = ReadRect(x, y, width, height);
    if (!Readable(rect)) {
        return nullptr;
    }
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
    D3dSurfaceLock lock(*framework_->RenderTarget());
    if (!lock) {
        return nullptr;
    }
    // y counts from the bottom, as the pixel box does; the image's top row is the rectangle's.
    const std::int32_t top = lock.Height() - y - height;
    // Just the part that lies on the surface is copied, while the image has the full size asked
    // for: pixels outside the surface are not written here.
    const std::int32_t x0 = std::max(x, 0);
    const std::int32_t x1 = std::min(x + width, lock.Width());
    const std::int32_t y0 = std::max(top, 0);
    const std::int32_t y1 = std::min(top + height, lock.Height());
    if (x0 >= x1 || y0 >= y1) {
        return nullptr;
    }
    auto image = std::make_unique<Image>(width, height, 32);
    const bool wide = lock.BitCount() == 32;
    const bool is565 = lock.RedMask() == 0xF800;
    for (std::int32_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* in = lock.Row(sy);
        // Counted from the uncut top, so a rectangle reaching above the surface still gets its
        // rows at the right height: with top at -5, surface row 0 goes to image row 5.
        std::uint8_t* out = image->Row(sy - top);
        for (std::int32_t sx = x0; sx < x1; ++sx) {
            std::uint8_t* p = out + static_cast<std::size_t>(sx - x) * 4;
            if (wide) {
                const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(in)[sx];
                // The image's bytes run red, green, blue and then a zero, while the surface's word
                // has blue lowest.
                p[0] = static_cast<std::uint8_t>(v >> 16);
                p[1] = static_cast<std::uint8_t>(v >> 8);
                p[2] = static_cast<std::uint8_t>(v);
            } else {
                const std::uint32_t v = reinterpret_cast<const std::uint16_t*>(in)[sx];
                // Any 16-bit surface without the 5-6-5 red mask is read as 5-5-5. Blue has the
                // same five low bits in both.
                if (is565) {
                    p[0] = Widen(v >> 11 & 0x1F, 5);
                    p[1] = Widen(v >> 5 & 0x3F, 6);
                } else {
                    p[0] = Widen(v >> 10 & 0x1F, 5);
                    p[1] = Widen(v >> 5 & 0x1F, 5);
                }
                p[2] = Widen(v & 0x1F, 5);
            }
            p[3] = 0;
        }
    }
    return image;
}
