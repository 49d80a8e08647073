// Device enumeration and selection over fixture catalogues of the device layer: which device and
// mode each set of flags picks, and the codes when none fits.
#include "tests/render/direct3d/D3dTestSupport.h"

#include "render/direct3d/D3dCatalogue.h"

#include "platform/dx6/Dx6Catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr Guid SecondaryGuid{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// Differs from the RGB device only in guid and name, so nothing in its capabilities can tell the
// two apart.
Dx6Device Reference()
{
    Dx6Device device = Dx6RgbDevice();
    device.guid = IidDirect3DRefDevice;
    device.name = "Reference Rasterizer";
    return device;
}

// Also an RGB device under another guid and name. Its capabilities would let it be used, so its
// absence from the list has to come from its identity.
Dx6Device Null()
{
    Dx6Device device = Dx6RgbDevice();
    device.guid = IidDirect3DNullDevice;
    device.name = "Null device";
    return device;
}

// Sets no guid, which is how the primary display is told from other adapters. The windowed
// capability is needed for the rows that expect a device to draw into a window.
Dx6Driver Primary(std::vector<Dx6Device> devices)
{
    Dx6Driver driver;
    driver.description = "Primary Display Driver";
    driver.name = "display";
    driver.hardwareCaps.caps2 = DdCaps2CanRenderWindowed;
    // The modes are chosen for the fallbacks. The 8-bit one is dropped, which makes 640 x 480 x 16
    // the first kept mode. The only 32-bit mode is 1024 x 768, so a wanted 1280 x 1024 x 32 finds
    // no 640 x 480 at its depth and ends at 640 x 480 x 16.
    driver.modes = {Dx6Mode(320, 200, Dx6FormatForBits(8)), Dx6Mode(640, 480, Dx6FormatForBits(16)),
                    Dx6Mode(800, 600, Dx6FormatForBits(16)), Dx6Mode(1024, 768, Dx6FormatForBits(32))};
    driver.devices = std::move(devices);
    return driver;
}

// Starts from the primary's modes and capabilities, so what the tests see differ comes from the
// guid and the enumeration flag. It offers a software device as well, to show that the catalogue
// leaves it out.
Dx6Driver Secondary()
{
    Dx6Driver driver = Primary({Dx6HalDevice(), Dx6RgbDevice()});
    driver.guid = SecondaryGuid;
    driver.description = "Second Adapter";
    driver.enumerateFlag = DdenumAttachedSecondaryDevices;
    return driver;
}

// The desktop depth decides whether a window is possible: with the same hardware device and no
// flags, 16 bits gives a windowed selection and 8 bits a full-screen one.
Dx6Catalogue Fixture(std::vector<Dx6Driver> drivers, std::uint32_t desktopBits = 16)
{
    Dx6Catalogue catalogue;
    catalogue.desktop = Dx6Mode(1024, 768, Dx6FormatForBits(desktopBits));
    catalogue.drivers = std::move(drivers);
    return catalogue;
}

// One selection and its outcome. The catalogue is a function, so it is built when the test runs
// and not while the static table is being set up. Rows with a code other than 0 leave the names
// null, because the test stops before reading them.
struct SelectRow {
    const char* name;
    std::function<Dx6Catalogue()> catalogue;
    D3dWantedMode wanted;
    std::uint32_t flags;
    std::int32_t code;
    // On success: the driver's description, the device's name, its current mode and windowed flag.
    const char* driver;
    const char* device;
    const char* mode;
    bool windowed;
};

