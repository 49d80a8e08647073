// The image and view-window types: the image's part of its texture and its colour, and its use of
// the texture; the view window's scene clock against the system timer and the renderer's frame
// time, its sound, its viewport, lens and clears, the weapon it asks for, and what it draws with no
// view at all.
#include "tests/objects/DescTestSupport.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/HudScreen.h"
#include "tests/support/InList.h"
#include "tests/support/KivErrorText.h"

#include "hud/HudImage.h"
#include "hud/HudViewWindow.h"
#include "render/TextureManager.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The textures outlive the screen, as the game's texture manager outlives its HUD.
struct TextureFixture {
    // The body runs after the members are built, so the preference is set after the manager exists
    // but before a test asks it for a texture.
    TextureFixture() { app.prefs.graphics.skipNoTexture = true; }
    // Each member is built from the one before it, so the order matters: the manager goes first at
    // the end, while its renderer still exists.
    TestAppContext app;
    RecordingRenderer renderer{app};
    std::unique_ptr<TextureManager> textures = std::make_unique<TextureManager>(renderer);
};

// The keys are added to a fixed box, and calls is the whole renderer log of one draw, so an extra
// call fails the case as much as a missing one.
struct ImageCase {
    const char* name;
    std::string keys;
    Calls calls;
};

class HudImageTest : public ::testing::TestWithParam<ImageCase> { };

TEST_P(HudImageTest, DrawsItsPartOfTheTextureOverTheBox)
{
    TextureFixture fixture;
    HudScreen screen;
    screen.renderer.logVertices = true;
    // Has to be set before Open, because the image asks for its texture while the file loads.
    screen.host.app.textures = fixture.textures.get();
    HudElement& root = screen.Open(InList("Type=Image\nX1=0.5\nY1=0.25\nX2=0.75\nY2=0.5\n" + GetParam().keys));
    screen.Clear();
    screen.Draw(root);
    EXPECT_EQ(screen.renderer.calls, GetParam().calls);
}

