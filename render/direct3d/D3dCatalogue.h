#pragma once
// Which display drivers, Direct3D devices and display modes exist, and the one driver, device and
// mode picked from them for the Direct3D renderer. Built through the device layer's enumeration
// once per renderer; the selection may be repeated. Each renderer has one object of its own for
// the driver list, the selection, the wanted mode and the enumeration flags.
#include "platform/dx6/Direct3D.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Result codes of enumeration and selection (negative as signed).
namespace D3dCatalogueCode {
inline constexpr std::int32_t NoDevice = static_cast<std::int32_t>(0x81000001u);
inline constexpr std::int32_t NoneMeetsFlags = static_cast<std::int32_t>(0x81000002u);
inline constexpr std::int32_t NoneButReference = static_cast<std::int32_t>(0x81000003u);
inline constexpr std::int32_t NoDirectDraw = static_cast<std::int32_t>(0x81000004u);
inline constexpr std::int32_t NoDeviceOfKind = static_cast<std::int32_t>(0x81000005u);
} // namespace D3dCatalogueCode

// Flags of D3dCatalogue::SelectDevice.
namespace D3dSelect {
inline constexpr std::uint32_t NoHardware = 0x01;
// Full screen: a device need not draw into a window.
inline constexpr std::uint32_t AnyWindow = 0x02;
inline constexpr std::uint32_t RgbDevice = 0x04;
inline constexpr std::uint32_t ReferenceDevice = 0x08;
inline constexpr std::uint32_t FirstDriver = 0x10;
inline constexpr std::uint32_t OtherDriver = 0x20;
inline constexpr std::uint32_t NoSoftware = 0x40;
} // namespace D3dSelect

// The display mode wanted, as width, height and bits per pixel.
struct D3dWantedMode {
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::int32_t bits = 16;
};

struct D3dModeInfo {
    SurfaceDesc description;
    // "%ld x %ld x %ld": width, height, bits.
    std::string name;

    std::int32_t Width() const { return static_cast<std::int32_t>(description.width); }
    std::int32_t Height() const { return static_cast<std::int32_t>(description.height); }
    std::int32_t Bits() const { return static_cast<std::int32_t>(description.pixelFormat.rgbBitCount); }
};

struct D3dDeviceInfo {
    Guid guid;
    // At most 39 characters.
    std::string name;
    // The hardware description when it reports any flags, else the software one.
    D3dDeviceDesc description;
    bool hardware = false;
    // One of its modes has the desktop's bit depth.
    bool desktopCompatible = false;
    // Selected for drawing into a window.
    bool windowed = false;
    std::vector<D3dModeInfo> modes;
    // Indices into modes; none until set.
    std::optional<std::size_t> currentMode;
    std::optional<std::size_t> defaultMode;

    const D3dModeInfo* CurrentMode() const { return currentMode ? &modes[*currentMode] : nullptr; }
    const D3dModeInfo* DefaultMode() const { return defaultMode ? &modes[*defaultMode] : nullptr; }
};

struct D3dDriverInfo {
    // None for the primary display, which is enumerated without one.
    std::optional<Guid> guid;
    // At most 39 characters each.
    std::string description;
    std::string name;
    std::intptr_t monitor = 0;
    DdCaps hardwareCaps;
    DdCaps emulationCaps;
    D3dDeviceInfo* selectedDevice = nullptr;
    // Owned one by one so that selections stay put as the list grows.
    std::vector<std::unique_ptr<D3dDeviceInfo>> devices;

    // The driver can draw into windows (second capability word, bit 0x80000).
    bool CanDrawWindowed() const;
};

// What D3dCatalogue::GetSelected answers.
struct D3dSelection {
    std::int32_t code = D3dCatalogueCode::NoDevice;
    D3dDriverInfo* driver = nullptr;
    D3dDeviceInfo* device = nullptr;
};

class D3dCatalogue {
public:
    // Answers whether a device found is listed; none lists every one.
    using DeviceFilter = std::function<bool(const Guid& guid, const D3dDeviceDesc& description)>;

    D3dCatalogue() = default;
    D3dCatalogue(const D3dCatalogue&) = delete;
    D3dCatalogue& operator=(const D3dCatalogue&) = delete;

    // The mode the renderer wants, before enumerating (and before selecting again).
    void SetWantedMode(const D3dWantedMode& mode) { wanted_ = mode; }
    const D3dWantedMode& WantedMode() const { return wanted_; }

    // Frees a former catalogue, builds it anew through the device layer and selects with flags 0.
    // Negative codes are failures.
    std::int32_t Enumerate(DeviceFilter filter = {});
    // Picks a driver, device and mode under the D3dSelect flags; 0 on success.
    std::int32_t SelectDevice(std::uint32_t flags);
    // The selection; a device without a current mode takes its default one.
    D3dSelection GetSelected();
    const std::vector<std::unique_ptr<D3dDriverInfo>>& Drivers() const { return drivers_; }
    // Every record goes, and the selection with them.
    void Free();

    // The building steps, one per enumeration callback; the device layer's callbacks call them.
    // A driver: returns whether it was kept.
    bool AddDriver(std::unique_ptr<D3dDriverInfo> driver);
    // A device of the driver being built: false stops its device enumeration.
    bool AddDevice(D3dDriverInfo& driver, const Guid* guid, const char* name, const D3dDeviceDesc* hardware,
                   const D3dDeviceDesc* software, IDirectDraw4& directDraw);
    // The driver enumeration's step for one driver: false only when a record cannot be made.
    bool EnumerateDriver(const Guid* guid, const char* description, const char* name, std::intptr_t monitor);
    // A display mode for the device being built.
    void AddMode(D3dDeviceInfo& device, const SurfaceDesc& mode) const;

private:
    // Each device is desktop compatible exactly when one of its modes has that depth.
    void MarkDesktopCompatible(std::int32_t desktopBits);
    bool SelectOfKind(std::uint32_t flags);
    bool SelectInPasses(std::uint32_t flags);
    void Take(D3dDriverInfo& driver, D3dDeviceInfo& device);

    std::vector<std::unique_ptr<D3dDriverInfo>> drivers_;
    D3dDriverInfo* selectedDriver_ = nullptr;
    D3dWantedMode wanted_;
    bool deviceEnumerated_ = false;
    bool referenceEnumerated_ = false;
    DeviceFilter filter_;
};
