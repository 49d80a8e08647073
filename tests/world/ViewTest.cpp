// The view: where it starts from in a level, and what drawing it hands the renderer.
#include "tests/support/RecordingRenderer.h"

#include "tests/support/FakeWorld.h"

#include "world/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TestWindow : public ViewWindow {
public:
    Renderer* GetRenderer() override { return renderer; }
    Renderer* renderer = nullptr;
};

class ViewTest : public LinkedRoomsTest {
protected:
    ViewTest()
    {
        renderer.Resize(64, 48);
        window.renderer = &renderer;
        cameraA = LookAt({0, 0, 2}, {10, 0, 2});
    }

    RecordingRenderer renderer{world.app};
    TestWindow window;
};

TEST_F(ViewTest, ADefaultViewHasTheTableDefaults)
{
    const View view;
    EXPECT_EQ(view.matrix, Matrix34());
    EXPECT_EQ(view.focal, 26.25f);
    EXPECT_EQ(view.nearDistance, 1.5f);
    EXPECT_EQ(view.farDistance, 40000.0f);
    EXPECT_EQ(view.room, nullptr);
    EXPECT_EQ(view.GetObject(), nullptr);
    EXPECT_EQ(view.GetLevel(), nullptr);
}

TEST_F(ViewTest, AViewStartsInTheStartRoomAtItsCamera)
{
    Build();
    const View view(&window, level.get());
    EXPECT_EQ(view.room, &RoomAt(1));
    EXPECT_EQ(view.matrix, cameraA);
    EXPECT_EQ(view.GetLevel(), level.get());

    // Without a start room: the identity placement and no room, and drawing does nothing.
    level->SetStartRoom(0);
    View nowhere(&window, level.get());
    EXPECT_EQ(nowhere.room, nullptr);
    EXPECT_EQ(nowhere.matrix, Matrix34());
    renderer.calls.clear();
    nowhere.Draw();
    EXPECT_TRUE(renderer.calls.empty());
}

TEST_F(ViewTest, DrawingSetsCameraAndLensThenTheRoomDraws)
{
    Build();
    View view(&window, level.get());
    view.focal = 30.0f;
    view.nearDistance = 2.0f;
    view.farDistance = 500.0f;
    FakeObject followed(31, 1, {});
    view.SetObject(&followed);
    EXPECT_EQ(view.GetObject(), &followed);
    RoomAt(1).AddObject(&followed);

    renderer.calls.clear();
    view.Draw();
    RecordingRenderer expected(world.app);
    expected.SetCameraMatrix(cameraA);
    expected.SetFocal(30.0f);
    expected.SetNearFar(2.0f, 500.0f);
    ASSERT_GE(renderer.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(renderer.calls.begin(), renderer.calls.begin() + 3), expected.calls);
    // Then the start room: its portal (RoomDepth 1: into B, objects only), its geometry, its objects.
    EXPECT_EQ(renderer.calls[3], "PushMatrix()");
    EXPECT_EQ(followed.draws, 1);

    // A copy shares the window; a window without a renderer draws nothing.
    View copy = view;
    window.renderer = nullptr;
    renderer.calls.clear();
    copy.Draw();
    EXPECT_TRUE(renderer.calls.empty());
}

} // namespace
