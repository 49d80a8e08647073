// Each demo room on its own, uploaded, lit and drawn from its stored camera through the OpenGL
// renderer (headless), checked by pixels read back at projected world points. Under NoLights a
// textured face shows its bare texture; lit pixels are measured against those, so the lighting
// checks hold whatever texel a point lands on. The rooms' floors are cut into cells whose corners
// the vertex lighting shades, so a lamp's pool shows on them. No shadow checks: vertex lighting
// takes no shadow test, so the Shadows preference reaches only the shadow maps, and no drawing pass
// draws those. Each room from its camera is also compared whole with a golden picture.
#include "RoomTestSupport.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/ImageCompare.h"

#include "core/IniFile.h"
#include "tools/DemoRooms.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <ranges>
#include <string>
#include <vector>

namespace {

// The renderer's fog colour.
constexpr Rgb FogColour{255, 255, 255};

// On the floor.
struct LightingPoints {
    Vertex3 nearLight;
    Vertex3 farCorner;
    // How much more of its texture the floor keeps beside the light.
    float margin;
};

struct DemoRoomCase {
    std::string fileName;
    // A point inside a brick on a wall, and its texel in Wall.tga (one repeat per 16/3 feet along
    // the wall from its start corner and up from the floor). A brick is one colour throughout.
    Vertex3 wall;
    int texelX;
    int texelY;
    // Far from the camera, for the fog.
    Vertex3 distant;
    LightingPoints lighting;
};

const std::vector<DemoRoomCase>& Cases()
{
    static const std::vector<DemoRoomCase> cases{
        // The east wall beside the doorway; under the middle lamp against the far north-east corner.
        {"Hall.kiv", {40, 11, 10}, 36, 56, {40, 11, 10}, {{20, 15, 0}, {37.5f, 27.5f, 0}, 0.25f}},
        // The north wall near the camera; the end wall above the far doorway. Under the far lamp
        // against the far end, which that lamp still reaches.
        {"Corridor.kiv", {49, 17.5f, 6}, 44, 8, {80, 15, 9}, {{70, 15, 0}, {78.5f, 13, 0}, 0.15f}},
        // The carpet under the lamp, lit by its stored lightmap and the lamp, against a far corner.
        {"Office.kiv", {100, 12, 2}, 28, 24, {100, 12, 2}, {{91.5f, 15, 0}, {98.75f, 6.25f, 0}, 0.25f}},
    };
    return cases;
}

void PrintTo(const DemoRoomCase& c, std::ostream* out)
{
    *out << c.fileName;
}

int Sum(const Rgb& c)
{
    return c.r + c.g + c.b;
}

class DemoRoomsGlTest : public ::testing::TestWithParam<DemoRoomCase> {
protected:
    // Fine enough that the far end of the corridor's floor covers a few rows.
    static constexpr int Width = 256;
    static constexpr int Height = 192;

    void SetUp() override
    {
        // The textures where the loader looks for them, under the working directory.
        WriteDemoData(cwd.Dir().Path().string());
        // The demo preferences' fog distances, in the rooms' feet; the renderer takes them at its
        // construction.
        const IniFile preferences(std::string(KIV_DATA) + "/Preferences.ini", true);
        ASSERT_TRUE(preferences.IsLoaded());
        app.prefs.graphics.fogClose = preferences.GetFloat("Graphics", "FogClose", -1.0f);
        app.prefs.graphics.fogFar = preferences.GetFloat("Graphics", "FogFar", -1.0f);
        ASSERT_GT(app.prefs.graphics.fogFar, app.prefs.graphics.fogClose);
        UseHeadlessVideo();
        WindowSpec spec;
        spec.title = "Kiv test";
        spec.width = Width;
        spec.height = Height;
        spec.pixelFormat = GlRenderer::PixelFormatFor(app.prefs.graphics);
        window = std::make_unique<SdlWindow>(spec);
        renderer = std::make_unique<GlRenderer>(*window, app);
        renderer->Resize(Width, Height);
        app.renderer = renderer.get();
        textures = std::make_unique<TextureManager>(*renderer);
        app.textures = textures.get();

        for (DemoRoom& demo : BuildDemoRooms()) {
            if (demo.fileName == GetParam().fileName)
                room = std::move(demo.room);
        }
        ASSERT_NE(room, nullptr);
        // This thread owns the context: the upload runs at once, the pictures arrive by events.
        room->UploadResources(*renderer);
        RunUploads();
    }

    void TearDown() override
    {
        if (room)
            room->ReleaseResources(*renderer);
        RunUploads();
        room.reset();
        app.textures = nullptr;
        textures.reset();
        app.renderer = nullptr;
        renderer.reset();
        window.reset();
    }

    void RunUploads()
    {
        while (auto event = app.realTime.PopDue(app.systemTime + 1))
            event->Execute();
    }

    // As a room draws its template.
    void Draw()
    {
        renderer->Clear(true, true);
        room->camera->Apply(*renderer);
        renderer->SetFocal(View::DefaultFocal);
        renderer->SetNearFar(View::DefaultNear, View::DefaultFar);
        renderer->SetBlendMode(Renderer::BlendOpaque);
        room->DrawContents(*renderer, nullptr);
        if (app.prefs.graphics.lightmaps && (renderer->GetTextureStageCount() < 2 || !app.prefs.graphics.multiStage))
            room->DrawLightmapPass(*renderer);
    }

