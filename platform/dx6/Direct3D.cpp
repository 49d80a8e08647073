/*
 * Implements the Direct3D 6 root, device and viewport interfaces on top of the Rasteriser class.
 * MakeDirect3D builds the root object, which lists the driver's devices and makes devices and
 * viewports. A device stores render states, stage states, textures and transforms as they are set,
 * and turns them into rasteriser state only when something is drawn. A draw needs BeginScene, a
 * current viewport that fits the target, and a target and depth buffer that are neither lost nor
 * locked. Methods that pass through Dx6EnterCall return its failure before they change any stored
 * state.
 */
#include "platform/dx6/Direct3D.h"

#include "platform/dx6/Dx6Hooks.h"
#include "platform/dx6/Dx6Objects.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <span>
#include <vector>

namespace {

// What a device description offers for drawing: the hardware one when it has any flags.
const D3dDeviceDesc& DrawingDesc(const Dx6Device& device)
{
    return device.hardware.flags ? device.hardware : device.software;
}

// Bit counts other than 16, 24 and 32 are treated as 8, so a target of such a format passes only
// on a device that renders at 8 bits.
std::uint32_t RenderDepthBit(const PixelFormat& format)
{
    switch (format.rgbBitCount) {
    case 16:
        return DdbdBits16;
    case 24:
        return DdbdBits24;
    case 32:
        return DdbdBits32;
    default:
        return DdbdBits8;
    }
}

// A surface the device can draw into: a 3-D device surface with memory in a target format the
// device renders at.
HResult CheckTarget(const D3dDeviceDesc& desc, Dx6Surface* target)
{
    if (!target)
        return DdErrInvalidObject;
    // Loss is tested last, after caps and format, so DdErrSurfaceLost tells the caller that the
    // surface would otherwise do.
    if (!(target->Desc().caps.caps & DdsCaps3dDevice))
        return DdErrInvalidCaps;
    const std::optional<RasterFormat> format = RasterFormatOf(target->Desc().pixelFormat);
    // RasterFormatOf also knows 1555 and 4444, but a device may not draw into them, so they are
    // refused by name.
    if (!target->HasMemory() || !format || *format == RasterFormat::Argb1555 || *format == RasterFormat::Argb4444 ||
        !(desc.deviceRenderBitDepth & RenderDepthBit(target->Desc().pixelFormat)))
        return DdErrInvalidPixelFormat;
    if (target->Lost())
        return DdErrSurfaceLost;
    return DdOk;
}

class Dx6Direct3D;
class Dx6Viewport;
class Dx6DeviceObject;

// The root object. It shares ownership of the DirectDraw object, because device lookups read the
// list from its driver on each call. Devices and viewports in turn hold this object, so it
// outlives them whatever the order in which the caller releases things.
class Dx6Direct3D final : public Dx6Counted<IDirect3D3> {
public:
    explicit Dx6Direct3D(Dx6DirectDraw& directDraw) : directDraw_(ComPtr<Dx6DirectDraw>::Share(&directDraw)) { }

    HResult EnumDevices(D3dEnumDevicesCallback callback, void* context) override
    {
        if (const HResult injected = Dx6EnterCall("EnumDevices"); Failed(injected))
            return injected;
        if (!callback)
            return DdErrInvalidParams;
        for (const Dx6Device& device : directDraw_->Driver().devices) {
            // The callback gets a pointer it may write through, so it is handed a copy and the
            // driver's entry stays as it was.
            Guid guid = device.guid;
            if (callback(&guid, device.description.c_str(), device.name.c_str(), &device.hardware, &device.software,
                         context) == D3dEnumRetCancel)
                break;
        }
        return DdOk;
    }

    HResult FindDevice(const D3dFindDeviceSearch& search, D3dFindDeviceResult* result) override
    {
        if (const HResult injected = Dx6EnterCall("FindDevice"); Failed(injected))
            return injected;
        // The GUID is the one search key used here; a search without its flag is a bad parameter,
        // not an empty result.
        if (!result || !(search.flags & D3dFdsGuid))
            return DdErrInvalidParams;
        const Dx6Device* device = Entry(search.guid);
        if (!device)
            return DdErrNotFound;
        result->guid = device->guid;
        result->hardwareDesc = device->hardware;
        result->softwareDesc = device->software;
        return DdOk;
    }

    HResult EnumZBufferFormats(const Guid& device, D3dEnumPixelFormatsCallback callback, void* context) override
    {
        if (const HResult injected = Dx6EnterCall("EnumZBufferFormats"); Failed(injected))
            return injected;
        // An unknown device counts as a bad parameter here, while FindDevice answers DdErrNotFound
        // for it.
        const Dx6Device* entry = Entry(device);
        if (!callback || !entry)
            return DdErrInvalidParams;
        for (const PixelFormat& format : entry->zFormats) {
            PixelFormat copy = format;
            if (callback(&copy, context) == D3dEnumRetCancel)
                break;
        }
        return DdOk;
    }

    // Defined after Dx6DeviceObject, since making one needs the complete type.
    HResult CreateDevice(const Guid& device, IDirectDrawSurface4* target, IDirect3DDevice3** out,
                         ComUnknown* outer) override;

    HResult CreateViewport(IDirect3DViewport3** out, ComUnknown* outer) override;

    // Finds the driver's device with this GUID, or null. The pointer is borrowed from the driver's
    // list, which is why a device object copies the entry instead of keeping the pointer.
    const Dx6Device* Entry(const Guid& guid) const
    {
        for (const Dx6Device& device : directDraw_->Driver().devices) {
            if (device.guid == guid)
                return &device;
        }
        return nullptr;
    }

private:
    // Private, so the object cannot be put on the stack or deleted directly; its lifetime is left
    // to the reference count.
    ~Dx6Direct3D() override = default;

