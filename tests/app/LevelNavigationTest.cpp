// The application's level loader with "CreateNodes": the rooms of a level written in a temporary
// working folder get their nets, guarded by the AI binding's nav mutex; a room too large for a net
// fails the load with its text.
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TroopKinds.h"

#include "aibridge/AiInterface.h"
#include "aibridge/NavNet.h"
#include "app/Application.h"
#include "world/DrawableList.h"
#include "world/Level.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// Builds small levels out of flat floors, loads them and looks at the navigation nets the rooms
// end up with. SetUp writes the preferences before Load makes an application, so net creation is
// switched on for the load. Load returns the application together with the error text, so one path
// serves both the level that works and the one that must fail.
std::string Written(const GameObject& object)
{
    std::ostringstream out;
    object.Write(out);
    return out.str();
}

// A level floor from (x0, y0) to (x1, y1), facing up.
std::unique_ptr<TriMesh> Floor(float x0, float y0, float x1, float y1)
{
    auto mesh = std::make_unique<TriMesh>(4, 0, 2);
    mesh->vertices = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    mesh->triangles.assign(2, Triangle{});
    // Both triangles run counter-clockwise seen from above, which makes them face up: for a 10 by
    // 10 floor the edges (10,0,0) and (10,10,0) have the cross product (0,0,100).
    mesh->triangles[0].vertices = {0, 1, 2};
    mesh->triangles[1].vertices = {0, 2, 3};
    for (Triangle& t : mesh->triangles)
        t.textureNumber = -1;
    // Planes and box are worked out from the vertices, so these calls must follow the filling of
    // the mesh.
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

class LevelNavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write("Preferences.ini", "[Graphics]\nCreateNodes=1\nCreateTopLinks=1\nShowNodes=1\n");
        Write(DefaultPlayerFile, DefaultPlayerKind);
        // West and East meet at x = 10 and both put their portal at (10,5,0), the middle of the
        // shared edge. The vectors are opposite, each pointing into its own room.
        Write("West.kiv",
              Written(*MakeTemplate(Drawables(Floor(0, 0, 10, 10)), Portals(MakePortal(1, {10, 5, 0}, {-1, 0, 0})))));
        Write("East.kiv",
              Written(*MakeTemplate(Drawables(Floor(10, 0, 20, 10)), Portals(MakePortal(1, {10, 5, 0}, {1, 0, 0})))));
        Write("Huge.kiv", Written(*MakeTemplate(Drawables(Floor(0, 0, 200000, 200000)), {})));
        for (const char* level : {"two", "huge"}) {
            Write(std::string(level) + ".LOB", "");
            Write(std::string(level) + ".KAF", "");
        }
        Write("two.lev",
              "[Level]\nNumRooms=2\nStartRoom=1\n[Room1]\nTemplate=West.kiv\nRoom1=2\nPortal1=1\n"
              "[Room2]\nTemplate=East.kiv\nRoom1=1\nPortal1=1\n");
        // Room1 uses a template that loads well in two.lev, so only the second room can cause the
        // failure.
        Write("huge.lev", "[Level]\nNumRooms=2\nStartRoom=1\n[Room1]\nTemplate=West.kiv\n[Room2]\nTemplate=Huge.kiv\n");
    }

    void Write(const std::string& name, const std::string& bytes) { cwd_.Dir().Write(name, bytes); }

    // The error comes back through a parameter because the application is returned even when the
    // load threw, for its state to be checked.
    std::unique_ptr<Application> Load(const std::string& name, std::string& error)
    {
        auto app = std::make_unique<Application>("", log_);
        app->SetLevelName(name);
        error = KivErrorText([&] { app->LoadLevel(); });
        app->PumpMessages();
        return app;
    }

    WorkingDirectory cwd_;
    std::ostringstream log_;
};

TEST_F(LevelNavigationTest, EveryRoomGetsItsNetUnderTheNavMutex)
{
    std::string error;
    const std::unique_ptr<Application> app = Load("two.lev", error);
    ASSERT_EQ(error, NothingThrown);
    ASSERT_NE(app->CurrentLevel(), nullptr);
    NavMutex* mutex = &app->AiBinding()->NavLock();
    const NavNet& west = app->CurrentLevel()->GetRoom(1)->GetNavNet();
    const NavNet& east = app->CurrentLevel()->GetRoom(2)->GetNavNet();
    for (const NavNet* net : {&west, &east}) {
        EXPECT_EQ(net->nodes.mutex, mutex);
        EXPECT_EQ(net->portalNodes.mutex, mutex);
        EXPECT_GT(net->nodes.size(), 1u);
        // Each room has one portal and so one portal node. This must be an ASSERT, since front()
        // is called on these lists below.
        ASSERT_EQ(net->portalNodes.size(), 1u);
    }
    const auto& westDoor = static_cast<const NavPortalNode&>(*west.portalNodes.front());
    // The partner must be the very node in East's net, not an equal copy.
    EXPECT_EQ(westDoor.partner, east.portalNodes.front().get());
    // ShowNodes: the nets are drawn.
    ASSERT_NE(app->CurrentLevel()->GetRoom(1)->MarkerList(), nullptr);
    EXPECT_GT(app->CurrentLevel()->GetRoom(1)->MarkerList()->Members().size(), west.nodes.size());
}

TEST_F(LevelNavigationTest, ARoomTooLargeForANetFailsTheLoad)
{
    std::string error;
    const std::unique_ptr<Application> app = Load("huge.lev", error);
    // The text names the template file of the room at fault, not the level.
    EXPECT_EQ(error, "Room too large for navigation net: Huge.kiv");
    EXPECT_EQ(app->ErrorText(), error);
    EXPECT_EQ(app->LevelLoadStatus(), Application::StatusNoLevel);
    EXPECT_EQ(app->CurrentLevel(), nullptr);
}

} // namespace