    // Lit by nothing, so a textured face shows its bare texture.
    void DrawBare()
    {
        app.prefs.graphics.noLights = true;
        room->Light(*renderer, nullptr);
        Draw();
    }

    Vertex4 Clip(const Vertex3& point) const
    {
        return renderer->GetMatrix().Transform(Vertex4(point.x, point.y, point.z, 1.0f));
    }

    // The pixel where a point of the room lands; a point off screen fails the test.
    Rgb Seen(const Vertex3& point)
    {
        const Vertex4 clip = Clip(point);
        const int x = static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * Width);
        const int y = static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * Height);
        EXPECT_TRUE(clip.w > 0.0f && x >= 0 && x < Width && y >= 0 && y < Height)
            << "(" << point.x << "," << point.y << "," << point.z << ") is off screen";
        return PixelAt(*renderer, x, y);
    }

    // How far linear fog takes a point towards the fog colour.
    float FogAmount(const Vertex3& point) const
    {
        const auto fogClose = static_cast<float>(app.prefs.graphics.fogClose);
        const auto fogFar = static_cast<float>(app.prefs.graphics.fogFar);
        return std::clamp((Clip(point).w - fogClose) / (fogFar - fogClose), 0.0f, 1.0f);
    }

    WorkingDirectory cwd;
    RoomTestContext app;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<RoomTemplate> room;
};

TEST_P(DemoRoomsGlTest, TexturedWallShowsItsTexture)
{
    const DemoRoomCase& c = GetParam();
    const auto demoTextures = BuildDemoTextures();
    const auto wallTexture = std::ranges::find(demoTextures, std::string("Wall.tga"), &DemoTexture::name);
    ASSERT_NE(wallTexture, demoTextures.end());
    const std::uint32_t texel = wallTexture->image->Pixels().GetPixel(c.texelX, c.texelY);
    const Rgb brick{static_cast<int>(texel & 0xFF), static_cast<int>(texel >> 8 & 0xFF),
                    static_cast<int>(texel >> 16 & 0xFF)};

    DrawBare();
    EXPECT_TRUE(Near(Seen(c.wall), brick, 4));
}

TEST_P(DemoRoomsGlTest, LitFloorKeepsMoreOfItsTextureBesideALightThanInAFarCorner)
{
    const DemoRoomCase& c = GetParam();

    // As uploaded; the Office's floor takes its light from its stored lightmap as well.
    app.prefs.graphics.lightmaps = true;
    Draw();
    const Rgb litNear = Seen(c.lighting.nearLight);
    const Rgb litFar = Seen(c.lighting.farCorner);
    app.prefs.graphics.lightmaps = false;
    DrawBare();
    const Rgb bareNear = Seen(c.lighting.nearLight);
    const Rgb bareFar = Seen(c.lighting.farCorner);

    ASSERT_GT(Sum(bareNear), 0);
    ASSERT_GT(Sum(bareFar), 0);
    const float nearShare = static_cast<float>(Sum(litNear)) / static_cast<float>(Sum(bareNear));
    const float farShare = static_cast<float>(Sum(litFar)) / static_cast<float>(Sum(bareFar));
    EXPECT_GT(nearShare, farShare + c.lighting.margin)
        << litNear << " of " << bareNear << " beside the light, " << litFar << " of " << bareFar << " in the corner";
}

TEST_P(DemoRoomsGlTest, FogTakesADistantPixelTowardsTheFogColourByItsDepth)
{
    const DemoRoomCase& c = GetParam();
    DrawBare();
    const Rgb clear = Seen(c.distant);
    app.prefs.graphics.fog = true;
    Draw();
    const Rgb fogged = Seen(c.distant);

    // Linear from FogClose to FogFar.
    const float fog = FogAmount(c.distant);
    const auto mix = [fog](int from, int to) {
        return static_cast<int>(static_cast<float>(from) + static_cast<float>(to - from) * fog + 0.5f);
    };
    EXPECT_GT(Sum(fogged), Sum(clear) + 60) << fogged << " from " << clear;
    EXPECT_TRUE(Near(fogged, {mix(clear.r, FogColour.r), mix(clear.g, FogColour.g), mix(clear.b, FogColour.b)}, 6))
        << "from " << clear;
}

// The room from its camera as play first shows it (textured, lit by its lights and its stored
// lightmaps) against a golden of it, so a change to a room's look is seen and accepted on purpose.
TEST_P(DemoRoomsGlTest, TheRoomFromItsCameraMatchesItsGolden)
{
    const std::string& name = GetParam().fileName;
    app.prefs.graphics.lightmaps = true;
    Draw();
    const std::unique_ptr<Image> frame = renderer->ReadPixels(0, 0, Width, Height);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(MatchesGoldenImage(
        std::string(KIV_FIXTURES) + "/goldens/" + name.substr(0, name.find('.')) + "FromItsCamera.tga.gz", *frame, {}));
}

std::string RoomName(const ::testing::TestParamInfo<DemoRoomCase>& info)
{
    const std::string& name = info.param.fileName;
    return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Rooms, DemoRoomsGlTest, ::testing::ValuesIn(Cases()), RoomName);

} // namespace