    ComPtr<Dx6DirectDraw> directDraw_;
    Dx6Alive alive_{Dx6Live::Direct3D};
};

// Holds a viewport's area and depth range, and passes clears on to the device it is attached to.
// The device shares ownership of its viewports, while the way back is a plain pointer: two counted
// pointers would keep both objects alive forever.
class Dx6Viewport final : public Dx6Counted<IDirect3DViewport3> {
public:
    explicit Dx6Viewport(Dx6Direct3D& direct3d) : direct3d_(ComPtr<Dx6Direct3D>::Share(&direct3d)) { }

    HResult SetViewport2(const D3dViewport2& viewport) override;
    HResult GetViewport2(D3dViewport2* viewport) override
    {
        if (!viewport)
            return DdErrInvalidParams;
        *viewport = data_;
        return DdOk;
    }
    HResult Clear2(std::uint32_t count, const D3dRect* rects, std::uint32_t flags, std::uint32_t color, float z,
                   std::uint32_t stencil) override;

    const D3dViewport2& Data() const { return data_; }
    Dx6DeviceObject* Device() const { return device_; }
    void SetDevice(Dx6DeviceObject* device) { device_ = device; }

private:
    ~Dx6Viewport() override = default;

    ComPtr<Dx6Direct3D> direct3d_;
    // The area starts out empty, which Fits refuses, so clears and draws fail with
    // DdErrInvalidParams until SetViewport2 has stored a real one.
    D3dViewport2 data_{0, 0, 0, 0};
    // Not owned. Set by AddViewport and put back to null by DeleteViewport or when the device
    // goes; null means the viewport is free to be added to a device.
    Dx6DeviceObject* device_ = nullptr;
    Dx6Alive alive_{Dx6Live::Viewport};
};

// The render states the device keeps, by number.
struct RenderStates {
    std::uint32_t perspective = 1;
    // Only a placeholder: the device's constructor sets it according to whether the target has a
    // depth buffer.
    std::uint32_t zEnable = D3dZbFalse;
    std::uint32_t fillMode = D3dFillSolid;
    std::uint32_t shadeMode = D3dShadeGouraud;
    std::uint32_t zWrite = 1;
    std::uint32_t alphaTest = 0;
    std::uint32_t srcBlend = D3dBlendOne;
    std::uint32_t destBlend = D3dBlendZero;
    std::uint32_t cullMode = D3dCullCcw;
    std::uint32_t zFunc = D3dCmpLessEqual;
    std::uint32_t dither = 0;
    std::uint32_t blend = 0;
    std::uint32_t fog = 0;
    std::uint32_t specular = 0;
    std::uint32_t zBias = 0;

    // Maps a state number to its slot, so that setting and getting share one list. Null means the
    // device does not keep that state. A state added here also needs a case in Offers, or setting
    // it always fails.
    std::uint32_t* Find(D3dRenderStateType state)
    {
        switch (state) {
        case D3dRenderStateTexturePerspective:
            return &perspective;
        case D3dRenderStateZEnable:
            return &zEnable;
        case D3dRenderStateFillMode:
            return &fillMode;
        case D3dRenderStateShadeMode:
            return &shadeMode;
        case D3dRenderStateZWriteEnable:
            return &zWrite;
        case D3dRenderStateAlphaTestEnable:
            return &alphaTest;
        case D3dRenderStateSrcBlend:
            return &srcBlend;
        case D3dRenderStateDestBlend:
            return &destBlend;
        case D3dRenderStateCullMode:
            return &cullMode;
        case D3dRenderStateZFunc:
            return &zFunc;
        case D3dRenderStateDitherEnable:
            return &dither;
        case D3dRenderStateAlphaBlendEnable:
            return &blend;
        case D3dRenderStateFogEnable:
            return &fog;
        case D3dRenderStateSpecularEnable:
            return &specular;
        case D3dRenderStateZBias:
            return &zBias;
        }
        return nullptr;
    }
};

// One texture stage's states.
struct StageStates {
    // Both operations start disabled; the device's constructor then turns on stage 0 and gives
    // each stage its own coordinate index.
    std::uint32_t colorOp = D3dTopDisable;
    std::uint32_t colorArg1 = D3dTaTexture;
    std::uint32_t colorArg2 = D3dTaCurrent;
    std::uint32_t alphaOp = D3dTopDisable;
    std::uint32_t alphaArg1 = D3dTaTexture;
    std::uint32_t alphaArg2 = D3dTaCurrent;
    std::uint32_t texCoordIndex = 0;
    std::uint32_t addressU = D3dTAddressWrap;
    std::uint32_t addressV = D3dTAddressWrap;
    std::uint32_t magFilter = D3dTfgPoint;
    std::uint32_t minFilter = D3dTfnPoint;
    std::uint32_t mipFilter = D3dTfpNone;
};

// Both ends are included. Callers use it to check an enumeration value before it serves as an
// index, a shift count or a cast.
bool Within(std::uint32_t value, std::uint32_t low, std::uint32_t high)
{
    return value >= low && value <= high;
}

// The drawing device. Setters check a value against the device's description and store it; Draw is
// the common end of DrawPrimitive and of the Begin, Vertex, End sequence, and is where the stored
// state reaches the rasteriser. Target, textures and viewports are held by counted pointers, so
// the caller may release its own references while they are set here.
class Dx6DeviceObject final : public Dx6Counted<IDirect3DDevice3> {
public:
    Dx6DeviceObject(Dx6Direct3D& direct3d, const Dx6Device& entry, Dx6Surface& target)
        : direct3d_(ComPtr<Dx6Direct3D>::Share(&direct3d)), entry_(entry), desc_(DrawingDesc(entry)),
          target_(ComPtr<Dx6Surface>::Share(&target))
    {
        transforms_.fill(D3dMatrix::Identity());
        // Depth testing starts on when the target has a depth buffer.
        states_.zEnable = target.DepthBuffer() ? D3dZbTrue : D3dZbFalse;
        for (std::uint32_t stage = 0; stage < D3dTextureStageCount; ++stage)
            stages_[stage].texCoordIndex = stage;
        // Stage 0 starts by multiplying texture and current colour, and takes its alpha from the
        // first argument, the texture.
        stages_[0].colorOp = D3dTopModulate;
        stages_[0].alphaOp = D3dTopSelectArg1;
    }

