/*
 * Builds the catalogue of drivers, devices and modes, and keeps the process-wide state through
 * which tests steer the layer. The live catalogue is assembled once from the display's modes and a
 * fixed size list, then handed out by copy unless a fixture replaces it. The Dx6Seams methods
 * write one shared state, and the free functions called from the layer's objects read and use it
 * up: a call first passes Dx6EnterCall, which counts it and may answer a queued failure. One mutex
 * guards that state, except for the lost-surface generation and the counters of live objects,
 * which are atomics.
 */
#include "platform/dx6/Dx6Catalogue.h"

#include "platform/SdlWindow.h"
#include "platform/dx6/Dx6Hooks.h"
#include "platform/dx6/Dx6Presenter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// Sizes listed at every depth whatever the display offers: the surfaces are ours, not the
// monitor's.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 9> ClassicSizes = {{
    {320, 200},
    {320, 240},
    {400, 300},
    {512, 384},
    {640, 400},
    {640, 480},
    {800, 600},
    {1024, 768},
    {1280, 1024},
}};
// Ascending, so that each size in the mode list runs from its smallest depth to its largest.
// Dx6FormatForBits turns each depth into a pixel format.
constexpr std::array<std::uint32_t, 3> ModeDepths = {8, 16, 32};

// Both devices share this record and differ only in the number of texture stages, so a capability
// changed here changes for the two of them.
D3dDeviceDesc DrawingDesc(std::uint16_t stages)
{
    D3dDeviceDesc desc;
    desc.flags = D3dddColorModel | D3dddDevCaps | D3dddLineCaps | D3dddTriCaps | D3dddDeviceRenderBitDepth |
        D3dddDeviceZBufferBitDepth;
    desc.colorModel = D3dColorModelRgb;
    desc.devCaps = D3dDevCapsFloatTlVertex | D3dDevCapsTlVertexSystemMemory | D3dDevCapsTextureSystemMemory |
        D3dDevCapsDrawPrimTlVertex;
    D3dPrimCaps caps;
    caps.rasterCaps = D3dPRasterCapsZTest | D3dPRasterCapsSubPixel | D3dPRasterCapsZBias;
    caps.zCmpCaps = 0xFF;
    // Every factor from zero to the inverse destination colour.
    caps.srcBlendCaps = 0x3FF;
    caps.destBlendCaps = 0x3FF;
    caps.shadeCaps = D3dPShadeCapsColorFlatRgb | D3dPShadeCapsColorGouraudRgb | D3dPShadeCapsAlphaFlatBlend |
        D3dPShadeCapsAlphaGouraudBlend;
    caps.textureCaps = D3dPTextureCapsPerspective | D3dPTextureCapsAlpha;
    caps.textureFilterCaps = D3dPTFilterCapsNearest | D3dPTFilterCapsLinear | D3dPTFilterCapsMinFPoint |
        D3dPTFilterCapsMinFLinear | D3dPTFilterCapsMagFPoint | D3dPTFilterCapsMagFLinear;
    caps.textureAddressCaps = D3dPTAddressCapsWrap | D3dPTAddressCapsClamp;
    desc.triCaps = caps;
    desc.lineCaps = caps;
    desc.deviceRenderBitDepth = DdbdBits16 | DdbdBits32;
    desc.deviceZBufferBitDepth = DdbdBits16;
    // The rasteriser has no limit of its own; this only bounds the scratch a call may ask for.
    desc.maxVertexCount = 1u << 20;
    desc.minTextureWidth = 1;
    desc.minTextureHeight = 1;
    desc.maxTextureWidth = 4096;
    desc.maxTextureHeight = 4096;
    desc.maxTextureRepeat = 4096;
    desc.maxTextureAspectRatio = 4096;
    desc.textureOpCaps = D3dTexOpCapsDisable | D3dTexOpCapsSelectArg1 | D3dTexOpCapsSelectArg2 | D3dTexOpCapsModulate;
    desc.maxTextureBlendStages = stages;
    desc.maxSimultaneousTextures = stages;
    return desc;
}

// Fills only one of the two descriptions. The other stays as default-constructed, which is how a
// reader of the catalogue tells a hardware device from a software one.
Dx6Device DrawingDevice(const Guid& guid, const char* description, const char* name, bool hardware,
                        std::uint16_t stages)
{
    Dx6Device device;
    device.guid = guid;
    device.description = description;
    device.name = name;
    (hardware ? device.hardware : device.software) = DrawingDesc(stages);
    device.zFormats = {PixelFormatZ16};
    device.textureFormats = {PixelFormat565, PixelFormat1555, PixelFormat4444};
    return device;
}

