// The demo's hall from its camera at 640 x 480, as the game starts it, drawn in this process by
// the OpenGL and the Direct3D renderer: their pictures agree within 12 per channel on 97 % of
// the pixels (the Direct3D one has 16-bit textures and no lights). And the hall under an overlay,
// frame after frame shown in the window, keeps the device layer's objects steady.
#include "tests/render/direct3d/D3dTestSupport.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/TempDir.h"

#include "platform/WindowFramebuffer.h"
#include "render/KivCamera.h"
#include "render/TextureManager.h"
#include "tools/DemoRooms.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

namespace {

constexpr int ViewWidth = 640;
constexpr int ViewHeight = 480;

class D3dDemoViewTest : public D3dRendererFixture {
protected:
    // The demo's textures under tga/ in the working directory, where the texture loader looks.
    void SetUp() override
    {
        D3dRendererFixture::SetUp();
        WriteDemoData(data_.Path().string());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(data_.Path());
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous_);
        D3dRendererFixture::TearDown();
    }

    // The demo's hall uploaded to renderer and lit; null when the demo has none.
    std::unique_ptr<RoomTemplate> LoadHall(Renderer& renderer)
    {
        std::unique_ptr<RoomTemplate> hall;
        for (DemoRoom& demo : BuildDemoRooms()) {
            if (demo.fileName == "Hall.kiv") {
                hall = std::move(demo.room);
            }
        }
        if (hall) {
            hall->UploadResources(renderer);
            RunEvents();
            hall->Light(renderer, nullptr);
        }
        return hall;
    }

    // The hall's first frame through renderer, which the caller made on a window of the view's size.
    std::unique_ptr<Image> HallFrame(Renderer& renderer)
    {
        app.renderer = &renderer;
        TextureManager textures(renderer);
        app.textures = &textures;
        std::unique_ptr<RoomTemplate> hall = LoadHall(renderer);
        EXPECT_NE(hall, nullptr);
        if (!hall) {
            return nullptr;
        }
        renderer.BeginFrame();
        renderer.Clear(true, true);
        hall->camera->Apply(renderer);
        renderer.SetFocal(View::DefaultFocal);
        renderer.SetNearFar(View::DefaultNear, View::DefaultFar);
        renderer.BindTexture(0);
        hall->DrawAt(renderer, Matrix34(), nullptr);
        std::unique_ptr<Image> frame = renderer.ReadPixels(0, 0, 0, 0);
        hall->ReleaseResources(renderer);
        RunEvents();
        app.textures = nullptr;
        app.renderer = nullptr;
        return frame;
    }

    void RunEvents()
    {
        while (auto event = app.realTime.PopDue(app.systemTime + 1)) {
            event->Execute();
        }
    }

    TempDir data_;
    std::filesystem::path previous_;
};

TEST_F(D3dDemoViewTest, TheHallLooksTheSameThroughBothRenderers)
{
    app.prefs.graphics.bpp24 = true;
    std::unique_ptr<SdlWindow> glWindow = MakeTestWindow(app.prefs.graphics, ViewWidth, ViewHeight);
    std::unique_ptr<Image> glFrame;
    {
        GlRenderer gl(*glWindow, app);
        gl.Resize(ViewWidth, ViewHeight);
        glFrame = HallFrame(gl);
    }
    window = MakeD3dTestWindow(ViewWidth, ViewHeight);
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue(PixelFormatX8R8G8B8));
    std::unique_ptr<Image> d3dFrame;
    {
        D3dRenderer d3d(*window, app, &app.prefs);
        d3d.Resize(ViewWidth, ViewHeight);
        d3dFrame = HallFrame(d3d);
    }
    ASSERT_NE(glFrame, nullptr);
    ASSERT_NE(d3dFrame, nullptr);
    ASSERT_EQ(d3dFrame->Width(), ViewWidth);
    ASSERT_EQ(d3dFrame->Height(), ViewHeight);
    int within = 0;
    int lit = 0;
    for (int y = 0; y < ViewHeight; ++y) {
        for (int x = 0; x < ViewWidth; ++x) {
            const std::uint8_t* p = glFrame->Row(y) + x * 4;
            const std::uint8_t* q = d3dFrame->Row(y) + x * 4;
            bool close = true;
            for (int c = 0; c < 3; ++c) {
                close = close && std::abs(p[c] - q[c]) <= 12;
            }
            within += close ? 1 : 0;
            lit += p[0] + p[1] + p[2] > 30 ? 1 : 0;
        }
    }
    const double pixels = ViewWidth * ViewHeight;
    // The hall fills the picture.
    EXPECT_GT(lit / pixels, 0.9);
    EXPECT_GE(within / pixels, 0.97);
}

