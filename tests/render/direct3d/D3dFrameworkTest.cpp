// The framework objects over fixture catalogues: the code of each failing step, tear-down with a
// reference still held, and the texture table's surfaces: sizes, formats, padding and remaking.
#include "tests/render/direct3d/D3dTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Opens a D3dFramework on a 64 x 48 window over a fixture catalogue of devices and checks what it
// returns when steps are made to fail, then the surfaces its texture table builds from images.
// Dx6Seams is the shared control of the device layer: a test sets the catalogue and any failure
// there first, then calls Open. Texture tests go on to store an image with CreateTextureRecord,
// have CreateTextureSurface or GetTexture make the surface, and copy it back with ReadTexture for
// comparison.
class D3dFrameworkTest : public ::testing::Test {
protected:
    static constexpr int Width = 64;
    static constexpr int Height = 48;

    void SetUp() override
    {
        // The factory makes a new presenter at each call, so frameworks opened one after another
        // in a test do not share one.
        Dx6Seams::UsePresenter([](WindowHandle) { return std::make_unique<D3dNullPresenter>(); });
        window = MakeD3dTestWindow(Width, Height);
    }

    // A null mode is enough for a window; with the FullScreen flag it makes Initialize answer
    // ResultInvalidArg.
    HResult Open(D3dFramework& framework, std::uint32_t flags = D3dFramework::BackBuffer | D3dFramework::ZBuffer,
                 const SurfaceDesc* mode = nullptr)
    {
        return framework.Initialize(window.get(), nullptr, &IidDirect3DHalDevice, mode, flags);
    }

    // Declared before the window, and so destroyed after it: the window goes while the seam scope
    // still stands. A framework declared in a derived fixture goes before both.
    Dx6SeamScope seams;
    std::unique_ptr<SdlWindow> window;
};

TEST_F(D3dFrameworkTest, EachFailingStepHasItsCode)
{
    // skip is the number of calls of that name let through before one fails, since the same call
    // serves several steps: CreateSurface with skip 2 succeeds twice and fails the third time.
    struct Row {
        const char* call;
        std::int32_t skip;
        bool fullScreen;
        HResult code;
    };
    // The code names the step and not the call. CreateSurface gives 0x82000007, 0x8200000A or
    // 0x82000005 as its first, second or third use fails, and the third shares its code with
    // EnumZBufferFormats and AddAttachedSurface, the other depth buffer steps. The last two rows
    // need full screen to get to their calls.
    const Row rows[] = {
        {"DirectDrawCreate", 0, false, MakeResult(0x82000001u)},
        {"QueryInterface", 0, false, MakeResult(0x82000001u)},
        {"SetCooperativeLevel", 0, false, MakeResult(0x82000002u)},
        {"QueryInterface", 1, false, MakeResult(0x82000003u)},
        {"FindDevice", 0, false, MakeResult(0x82000003u)},
        {"EnumZBufferFormats", 0, false, MakeResult(0x82000005u)},
        {"CreateSurface", 0, false, MakeResult(0x82000007u)},
        {"CreateClipper", 0, false, MakeResult(0x82000008u)},
        {"SetHWnd", 0, false, MakeResult(0x82000008u)},
        {"CreateSurface", 1, false, MakeResult(0x8200000Au)},
        {"CreateSurface", 2, false, MakeResult(0x82000005u)},
        {"AddAttachedSurface", 0, false, MakeResult(0x82000005u)},
        {"CreateDevice", 0, false, MakeResult(0x82000004u)},
        {"CreateViewport", 0, false, MakeResult(0x82000006u)},
        {"SetCurrentViewport", 0, false, MakeResult(0x82000006u)},
        {"SetDisplayMode", 0, true, MakeResult(0x82000009u)},
        {"GetAttachedSurface", 0, true, MakeResult(0x8200000Au)},
    };
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue());
    const SurfaceDesc mode = Dx6Mode(320, 200, PixelFormat565);
    for (const Row& row : rows) {
        // A new framework for each row, so nothing made for the row before can hide a missing
        // object.
        D3dFramework framework;
        // The plain ResultFail is what gets replaced by the step's own code; DdErrOutOfVideoMemory
        // comes through unchanged, as the next test shows.
        Dx6Seams::FailCall(row.call, ResultFail, row.skip);
        const std::uint32_t flags =
            D3dFramework::BackBuffer | D3dFramework::ZBuffer | (row.fullScreen ? D3dFramework::FullScreen : 0u);
        EXPECT_EQ(Open(framework, flags, &mode), row.code) << row.call << " " << row.skip;
        // What was made went again.
        EXPECT_EQ(framework.Device(), nullptr) << row.call;
        EXPECT_EQ(framework.FrontSurface(), nullptr) << row.call;
        // The presenter and the catalogue are installed again after the reset, so that each row
        // starts from the same setup with no failure pending.
        Dx6Seams::Reset();
        Dx6Seams::UsePresenter([](WindowHandle) { return std::make_unique<D3dNullPresenter>(); });
        Dx6Seams::UseCatalogue(D3dFixtureCatalogue());
    }
}

