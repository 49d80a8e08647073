#pragma once
// The Direct3D renderer on a small headless window over a fixture catalogue of the device layer,
// frames shown to a presenter that keeps nothing. Pixels are read back from the back buffer.
#include "tests/support/TestAppContext.h"

#include "core/Image.h"
#include "platform/SdlWindow.h"
#include "platform/dx6/Dx6Catalogue.h"
#include "platform/dx6/Dx6Presenter.h"
#include "render/direct3d/D3dFramework.h"
#include "render/direct3d/D3dRenderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

// A table row's name as a test name: letters and digits kept, the rest '_'.
inline std::string RowName(const char* text)
{
    std::string name;
    for (const char* c = text; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// A primary display whose desktop (and so every windowed surface) has the given format, with the
// HAL and RGB devices and modes at 16 and 32 bits.
inline Dx6Catalogue D3dFixtureCatalogue(const PixelFormat& desktop = PixelFormatX8R8G8B8,
                                        std::vector<Dx6Device> devices = {Dx6HalDevice(), Dx6RgbDevice()})
{
    Dx6Catalogue catalogue;
    catalogue.desktop = Dx6Mode(1024, 768, desktop);
    Dx6Driver driver;
    driver.description = "Test display";
    driver.name = "display";
    driver.hardwareCaps.caps = DdCaps3d | DdCapsBlt | DdCapsBltStretch;
    driver.hardwareCaps.caps2 = DdCaps2CanRenderWindowed;
    driver.emulationCaps = driver.hardwareCaps;
    for (const auto& format : {PixelFormat565, PixelFormat555, PixelFormatX8R8G8B8}) {
        driver.modes.push_back(Dx6Mode(320, 200, format));
        driver.modes.push_back(Dx6Mode(640, 480, format));
        driver.modes.push_back(Dx6Mode(1024, 768, format));
    }
    driver.devices = std::move(devices);
    catalogue.drivers.push_back(std::move(driver));
    return catalogue;
}

// Frames go nowhere; a test that wants them asks the back buffer.
class D3dNullPresenter final : public Dx6Presenter {
public:
    HResult Present(const Dx6Frame&, const Rect&, const Rect&, std::int32_t, std::int32_t) override { return DdOk; }
};

inline std::unique_ptr<SdlWindow> MakeD3dTestWindow(int width, int height)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WindowSpec spec;
    spec.title = "Kiv test";
    spec.width = width;
    spec.height = height;
    return std::make_unique<SdlWindow>(spec);
}

class D3dRendererFixture : public ::testing::Test {
protected:
    static constexpr int Width = 64;
    static constexpr int Height = 48;

    void SetUp() override
    {
        app.prefs.graphics.fullScreen = false;
        app.prefs.graphics.direct3D = true;
        Dx6Seams::UsePresenter([](WindowHandle) { return std::make_unique<D3dNullPresenter>(); });
    }

    // Tests that change the catalogue or preferences the constructor reads call this again.
    void Make(const Dx6Catalogue& catalogue = D3dFixtureCatalogue())
    {
        renderer.reset();
        Dx6Seams::UseCatalogue(catalogue);
        if (!window) {
            window = MakeD3dTestWindow(Width, Height);
        }
        renderer = std::make_unique<D3dRenderer>(*window, app, &app.prefs);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
    }

    void TearDown() override
    {
        app.renderer = nullptr;
        renderer.reset();
        window.reset();
    }

    IDirect3DDevice3& Device() { return *renderer->Framework().Device(); }

    std::uint32_t RenderState(D3dRenderStateType state)
    {
        std::uint32_t value = 0xDEADBEEF;
        Device().GetRenderState(state, &value);
        return value;
    }

    std::uint32_t StageState(std::uint32_t stage, D3dTextureStageStateType type)
    {
        std::uint32_t value = 0xDEADBEEF;
        Device().GetTextureStageState(stage, type, &value);
        return value;
    }

    D3dMatrix Transform(D3dTransformStateType type)
    {
        D3dMatrix m;
        Device().GetTransform(type, &m);
        return m;
    }

    Dx6SeamScope seams;
    TestAppContext app;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<D3dRenderer> renderer;
};
