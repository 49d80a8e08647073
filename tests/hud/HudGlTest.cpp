// HUD elements drawn for real by the OpenGL renderer (llvmpipe, headless) on a 64 x 48 window: a
// polygon, a gauge half full and a line of text in Liberation Sans, probed pixel by pixel.
#include "tests/support/FakeHudHost.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/ProbeBindings.h"

#include "hud/HudCache.h"
#include "hud/HudElement.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr Rgb Black{0, 0, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Green{0, 255, 0};
constexpr Rgb White{255, 255, 255};

class HudGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTestWindow(host.app.prefs.graphics);
        renderer = std::make_unique<GlRenderer>(*window, host.app);
        renderer->Resize(64, 48);
        host.app.renderer = renderer.get();
    }
    void TearDown() override
    {
        cache.reset();
        host.app.renderer = nullptr;
        renderer.reset();
        window.reset();
    }
    Rgb At(int x, int y) { return PixelAt(*renderer, x, y); }
    // Pixels of the colour in the rectangle [x0, x1) x [y0, y1).
    int Count(int x0, int y0, int x1, int y1, const Rgb& colour)
    {
        int found = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x)
                found += Near(At(x, y), colour) ? 1 : 0;
        }
        return found;
    }

    FakeHudHost host;
    HudBindings bindings = ProbeBindings();
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<HudCache> cache;
};

TEST_F(HudGlTest, PolygonGaugeAndText)
{
    host.probeValue = 50.0f;
    host.files["Screen.hud"] = "[Screen]\nType=List\nNum=3\n1=Square\n2=Bar\n3=Label\n"
                               "[Square]\nType=Polygon\nNum=4\nX1=0.1\nY1=0.1\nX2=0.4\nY2=0.1\nX3=0.4\nY3=0.4\n"
                               "X4=0.1\nY4=0.4\nGreen=0\nBlue=0\n"
                               "[Bar]\nType=Gauge\nX1=0.5\nY1=0.1\nX2=0.9\nY2=0.9\nValueFunc=vProbe\nRed=0\nBlue=0\n"
                               "[Label]\nType=Text\nText=HI\nX1=0.1\nY1=0.6\nWidth=0.3\nHeight=0.3\nFontSize=0.3\n";
    cache = std::make_unique<HudCache>(host, bindings);
    HudElement* root = cache->Load("Screen.hud");
    ASSERT_NE(root, nullptr);
    renderer->Clear(true, true);
    renderer->Begin2D();
    renderer->SetBlendMode(Renderer::BlendAlpha);
    renderer->BindTexture(0);
    root->Draw(*renderer, {});

    // The square from (6.4, 4.8) to (25.6, 19.2).
    EXPECT_TRUE(Near(At(16, 12), Red));
    EXPECT_TRUE(Near(At(4, 12), Black));
    EXPECT_TRUE(Near(At(16, 22), Black));
    // The bar from y 4.8 half way up its box to 24.
    EXPECT_TRUE(Near(At(45, 8), Green));
    EXPECT_TRUE(Near(At(45, 22), Green));
    EXPECT_TRUE(Near(At(45, 27), Black));
    EXPECT_TRUE(Near(At(30, 8), Black));
    // "HI" in a 19 x 14 bitmap from (6.4, 28.8), its letters' strokes in white.
    const int ink = Count(6, 28, 26, 44, White);
    EXPECT_GE(ink, 20);
    EXPECT_EQ(Count(0, 28, 6, 48, White) + Count(26, 24, 64, 48, White) + Count(0, 24, 64, 28, White), 0);
    EXPECT_EQ(Count(0, 0, 64, 48, White), ink);
}

} // namespace
