// The demo soldier drawn through its description by the OpenGL renderer (headless): its walk moves
// between two times, and its death, once ended, holds its last pose.
#include "DescTestSupport.h"
#include "tests/support/GlTestWindow.h"

#include "objects/CharacterDesc.h"
#include "render/KivCamera.h"
#include "tools/DemoModels.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

class DemoSoldierGlTest : public ::testing::Test {
protected:
    static constexpr int Width = 128;
    static constexpr int Height = 96;

    void SetUp() override
    {
        UseHeadlessVideo();
        WindowSpec spec;
        spec.title = "Kiv test";
        spec.width = Width;
        spec.height = Height;
        spec.pixelFormat = GlRenderer::PixelFormatFor(world.app.prefs.graphics);
        window = std::make_unique<SdlWindow>(spec);
        renderer = std::make_unique<GlRenderer>(*window, world.app);
        renderer->Resize(Width, Height);
        // Loaded with the renderer there, as the game loads: models are uploaded and lit.
        world.app.renderer = renderer.get();
        world.files.folders.push_back(KIV_DATA);
        for (const DemoRoom& model : BuildDemoModels()) {
            std::ostringstream bytes;
            model.room->Write(bytes);
            world.files.Add(model.fileName, bytes.str());
        }
        soldier = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("soldier.kof"));
        ASSERT_NE(soldier, nullptr);
    }

    void TearDown() override
    {
        world.app.renderer = nullptr;
        renderer.reset();
        window.reset();
    }

    // Every pixel of the soldier's animation of that code, started at 0, drawn at the time.
    std::string Frame(const char* code, std::int32_t timeMs)
    {
        renderer->Clear(true, true);
        KivCamera(KivCamera::SimpleCam, LookAt({9, 4, 3.5f}, {0, 0, 3})).Apply(*renderer);
        renderer->SetFocal(View::DefaultFocal);
        renderer->SetNearFar(View::DefaultNear, View::DefaultFar);
        renderer->SetBlendMode(Renderer::BlendOpaque);
        renderer->frameTime = timeMs;
        EXPECT_TRUE(soldier->DrawAnim(*renderer, Matrix34(), 0, CharacterDesc::ParseAnimName(code), 0, nullptr));
        EXPECT_EQ(renderer->frameTime.load(), timeMs);
        const std::unique_ptr<Image> image = renderer->ReadPixels(0, 0, Width, Height);
        if (!image)
            return {};
        return {reinterpret_cast<const char*>(image->Data()), image->Pixels().ByteSize()};
    }

    FakeGameWorld world;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    CharacterDesc* soldier = nullptr;
};

TEST_F(DemoSoldierGlTest, TheWalkMovesAndTheDeathHoldsItsEnd)
{
    const std::string empty = [&] {
        renderer->Clear(true, true);
        const std::unique_ptr<Image> image = renderer->ReadPixels(0, 0, Width, Height);
        return std::string(reinterpret_cast<const char*>(image->Data()), image->Pixels().ByteSize());
    }();
    // Walk frames 2..5, 100 ms each: a stride apart.
    const std::string stepping = Frame("SHNN", 50);
    EXPECT_NE(stepping, empty);
    EXPECT_NE(Frame("SHNN", 250), stepping);
    // The same pose a cycle later.
    EXPECT_EQ(Frame("SHNN", 450), stepping);

    // Dying takes 400 ms; afterwards the soldier lies still.
    const std::string falling = Frame("SYXX", 100);
    const std::string lying = Frame("SYXX", 500);
    EXPECT_NE(lying, falling);
    EXPECT_EQ(Frame("SYXX", 5000), lying);
    EXPECT_EQ(Frame("SDXX", 123), lying);
}

} // namespace