    HResult GetCaps(D3dDeviceDesc* hardware, D3dDeviceDesc* software) override
    {
        if (const HResult injected = Dx6EnterCall("GetCaps"); Failed(injected))
            return injected;
        // Either description may be left out, but asking for neither is an error.
        if (!hardware && !software)
            return DdErrInvalidParams;
        if (hardware)
            *hardware = entry_.hardware;
        if (software)
            *software = entry_.software;
        return DdOk;
    }

    HResult EnumTextureFormats(D3dEnumPixelFormatsCallback callback, void* context) override
    {
        if (const HResult injected = Dx6EnterCall("EnumTextureFormats"); Failed(injected))
            return injected;
        if (!callback)
            return DdErrInvalidParams;
        for (const PixelFormat& format : entry_.textureFormats) {
            // As in the device's other lists, the callback sees a copy, so writing to it cannot
            // change entry_.
            PixelFormat copy = format;
            if (callback(&copy, context) == D3dEnumRetCancel)
                break;
        }
        return DdOk;
    }

    HResult AddViewport(IDirect3DViewport3* viewport) override
    {
        if (const HResult injected = Dx6EnterCall("AddViewport"); Failed(injected))
            return injected;
        // The cast gives null both for a null pointer and for a viewport of some other
        // implementation, so one test covers the two.
        auto* ours = dynamic_cast<Dx6Viewport*>(viewport);
        if (!ours)
            return DdErrInvalidObject;
        // A viewport belongs to at most one device. Adding it a second time to the same device
        // fails here too, so viewports_ holds no duplicates.
        if (ours->Device())
            return DdErrInvalidParams;
        ours->SetDevice(this);
        viewports_.push_back(ComPtr<Dx6Viewport>::Share(ours));
        return DdOk;
    }

    HResult DeleteViewport(IDirect3DViewport3* viewport) override
    {
        if (const HResult injected = Dx6EnterCall("DeleteViewport"); Failed(injected))
            return injected;
        // Compared as interface pointers, so the argument needs no cast and a foreign or null
        // viewport is simply not found.
        const auto found = std::find_if(viewports_.begin(), viewports_.end(), [&](const ComPtr<Dx6Viewport>& held) {
            return static_cast<IDirect3DViewport3*>(held.Get()) == viewport;
        });
        if (found == viewports_.end())
            return DdErrInvalidParams;
        // current_ holds no reference and erase may drop the last one, so both this pointer and
        // the viewport's way back are cleared before it.
        if (current_ == found->Get())
            current_ = nullptr;
        (*found)->SetDevice(nullptr);
        viewports_.erase(found);
        return DdOk;
    }

    HResult SetCurrentViewport(IDirect3DViewport3* viewport) override
    {
        if (const HResult injected = Dx6EnterCall("SetCurrentViewport"); Failed(injected))
            return injected;
        auto* ours = dynamic_cast<Dx6Viewport*>(viewport);
        // Only a viewport attached to this device can become current. viewports_ then holds the
        // reference that keeps current_ valid.
        if (!ours || ours->Device() != this)
            return DdErrInvalidParams;
        current_ = ours;
        return DdOk;
    }

    HResult GetCurrentViewport(IDirect3DViewport3** viewport) override
    {
        if (!viewport)
            return DdErrInvalidParams;
        *viewport = current_;
        // The out pointer is already null in this case, so the caller is not left with an old
        // value.
        if (!current_)
            return D3dErrNoCurrentViewport;
        // The reference added here belongs to the caller, who has to release it.
        current_->AddRef();
        return DdOk;
    }

    HResult SetRenderTarget(IDirectDrawSurface4* target, std::uint32_t flags) override
    {
        if (const HResult injected = Dx6EnterCall("SetRenderTarget"); Failed(injected))
            return injected;
        // No flag is supported, so a nonzero value is refused before the target is looked at.
        if (flags)
            return DdErrInvalidParams;
        auto* ours = dynamic_cast<Dx6Surface*>(target);
        if (const HResult fits = CheckTarget(desc_, ours); Failed(fits))
            return fits;
        // Stored states stay as they are. Whether the new target has a depth buffer, and whether
        // the viewport still fits it, is looked at again on each draw and clear.
        target_ = ComPtr<Dx6Surface>::Share(ours);
        return DdOk;
    }

    HResult GetRenderTarget(IDirectDrawSurface4** target) override
    {
        if (!target)
            return DdErrInvalidParams;
        target_->AddRef();
        *target = target_.Get();
        return DdOk;
    }

    HResult GetDirect3D(IDirect3D3** direct3d) override
    {
        if (!direct3d)
            return DdErrInvalidParams;
        *direct3d = nullptr;
        // Comes after the out pointer was cleared, so a failure from the hook also leaves the
        // caller with null.
        if (const HResult injected = Dx6EnterCall("GetDirect3D"); Failed(injected))
            return injected;
        direct3d_->AddRef();
        *direct3d = direct3d_.Get();
        return DdOk;
    }

    HResult BeginScene() override
    {
        if (const HResult injected = Dx6EnterCall("BeginScene"); Failed(injected))
            return injected;
        if (inScene_)
            return D3dErrSceneInScene;
        // Draw tests for loss again, since a surface can be lost between this call and a draw.
        if (target_->Lost())
            return DdErrSurfaceLost;
        inScene_ = true;
        return DdOk;
    }

    HResult EndScene() override
    {
        if (const HResult injected = Dx6EnterCall("EndScene"); Failed(injected))
            return injected;
        if (!inScene_)
            return D3dErrSceneNotInScene;
        // An open Begin has to be closed with End first. This keeps the rule that begun_ is set
        // only inside a scene.
        if (begun_)
            return D3dErrInBegin;
        inScene_ = false;
        return DdOk;
    }

