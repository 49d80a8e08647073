// The demo's hall from its camera at 640 x 480, as the game starts it, drawn in this process by
// the OpenGL and the Direct3D renderer: their pictures agree within 12 per channel on 97 % of
// the pixels (the Direct3D one has 16-bit textures and no lights).
#include "tests/render/direct3d/D3dTestSupport.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/TempDir.h"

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

    // The hall's first frame through renderer, which the caller made on a window of the view's size.
    std::unique_ptr<Image> HallFrame(Renderer& renderer)
    {
        app.renderer = &renderer;
        TextureManager textures(renderer);
        app.textures = &textures;
        std::unique_ptr<RoomTemplate> hall;
        for (DemoRoom& demo : BuildDemoRooms()) {
            if (demo.fileName == "Hall.kiv") {
                hall = std::move(demo.room);
            }
        }
        EXPECT_NE(hall, nullptr);
        if (!hall) {
            return nullptr;
        }
        hall->UploadResources(renderer);
        RunEvents();
        hall->Light(renderer, nullptr);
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

} // namespace
