// The demo soldier drawn through its description by the OpenGL renderer (headless): its walk moves
// between two times, its death, once ended, holds its last pose, and a troop of the kind draws the
// animation its character plays where it stands. The demo's office door, drawn from either side of
// its doorway, stands in the same place.
#include "tests/support/DemoSoldierScene.h"

#include "core/Image.h"
#include "core/IniFile.h"
#include "objects/Door.h"
#include "objects/Troop.h"
#include "tools/DemoRooms.h"
#include "world/Portal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

class DemoSoldierGlTest : public ::testing::Test {
protected:
    static constexpr int Width = 128;
    static constexpr int Height = 96;

    // Every pixel of the soldier's animation of that code, started at 0, drawn at the time.
    std::string Frame(const char* code, std::int32_t timeMs, std::int32_t blendMode = Renderer::BlendOpaque)
    {
        scene.BeginFrame({9, 4, 3.5f}, {0, 0, 3});
        renderer.SetBlendMode(blendMode);
        renderer.frameTime = timeMs;
        EXPECT_TRUE(scene.soldier->DrawAnim(renderer, Matrix34(), 0, CharacterDesc::ParseAnimName(code), 0, nullptr));
        EXPECT_EQ(renderer.frameTime.load(), timeMs);
        const std::unique_ptr<Image> image = renderer.ReadPixels(0, 0, Width, Height);
        if (!image)
            return {};
        return {reinterpret_cast<const char*>(image->Data()), image->Pixels().ByteSize()};
    }

    DemoSoldierScene scene{Width, Height, KIV_DATA};
    GlRenderer& renderer = *scene.renderer;
};

TEST_F(DemoSoldierGlTest, TheWalkMovesAndTheDeathHoldsItsEnd)
{
    const std::string empty = [&] {
        renderer.Clear(true, true);
        const std::unique_ptr<Image> image = renderer.ReadPixels(0, 0, Width, Height);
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

TEST_F(DemoSoldierGlTest, TheSoldierDrawsOpaqueSoBlendingLeavesEveryPixel)
{
    // Rooms draw opaque troops with blending off; the picture must be the one blending gives.
    for (const char* code : {"SHNN", "SYXX", "SDXX"}) {
        EXPECT_TRUE(scene.soldier->DrawsOpaque(CharacterDesc::ParseAnimName(code))) << code;
        for (const std::int32_t timeMs : {50, 250, 500})
            EXPECT_EQ(Frame(code, timeMs, Renderer::BlendAlpha), Frame(code, timeMs)) << code << " at " << timeMs;
    }
}

} // namespace

TEST_F(DemoSoldierGlTest, ATroopDrawsItsAnimationWhereItStands)
{
    const auto pixels = [&] {
        const std::unique_ptr<Image> image = renderer.ReadPixels(0, 0, Width, Height);
        return std::string(reinterpret_cast<const char*>(image->Data()), image->Pixels().ByteSize());
    };
    Mover start;
    start.room = 1;
    Troop troop(*scene.soldier, nullptr, start, scene.world, 0);
    troop.SetGait(2, 0);
    ASSERT_EQ(troop.info.animCode, CharacterDesc::ParseAnimName("SHNN"));
    // The room draws it with blending off.
    EXPECT_TRUE(troop.DrawsOpaque());
    const std::string described = Frame("SHNN", 250);

    scene.BeginFrame({9, 4, 3.5f}, {0, 0, 3});
    renderer.SetBlendMode(Renderer::BlendOpaque);
    renderer.frameTime = 250;
    troop.Draw(renderer, nullptr);
    EXPECT_EQ(pixels(), described);

    // Moved, it is drawn elsewhere.
    troop.mover.SetTranslation({0, 3, 0});
    scene.BeginFrame({9, 4, 3.5f}, {0, 0, 3});
    troop.Draw(renderer, nullptr);
    EXPECT_NE(pixels(), described);
}

TEST_F(DemoSoldierGlTest, TheOfficeDoorStandsInItsDoorwayFromEitherSide)
{
    const auto* desc = dynamic_cast<DoorDesc*>(scene.world.LoadObjectFile("door.kof"));
    ASSERT_NE(desc, nullptr);
    std::vector<DemoRoom> rooms = BuildDemoRooms();
    const auto portal = [&](const char* room, std::int32_t id) -> const Portal& {
        return *std::ranges::find(rooms, std::string(room), &DemoRoom::fileName)->room->FindPortal(id);
    };
    const IniFile level(KIV_DATA "/Demo.lev", true);
    const bool corridorFlip = level.GetBool("Room2", "DoorFlip2", false);
    const bool officeFlip = level.GetBool("Room3", "DoorFlip1", false);
    // Swung open, so that a side drawn the wrong way round shows.
    Door door(scene.world, *desc, WorldDoor::StateOpen, 3);
    const auto seen = [&](const Portal& from, bool flipped) {
        scene.BeginFrame({72, 12, 6}, {80, 15, 4});
        renderer.SetBlendMode(Renderer::BlendOpaque);
        renderer.frameTime = 1000;
        door.Draw(renderer, nullptr, from, flipped);
        return renderer.ReadPixels(0, 0, Width, Height);
    };
    const std::unique_ptr<Image> fromCorridor = seen(portal("Corridor.kiv", 2), corridorFlip);
    const std::unique_ptr<Image> fromOffice = seen(portal("Office.kiv", 1), officeFlip);
    const std::unique_ptr<Image> wrongWay = seen(portal("Office.kiv", 1), !officeFlip);
    ASSERT_TRUE(fromCorridor && fromOffice && wrongWay);
    const auto differing = [](const Image& a, const Image& b) {
        int count = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                count += a.Pixels().GetPixel(x, y) != b.Pixels().GetPixel(x, y) ? 1 : 0;
        return count;
    };
    const auto drawn = [](const Image& image) {
        int count = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                count += (image.Pixels().GetPixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
        return count;
    };
    EXPECT_GT(drawn(*fromCorridor), Width * Height / 20);
    // Rounding may move an edge pixel; the slab stays put.
    EXPECT_LT(differing(*fromCorridor, *fromOffice), Width * Height / 200);
    EXPECT_GT(differing(*fromCorridor, *wrongWay), Width * Height / 20);
}