    HResult SetTransform(D3dTransformStateType type, const D3dMatrix& matrix) override
    {
        if (const HResult injected = Dx6EnterCall("SetTransform"); Failed(injected))
            return injected;
        if (!Within(type, D3dTransformStateWorld, D3dTransformStateProjection))
            return DdErrInvalidParams;
        // World, view and projection are numbered from 1, so projection, 3, goes to index 2.
        // Convert relies on this order.
        transforms_[type - 1] = matrix;
        return DdOk;
    }

    HResult GetTransform(D3dTransformStateType type, D3dMatrix* matrix) override
    {
        if (!matrix || !Within(type, D3dTransformStateWorld, D3dTransformStateProjection))
            return DdErrInvalidParams;
        *matrix = transforms_[type - 1];
        return DdOk;
    }

    HResult SetRenderState(D3dRenderStateType state, std::uint32_t value) override
    {
        if (const HResult injected = Dx6EnterCall("SetRenderState"); Failed(injected))
            return injected;
        // Two failures are kept apart: a state the device does not keep at all, and a kept state
        // with a value it cannot draw. In both cases the stored value stays.
        std::uint32_t* slot = states_.Find(state);
        if (!slot)
            return D3dErrInvalidRenderState;
        if (!Offers(state, value))
            return D3dErrUnsupportedState;
        *slot = value;
        return DdOk;
    }

    HResult GetRenderState(D3dRenderStateType state, std::uint32_t* value) override
    {
        std::uint32_t* slot = states_.Find(state);
        if (!value)
            return DdErrInvalidParams;
        if (!slot)
            return D3dErrInvalidRenderState;
        *value = *slot;
        return DdOk;
    }

    HResult SetTextureStageState(std::uint32_t stage, D3dTextureStageStateType type, std::uint32_t value) override
    {
        if (const HResult injected = Dx6EnterCall("SetTextureStageState"); Failed(injected))
            return injected;
        if (stage >= D3dTextureStageCount)
            return D3dErrInvalidTextureStage;
        StageStates& states = stages_[stage];
        // Stages past the device's blend limit still exist and take settings, but their operations
        // can only be set to disable.
        const bool drawing = stage < desc_.maxTextureBlendStages;
        // Accepts the operations from disable to modulate. The slot is written only after the
        // checks, so a refused value leaves the old one in force.
        auto op = [&](std::uint32_t& slot) {
            if (!Within(value, D3dTopDisable, D3dTopModulate) || (value != D3dTopDisable && !drawing))
                return D3dErrUnsupportedState;
            slot = value;
            return DdOk;
        };
        // For settings whose accepted values form one unbroken range; low and high are both
        // allowed.
        auto pick = [&](std::uint32_t& slot, std::uint32_t low, std::uint32_t high) {
            if (!Within(value, low, high))
                return D3dErrUnsupportedState;
            slot = value;
            return DdOk;
        };
        auto address = [&](std::uint32_t& slot) {
            if (value != D3dTAddressWrap && value != D3dTAddressClamp)
                return D3dErrUnsupportedState;
            slot = value;
            return DdOk;
        };
        switch (type) {
        case D3dTssColorOp:
            return op(states.colorOp);
        case D3dTssAlphaOp:
            return op(states.alphaOp);
        case D3dTssColorArg1:
            return pick(states.colorArg1, D3dTaDiffuse, D3dTaTexture);
        case D3dTssColorArg2:
            return pick(states.colorArg2, D3dTaDiffuse, D3dTaTexture);
        case D3dTssAlphaArg1:
            return pick(states.alphaArg1, D3dTaDiffuse, D3dTaTexture);
        case D3dTssAlphaArg2:
            return pick(states.alphaArg2, D3dTaDiffuse, D3dTaTexture);
        case D3dTssTexCoordIndex:
            // A vertex carries at most two coordinate pairs, so 0 and 1 are the indexes that can
            // be chosen.
            return pick(states.texCoordIndex, 0, 1);
        case D3dTssAddress:
            // Sets both directions at once. Both calls test the same value, so if the first passes
            // the second does too, and U and V cannot end up half set.
            if (const HResult set = address(states.addressU); Failed(set))
                return set;
            return address(states.addressV);
        case D3dTssAddressU:
            return address(states.addressU);
        case D3dTssAddressV:
            return address(states.addressV);
        case D3dTssMagFilter:
            return pick(states.magFilter, D3dTfgPoint, D3dTfgLinear);
        case D3dTssMinFilter:
            return pick(states.minFilter, D3dTfnPoint, D3dTfnLinear);
        case D3dTssMipFilter:
            // Low and high are the same, so no mip filtering is the one value accepted.
            return pick(states.mipFilter, D3dTfpNone, D3dTfpNone);
        }
        return DdErrInvalidParams;
    }

    HResult GetTextureStageState(std::uint32_t stage, D3dTextureStageStateType type, std::uint32_t* value) override
    {
        if (!value)
            return DdErrInvalidParams;
        if (stage >= D3dTextureStageCount)
            return D3dErrInvalidTextureStage;
        const StageStates& states = stages_[stage];
        switch (type) {
        case D3dTssColorOp:
            *value = states.colorOp;
            return DdOk;
        case D3dTssAlphaOp:
            *value = states.alphaOp;
            return DdOk;
        case D3dTssColorArg1:
            *value = states.colorArg1;
            return DdOk;
        case D3dTssColorArg2:
            *value = states.colorArg2;
            return DdOk;
        case D3dTssAlphaArg1:
            *value = states.alphaArg1;
            return DdOk;
        case D3dTssAlphaArg2:
            *value = states.alphaArg2;
            return DdOk;
        case D3dTssTexCoordIndex:
            *value = states.texCoordIndex;
            return DdOk;
        // The combined setting reads back as U. If U and V were set apart, V has to be asked for
        // separately.
        case D3dTssAddress:
        case D3dTssAddressU:
            *value = states.addressU;
            return DdOk;
        case D3dTssAddressV:
            *value = states.addressV;
            return DdOk;
        case D3dTssMagFilter:
            *value = states.magFilter;
            return DdOk;
        case D3dTssMinFilter:
            *value = states.minFilter;
            return DdOk;
        case D3dTssMipFilter:
            *value = states.mipFilter;
            return DdOk;
        }
        return DdErrInvalidParams;
    }