TEST_F(D3dFrameworkTest, ArgumentsAndThePlatformsOwnCodes)
{
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue());
    D3dFramework framework;
    EXPECT_EQ(framework.Initialize(nullptr, nullptr, &IidDirect3DHalDevice, nullptr, D3dFramework::BackBuffer),
              ResultInvalidArg);
    EXPECT_EQ(Open(framework, D3dFramework::FullScreen), ResultInvalidArg);
    // Asked before any Open has succeeded: showing a frame without objects has a code of its own.
    EXPECT_EQ(framework.ShowFrame(), MakeResult(0x8200000Eu));
    // The same first CreateSurface gives 0x82000007 when it fails with ResultFail. Running out of
    // video memory keeps the platform's code, so a caller can tell it apart.
    Dx6Seams::FailCall("CreateSurface", DdErrOutOfVideoMemory);
    EXPECT_EQ(Open(framework), DdErrOutOfVideoMemory);
}

TEST_F(D3dFrameworkTest, APaletteDesktopCannotBeDrawnInto)
{
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue(PixelFormatPalette8));
    D3dFramework framework;
    // The desktop's format alone causes this, as no call is made to fail; the framework is left
    // without a device.
    EXPECT_EQ(Open(framework), MakeResult(0x8200000Du));
    EXPECT_EQ(framework.Device(), nullptr);
}

TEST_F(D3dFrameworkTest, TearDownReportsAReferenceStillHeld)
{
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue());
    D3dFramework framework;
    ASSERT_EQ(Open(framework), DdOk);
    IDirect3DDevice3* device = framework.Device();
    // The extra reference stands for an owner outside the framework. DestroyObjects reports it as
    // 0x8200000B but still lets go of its own pointer, so Device() is null afterwards.
    device->AddRef();
    EXPECT_EQ(framework.DestroyObjects(), MakeResult(0x8200000Bu));
    EXPECT_EQ(framework.Device(), nullptr);
    // Gives back the reference taken above. After that the same framework can be opened again, and
    // its next tear-down is clean.
    device->Release();

    ASSERT_EQ(Open(framework), DdOk);
    EXPECT_EQ(framework.DestroyObjects(), DdOk);
}

// An image whose every pixel is (2x, 4y, 7), with alpha when it has 32 bits; 24 bits by default.
Image Gradient(int width, int height, int bits = 24, std::uint8_t alpha = 255)
{
    Image image(width, height, bits);
    // Bytes per pixel, 3 or 4. The loop writes at least three bytes, so bits must be 24 or 32; a
    // 16-bit image is made by converting a 32-bit one.
    const int step = bits / 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Row(y) + x * step;
            // The casts wrap at 256, so the values are unique only up to x = 127 and y = 63. The
            // largest image here, 100 x 60, ends at 198 and 236.
            p[0] = static_cast<std::uint8_t>(x * 2);
            p[1] = static_cast<std::uint8_t>(y * 4);
            p[2] = 7;
            if (bits == 32) {
                p[3] = alpha;
            }
        }
    }
    return image;
}

