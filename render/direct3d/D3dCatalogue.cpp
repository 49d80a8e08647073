/*
 * Lists DirectDraw drivers with their Direct3D devices and modes, then picks one driver and
 * device. Enumerate starts the driver callbacks; each driver lists its devices through AddDevice,
 * and each device its modes through AddMode, before the finished driver joins the list.
 * SelectDevice then works on that list alone, apart from reading the desktop's depth again, and
 * GetSelected reports the result. The selection consists of plain pointers into the owned records,
 * so it lasts only until the next Free or Enumerate.
 */
#include "render/direct3d/D3dCatalogue.h"

#include <cstdio>
#include <cstring>

namespace {

// Names and descriptions keep at most 39 characters.
std::string Cut(const char* text)
{
    if (!text) {
        return {};
    }
    return std::string(text, strnlen(text, 39));
}

// Render-depth bit of a device description for a mode's bits per pixel; 0 for depths no device
// flag speaks of.
constexpr std::uint32_t RenderDepthBit(std::int32_t bits)
{
    switch (bits) {
    case 32:
        return DdbdBits32;
    case 24:
        return DdbdBits24;
    case 16:
        return DdbdBits16;
    default:
        return 0;
    }
}

} // namespace

bool D3dDriverInfo::CanDrawWindowed() const
{
    return (hardwareCaps.caps2 & DdCaps2CanRenderWindowed) != 0;
}

void D3dCatalogue::Free()
{
    // The selection points into the records about to be deleted, so it is cleared with them.
    selectedDriver_ = nullptr;
    drivers_.clear();
}

void D3dCatalogue::AddMode(D3dDeviceInfo& device, const SurfaceDesc& mode) const
{
    D3dModeInfo info;
    info.description = mode;
    const std::int32_t bits = info.Bits();
    // Modes of 8 bits are dropped, and those of 16, 24 or 32 need the matching bit in the device's
    // render depths. Another depth, such as 15, has no bit to test and is kept.
    if (bits <= 8) {
        if (bits == 8) {
            return;
        }
    } else if (const std::uint32_t bit = RenderDepthBit(bits); bit != 0) {
        if ((device.description.deviceRenderBitDepth & bit) == 0) {
            return;
        }
    }
    char name[64];
    std::snprintf(name, sizeof name, "%ld x %ld x %ld", static_cast<long>(info.Width()),
                  static_cast<long>(info.Height()), static_cast<long>(bits));
    info.name = name;
    device.modes.push_back(std::move(info));
    // Indices are kept rather than pointers, because the vector may move its elements as more
    // modes arrive.
    const std::size_t index = device.modes.size() - 1;
    const D3dModeInfo& kept = device.modes.back();
    // Only an exact match sets the current mode, and a later duplicate replaces an earlier one.
    if (kept.Width() == wanted_.width && kept.Height() == wanted_.height && bits == wanted_.bits) {
        device.currentMode = index;
    }
    // The first mode kept serves as the default until a 640 x 480 mode of the wanted depth comes.
    // With 16 bits wanted, 320x200x16, 640x480x16, 800x600x16 leave the default at index 0, then
    // 1, then still 1.
    if (kept.Width() == 640 && kept.Height() == 480 && bits == wanted_.bits) {
        device.defaultMode = index;
    } else if (!device.defaultMode) {
        device.defaultMode = index;
    }
}

bool D3dCatalogue::AddDriver(std::unique_ptr<D3dDriverInfo> driver)
{
    if (driver->devices.empty()) {
        return false;
    }
    drivers_.push_back(std::move(driver));
    D3dDriverInfo& kept = *drivers_.back();
    // The first driver without a GUID is selected provisionally. A successful SelectDevice
    // replaces it; a failed one leaves the selection as it was.
    if (!kept.guid && !selectedDriver_) {
        selectedDriver_ = &kept;
    }
    return true;
}