    HResult SetTexture(std::uint32_t stage, IDirect3DTexture2* texture) override
    {
        if (const HResult injected = Dx6EnterCall("SetTexture"); Failed(injected))
            return injected;
        if (stage >= D3dTextureStageCount)
            return D3dErrInvalidTextureStage;
        auto* ours = dynamic_cast<Dx6Surface*>(texture);
        // Null is allowed and empties the stage. Anything else must be one of our surfaces and of
        // the texture kind; other surfaces are refused here and not at drawing time.
        if (texture && (!ours || ours->GetKind() != Dx6Surface::Kind::Texture))
            return DdErrInvalidObject;
        textures_[stage] = ComPtr<Dx6Surface>::Share(ours);
        return DdOk;
    }

    HResult GetTexture(std::uint32_t stage, IDirect3DTexture2** texture) override
    {
        if (!texture)
            return DdErrInvalidParams;
        *texture = nullptr;
        if (stage >= D3dTextureStageCount)
            return D3dErrInvalidTextureStage;
        // An empty stage is not an error: the call succeeds with a null texture.
        if (textures_[stage]) {
            textures_[stage]->AddRef();
            *texture = textures_[stage].Get();
        }
        return DdOk;
    }

    HResult DrawPrimitive(D3dPrimitiveType type, std::uint32_t fvf, const void* vertices, std::uint32_t count,
                          std::uint32_t flags) override
    {
        if (const HResult injected = Dx6EnterCall("DrawPrimitive"); Failed(injected))
            return injected;
        // The test stands here and not in Draw, because End goes through Draw as well.
        if (begun_)
            return D3dErrInBegin;
        return Draw(type, fvf, vertices, count, flags);
    }

    HResult Begin(D3dPrimitiveType type, std::uint32_t fvf, std::uint32_t flags) override
    {
        if (const HResult injected = Dx6EnterCall("Begin"); Failed(injected))
            return injected;
        // Begin pairs cannot be nested, since there is one pending_ buffer and one set of begin
        // values.
        if (begun_)
            return D3dErrInBegin;
        if (!inScene_)
            return D3dErrSceneNotInScene;
        if (!Within(type, D3dPtPointList, D3dPtTriangleFan))
            return D3dErrInvalidPrimitiveType;
        // A stride of 0 marks a vertex format that is not supported. Refusing it here is what
        // allows End to divide by the stride.
        if (D3dVertexStride(fvf) == 0)
            return D3dErrInvalidVertexType;
        begun_ = true;
        beginType_ = type;
        beginFvf_ = fvf;
        beginFlags_ = flags;
        // Vertices are collected from here until End; clearing keeps the buffer's memory for the
        // next batch.
        pending_.clear();
        return DdOk;
    }

    HResult Vertex(const void* vertex) override
    {
        if (!begun_)
            return D3dErrNotInBegin;
        if (!vertex)
            return DdErrInvalidParams;
        const auto* bytes = static_cast<const std::uint8_t*>(vertex);
        // The bytes are copied at once, so the caller may reuse its vertex for the next call. It
        // must hold a full vertex of the format given to Begin.
        pending_.insert(pending_.end(), bytes, bytes + D3dVertexStride(beginFvf_));
        return DdOk;
    }

    HResult End(std::uint32_t flags) override
    {
        if (const HResult injected = Dx6EnterCall("End"); Failed(injected))
            return injected;
        if (!begun_)
            return D3dErrNotInBegin;
        // Cleared before anything below can fail, so an End with bad flags or a failed draw still
        // closes the batch and a new Begin is possible.
        begun_ = false;
        if (flags)
            return DdErrInvalidParams;
        // Vertex appends whole vertices, so the division has no remainder: 96 bytes at a stride of
        // 32 are 3 vertices. With no vertices the draw still runs its checks and then succeeds.
        const auto count = static_cast<std::uint32_t>(pending_.size() / D3dVertexStride(beginFvf_));
        return Draw(beginType_, beginFvf_, pending_.data(), count, beginFlags_);
    }

    // Viewport clears.
    HResult Clear(const Dx6Viewport& viewport, std::span<const D3dRect> rects, std::uint32_t flags, std::uint32_t color,
                  float z)
    {
        // Only a clear of the depth buffer needs one to be there. If there is one, though, it must
        // be neither lost nor locked even for a colour clear.
        Dx6Surface* depth = target_->DepthBuffer();
        if ((flags & D3dClearZBuffer) && !depth)
            return D3dErrZBufferNotPresent;
        if (target_->Lost() || (depth && depth->Lost()))
            return DdErrSurfaceLost;
        if (target_->Locked() || (depth && depth->Locked()))
            return DdErrSurfaceBusy;
        const D3dViewport2& area = viewport.Data();
        // SetViewport2 may have run before the viewport was attached or before the target changed,
        // so the fit is tested again.
        if (!Fits(area))
            return DdErrInvalidParams;
        std::vector<RasterRect> cut;
        for (const D3dRect& rect : rects) {
            // The sums are done in 64 bits, so a large offset and size cannot wrap.
            const std::int64_t right = std::int64_t{area.x} + area.width;
            const std::int64_t bottom = std::int64_t{area.y} + area.height;
            auto fit = [](std::int64_t value) {
                return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
            };
            // The rectangle is cut to the viewport: for x 100 and width 200, a rectangle from 50
            // to 400 becomes 100 to 300.
            const RasterRect piece{
                fit(std::max<std::int64_t>(rect.x1, area.x)), fit(std::max<std::int64_t>(rect.y1, area.y)),
                fit(std::min<std::int64_t>(rect.x2, right)), fit(std::min<std::int64_t>(rect.y2, bottom))};
            // Drops rectangles that lie outside the viewport, and also empty or reversed ones.
            if (piece.left < piece.right && piece.top < piece.bottom)
                cut.push_back(piece);
        }
        raster_.SetTarget(target_->AsTarget());
        raster_.SetDepth(depth ? depth->AsDepth() : RasterDepth{});
        std::uint32_t rasterFlags = 0;
        if (flags & D3dClearTarget)
            rasterFlags |= RasterClearTarget;
        if (flags & D3dClearZBuffer)
            rasterFlags |= RasterClearDepth;
        // The depth value is brought into 0 to 1 and not refused when it lies outside.
        raster_.Clear(cut, rasterFlags, color, std::clamp(z, 0.0f, 1.0f));
        return DdOk;
    }

