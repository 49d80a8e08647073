// The camera seen from a character, against the geometry it must give: where the eye is, which
// way it looks and which way is up. A character faces its -y with z up; the camera looks down its
// own -z with y up.
#include "tests/support/FakeHudHost.h"
#include "tests/support/FakeWorld.h"

#include "hud/HudManager.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Asks HudManager for views and checks them as geometry: the matrix is taken apart into an eye
// point and two directions, which are compared with values worked out by hand. The fake host
// supplies what the manager reads, namely game time, rooms, troops, the player and the main view,
// so a test sets these before asking. A room camera comes before a character, a viewer id can
// replace the character, and a loading level stops them all. Views are returned by pointer and are
// read before the next request.
struct Camera {
    Vertex3 eye;
    Vertex3 forward;
    Vertex3 up;
};

// The matrix is stored by rows, four numbers each. Indices 3, 7 and 11 are the translation, 1, 5
// and 9 the camera's y axis, and 2, 6 and 10 its z axis, negated because the camera looks along
// -z.
Camera CameraOf(const View& view)
{
    const float* m = view.matrix.m;
    return {{m[3], m[7], m[11]}, {-m[2], -m[6], -m[10]}, {m[1], m[5], m[9]}};
}

// Allows 0.0001 for float rounding in the sines and matrix products; what names the case and the
// part that failed.
void ExpectNear(const Vertex3& actual, const Vertex3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// The eye is position plus stance offset, here (10, 20, 5.5). The other characters below change
// one thing from this one.
CharacterEye Standing()
{
    CharacterEye eye;
    eye.position = {10.0f, 20.0f, 0.0f};
    eye.stanceOffset = {0.0f, 0.0f, 5.5f};
    eye.roomIndex = 2;
    return eye;
}

struct ViewCase {
    const char* name;
    CharacterEye eye;
    std::int32_t gameTime;
    Camera expected;
};

// The velocity has length 0.5, as 0.3 and 0.4 are the sides of a 3-4-5 triangle.
CharacterEye Moving()
{
    CharacterEye eye = Standing();
    eye.horizontalVelocity = {0.3f, 0.4f};
    return eye;
}

// A quarter turn about z takes the forward direction from -y to +x.
CharacterEye Turned()
{
    CharacterEye eye = Standing();
    eye.orientation.SetRotationZ(3.14159265f / 2.0f);
    // The orientation's own translation is not the position.
    eye.orientation.SetTranslationColumn({100.0f, 100.0f, 100.0f});
    return eye;
}

// since is on the same clock as the game time, so their difference is how long the condition has
// lasted.
CharacterEye InCondition(std::int32_t condition, std::int32_t since)
{
    CharacterEye eye = Standing();
    eye.condition = condition;
    eye.conditionTime = since;
    return eye;
}

CharacterEye Prone()
{
    CharacterEye eye = Standing();
    eye.stanceOffset = {0.0f, 0.0f, 1.0f};
    return eye;
}

constexpr Vertex3 Ahead{0.0f, -1.0f, 0.0f};
constexpr Vertex3 Upright{0.0f, 0.0f, 1.0f};
// Rolled about the forward axis by pi x 0.45454545, and by half that.
constexpr Vertex3 Rolled{0.98982144f, 0.0f, 0.14231485f};
// The angles are about 1.428 and 0.714 radians, and up is (sine, 0, cosine) of the angle: it leans
// towards +x.
constexpr Vertex3 HalfRolled{0.65486073f, 0.0f, 0.75574958f};

// The bob adds 7.5 to the height at time 0 and has brought the eye below 5.5 by 1000. For
// condition 5 the roll grows with time: none at 0 ms, half at 250 ms, and no more than the full
// angle at 600 ms. A low stance alone does not roll the camera.
const ViewCase ViewCases[] = {
    {"standing", Standing(), 1000, {{10, 20, 5.5f}, Ahead, Upright}},
    {"moving, at the top of the bob", Moving(), 0, {{10, 20, 5.5f + 7.5f}, Ahead, Upright}},
    {"moving, later in the bob", Moving(), 1000, {{10, 20, 3.18237254f}, Ahead, Upright}},
    {"turned a quarter", Turned(), 1000, {{10, 20, 5.5f}, {1, 0, 0}, Upright}},
    {"dead", InCondition(3, 0), 1000, {{10, 20, 5.5f}, Ahead, Rolled}},
    {"dying, just now", InCondition(5, 1000), 1000, {{10, 20, 5.5f}, Ahead, Upright}},
    {"dying, 250 ms on", InCondition(5, 1000), 1250, {{10, 20, 5.5f}, Ahead, HalfRolled}},
    {"dying, 600 ms on", InCondition(5, 1000), 1600, {{10, 20, 5.5f}, Ahead, Rolled}},
    {"prone and alive", Prone(), 1000, {{10, 20, 1.0f}, Ahead, Upright}},
};

// Members are built in the order written: the camera before the template made from it, then the
// rooms that refer to the template, and the manager after the host it uses.
class HudViewTest : public ::testing::Test {
protected:
    HudViewTest()
    {
        mainView.focal = 40.0f;
        // The host gets pointers to members of the fixture, which live as long as it does.
        host.mainView = &mainView;
        host.rooms[1] = &roomOne;
        host.rooms[2] = &roomTwo;
    }

    FakeHudHost host;
    FakeWorld world;
    Matrix34 roomCamera = LookAt({1, 2, 3}, {4, 2, 3});
    std::unique_ptr<RoomTemplate> roomTemplate = MakeTemplate({}, {}, roomCamera);
    Room roomOne{*roomTemplate, 1, world.lock};
    Room roomTwo{*roomTemplate, 2, world.lock};
    View mainView;
    HudManager hud{host, "", ""};
};

TEST_F(HudViewTest, TheEyeLooksAheadBobsAndRollsAsTheCharacterStandsOrFalls)
{
    FakeObject character(31, 2, {});
    for (const ViewCase& c : ViewCases) {
        host.gameTime = c.gameTime;
        CharacterEye eye = c.eye;
        // Set on a copy, because the table of cases is constant and exists before this object
        // does.
        eye.object = &character;
        const View* view = hud.ViewFromCharacter(&eye, nullptr, 0);
        ASSERT_NE(view, nullptr) << c.name;
        const Camera camera = CameraOf(*view);
        ExpectNear(camera.eye, c.expected.eye, std::string(c.name) + ": eye");
        ExpectNear(camera.forward, c.expected.forward, std::string(c.name) + ": forward");
        ExpectNear(camera.up, c.expected.up, std::string(c.name) + ": up");
        EXPECT_EQ(view->room, &roomTwo) << c.name;
        EXPECT_EQ(view->GetObject(), &character) << c.name;
        // The rest comes from the main view.
        EXPECT_EQ(view->focal, 40.0f) << c.name;
    }
}

// The room's camera wins over the character passed with it. The matrix is compared exactly, since
// it is taken over without any calculation, and the repeated request gives the same View object.
TEST_F(HudViewTest, ARoomGivesItsOwnCameraAndNoFollowedObject)
{
    const CharacterEye eye = Standing();
    const View* view = hud.ViewFromCharacter(&eye, &roomOne, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->matrix, roomCamera);
    EXPECT_EQ(view->room, &roomOne);
    EXPECT_EQ(view->GetObject(), nullptr);
    // It needs no character.
    EXPECT_EQ(hud.ViewFromCharacter(nullptr, &roomOne, 0), view);
}

// A troop found by the id replaces the character entirely, its room included. The id does not
// replace the need for a character: with a null one there is no view even though troop 7 exists.
TEST_F(HudViewTest, AViewerIdLooksThroughThatTroopWhenThereIsOne)
{
    const CharacterEye eye = Standing();
    CharacterEye troop = Standing();
    troop.position = {-5.0f, 0.0f, 0.0f};
    troop.roomIndex = 1;
    host.troops[7] = troop;

    const View* view = hud.ViewFromCharacter(&eye, nullptr, 7);
    ASSERT_NE(view, nullptr);
    ExpectNear(CameraOf(*view).eye, {-5, 0, 5.5f}, "troop 7");
    EXPECT_EQ(view->room, &roomOne);
    // An id no troop answers keeps the character; without a character there is no view at all.
    ExpectNear(CameraOf(*hud.ViewFromCharacter(&eye, nullptr, 8)).eye, {10, 20, 5.5f}, "troop 8");
    EXPECT_EQ(hud.ViewFromCharacter(nullptr, nullptr, 7), nullptr);
}

// Loading is tested last, with a player and a room at hand that would otherwise give views, so the
// null results come from the loading flag alone.
TEST_F(HudViewTest, ThereIsNoViewWhileALevelLoadsOrWithoutAPlayer)
{
    const CharacterEye eye = Standing();
    EXPECT_EQ(hud.ViewFromPlayer(), nullptr);
    host.player = Standing();
    ASSERT_NE(hud.ViewFromPlayer(), nullptr);
    ExpectNear(CameraOf(*hud.ViewFromPlayer()).eye, {10, 20, 5.5f}, "player");

    host.levelLoading = true;
    EXPECT_EQ(hud.ViewFromPlayer(), nullptr);
    EXPECT_EQ(hud.ViewFromCharacter(&eye, nullptr, 0), nullptr);
    EXPECT_EQ(hud.ViewFromCharacter(&eye, &roomOne, 0), nullptr);
}

// The host has rooms 1 and 2 only. Index 9 gives a null room but still a view, so whoever uses the
// view must check its room.
TEST_F(HudViewTest, ARoomIndexOutsideTheLevelGivesNoRoom)
{
    CharacterEye eye = Standing();
    eye.roomIndex = 9;
    const View* view = hud.ViewFromCharacter(&eye, nullptr, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->room, nullptr);
    // Without a main view the lens is the default one.
    host.mainView = nullptr;
    EXPECT_EQ(hud.ViewFromCharacter(&eye, nullptr, 0)->focal, View::DefaultFocal);
}

} // namespace