void D3dCatalogue::MarkDesktopCompatible(std::int32_t desktopBits)
{
    // Marks are computed afresh at every selection, since the desktop's depth may have changed
    // since enumeration. A depth of 0, meaning it could not be read, matches no mode of a real
    // depth.
    for (const auto& driver : drivers_) {
        for (const auto& device : driver->devices) {
            device->desktopCompatible = false;
            for (const D3dModeInfo& mode : device->modes) {
                if (mode.Bits() == desktopBits) {
                    device->desktopCompatible = true;
                    break;
                }
            }
        }
    }
}

void D3dCatalogue::Take(D3dDriverInfo& driver, D3dDeviceInfo& device)
{
    selectedDriver_ = &driver;
    driver.selectedDevice = &device;
}

bool D3dCatalogue::SelectOfKind(std::uint32_t flags)
{
    // The first match in list order wins. The device's GUID is tested before the driver's place,
    // so an RGB device of the first driver answers to RgbDevice and not to FirstDriver. The
    // device's windowed mark is left untouched.
    for (std::size_t d = 0; d < drivers_.size(); ++d) {
        D3dDriverInfo& driver = *drivers_[d];
        for (const auto& device : driver.devices) {
            const bool rgb = device->guid == IidDirect3DRgbDevice;
            const bool reference = device->guid == IidDirect3DRefDevice;
            bool take = false;
            if (rgb) {
                take = (flags & D3dSelect::RgbDevice) != 0;
            } else if (reference) {
                take = (flags & D3dSelect::ReferenceDevice) != 0;
            } else if (d == 0) {
                take = (flags & D3dSelect::FirstDriver) != 0;
            } else {
                take = (flags & D3dSelect::OtherDriver) != 0;
            }
            if (take) {
                Take(driver, *device);
                return true;
            }
        }
    }
    return false;
}

bool D3dCatalogue::SelectInPasses(std::uint32_t flags)
{
    struct Pass {
        bool hardware;
        bool windowed;
    };
    // Drawing into a window ranks above hardware: a software device that can do so is taken before
    // a hardware device that only works full screen. Flags of 0 try all four passes, AnyWindow
    // only the last two, and AnyWindow with NoHardware only the last.
    static constexpr Pass Passes[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Pass& pass : Passes) {
        if ((pass.hardware && (flags & D3dSelect::NoHardware)) || (!pass.hardware && (flags & D3dSelect::NoSoftware)) ||
            (pass.windowed && (flags & D3dSelect::AnyWindow))) {
            continue;
        }
        for (const auto& driver : drivers_) {
            if (pass.windowed && !driver->CanDrawWindowed()) {
                continue;
            }
            for (const auto& device : driver->devices) {
                if (device->hardware != pass.hardware || (pass.windowed && !device->desktopCompatible)) {
                    continue;
                }
                // A device may have been marked for a window earlier, so the pass that takes it
                // writes the mark either way.
                device->windowed = pass.windowed;
                Take(*driver, *device);
                return true;
            }
        }
    }
    return false;
}

D3dSelection D3dCatalogue::GetSelected()
{
    D3dSelection selection;
    if (!selectedDriver_ || !selectedDriver_->selectedDevice) {
        return selection;
    }
    D3dDeviceInfo& device = *selectedDriver_->selectedDevice;
    // AddDevice keeps only devices with modes, and the first mode kept sets a default, so a listed
    // device has one to fall back on. The choice is stored and later calls return the same mode.
    if (!device.currentMode) {
        device.currentMode = device.defaultMode;
    }
    selection.code = 0;
    selection.driver = selectedDriver_;
    selection.device = &device;
    return selection;
}