    Dx6Surface& Target() const { return *target_; }

    // Whether a viewport has an area inside the render target.
    bool Fits(const D3dViewport2& viewport) const
    {
        // The sums are widened to 64 bits because x and width are 32-bit: 0xFFFFFFFF + 2 would
        // otherwise wrap to 1 and seem to fit.
        const SurfaceDesc& target = target_->Desc();
        return viewport.width > 0 && viewport.height > 0 &&
            std::uint64_t{viewport.x} + viewport.width <= target.width &&
            std::uint64_t{viewport.y} + viewport.height <= target.height;
    }

    void ForgetViewports()
    {
        // The caller may hold viewports longer than the device. Without this their pointers back
        // would dangle; with it, a later Clear2 answers D3dErrViewportHasNoDevice.
        for (const ComPtr<Dx6Viewport>& viewport : viewports_)
            viewport->SetDevice(nullptr);
        viewports_.clear();
        current_ = nullptr;
    }

private:
    ~Dx6DeviceObject() override { ForgetViewports(); }

    // Whether the device draws a render state's value.
    bool Offers(D3dRenderStateType state, std::uint32_t value) const
    {
        // The limits come from the triangle caps, and they are applied whatever primitive is drawn
        // later.
        const D3dPrimCaps& caps = desc_.triCaps;
        switch (state) {
        case D3dRenderStateTexturePerspective:
            // Perspective correction cannot be switched off, so setting it to 0 fails.
            return value == 1;
        case D3dRenderStateZEnable:
        case D3dRenderStateZWriteEnable:
        case D3dRenderStateAlphaBlendEnable:
            return value <= 1;
        case D3dRenderStateFillMode:
            return value == D3dFillSolid;
        case D3dRenderStateShadeMode:
            return Within(value, D3dShadeFlat, D3dShadeGouraud);
        case D3dRenderStateSrcBlend:
            // Bit value - 1 of the caps stands for the blend factor: factor 5 needs bit 4, or 16.
            // The range test must come first, as it keeps 0 from becoming a shift by a huge count.
            return Within(value, D3dBlendZero, D3dBlendInvDestColor) && (caps.srcBlendCaps & (1u << (value - 1)));
        case D3dRenderStateDestBlend:
            return Within(value, D3dBlendZero, D3dBlendInvDestColor) && (caps.destBlendCaps & (1u << (value - 1)));
        case D3dRenderStateCullMode:
            return Within(value, D3dCullNone, D3dCullCcw);
        case D3dRenderStateZFunc:
            // The same bit rule as for the blend factors, with the comparison functions numbered
            // from 1.
            return Within(value, D3dCmpNever, D3dCmpAlways) && (caps.zCmpCaps & (1u << (value - 1)));
        case D3dRenderStateDitherEnable:
            // Turning it off is always accepted; turning it on needs the device's dither cap.
            return value == 0 || (value == 1 && (caps.rasterCaps & D3dPRasterCapsDither));
        case D3dRenderStateAlphaTestEnable:
        case D3dRenderStateFogEnable:
        case D3dRenderStateSpecularEnable:
            // Alpha test, fog and specular are kept so that a caller can set them to off and read
            // them back, but they cannot be turned on.
            return value == 0;
        case D3dRenderStateZBias:
            // A bias of 0 needs no cap; a larger one needs both the cap and a value within the
            // limit.
            return value == 0 || (value <= D3dMaxZBias && (caps.rasterCaps & D3dPRasterCapsZBias));
        }
        return false;
    }

    // The rasteriser's state from the device's; a failure for stage settings it cannot draw.
    HResult PrepareState()
    {
        RasterState& state = raster_.State();
        // The casts in this function carry stored numbers over unchanged, so the rasteriser's
        // enumerations must number their values as the Direct3D constants do. The setters have
        // already kept out values beyond the accepted ranges.
        state.cull = static_cast<RasterCull>(states_.cullMode);
        state.zWrite = states_.zWrite != 0;
        state.zFunc = static_cast<RasterCompare>(states_.zFunc);
        state.zBias = states_.zBias;
        state.blendEnable = states_.blend != 0;
        state.srcBlend = static_cast<RasterBlend>(states_.srcBlend);
        state.destBlend = static_cast<RasterBlend>(states_.destBlend);
        state.shade = static_cast<RasterShade>(states_.shadeMode);

        Dx6Surface* depth = target_->DepthBuffer();
        // Depth testing left on with a target that has no depth buffer is not an error; the draw
        // just goes without it.
        state.zEnable = states_.zEnable != 0 && depth;
        raster_.SetTarget(target_->AsTarget());
        raster_.SetDepth(state.zEnable ? depth->AsDepth() : RasterDepth{});

        const D3dViewport2& viewport = current_->Data();
        // Draw has run Fits before this, so x, y, width and height are bounded by the target's
        // size when they are narrowed to signed numbers.
        state.viewport = {static_cast<std::int32_t>(viewport.x),
                          static_cast<std::int32_t>(viewport.y),
                          static_cast<std::int32_t>(viewport.width),
                          static_cast<std::int32_t>(viewport.height),
                          viewport.minZ,
                          viewport.maxZ};

        // Once false it stays false: the first stage that is off ends the chain. With stages 0 and
        // 2 set to modulate and 1 disabled, only stage 0 is drawn.
        bool enabled = true;
        for (std::uint32_t index = 0; index < state.stages.size(); ++index) {
            RasterStage& stage = state.stages[index];
            const StageStates& states = stages_[index];
            // A stage also ends the chain when it lies past the number of textures the device can
            // use at once.
            enabled = enabled && index < desc_.maxSimultaneousTextures && states.colorOp != D3dTopDisable;
            stage.colourOp = enabled ? static_cast<RasterStageOp>(states.colorOp) : RasterStageOp::Disable;
            stage.alphaOp = enabled ? static_cast<RasterStageOp>(states.alphaOp) : RasterStageOp::Disable;
            stage.colourArg1 = static_cast<RasterStageArg>(states.colorArg1);
            stage.colourArg2 = static_cast<RasterStageArg>(states.colorArg2);
            stage.alphaArg1 = static_cast<RasterStageArg>(states.alphaArg1);
            stage.alphaArg2 = static_cast<RasterStageArg>(states.alphaArg2);
            stage.texCoordIndex = static_cast<std::uint8_t>(states.texCoordIndex);
            Dx6Surface* texture = textures_[index].Get();
            stage.texture = texture ? texture->AsTexture() : RasterTexture{};
            // The settings of unused stages are not checked, so a locked texture or mixed filters
            // there do not stop a draw.
            if (!enabled)
                continue;
            if (texture && texture->Locked())
                return DdErrSurfaceBusy;
            // One filter and one addressing mode per stage: the device refuses to mix them.
            if (states.magFilter != states.minFilter)
                return D3dErrConflictingTextureFilter;
            if (states.addressU != states.addressV)
                return D3dErrUnsupportedState;
            // The two filters are equal at this point, and so are the two addressing modes, so
            // either one can stand for the pair.
            stage.filter = static_cast<RasterFilter>(states.magFilter);
            stage.address = static_cast<RasterAddress>(states.addressU);
        }
        return DdOk;
    }