TEST_F(D3dDemoViewTest, FramesShownOneAfterAnotherKeepTheDeviceLayersObjectsSteady)
{
    // Frames of the hall with a HUD's kinds of drawing over it (a panel, lines, an image, text
    // bitmaps, now and then a screenshot), each shown in the window through the live presenter.
    constexpr int Side = 4;
    constexpr int Frames = 200;
    const Dx6LiveCounts before = Dx6Seams::LiveObjects();
    Dx6Seams::UsePresenter(nullptr);
    Dx6Seams::UseCatalogue(D3dFixtureCatalogue(PixelFormatX8R8G8B8));
    window = MakeD3dTestWindow(320, 240);
    std::vector<Dx6LiveCounts> seen;
    {
        D3dRenderer d3d(*window, app, &app.prefs);
        d3d.Resize(320, 240);
        app.renderer = &d3d;
        TextureManager textures(d3d);
        app.textures = &textures;
        const std::unique_ptr<RoomTemplate> hall = LoadHall(d3d);
        ASSERT_NE(hall, nullptr);
        Image picture(Side, Side, 32);
        const std::int32_t image = d3d.CreateTexture(picture, false);
        const std::vector<std::uint8_t> glyph(4 * 8, 0xAA);
        const std::vector<Vertex2> panel = {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.4f, 0.2f}, {0.1f, 0.2f}};
        const std::vector<Vertex2> corners = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int frame = 0; frame < Frames; ++frame) {
            d3d.BeginFrame();
            d3d.Clear(true, true);
            hall->camera->Apply(d3d);
            d3d.SetFocal(View::DefaultFocal);
            d3d.SetNearFar(View::DefaultNear, View::DefaultFar);
            d3d.BindTexture(0);
            hall->DrawAt(d3d, Matrix34(), nullptr);
            d3d.Begin2D();
            d3d.BindTexture(0);
            d3d.Draw2DPolygon(panel, Color4(0.2f, 0.3f, 0.4f, 0.5f), Vertex2(0, 0));
            d3d.Draw2DLines(corners, Color4(1, 1, 1, 1), Vertex2(0, 0));
            d3d.BindTexture(image);
            d3d.Draw2DTexturedPolygon(panel, corners, Color4(1, 1, 1, 1), Vertex2(0.5f, 0.5f));
            d3d.BindTexture(0);
            d3d.DrawBitmap(10.0f + static_cast<float>(frame % 7), 20.0f, 32, 8, Color4(1, 1, 0, 1), glyph);
            if (frame % 50 == 0) {
                EXPECT_NE(d3d.ReadPixels(0, 0, 0, 0), nullptr);
            }
            d3d.Present();
            if (frame == 0 || frame == Frames - 1) {
                seen.push_back(Dx6Seams::LiveObjects());
            }
        }
        d3d.DeleteTexture(image);
        hall->ReleaseResources(d3d);
        RunEvents();
        app.textures = nullptr;
        app.renderer = nullptr;
        // The window shows the last frame: the hall, not a black window.
        WindowFramebuffer probe(*window, false);
        WindowPixels shown;
        ASSERT_TRUE(probe.Begin(shown));
        int lit = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                lit += (shown.bits[static_cast<std::ptrdiff_t>(y) * shown.pitch + x] & 0xFFFFFF) != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, shown.width * shown.height * 9 / 10);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0].textures, before.textures);
    EXPECT_EQ(seen[1], seen[0]) << "surfaces " << seen[0].surfaces << " -> " << seen[1].surfaces << ", textures "
                                << seen[0].textures << " -> " << seen[1].textures << ", bytes " << seen[0].surfaceBytes
                                << " -> " << seen[1].surfaceBytes;
    EXPECT_EQ(Dx6Seams::LiveObjects(), before) << "the renderer gone, the layer holds what it held before";
}

} // namespace