// Each row gets a new catalogue, so their order does not matter. Wanted modes are width, height
// and bits.
const SelectRow SelectRows[] = {
    {"hardware in a window first",
     [] {
         // The software device comes first in the list, so choosing the hardware one shows a
         // preference and not just the list order.
         return Fixture({Primary({Dx6RgbDevice(), Dx6HalDevice()})});
     },
     {640, 480, 16},
     0,
     0,
     "Primary Display Driver",
     "Direct3D HAL",
     "640 x 480 x 16",
     true},
    {"no hardware takes the software device",
     [] {
         // The hardware device comes first and would win without the flag. The wanted 800 x 600 x
         // 16 exists, so no fallback takes part.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})});
     },
     {800, 600, 16},
     D3dSelect::NoHardware,
     0,
     "Primary Display Driver",
     "RGB Emulation",
     "800 x 600 x 16",
     true},
    {"full screen skips the windowed passes",
     [] {
         // These devices can draw into a window on this desktop, so only the flag AnyWindow
         // accounts for the full-screen result.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})});
     },
     {640, 480, 16},
     D3dSelect::AnyWindow,
     0,
     "Primary Display Driver",
     "Direct3D HAL",
     "640 x 480 x 16",
     false},
    {"a desktop depth no mode has leaves only full-screen passes",
     [] { return Fixture({Primary({Dx6HalDevice()})}, 8); },
     {640, 480, 16},
     0,
     0,
     "Primary Display Driver",
     "Direct3D HAL",
     "640 x 480 x 16",
     false},
    {"a wanted mode that is missing falls back to 640 x 480 at its depth",
     [] { return Fixture({Primary({Dx6HalDevice()})}); },
     {1280, 1024, 16},
     0,
     0,
     "Primary Display Driver",
     "Direct3D HAL",
     "640 x 480 x 16",
     true},
    {"without 640 x 480 at the wanted depth the first kept mode is the default",
     [] { return Fixture({Primary({Dx6HalDevice()})}); },
     {1280, 1024, 32},
     0,
     0,
     "Primary Display Driver",
     "Direct3D HAL",
     "640 x 480 x 16",
     true},
    {"the wanted 32-bit mode",
     [] { return Fixture({Primary({Dx6HalDevice()})}); },
     {1024, 768, 32},
     0,
     0,
     "Primary Display Driver",
     "Direct3D HAL",
     "1024 x 768 x 32",
     true},
    {"the RGB device by kind",
     [] {
         // Asking for a kind overrides the usual preference for hardware, even with the hardware
         // device listed first.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})});
     },
     {640, 480, 16},
     D3dSelect::RgbDevice,
     0,
     "Primary Display Driver",
     "RGB Emulation",
     "640 x 480 x 16",
     true},
    {"the reference device by kind",
     [] {
         // The reference device is only an RGB device with another guid and name, yet it must be
         // found as its own kind.
         return Fixture({Primary({Dx6HalDevice(), Reference()})});
     },
     {640, 480, 16},
     D3dSelect::ReferenceDevice,
     0,
     "Primary Display Driver",
     "Reference Rasterizer",
     "640 x 480 x 16",
     true},
    {"no reference device",
     [] {
         // A kind that is not listed is an error; the selection does not fall back to the hardware
         // or software device.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})});
     },
     {640, 480, 16},
     D3dSelect::ReferenceDevice,
     D3dCatalogueCode::NoDeviceOfKind,
     nullptr,
     nullptr,
     nullptr,
     false},
    {"a device of a secondary adapter",
     [] {
         // Both adapters have a device with this name, so the driver's description is what proves
         // that the second one was chosen.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()}), Secondary()});
     },
     {640, 480, 16},
     D3dSelect::OtherDriver | D3dSelect::AnyWindow,
     0,
     "Second Adapter",
     "Direct3D HAL",
     "640 x 480 x 16",
     false},
    {"no secondary adapter",
     [] {
         // The same flags as in the row above, but with the primary display alone: its own devices
         // must not stand in for another adapter's.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})});
     },
     {640, 480, 16},
     D3dSelect::OtherDriver | D3dSelect::AnyWindow,
     D3dCatalogueCode::NoDeviceOfKind,
     nullptr,
     nullptr,
     nullptr,
     false},
    {"neither hardware nor software",
     [] {
         // Devices are listed but the two flags rule out both. This row and the next two use the
         // same flags and differ only in the devices, which decide between three codes.
         return Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})});
     },
     {640, 480, 16},
     D3dSelect::NoHardware | D3dSelect::NoSoftware,
     D3dCatalogueCode::NoneMeetsFlags,
     nullptr,
     nullptr,
     nullptr,
     false},
    {"neither, with the reference device listed",
     [] {
         // The reference device is not chosen here, but its presence changes the code from
         // NoneMeetsFlags to NoneButReference.
         return Fixture({Primary({Dx6HalDevice(), Reference()})});
     },
     {640, 480, 16},
     D3dSelect::NoHardware | D3dSelect::NoSoftware,
     D3dCatalogueCode::NoneButReference,
     nullptr,
     nullptr,
     nullptr,
     false},
    {"no device at all",
     [] { return Fixture({Primary({})}); },
     {640, 480, 16},
     D3dSelect::NoHardware | D3dSelect::NoSoftware,
     D3dCatalogueCode::NoDevice,
     nullptr,
     nullptr,
     nullptr,
     false},
    {"only the null device",
     [] { return Fixture({Primary({Null()})}); },
     {640, 480, 16},
     0,
     D3dCatalogueCode::NoDevice,
     nullptr,
     nullptr,
     nullptr,
     false},
};