namespace {

// The desktop's bit depth, read through a DirectDraw object of the primary display; 0 when none
// can be made.
std::int32_t DesktopBits()
{
    IDirectDraw* raw = nullptr;
    if (Failed(DirectDrawCreate(nullptr, &raw, nullptr)) || !raw) {
        return 0;
    }
    // Adopt takes over the reference that DirectDrawCreate handed out, so every return below
    // releases it.
    const ComPtr<IDirectDraw> first = ComPtr<IDirectDraw>::Adopt(raw);
    ComPtr<IDirectDraw4> directDraw;
    if (Failed(QueryInterfaceAs(*first, IidDirectDraw4, directDraw)) || !directDraw) {
        return 0;
    }
    SurfaceDesc mode;
    if (Failed(directDraw->GetDisplayMode(&mode))) {
        return 0;
    }
    return static_cast<std::int32_t>(mode.pixelFormat.rgbBitCount);
}

// Passed as the callback's untyped context; it lives on the stack of EnumerateDriver, which is
// enough because EnumDevices calls back before it returns.
struct DriverContext {
    D3dCatalogue* catalogue;
    D3dDriverInfo* driver;
    IDirectDraw4* directDraw;
};

struct ModeContext {
    const D3dCatalogue* catalogue;
    D3dDeviceInfo* device;
};

HResult OnMode(SurfaceDesc* mode, void* context)
{
    auto& c = *static_cast<ModeContext*>(context);
    if (mode) {
        c.catalogue->AddMode(*c.device, *mode);
    }
    // The enumeration goes on whether or not AddMode kept the mode.
    return DdEnumRetOk;
}

HResult OnDevice(const Guid* guid, const char*, const char* name, const D3dDeviceDesc* hardware,
                 const D3dDeviceDesc* software, void* context)
{
    auto& c = *static_cast<DriverContext*>(context);
    return c.catalogue->AddDevice(*c.driver, guid, name, hardware, software, *c.directDraw) ? D3dEnumRetOk
                                                                                            : D3dEnumRetCancel;
}

std::int32_t OnDriverEx(const Guid* guid, const char* description, const char* name, void* context,
                        std::intptr_t monitor)
{
    auto& catalogue = *static_cast<D3dCatalogue*>(context);
    return catalogue.EnumerateDriver(guid, description, name, monitor) ? DdEnumRetOk : DdEnumRetCancel;
}

std::int32_t OnDriver(const Guid* guid, const char* description, const char* name, void* context)
{
    // The older enumeration reports no monitor, so 0 stands in its place.
    return OnDriverEx(guid, description, name, context, 0);
}

} // namespace

std::int32_t D3dCatalogue::Enumerate(DeviceFilter filter)
{
    // A catalogue built before goes first, with the selection that points into it.
    Free();
    // Both marks describe one enumeration and must be cleared before the callbacks run, as
    // SelectDevice chooses its failure code from them.
    deviceEnumerated_ = false;
    referenceEnumerated_ = false;
    filter_ = std::move(filter);
    if (!DirectDrawModuleLoaded()) {
        return D3dCatalogueCode::NoDirectDraw;
    }
    // The extended call also reports secondary and non-display devices; the older one is used
    // where it is absent.
    if (DirectDrawHasEnumerateEx()) {
        DirectDrawEnumerateExA(OnDriverEx, this,
                               DdenumAttachedSecondaryDevices | DdenumDetachedSecondaryDevices |
                                   DdenumNonDisplayDevices);
    } else {
        DirectDrawEnumerateA(OnDriver, this);
    }
    return SelectDevice(0);
}

bool D3dCatalogue::EnumerateDriver(const Guid* guid, const char* description, const char* name, std::intptr_t monitor)
{
    IDirectDraw* raw = nullptr;
    if (Failed(DirectDrawCreate(guid, &raw, nullptr)) || !raw) {
        // A driver that cannot be opened, or lacks the interfaces asked for below, is passed over,
        // and true lets the enumeration go on to the next.
        return true;
    }
    ComPtr<IDirectDraw> first = ComPtr<IDirectDraw>::Adopt(raw);
    ComPtr<IDirectDraw4> directDraw;
    if (Failed(QueryInterfaceAs(*first, IidDirectDraw4, directDraw)) || !directDraw) {
        return true;
    }
    first.Reset();
    ComPtr<IDirect3D3> direct3D;
    if (Failed(QueryInterfaceAs(*directDraw, IidDirect3D3, direct3D)) || !direct3D) {
        return true;
    }
    auto driver = std::make_unique<D3dDriverInfo>();
    if (guid) {
        driver->guid = *guid;
    }
    driver->description = Cut(description);
    driver->name = Cut(name);
    driver->monitor = monitor;
    // The GUID and capabilities must be filled in before EnumDevices, because AddDevice reads both
    // while the devices are being listed.
    directDraw->GetCaps(&driver->hardwareCaps, &driver->emulationCaps);
    DriverContext context{this, driver.get(), directDraw.Get()};
    direct3D->EnumDevices(OnDevice, &context);
    // The driver is handed over only now, since AddDriver turns away one without devices.
    AddDriver(std::move(driver));
    return true;
}