// A copy of a surface with the rows packed together: pixel (x, y) is at y * width + x, whatever
// the surface's pitch was.
struct TextureSurface {
    PixelFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> pixels;
};

// Locks the whole surface and copies it as 16-bit words, so it suits 16-bit formats only. Without
// a surface, or when the lock fails, the result has zero sizes and no pixels.
TextureSurface ReadTexture(const D3dTexture& record)
{
    TextureSurface out;
    SurfaceDesc desc;
    if (!record.surface || Failed(record.surface->Lock(nullptr, &desc, DdLockWait, nullptr))) {
        return out;
    }
    out.format = desc.pixelFormat;
    out.width = desc.width;
    out.height = desc.height;
    for (std::uint32_t y = 0; y < desc.height; ++y) {
        // The pitch counts bytes and can be larger than width * 2, so the row's address is worked
        // out in bytes before the cast to 16-bit words.
        const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(desc.surface) +
                                                                 static_cast<std::ptrdiff_t>(desc.pitch) * y);
        out.pixels.insert(out.pixels.end(), row, row + desc.width);
    }
    // The locked pointer may be used only up to here, which is why the pixels are copied and not
    // referred to.
    record.surface->Unlock(nullptr);
    return out;
}

class D3dTextureTableTest : public D3dFrameworkTest {
protected:
    void OpenWith(Dx6Device device)
    {
        // The device given is the only one in the catalogue, so its caps and format list decide
        // what the table does.
        Dx6Seams::UseCatalogue(D3dFixtureCatalogue(PixelFormatX8R8G8B8, {std::move(device)}));
        ASSERT_EQ(Open(framework), DdOk);
    }

    D3dTextureTable& Table() { return framework.Textures(); }

    D3dFramework framework;
};

TEST_F(D3dTextureTableTest, SidesGrowToPowersOfTwoAndSquaresWithZeroPadding)
{
    Dx6Device hal = Dx6HalDevice();
    hal.hardware.triCaps.textureCaps |= D3dPTextureCapsPow2 | D3dPTextureCapsSquareOnly;
    OpenWith(hal);
    // 100 x 60 grows to 128 x 64 for powers of two, then to 128 x 128 because the device takes
    // only squares.
    const std::int32_t handle = Table().CreateTextureRecord(Gradient(100, 60), 0);
    ASSERT_EQ(Table().CreateTextureSurface(handle, framework.Device()), DdOk);
    const TextureSurface surface = ReadTexture(*Table().Find(handle));
    EXPECT_EQ(surface.width, 128u);
    EXPECT_EQ(surface.height, 128u);
    EXPECT_EQ(surface.format, PixelFormat565);
    // (99, 59) as 5-6-5, then zeros to the right and below.
    const std::uint16_t last = static_cast<std::uint16_t>((198 >> 3) << 11 | (236 >> 2) << 5 | 7 >> 3);
    // The last image pixel: 198 >> 3 = 24, 236 >> 2 = 59 and 7 >> 3 = 0 make 0xC760. The index
    // steps by the surface's 128 columns, not the image's 100.
    EXPECT_EQ(surface.pixels[59 * 128 + 99], last);
    EXPECT_EQ(surface.pixels[59 * 128 + 100], 0);
    EXPECT_EQ(surface.pixels[59 * 128 + 127], 0);
    EXPECT_EQ(surface.pixels[60 * 128], 0);
    EXPECT_EQ(surface.pixels[127 * 128 + 127], 0);
}