// Googletest makes a new fixture for each row, so seams is built before the body installs its
// catalogue and destroyed after the body's own D3dCatalogue is gone.
class D3dCatalogueSelectTest : public ::testing::TestWithParam<SelectRow> {
protected:
    Dx6SeamScope seams;
};

TEST_P(D3dCatalogueSelectTest, FlagsPickDeviceAndMode)
{
    const SelectRow& row = GetParam();
    // The fixture has to be in place before Enumerate, which reads the drivers from it.
    Dx6Seams::UseCatalogue(row.catalogue());
    D3dCatalogue catalogue;
    catalogue.SetWantedMode(row.wanted);
    catalogue.Enumerate();
    EXPECT_EQ(catalogue.SelectDevice(row.flags), row.code);
    // A failed selection has no driver, device or mode to compare, and the row's names are null.
    if (row.code != 0) {
        return;
    }
    const D3dSelection selected = catalogue.GetSelected();
    ASSERT_EQ(selected.code, 0);
    // Fatal checks, because the lines below go through these pointers.
    ASSERT_TRUE(selected.driver && selected.device);
    EXPECT_EQ(selected.driver->description, row.driver);
    EXPECT_EQ(selected.device->name, row.device);
    ASSERT_NE(selected.device->CurrentMode(), nullptr);
    EXPECT_EQ(selected.device->CurrentMode()->name, row.mode);
    EXPECT_EQ(selected.device->windowed, row.windowed);
}

// Googletest accepts only letters, digits and underscores in these names and wants them unique, so
// the row's sentence goes through RowName first.
INSTANTIATE_TEST_SUITE_P(Rows, D3dCatalogueSelectTest, ::testing::ValuesIn(SelectRows),
                         [](const ::testing::TestParamInfo<SelectRow>& info) { return RowName(info.param.name); });

class D3dCatalogueTest : public ::testing::Test {
protected:
    Dx6SeamScope seams;
};

TEST_F(D3dCatalogueTest, ListsWhatCanBeUsedAndNothingElse)
{
    Dx6Driver unopenable = Secondary();
    // A guid of its own keeps this adapter from passing for a duplicate of Secondary; only its
    // failure to open can explain why two drivers are listed, not three.
    unopenable.guid = Guid{0x99, 0, 0, {}};
    unopenable.opens = false;
    Dx6Seams::UseCatalogue(Fixture({Primary({Null(), Dx6HalDevice(), Dx6RgbDevice()}), Secondary(), unopenable}));
    D3dCatalogue catalogue;
    ASSERT_EQ(catalogue.Enumerate(), 0);

    const auto& drivers = catalogue.Drivers();
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_FALSE(drivers[0]->guid.has_value());
    std::vector<std::string> primaryDevices;
    for (const auto& device : drivers[0]->devices) {
        primaryDevices.push_back(device->name);
        // 8-bit modes are never kept; the others by the device's render depths.
        for (const D3dModeInfo& mode : device->modes) {
            EXPECT_NE(mode.Bits(), 8) << mode.name;
        }
    }
    // The null device was first in the fixture and is gone; the other two keep their order.
    EXPECT_EQ(primaryDevices, (std::vector<std::string>{"Direct3D HAL", "RGB Emulation"}));
    // The secondary adapter's software device is not listed.
    ASSERT_TRUE(drivers[1]->guid.has_value());
    ASSERT_EQ(drivers[1]->devices.size(), 1u);
    EXPECT_TRUE(drivers[1]->devices[0]->hardware);
    // The primary display's own devices draw into windows; the secondary's do not.
    EXPECT_TRUE(drivers[0]->devices[0]->windowed);
    EXPECT_FALSE(drivers[1]->devices[0]->windowed);
}