// A 24-bit desktop counts as 32, and a negative depth becomes 0 instead of wrapping to a huge
// unsigned value.
std::uint32_t CountedBits(std::int32_t bits)
{
    return bits == 24 ? 32u : static_cast<std::uint32_t>(std::max(bits, 0));
}

struct SeamState {
    std::mutex lock;
    std::optional<Dx6Catalogue> fixture;
    // Cache of the live catalogue, filled on first use. Neither Reset nor a fixture clears it, so
    // display changes after that do not show in it.
    std::optional<Dx6Catalogue> live;
    struct Failure {
        std::string call;
        HResult code;
        // Matching calls still to let through before this failure is due; never below 0.
        std::int32_t skip;
    };
    std::vector<Failure> failures;
    // The transparent comparison lets a string_view be looked up without building a string on each
    // call.
    std::map<std::string, std::int64_t, std::less<>> counts;
    std::int32_t stillDrawing = 0;
    // Read at every draw: no lock.
    std::atomic<std::uint64_t> lostGeneration{0};
    Dx6PresenterFactory presenter;
};

SeamState& Seams()
{
    // Made on first use, so it is ready even for a caller that runs during static initialisation.
    static SeamState state;
    return state;
}

// Indexed by Dx6Live, whose last enumerator gives the size. Kept apart from the seam state so that
// objects can be counted without taking the lock.
std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(Dx6Live::Count)> live{};

} // namespace

SurfaceDesc Dx6Mode(std::uint32_t width, std::uint32_t height, const PixelFormat& format, std::uint32_t refreshRate)
{
    SurfaceDesc mode;
    mode.flags = DdsdWidth | DdsdHeight | DdsdPixelFormat | DdsdRefreshRate;
    mode.width = width;
    mode.height = height;
    mode.refreshRate = refreshRate;
    mode.pixelFormat = format;
    return mode;
}

// Works by range, not exact match: 15 bits gives 5-6-5 and 24 gives X8R8G8B8.
PixelFormat Dx6FormatForBits(std::uint32_t bits)
{
    if (bits <= 8)
        return PixelFormatPalette8;
    if (bits <= 16)
        return PixelFormat565;
    return PixelFormatX8R8G8B8;
}

Dx6Device Dx6HalDevice()
{
    return DrawingDevice(IidDirect3DHalDevice, "Direct3D HAL", "Direct3D HAL", true, 2);
}

Dx6Device Dx6RgbDevice()
{
    return DrawingDevice(IidDirect3DRgbDevice, "RGB Emulation", "RGB Emulation", false, 1);
}

Dx6Catalogue LiveDx6Catalogue()
{
    Dx6Catalogue catalogue;
    const std::optional<DisplayMode> desktop = DesktopDisplayMode();
    const std::uint32_t desktopBits = desktop ? CountedBits(desktop->bitsPerPixel) : 32;
    catalogue.desktop = desktop ? Dx6Mode(static_cast<std::uint32_t>(desktop->width),
                                          static_cast<std::uint32_t>(desktop->height), Dx6FormatForBits(desktopBits))
                                : Dx6Mode(640, 480, PixelFormatX8R8G8B8);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(ClassicSizes.begin(), ClassicSizes.end());
    for (const DisplayMode& mode : ListDisplayModes()) {
        // Checked before the casts, which would turn a negative size into an enormous one.
        if (mode.width > 0 && mode.height > 0)
            sizes.emplace_back(static_cast<std::uint32_t>(mode.width), static_cast<std::uint32_t>(mode.height));
    }
    // unique drops only neighbouring duplicates, so the sort must come first. It also sets the
    // listing order, by width and then height: 640 x 400 precedes 640 x 480, and a 640 x 480
    // reported by the display merges with the classic one.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    Dx6Driver driver;
    driver.description = "Kiv software display";
    driver.name = "display";
    driver.hardwareCaps.caps = DdCaps3d | DdCapsBlt | DdCapsBltStretch;
    driver.hardwareCaps.caps2 = DdCaps2CanRenderWindowed;
    driver.emulationCaps = driver.hardwareCaps;
    for (const auto& [width, height] : sizes) {
        for (std::uint32_t bits : ModeDepths)
            driver.modes.push_back(Dx6Mode(width, height, Dx6FormatForBits(bits), 60));
    }
    driver.devices = {Dx6HalDevice(), Dx6RgbDevice()};
    catalogue.drivers.push_back(std::move(driver));
    return catalogue;
}

// Answers a copy taken under the lock, so a catalogue installed later does not disturb a caller
// still reading this one. The first live build also runs under the lock, so nothing it calls may
// come back to the seams.
Dx6Catalogue CurrentDx6Catalogue()
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    if (seams.fixture)
        return *seams.fixture;
    if (!seams.live)
        seams.live = LiveDx6Catalogue();
    return *seams.live;
}