TEST_F(D3dTextureTableTest, AlphaPicksAFormatAndAOneBitAlphaGivesWayToALaterOne)
{
    struct Row {
        // The formats stand in the order the device offers them, and that order matters. An image
        // with alpha holds on to 1-5-5-5 only until a format with more alpha turns up, while
        // 4-4-4-4 ends the search at once.
        const char* name;
        std::vector<PixelFormat> formats;
        int bits;
        PixelFormat chosen;
    };
    const Row rows[] = {
        {"opaque takes the first without alpha",
         {PixelFormat1555, PixelFormat565, PixelFormat4444},
         24,
         PixelFormat565},
        {"one-bit alpha first, then four bits", {PixelFormat1555, PixelFormat4444}, 32, PixelFormat4444},
        {"four bits first stops the search", {PixelFormat4444, PixelFormat1555}, 32, PixelFormat4444},
        {"only one-bit alpha", {PixelFormat565, PixelFormat1555}, 32, PixelFormat1555},
        {"a 16-bit image has no alpha", {PixelFormat1555, PixelFormat4444, PixelFormat565}, 16, PixelFormat565},
    };
    for (const Row& row : rows) {
        Dx6Device hal = Dx6HalDevice();
        hal.textureFormats = row.formats;
        D3dFramework local;
        Dx6Seams::UseCatalogue(D3dFixtureCatalogue(PixelFormatX8R8G8B8, {hal}));
        ASSERT_EQ(local.Initialize(window.get(), nullptr, &IidDirect3DHalDevice, nullptr,
                                   D3dFramework::BackBuffer | D3dFramework::ZBuffer),
                  DdOk);
        // Gradient cannot write 16-bit pixels, so that row starts from 32 bits and is converted.
        // Its alpha of 128 does not count: the 16-bit image is still treated as opaque.
        const Image image = Gradient(4, 4, row.bits == 16 ? 32 : row.bits, 128);
        // The converted image is a temporary, gone when this statement ends. The surface made next
        // has to come from what the record keeps.
        const std::int32_t handle =
            local.Textures().CreateTextureRecord(row.bits == 16 ? *image.ConvertTo1555() : image, 0);
        ASSERT_EQ(local.Textures().CreateTextureSurface(handle, local.Device()), DdOk) << row.name;
        EXPECT_EQ(ReadTexture(*local.Textures().Find(handle)).format, row.chosen) << row.name;
    }
}

TEST_F(D3dTextureTableTest, SixteenBitImagesAreConvertedUnlessTheSurfaceIsOneFiveFiveFive)
{
    OpenWith(Dx6HalDevice());
    // Our 16-bit images are 1-5-5-5: full red is 0x7C00.
    Image red(2, 1, 16);
    // Two pixels of 0x7C00, low byte first.
    red.Data()[0] = 0x00;
    red.Data()[1] = 0x7C;
    red.Data()[2] = 0x00;
    red.Data()[3] = 0x7C;
    const std::int32_t handle = Table().CreateTextureRecord(red, 0);
    ASSERT_EQ(Table().CreateTextureSurface(handle, framework.Device()), DdOk);
    const TextureSurface surface = ReadTexture(*Table().Find(handle));
    ASSERT_EQ(surface.format, PixelFormat565);
    // Red 31 moves from bits 10-14 to bits 11-15. Copied unconverted, 0x7C00 would read in 5-6-5
    // as red 15 and green 32.
    EXPECT_EQ(surface.pixels[0], 0xF800);
}

TEST_F(D3dTextureTableTest, CodesForWhatCannotBeMade)
{
    Dx6Device hal = Dx6HalDevice();
    // The only format has alpha, so an opaque image finds none that fits.
    hal.textureFormats = {PixelFormat4444};
    OpenWith(hal);
    // No record has been made yet, so 42 is an unknown handle: the surface call gives an error
    // code, GetTexture just null.
    EXPECT_EQ(Table().CreateTextureSurface(42, framework.Device()), MakeResult(0x887600FFu));
    EXPECT_EQ(Table().GetTexture(42, framework.Device()), nullptr);
    const std::int32_t opaque = Table().CreateTextureRecord(Gradient(4, 4), 0);
    EXPECT_EQ(Table().CreateTextureSurface(opaque, nullptr), ResultInvalidArg);
    // No format without alpha: the texture stays without a surface, and binding it binds none.
    Image rgb(4, 4, 24);
    const std::int32_t handle = Table().CreateTextureRecord(rgb, 0);
    EXPECT_EQ(Table().CreateTextureSurface(handle, framework.Device()), ResultFail);
    EXPECT_EQ(Table().GetTexture(handle, framework.Device()), nullptr);
    // The record outlives the failure: Find still answers, only its surface is empty.
    EXPECT_FALSE(Table().Find(handle)->surface);
}