bool D3dCatalogue::AddDevice(D3dDriverInfo& driver, const Guid* guid, const char* name, const D3dDeviceDesc* hardware,
                             const D3dDeviceDesc* software, IDirectDraw4& directDraw)
{
    if (!guid || !name || !hardware || !software) {
        return false;
    }
    if (*guid == IidDirect3DNullDevice) {
        return true;
    }
    // Set before the filter and the mode check, so that a device turned away by them still makes a
    // failed selection report something other than NoDevice.
    deviceEnumerated_ = true;
    const bool isHardware = hardware->flags != 0;
    if (!isHardware && driver.guid) {
        // Software devices are listed for the primary display only.
        return true;
    }
    const D3dDeviceDesc& chosen = isHardware ? *hardware : *software;
    if (filter_ && !filter_(*guid, chosen)) {
        return true;
    }
    auto device = std::make_unique<D3dDeviceInfo>();
    device->guid = *guid;
    device->name = Cut(name);
    // The description has to be stored before the modes are enumerated: AddMode checks each depth
    // against it.
    device->description = chosen;
    device->hardware = isHardware;

    ModeContext modeContext{this, device.get()};
    directDraw.EnumDisplayModes(0, nullptr, &modeContext, OnMode);
    SurfaceDesc desktop;
    if (!Failed(directDraw.GetDisplayMode(&desktop)) && driver.CanDrawWindowed()) {
        const std::int32_t desktopBits = static_cast<std::int32_t>(desktop.pixelFormat.rgbBitCount);
        for (const D3dModeInfo& mode : device->modes) {
            if (mode.Bits() == desktopBits) {
                device->desktopCompatible = true;
                // Only devices of the primary display start out marked for a window;
                // SelectInPasses may change this later.
                device->windowed = !driver.guid;
            }
        }
    }
    // Noted before the check for modes, so a reference device that ends up unlisted still counts
    // for the failure code.
    if (*guid == IidDirect3DRefDevice) {
        referenceEnumerated_ = true;
    }
    if (device->modes.empty()) {
        return true;
    }
    driver.devices.push_back(std::move(device));
    D3dDeviceInfo& kept = *driver.devices.back();
    // A device without modes is never selected, so the choice comes after it is kept.
    if (isHardware || (!driver.selectedDevice && (software->colorModel & D3dColorModelRgb) != 0)) {
        driver.selectedDevice = &kept;
    }
    return true;
}

std::int32_t D3dCatalogue::SelectDevice(std::uint32_t flags)
{
    MarkDesktopCompatible(DesktopBits());
    const std::uint32_t ofKind =
        D3dSelect::RgbDevice | D3dSelect::ReferenceDevice | D3dSelect::FirstDriver | D3dSelect::OtherDriver;
    // Any flag naming a kind decides alone: the hardware, software and window flags are then
    // ignored, and there is no fallback to the passes.
    if (flags & ofKind) {
        return SelectOfKind(flags) ? 0 : D3dCatalogueCode::NoDeviceOfKind;
    }
    if (SelectInPasses(flags)) {
        return 0;
    }
    // The code tells how far enumeration got. For example, NoHardware with NoSoftware skips every
    // pass and gives NoneButReference if a reference device was noted, NoneMeetsFlags if only
    // others were found, and NoDevice if there were none.
    if (!deviceEnumerated_) {
        return D3dCatalogueCode::NoDevice;
    }
    return referenceEnumerated_ ? D3dCatalogueCode::NoneButReference : D3dCatalogueCode::NoneMeetsFlags;
}