    // The shared end of DrawPrimitive and End. It runs all its checks before any vertex is
    // converted, so a refused draw writes no pixels. A failure may leave rasteriser state partly
    // updated, which does no harm because the next draw goes through PrepareState again.
    HResult Draw(D3dPrimitiveType type, std::uint32_t fvf, const void* vertices, std::uint32_t count,
                 std::uint32_t flags)
    {
        if (!inScene_)
            return D3dErrSceneNotInScene;
        if (!Within(type, D3dPtPointList, D3dPtTriangleFan))
            return D3dErrInvalidPrimitiveType;
        const std::uint32_t stride = D3dVertexStride(fvf);
        if (stride == 0)
            return D3dErrInvalidVertexType;
        // These flags are accepted but nothing below acts on them; any other bit is refused.
        constexpr std::uint32_t KnownFlags = D3dDpWait | D3dDpDoNotClip | D3dDpDoNotUpdateExtents | D3dDpDoNotLight;
        // A null vertex pointer is accepted only together with a count of 0.
        if ((flags & ~KnownFlags) || (!vertices && count > 0) || count > desc_.maxVertexCount)
            return DdErrInvalidParams;
        if (!current_)
            return D3dErrNoCurrentViewport;
        Dx6Surface* depth = target_->DepthBuffer();
        if (target_->Lost() || (depth && depth->Lost()))
            return DdErrSurfaceLost;
        if (target_->Locked() || (depth && depth->Locked()))
            return DdErrSurfaceBusy;
        if (!Fits(current_->Data()))
            return DdErrInvalidParams;
        // Runs before the test for an empty draw, so stage settings that cannot be drawn are
        // reported even with no vertices.
        if (const HResult prepared = PrepareState(); Failed(prepared))
            return prepared;
        if (count == 0)
            return DdOk;

        Convert(fvf, static_cast<const std::uint8_t*>(vertices), stride, count);
        // The format's position kind picks the space: screen vertices are already projected, while
        // the others arrive as clip coordinates from Convert.
        raster_.Draw(static_cast<RasterPrimitive>(type),
                     fvf & D3dFvfXyzRhw ? RasterVertexSpace::Screen : RasterVertexSpace::Clip, scratch_);
        return DdOk;
    }

    // The caller's vertices as the rasteriser takes them: positions through world, view and
    // projection (row vectors), or screen positions with their 1/w as they are.
    void Convert(std::uint32_t fvf, const std::uint8_t* bytes, std::uint32_t stride, std::uint32_t count)
    {
        scratch_.resize(count);
        // Combined once for the whole batch. With row vectors the leftmost matrix acts first, so
        // the order has to be world, view, projection.
        const D3dMatrix combined = Multiply(Multiply(transforms_[0], transforms_[1]), transforms_[2]);
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint8_t* at = bytes + std::size_t{index} * stride;
            RasterVertex& out = scratch_[index];
            // The buffer still holds vertices of earlier draws. Resetting gives fields that a
            // format lacks, such as the coordinates of a colour-only vertex, their default values.
            out = RasterVertex{};
            switch (fvf) {
            case D3dFvfScreenVertex: {
                D3dScreenVertex in;
                // Copied out and not read through a cast pointer, as the caller's bytes need not
                // be aligned for the vertex type.
                std::memcpy(&in, at, sizeof in);
                out.x = in.x;
                out.y = in.y;
                out.z = in.z;
                // For screen vertices w carries the reciprocal the caller gave, unlike the
                // transformed formats, where it is the clip-space w itself.
                out.w = in.rhw;
                out.diffuse = in.diffuse;
                continue;
            }
            case D3dFvfColorVertex: {
                D3dColorVertex in;
                std::memcpy(&in, at, sizeof in);
                Transform(combined, in.x, in.y, in.z, out);
                out.diffuse = in.diffuse;
                break;
            }
            case D3dFvfColorTexVertex: {
                D3dColorTexVertex in;
                std::memcpy(&in, at, sizeof in);
                Transform(combined, in.x, in.y, in.z, out);
                out.diffuse = in.diffuse;
                out.u[0] = in.u;
                out.v[0] = in.v;
                break;
            }
            // Takes whatever format D3dVertexStride accepts and no case above names. A format
            // added there needs its own case here, or its bytes would be read as a dual-texture
            // vertex. This form has no colour, so diffuse keeps its default.
            default: {
                D3dDualTexVertex in;
                std::memcpy(&in, at, sizeof in);
                Transform(combined, in.x, in.y, in.z, out);
                out.u = {in.u0, in.u1};
                out.v = {in.v0, in.v1};
                break;
            }
            }
        }
    }

