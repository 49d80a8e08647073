// The demo level drawn for real through the OpenGL renderer (headless): from the hall's camera, the
// corridor shows through the doorway when "RoomDepth" lets the portal drawing reach it, and from
// the office the hall shows at the corridor's far end with the demo's own depth.
#include "tests/support/FakeWorld.h"
#include "tests/support/GlTestWindow.h"

#include "core/TextFormat.h"
#include "tools/DemoRooms.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/View.h"
#include "world/WorldDoor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int Width = 160;
constexpr int Height = 120;

class TestWindow : public ViewWindow {
public:
    Renderer* GetRenderer() override { return renderer; }
    Renderer* renderer = nullptr;
};

class DemoLevelGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessVideo();
        WindowSpec spec;
        spec.title = "Kiv test";
        spec.width = Width;
        spec.height = Height;
        spec.pixelFormat = GlRenderer::PixelFormatFor(world.app.prefs.graphics);
        sdlWindow = std::make_unique<SdlWindow>(spec);
        renderer = std::make_unique<GlRenderer>(*sdlWindow, world.app);
        renderer->Resize(Width, Height);
        world.app.renderer = renderer.get();
        window.renderer = renderer.get();
    }

    void TearDown() override
    {
        level.reset();
        world.app.renderer = nullptr;
        renderer.reset();
        sdlWindow.reset();
    }

    // The demo level as its description links the demo rooms (built here with the demo builder),
    // each lit by its own lights.
    void LoadDemoLevel()
    {
        const IniFile description(KIV_DATA "/Demo.lev", true);
        ASSERT_TRUE(description.IsLoaded());
        level = std::make_unique<Level>(world, description.GetInt("Level", "NumRooms", 0));
        for (DemoRoom& demo : BuildDemoRooms())
            level->AddTemplate(demo.fileName, std::move(demo.room));
        for (std::int32_t i = 1; i <= level->NumRooms(); ++i) {
            const std::string name = description.GetString(FormatText("Room%d", i), "Template", "NONAME");
            RoomTemplate* roomTemplate = level->FindTemplate(name);
            ASSERT_NE(roomTemplate, nullptr) << name;
            roomTemplate->Light(*renderer, nullptr);
            level->SetRoom(std::make_unique<Room>(description, *roomTemplate, *level, i));
        }
        level->RelinkPortals();
        level->SetStartRoom(description.GetInt("Level", "StartRoom", 0));
        ASSERT_NE(level->StartRoom(), nullptr);
    }

    // From the start room's camera, or from eye in room looking at target.
    void DrawView(Room* room = nullptr, const Vertex3& eye = {}, const Vertex3& target = {})
    {
        renderer->Clear(true, true);
        View view(&window, level.get());
        if (room) {
            view.room = room;
            view.matrix.SetLookAt(eye, target, {0, 0, 1});
        }
        view.Draw();
    }

    void SetOfficeDoor(std::int32_t state)
    {
        WorldDoor* office = level->GetRoom(2)->GetPortal(2)->door;
        ASSERT_NE(office, nullptr);
        static_cast<FakeDoor&>(*office).state = state;
    }

    // The pixel where a point of the start room's coordinates lands.
    Rgb Seen(const Vertex3& point)
    {
        const Vertex4 clip = renderer->GetMatrix().Transform(Vertex4(point.x, point.y, point.z, 1.0f));
        const int x = static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * Width);
        const int y = static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * Height);
        return PixelAt(*renderer, x, y);
    }

    static bool Lit(const Rgb& c) { return c.r + c.g + c.b > 60; }
    static bool Black(const Rgb& c) { return c.r + c.g + c.b < 10; }

    FakeWorld world;
    std::unique_ptr<SdlWindow> sdlWindow;
    std::unique_ptr<GlRenderer> renderer;
    TestWindow window;
    std::unique_ptr<Level> level;
};

TEST_F(DemoLevelGlTest, TheHallShowsTheCorridorThroughItsDoorwayWithRoomDepthTwo)
{
    world.app.prefs.portals.roomDepth = 2;
    LoadDemoLevel();

    // The rooms share one frame: the hall's wall beside the doorway, the corridor's floor seen
    // through it, and the office seen through both doorways.
    const Vertex3 hallWall{40, 25, 5};
    const Vertex3 corridorFloor{50, 15, 0};
    const Vertex3 officeWall{91.5f, 15, 2.5f};

    DrawView();
    EXPECT_TRUE(Lit(Seen(hallWall))) << Seen(hallWall);
    EXPECT_TRUE(Lit(Seen(corridorFloor))) << Seen(corridorFloor);
    EXPECT_TRUE(Black(Seen(officeWall))) << Seen(officeWall);

    // The default depth draws only the hall; one more reaches the office.
    world.app.prefs.portals.roomDepth = 1;
    DrawView();
    EXPECT_TRUE(Lit(Seen(hallWall))) << Seen(hallWall);
    EXPECT_TRUE(Black(Seen(corridorFloor))) << Seen(corridorFloor);

    // With the office door open; closed, it hides the office.
    SetOfficeDoor(WorldDoor::StateOpen);
    world.app.prefs.portals.roomDepth = 3;
    DrawView();
    EXPECT_TRUE(Lit(Seen(officeWall))) << Seen(officeWall);
    SetOfficeDoor(WorldDoor::StateClosed);
    DrawView();
    EXPECT_TRUE(Black(Seen(officeWall))) << Seen(officeWall);
}

// Looking back from inside the office's doorway, the hall is two rooms away: the demo's depth
// draws it at the corridor's far end, where one less leaves a black rectangle.
TEST_F(DemoLevelGlTest, FromTheOfficeTheDemosRoomDepthShowsTheHallAtTheCorridorsEnd)
{
    const IniFile preferences(std::string(KIV_DATA) + "/Preferences.ini", true);
    world.app.prefs.portals.roomDepth = preferences.GetInt("Portals", "RoomDepth", 1);
    ASSERT_EQ(world.app.prefs.portals.roomDepth, 3);
    LoadDemoLevel();
    SetOfficeDoor(WorldDoor::StateOpen);

    // The hall's west wall, straight through both doorways, and the corridor's wall beside the
    // far doorway.
    const Vertex3 eye{84, 15, 5.25f};
    const Vertex3 hallBackWall{0, 15, 4};
    const Vertex3 corridorWall{41, 17.5f, 5};
    DrawView(level->GetRoom(3), eye, hallBackWall);
    EXPECT_TRUE(Lit(Seen(hallBackWall))) << Seen(hallBackWall);
    EXPECT_TRUE(Lit(Seen(corridorWall))) << Seen(corridorWall);

    world.app.prefs.portals.roomDepth = 2;
    DrawView(level->GetRoom(3), eye, hallBackWall);
    EXPECT_TRUE(Black(Seen(hallBackWall))) << Seen(hallBackWall);
    EXPECT_TRUE(Lit(Seen(corridorWall))) << Seen(corridorWall);
}

} // namespace