// Texture coordinates that a case leaves out run from 0 to 1: ColorFunc gives U1, V1 and V2, so
// its U goes from 0.25 to the default 1. Its colour comes from cProbe, whereas LeftHalf only turns
// red off and gets (0,1,1,1). The two cases with no image name must not even bind a texture.
INSTANTIATE_TEST_SUITE_P(
    Keys, HudImageTest,
    ::testing::Values(
        ImageCase{"WholeTexture",
                  "Image=pic.tga",
                  {"BindTexture(-1)",
                   "Draw2DTexturedPolygon([(0.5,0.25)(0.5,0.5)(0.75,0.5)(0.75,0.25)],[(0,0)(0,1)(1,1)(1,0)],(1,1,1,1),"
                   "(0.1,0.2))",
                   "BindTexture(0)"}},
        // The left half of the texture stretched over the whole box.
        ImageCase{"LeftHalf",
                  "Image=pic.tga\nU2=0.5\nRed=0",
                  {"BindTexture(-1)",
                   "Draw2DTexturedPolygon([(0.5,0.25)(0.5,0.5)(0.75,0.5)(0.75,0.25)],[(0,0)(0,1)(0.5,1)(0.5,0)],(0,1,1,"
                   "1),(0.1,0.2))",
                   "BindTexture(0)"}},
        ImageCase{
            "ColorFunc",
            "Image=pic.tga\nColorFunc=cProbe\nU1=0.25\nV1=0.5\nV2=0.75",
            {"BindTexture(-1)",
             "Draw2DTexturedPolygon([(0.5,0.25)(0.5,0.5)(0.75,0.5)(0.75,0.25)],[(0.25,0.5)(0.25,0.75)(1,0.75)(1,0."
             "5)],(0.25,0.5,0.75,1),(0.1,0.2))",
             "BindTexture(0)"}},
        ImageCase{"NoImage", "", {}}, ImageCase{"EmptyImage", "Image=", {}}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(HudImageTextureTest, TakesOneUseOfItsTextureAndGivesItBack)
{
    TextureFixture fixture;
    HudScreen screen;
    screen.host.app.textures = fixture.textures.get();
    screen.Open(InList("Type=Image\nImage=pic.tga\n[Other]\nType=Image\nImage=\n"));
    ASSERT_NE(fixture.textures->Find("pic.tga"), nullptr);
    EXPECT_EQ(fixture.textures->Find("pic.tga")->ReferenceCount(), 1);
    // An empty name asks the manager for nothing, so it cannot fail as a missing file.
    EXPECT_EQ(fixture.textures->Count(), 1u);
    // Destroying the manager destroys the screen and gives back the image's use. The texture
    // itself stays listed in the texture manager with a count of 0, so Find still returns it.
    screen.manager.reset();
    EXPECT_EQ(fixture.textures->Find("pic.tga")->ReferenceCount(), 0);
}

// The function's text replaces the name the image reports once it is drawn, but no new texture is
// requested for it: other.tga never reaches the manager, and the draw binds the one texture taken
// at loading.
TEST(HudImageTextureTest, ImageFuncRenamesButKeepsTheFirstTexture)
{
    TextureFixture fixture;
    HudScreen screen;
    screen.renderer.logVertices = true;
    screen.host.app.textures = fixture.textures.get();
    screen.host.probeText = "other.tga";
    HudElement& root = screen.Open(InList("Type=Image\nImage=pic.tga\nImageFunc=sProbe\nX2=1\nY2=1\n"));
    screen.Clear();
    screen.Draw(root);
    EXPECT_EQ(screen.Child<HudImage>(root, 0).ImageName(), "other.tga");
    EXPECT_EQ(screen.Calls("BindTexture"), (Calls{"BindTexture(-1)", "BindTexture(0)"}));
    EXPECT_EQ(fixture.textures->Find("other.tga"), nullptr);
}

TEST(HudImageTextureTest, FlashesItsBorderLikeAButton)
{
    HudScreen screen;
    screen.renderer.logVertices = true;
    HudElement& root = screen.Open(InList("Type=Image\nX1=0\nY1=0\nX2=0.5\nY2=0.5\nButtonFunc=bLogA\n"));
    auto& image = screen.Child<HudImage>(root, 0);
    image.Flash();
    screen.Clear();
    screen.Draw(root);
    EXPECT_EQ(screen.Calls("Draw2DLineStrip").size(), 1u);
    // The list sits at (0.1,0.2), the offset also seen in the draw calls above, and the button
    // function gets the click relative to it: (0.2,0.3) arrives as (0.1,0.1).
    screen.manager->OnClick({0.2f, 0.3f});
    EXPECT_EQ(screen.Calls("bLogA"), Calls{"bLogA(0.1,0.1,0)"});
}

// The window the views draw through: the recording renderer.
class RendererWindow : public ViewWindow {
public:
    explicit RendererWindow(Renderer& renderer) : renderer_(renderer) { }
    Renderer* GetRenderer() override { return &renderer_; }

private:
    // Held by reference, so the renderer must outlive the window; the fixture below declares its
    // screen first for that reason.
    Renderer& renderer_;
};

class HudViewWindowTest : public ::testing::Test {
protected:
    HudViewWindowTest()
    {
        mainView.window = &window;
        screen.host.mainView = &mainView;
        screen.host.roomTemplates["Scene.kiv"] = scene.get();
        // A null entry stands for a file that can be read but holds no room. A name with no entry,
        // such as Missing.kiv, is instead an error when the screen loads.
        screen.host.roomTemplates["Sound.wav"] = nullptr;
    }

    // The keys before the defaults, which they override.
    HudViewWindow& Open(const std::string& keys, const std::string& name = "Screen")
    {
        // The X corners are reversed on purpose, so that tests can see them put in order. Since
        // the first of two equal keys counts, a case can pass X2=0.5 to get a box of no width.
        HudElement& root =
            screen.Open(InList(keys + "\nType=ViewWindow\nX1=0.5\nY1=0.5\nX2=0.25\nY2=0.75\n", name), name + ".hud");
        root_ = &root;
        return screen.Child<HudViewWindow>(root, 0);
    }
    // One frame at that system time with that frame time; the scene time it drew.
    std::int32_t DrawAt(HudViewWindow& window, std::int32_t systemMs, std::int32_t frameMs)
    {
        // The system timer drives a scene, the frame time a window without one, so both are set
        // for every frame.
        screen.host.app.systemTime = systemMs;
        screen.renderer.frameTime = frameMs;
        screen.Draw(*root_);
        // The window may change the renderer's frame time while it draws its scene, but whatever
        // is drawn after it must see the old value.
        EXPECT_EQ(screen.renderer.frameTime.load(), frameMs) << "the frame time is put back";
        return window.SceneTime();
    }

    HudScreen screen;
    RendererWindow window{screen.renderer};
    View mainView;
    // Two bone animations, ending at 200 and at 300.
    std::unique_ptr<RoomTemplate> scene =
        MakeTemplate(Drawables(SlidingTriangle(EvenKeys(3)), SlidingTriangle({0, 150, 300})), {});
    HudElement* root_ = nullptr;
};

// One frame: the two clocks going in and the scene time coming out. A negative frameMs is the
// signal to rewind, so the scene restarts from the next frame that is not negative.
struct ClockStep {
    std::int32_t systemMs;
    std::int32_t frameMs;
    std::int32_t expected;
};

struct ClockCase {
    const char* name;
    std::string keys;
    std::vector<ClockStep> steps;
};

// Takes the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class HudViewClockTest : public HudViewWindowTest, public ::testing::WithParamInterface<ClockCase> { };

TEST_P(HudViewClockTest, RunsTheSceneOnItsOwnClock)
{
    // One window serves all the steps, since its start time and any rewind have to carry over from
    // frame to frame.
    HudViewWindow& window = Open(GetParam().keys);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const ClockStep& step = GetParam().steps[i];
        EXPECT_EQ(DrawAt(window, step.systemMs, step.frameMs), step.expected) << "step " << i;
    }
}

// In the first case the delay is counted in unscaled time, so it ends at 1000 + 1500 = 2500; at
// 2600 the scene is at 100 * 2 = 200. In the second, the frame at 1500 rewinds and the one at 2000
// becomes the new start, so 2250 gives 250. In the last, 99 ms times 1e9 is far above the largest
// 32-bit value, which is what comes out.
INSTANTIATE_TEST_SUITE_P(
    Cases, HudViewClockTest,
    ::testing::Values(
        // Started at 1000 (2000 scaled): held at 0 for 1500 ms, then at double speed.
        ClockCase{"DoubleSpeedAfterPreDelay",
                  "Room=Scene.kiv\nTimeScale=2\nPreDelay=1.5",
                  {{1000, 5, 0}, {2499, 5, 0}, {2500, 5, 0}, {2600, 5, 200}, {3000, 5, 1000}}},
        ClockCase{"NegativeClockRewinds",
                  "Room=Scene.kiv",
                  {{1000, 0, 0}, {1400, 0, 400}, {1500, -1, 0}, {2000, 0, 0}, {2250, 0, 250}}},
        // Stops at the end of the shorter animation.
        ClockCase{
            "NoLoopStopsAtTheShortestEnd", "Room=Scene.kiv\nLoop=false", {{0, 0, 0}, {150, 0, 150}, {5000, 0, 200}}},
        // Without a scene the renderer's clock runs the window, scaled.
        ClockCase{"NoRoomFollowsTheFrameTime", "TimeScale=0.5", {{0, 1000, 500}, {0, -400, -200}}},
        // Scaled times past 32 bits stay in range rather than wrap.
        ClockCase{"HugeScaleClamps", "Room=Scene.kiv\nTimeScale=1e9", {{1, 0, 0}, {100, 0, 2147483647}}}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// The frame at 0 starts the scene and the sound, the one at 100 plays nothing new, the one at 200
// rewinds without a sound, and the one at 300 starts again. That makes two plays but a single
// GetSound, which comes with the first draw and not with loading.
TEST_F(HudViewWindowTest, PlaysALoopingSoundAgainAtEachStart)
{
    HudViewWindow& window = Open("Room=Scene.kiv\nSound=hum.wav\nSoundLoop=true");
    EXPECT_EQ(window.PlayFlags(), HudViewWindow::PlayLoop);
    screen.Clear();
    DrawAt(window, 0, 0);
    DrawAt(window, 100, 0);
    DrawAt(window, 200, -1);
    DrawAt(window, 300, 0);
    EXPECT_EQ(screen.Calls("Host."),
              (Calls{"Host.GetSound(hum.wav,1)", "Host.PlaySound(hum.wav,16)", "Host.PlaySound(hum.wav,16)"}));
    screen.Clear();
    screen.manager.reset();
    EXPECT_EQ(screen.Calls("Host.ReleaseSound(hum"), Calls{"Host.ReleaseSound(hum.wav)"});
}

// The rewind at 100 does not bring the sound back at 200. With the hand-over flag the reference
// goes along with the play call, so destroying the screen must not release bang.wav; the four
// releases listed are of other sounds.
TEST_F(HudViewWindowTest, PlaysASoundOnceAndLeavesItsReferenceToTheVoice)
{
    HudViewWindow& window = Open("Room=Scene.kiv\nSound=bang.wav\nSoundOnce=true");
    EXPECT_EQ(window.PlayFlags(), HudViewWindow::PlayHandOver);
    screen.Clear();
    DrawAt(window, 0, 0);
    DrawAt(window, 100, -1);
    DrawAt(window, 200, 0);
    screen.manager.reset();
    EXPECT_EQ(screen.Calls("Host."),
              (Calls{"Host.GetSound(bang.wav,1)", "Host.PlaySound(bang.wav,32)", "Host.ReleaseSound(select)",
                     "Host.ReleaseSound(button)", "Host.ReleaseSound(adjust)", "Host.ReleaseSound(back)"}));
}

TEST_F(HudViewWindowTest, LightsItsSceneOnceAndDrawsItFromTheRoomCamera)
{
    HudViewWindow& window = Open("Room=Scene.kiv\nFocal=-3\nClear=false");
    ASSERT_EQ(window.Template(), scene.get());
    // The room is built from the template by the first draw, not by loading, and the same room
    // must still be there after the second draw below.
    EXPECT_EQ(window.SceneRoom(), nullptr);
    screen.Clear();
    DrawAt(window, 0, 0);
    ASSERT_NE(window.SceneRoom(), nullptr);
    EXPECT_EQ(window.SceneRoom()->Index(), 1);
    // Copied here because the later draw adds to the log.
    const Calls calls = screen.renderer.calls;
    // The corners in order, whichever way the file gives them; a lens that is none is the default.
    EXPECT_EQ(screen.Calls("SetViewport"), Calls{"SetViewport((0.35,0.7)-(0.6,0.95))"});
    // Clear=false turns off the first flag only; the second stays on.
    EXPECT_EQ(screen.Calls("Clear("), Calls{"Clear(0,1)"});
    EXPECT_EQ(screen.Calls("SetFocal"), Calls{"SetFocal(26)"});
    EXPECT_EQ(screen.Calls("SetCameraMatrix").size(), 1u);
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // log.
    ASSERT_GE(calls.size(), 3u);
    // The window must leave the renderer in its 2D state, as the elements drawn after it rely on
    // that.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{"Begin2D()", "SetBlendMode(1)", "BindTexture(0)"}));
    const Room* room = window.SceneRoom();
    DrawAt(window, 10, 0);
    EXPECT_EQ(window.SceneRoom(), room);
}

TEST_F(HudViewWindowTest, TakesItsViewFromTheLocationFunc)
{
    // Copied from the main view so that it already has a window to draw through.
    View probe = mainView;
    screen.host.probeView = &probe;
    HudViewWindow& window = Open("LocationFunc=lProbe\nFocalFunc=vProbe\nDrawWeapon=true");
    // Changed after the screen is open: the focal function is asked at each draw, and its value is
    // written into the view that the location function returned.
    screen.host.probeValue = 40.0f;
    screen.Clear();
    DrawAt(window, 0, 0);
    EXPECT_EQ(screen.host.probeViewRooms, (std::vector<const Room*>{nullptr}));
    EXPECT_EQ(probe.focal, 40.0f);
    EXPECT_EQ(screen.Calls("Host.DrawFollowedWeapon").size(), 1u);

    // NaN is no usable lens, so the default replaces it instead of the 40 from the last frame
    // being kept.
    screen.host.probeValue = std::numeric_limits<float>::quiet_NaN();
    DrawAt(window, 0, 0);
    EXPECT_EQ(probe.focal, HudViewWindow::DefaultFocal);
}

// Whether a frame moves on by itself, so that one drawn later would differ though nothing changed:
// while a scene plays, until it stops at its end, and while the clock of a view of the world runs.
TEST_F(HudViewWindowTest, AFrameMovesWhileItsSceneOrTheWorldsClockRuns)
{
    struct Step {
        std::int32_t systemMs;
        std::int32_t frameMs;
        bool moves;
    };
    struct MoveCase {
        const char* name;
        std::string keys;
        std::vector<Step> steps;
    };
    View probe = mainView;
    screen.host.probeView = &probe;
    // A view of the world is judged by the renderer's frame time and not by the system timer: at
    // 50 the system time has moved on but the frame time is still 10, so the frame does not move,
    // while the same 50 with a frame time of 30 does.
    const MoveCase cases[] = {
        // The shorter animation ends at 200: the frame at 200 is the last that differs.
        {"a scene that stops",
         "Room=Scene.kiv\nLoop=false",
         {{0, 0, true}, {199, 0, true}, {200, 0, false}, {900, 5, false}}},
        {"a scene held before it starts", "Room=Scene.kiv\nLoop=false\nPreDelay=1", {{0, 0, true}, {500, 0, true}}},
        {"a looping scene", "Room=Scene.kiv", {{0, 0, true}, {5000, 0, true}}},
        {"the world", "LocationFunc=lProbe", {{0, 10, true}, {50, 10, false}, {50, 30, true}, {90, 30, false}}},
        {"no view", "", {{0, 10, false}, {50, 30, false}}},
    };
    int screens = 0;
    for (const MoveCase& c : cases) {
        // A new name for each case gives it a freshly loaded screen, so no clock is carried over
        // from the case before.
        Open(c.keys, "Moving" + std::to_string(++screens));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            screen.host.app.systemTime = step.systemMs;
            screen.renderer.frameTime = step.frameMs;
            // Drawn through the manager and not with DrawAt, because it is the manager that
            // answers FrameMoves for the frame it drew.
            screen.manager->Draw(screen.renderer);
            EXPECT_EQ(screen.manager->FrameMoves(), step.moves) << c.name << ", step " << i;
        }
    }
}

TEST_F(HudViewWindowTest, WithoutAViewDrawsOnlyItsBorder)
{
    struct NoViewCase {
        const char* name;
        std::string keys;
    };
    // Each case fails at a different point: nothing to look at, a function whose view was never
    // set, a box from 0.5 to 0.5, and a template that is null.
    const NoViewCase cases[] = {
        {"no room, no function", ""},
        {"a function with no view", "LocationFunc=lProbe"},
        {"an empty box", "Room=Scene.kiv\nX2=0.5"},
        {"a room file that holds no room", "Room=Sound.wav"},
    };
    int screens = 0;
    for (const NoViewCase& c : cases) {
        HudViewWindow& window = Open(c.keys, "Screen" + std::to_string(++screens));
        // Makes the border visible, so that the one line strip proves the window was still drawn
        // although it set no viewport.
        window.Flash();
        screen.Clear();
        DrawAt(window, 0, 0);
        EXPECT_EQ(screen.Calls("SetViewport"), Calls{}) << c.name;
        EXPECT_EQ(screen.Calls("Draw2DLineStrip").size(), 1u) << c.name;
    }
}

TEST_F(HudViewWindowTest, ARoomFileThatCannotBeReadFailsTheScreen)
{
    // The file is entered by hand because Open expects a screen to come back, while here the
    // loading has to end in an error.
    screen.host.files["Bad.hud"] = InList("Type=ViewWindow\nRoom=Missing.kiv\n", "Bad");
    EXPECT_EQ(KivErrorText([&] { screen.manager->OpenMainScreen("Bad.hud"); }),
              "Can't open file for input: Missing.kiv");
    // The failed load must leave no half-built screen behind as the main one.
    EXPECT_EQ(screen.manager->MainScreen(), nullptr);
}

} // namespace