    // Row by column, so for row vectors the product applies a first and then b. Swapping the
    // arguments gives a different transform.
    static D3dMatrix Multiply(const D3dMatrix& a, const D3dMatrix& b)
    {
        D3dMatrix product;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a.m[row][k] * b.m[k][column];
                product.m[row][column] = sum;
            }
        }
        return product;
    }

    // Takes the input as a row vector with w of 1, so row 3 is the translation: an identity matrix
    // with 10 in m[3][0] moves x from 2 to 12. There is no divide by w here, and the result is
    // passed on as a clip-space position.
    static void Transform(const D3dMatrix& m, float x, float y, float z, RasterVertex& out)
    {
        out.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
        out.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
        out.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
        out.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    }

    ComPtr<Dx6Direct3D> direct3d_;
    // A copy of the driver's entry, so the device does not depend on the driver's list staying in
    // place.
    Dx6Device entry_;
    D3dDeviceDesc desc_;
    ComPtr<Dx6Surface> target_;
    std::vector<ComPtr<Dx6Viewport>> viewports_;
    // Not counted. It is null or points to one of viewports_, so code that removes a viewport must
    // clear it too.
    Dx6Viewport* current_ = nullptr;
    std::array<D3dMatrix, 3> transforms_;
    RenderStates states_;
    std::array<StageStates, D3dTextureStageCount> stages_;
    std::array<ComPtr<Dx6Surface>, D3dTextureStageCount> textures_;
    bool inScene_ = false;
    // Set between Begin and End. While it is set, DrawPrimitive, a second Begin and EndScene are
    // refused, but states can still be changed, and End draws with those in force at that time.
    bool begun_ = false;
    D3dPrimitiveType beginType_ = D3dPtTriangleList;
    std::uint32_t beginFvf_ = 0;
    std::uint32_t beginFlags_ = 0;
    // The vertices of an open Begin as raw bytes, in the layout of beginFvf_.
    std::vector<std::uint8_t> pending_;
    // Converted vertices, kept between draws so that the memory is reused.
    std::vector<RasterVertex> scratch_;
    Rasteriser raster_;
    Dx6Alive alive_{Dx6Live::Device};
};

HResult Dx6Direct3D::CreateDevice(const Guid& device, IDirectDrawSurface4* target, IDirect3DDevice3** out,
                                  ComUnknown* outer)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("CreateDevice"); Failed(injected))
        return injected;
    if (outer)
        return DdErrInvalidParams;
    const Dx6Device* entry = Entry(device);
    // The null device is listed like the others but cannot be created, nor can an entry whose
    // chosen description has no flags.
    if (!entry || device == IidDirect3DNullDevice || !DrawingDesc(*entry).flags)
        return D3dErrInvalidDevice;
    auto* ours = dynamic_cast<Dx6Surface*>(target);
    // Tested against the same description the device will keep, so a target accepted here follows
    // the rule SetRenderTarget applies later.
    if (const HResult fits = CheckTarget(DrawingDesc(*entry), ours); Failed(fits))
        return fits;
    *out = new Dx6DeviceObject(*this, *entry, *ours);
    return DdOk;
}

// The new viewport is attached to no device. It has to be given to AddViewport before it can be
// made current or cleared.
HResult Dx6Direct3D::CreateViewport(IDirect3DViewport3** out, ComUnknown* outer)
{
    if (!out)
        return DdErrInvalidParams;
    *out = nullptr;
    if (const HResult injected = Dx6EnterCall("CreateViewport"); Failed(injected))
        return injected;
    if (outer)
        return DdErrInvalidParams;
    *out = new Dx6Viewport(*this);
    return DdOk;
}

HResult Dx6Viewport::SetViewport2(const D3dViewport2& viewport)
{
    if (const HResult injected = Dx6EnterCall("SetViewport2"); Failed(injected))
        return injected;
    // The depth range must lie within 0 to 1 and must not be reversed; equal ends are allowed.
    if (viewport.width == 0 || viewport.height == 0 || viewport.minZ < 0.0f || viewport.maxZ > 1.0f ||
        viewport.minZ > viewport.maxZ)
        return DdErrInvalidParams;
    // Only the standard clip volume is mapped onto the viewport.
    if (viewport.clipX != -1.0f || viewport.clipY != 1.0f || viewport.clipWidth != 2.0f || viewport.clipHeight != 2.0f)
        return D3dErrUnsupportedState;
    // An unattached viewport has no target to be measured against, so its fit is left to the test
    // in Clear and Draw.
    if (device_ && !device_->Fits(viewport))
        return DdErrInvalidParams;
    // Stored only after the checks have passed, so a refused viewport leaves the former one in
    // use.
    data_ = viewport;
    return DdOk;
}

HResult Dx6Viewport::Clear2(std::uint32_t count, const D3dRect* rects, std::uint32_t flags, std::uint32_t color,
                            float z, std::uint32_t)
{
    if (const HResult injected = Dx6EnterCall("Clear2"); Failed(injected))
        return injected;
    if (!device_)
        return D3dErrViewportHasNoDevice;
    // One test catches three mistakes, and the stencil flag decides the answer: with it the clear
    // is unsupported, while other unknown flags or missing rectangles are bad parameters.
    if ((flags & ~(D3dClearTarget | D3dClearZBuffer)) || (count > 0 && !rects))
        return flags & D3dClearStencil ? D3dErrUnsupportedState : DdErrInvalidParams;
    return device_->Clear(*this, std::span<const D3dRect>(rects, count), flags, color, z);
}

} // namespace

// The entry point for the DirectDraw side. The object made here shares ownership of directDraw,
// and the caller takes over the object placed in out.
HResult MakeDirect3D(Dx6DirectDraw& directDraw, IDirect3D3** out)
{
    if (!out)
        return DdErrInvalidParams;
    *out = new Dx6Direct3D(directDraw);
    return DdOk;
}