TEST_F(D3dTextureTableTest, ALayoutThatCannotBeWrittenFailsWithoutThrowing)
{
    // Blue in the top bits: no conversion writes it.
    Dx6Device hal = Dx6HalDevice();
    // The masks run red, green, blue, the mirror of 5-6-5. The caller sees the same ResultFail and
    // null texture as when no format fits.
    hal.textureFormats = {PixelFormat{DdpfRgb, 0, 16, 0x001F, 0x07E0, 0xF800, 0}};
    OpenWith(hal);
    const std::int32_t handle = Table().CreateTextureRecord(Gradient(4, 4), 0);
    EXPECT_EQ(Table().CreateTextureSurface(handle, framework.Device()), ResultFail);
    EXPECT_EQ(Table().GetTexture(handle, framework.Device()), nullptr);
}

TEST_F(D3dTextureTableTest, GammaIsTakenOnlyInsideItsBounds)
{
    OpenWith(Dx6HalDevice());
    // A value out of bounds is ignored, not clamped: 4.5 leaves the gamma at 1, though 4.0 itself
    // is accepted below.
    for (float rejected : {0.0f, -1.0f, 4.5f}) {
        Table().SetGamma(rejected);
        EXPECT_EQ(Table().Gamma(), 1.0f) << rejected;
    }
    Table().SetGamma(4.0f);
    EXPECT_EQ(Table().Gamma(), 4.0f);
    Table().SetGamma(2.0f);
    const std::int32_t handle = Table().CreateTextureRecord(Gradient(4, 4), 0);
    ASSERT_EQ(Table().CreateTextureSurface(handle, framework.Device()), DdOk);
    // Gamma above 1 brightens: green 4 of pixel (0, 1) comes out higher than without it.
    const TextureSurface surface = ReadTexture(*Table().Find(handle));
    // Pixel 4 is (0, 1) on a surface 4 wide. Unchanged, green 4 is 1 in six bits; at gamma 2 it is
    // about 32 of 255, which is 7 or 8.
    EXPECT_GT((surface.pixels[4] >> 5) & 0x3F, 4 >> 2);
}

TEST_F(D3dTextureTableTest, SurfacesAreMadeAgainAfterTheObjectsAreRebuilt)
{
    OpenWith(Dx6HalDevice());
    const std::int32_t handle = Table().CreateTextureRecord(Gradient(8, 8), 0);
    // GetTexture makes the surface on demand, with no CreateTextureSurface call before it.
    ASSERT_NE(Table().GetTexture(handle, framework.Device()), nullptr);
    const TextureSurface before = ReadTexture(*Table().Find(handle));

    // Only the surfaces go; the records and their images stay under the same handles. That lets
    // the surfaces be made again on the device of the second Open.
    Table().ReleaseAllTextureSurfaces();
    EXPECT_FALSE(Table().Find(handle)->surface);
    ASSERT_EQ(framework.DestroyObjects(), DdOk);
    ASSERT_EQ(Open(framework), DdOk);
    ASSERT_NE(Table().GetTexture(handle, framework.Device()), nullptr);
    EXPECT_EQ(ReadTexture(*Table().Find(handle)).pixels, before.pixels);

    // A new framework starts with an empty table.
    D3dFramework fresh;
    EXPECT_EQ(fresh.Textures().Find(handle), nullptr);
}

TEST_F(D3dTextureTableTest, AStillDrawingSurfaceIsAskedAgain)
{
    OpenWith(Dx6HalDevice());
    const std::int32_t handle = Table().CreateTextureRecord(Gradient(4, 4), 0);
    Dx6Seams::StillDrawing(3);
    EXPECT_EQ(Table().CreateTextureSurface(handle, framework.Device()), DdOk);
    // Three locks answer that the surface is still drawing and the fourth succeeds. ReadTexture
    // would add a lock of its own, so the count is taken without it.
    EXPECT_EQ(Dx6Seams::CallCount("Lock"), 4);
}

} // namespace