void Dx6Seams::UseCatalogue(Dx6Catalogue catalogue)
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    seams.fixture = std::move(catalogue);
}

void Dx6Seams::UseLiveCatalogue()
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    seams.fixture.reset();
}

// Failures queue up: several may wait for the same call name, each with its own skip.
void Dx6Seams::FailCall(std::string call, HResult code, std::int32_t skip)
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    seams.failures.push_back({std::move(call), code, std::max(skip, 0)});
}

void Dx6Seams::LoseSurfaces()
{
    // Touches no surface. Raising the generation is enough, since a surface compares it with the
    // value from when it was made or last restored.
    ++Seams().lostGeneration;
}

void Dx6Seams::StillDrawing(std::int32_t count)
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    // Replaces what was left of an earlier count; it does not add to it.
    seams.stillDrawing = std::max(count, 0);
}

std::int64_t Dx6Seams::CallCount(std::string_view call)
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    const auto found = seams.counts.find(call);
    return found == seams.counts.end() ? 0 : found->second;
}

Dx6LiveCounts Dx6Seams::LiveObjects()
{
    // Each counter is loaded by itself, so the set is a consistent snapshot only while no other
    // thread makes or frees objects.
    const auto count = [](Dx6Live kind) { return live[static_cast<std::size_t>(kind)].load(); };
    Dx6LiveCounts counts;
    counts.directDraws = count(Dx6Live::DirectDraw);
    counts.direct3Ds = count(Dx6Live::Direct3D);
    counts.devices = count(Dx6Live::Device);
    counts.viewports = count(Dx6Live::Viewport);
    counts.clippers = count(Dx6Live::Clipper);
    counts.surfaces = count(Dx6Live::Surface);
    counts.textures = count(Dx6Live::Texture);
    counts.depthBuffers = count(Dx6Live::DepthBuffer);
    counts.surfaceBytes = count(Dx6Live::SurfaceBytes);
    return counts;
}

void Dx6NoteLive(Dx6Live kind, std::int64_t delta)
{
    // Relaxed order is enough for a plain tally, as no other data is published through it.
    live[static_cast<std::size_t>(kind)].fetch_add(delta, std::memory_order_relaxed);
}

void Dx6Seams::UsePresenter(Dx6PresenterFactory factory)
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    seams.presenter = std::move(factory);
}

void Dx6Seams::Reset()
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    seams.fixture.reset();
    seams.failures.clear();
    seams.counts.clear();
    seams.stillDrawing = 0;
    seams.presenter = nullptr;
    // Surfaces lost before stay lost until restored: their loss is their own state.
}

// A failing call is counted too. With skip 2, the first two calls of that name lower it to 1 and 0
// and answer DdOk; the third answers the code and removes the entry. Of several due entries the
// earliest queued goes first, and the others keep their skips unchanged during that call.
HResult Dx6EnterCall(std::string_view call)
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    const auto counted = seams.counts.find(call);
    if (counted == seams.counts.end())
        seams.counts.emplace(std::string(call), 1);
    else
        ++counted->second;
    const auto due = std::find_if(seams.failures.begin(), seams.failures.end(), [&](const SeamState::Failure& failure) {
        return failure.call == call && failure.skip == 0;
    });
    if (due != seams.failures.end()) {
        // Copied out first, because the erase invalidates the iterator.
        const HResult code = due->code;
        seams.failures.erase(due);
        return code;
    }
    // Reached only when no entry for this call has skip 0, so the decrement cannot go negative.
    for (SeamState::Failure& failure : seams.failures) {
        if (failure.call == call)
            --failure.skip;
    }
    return DdOk;
}

// Uses up one of the pending answers, so ask once per lock.
bool Dx6TakeStillDrawing()
{
    SeamState& seams = Seams();
    std::lock_guard hold(seams.lock);
    if (seams.stillDrawing == 0)
        return false;
    --seams.stillDrawing;
    return true;
}

std::uint64_t Dx6LostGeneration()
{
    return Seams().lostGeneration.load();
}

std::unique_ptr<Dx6Presenter> Dx6MakePresenter(WindowHandle window)
{
    Dx6PresenterFactory factory;
    {
        SeamState& seams = Seams();
        std::lock_guard hold(seams.lock);
        // Copied so that the factory runs after the lock is released. The mutex is not recursive,
        // and a factory that used a seam while it was held would deadlock.
        factory = seams.presenter;
    }
    return factory ? factory(window) : MakeWindowPresenter(window);
}