// Names of 60 and 50 characters both come out as their first 39, so the limit is the same for
// drivers and devices.
TEST_F(D3dCatalogueTest, LongNamesAreCut)
{
    Dx6Driver driver = Primary({Dx6HalDevice()});
    driver.description = std::string(60, 'd');
    driver.devices[0].name = std::string(50, 'n');
    Dx6Seams::UseCatalogue(Fixture({driver}));
    D3dCatalogue catalogue;
    ASSERT_EQ(catalogue.Enumerate(), 0);
    EXPECT_EQ(catalogue.Drivers()[0]->description, std::string(39, 'd'));
    EXPECT_EQ(catalogue.Drivers()[0]->devices[0]->name, std::string(39, 'n'));
}

TEST_F(D3dCatalogueTest, WithoutTheLayerNothingIsListed)
{
    Dx6Catalogue absent = Fixture({Primary({Dx6HalDevice()})});
    // The drivers stay in the fixture, so the failure comes from this flag alone. Enumerate
    // reports the absent layer, while GetSelected afterwards only reports that there is no device.
    absent.loaded = false;
    Dx6Seams::UseCatalogue(absent);
    D3dCatalogue catalogue;
    EXPECT_EQ(catalogue.Enumerate(), D3dCatalogueCode::NoDirectDraw);
    EXPECT_EQ(catalogue.GetSelected().code, D3dCatalogueCode::NoDevice);
}

TEST_F(D3dCatalogueTest, ThePlainEnumerationListsThePrimaryDisplayWithoutAMonitor)
{
    Dx6Catalogue plain = Fixture({Primary({Dx6HalDevice()})});
    plain.hasEnumerateEx = false;
    // DirectDraw's plain enumeration callback passes no monitor handle. The fixture has one that
    // is not zero, so the 0 expected below shows that it was not picked up.
    plain.drivers[0].monitor = 7;
    Dx6Seams::UseCatalogue(plain);
    D3dCatalogue catalogue;
    ASSERT_EQ(catalogue.Enumerate(), 0);
    ASSERT_EQ(catalogue.Drivers().size(), 1u);
    EXPECT_EQ(catalogue.Drivers()[0]->monitor, 0);
}

TEST_F(D3dCatalogueTest, EnumeratingAgainOrFreeingLeavesNoSelectionBehind)
{
    Dx6Seams::UseCatalogue(Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})}));
    D3dCatalogue catalogue;
    ASSERT_EQ(catalogue.Enumerate(), 0);
    // The second run has to replace the first list; appending to it would give two drivers. A
    // selection is also in place without any call to SelectDevice.
    ASSERT_EQ(catalogue.Enumerate(), 0);
    EXPECT_EQ(catalogue.Drivers().size(), 1u);
    EXPECT_EQ(catalogue.GetSelected().code, 0);

    catalogue.Free();
    EXPECT_TRUE(catalogue.Drivers().empty());
    EXPECT_EQ(catalogue.GetSelected().code, D3dCatalogueCode::NoDevice);
    // Free destroys the list, so a device pointer kept from before would dangle; the selection has
    // to be null.
    EXPECT_EQ(catalogue.GetSelected().device, nullptr);
}

TEST_F(D3dCatalogueTest, AFilterRejectsDevices)
{
    Dx6Seams::UseCatalogue(Fixture({Primary({Dx6HalDevice(), Dx6RgbDevice()})}));
    D3dCatalogue catalogue;
    // The filter returns true for a device to keep. With the hardware device rejected, the default
    // selection moves to the RGB device.
    ASSERT_EQ(catalogue.Enumerate([](const Guid& guid, const D3dDeviceDesc&) { return guid == IidDirect3DRgbDevice; }),
              0);
    ASSERT_EQ(catalogue.Drivers()[0]->devices.size(), 1u);
    EXPECT_EQ(catalogue.GetSelected().device->name, "RGB Emulation");
}

} // namespace
