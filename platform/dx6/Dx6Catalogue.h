#pragma once
// What the device layer offers, as data: its drivers (display adapters), each with its capability
// records, display modes and Direct3D devices, and the desktop's mode. Every DirectDraw and
// Direct3D call answers from the catalogue in use: the live one, made from the display SDL reports,
// unless a test installs its own. Beside it, the seams tests reach the layer through: failures at
// named calls, lost surfaces, still-drawing locks, call counters and the window presenter.
#include "platform/dx6/Dx6Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Dx6Device {
    Guid guid;
    std::string description;
    std::string name;
    // A description with flags 0 means the device is not of that kind.
    D3dDeviceDesc hardware;
    D3dDeviceDesc software;
    std::vector<PixelFormat> zFormats;
    std::vector<PixelFormat> textureFormats;
};

struct Dx6Driver {
    // None: the primary display's driver.
    std::optional<Guid> guid;
    std::string description;
    std::string name;
    std::intptr_t monitor = 0;
    // False: DirectDrawCreate fails for this driver.
    bool opens = true;
    // False: the driver has no Direct3D interface.
    bool hasDirect3D = true;
    // Which DirectDrawEnumerateExA flag lists it; 0 for the primary display.
    std::uint32_t enumerateFlag = 0;
    DdCaps hardwareCaps;
    DdCaps emulationCaps;
    // Width, height, refresh rate and pixel format of each mode.
    std::vector<SurfaceDesc> modes;
    std::vector<Dx6Device> devices;
};

struct Dx6Catalogue {
    // False: the layer counts as not loaded (DirectDrawModuleLoaded).
    bool loaded = true;
    // False: only the plain enumeration exists.
    bool hasEnumerateEx = true;
    // The desktop's mode: width, height and pixel format.
    SurfaceDesc desktop;
    std::vector<Dx6Driver> drivers;
};

// A display mode of that size and format.
SurfaceDesc Dx6Mode(std::uint32_t width, std::uint32_t height, const PixelFormat& format,
                    std::uint32_t refreshRate = 0);
// The colour format of a bit depth: 8 palettised, 16 5-6-5, 24 and 32 X8R8G8B8.
PixelFormat Dx6FormatForBits(std::uint32_t bits);

// The two devices of the live driver: "Direct3D HAL" (hardware: two texture stages, zero and
// source-colour blends, any texture size, renders at 16 and 32 bits) and "RGB Emulation" (the RGB
// software device: one stage). Both draw with the same rasteriser.
Dx6Device Dx6HalDevice();
Dx6Device Dx6RgbDevice();

// The live catalogue: one GUID-less driver that draws into windows, the two devices, the sizes of
// SDL's modes of the first display and the classic sizes, each at 8, 16 and 32 bits (smallest
// first), and the desktop's mode (24 bits counts as 32; 640 x 480 x 32 without video).
Dx6Catalogue LiveDx6Catalogue();

// The catalogue in use (the live one is made on first use).
Dx6Catalogue CurrentDx6Catalogue();

// The window presenter: shows frames in the window a primary surface belongs to.
class Dx6Presenter;
using Dx6PresenterFactory = std::function<std::unique_ptr<Dx6Presenter>(WindowHandle window)>;

// What the device layer holds alive now, process-wide: its objects of each kind and the bytes of
// surface memory. A renderer that keeps a steady frame keeps these steady too.
struct Dx6LiveCounts {
    std::int64_t directDraws = 0;
    std::int64_t direct3Ds = 0;
    std::int64_t devices = 0;
    std::int64_t viewports = 0;
    std::int64_t clippers = 0;
    std::int64_t surfaces = 0; // primary surfaces, back buffers and plain ones
    std::int64_t textures = 0;
    std::int64_t depthBuffers = 0;
    std::int64_t surfaceBytes = 0;
    bool operator==(const Dx6LiveCounts&) const = default;
};

// The test seams. Everything here is process-wide and guarded; Reset puts it all back.
class Dx6Seams {
public:
    // A catalogue of the test's own in place of the live one.
    static void UseCatalogue(Dx6Catalogue catalogue);
    static void UseLiveCatalogue();
    // The next call named call (e.g. "CreateSurface", "SetCooperativeLevel", "DirectDrawCreate",
    // "QueryInterface", "CreateDevice", "Lock", "DrawPrimitive") after skip successful ones
    // answers code, once.
    static void FailCall(std::string call, HResult code, std::int32_t skip = 0);
    // Every surface alive now reports itself lost until restored; managed textures (second caps
    // word DdsCaps2TextureManage) never are.
    static void LoseSurfaces();
    // The next count locks answer DdErrWasStillDrawing, whatever their flags: a surface still busy
    // after any wait.
    static void StillDrawing(std::int32_t count);
    // How often the call named call was made since the last Reset.
    static std::int64_t CallCount(std::string_view call);
    // Counted as objects are made and freed; Reset leaves them be.
    static Dx6LiveCounts LiveObjects();
    // How primary surfaces show their frames; none: the live window presenter.
    static void UsePresenter(Dx6PresenterFactory factory);
    // Live catalogue, no failures, no lost or still-drawing surfaces, counters 0, live presenter.
    static void Reset();
};

// Resets the seams when made and when it goes: one per test.
class Dx6SeamScope {
public:
    Dx6SeamScope() { Dx6Seams::Reset(); }
    ~Dx6SeamScope() { Dx6Seams::Reset(); }
    Dx6SeamScope(const Dx6SeamScope&) = delete;
    Dx6SeamScope& operator=(const Dx6SeamScope&) = delete;
};
